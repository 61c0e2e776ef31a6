// The record of every listed run, as JSON lines.
#include "failures/record_text.h"

#include "common/utf.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace oxbrel {
namespace {

// The members in the documented order, whatever the library's own order.
using OrderedJson = nlohmann::ordered_json;

OrderedJson line(const RunRecord& record, std::size_t place) {
  const std::optional<RunAttempts>& outcome = record.outcomes()[place];
  OrderedJson object;
  // JSON is UTF-8 throughout; an entry may not be (a name on POSIX is
  // bytes): each malformed sequence becomes U+FFFD, as on Windows.
  object["entry"] = toUtf8(toUtf16(record.projects()[place]));
  object["result"] = entryResult(record, place);
  if (!outcome) {
    object["status"] = nullptr;
    object["attempts"] = 0;
    object["started"] = nullptr;
    object["seconds"] = 0;
    return object;
  }
  object["status"] = outcome->status;
  object["attempts"] = outcome->count;
  object["started"] = utcTimestamp(outcome->started);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(outcome->took).count();
  object["seconds"] = static_cast<double>(milliseconds) / 1000.0;
  return object;
}

} // namespace

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Floor goes towards the earlier time even before 1970, where a cast would go towards zero: half
  // a millisecond before the epoch gives 1969-12-31T23:59:59.999Z. The floor to days likewise
  // keeps the time of day from being negative.
  const auto milliseconds = floor<std::chrono::milliseconds>(when);
  const auto day = floor<days>(milliseconds);
  const year_month_day date(day);
  const hh_mm_ss time(milliseconds - day);
  // With a four-digit year the text takes 24 characters and the terminating null.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

std::string recordText(const RunRecord& record) {
  std::string text;
  for (std::size_t i = 0; i < record.listed(); ++i) {
    text += line(record, i).dump();
    text += '\n';
  }
  return text;
}

} // namespace oxbrel
