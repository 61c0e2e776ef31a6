// The settings read from a table of variables instead of the environment,
// for the settings' unit tests.
#pragma once

#include "settings/settings.h"

#include <map>
#include <optional>
#include <string>

namespace oxbrel::test {

using Environment = std::map<std::string, std::string>;

inline Settings settingsFrom(const Environment& environment, ProblemList& problems) {
  return readSettings(
      [&](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end())
          return std::nullopt;
        return found->second;
      },
      problems);
}

} // namespace oxbrel::test
