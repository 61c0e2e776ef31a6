// The plain value types that the subsystems hand to each other.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace oxbrel {

// Problems with the invocation, in the order the checks found them.
using ProblemList = std::vector<std::string>;

// Project directories as listed, in file order; never empty texts.
using ProjectList = std::vector<std::string>;

// A time limit per run as the user wrote it ("2.5") and what it stands for.
struct TimeLimit {
  std::chrono::milliseconds duration{0};
  std::string text;
};

// How each project's block names its project.
enum class LabelStyle {
  None,   // the default output
  Prefix, // "<entry>: " before every line
  Header, // "==> <entry> <==" before every block
};

} // namespace oxbrel
