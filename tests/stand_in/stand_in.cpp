// A stand-in for git in the tests: runs the steps named by its arguments, in
// order, so a test can make it write, read, report, wait and exit as needed.
//
//   git STEP [STEP...]
//   args            (first step only) writes every argument from element 1 on
//                   ("args" itself first), each followed by a NUL byte; exits 0
//   out:HEX err:HEX writes the bytes to stdout / stderr, unbuffered
//   bytes:N         writes N bytes (suffix K, M, G allowed) of PATTERN
//   zero            one write of zero bytes to stdout
//   cwd             writes the current directory and "\n"
//   env:NAME        writes "NAME=value\n", or "NAME not set\n"
//   stdin           copies standard input to standard output until its end
//   exit:N          exits with N (decimal, or 0x followed by hex)
//   sleep:MS        sleeps
//   background:MS   starts a copy running "sleep:MS out:<hex of late\n>" that
//                   shares stdout and stderr, and goes on without waiting
//   marker:MS:PATH  the same with a copy running "sleep:MS touch:PATH": a
//                   process git left behind, holding its output
//   touch:PATH      creates the file PATH
//   until:PATH      waits until the file PATH is there; after 20 s says so on
//                   stderr and exits 3
//   child:HEX       starts a copy running the steps HEX stands for (one a
//                   line), sharing stdout and stderr, and goes on: a child
//                   of a child is git's grandchild
//   file:NAME       runs the steps listed in the file NAME (one a line) of
//                   the current directory, so each project can differ
//   remove:PATH     removes the directory tree PATH (relative to the
//                   current directory)
//   arrive          leaves a file named after the process in the directory
//                   named by STAND_IN_MEETING
//   await:N         waits until N such files are there; after 20 s says so on
//                   stderr and exits 3
//   present         writes how many such files are there and "\n"
//   depart          removes its own file again
//   first:N:STEP    counts its runs in the file "runs" of the current
//                   directory and writes "run K\n"; the first N runs then
//                   run STEP (such as exit:1, or a sleep a time limit ends),
//                   later ones go on without it
//   lock:PATH       takes a lock as git does in its directory: makes the
//                   directory PATH, or, when it is there already, says
//                   "cannot lock PATH" on stderr and exits 1
//   unlock:PATH     removes that directory again
//   fds sigs kill:N (POSIX) open descriptors, ignored signals, raise signal N
//   ignore:N        (POSIX) ignores signal N from then on, in copies too
//   onterm:N        (POSIX) exits with N on SIGTERM from then on
//   setsid          (POSIX) leaves git's session and group
//   closeout        (POSIX) puts stdout and stderr on the null device, as a
//                   daemon lets the output go
//   escape:MS:PATH  (POSIX) as marker, from a copy in a session of its own
//                   that ends at once: the marker process has left git's
//                   group and lost its parent
//   pipe:N          (Linux) makes the output pipe hold N bytes
//   stall:N         (POSIX) stops the tool, which a process of its own
//                   continues N ms later
//   tty:HEX         (POSIX) writes the bytes to the controlling terminal
//   ttyline         (POSIX) reads a line from the controlling terminal and
//                   writes it to stdout, as a prompt for a password would
//   handle:HEX      (Windows) writes a line to the handle HEX, and "written\n"
//                   or "not written\n" to stdout
// Anything else: a message on stderr and exit code 100.
#include "stand_in.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace stand_in {
namespace {

constexpr std::uint32_t USAGE_ERROR = 100;

// What bytes:N writes, repeated: printable lines, so it reads as text too.
constexpr std::string_view PATTERN =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-\n";

[[noreturn]] void fail(std::string_view message) {
  writeStream(2, "stand-in git: " + std::string(message) + "\n");
  exitWith(USAGE_ERROR);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::string decodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0)
    fail("odd number of hex digits: " + std::string(hex));
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0)
      fail("not hex: " + std::string(hex));
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

namespace {

std::string encodeHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::uint64_t parseNumber(std::string_view text, int base) {
  if (text.empty())
    fail("missing number");
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0 || digit >= base || value > (UINT64_MAX - digit) / base)
      fail("bad number: " + std::string(text));
    value = value * base + digit;
  }
  return value;
}

std::uint64_t parseSize(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
    case 'K': unit = 1ull << 10; break;
    case 'M': unit = 1ull << 20; break;
    case 'G': unit = 1ull << 30; break;
    default: break;
    }
  }
  if (unit != 1)
    text.remove_suffix(1);
  return parseNumber(text, 10) * unit;
}

std::uint32_t parseExitCode(std::string_view text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::uint64_t value = hex ? parseNumber(text.substr(2), 16) : parseNumber(text, 10);
  if (value > UINT32_MAX)
    fail("exit code out of range: " + std::string(text));
  return static_cast<std::uint32_t>(value);
}

void writePattern(std::uint64_t count) {
  // Whole copies of the pattern per write keep every write aligned to it.
  std::string block;
  while (block.size() < 65536)
    block += PATTERN;
  while (count > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    writeStream(1, std::string_view(block).substr(0, size));
    count -= size;
  }
}

void copyInput() {
  char buffer[4096];
  while (const std::size_t got = readInput(buffer, sizeof buffer))
    writeStream(1, std::string_view(buffer, got));
}

void writeEnvironmentValue(const std::string& name) {
  const std::optional<std::string> found = environmentValue(name);
  writeStream(1, found ? name + "=" + *found + "\n" : name + " not set\n");
}

void runStep(std::string_view step);

void runFileSteps(std::string_view name) {
  std::ifstream file{std::filesystem::path(std::string(name))};
  if (!file)
    fail("cannot read step file " + std::string(name));
  std::string line;
  while (std::getline(file, line))
    if (!line.empty())
      runStep(line);
}

std::filesystem::path meetingPlace() {
  const char* place = std::getenv("STAND_IN_MEETING");
  if (place == nullptr)
    fail("STAND_IN_MEETING is not set");
  return std::filesystem::path(place);
}

std::filesystem::path ownMeetingFile() {
  return meetingPlace() / ("arrived-" + std::to_string(processId()));
}

std::size_t countArrived() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator entry(meetingPlace(), error), end;
       !error && entry != end; entry.increment(error))
    if (entry->path().filename().string().starts_with("arrived-"))
      ++count;
  return count;
}

void awaitArrived(std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (countArrived() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      writeStream(2, "stand-in git: only " + std::to_string(countArrived()) + " arrived\n");
      exitWith(3);
    }
    sleepMilliseconds(5);
  }
}

void awaitFile(std::string_view path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(std::filesystem::path(std::string(path)))) {
    if (std::chrono::steady_clock::now() > deadline) {
      writeStream(2, "stand-in git: no " + std::string(path) + "\n");
      exitWith(3);
    }
    sleepMilliseconds(5);
  }
}

void onFirstRuns(std::uint64_t first, std::string_view step) {
  const std::filesystem::path counter("runs");
  std::uint64_t runs = 0;
  if (std::ifstream in{counter})
    in >> runs;
  ++runs;
  std::ofstream{counter, std::ios::trunc} << runs;
  writeStream(1, "run " + std::to_string(runs) + "\n");
  if (runs <= first)
    runStep(step);
}

// Making a directory either succeeds or finds it there, at once.
void takeLock(std::string_view path) {
  std::error_code error;
  if (!std::filesystem::create_directory(std::filesystem::path(std::string(path)), error)) {
    writeStream(2, "stand-in git: cannot lock " + std::string(path) + "\n");
    exitWith(1);
  }
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

void runStep(std::string_view step) {
  const std::size_t colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? "" : step.substr(colon + 1);
  if (name == "out")
    writeStream(1, decodeHex(value));
  else if (name == "err")
    writeStream(2, decodeHex(value));
  else if (name == "bytes")
    writePattern(parseSize(value));
  else if (step == "zero")
    writeZeroBytes(1);
  else if (step == "cwd")
    writeStream(1, currentDirectory() + "\n");
  else if (name == "env" && !value.empty())
    writeEnvironmentValue(std::string(value));
  else if (step == "stdin")
    copyInput();
  else if (name == "exit")
    exitWith(parseExitCode(value));
  else if (name == "sleep")
    sleepMilliseconds(static_cast<unsigned long>(parseNumber(value, 10)));
  else if (name == "background")
    startCopy({"sleep:" + std::string(value), "out:" + encodeHex("late\n")});
  else if (name == "marker" && value.find(':') != std::string_view::npos)
    startCopy({"sleep:" + std::string(value.substr(0, value.find(':'))),
               "touch:" + std::string(value.substr(value.find(':') + 1))});
  else if (name == "touch")
    std::ofstream{std::filesystem::path(std::string(value))};
  else if (name == "until")
    awaitFile(value);
  else if (name == "child")
    startCopy(splitLines(decodeHex(value)));
  else if (name == "file")
    runFileSteps(value);
  else if (name == "remove")
    std::filesystem::remove_all(std::filesystem::path(std::string(value)));
  else if (step == "arrive")
    std::ofstream{ownMeetingFile()};
  else if (name == "await")
    awaitArrived(parseNumber(value, 10));
  else if (step == "present")
    writeStream(1, std::to_string(countArrived()) + "\n");
  else if (step == "depart")
    std::filesystem::remove(ownMeetingFile());
  else if (name == "first" && value.find(':') != std::string_view::npos)
    onFirstRuns(parseNumber(value.substr(0, value.find(':')), 10),
                value.substr(value.find(':') + 1));
  else if (name == "lock")
    takeLock(value);
  else if (name == "unlock")
    std::filesystem::remove(std::filesystem::path(std::string(value)));
  else if (!runPlatformStep(name, value))
    fail("unknown step: " + std::string(step));
}

} // namespace
} // namespace stand_in

int main(int argc, char** argv) {
  using namespace stand_in;
  const std::vector<std::string> arguments = argumentVector(argc, argv);
  if (arguments.size() >= 2 && arguments[1] == "args") {
    std::string report;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      report += arguments[i];
      report += '\0';
    }
    writeStream(1, report);
    exitWith(0);
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "args")
      fail("args must be the first step");
    runStep(arguments[i]);
  }
  exitWith(0);
}
