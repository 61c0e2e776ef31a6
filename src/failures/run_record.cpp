// Which listed runs failed, and the reports made of it.
#include "failures/run_record.h"

namespace oxbrel {

// Keeps a state and an optional outcome for each listed entry, plus a table from run index to list
// place built from the entries not skipped. Finished runs are stored through that table, so
// callers count runs alone while states and outcomes stay in list order for the reports. The list
// is held by reference: it must outlive the record and keep its size and order.
RunRecord::RunRecord(const ProjectList& projects) : RunRecord(projects, {}) {}

RunRecord::RunRecord(const ProjectList& projects, const std::vector<std::size_t>& skipped)
    : projects_(projects), states_(projects.size(), State::NotWritten),
      outcomes_(projects.size()) {
  for (const std::size_t place : skipped)
    states_.at(place) = State::Skipped;
  // With four entries and place 1 skipped, runPlaces_ becomes 0, 2, 3, so run index 1 means list
  // place 2. The skipped states must be set before this loop reads them.
  for (std::size_t place = 0; place < states_.size(); ++place)
    if (states_[place] != State::Skipped)
      runPlaces_.push_back(place);
}

void RunRecord::written(std::size_t index, const RunAttempts& attempts) {
  // at() throws for an index past the runs before any state changes. A second call for the same
  // index replaces the earlier state and outcome.
  const std::size_t place = runPlaces_.at(index);
  states_.at(place) = attempts.failed() ? State::Failed : State::Succeeded;
  outcomes_.at(place) = attempts;
}

ProjectList RunRecord::runs() const {
  ProjectList entries;
  entries.reserve(runPlaces_.size());
  for (const std::size_t place : runPlaces_)
    entries.push_back(projects_[place]);
  return entries;
}

template <typename Wanted> std::vector<std::string> RunRecord::entriesWhere(Wanted wanted) const {
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < states_.size(); ++i)
    if (wanted(states_[i]))
      entries.push_back(projects_[i]);
  return entries;
}

std::vector<std::string> RunRecord::leftToDo() const {
  return entriesWhere([](State state) { return state != State::Succeeded; });
}

std::vector<std::string> RunRecord::failedRuns() const {
  return entriesWhere([](State state) { return state == State::Failed; });
}

std::vector<std::string> RunRecord::skipped() const {
  return entriesWhere([](State state) { return state == State::Skipped; });
}

std::string_view entryResult(const RunRecord& record, std::size_t place) {
  // This access is unchecked, so place must be below listed().
  const std::optional<RunAttempts>& outcome = record.outcomes()[place];
  if (!outcome)
    return record.isSkipped(place) ? "skipped" : "not run";
  switch (outcome->result()) {
  case RunResult::Ok:
    return "ok";
  case RunResult::Failed:
    return "failed";
  case RunResult::TimedOut:
    return "timed out";
  case RunResult::Interrupted:
    return "interrupted";
  }
  return "failed";
}

std::string listText(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    text += entry;
    text += '\n';
  }
  return text;
}

std::optional<std::string> failureSummary(const RunRecord& record) {
  const std::vector<std::string> failed = record.failedRuns();
  if (failed.empty())
    return std::nullopt;
  std::string text = std::to_string(failed.size()) + " of " + std::to_string(record.runCount()) +
                     " runs failed: ";
  for (std::size_t i = 0; i < failed.size() && i < SUMMARY_NAMED_LIMIT; ++i) {
    if (i > 0)
      text += ", ";
    text += failed[i];
  }
  // With 12 failed runs the loop names the first 10 and this adds ", and 2 more"; with exactly 10
  // nothing is added.
  if (failed.size() > SUMMARY_NAMED_LIMIT)
    text += ", and " + std::to_string(failed.size() - SUMMARY_NAMED_LIMIT) + " more";
  return text;
}

} // namespace oxbrel
