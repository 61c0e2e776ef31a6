// Fixtures shared by the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace oxbrel::test {

fs::path toPath(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

TempDir::TempDir() : previous_(fs::current_path()) {
  // The counter separates directories made within one clock tick.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // Null outside a running test; the name then has no test part.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "oxbrel-test-";
  if (info != nullptr)
    name += std::string(info->name()).substr(0, 40) + "-";
  // A parameterized test's name may hold a slash, which would add a directory level: "Sum/3"
  // becomes "Sum_3".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
      c = '_';
  name += std::to_string(stamp) + "-" + std::to_string(counter++);
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir);
  // canonical needs an existing directory. It resolves symbolic links, so path() matches the
  // current directory a child reports.
  path_ = fromPath(fs::canonical(dir));
  fs::current_path(dir);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Leaves the directory first, since Windows refuses to remove a current directory. Errors are
  // dropped because a destructor must not throw.
  fs::current_path(previous_, ignored);
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept the failing test's directory: " << path_ << "\n";
    return;
  }
  // Tests may leave unreadable entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(toPath(path_), ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(toPath(path_), ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void writeFile(const std::string& path, std::string_view bytes) {
  const fs::path target = toPath(path);
  // A bare file name has no parent, and create_directories would be given an empty path.
  if (target.has_parent_path())
    fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(toPath(path), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream contents;
  // An empty file sets contents' fail bit, but str() still returns the right empty string.
  contents << in.rdbuf();
  return contents.str();
}

void makeDirectory(const std::string& path) { fs::create_directories(toPath(path)); }

void makeGitProject(const std::string& path) { makeDirectory(path + "/.git"); }

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(getEnvironment(name_)) {
  setEnvironment(name_, value);
}

// If the variable was unset before, previous_ is empty and this unsets it again.
ScopedEnvironment::~ScopedEnvironment() { setEnvironment(name_, previous_); }

namespace {

// Two digits per byte, high half first: a newline gives "0a". The unsigned loop variable keeps
// bytes above 127 from giving a negative index.
std::string hexBytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

} // namespace

// Hex keeps spaces, newlines and NULs out of the step's text: "A\n" becomes "out:410a".
std::string outStep(std::string_view bytes) { return "out:" + hexBytes(bytes); }
std::string errStep(std::string_view bytes) { return "err:" + hexBytes(bytes); }

std::string standInPattern(std::size_t count) {
  static constexpr std::string_view line =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-\n";
  std::string bytes;
  bytes.reserve(count);
  // The line has 64 characters and repeats, so a count of 66 gives one full line and "01".
  for (std::size_t i = 0; i < count; ++i)
    bytes += line[i % line.size()];
  return bytes;
}

} // namespace oxbrel::test
