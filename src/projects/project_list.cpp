// Reading the project list file and checking its entries.
#include "projects/project_list.h"

#include "common/error.h"
#include "common/error_text.h"
#include "projects/filesystem.h"
#include "projects/trim.h"

#include <cerrno>
#include <cstring>

namespace oxbrel {
namespace {

// Turns a project list into entries and tests them against the file system. Both file and stream
// input pass through readAll, which loads everything into memory, and then parseProjectList, which
// cuts it into trimmed lines. The file route also closes what it read and reports a failed close,
// while the stream route leaves its stream open.
constexpr std::size_t READ_BLOCK_SIZE = 1 << 16;

std::string closeFailure(const std::string& listPath) {
  return "Could not close file `" + listPath + "' (" + runtimeErrorText(errno) + ")";
}

std::string readAll(std::FILE* file) {
  std::string contents;
  std::size_t size = 0;
  for (;;) {
    contents.resize(size + READ_BLOCK_SIZE);
    // Cleared so that a failed read cannot be reported with the error of an earlier call.
    errno = 0;
    const std::size_t got = std::fread(contents.data() + size, 1, READ_BLOCK_SIZE, file);
    size += got;
    // A short count means the end or an error; a file of exactly 65536 bytes therefore takes a
    // second read, which gets 0.
    if (got < READ_BLOCK_SIZE) {
      if (std::ferror(file))
        throw Error(runtimeErrorText(errno));
      contents.resize(size);
      return contents;
    }
  }
}

} // namespace

ProjectList parseProjectList(std::string_view contents) {
  ProjectList entries;
  while (!contents.empty()) {
    const std::size_t end = contents.find('\n');
    const std::string_view line = contents.substr(0, end);
    const std::string_view entry = trimEntry(line);
    if (NAMES_ARE_UNICODE)
      requireUtf8Entry(line, entry);
    if (!entry.empty())
      entries.emplace_back(entry);
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the last line
    // would repeat forever.
    if (end == std::string_view::npos)
      break;
    contents.remove_prefix(end + 1);
  }
  return entries;
}

void throwOpenFailure(const std::string& listPath, int errorNumber) {
  throw Error("Cannot open file `" + listPath + "' in mode `rb' (" + runtimeErrorText(errorNumber) +
              ")");
}

ProjectList readProjectList(const std::string& listPath) {
  FilePtr file = openForReading(listPath);
  if (!file)
    throwOpenFailure(listPath, errno);
  return readProjectList(listPath, std::move(file));
}

ProjectList readProjectList(const std::string& listPath, FilePtr file) {
  ProjectList entries;
  try {
    entries = parseProjectList(readAll(file.get()));
  } catch (Error& error) {
    // The file is closed on the way out; a failing close joins the report.
    if (std::fclose(file.release()) != 0)
      error.addFollowing(closeFailure(listPath));
    throw;
  }
  // Released first, so that the FilePtr cannot close it again; its deleter would also drop the
  // result checked here.
  if (std::fclose(file.release()) != 0)
    throw Error(closeFailure(listPath));
  return entries;
}

ProjectList readProjectListStream(std::FILE* stream) { return parseProjectList(readAll(stream)); }

bool isGitProject(const std::string& dir) {
  // The order matters: isDirectory raises on a missing path, which here must simply give false.
  return pathExists(dir) && isDirectory(dir) &&
         pathExists(dir + std::string(PATH_SEPARATOR) + ".git");
}

// Places count from 0: if only the second of three entries fails, the result is {1}.
std::vector<std::size_t> nonProjectPlaces(const ProjectList& projects) {
  std::vector<std::size_t> places;
  for (std::size_t place = 0; place < projects.size(); ++place)
    if (!isGitProject(projects[place]))
      places.push_back(place);
  return places;
}

void checkProjects(const ProjectList& projects, ProblemList& problems) {
  for (const std::size_t place : nonProjectPlaces(projects))
    problems.push_back(projects[place] + std::string(NOT_GIT_PROJECT_SUFFIX));
}

} // namespace oxbrel
