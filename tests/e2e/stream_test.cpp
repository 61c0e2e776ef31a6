// End to end: OXBREL_STREAM writes the run whose block is next as git writes
// it, one at a time and with runs at once; OXBREL_SUMMARY sums up every
// entry at the end.
#include "tool_run.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace oxbrel::test {
namespace {

using Variables = std::map<std::string, std::string>;
using JobsSetting = std::optional<std::string>;

const JobsSetting BOTH_MODES[] = {JobsSetting{}, JobsSetting{"3"}};

class Streaming : public ToolTest, public ::testing::WithParamInterface<JobsSetting> {
protected:
  ProcessResult runWith(const Variables& variables, const std::string& list) {
    // Each run with its own variables alone.
    options_.environment = base_;
    options_.environment["OXBREL_JOBS"] = GetParam();
    for (const auto& [name, value] : variables)
      options_.environment[name] = value;
    writeList(list);
    return runTool({"file:steps"});
  }

  const decltype(options_.environment) base_ = options_.environment;
};

std::string modeName(const ::testing::TestParamInfo<JobsSetting>& info) {
  return info.param ? "Jobs" + *info.param : std::string("OneAtATime");
}

// git waits for a file the test makes only once the line git wrote first
// has reached standard output: without streaming it gives up after 20 s
// and says so, and the output shows it.
TEST_P(Streaming, WritesTheFirstLineBeforeGitEnds) {
  const std::string go = dir_ / "go";
  const std::string written = dir_ / "written";
  writeStepsProject("quick", {outStep("quick\n")});
  writeStepsProject("wait", {outStep("first\n"), "until:" + go, outStep("second\n")});
  writeStepsProject("last", {outStep("last\n")});
  options_.standardOutputPath = written;
  std::atomic<bool> done = false;
  std::atomic<bool> seen = false;
  std::thread watch([&] {
    while (!done) {
      std::ifstream file(written, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file), {}};
      if (bytes.find(textMode("first\n")) != std::string::npos) {
        seen = true;
        writeFile(go, "");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const ProcessResult result = runWith({{"OXBREL_STREAM", "1"}}, "quick\nwait\nlast\n");
  done = true;
  watch.join();
  EXPECT_TRUE(seen);
  expectResult(result, 0, "", "");
  EXPECT_EQ(readFile(written), textMode("quick\n\nfirst\nsecond\n\nlast\n\n"));
}

// Every block of runs that succeed, in every label style and with empty
// blocks hidden: the same bytes as without the variable.
TEST_P(Streaming, WritesTheSameBytesAsWithoutIt) {
  writeStepsProject("a", {outStep("one\n"), "sleep:20", outStep("two\n")});
  writeStepsProject("quiet", {"exit:0"});
  writeStepsProject("open", {outStep("no end")});
  writeStepsProject("big", {"bytes:300000", outStep("tail")});
  const std::string list = "a\nquiet\nopen\nbig\na\n";
  for (const Variables& variables :
       {Variables{}, Variables{{"OXBREL_LABEL", "prefix"}}, Variables{{"OXBREL_LABEL", "header"}},
        Variables{{"OXBREL_EMPTY", "hide"}},
        Variables{{"OXBREL_LABEL", "header"}, {"OXBREL_EMPTY", "hide"}},
        Variables{{"OXBREL_LABEL", "prefix"}, {"OXBREL_EMPTY", "hide"}}}) {
    SCOPED_TRACE(variables.empty() ? std::string("defaults")
                                   : variables.begin()->first + "=" + variables.begin()->second);
    const ProcessResult held = runWith(variables, list);
    Variables streamed = variables;
    streamed["OXBREL_STREAM"] = "1";
    const ProcessResult result = runWith(streamed, list);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput.size(), held.standardOutput.size());
    EXPECT_TRUE(result.standardOutput == held.standardOutput);
    EXPECT_EQ(result.standardError, held.standardError);
  }
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct FailedCase {
  const char* name;
  Variables variables;
  std::string list;
  // The output with the variable; without it, "Error in" heads each failed
  // block instead.
  std::string streamed;
  std::string held;
};

class FailedRuns : public Streaming {};

// Once a failed run's bytes have gone out, its "Error in" line comes after
// them; a failed run that wrote nothing is written as ever.
TEST_P(FailedRuns, MoveTheErrorLineAfterWhatCame) {
  writeStepsProject("bad", {outStep("one\n"), errStep("bad\n"), "exit:3"});
  writeStepsProject("quietbad", {"exit:1"});
  writeStepsProject("openbad", {outStep("x\ny"), "exit:2"});
  writeStepsProject("ok", {outStep("ok\n")});
  writeStepsProject("hang", {outStep("started\n"), "sleep:60000"});
  // Fails once, then succeeds; the other always fails.
  writeStepsProject("flaky", {"first:1:exit:1"});
  writeStepsProject("broken", {"first:9:exit:1"});
  const std::vector<FailedCase> cases{
      {"default", {}, "bad\nquietbad\nopenbad\nok\n",
       "one\nbad\nError in bad\n\nError in quietbad\n\nx\ny\nError in openbad\nok\n\n",
       "Error in bad\none\nbad\n\nError in quietbad\n\nError in openbad\nx\ny\nok\n\n"},
      {"prefix",
       {{"OXBREL_LABEL", "prefix"}},
       "bad\nquietbad\nopenbad\nok\n",
       "bad: one\nbad: bad\nError in bad\nError in quietbad\nopenbad: x\nopenbad: y\n"
       "Error in openbad\nok: ok\n",
       "Error in bad\nbad: one\nbad: bad\nError in quietbad\nError in openbad\nopenbad: x\n"
       "openbad: y\nok: ok\n"},
      {"header",
       {{"OXBREL_LABEL", "header"}, {"OXBREL_EMPTY", "hide"}},
       "bad\nquietbad\nopenbad\nok\n",
       "==> bad <==\none\nbad\nError in bad\n\n==> quietbad <==\nError in quietbad\n\n"
       "==> openbad <==\nx\ny\nError in openbad\n==> ok <==\nok\n\n",
       "==> bad <==\nError in bad\none\nbad\n\n==> quietbad <==\nError in quietbad\n\n"
       "==> openbad <==\nError in openbad\nx\ny\n==> ok <==\nok\n\n"},
      {"time limit", {{"OXBREL_TIMEOUT", "4"}}, "hang\nok\n",
       "started\nTimed out after 4 s\nError in hang\n\nok\n\n",
       "Error in hang\nstarted\nTimed out after 4 s\n\nok\n\n"},
      // The attempt that is tried again is held; only the last one's bytes
      // are seen.
      {"retries", {{"OXBREL_RETRY", "1"}}, "flaky\nbroken\n",
       "run 2\n\nrun 2\nError in broken\n\n", "run 2\n\nError in broken\nrun 2\n\n"},
  };
  for (const FailedCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* counter : {"flaky/runs", "broken/runs"})
      std::filesystem::remove(dir_ / counter);
    Variables streamed = c.variables;
    streamed["OXBREL_STREAM"] = "1";
    const ProcessResult result = runWith(streamed, c.list);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, textMode(c.streamed));
    for (const char* counter : {"flaky/runs", "broken/runs"})
      std::filesystem::remove(dir_ / counter);
    const ProcessResult held = runWith(c.variables, c.list);
    EXPECT_EQ(held.standardOutput, textMode(c.held));
    // Runs at once tell their retries in any order.
    EXPECT_EQ(sortedLines(result.standardError), sortedLines(held.standardError));
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, Streaming, ::testing::ValuesIn(BOTH_MODES), modeName);
INSTANTIATE_TEST_SUITE_P(BothModes, FailedRuns, ::testing::ValuesIn(BOTH_MODES), modeName);

} // namespace
} // namespace oxbrel::test
