// A project's state from git's porcelain v2 status, and the conditions of
// OXBREL_ONLY asked of it, word by word and with their opposites.
#include "fanout/project_look.h"
#include "fanout/project_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxbrel {
namespace {

using namespace std::string_literals;

// Checks the way from git's status output to the decision whether a project's run goes ahead.
// Status text, built from the pieces below, is read into a ProjectState, at once or in parts
// through StatusReader. conditionsHold then asks the conditions of such a state, and judgeLook
// joins both steps with the exit code and the time limit of the look. Every header and record ends
// in a NUL, which is why the literals carry the s suffix: without it the NUL would be dropped and
// records would run together.
const std::string OID = "# branch.oid 0123456789abcdef0123456789abcdef01234567\0"s;
// Each constant builds on the one above it. They are initialized from top to bottom, so moving one
// above its source would read a string not yet constructed.
const std::string ON_MAIN = OID + "# branch.head main\0"s;
const std::string TRACKING = ON_MAIN + "# branch.upstream origin/main\0"s;
// The two letters after the 1 are the index and the working tree: ".M" is changed but not staged,
// while "A." below is staged only. Either one makes the project changed.
const std::string MODIFIED =
    "1 .M N... 100644 100644 100644 1111111111111111111111111111111111111111 "
    "1111111111111111111111111111111111111111 tracked.txt\0"s;
const std::string STAGED =
    "1 A. N... 000000 100644 100644 0000000000000000000000000000000000000000 "
    "2222222222222222222222222222222222222222 new.txt\0"s;

struct StateCase {
  const char* name;
  std::string status;
  // The values stand in the order tracked changes, untracked files, branch, detached, upstream,
  // ahead, behind. So {true, false, "main", false, true, 1, 1} is a changed project on main with
  // an upstream, one commit ahead and one behind.
  ProjectState state;
};

TEST(ReadProjectState, ReadsTheHeadersAndRecords) {
  // An ignored file sets nothing, and an unmerged one counts as a tracked change. The counts need
  // their own signs, "+" for ahead and "-" for behind, so "1 +2" leaves both at 0. A count too
  // large for its type stops at the largest value instead of wrapping round to a small one.
  const std::vector<StateCase> cases{
      {"clean", ON_MAIN, {false, false, "main", false, false, 0, 0}},
      {"modified", ON_MAIN + MODIFIED, {true, false, "main", false, false, 0, 0}},
      {"staged", ON_MAIN + STAGED, {true, false, "main", false, false, 0, 0}},
      {"untracked only", ON_MAIN + "? new.txt\0"s, {false, true, "main", false, false, 0, 0}},
      {"ignored only", ON_MAIN + "! build/\0"s, {false, false, "main", false, false, 0, 0}},
      {"unmerged",
       ON_MAIN + "u UU N... 100644 100644 100644 100644 1111111111111111111111111111111111111111 "
                 "2222222222222222222222222222222222222222 3333333333333333333333333333333333333333 "
                 "both.txt\0"s,
       {true, false, "main", false, false, 0, 0}},
      // The former path of a rename is a field of its own, whatever it
      // looks like.
      {"renamed",
       ON_MAIN + "2 R. N... 100644 100644 100644 1111111111111111111111111111111111111111 "
                 "1111111111111111111111111111111111111111 R100 new name\0? old\0"s,
       {true, false, "main", false, false, 0, 0}},
      {"detached", OID + "# branch.head (detached)\0"s, {false, false, "", true, false, 0, 0}},
      {"no commit yet", "# branch.oid (initial)\0# branch.head trunk\0? a\0"s,
       {false, true, "trunk", false, false, 0, 0}},
      {"up to date", TRACKING + "# branch.ab +0 -0\0"s, {false, false, "main", false, true, 0, 0}},
      {"ahead", TRACKING + "# branch.ab +2 -0\0"s, {false, false, "main", false, true, 2, 0}},
      {"behind", TRACKING + "# branch.ab +0 -13\0"s, {false, false, "main", false, true, 0, 13}},
      {"ahead and behind", TRACKING + "# branch.ab +1 -1\0"s + MODIFIED,
       {true, false, "main", false, true, 1, 1}},
      // Configured, its branch gone: no counts.
      {"upstream gone", TRACKING, {false, false, "main", false, true, 0, 0}},
      {"branch with spaces and slashes", OID + "# branch.head feature/a b\0"s,
       {false, false, "feature/a b", false, false, 0, 0}},
      // Counts git never writes count for nothing, and end nothing.
      {"counts cut short", TRACKING + "# branch.ab 2-+ \0"s, {false, false, "main", false, true, 0, 0}},
      {"counts signless or swapped", TRACKING + "# branch.ab 1 +2\0"s,
       {false, false, "main", false, true, 0, 0}},
      {"counts past the largest", TRACKING + "# branch.ab +99999999999999999999999 -0\0"s,
       {false, false, "main", false, true, ~0ULL, 0}},
      {"unknown headers and records", ON_MAIN + "# stash 3\0x new kind\0"s,
       {false, false, "main", false, false, 0, 0}},
      {"nothing at all", "", {false, false, "", false, false, 0, 0}},
  };
  for (const StateCase& c : cases)
    EXPECT_EQ(readProjectState(c.status), c.state) << c.name;
}

// In parts cut anywhere, records across two parts included, the state is
// the same as at once.
TEST(StatusReader, PartsCutAnywhereReadAsTheWhole) {
  // The rename's former path is "? former". A reader that forgot between two parts that this field
  // belongs to the record before it would report an untracked file.
  const std::string status =
      TRACKING + "# branch.ab +3 -1\0"s + "2 R. N... 100644 100644 100644 1111111111111111111111111111111111111111 "
                 "1111111111111111111111111111111111111111 R100 new\0? former\0"s;
  const ProjectState whole = readProjectState(status);
  // Checked against a written-out state first, since the parts could otherwise agree with a whole
  // that is itself wrong.
  ASSERT_EQ(whole, (ProjectState{true, false, "main", false, true, 3, 1}));
  // Size 1 cuts between every two bytes, and the last size hands over everything at once. Each
  // size takes a new reader, because a reader carries what it has seen from one part to the next.
  for (std::size_t size = 1; size <= status.size(); ++size) {
    StatusReader reader;
    for (std::size_t at = 0; at < status.size(); at += size)
      reader.feed(std::string_view(status).substr(at, size));
    EXPECT_EQ(reader.finish(), whole) << size;
  }
}

// For words without a pattern; branch conditions are written out where they are needed.
Condition word(ConditionWord word, bool negated = false) { return Condition{word, negated, {}}; }

// Each word and its opposite over the states the tests of the real git make.
TEST(ConditionsHold, EveryWordAndItsOpposite) {
  const ProjectState clean{false, false, "main", false, false, 0, 0};
  const ProjectState modified{true, false, "main", false, false, 0, 0};
  const ProjectState untracked{false, true, "main", false, false, 0, 0};
  const ProjectState detached{false, false, "", true, false, 0, 0};
  const ProjectState even{false, false, "main", false, true, 0, 0};
  const ProjectState ahead{false, false, "main", false, true, 2, 0};
  const ProjectState behind{false, false, "main", false, true, 0, 3};
  const ProjectState both{false, false, "main", false, true, 1, 1};
  // Counts without an upstream do not come from git; they count for nothing.
  const ProjectState countsAlone{false, false, "main", false, false, 1, 1};
  struct Case {
    ConditionWord word;
    // These point at the states declared above, which must outlive the table.
    std::vector<std::pair<const ProjectState*, bool>> states;
  };
  const std::vector<Case> cases{
      {ConditionWord::Changed, {{&clean, false}, {&modified, true}, {&untracked, false}}},
      {ConditionWord::Untracked, {{&clean, false}, {&modified, false}, {&untracked, true}}},
      {ConditionWord::Dirty, {{&clean, false}, {&modified, true}, {&untracked, true}}},
      {ConditionWord::Clean, {{&clean, true}, {&modified, false}, {&untracked, false}}},
      {ConditionWord::Upstream, {{&clean, false}, {&even, true}, {&ahead, true}}},
      {ConditionWord::Ahead,
       {{&clean, false}, {&even, false}, {&ahead, true}, {&behind, false}, {&both, true},
        {&countsAlone, false}}},
      {ConditionWord::Behind,
       {{&clean, false}, {&even, false}, {&ahead, false}, {&behind, true}, {&both, true},
        {&countsAlone, false}}},
  };
  for (const Case& c : cases)
    for (const auto& [state, holds] : c.states) {
      SCOPED_TRACE(static_cast<int>(c.word));
      EXPECT_EQ(conditionsHold({word(c.word)}, *state), holds);
      // The opposite is exact, even where the question hardly applies: "!ahead" holds for a
      // project with no upstream at all.
      EXPECT_EQ(conditionsHold({word(c.word, true)}, *state), !holds);
    }
  const Condition onMain{ConditionWord::Branch, false, "main"};
  const Condition notOnMain{ConditionWord::Branch, true, "main"};
  // As a pattern, "HEAD" alone asks for a detached project and not for a branch of that name.
  const Condition detachedOnly{ConditionWord::Branch, false, "HEAD"};
  EXPECT_TRUE(conditionsHold({onMain}, clean));
  EXPECT_FALSE(conditionsHold({notOnMain}, clean));
  EXPECT_FALSE(conditionsHold({onMain}, detached));
  // A detached project is on no branch, so "!branch=main" selects it. Anyone who wants only
  // projects on other branches has to add "!branch=HEAD".
  EXPECT_TRUE(conditionsHold({notOnMain}, detached));
  EXPECT_TRUE(conditionsHold({detachedOnly}, detached));
  EXPECT_FALSE(conditionsHold({detachedOnly}, clean));
  // No other pattern matches a detached HEAD, not even one "HEAD" matches.
  for (const char* pattern : {"*", "H*", "HEAD*", "?EAD", ""})
    EXPECT_FALSE(conditionsHold({Condition{ConditionWord::Branch, false, pattern}}, detached))
        << pattern;
  // Every one must hold; none holds always.
  EXPECT_TRUE(conditionsHold({word(ConditionWord::Clean), word(ConditionWord::Behind)}, behind));
  // The project is clean but ahead, not behind; one condition that fails is enough.
  EXPECT_FALSE(conditionsHold({word(ConditionWord::Clean), word(ConditionWord::Behind)}, ahead));
  // An unset OXBREL_ONLY gives this empty list, so without conditions even a changed project is
  // accepted.
  EXPECT_TRUE(conditionsHold({}, modified));
}

// Held output, as the runs give it.
HeldOutput held(std::string_view bytes) {
  HeldOutput output;
  output.append(bytes);
  return output;
}

// The arguments after the conditions are the exit code, the output and whether the look ran into
// its limit. A failure has to stay apart from PassedOver, or a project that could not be examined
// would look like one that merely did not match.
TEST(JudgeLook, AFailedOrTimedOutLookIsTheRunsFailure) {
  const Conditions dirty{word(ConditionWord::Dirty)};
  EXPECT_EQ(judgeLook(dirty, 0, held(ON_MAIN + MODIFIED), false), LookVerdict::Runs);
  EXPECT_EQ(judgeLook(dirty, 0, held(ON_MAIN), false), LookVerdict::PassedOver);
  EXPECT_EQ(judgeLook(dirty, 128, held("fatal: not a git repository\n"), false),
            LookVerdict::Failed);
  // Empty output by itself reads as a clean project, which "dirty" would pass over. The exit code
  // must therefore be judged before the text.
  EXPECT_EQ(judgeLook(dirty, -9, held(""), false), LookVerdict::Failed);
  // A look ended at its limit fails even when what it wrote would hold.
  EXPECT_EQ(judgeLook(dirty, 0, held(ON_MAIN + MODIFIED), true), LookVerdict::Failed);
}

TEST(TimeLeftAfterLook, IsTheLimitLessTheLookAtLeastAMillisecond) {
  using namespace std::chrono;
  // The look took 300.9 ms and 1699.1 ms remain, yet the result is 1700: the part of a millisecond
  // is not charged to the run.
  EXPECT_EQ(timeLeftAfterLook(2000ms, 300ms + 900us), 1700ms);
  // Nothing is left here, and below the look overran by 3 s. Both give 1 ms, so the result is
  // never zero or negative.
  EXPECT_EQ(timeLeftAfterLook(2000ms, 2000ms), 1ms);
  EXPECT_EQ(timeLeftAfterLook(2000ms, 5s), 1ms);
}

} // namespace
} // namespace oxbrel
