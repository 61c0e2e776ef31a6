// A file written whole or not at all: its contents go to a temporary file
// beside it, which is then renamed over it. A symbolic link is written
// through: the file it names gets the contents, the link stays.
#pragma once

#include "common/signal_leftover.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

class ReplacementFile {
public:
  // Makes the temporary file now, so that a target that cannot be written
  // (no such directory, no permission, a directory) fails before anything
  // else is done. Raises "Cannot write file `<target>' (<reason>)". A signal
  // that ends the tool before replace() removes the temporary file.
  explicit ReplacementFile(std::string target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // The temporary file goes unless replace() put it in the target's place.
  ~ReplacementFile();

  // Writes the contents to the temporary file, closes it and renames it over
  // the target. Raises as the constructor does; the target is then as it was.
  void replace(std::string_view contents);

private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  [[noreturn]] void fail(const std::string& reason) const;

  std::string target_;
  // The file written: the target, its symbolic links followed.
  std::string destination_;
  std::string temporary_;
  // Where the temporary file is noted for a signal that ends the tool.
  std::size_t leftoverSlot_ = SIGNAL_LEFTOVER_SLOTS;
  std::unique_ptr<std::FILE, Closer> file_;
};

// Platform part, for replacement_file.cpp.
// Creates a file that does not exist yet, for writing raw bytes, not
// inherited by children; null with errno set on failure (EEXIST when it
// exists).
std::FILE* createNewFile(const std::string& path);
// The path the target's symbolic links lead to (the target itself when it
// is none, or when it leads nowhere the platform can tell); a link may lead
// to a file not there yet. Null with errno set when the links loop.
std::optional<std::string> followLinks(const std::string& target);
// Whether the path names an existing directory.
bool namesDirectory(const std::string& path);
// Renames from over to, replacing it; the system's reason when it fails
// (Windows: tried again for a while when another program holds the target open).
std::optional<std::string> renameOver(const std::string& from, const std::string& to);
// Removes the file, as far as it can.
void removeFile(const std::string& path);
// This process's id, to tell its temporary files from another's.
unsigned long currentProcessId();

} // namespace oxbrel
