// Finding the project list: the current directory first, then the home directory.
#pragma once

#include <optional>
#include <string>

namespace oxbrel {

// "HOME" when it is set (even to the empty text), else "USERPROFILE", else nothing.
std::optional<std::string> homeDirectory();

// An existing entry that is not a directory. Only existence and kind are
// tested; whether it can be read is found out when it is opened.
bool isUsableListFile(const std::string& path);

// The first usable candidate among the bare name (the current directory) and
// home + separator + name, unchanged; nothing when neither is usable.
std::optional<std::string> findProjectList(const std::string& name);

} // namespace oxbrel
