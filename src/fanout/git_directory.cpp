// Reading the .git file and the commondir file, as git reads them.
#include "fanout/git_directory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace oxbrel {
namespace {

namespace fs = std::filesystem;

// Both files hold one path; anything longer is not one of them.
constexpr std::streamsize MOST_READ = 65536;

fs::path fromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string toUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The file's first line without its line end; nothing when it cannot be read.
std::optional<std::string> readPathFile(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(MOST_READ), '\0');
  stream.read(text.data(), MOST_READ);
  text.resize(static_cast<std::size_t>(stream.gcount()));
  if (stream.bad())
    return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// A path written in a file counts from the file's directory unless absolute
// as the system reads it ("\\?\" and UNC forms included on Windows).
fs::path resolved(const fs::path& base, const std::string& written) {
  return isAbsolutePath(written) ? fromUtf8(written) : base / fromUtf8(written);
}

// The directory and each one above it. The path is made absolute and its
// dot segments dropped as the system does it; each directory is then known
// by its identity, whatever links led there.
std::vector<DirectoryIdentity> enclosingDirectories(const std::string& path,
                                                    KnownDirectories& known) {
  const std::optional<std::string> directory = absoluteDirectory(path);
  if (!directory)
    return {};
  const KnownDirectories::Upwards& upwards = known.upwards(*directory);
  // The project itself cannot be looked at: its start will fail anyway.
  if (!upwards.lookedAt)
    return {};
  return upwards.chain;
}

// One of the two lies in the other, or both are one.
bool nested(const std::vector<DirectoryIdentity>& one,
            const std::vector<DirectoryIdentity>& other) {
  if (one.empty() || other.empty())
    return false;
  return std::find(one.begin(), one.end(), other.front()) != one.end() ||
         std::find(other.begin(), other.end(), one.front()) != other.end();
}

} // namespace

std::optional<std::string> commonGitDirectory(const std::string& project) {
  constexpr std::string_view GITDIR_PREFIX = "gitdir: ";
  const fs::path directory = fromUtf8(project);
  const fs::path dotGit = directory / ".git";
  std::error_code error;
  fs::path gitDirectory;
  if (fs::is_directory(dotGit, error)) {
    gitDirectory = dotGit;
  } else if (fs::is_regular_file(dotGit, error)) {
    const std::optional<std::string> text = readPathFile(dotGit);
    if (!text || !text->starts_with(GITDIR_PREFIX) || text->size() == GITDIR_PREFIX.size())
      return std::nullopt;
    gitDirectory = resolved(directory, text->substr(GITDIR_PREFIX.size()));
  } else {
    return std::nullopt;
  }
  const std::optional<std::string> common = readPathFile(gitDirectory / "commondir");
  if (common && !common->empty())
    return toUtf8(resolved(gitDirectory, *common));
  return toUtf8(gitDirectory);
}

const KnownDirectories::Upwards& KnownDirectories::upwards(const std::string& directory) {
  if (const auto found = known_.find(directory); found != known_.end())
    return found->second;
  Upwards result;
  if (const std::optional<DirectoryIdentity> identity = directoryIdentity(directory)) {
    result.lookedAt = true;
    result.chain.push_back(*identity);
  }
  if (const std::optional<std::string> parent = parentDirectory(directory)) {
    const std::vector<DirectoryIdentity>& above = upwards(*parent).chain;
    result.chain.insert(result.chain.end(), above.begin(), above.end());
  }
  // The map's elements stay where they are as it grows.
  return known_.emplace(directory, std::move(result)).first->second;
}

RepositoryPlace repositoryPlace(const std::string& project, KnownDirectories& known) {
  RepositoryPlace place{enclosingDirectories(project, known), {}};
  if (const std::optional<std::string> common = commonGitDirectory(project))
    place.gitDirectory = enclosingDirectories(*common, known);
  return place;
}

RepositoryPlace repositoryPlace(const std::string& project) {
  KnownDirectories known;
  return repositoryPlace(project, known);
}

bool mayMeet(const RepositoryPlace& one, const RepositoryPlace& other) {
  return nested(one.workTree, other.workTree) || nested(one.gitDirectory, other.gitDirectory);
}

} // namespace oxbrel
