// End to end on POSIX: OXBREL_LIST naming a pipe, and lists that exist but
// cannot be read.
#include "tool_run.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace oxbrel::test {
namespace {

class NamedListPosix : public ToolTest {
protected:
  NamedListPosix() {
    makeGitProject(dir_ / "a");
    makeGitProject(dir_ / "b");
    expected_ = dir_.path() + "/a\n\n" + dir_.path() + "/b\n\n";
  }

  std::string expected_;
};

TEST_F(NamedListPosix, NamedPipe) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening blocks until the tool opens the other end.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, "a\nb\n", 4);
      ::close(fd);
    }
  });
  options_.environment["OXBREL_LIST"] = "fifo";
  const ProcessResult result = runTool({"cwd"});
  writer.join();
  expectResult(result, 0, expected_);
}

// The shell's process substitution hands the tool /dev/fd/N.
TEST_F(NamedListPosix, ProcessSubstitution) {
  const ProcessResult result = runProcess(
      {"/bin/bash", "-c", "OXBREL_LIST=<(printf 'a\\nb\\n') exec \"$0\" cwd", OXBREL_EXE},
      options_);
  expectResult(result, 0, expected_);
}

// Something that exists but cannot be opened or read is the failure it is
// for the searched list, not a missing list.
TEST_F(NamedListPosix, ListThatCannotBeOpenedOrReadEndsTheRun) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir_ / "sock";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  options_.environment["OXBREL_LIST"] = "sock";
  expectResult(runTool({"args"}), 1, "",
               "\nCannot open file `sock' in mode `rb' (No such device or address)\n");
  // Reading /proc/self/mem from its start fails even for root.
  options_.environment["OXBREL_LIST"] = "/proc/self/mem";
  expectResult(runTool({"args"}), 1, "", "\nInput/output error\n");
  ::close(sock);
}

} // namespace
} // namespace oxbrel::test
