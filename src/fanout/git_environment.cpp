// The environment every git of a run gets.
#include "fanout/git_environment.h"

#include "terminal/terminal_colour.h"

namespace oxbrel {
namespace {

// What every git of a concurrent run gets unless the user's environment
// says otherwise: several prompts cannot share one terminal, and the
// children have none anyway, so whatever would ask fails at once with its
// own message in its block.
struct ChildDefault {
  std::string_view name;
  std::string_view value;
};
constexpr ChildDefault CHILD_DEFAULTS[] = {
    {"GIT_TERMINAL_PROMPT", "0"},
    // The credential manager's own prompts, on the terminal or in a window.
    {"GCM_INTERACTIVE", "never"},
    // An editor would wait on the null device forever: "commit" without -m,
    // "tag -a", "merge" with an edited message fail in their block instead.
    {"GIT_EDITOR", "false"},
};
// "rebase -i" and the like take GIT_EDITOR when this is not set, so a
// user's own GIT_EDITOR keeps serving them.
constexpr std::string_view SEQUENCE_EDITOR_VARIABLE = "GIT_SEQUENCE_EDITOR";
// gpg hands its agent the terminal this names, and the agent's passphrase
// prompt opens it by name, with or without a controlling terminal: runs at
// once would draw over the user's screen and take the keys typed next. Not
// pointed at the null device instead, where the prompt never ends.
constexpr std::string_view GPG_TERMINAL_VARIABLE = "GPG_TTY";

bool isSet(std::string_view name) {
  return lookupEnvironmentVariable(std::string(name)).has_value();
}

} // namespace

EnvironmentChanges gitEnvironment(bool detached, bool pagerInUse) {
  EnvironmentChanges changes;
  if (detached) {
    if (!isSet(SEQUENCE_EDITOR_VARIABLE) && !isSet("GIT_EDITOR"))
      changes.push_back({std::string(SEQUENCE_EDITOR_VARIABLE), "false"});
    for (const ChildDefault& variable : CHILD_DEFAULTS)
      if (!isSet(variable.name))
        changes.push_back({std::string(variable.name), std::string(variable.value)});
    if (isSet(GPG_TERMINAL_VARIABLE))
      changes.push_back({std::string(GPG_TERMINAL_VARIABLE), std::nullopt});
  }
  if (pagerInUse)
    changes.push_back({std::string(PAGER_IN_USE_VARIABLE), "true"});
  return changes;
}

} // namespace oxbrel
