// Finding the project list.
#include "projects/project_list_location.h"

#include "common/environment.h"
#include "projects/filesystem.h"

#include <vector>

namespace oxbrel {

std::optional<std::string> homeDirectory() {
  if (std::optional<std::string> home = lookupEnvironmentVariable("HOME"))
    return home;
  return lookupEnvironmentVariable("USERPROFILE");
}

bool isUsableListFile(const std::string& path) { return pathExists(path) && !isDirectory(path); }

std::optional<std::string> findProjectList(const std::string& name) {
  // The environment is read first, so a failing lookup ends the search even
  // when the current directory holds the file.
  const std::optional<std::string> home = homeDirectory();
  std::vector<std::string> candidates{name};
  if (home)
    candidates.push_back(*home + std::string(PATH_SEPARATOR) + name);
  for (const std::string& candidate : candidates)
    if (isUsableListFile(candidate))
      return candidate;
  return std::nullopt;
}

} // namespace oxbrel
