// POSIX entry: arguments are main's, as bytes.
#include "common/output.h"
#include "driver/driver.h"

#include <csignal>

int main(int argc, char** argv) {
  // A reader that went away then shows up as a failed write with a report,
  // not as a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit then fails the write of a held output's file, which
  // is reported, instead of ending the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  oxbrel::prepareStandardOutput();
  return oxbrel::runTool([argc, argv] { return std::vector<std::string>(argv, argv + argc); });
}
