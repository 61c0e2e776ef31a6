// End to end on POSIX: the record after an interrupt, in both modes.
#include "tool_run.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <sstream>

namespace oxbrel::test {
namespace {

// Each line's entry, result and status, the status as its JSON text.
std::vector<std::string> recordSummary(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    const nlohmann::json run = nlohmann::json::parse(line);
    lines.push_back(run["entry"].get<std::string>() + " " + run["result"].get<std::string>() +
                    " " + run["status"].dump() + " " + run["attempts"].dump());
  }
  return lines;
}

// A name on POSIX is bytes: an entry that is not UTF-8 (a Latin-1 file
// system) names that directory and runs. The record stays valid JSON, each
// malformed sequence as U+FFFD; the failed list keeps the bytes as listed.
TEST_F(ToolTest, EntryThatIsNotUtf8RunsAndIsRecordedAsValidJson) {
  const std::string latin1 = "b\xE4" "d";
  writeStepsProject(latin1, {outStep("ran\n"), "exit:1"});
  writeStepsProject("ok", {outStep("fine\n")});
  writeList(" " + latin1 + " \nok\n");
  options_.environment["OXBREL_RECORD"] = "runs.jsonl";
  options_.environment["OXBREL_FAILED"] = "failed";
  expectResult(runTool({"file:steps"}), 0, "Error in " + latin1 + "\nran\n\nfine\n\n");
  EXPECT_EQ(recordSummary(readFile(dir_ / "runs.jsonl")),
            (std::vector<std::string>{"b\xEF\xBF\xBD" "d failed 1 1", "ok ok 0 1"}));
  EXPECT_EQ(readFile(dir_ / "failed"), latin1 + "\n");
}

// Ctrl+C at git's terminal one at a time: the running git gets it too and
// ends; its run is interrupted, the later one never ran, and the record is
// written before the tool ends as interrupted (the record alone has the
// tool catch it).
TEST_F(ToolTest, RecordAfterCtrlCOneAtATime) {
  writeStepsProject("a", {outStep("started\n"), "tty:" + outStep("waiting\n").substr(4),
                          "sleep:60000"});
  writeStepsProject("b", {outStep("ran\n")});
  writeList("a\nb\n");
  options_.controllingTerminal = true;
  options_.environment["OXBREL_RECORD"] = "runs.jsonl";
  options_.environment["OXBREL_STATUS"] = "failures";
  options_.terminalReplies = {{"waiting", "\x03"}};
  expectResult(runTool({"file:steps"}), -SIGINT, "Error in a\nstarted\n\n");
  EXPECT_EQ(recordSummary(readFile(dir_ / "runs.jsonl")),
            (std::vector<std::string>{"a interrupted -2 1", "b not run null 0"}));
}

// At once the interrupt ends the runs going; what had not started is not run.
TEST_F(ToolTest, RecordAfterAnInterruptAtOnce) {
  for (const char* name : {"p0", "p1", "p2"})
    writeStepsProject(name, {"sleep:30000"});
  writeList("p0\np1\np2\n");
  options_.environment["OXBREL_JOBS"] = "2";
  options_.environment["OXBREL_RECORD"] = "runs.jsonl";
  // The progress line shows that both runs are going.
  options_.standardErrorTerminal = true;
  options_.terminalEvents = {{1, 100, 0, SIGINT}};
  const ProcessResult result = runTool({"file:steps"});
  EXPECT_EQ(result.status, -SIGINT);
  EXPECT_EQ(result.standardOutput, "Error in p0\n\nError in p1\n\n");
  EXPECT_EQ(recordSummary(readFile(dir_ / "runs.jsonl")),
            (std::vector<std::string>{"p0 interrupted -2 1", "p1 interrupted -2 1",
                                      "p2 not run null 0"}));
}

} // namespace
} // namespace oxbrel::test
