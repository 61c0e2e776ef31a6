// Which listed runs failed, kept while the runs go on, and the two reports
// made of it: the list of what is left to do, and the summary line.
#pragma once

#include "common/types.h"
#include "failures/run_attempts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxbrel {

// How many failed entries the summary names before ", and K more".
inline constexpr std::size_t SUMMARY_NAMED_LIMIT = 10;

// One state per listed entry: skipped, not written yet, or written and failed
// or not. A run whose block is never written (the tool failed or was
// interrupted first) counts as left to do, and so does a skipped entry.
class RunRecord {
public:
  // Every entry of projects runs, the run at index i being entry i.
  explicit RunRecord(const ProjectList& projects);
  // The entries at the places in skipped (in list order) do not run; the
  // others run in list order, a run's index counting those alone.
  RunRecord(const ProjectList& projects, const std::vector<std::size_t>& skipped);

  // The block of the run at index (among the runs) was written.
  void written(std::size_t index, const RunAttempts& attempts);

  // The entries that run, in list order: the list the fan-out is given.
  ProjectList runs() const;
  // In list order, one per entry (an entry listed twice can be here twice):
  // the entries of runs that failed or whose block was not written, and the
  // skipped ones.
  std::vector<std::string> leftToDo() const;
  // In list order: the entries of the written runs that failed.
  std::vector<std::string> failedRuns() const;
  // In list order: the entries that do not run.
  std::vector<std::string> skipped() const;
  std::size_t listed() const { return projects_.size(); }
  const ProjectList& projects() const { return projects_; }
  // In list order: the attempts of each run whose block was written.
  const std::vector<std::optional<RunAttempts>>& outcomes() const { return outcomes_; }
  // The entries that run: the listed ones but the skipped.
  std::size_t runCount() const { return runPlaces_.size(); }
  // Whether the entry at this list place does not run.
  bool isSkipped(std::size_t place) const { return states_[place] == State::Skipped; }

private:
  enum class State : unsigned char { Skipped, NotWritten, Succeeded, Failed };

  // The entries, in list order, whose state is wanted.
  template <typename Wanted> std::vector<std::string> entriesWhere(Wanted wanted) const;

  const ProjectList& projects_;
  std::vector<State> states_;
  std::vector<std::optional<RunAttempts>> outcomes_;
  // The list place of each run, by its index.
  std::vector<std::size_t> runPlaces_;
};

// What became of the entry at this list place, in the record's words: the
// written run's "ok", "failed", "timed out" or "interrupted", else
// "skipped" or "not run".
std::string_view entryResult(const RunRecord& record, std::size_t place);

// The entries, each ended by LF: the project list format.
std::string listText(const std::vector<std::string>& entries);

// "2 of 30 runs failed: beta, gamma" (skipped entries are no runs), naming
// at most SUMMARY_NAMED_LIMIT entries and then ", and K more"; nothing when
// no written run failed.
std::optional<std::string> failureSummary(const RunRecord& record);

} // namespace oxbrel
