// Win32: wide-character attribute queries; paths arrive as
// UTF-8 and go to the system as UTF-16.
#include "projects/filesystem.h"

#include "common/error.h"
#include "common/error_text.h"
#include "common/win32.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <vector>

namespace oxbrel {

const std::string_view PATH_SEPARATOR = "\\";
const bool NAMES_ARE_UNICODE = true;

bool pathExists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    throw Error(path + ": " + systemErrorText(GetLastError()));
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FilePtr openForReading(const std::string& path) {
  return FilePtr(_wfopen(widen(path).c_str(), L"rb"));
}

std::FILE* binaryStandardInput() {
  // Text mode would turn CR LF into LF and end the list at a Ctrl+Z. A
  // process without standard input fails its first read instead.
  const int descriptor = _fileno(stdin);
  if (descriptor >= 0)
    _setmode(descriptor, _O_BINARY);
  return stdin;
}

} // namespace oxbrel
