// End to end on Windows: OXBREL_LIST naming a named pipe.
#include "tool_run.h"

#include "common/win32.h"

#include <windows.h>

#include <thread>

namespace oxbrel::test {
namespace {

TEST_F(ToolTest, NamedListFromANamedPipe) {
  makeGitProject(dir_ / "a");
  makeGitProject(dir_ / "b");
  // Pipe names are shared across the machine, so the process id keeps test processes running at
  // once apart.
  const std::string name =
      "\\\\.\\pipe\\oxbrel-list-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(widen(name).c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  std::thread writer([pipe] {
    // The tool may open the pipe before this call, which then returns zero with
    // ERROR_PIPE_CONNECTED: a client is there all the same.
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD written;
      WriteFile(pipe, "a\r\nb\r\n", 6, &written, nullptr);
      // Returns once the tool has read everything.
      FlushFileBuffers(pipe);
    }
    // Closing the server end of the only instance is what gives the tool its end of input.
    CloseHandle(pipe);
  });
  options_.environment["OXBREL_LIST"] = name;
  const ProcessResult result = runTool({"cwd"});
  writer.join();
  expectResult(result, 0, textMode(dir_.path() + "\\a\n\n" + dir_.path() + "\\b\n\n"));
}

} // namespace
} // namespace oxbrel::test
