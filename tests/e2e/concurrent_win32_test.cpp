// End to end on Windows: what "0" chooses for the runs at once.
#include "tool_run.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <sstream>

namespace oxbrel::test {
namespace {

// The process's processors narrowed to two for the scope's lifetime; the
// tool started meanwhile inherits the narrowed mask.
class TwoProcessors {
public:
  TwoProcessors() {
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &previous_, &system))
      throw std::runtime_error("GetProcessAffinityMask failed");
    DWORD_PTR narrowed = 0;
    for (DWORD_PTR bit = 1, kept = 0; bit != 0 && kept < 2; bit <<= 1)
      if (previous_ & bit) {
        narrowed |= bit;
        ++kept;
      }
    if (!SetProcessAffinityMask(GetCurrentProcess(), narrowed))
      throw std::runtime_error("SetProcessAffinityMask failed");
  }
  TwoProcessors(const TwoProcessors&) = delete;
  TwoProcessors& operator=(const TwoProcessors&) = delete;
  ~TwoProcessors() { SetProcessAffinityMask(GetCurrentProcess(), previous_); }

  int before() const { return std::popcount(static_cast<unsigned long long>(previous_)); }

private:
  DWORD_PTR previous_ = 0;
};

using ConcurrentWindows = ToolTest;

// "0" counts the processors the tool may run on (its affinity mask), not
// the machine's: two here, so two runs meet and never more.
TEST_F(ConcurrentWindows, ChosenCountIsTheProcessorsTheToolMayRunOn) {
  std::string list;
  for (const char* name : {"p0", "p1", "p2", "p3", "p4", "p5"}) {
    makeGitProject(dir_ / name);
    list += name;
    list += "\n";
  }
  writeList(list);
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = hostPath(dir_ / "meeting");
  options_.environment["OXBREL_JOBS"] = std::string("0");
  const TwoProcessors narrowed;
  if (narrowed.before() < 3)
    GTEST_SKIP() << "needs more than two processors to tell them apart";
  const ProcessResult result = runTool({"arrive", "sleep:300", "present", "depart"});
  EXPECT_EQ(result.status, 0);
  std::istringstream blocks(result.standardOutput);
  std::size_t most = 0;
  for (std::size_t present; blocks >> present;)
    most = std::max(most, present);
  EXPECT_EQ(most, 2u) << result.standardOutput;
}

} // namespace
} // namespace oxbrel::test
