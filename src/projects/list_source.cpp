// A project list the user names instead of the search.
#include "projects/list_source.h"

#include "projects/filesystem.h"
#include "projects/project_list.h"

#include <cerrno>

namespace oxbrel {

std::string namedListProblem(const std::string& name) {
  return "No project list found at \"" + name + "\"";
}

std::optional<ProjectList> readNamedProjectList(const std::string& name) {
  if (name == STANDARD_INPUT_LIST)
    return readProjectListStream(binaryStandardInput());
  // Opened before any query, so that a pipe is opened once, by the reader.
  FilePtr file = openForReading(name);
  if (!file) {
    const int openError = errno;
    if (!pathExists(name) || isDirectory(name))
      return std::nullopt;
    throwOpenFailure(name, openError);
  }
  return readProjectList(name, std::move(file));
}

} // namespace oxbrel
