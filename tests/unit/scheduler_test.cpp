// The scheduler of runs at once driven through a runner of the test's own:
// each entry's attempts are a script (how long, what status and output, a
// failed or short start), time is the fake's and moves only when the
// scheduler waits, and every step is logged. No process, no sleep.
#include "fanout/scheduler.h"

#include "common/error.h"
#include "process/captured_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace oxbrel {
namespace {

using namespace std::chrono_literals;
using Clock = RunRunner::Clock;

// One attempt of an entry, as the fake plays it.
struct Script {
  // From its start to its end.
  Clock::duration takes = 0ms;
  std::int32_t status = 0;
  std::string output = {};
  // Its time limit ended it.
  bool timedOut = false;
  // Its start raises, as a shortage or as another failure.
  bool shortage = false;
  bool startFails = false;
  // Its look (OXBREL_ONLY) found the conditions not holding: nothing ran.
  bool passedOver = false;
};

const Clock::time_point ZERO{};

long long millisecondsSince(Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when - ZERO).count();
}

class FakeRunner final : public RunRunner {
public:
  // The attempts of each entry by its name, in order; an entry whose
  // script is used up succeeds at once.
  explicit FakeRunner(std::map<std::string, std::vector<Script>> scripts)
      : scripts_(std::move(scripts)) {}

  // The interrupt comes at this moment; the runs going end at once with
  // the status an interrupted git gives.
  std::optional<Clock::time_point> interruptAt;

  Clock::time_point now() const override { return now_; }
  std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::time_point{} + (now_ - ZERO);
  }

  void start(std::size_t index, const std::string& project, ReadMode mode) override {
    EXPECT_FALSE(interrupted_) << "a start after the interrupt: " << project;
    EXPECT_EQ(std::count_if(going_.begin(), going_.end(),
                            [&](const Going& going) { return going.index == index; }),
              0)
        << project << " started while its attempt goes on";
    std::vector<Script>& attempts = scripts_[project];
    const Script script = attempts.empty() ? Script{} : attempts.front();
    if (!attempts.empty())
      attempts.erase(attempts.begin());
    if (script.shortage) {
      log("short " + project);
      throw StartShortage("Failed to spawn new process (Resource temporarily unavailable)");
    }
    if (script.startFails) {
      log("cannot start " + project);
      throw Error("Failed to spawn new process (No such file or directory)");
    }
    log("start " + project + modeName(mode));
    going_.push_back(Going{.index = index,
                           .project = project,
                           .endsAt = now_ + script.takes,
                           .script = script,
                           .mode = mode});
    mostGoing = std::max(mostGoing, going_.size());
  }

  void setMode(std::size_t index, ReadMode mode) override {
    const auto going = find(index);
    ASSERT_NE(going, going_.end()) << "the mode of a run not going: " << index;
    going->mode = mode;
    log("read " + going->project + modeName(mode));
  }

  std::vector<EndedAttempt> waitForEnded(std::optional<std::chrono::milliseconds> timeout) override {
    // A streamed run's output is one read here, held at once for the
    // scheduler to take.
    for (const Going& going : going_)
      if (going.mode == ReadMode::Stream && !going.passed && !going.script.output.empty())
        return {};
    std::optional<Clock::time_point> until;
    if (timeout)
      until = now_ + *timeout;
    std::optional<Clock::time_point> next;
    for (const Going& going : going_)
      if (!next || going.endsAt < *next)
        next = going.endsAt;
    if (interruptAt && !interrupted_ && (!next || *interruptAt < *next))
      next = interruptAt;
    if (!next && !until) {
      ADD_FAILURE() << "a wait for ever: nothing goes and no timeout";
      return {};
    }
    // The wait ends at the first event, or at the timeout before it.
    if (next && (!until || *next <= *until))
      now_ = std::max(now_, *next);
    else
      now_ = *until;
    if (interruptAt && !interrupted_ && *interruptAt <= now_) {
      interrupted_ = true;
      log("interrupt");
      // Passed on: every run going ends now.
      for (Going& going : going_) {
        going.endsAt = now_;
        going.script.status = -2;
      }
    }
    std::vector<EndedAttempt> ended;
    for (auto going = going_.begin(); going != going_.end();) {
      if (going->endsAt > now_) {
        ++going;
        continue;
      }
      EndedAttempt attempt{going->index, going->script.status, going->script.timedOut, false,
                           nullptr, HeldOutput(), going->script.passedOver};
      // A run at its window keeps only what the window holds; none here is
      // that long, so every mode but Discard keeps it all.
      if (going->mode != ReadMode::Discard && !going->passed)
        attempt.output.append(going->script.output);
      log("end " + going->project);
      ended.push_back(std::move(attempt));
      going = going_.erase(going);
    }
    return ended;
  }

  void passOnStreamed(std::size_t index, const OutputSink& sink) override {
    const auto going = find(index);
    if (going == going_.end() || going->mode != ReadMode::Stream || going->passed ||
        going->script.output.empty())
      return;
    going->passed = true;
    log("pass on " + going->project);
    sink(going->script.output);
  }

  bool interrupted() const override { return interrupted_; }
  void notWatchedFor(Clock::duration) override {}
  void setLastWords(std::string_view) override {}

  // What happened, each line "<ms> <step>".
  std::vector<std::string> events = {};
  std::size_t mostGoing = 0;
  std::size_t stillGoing() const { return going_.size(); }

  void log(const std::string& step) {
    events.push_back(std::to_string(millisecondsSince(now_)) + " " + step);
  }

private:
  struct Going {
    std::size_t index;
    std::string project;
    Clock::time_point endsAt;
    Script script;
    ReadMode mode;
    // Its output was handed on as it streamed.
    bool passed = false;
  };

  static std::string modeName(ReadMode mode) {
    switch (mode) {
    case ReadMode::Window:
      return " (window)";
    case ReadMode::Unlimited:
      return " (to its end)";
    case ReadMode::Discard:
      return " (discarded)";
    case ReadMode::Stream:
      return " (streamed)";
    }
    return "";
  }

  std::vector<Going>::iterator find(std::size_t index) {
    return std::find_if(going_.begin(), going_.end(),
                        [&](const Going& going) { return going.index == index; });
  }

  std::map<std::string, std::vector<Script>> scripts_;
  std::vector<Going> going_;
  Clock::time_point now_ = ZERO;
  bool interrupted_ = false;
};

// The blocks and lines, into the runner's log so their order against the
// runs shows.
class LoggedOutput final : public RunsOutput {
public:
  explicit LoggedOutput(FakeRunner& runner) : runner_(runner) {}

  // The block of this entry fails to be written.
  std::optional<std::string> failingBlock;
  // Blocks stream; the streamed bytes of this entry fail to be written.
  bool streams = false;
  std::optional<std::string> failingStream;

  const OutputSink* stream(std::size_t, const std::string& project) override {
    if (!streams)
      return nullptr;
    sink_ = [this, project](std::string_view bytes) {
      if (failingStream == project)
        throw Error("Cannot write to standard output");
      runner_.log("streamed " + project + " \"" + std::string(bytes) + "\"");
    };
    return &sink_;
  }

  void block(std::size_t, const std::string& project, const RunAttempts& attempts,
             HeldOutput& output) override {
    if (failingBlock == project)
      throw Error("Cannot write to standard output");
    runner_.log("block " + project + " \"" + output.text() + "\" status " +
                std::to_string(attempts.status) + (attempts.timedOut ? " (timed out)" : "") +
                (attempts.isPassedOver() ? " (passed over)" : "") +
                ", " + std::to_string(attempts.count) +
                " attempt(s), " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(attempts.took)
                                   .count()) +
                " ms");
  }

  void retry(const std::string& project, const Retry& retry) override {
    // The random share is the policy's; the log shows the pause as told.
    runner_.log("retry " + project + " in " + std::to_string(retry.pause.count()) + " s, attempt " +
                std::to_string(retry.attempt) + " of " + std::to_string(retry.attempts));
  }

  void calledOff(const std::string& project, CallOff reason) override {
    const char* why = reason == CallOff::Halted        ? "halted"
                      : reason == CallOff::Interrupted ? "interrupted"
                      : reason == CallOff::PassedOver  ? "passed over"
                                                       : "stopped";
    runner_.log("called off " + project + " (" + why + ")");
  }

private:
  FakeRunner& runner_;
  OutputSink sink_;
};

// The events without their moments, for the order alone.
std::vector<std::string> steps(const std::vector<std::string>& events) {
  std::vector<std::string> plain;
  for (const std::string& event : events)
    plain.push_back(event.substr(event.find(' ') + 1));
  return plain;
}

struct History {
  const char* name;
  ProjectList projects;
  unsigned jobs;
  FailureRules rules = {};
  std::map<std::string, std::vector<Script>> scripts = {};
  std::optional<long long> interruptAtMs = std::nullopt;
  // The block of this entry cannot be written.
  std::optional<std::string> failingBlock = std::nullopt;
  // Blocks stream; the streamed bytes of this entry cannot be written.
  bool streams = false;
  std::optional<std::string> failingStream = std::nullopt;
  // Every event in order, "<ms> <step>"; "~ <step>" for one whose moment
  // follows a retry's wait (which has a random share): the step's start is
  // checked, not its moment.
  std::vector<std::string> events = {};
  RunsEnd end = RunsEnd::Completed;
  // The failure raised instead, with its further lines.
  std::optional<std::string> failure = std::nullopt;
};

void PrintTo(const History& history, std::ostream* stream) { *stream << history.name; }

const Script FAILS{.takes = 100ms, .status = 1, .output = "bad"};

const History HISTORIES[] = {
    {.name = "ALaterRunEndsFirstAndItsBlockWaitsItsTurn",
     .projects = {"slow", "fast", "next"},
     .jobs = 2,
     .rules = {},
     .scripts = {{"slow", {{.takes = 500ms, .output = "s"}}},
                 {"fast", {{.takes = 100ms, .output = "f"}}},
                 {"next", {{.takes = 100ms, .output = "n"}}}},
     .events = {"0 start slow (to its end)", "0 start fast (window)", "100 end fast",
                "100 start next (window)", "200 end next", "500 end slow",
                "500 block slow \"s\" status 0, 1 attempt(s), 500 ms",
                "500 block fast \"f\" status 0, 1 attempt(s), 100 ms",
                "500 block next \"n\" status 0, 1 attempt(s), 100 ms"}},
    {.name = "TheFrontRunGoingOnIsReadToItsEndOnceTheBlockBeforeIsWritten",
     .projects = {"a", "b"},
     .jobs = 2,
     .rules = {},
     .scripts = {{"a", {{.takes = 100ms, .output = "1"}}}, {"b", {{.takes = 300ms, .output = "2"}}}},
     .events = {"0 start a (to its end)", "0 start b (window)", "100 end a",
                "100 block a \"1\" status 0, 1 attempt(s), 100 ms", "100 read b (to its end)",
                "300 end b", "300 block b \"2\" status 0, 1 attempt(s), 300 ms"}},
    {.name = "ARunOfTheSameDirectoryWaitsWhileALaterOneStarts",
     .projects = {"a", "a", "b"},
     .jobs = 3,
     .rules = {},
     .scripts = {{"a", {{.takes = 200ms, .output = "x"}, {.takes = 100ms, .output = "y"}}},
                 {"b", {{.takes = 50ms, .output = "z"}}}},
     .events = {"0 start a (to its end)", "0 start b (window)", "50 end b", "200 end a",
                "200 block a \"x\" status 0, 1 attempt(s), 200 ms", "200 start a (to its end)",
                "300 end a", "300 block a \"y\" status 0, 1 attempt(s), 100 ms",
                "300 block b \"z\" status 0, 1 attempt(s), 50 ms"}},
    {.name = "AShortStartIsTriedAgainAfterTheNextEnd",
     .projects = {"a", "b"},
     .jobs = 2,
     .rules = {},
     .scripts = {{"a", {{.takes = 200ms, .output = "1"}}},
                 {"b", {{.shortage = true}, {.takes = 100ms, .output = "2"}}}},
     .events = {"0 start a (to its end)", "0 short b", "200 end a",
                "200 block a \"1\" status 0, 1 attempt(s), 200 ms", "200 start b (to its end)",
                "300 end b", "300 block b \"2\" status 0, 1 attempt(s), 100 ms"}},
    {.name = "AShortStartWithNothingGoingFailsAsAnyStart",
     .projects = {"a", "b"},
     .jobs = 2,
     .rules = {},
     .scripts = {{"a", {{.shortage = true}}}},
     .events = {"0 short a"},
     .failure = "Failed to spawn new process (Resource temporarily unavailable)\n"
                "While running git in a\n"},
    {.name = "AFailedStartIsRaisedInItsTurnAndNothingAfterItStarts",
     .projects = {"a", "b", "c"},
     .jobs = 3,
     .rules = {},
     .scripts = {{"a", {{.takes = 100ms, .output = "1"}}}, {"b", {{.startFails = true}}}},
     .events = {"0 start a (to its end)", "0 cannot start b", "100 end a",
                "100 block a \"1\" status 0, 1 attempt(s), 100 ms"},
     .failure = "Failed to spawn new process (No such file or directory)\n"
                "While running git in b\n"},
    // The interrupt comes while both go, between two waits: they end, their
    // blocks go out, nothing more starts.
    {.name = "AnInterruptEndsTheRunsGoingAndStartsNoMore",
     .projects = {"a", "b", "c"},
     .jobs = 2,
     .rules = {},
     .scripts = {{"a", {{.takes = 500ms, .output = "1"}}}, {"b", {{.takes = 500ms, .output = "2"}}}},
     .interruptAtMs = 200,
     .events = {"0 start a (to its end)", "0 start b (window)", "200 interrupt", "200 end a",
                "200 end b", "200 block a \"1\" status -2, 1 attempt(s), 200 ms",
                "200 block b \"2\" status -2, 1 attempt(s), 200 ms"},
     .end = RunsEnd::Interrupted},
    // b fails while a goes on; its retry holds no slot (c starts), comes
    // due while its block waits for a's, and its last attempt is its block.
    {.name = "ARetryDueWhileABlockWaitsKeepsItsPlace",
     .projects = {"a", "b", "c"},
     .jobs = 2,
     .rules = {.retries = 1},
     .scripts = {{"a", {{.takes = 3000ms, .output = "1"}}},
                 {"b", {FAILS, {.takes = 100ms, .output = "2"}}},
                 {"c", {{.takes = 100ms, .output = "3"}}}},
     .events = {"0 start a (to its end)", "0 start b (window)", "100 end b",
                "100 retry b in 1 s, attempt 2 of 2", "100 start c (window)", "200 end c",
                "~ start b (window)", "~ end b", "3000 end a",
                "3000 block a \"1\" status 0, 1 attempt(s), 3000 ms",
                "~ block b \"2\" status 0, 2 attempt(s)", "3000 block c \"3\" status 0, 1 attempt(s), 100 ms"}},
    // With a halt, b's last failure stops the starts: the retry a announced
    // is called off with a line, and c, going, is written.
    {.name = "AHaltCallsAnAnnouncedRetryOff",
     .projects = {"a", "b", "c"},
     .jobs = 3,
     .rules = {.retries = 1, .halt = true},
     .scripts = {{"a", {{.takes = 600ms, .status = 1, .output = "bad"}}},
                 {"b", {FAILS, {.takes = 50ms, .status = 1, .output = "worse"}}},
                 {"c", {{.takes = 2000ms, .output = "3"}}}},
     .events = {"0 start a (to its end)", "0 start b (window)", "0 start c (window)", "100 end b",
                "100 retry b in 1 s, attempt 2 of 2", "600 end a",
                "600 retry a in 1 s, attempt 2 of 2", "~ start b (window)", "~ end b",
                "~ called off a (halted)", "~ block a \"bad\" status 1, 1 attempt(s), 600 ms",
                "~ block b \"worse\" status 1, 2 attempt(s)", "~ read c (to its end)",
                "2000 end c", "2000 block c \"3\" status 0, 1 attempt(s), 2000 ms"}},
    {.name = "AnInterruptInAPauseCallsTheRetryOff",
     .projects = {"a", "b"},
     .jobs = 2,
     .rules = {.retries = 2},
     .scripts = {{"a", {FAILS}}, {"b", {{.takes = 100ms, .output = "2"}}}},
     .interruptAtMs = 500,
     .events = {"0 start a (to its end)", "0 start b (window)", "100 end a", "100 end b",
                "100 retry a in 1 s, attempt 2 of 3", "500 interrupt",
                "500 called off a (interrupted)",
                "500 block a \"bad\" status 1, 1 attempt(s), 100 ms",
                "500 block b \"2\" status 0, 1 attempt(s), 100 ms"},
     .end = RunsEnd::Interrupted},
    // The interrupt came during a failing attempt: not tried again.
    {.name = "AnAttemptEndedByTheInterruptIsNotTriedAgain",
     .projects = {"a"},
     .jobs = 2,
     .rules = {.retries = 2},
     .scripts = {{"a", {{.takes = 1000ms, .status = 1}}}},
     .interruptAtMs = 300,
     .events = {"0 start a (to its end)", "300 interrupt", "300 end a",
                "300 block a \"\" status -2, 1 attempt(s), 300 ms"},
     .end = RunsEnd::Interrupted},
    // An attempt its limit ended failed, whatever git's status, and is
    // tried again; the last one stands.
    {.name = "ATimedOutAttemptIsTriedAgain",
     .projects = {"a"},
     .jobs = 2,
     .rules = {.retries = 1},
     .scripts = {{"a", {{.takes = 500ms, .status = 0, .output = "cut", .timedOut = true},
                        {.takes = 500ms, .status = -15, .output = "cut", .timedOut = true}}}},
     .events = {"0 start a (to its end)", "500 end a", "500 retry a in 1 s, attempt 2 of 2",
                "~ start a (to its end)", "~ end a", "~ block a \"cut\" status -15 (timed out), 2 attempt(s)"}},
    // A failed write stops the starts and the blocks, and calls the retry
    // off; the runs going are read to their end and thrown away, and every
    // run whose block is lost is named.
    {.name = "AFailedWriteStopsEverything",
     .projects = {"a", "b", "c", "d"},
     .jobs = 3,
     .rules = {.retries = 1},
     .scripts = {{"a", {{.takes = 100ms, .output = "1"}}}, {"b", {{.takes = 50ms, .status = 1}}},
                 {"c", {{.takes = 500ms}}}},
     .failingBlock = "a",
     .events = {"0 start a (to its end)", "0 start b (window)", "0 start c (window)", "50 end b",
                "50 retry b in 1 s, attempt 2 of 2", "50 start d (window)", "50 end d",
                "100 end a", "100 read c (discarded)", "100 called off b (stopped)", "500 end c"},
     .failure = "Cannot write to standard output\na\nb\nc\nd\n"},
    // Streaming: the earliest unwritten run goes out before it ends; a later
    // one that ends first is held and written in its turn; the next one
    // still going then streams; one ended by then is written whole.
    {.name = "TheFrontRunStreamsTheOthersAreHeld",
     .projects = {"a", "b", "c", "d"},
     .jobs = 3,
     .scripts = {{"a", {{.takes = 300ms, .output = "1"}}},
                 {"b", {{.takes = 50ms, .output = "2"}}},
                 {"c", {{.takes = 500ms, .output = "3"}}},
                 {"d", {{.takes = 100ms, .output = "4"}}}},
     .streams = true,
     .events = {"0 start a (to its end)", "0 start b (window)", "0 start c (window)",
                "0 read a (streamed)", "0 pass on a", "0 streamed a \"1\"", "50 end b",
                "50 start d (window)", "150 end d", "300 end a",
                "300 block a \"\" status 0, 1 attempt(s), 300 ms",
                "300 block b \"2\" status 0, 1 attempt(s), 50 ms", "300 read c (to its end)",
                "300 read c (streamed)", "300 pass on c", "300 streamed c \"3\"", "500 end c",
                "500 block c \"\" status 0, 1 attempt(s), 500 ms",
                "500 block d \"4\" status 0, 1 attempt(s), 100 ms"}},
    // Only the last allowed attempt streams: the first is held and
    // replaced.
    {.name = "AnAttemptThatMayBeRetriedIsHeld",
     .projects = {"a"},
     .jobs = 2,
     .rules = {.retries = 1},
     .scripts = {{"a", {FAILS, {.takes = 100ms, .output = "ok"}}}},
     .streams = true,
     .events = {"0 start a (to its end)", "100 end a", "100 retry a in 1 s, attempt 2 of 2",
                "~ start a (to its end)", "~ read a (streamed)", "~ pass on a",
                "~ streamed a \"ok\"", "~ end a", "~ block a \"\" status 0, 2 attempt(s)"}},
    // A streamed write that fails stops everything, as a failed block does.
    {.name = "AFailedStreamedWriteStopsEverything",
     .projects = {"a", "b", "c"},
     .jobs = 2,
     .scripts = {{"a", {{.takes = 300ms, .output = "1"}}}, {"b", {{.takes = 50ms}}}},
     .streams = true,
     .failingStream = "a",
     .events = {"0 start a (to its end)", "0 start b (window)", "0 read a (streamed)",
                "0 pass on a", "0 read a (discarded)", "0 read b (discarded)", "50 end b",
                "300 end a"},
     .failure = "Cannot write to standard output\na\nb\n"},
    // Passed over (OXBREL_ONLY): its slot frees at once, it counts as done,
    // and its "block" (the record's alone) keeps its place; a halt does not
    // come of it.
    {.name = "APassedOverEntryFreesItsSlotAndKeepsItsPlace",
     .projects = {"slow", "passed", "next"},
     .jobs = 2,
     .rules = {.halt = true},
     .scripts = {{"slow", {{.takes = 300ms, .output = "s"}}},
                 {"passed", {{.takes = 50ms, .passedOver = true}}},
                 {"next", {{.takes = 100ms, .output = "n"}}}},
     .events = {"0 start slow (to its end)", "0 start passed (window)", "50 end passed",
                "50 start next (window)", "150 end next", "300 end slow",
                "300 block slow \"s\" status 0, 1 attempt(s), 300 ms",
                "300 block passed \"\" status 0 (passed over), 0 attempt(s), 0 ms",
                "300 block next \"n\" status 0, 1 attempt(s), 100 ms"}},
    // A retry whose look passes over is called off: the failed attempt
    // before it stands, as its block.
    {.name = "ARetryPassedOverIsCalledOffAndTheFailedAttemptStands",
     .projects = {"a", "b"},
     .jobs = 1,
     .rules = {.retries = 1},
     .scripts = {{"a", {FAILS, {.takes = 50ms, .passedOver = true}}}},
     .events = {"0 start a (to its end)", "100 end a", "100 retry a in 1 s, attempt 2 of 2",
                "100 start b (window)", "100 end b", "~ start a (to its end)", "~ end a",
                "~ called off a (passed over)", "~ block a \"bad\" status 1, 1 attempt(s), 100 ms",
                "~ block b \"\" status 0, 1 attempt(s), 0 ms"}},
};

class SchedulerHistory : public ::testing::TestWithParam<History> {};

TEST_P(SchedulerHistory, PlaysOutAsTheRulesSay) {
  const History& history = GetParam();
  FakeRunner runner(history.scripts);
  if (history.interruptAtMs)
    runner.interruptAt = ZERO + std::chrono::milliseconds(*history.interruptAtMs);
  LoggedOutput output(runner);
  output.failingBlock = history.failingBlock;
  output.streams = history.streams;
  output.failingStream = history.failingStream;
  std::optional<RunsEnd> end;
  std::optional<std::string> failure;
  try {
    end = scheduleRuns(history.projects, history.jobs, runner, output, history.rules);
  } catch (const Error& error) {
    failure = std::string(error.what()) + "\n";
    for (const std::string& line : error.following())
      *failure += line + "\n";
  }
  ASSERT_EQ(runner.events.size(), history.events.size())
      << ::testing::PrintToString(runner.events);
  for (std::size_t i = 0; i < history.events.size(); ++i) {
    const std::string& expected = history.events[i];
    if (expected.starts_with("~ "))
      EXPECT_TRUE(steps({runner.events[i]}).front().starts_with(expected.substr(2)))
          << i << ": " << runner.events[i] << " against " << expected;
    else
      EXPECT_EQ(runner.events[i], expected) << i;
  }
  EXPECT_LE(runner.mostGoing, history.jobs);
  EXPECT_EQ(runner.stillGoing(), 0u) << "runs left going";
  if (history.failure) {
    EXPECT_EQ(failure, history.failure);
  } else {
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(end, history.end);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SchedulerHistory, ::testing::ValuesIn(HISTORIES),
                         [](const auto& info) { return std::string(info.param.name); });

// A retry starts no sooner than its wait after the failure, and no later
// than the wait at its longest (the pause and a tenth): the scheduler's
// wait ends when the retry is due, not at the next end of another run.
TEST(Scheduler, ARetryStartsWhenItsWaitIsOver) {
  FakeRunner runner({{"a", {FAILS, {.takes = 100ms}}}, {"b", {{.takes = 10000ms}}}});
  LoggedOutput output(runner);
  scheduleRuns({"a", "b"}, 2, runner, output, FailureRules{1, false});
  const auto again = std::find_if(runner.events.begin() + 1, runner.events.end(),
                                  [](const std::string& event) {
                                    return event.ends_with(" start a (to its end)");
                                  });
  ASSERT_NE(again, runner.events.end()) << ::testing::PrintToString(runner.events);
  const long long at = std::stoll(*again);
  EXPECT_GE(at, 1100);
  EXPECT_LE(at, 1200);
}

} // namespace
} // namespace oxbrel
