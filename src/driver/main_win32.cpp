// Win32 entry: arguments come from the wide command line, as UTF-8.
#include "common/output.h"
#include "common/win32.h"
#include "driver/driver.h"

#include <shellapi.h>

namespace {

std::vector<std::string> argumentVector() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(oxbrel::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

} // namespace

int main() {
  oxbrel::prepareStandardOutput();
  return oxbrel::runTool(argumentVector());
}
