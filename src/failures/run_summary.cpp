// What became of every entry, summed up.
#include "failures/run_summary.h"

#include <algorithm>
#include <vector>

namespace oxbrel {

// Walks the list once, tallying each entry's result word and gathering a line for each that is not
// "ok", then puts the counts ahead of those lines. The gathered text also decides allOk: it stays
// empty when no entry missed "ok", which includes an empty list.
RunSummary runSummary(const RunRecord& record) {
  const std::size_t listed = record.listed();
  std::vector<std::size_t> counts(SUMMARY_RESULT_ORDER.size(), 0);
  std::string named;
  for (std::size_t place = 0; place < listed; ++place) {
    const std::string_view result = entryResult(record, place);
    // entryResult gives the order's words only.
    const auto known = std::find(SUMMARY_RESULT_ORDER.begin(), SUMMARY_RESULT_ORDER.end(), result);
    ++counts[static_cast<std::size_t>(known - SUMMARY_RESULT_ORDER.begin())];
    if (result == "ok")
      continue;
    named.append(result).append(": ").append(record.projects()[place]).push_back('\n');
  }
  std::string text = std::to_string(listed) + (listed == 1 ? " entry" : " entries");
  // The colon precedes only the first count that is not 0, as in "3 entries: 2 ok, 1 failed".
  const char* separator = ": ";
  for (std::size_t i = 0; i < SUMMARY_RESULT_ORDER.size(); ++i) {
    if (counts[i] == 0)
      continue;
    text.append(separator).append(std::to_string(counts[i])).push_back(' ');
    text.append(SUMMARY_RESULT_ORDER[i]);
    separator = ", ";
  }
  return RunSummary{text + "\n" + named, named.empty()};
}

} // namespace oxbrel
