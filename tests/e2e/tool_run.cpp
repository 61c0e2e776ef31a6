// Running the built tool in a scratch directory.
#include "tool_run.h"

namespace oxbrel::test {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

// Bytes made readable in a failure message: every byte outside printable
// ASCII as \xNN, so CR, NUL and friends show up.
std::string visible(std::string_view bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else if (c == '\n') {
      text += "\\n\n";
    } else {
      text += "\\x" + hex(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
  return text;
}

} // namespace

ToolTest::ToolTest() : home_(dir_ / "home") {
  makeDirectory(home_);
  const std::optional<std::string> path = getEnvironment("PATH");
  const std::string standIn = hostPath(STAND_IN_DIR);
  options_.environment["PATH"] =
      path && !path->empty() ? standIn + SEARCH_PATH_SEPARATOR + *path : standIn;
  options_.environment["HOME"] = home_;
  options_.environment["USERPROFILE"] = std::nullopt;
}

ProcessResult ToolTest::runTool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{hostPath(OXBREL_EXE)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, options_);
}

void ToolTest::writeList(std::string_view contents) { writeFile(dir_ / "project.list", contents); }

std::string outStep(std::string_view bytes) { return "out:" + hex(bytes); }
std::string errStep(std::string_view bytes) { return "err:" + hex(bytes); }

std::string standInPattern(std::size_t count) {
  static constexpr std::string_view line =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-\n";
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes += line[i % line.size()];
  return bytes;
}

void expectResult(const ProcessResult& result, long long status, std::string_view standardOutput,
                  std::string_view standardError) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.standardOutput, standardOutput)
      << "stdout was:\n" << visible(result.standardOutput) << "\nexpected:\n"
      << visible(standardOutput);
  EXPECT_EQ(result.standardError, standardError)
      << "stderr was:\n" << visible(result.standardError) << "\nexpected:\n"
      << visible(standardError);
}

} // namespace oxbrel::test
