// The tool's own settings: every OXBREL_* variable of the environment, read
// once into plain values, with the invocation problems of bad values.
#pragma once

#include "common/types.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oxbrel {

// In the order the README documents them, which is the order of their
// problems in the report.
inline constexpr std::string_view JOBS_VARIABLE = "OXBREL_JOBS";
inline constexpr std::string_view LABEL_VARIABLE = "OXBREL_LABEL";
inline constexpr std::string_view TIMEOUT_VARIABLE = "OXBREL_TIMEOUT";
inline constexpr std::string_view LIST_VARIABLE = "OXBREL_LIST";
inline constexpr std::string_view FAILED_VARIABLE = "OXBREL_FAILED";
inline constexpr std::string_view STATUS_VARIABLE = "OXBREL_STATUS";
inline constexpr std::string_view RECORD_VARIABLE = "OXBREL_RECORD";
inline constexpr std::string_view HALT_VARIABLE = "OXBREL_HALT";
inline constexpr std::string_view RETRY_VARIABLE = "OXBREL_RETRY";
inline constexpr std::string_view EMPTY_VARIABLE = "OXBREL_EMPTY";
inline constexpr std::string_view MISSING_VARIABLE = "OXBREL_MISSING";
inline constexpr std::string_view STREAM_VARIABLE = "OXBREL_STREAM";
inline constexpr std::string_view SUMMARY_VARIABLE = "OXBREL_SUMMARY";

inline constexpr unsigned MAX_JOBS = 256;
inline constexpr unsigned MAX_RETRIES = 10;
// The longest time limit a run may be given: a week.
inline constexpr std::chrono::milliseconds MAX_TIME_LIMIT{604800LL * 1000};

// The value an unset or empty variable leaves is the default behaviour.
struct Settings {
  // Runs at once: 1 is one at a time, 0 lets the tool choose.
  unsigned jobs = 1;
  LabelStyle label = LabelStyle::None;
  std::optional<TimeLimit> timeLimit;
  // Where the project list is read from instead of the search; "-" is
  // standard input.
  std::optional<std::string> listPath;
  // Where the entries of failed runs are written.
  std::optional<std::string> failedPath;
  // The exit status tells whether a run failed ("failures").
  bool statusTellsFailures = false;
  // Where the record of every run is written.
  std::optional<std::string> recordPath;
  // No run starts after the first run that failed.
  bool halt = false;
  // How many more times a failed run is run again.
  unsigned retries = 0;
  // A run whose git exited 0 and wrote nothing has no block.
  bool hideEmpty = false;
  // An entry that is not a git project is skipped instead of refusing the run.
  bool skipMissing = false;
  // The run whose block is next goes to standard output as git writes it.
  bool stream = false;
  // What became of every entry is summed up on standard error at the end.
  bool summary = false;
};

// The live value of a variable; absent when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads every variable through lookup, once. A bad value leaves its setting
// at the default and appends its problem to problems, in documented order.
Settings readSettings(const VariableLookup& lookup, ProblemList& problems);

// OXBREL_JOBS's text as a number from 0 to MAX_JOBS: decimal digits only
// (leading zeros allowed); nothing for anything else, the empty text included.
std::optional<unsigned> parseJobCount(std::string_view text);

// OXBREL_RETRY's text as a number from 1 to MAX_RETRIES: decimal digits
// only (leading zeros allowed); nothing for anything else.
std::optional<unsigned> parseRetryCount(std::string_view text);

// OXBREL_TIMEOUT's text: digits, optionally a point and one to three digits,
// from 0.001 to MAX_TIME_LIMIT; nothing for anything else.
std::optional<std::chrono::milliseconds> parseTimeLimit(std::string_view text);

} // namespace oxbrel
