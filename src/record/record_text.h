// The record of every listed run, as JSON lines a script can read.
#pragma once

#include "record/run_record.h"

#include <chrono>
#include <string>

namespace oxbrel {

// One object per listed entry, in list order, each line ended by LF:
// {"entry","result","status","attempts","started","seconds"} in that order.
// An entry whose block was not written is "not run", with null status and
// start, no attempts and 0 seconds.
std::string recordText(const RunRecord& record);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", UTC, the milliseconds cut, not rounded.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

} // namespace oxbrel
