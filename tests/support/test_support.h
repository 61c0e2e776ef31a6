// Fixtures shared by the tests: temporary directories, files, environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxbrel::test {

// UTF-8 text <-> std::filesystem paths, the same way on every platform.
std::filesystem::path toPath(std::string_view utf8);
std::string fromPath(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, made the current
// directory for the test's lifetime. Removed afterwards unless the test
// failed, so that a failure can be looked at.
class TempDir {
public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // Absolute path of the directory, UTF-8.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

private:
  std::string path_;
  std::filesystem::path previous_;
};

// Writes bytes exactly; parent directories are created.
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
void makeDirectory(const std::string& path);
// A directory with an empty .git directory: enough for the project check.
void makeGitProject(const std::string& path);

// Sets (or, given nothing, unsets) an environment variable of this process
// for the scope's lifetime; the old state comes back afterwards.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Platform part.
std::optional<std::string> getEnvironment(const std::string& name);
void setEnvironment(const std::string& name, const std::optional<std::string>& value);
// A path of the build machine (a Unix path under Wine) as this process must
// spell it: unchanged on POSIX, on the Z: drive under Wine.
std::string hostPath(const std::string& buildPath);

// Stand-in git steps that write the given bytes to stdout / stderr.
std::string outStep(std::string_view bytes);
std::string errStep(std::string_view bytes);

// The first `count` bytes the stand-in's bytes:N step writes.
std::string standInPattern(std::size_t count);

} // namespace oxbrel::test
