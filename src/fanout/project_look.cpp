// The look at a project before its run.
#include "fanout/project_look.h"

#include "fanout/project_state.h"

#include <algorithm>

namespace oxbrel {

// Only the program is taken from git; its own arguments are left out. The -z matters to judgeLook:
// StatusReader splits records at NUL.
GitCommand lookCommand(const GitCommand& git) {
  return GitCommand{git.program, {std::string(GIT_PROGRAM), "status", "--porcelain=v2",
                                  "--branch", "-z"}};
}

LookVerdict judgeLook(const Conditions& conditions, std::int32_t status, const HeldOutput& output,
                      bool timedOut) {
  // Checked before any reading: a status cut short may lack its last records, and a project with
  // changes could pass for clean.
  if (status != 0 || timedOut)
    return LookVerdict::Failed;
  StatusReader reader;
  output.readBack([&](std::string_view part, bool) { reader.feed(part); });
  return conditionsHold(conditions, reader.finish()) ? LookVerdict::Runs
                                                     : LookVerdict::PassedOver;
}

std::chrono::milliseconds timeLeftAfterLook(std::chrono::milliseconds limit,
                                            std::chrono::steady_clock::duration took) {
  const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(took);
  // With a limit of 5000 ms, a look of 1200 ms leaves 3800; one of 5200 ms would leave -200,
  // raised to 1.
  return std::max(limit - used, std::chrono::milliseconds(1));
}

} // namespace oxbrel
