// gitEnvironment: what every git of a run gets beyond the tool's own
// environment, in each mode.
#include "fanout/git_environment.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oxbrel {
namespace {

// A removed variable shows as "(removed)".
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the changes into plain pairs that compare directly against a table row. The order is
// kept, so the rows fix the order of the changes as well as their content.
Pairs pairs(const EnvironmentChanges& changes) {
  Pairs result;
  for (const EnvironmentVariable& variable : changes)
    result.emplace_back(variable.name, variable.value.value_or("(removed)"));
  return result;
}

TEST(GitEnvironment, EachModeGetsItsVariablesAndTheUsersStay) {
  // What a detached run gets when the user has set nothing. With "false" as editor, git's attempt
  // to edit fails at once instead of waiting for someone to type, and "0" stops git from prompting
  // on the terminal.
  const Pairs detachedDefaults{{"GIT_SEQUENCE_EDITOR", "false"},
                               {"GIT_TERMINAL_PROMPT", "0"},
                               {"GCM_INTERACTIVE", "never"},
                               {"GIT_EDITOR", "false"}};
  const struct {
    const char* name;
    bool detached;
    // Adds GIT_PAGER_IN_USE as the last entry in either mode, whatever else the mode sets.
    bool pagerInUse;
    // In this and the next two fields nullopt means unset and "" means set but empty. When
    // detached, any set editor, even "", holds back both GIT_EDITOR and GIT_SEQUENCE_EDITOR.
    std::optional<std::string> editor;
    std::optional<std::string> prompt;
    // Matters only when detached: any set value, "" included, then yields a removal, while an
    // unset one yields no entry. One at a time, "/dev/pts/3" is left alone.
    std::optional<std::string> gpgTerminal;
    Pairs expected;
  } cases[] = {
      // The default run: nothing changes.
      {.name = "one at a time",
       .detached = false,
       .pagerInUse = false,
       .editor = std::nullopt,
       .prompt = std::nullopt,
       .gpgTerminal = std::nullopt,
       .expected = {}},
      {.name = "one at a time on a terminal",
       .detached = false,
       .pagerInUse = true,
       .editor = std::nullopt,
       .prompt = std::nullopt,
       .gpgTerminal = std::nullopt,
       .expected = {{"GIT_PAGER_IN_USE", "true"}}},
      {.name = "one at a time keeps the user's editor",
       .detached = false,
       .pagerInUse = false,
       .editor = "vi",
       .prompt = "1",
       .gpgTerminal = "/dev/pts/3",
       .expected = {}},
      {.name = "at once",
       .detached = true,
       .pagerInUse = false,
       .editor = std::nullopt,
       .prompt = std::nullopt,
       .gpgTerminal = std::nullopt,
       .expected = detachedDefaults},
      {.name = "at once on a terminal",
       .detached = true,
       .pagerInUse = true,
       .editor = std::nullopt,
       .prompt = std::nullopt,
       .gpgTerminal = std::nullopt,
       .expected = {{"GIT_SEQUENCE_EDITOR", "false"},
                    {"GIT_TERMINAL_PROMPT", "0"},
                    {"GCM_INTERACTIVE", "never"},
                    {"GIT_EDITOR", "false"},
                    {"GIT_PAGER_IN_USE", "true"}}},
      // A user's editor serves "rebase -i" too; a user's prompt setting stays.
      {.name = "at once, the user's editor",
       .detached = true,
       .pagerInUse = false,
       .editor = "vi",
       .prompt = "1",
       .gpgTerminal = std::nullopt,
       .expected = {{"GCM_INTERACTIVE", "never"}}},
      {.name = "at once, an empty editor is set",
       .detached = true,
       .pagerInUse = false,
       .editor = "",
       .prompt = std::nullopt,
       .gpgTerminal = std::nullopt,
       .expected = {{"GIT_TERMINAL_PROMPT", "0"}, {"GCM_INTERACTIVE", "never"}}},
      // gpg's prompt must not open the user's terminal by name.
      {.name = "at once, the user's gpg terminal",
       .detached = true,
       .pagerInUse = false,
       .editor = "vi",
       .prompt = "1",
       .gpgTerminal = "/dev/pts/3",
       .expected = {{"GCM_INTERACTIVE", "never"}, {"GPG_TTY", "(removed)"}}},
      {.name = "at once, an empty gpg terminal",
       .detached = true,
       .pagerInUse = false,
       .editor = "vi",
       .prompt = "1",
       .gpgTerminal = "",
       .expected = {{"GCM_INTERACTIVE", "never"}, {"GPG_TTY", "(removed)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // gitEnvironment takes only the two flags, so the user's settings must be in the process
    // environment before it is called. The guards need names: an unnamed temporary would be gone
    // by the end of its own statement.
    const test::ScopedEnvironment editor("GIT_EDITOR", c.editor);
    const test::ScopedEnvironment prompt("GIT_TERMINAL_PROMPT", c.prompt);
    // No row varies this variable or GCM_INTERACTIVE. Both are cleared so that values from the
    // machine running the tests cannot change the result.
    const test::ScopedEnvironment sequence("GIT_SEQUENCE_EDITOR", std::nullopt);
    const test::ScopedEnvironment credentials("GCM_INTERACTIVE", std::nullopt);
    const test::ScopedEnvironment gpgTerminal("GPG_TTY", c.gpgTerminal);
    EXPECT_EQ(pairs(gitEnvironment(c.detached, c.pagerInUse)), c.expected);
  }
}

} // namespace
} // namespace oxbrel
