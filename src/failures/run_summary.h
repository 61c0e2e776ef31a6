// What became of every entry of the list, in a few lines for a person: the
// counts, then each entry that did not end well.
#pragma once

#include "failures/run_record.h"

#include <array>
#include <string>
#include <string_view>

namespace oxbrel {

// The record's words for an entry's result, in the order the counts name
// them.
inline constexpr std::array<std::string_view, 7> SUMMARY_RESULT_ORDER = {
    "ok", "failed", "timed out", "interrupted", "not run", "skipped", "passed over"};

struct RunSummary {
  std::string text;
  // Every entry's result is "ok".
  bool allOk = true;
};

// "12 entries: 9 ok, 1 failed, 1 timed out, 1 not run" (every listed entry,
// duplicates each time; counts of 0 left out; "0 entries" for an empty
// list, "1 entry" for one), then "<result>: <entry>" for each entry whose
// result is not "ok", in list order; every line ended by LF.
RunSummary runSummary(const RunRecord& record);

} // namespace oxbrel
