// End to end: the OXBREL_* modes together, one at a time and with runs at
// once. Each combination writes the same bytes both ways, and its failed
// list holds the same entries.
#include "tool_run.h"

#include <filesystem>

namespace oxbrel::test {
namespace {

// Where the list comes from.
enum class ListFrom {
  ProjectList,   // ./project.list
  StandardInput, // OXBREL_LIST=-
  FailedList,    // OXBREL_LIST and OXBREL_FAILED name one file: a run again
};

struct Combination {
  const char* name;
  // Besides OXBREL_JOBS.
  std::map<std::string, std::string> environment;
  ListFrom from;
  std::string list;
  // Standard output is a device that takes nothing.
  bool outputFull;
  long long status;
  // LF line ends; the tool's text mode is applied to them.
  std::string standardOutput;
  std::string failed;
};

// A failure names the combination, not its bytes.
void PrintTo(const Combination& combination, std::ostream* stream) { *stream << combination.name; }

// What big writes: more than a run waiting for an earlier one is read.
constexpr std::size_t BIG_OUTPUT = 2 << 20;

const Combination COMBINATIONS[] = {
    {.name = "PrefixTimeLimitFailedListFromStandardInput",
     .environment = {{"OXBREL_LABEL", "prefix"},
                     {"OXBREL_TIMEOUT", "4"},
                     {"OXBREL_FAILED", "failed"}},
     .from = ListFrom::StandardInput,
     .list = "a\nb\nhang\nquiet\n",
     .outputFull = false,
     .status = 0,
     .standardOutput = "a: one\na: two\nError in b\nb: bad\nError in hang\nhang: started\n"
                       "hang: Timed out after 4 s\n",
     .failed = "b\nhang\n"},
    {.name = "HeaderTimeLimitFailedListRunAgain",
     .environment = {{"OXBREL_LABEL", "header"}, {"OXBREL_TIMEOUT", "4"}},
     .from = ListFrom::FailedList,
     .list = "hang\nquiet\nb\n",
     .outputFull = false,
     .status = 0,
     .standardOutput =
         "==> hang <==\nError in hang\nstarted\nTimed out after 4 s\n\n==> quiet <==\n\n"
         "==> b <==\nError in b\nbad\n\n",
     .failed = "hang\nb\n"},
    // Held unread behind the hanging run, big would lose that time to its
    // own limit.
    {.name = "TimeLimitFailedListLongOutputBehindAHangingRun",
     .environment = {{"OXBREL_TIMEOUT", "4"}, {"OXBREL_FAILED", "failed"}},
     .from = ListFrom::ProjectList,
     .list = "hang\nbig\n",
     .outputFull = false,
     .status = 0,
     .standardOutput =
         "Error in hang\nstarted\nTimed out after 4 s\n\n" + standInPattern(BIG_OUTPUT) + "\n",
     .failed = "hang\n"},
    // Blocks that never reached the output are left to do, those that sat
    // in its buffer too.
    {.name = "PrefixTimeLimitFailedListOutputFull",
     .environment = {{"OXBREL_LABEL", "prefix"},
                     {"OXBREL_TIMEOUT", "4"},
                     {"OXBREL_FAILED", "failed"}},
     .from = ListFrom::ProjectList,
     .list = "a\nquiet\nb\n",
     .outputFull = true,
     .status = 1,
     .standardOutput = "",
     .failed = "a\nquiet\nb\n"},
};

class CombinedModes : public ToolTest, public ::testing::WithParamInterface<Combination> {
protected:
  CombinedModes() {
    writeStepsProject("a", {outStep("one\ntwo")});
    writeStepsProject("b", {errStep("bad\n"), "exit:3"});
    writeStepsProject("hang", {outStep("started\n"), "sleep:60000"});
    writeStepsProject("big", {"bytes:" + std::to_string(BIG_OUTPUT)});
    writeStepsProject("quiet", {"exit:0"});
  }


  ProcessResult runWith(const std::optional<std::string>& jobs) {
    const Combination& combination = GetParam();
    options_.environment["OXBREL_JOBS"] = jobs;
    for (const auto& [name, value] : combination.environment)
      options_.environment[name] = value;
    switch (combination.from) {
    case ListFrom::ProjectList:
      writeList(combination.list);
      break;
    case ListFrom::StandardInput:
      writeFile(dir_ / "input", combination.list);
      options_.standardInput = dir_ / "input";
      options_.environment["OXBREL_LIST"] = "-";
      break;
    case ListFrom::FailedList:
      writeFile(dir_ / "failed", combination.list);
      options_.environment["OXBREL_LIST"] = "failed";
      options_.environment["OXBREL_FAILED"] = "failed";
      break;
    }
    if (combination.outputFull)
      options_.standardOutputPath = hostPath("/dev/full");
    return runTool({"file:steps"});
  }

  // No temporary file of the failed list stays.
  void expectNoTemporaryFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(toPath(dir_.path())))
      EXPECT_FALSE(fromPath(entry.path().filename()).starts_with("failed."))
          << fromPath(entry.path());
  }
};

TEST_P(CombinedModes, WriteTheSameBytesOneAtATimeAndAtOnce) {
  const Combination& combination = GetParam();
  for (const std::optional<std::string>& jobs : {std::optional<std::string>(), {"4"}}) {
    SCOPED_TRACE(jobs ? "OXBREL_JOBS=" + *jobs : std::string("OXBREL_JOBS unset"));
    const ProcessResult result = runWith(jobs);
    if (combination.outputFull) {
      EXPECT_EQ(result.status, combination.status);
      EXPECT_TRUE(result.standardError.starts_with(textMode("\nEnforcement failed (")))
          << result.standardError;
    } else {
      expectResult(result, combination.status, textMode(combination.standardOutput));
    }
    EXPECT_EQ(readFile(dir_ / "failed"), combination.failed);
    expectNoTemporaryFile();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CombinedModes, ::testing::ValuesIn(COMBINATIONS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxbrel::test
