// End to end: OXBREL_STATUS and OXBREL_RECORD, one at a time and with runs
// at once, alone and with the other modes.
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace oxbrel::test {
namespace {

using JobsSetting = std::optional<std::string>;
using Clock = std::chrono::system_clock;
using Json = nlohmann::ordered_json;

const JobsSetting BOTH_MODES[] = {JobsSetting{}, JobsSetting{"4"}};

std::string modeName(const JobsSetting& jobs) {
  return jobs ? "OXBREL_JOBS=" + *jobs : std::string("OXBREL_JOBS unset");
}

// How a case is run.
struct Invocation {
  std::map<std::string, std::string> environment;
  std::string list;
  // The list comes through OXBREL_LIST=- instead of ./project.list.
  bool fromStandardInput = false;
  // Standard output is a device that takes nothing: the tool fails.
  bool outputFull = false;
};

// The projects every case picks from.
class Results : public ToolTest {
protected:
  Results() {
    writeStepsProject("a", {outStep("one\n")});
    writeStepsProject("b", {errStep("bad\n"), "exit:3"});
    writeStepsProject("hang", {outStep("started\n"), "sleep:60000"});
    // More than the output buffer: on a full device its write fails at once.
    writeStepsProject("big", {"bytes:20000"});
    writeStepsProject("quiet", {"exit:0"});
  }

  ProcessResult runWith(const JobsSetting& jobs, const Invocation& invocation) {
    options_.environment["OXBREL_JOBS"] = jobs;
    for (const auto& [name, value] : invocation.environment)
      options_.environment[name] = value;
    if (invocation.fromStandardInput) {
      writeFile(dir_ / "input", invocation.list);
      options_.standardInput = dir_ / "input";
      options_.environment["OXBREL_LIST"] = "-";
    } else {
      writeList(invocation.list);
    }
    if (invocation.outputFull)
      options_.standardOutputPath = hostPath("/dev/full");
    return runTool({"file:steps"});
  }
};

// ---- OXBREL_STATUS ----

struct StatusCase {
  const char* name;
  Invocation invocation;
  long long status;
};

void PrintTo(const StatusCase& c, std::ostream* stream) { *stream << c.name; }

const std::map<std::string, std::string> FAILURES{{"OXBREL_STATUS", "failures"}};

std::map<std::string, std::string> failuresWith(std::map<std::string, std::string> more) {
  more.insert(FAILURES.begin(), FAILURES.end());
  return more;
}

const StatusCase STATUS_CASES[] = {
    {"AllOk", {FAILURES, "a\nquiet\na\n"}, 0},
    {"OneFailure", {FAILURES, "a\nb\nquiet\n"}, 2},
    {"TimedOut", {failuresWith({{"OXBREL_TIMEOUT", "4"}}), "a\nhang\nquiet\n"}, 2},
    // By default git's statuses never reach the tool's.
    {"FailureByDefault", {{}, "a\nb\nquiet\n"}, 0},
    // An entry skipped for not being a project did not get its work done.
    {"SkippedEntry", {failuresWith({{"OXBREL_MISSING", "skip"}}), "a\ngone\nquiet\n"}, 2},
    {"SkippedEntryByDefault", {{{"OXBREL_MISSING", "skip"}}, "a\ngone\nquiet\n"}, 0},
    {"TimedOutByDefault", {{{"OXBREL_TIMEOUT", "4"}}, "hang\n"}, 0},
    {"Refused", {FAILURES, "a\nmissing\n"}, 1},
    {"FailureOfTheTool", {FAILURES, "b\nbig\nquiet\n", false, true}, 1},
    {"WithLabelsFailedListFromStandardInput",
     {failuresWith({{"OXBREL_LABEL", "prefix"}, {"OXBREL_FAILED", "failed"}}), "quiet\nb\n",
      true},
     2},
    {"WithLabelsNothingFailed", {failuresWith({{"OXBREL_LABEL", "header"}}), "a\n"}, 0},
};

class ExitStatus : public Results, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, TellsWhetherARunFailedOnlyWhenAsked) {
  for (const JobsSetting& jobs : BOTH_MODES) {
    SCOPED_TRACE(modeName(jobs));
    const ProcessResult result = runWith(jobs, GetParam().invocation);
    EXPECT_EQ(result.status, GetParam().status) << visible(result.standardError);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus, ::testing::ValuesIn(STATUS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The blocks are as without the setting: only the status changes.
TEST_F(Results, FailingStatusLeavesTheOutputAlone) {
  for (const JobsSetting& jobs : BOTH_MODES) {
    SCOPED_TRACE(modeName(jobs));
    const Invocation invocation{FAILURES, "a\nb\n"};
    expectResult(runWith(jobs, invocation), 2, textMode("one\n\nError in b\nbad\n\n"));
  }
}

TEST_F(Results, BadStatusValueIsAProblem) {
  writeList("a\nmissing\n");
  options_.environment["OXBREL_STATUS"] = "2";
  options_.environment["OXBREL_TIMEOUT"] = "soon";
  expectResult(runTool({"file:steps"}), 1,
               textMode(std::string(REPORT_HEAD) +
                        "OXBREL_TIMEOUT must be a number of seconds from 0.001 to 604800, not "
                        "\"soon\"\n"
                        "OXBREL_STATUS must be \"failures\", not \"2\"\n"
                        "missing is not git project dir\n"));
}

// ---- OXBREL_RECORD ----

// "YYYY-MM-DDTHH:MM:SS.mmmZ" back to a time; nothing when it is not that.
std::optional<Clock::time_point> parseTimestamp(const std::string& text) {
  int year, month, day, hour, minute, second, millisecond;
  char zone = 0;
  int length = 0;
  if (text.size() != 24 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%n", &year, &month, &day, &hour,
                  &minute, &second, &millisecond, &zone, &length) != 8 ||
      zone != 'Z' || length != 24)
    return std::nullopt;
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
         seconds{second} + milliseconds{millisecond};
}

// What a line of the record is to say.
struct RecordRow {
  std::string entry;
  std::string result;
  // "0", "3", "non-zero" (a timed-out git's status is the platform's), or
  // "null".
  std::string status;
};

// Parses the record line by line and checks each against its row: the
// members in their order and of their types, a start within the tool's run
// and a plausible wall time.
void expectRecord(const std::string& text, const std::vector<RecordRow>& rows,
                  Clock::time_point before, Clock::time_point after) {
  ASSERT_TRUE(text.empty() || text.back() == '\n') << text;
  std::istringstream lines(text);
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);)
    read.push_back(line);
  ASSERT_EQ(read.size(), rows.size()) << text;
  // The clock the tool read is cut to the millisecond.
  before = std::chrono::floor<std::chrono::milliseconds>(before);
  const double runSeconds = std::chrono::duration<double>(after - before).count();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(read[i]);
    const Json line = Json::parse(read[i]);
    std::vector<std::string> names;
    for (const auto& member : line.items())
      names.push_back(member.key());
    EXPECT_EQ(names, (std::vector<std::string>{"entry", "result", "status", "attempts",
                                               "started", "seconds"}));
    const RecordRow& row = rows[i];
    EXPECT_EQ(line["entry"], row.entry);
    EXPECT_EQ(line["result"], row.result);
    if (row.status == "null") {
      EXPECT_TRUE(line["status"].is_null());
      EXPECT_EQ(line["attempts"], 0);
      EXPECT_TRUE(line["started"].is_null());
      EXPECT_TRUE(line["seconds"].is_number());
      EXPECT_EQ(line["seconds"], 0);
      continue;
    }
    ASSERT_TRUE(line["status"].is_number_integer());
    if (row.status == "non-zero")
      EXPECT_NE(line["status"], 0);
    else
      EXPECT_EQ(line["status"], std::stoi(row.status));
    EXPECT_TRUE(line["attempts"].is_number_integer());
    EXPECT_EQ(line["attempts"], 1);
    ASSERT_TRUE(line["started"].is_string());
    const std::optional<Clock::time_point> started = parseTimestamp(line["started"]);
    ASSERT_TRUE(started) << line["started"];
    EXPECT_GE(*started, before);
    EXPECT_LE(*started, after);
    ASSERT_TRUE(line["seconds"].is_number());
    const double seconds = line["seconds"];
    EXPECT_GE(seconds, 0.0);
    EXPECT_LE(seconds, runSeconds);
    // To the millisecond.
    EXPECT_DOUBLE_EQ(seconds * 1000, static_cast<double>(static_cast<long long>(seconds * 1000 + 0.5)));
    if (row.result == "timed out") {
      EXPECT_GE(seconds, 4.0);
    }
  }
}

struct RecordCase {
  const char* name;
  Invocation invocation;
  long long status;
  std::vector<RecordRow> rows;
  // The failed list, when the case asks for one.
  std::optional<std::string> failed = std::nullopt;
};

void PrintTo(const RecordCase& c, std::ostream* stream) { *stream << c.name; }

const RecordCase RECORD_CASES[] = {
    // Duplicates are each their own line.
    {.name = "EveryResultOnce",
     .invocation = {{{"OXBREL_TIMEOUT", "4"}}, "a\nb\nhang\na\nquiet\n"},
     .status = 0,
     .rows = {{"a", "ok", "0"},
              {"b", "failed", "3"},
              {"hang", "timed out", "non-zero"},
              {"a", "ok", "0"},
              {"quiet", "ok", "0"}}},
    {.name = "HeaderLabelsStatusFailedList",
     .invocation = {{{"OXBREL_LABEL", "header"},
                     {"OXBREL_STATUS", "failures"},
                     {"OXBREL_FAILED", "failed"}},
                    "b\nquiet\n"},
     .status = 2,
     .rows = {{"b", "failed", "3"}, {"quiet", "ok", "0"}},
     .failed = "b\n"},
    {.name = "PrefixLabelsTimeLimitFromStandardInput",
     .invocation = {{{"OXBREL_LABEL", "prefix"}, {"OXBREL_TIMEOUT", "4"}}, "hang\n  a \n", true},
     .status = 0,
     .rows = {{"hang", "timed out", "non-zero"}, {"a", "ok", "0"}}},
    // The runs whose blocks were not written did not run as far as the
    // record is concerned; the failed list has them too.
    {.name = "FailureOfTheTool",
     .invocation = {{{"OXBREL_FAILED", "failed"}}, "big\nquiet\n", false, true},
     .status = 1,
     .rows = {{"big", "not run", "null"}, {"quiet", "not run", "null"}},
     .failed = "big\nquiet\n"},
    // A skipped entry never starts: no status, no attempt, no time.
    {.name = "SkippedEntries",
     .invocation = {{{"OXBREL_MISSING", "skip"}, {"OXBREL_FAILED", "failed"}},
                    "gone\na\ngone\nquiet\n"},
     .status = 0,
     .rows = {{"gone", "skipped", "null"},
              {"a", "ok", "0"},
              {"gone", "skipped", "null"},
              {"quiet", "ok", "0"}},
     .failed = "gone\ngone\n"},
    {.name = "NoEntries", .invocation = {{}, "\n"}, .status = 0, .rows = {}},
};

class Record : public Results, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Record, HasOneLinePerListedEntry) {
  const RecordCase& c = GetParam();
  for (const JobsSetting& jobs : BOTH_MODES) {
    SCOPED_TRACE(modeName(jobs));
    options_.environment["OXBREL_RECORD"] = "runs.jsonl";
    const Clock::time_point before = Clock::now();
    const ProcessResult result = runWith(jobs, c.invocation);
    const Clock::time_point after = Clock::now();
    EXPECT_EQ(result.status, c.status) << visible(result.standardError);
    expectRecord(readFile(dir_ / "runs.jsonl"), c.rows, before, after);
    if (c.failed) {
      EXPECT_EQ(readFile(dir_ / "failed"), *c.failed);
    }
    for (const auto& entry : std::filesystem::directory_iterator(toPath(dir_.path())))
      EXPECT_FALSE(fromPath(entry.path().filename()).starts_with("runs.jsonl."))
          << fromPath(entry.path());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Record, ::testing::ValuesIn(RECORD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class RecordFile : public Results, public ::testing::WithParamInterface<JobsSetting> {
protected:
  RecordFile() { options_.environment["OXBREL_JOBS"] = GetParam(); }
};

// The blocks are as without the record.
TEST_P(RecordFile, LeavesTheOutputAlone) {
  writeList("a\nb\n");
  options_.environment["OXBREL_RECORD"] = "runs.jsonl";
  expectResult(runTool({"file:steps"}), 0, textMode("one\n\nError in b\nbad\n\n"));
}

// A path that cannot be written stops the tool before any git starts; a
// refused run leaves the file as it was.
TEST_P(RecordFile, UnwritablePathStopsEverythingAndARefusalLeavesIt) {
  makeDirectory(dir_ / "meeting");
  options_.environment["STAND_IN_MEETING"] = dir_ / "meeting";
  writeStepsProject("arriving", {"arrive"});
  writeList("arriving\n");
  options_.environment["OXBREL_RECORD"] = "none/runs.jsonl";
  expectResult(runTool({"file:steps"}), 1, "",
               textMode("\nCannot write file `none/runs.jsonl' (No such file or directory)\n"));
  EXPECT_TRUE(std::filesystem::is_empty(toPath(dir_ / "meeting")));

  writeFile(dir_ / "runs.jsonl", "old\n");
  options_.environment["OXBREL_RECORD"] = "runs.jsonl";
  writeList("arriving\nmissing\n");
  expectResult(runTool({"file:steps"}), 1,
               textMode(std::string(REPORT_HEAD) + "missing is not git project dir\n"));
  EXPECT_EQ(readFile(dir_ / "runs.jsonl"), "old\n");
  EXPECT_TRUE(std::filesystem::is_empty(toPath(dir_ / "meeting")));
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordFile, ::testing::ValuesIn(BOTH_MODES),
                         [](const auto& info) { return info.param ? "Jobs" + *info.param
                                                                  : std::string("JobsUnset"); });

} // namespace
} // namespace oxbrel::test
