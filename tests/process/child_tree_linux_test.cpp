// The tree of what a child started, as Linux lets the tool find it: from the
// child down, and what the tool adopted from it.
#include "stand_in_run.h"

#include "process/captured_child.h"
#include "process/child_tree.h"
#include "process/program_search.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace oxbrel::test {
namespace {

using namespace std::chrono_literals;

class ChildTreeOnLinux : public StandInTest {
protected:
  TempDir dir_;
};

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// git ends (killed, as a signal passed on ends it) while the tree is being
// read: the process it left in a session of its own moves from git's
// children to the tool's at that moment, and every look still finds it,
// before, during and after the move. A look that read the tool's children
// before git's missed it now and then, and a signal passed on in that look
// never reached it.
TEST_F(ChildTreeOnLinux, ProcessFoundWhileItsParentEnds) {
  const std::string up = dir_ / "up";
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove(toPath(up));
    ChildTree tree;
    CapturedChild git(findProgram("git"),
                      {"git", childStep({"setsid", "touch:" + up, "sleep:60000"}), "sleep:60000"},
                      "", ChildAttachment::Detached, {});
    const auto root = static_cast<pid_t>(git.processHandle());
    tree.started(root);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(toPath(up)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(std::filesystem::exists(toPath(up)));
    std::vector<pid_t> before = tree.members(root);
    ASSERT_EQ(before.size(), 2U);
    std::erase(before, root);
    const pid_t holder = before.front();

    // The kill lands at a different point of the looks each round.
    std::jthread killer([root, round] {
      std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 20)));
      ::kill(root, SIGKILL);
    });
    // Until three looks after git's end.
    for (int look = 0, afterTheEnd = 0; afterTheEnd < 3; ++look) {
      const std::vector<pid_t> members = tree.members(root);
      ASSERT_TRUE(contains(members, holder)) << "look " << look;
      if (!contains(members, root))
        ++afterTheEnd;
    }
    killer.join();
    EXPECT_EQ(git.wait(), -SIGKILL);
    while (tree.signal(root, SIGKILL) != 0)
      std::this_thread::sleep_for(1ms);
  }
}

} // namespace
} // namespace oxbrel::test
