// The file system queries that the project list rests on.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace oxbrel {

// What joins a directory and a name: "\" on Windows, "/" elsewhere. Joins are
// plain concatenation; nothing is normalised.
extern const std::string_view PATH_SEPARATOR;

// Whether the system names files by Unicode text converted from an entry's
// UTF-8 (Windows: UTF-16, each malformed sequence becoming U+FFFD, so
// "b\xE4d" and "b\xE9d" would both name "b\uFFFDd") rather than by the
// entry's bytes as they are (POSIX, where a Latin-1 name is a name).
extern const bool NAMES_ARE_UNICODE;

// True when the system reports anything at the path; never raises.
bool pathExists(const std::string& path);

// True when the path is a directory. Raises "<path>: <system text>" when the
// path's attributes cannot be obtained.
bool isDirectory(const std::string& path);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file read-only as raw bytes; null with errno set on failure, a
// directory included.
FilePtr openForReading(const std::string& path);

// Standard input as a stream of raw bytes (no newline translation).
std::FILE* binaryStandardInput();

} // namespace oxbrel
