// Seeded random argument vectors for the command line round-trip tests, and
// a readable rendering of one for failure messages.
#pragma once

#include "process/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace oxbrel::test {

// The pieces arguments are made of: the characters that matter to quoting
// (blanks, quotes, backslash runs, digits), shell characters that must pass
// untouched, and non-ASCII text of every UTF-8 length.
inline const std::vector<std::string> ARGUMENT_PIECES = {
    "a", "b", "Z", "-", "--x=", "~", "/", ":", ".", "'", "&", "|", "<", ">", "^", "%", "!", "*",
    "?", "(", ")", " ", "  ", "\t", "\"", "\"\"", "\\", "\\\\", "\\\\\\", "\\\\\\\\", "\\\"",
    "0", "1", "9", "\xC3\xA9", "\xE2\x82\xAC", "\xE3\x80\x80", "\xF0\x9F\x98\x80"};

inline const std::vector<std::string> DIGITS = {"0", "1", "2", "5", "9"};

// A vector of 1 to 8 elements. Element 0 is shaped like a program name: the
// first element of a command line is split by a simpler rule that knows no
// escapes, so it holds no double quote and ends in no backslash.
inline std::vector<std::string> randomArgumentVector(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };

  std::vector<std::string> vector(1 + below(8));
  for (std::size_t i = 0; i < vector.size(); ++i) {
    std::string& element = vector[i];
    if (below(8) == 0)
      continue; // empty
    const std::size_t pieces = 1 + below(6);
    for (std::size_t p = 0; p < pieces; ++p)
      element += ARGUMENT_PIECES[below(ARGUMENT_PIECES.size())];
    if (below(4) == 0)
      element += DIGITS[below(DIGITS.size())];
    if (i == 0) {
      std::erase(element, '"');
      while (!element.empty() && element.back() == '\\')
        element.pop_back();
    }
  }
  return vector;
}

// The vector as C-like literals with bytes outside printable ASCII in hex.
inline std::string describe(const std::vector<std::string>& vector) {
  std::string text = "{";
  for (std::size_t i = 0; i < vector.size(); ++i) {
    text += i == 0 ? "\"" : ", \"";
    for (const char c : vector[i]) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text += '\\';
        text += c;
      } else if (c == '\t') {
        text += "\\t";
      } else if (byte < 0x20 || byte >= 0x7F) {
        static const char HEX[] = "0123456789ABCDEF";
        text += "\\x";
        text += HEX[byte >> 4];
        text += HEX[byte & 0xF];
      } else {
        text += c;
      }
    }
    text += '"';
  }
  return text + "}";
}

// Quotes 20000 seeded random vectors and splits each line back with `split`,
// which must give the vector again; reports the first ten seeds that do not.
inline void expectRandomVectorsSplitBack(
    const std::function<std::vector<std::string>(const std::string&)>& split) {
  constexpr std::uint32_t FIRST_SEED = 20240601;
  constexpr int TRIALS = 20000;
  int failures = 0;
  for (int trial = 0; trial < TRIALS && failures < 10; ++trial) {
    const std::uint32_t seed = FIRST_SEED + static_cast<std::uint32_t>(trial);
    const std::vector<std::string> vector = randomArgumentVector(seed);
    const std::string line = buildCommandLine(vector);
    std::string got;
    try {
      const std::vector<std::string> splitBack = split(line);
      if (splitBack == vector)
        continue;
      got = describe(splitBack);
    } catch (const std::exception& error) {
      got = error.what();
    }
    ++failures;
    ADD_FAILURE() << "seed " << seed << "\n  vector: " << describe(vector)
                  << "\n  line:   " << describe({line}) << "\n  split:  " << got;
  }
}

} // namespace oxbrel::test
