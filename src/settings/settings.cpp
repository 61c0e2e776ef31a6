// The tool's own settings, read once.
#include "settings/settings.h"

namespace oxbrel {
namespace {

// Compares characters directly, so no locale matters and a negative char (a byte of UTF-8 text) is
// simply no digit; std::isdigit is undefined for one.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The rule goes in verbatim, so a caller whose rule is a literal word puts the quotes round it
// itself; only the value is quoted here. A JOBS value of "x" gives: OXBREL_JOBS must be a number
// from 0 to 256, not "x".
std::string quotedProblem(std::string_view variable, std::string_view rule,
                          const std::string& value) {
  std::string problem(variable);
  problem += " must be ";
  problem += rule;
  problem += ", not \"";
  problem += value;
  problem += '"';
  return problem;
}

} // namespace

std::optional<unsigned> parseJobCount(std::string_view text) {
  // Without this an empty text would skip the loop and come out as 0, which is a valid count.
  if (text.empty())
    return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!isDigit(c))
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked at each digit, so value is at most 256 before the next multiplication and a long run
    // of digits cannot wrap round into range.
    if (value > MAX_JOBS)
      return std::nullopt;
  }
  return value;
}

// Narrows what parseJobCount accepts, so MAX_RETRIES can only take effect while it is no greater
// than MAX_JOBS.
std::optional<unsigned> parseRetryCount(std::string_view text) {
  const std::optional<unsigned> count = parseJobCount(text);
  if (!count || *count == 0 || *count > MAX_RETRIES)
    return std::nullopt;
  return count;
}

// Works in whole milliseconds, with no floating point: "1.25" gives 1000 from the whole part, then
// 2 * 100 and 5 * 10, so 1250.
std::optional<std::chrono::milliseconds> parseTimeLimit(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Both sides of a point need a digit, so ".5" and "5." are refused. A fourth decimal would be
  // multiplied by a scale that has reached 0 and be lost silently.
  if (whole.empty() || (point != std::string_view::npos && (fraction.empty() || fraction.size() > 3)))
    return std::nullopt;
  long long milliseconds = 0;
  for (const char c : whole) {
    if (!isDigit(c))
      return std::nullopt;
    milliseconds = milliseconds * 10 + (c - '0') * 1000;
    if (milliseconds > MAX_TIME_LIMIT.count())
      return std::nullopt;
  }
  long long scale = 100;
  for (const char c : fraction) {
    // This also refuses a second point: "1.2.3" leaves "2.3" as its fraction.
    if (!isDigit(c))
      return std::nullopt;
    milliseconds += (c - '0') * scale;
    scale /= 10;
  }
  // The fraction can still pass the limit the whole part met: "604800.001" is 604800001. Zero, as
  // in "0.000", is known only once both parts are added.
  if (milliseconds == 0 || milliseconds > MAX_TIME_LIMIT.count())
    return std::nullopt;
  return std::chrono::milliseconds(milliseconds);
}

// The order of the reads below is the order of the problems, so a new variable belongs at its
// documented place.
Settings readSettings(const VariableLookup& lookup, ProblemList& problems) {
  Settings settings;
  // Unset and empty alike leave the default.
  const auto given = [&](std::string_view name) -> std::optional<std::string> {
    std::optional<std::string> value = lookup(std::string(name));
    if (value && value->empty())
      return std::nullopt;
    return value;
  };
  // A variable whose one value asks for something; any other is a problem.
  const auto oneWord = [&](std::string_view name, std::string_view word) {
    const std::optional<std::string> value = given(name);
    if (value && *value != word) {
      std::string rule(1, '"');
      rule.append(word).push_back('"');
      problems.push_back(quotedProblem(name, rule, *value));
    }
    // A wrong word gives false just as an unset variable does; only the problem added above tells
    // them apart.
    return value && *value == word;
  };

  if (const std::optional<std::string> value = given(JOBS_VARIABLE)) {
    // Tests whether a number was parsed, not its value, so "0" is stored.
    if (const std::optional<unsigned> count = parseJobCount(*value))
      settings.jobs = *count;
    else
      problems.push_back(quotedProblem(
          JOBS_VARIABLE, "a number from 0 to " + std::to_string(MAX_JOBS), *value));
  }
  if (const std::optional<std::string> value = given(LABEL_VARIABLE)) {
    if (*value == "prefix")
      settings.label = LabelStyle::Prefix;
    else if (*value == "header")
      settings.label = LabelStyle::Header;
    else
      problems.push_back(quotedProblem(LABEL_VARIABLE, "\"prefix\" or \"header\"", *value));
  }
  if (const std::optional<std::string> value = given(TIMEOUT_VARIABLE)) {
    // The text is kept beside the parsed limit, as the user wrote it.
    if (const std::optional<std::chrono::milliseconds> limit = parseTimeLimit(*value))
      settings.timeLimit = TimeLimit{*limit, *value};
    else
      problems.push_back(quotedProblem(TIMEOUT_VARIABLE,
                                       "a number of seconds from 0.001 to 604800", *value));
  }
  // Paths are taken as given: nothing here checks them or reports a problem.
  settings.listPath = given(LIST_VARIABLE);
  settings.failedPath = given(FAILED_VARIABLE);
  settings.statusTellsFailures = oneWord(STATUS_VARIABLE, "failures");
  settings.recordPath = given(RECORD_VARIABLE);
  settings.halt = oneWord(HALT_VARIABLE, "1");
  if (const std::optional<std::string> value = given(RETRY_VARIABLE)) {
    if (const std::optional<unsigned> count = parseRetryCount(*value))
      settings.retries = *count;
    else
      problems.push_back(quotedProblem(
          RETRY_VARIABLE, "a number of retries from 1 to " + std::to_string(MAX_RETRIES), *value));
  }
  settings.hideEmpty = oneWord(EMPTY_VARIABLE, "hide");
  settings.skipMissing = oneWord(MISSING_VARIABLE, "skip");
  settings.stream = oneWord(STREAM_VARIABLE, "1");
  settings.summary = oneWord(SUMMARY_VARIABLE, "1");
  return settings;
}

} // namespace oxbrel
