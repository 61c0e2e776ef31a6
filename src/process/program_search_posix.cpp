// POSIX: the absolute entries of PATH, searched as execvp would search them.
#include "process/program_search.h"

#include "common/environment.h"
#include "common/error.h"
#include "common/error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace oxbrel {
namespace {

std::string searchPath() {
  if (const std::optional<std::string> path = lookupEnvironmentVariable("PATH"))
    return *path;
  // What execvp searches when PATH is not set.
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0)
    return {};
  std::string path(size, '\0');
  ::confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

enum class Candidate { Missing, NotExecutable, Executable };

// execvp goes on past a file it cannot execute, and so does the search: a
// directory or a file without execute permission for the tool is skipped.
Candidate examine(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return Candidate::Missing;
  return S_ISREG(status.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0
             ? Candidate::Executable
             : Candidate::NotExecutable;
}

} // namespace

std::filesystem::path findProgram(std::string_view name) {
  const std::string path = searchPath();
  bool sawNotExecutable = false;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos)
      end = path.size();
    std::string directory = path.substr(start, end - start);
    start = end + 1;
    if (directory.empty() || directory.front() != '/')
      continue;
    if (directory.back() != '/')
      directory += '/';
    std::string candidate = directory + std::string(name);
    switch (examine(candidate)) {
    case Candidate::Executable: return candidate;
    case Candidate::NotExecutable: sawNotExecutable = true; break;
    case Candidate::Missing: break;
    }
  }
  // As execvp reports it: a file that was there but could not be run tells
  // more than a program not found.
  throw spawnFailure(sawNotExecutable ? EACCES : ENOENT);
}

} // namespace oxbrel
