// Which listed runs failed, and the reports made of it.
#include "failures/run_record.h"

namespace oxbrel {

RunRecord::RunRecord(const ProjectList& projects)
    : projects_(projects), states_(projects.size(), State::NotWritten),
      outcomes_(projects.size()) {}

void RunRecord::written(const RunOutcome& outcome) {
  states_.at(outcome.index) = outcome.failed ? State::Failed : State::Succeeded;
  outcomes_.at(outcome.index) = outcome;
}

RunResult resultOf(std::int32_t status, bool timedOut, bool interrupted) {
  if (status == 0)
    return RunResult::Ok;
  if (timedOut)
    return RunResult::TimedOut;
  return interrupted ? RunResult::Interrupted : RunResult::Failed;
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
  std::string text = std::to_string(failed.size()) + " of " + std::to_string(record.listed()) +
                     " runs failed: ";
  for (std::size_t i = 0; i < failed.size() && i < SUMMARY_NAMED_LIMIT; ++i) {
    if (i > 0)
      text += ", ";
    text += failed[i];
  }
  if (failed.size() > SUMMARY_NAMED_LIMIT)
    text += ", and " + std::to_string(failed.size() - SUMMARY_NAMED_LIMIT) + " more";
  return text;
}

} // namespace oxbrel
