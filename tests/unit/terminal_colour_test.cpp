// wantsTerminalColour: when the git runs are told a terminal shows them;
// coloursOn: when the tool's own labels are bold.
#include "terminal/terminal_colour.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oxbrel {
namespace {

// The two variables are optional because unset and empty are different inputs: an empty noColour
// counts as if it were unset, while an empty pagerInUse counts as set.
struct DecisionCase {
  // This also becomes the last part of the test's name, so it has to be unique among the cases and
  // made of letters and digits, without spaces.
  const char* name;
  bool outputIsTerminal;
  std::optional<std::string> noColour;
  std::optional<std::string> pagerInUse;
  bool wanted;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class TerminalColourDecision : public ::testing::TestWithParam<DecisionCase> {};

// Across the cases, colour is wanted only when the output is a terminal, noColour is unset or
// empty, and pagerInUse is unset.
TEST_P(TerminalColourDecision, FollowsTerminalAndVariables) {
  const DecisionCase& c = GetParam();
  EXPECT_EQ(wantsTerminalColour(c.outputIsTerminal, c.noColour, c.pagerInUse), c.wanted);
}

// Converts to an empty optional wherever a variable's value is expected, both in the cases and in
// the direct calls of coloursOn.
const std::nullopt_t UNSET = std::nullopt;

// Each case after the first changes one input of "Terminal", so a failure points at that input.
// The three pager cases expect the same answer for "true", "false" and "": it is the variable's
// presence that decides, not its value.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalColourDecision,
                         ::testing::Values(DecisionCase{.name = "Terminal",
                                                        .outputIsTerminal = true,
                                                        .noColour = UNSET,
                                                        .pagerInUse = UNSET,
                                                        .wanted = true},
                                           DecisionCase{.name = "Redirected",
                                                        .outputIsTerminal = false,
                                                        .noColour = UNSET,
                                                        .pagerInUse = UNSET,
                                                        .wanted = false},
                                           DecisionCase{.name = "NoColourSet",
                                                        .outputIsTerminal = true,
                                                        .noColour = "1",
                                                        .pagerInUse = UNSET,
                                                        .wanted = false},
                                           // The convention counts only a non-empty value.
                                           DecisionCase{.name = "NoColourEmpty",
                                                        .outputIsTerminal = true,
                                                        .noColour = "",
                                                        .pagerInUse = UNSET,
                                                        .wanted = true},
                                           DecisionCase{.name = "PagerInUseTrue",
                                                        .outputIsTerminal = true,
                                                        .noColour = UNSET,
                                                        .pagerInUse = "true",
                                                        .wanted = false},
                                           DecisionCase{.name = "PagerInUseFalse",
                                                        .outputIsTerminal = true,
                                                        .noColour = UNSET,
                                                        .pagerInUse = "false",
                                                        .wanted = false},
                                           DecisionCase{.name = "PagerInUseEmpty",
                                                        .outputIsTerminal = true,
                                                        .noColour = UNSET,
                                                        .pagerInUse = "",
                                                        .wanted = false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tool's own bold labels and summary follow NO_COLOR and, as git's
// colours do, TERM: a GIT_PAGER_IN_USE of the user's own does not turn
// them off.
TEST(ColoursOn, TerminalUnlessNoColourIsSetOrTheTerminalIsDumb) {
  // The arguments are whether the output is a terminal, the value of NO_COLOR and that of TERM.
  // This call is the base; the ones below vary one argument each.
  EXPECT_TRUE(coloursOn(true, UNSET, "xterm"));
  EXPECT_TRUE(coloursOn(true, "", "xterm"));
  EXPECT_FALSE(coloursOn(true, "1", "xterm"));
  EXPECT_FALSE(coloursOn(false, UNSET, "xterm"));
  // The terminal type has to match "dumb" as a whole. A test for the beginning of the text would
  // also turn colours off for "dumb-ish" on the next line.
  EXPECT_FALSE(coloursOn(true, UNSET, "dumb"));
  EXPECT_TRUE(coloursOn(true, UNSET, "dumb-ish"));
  // What an unset TERM means is taken from the constant, so the expectation holds for either
  // value: if unset counts as dumb, colours are expected off, otherwise on.
  EXPECT_EQ(coloursOn(true, UNSET, UNSET), !UNSET_TERMINAL_TYPE_IS_DUMB);
}

} // namespace
} // namespace oxbrel
