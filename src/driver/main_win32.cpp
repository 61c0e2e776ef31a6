// Win32 entry: arguments come from the wide command line, as UTF-8.
#include "common/error.h"
#include "common/error_text.h"
#include "common/output.h"
#include "common/win32.h"
#include "driver/driver.h"

#include <memory>

#include <shellapi.h>

namespace {

// CommandLineToArgvW returns the pointers and the strings in one block, so a single LocalFree
// releases them all.
struct LocalFreer {
  void operator()(wchar_t** block) const { LocalFree(block); }
};

std::vector<std::string> argumentVector() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) {
    // Read first, since building the message could overwrite the thread's last error.
    const DWORD error = GetLastError();
    throw oxbrel::Error("Failed to split the command line (" + oxbrel::systemErrorText(error) + ")");
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(oxbrel::narrow(wide.get()[i]));
  return args;
}

} // namespace

int main() {
  oxbrel::prepareStandardOutput();
  // Passed uncalled, so that a failure in it is raised inside runTool, which reports it.
  return oxbrel::runTool(argumentVector);
}
