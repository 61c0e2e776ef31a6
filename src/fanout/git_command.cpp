// What every project runs.
#include "fanout/git_command.h"

#include "process/program_search.h"

namespace oxbrel {

GitCommand findGitCommand(const std::vector<std::string>& userArguments) {
  // The program is started from the full path found here, while element 0 only gives the name git
  // sees itself called by.
  GitCommand git{findProgram(GIT_PROGRAM), {std::string(GIT_PROGRAM)}};
  git.commandVector.insert(git.commandVector.end(), userArguments.begin(), userArguments.end());
  return git;
}

std::string runFailurePlace(const std::string& project) { return "While running git in " + project; }

} // namespace oxbrel
