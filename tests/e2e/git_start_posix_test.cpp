// End to end on POSIX: which git runs, and a start that cannot be set up.
#include "tool_run.h"

#include <chrono>
#include <csignal>
#include <sys/stat.h>

namespace oxbrel::test {
namespace {

// A file named git that a freshly cloned repository may carry.
void plant(const std::string& path, mode_t mode) {
  writeFile(path, "#!/bin/sh\necho planted\n");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct PlantCase {
  const char* name;
  // Where the planted git lies, relative to the tool's current directory.
  const char* planted;
  mode_t mode;
  // What comes before the stand-in's directory on PATH; "@" stands for the
  // scratch directory.
  const char* pathPrefix;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedGit : public ToolTest, public ::testing::WithParamInterface<PlantCase> {};

// Empty and relative PATH entries would be searched in the project itself,
// where git runs; the tool never looks there, nor at a git it cannot run.
TEST_P(PlantedGit, IsNotRun) {
  const PlantCase& c = GetParam();
  makeGitProject(dir_ / "a");
  writeList("a\n");
  plant(dir_ / c.planted, c.mode);
  std::string prefix = c.pathPrefix;
  if (const std::size_t at = prefix.find('@'); at != std::string::npos)
    prefix.replace(at, 1, dir_.path());
  options_.environment["PATH"] = prefix + *options_.environment["PATH"];
  expectResult(runTool({"args", "status"}), 0, std::string("args\0status\0\n", 13));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedGit,
    ::testing::Values(PlantCase{"EmptyEntryFirst", "a/git", 0755, ":"},
                      PlantCase{"EmptyEntryInside", "a/git", 0755, "/nonexistent::"},
                      PlantCase{"DotEntry", "a/git", 0755, ".:"},
                      PlantCase{"RelativeEntry", "a/bin/git", 0755, "bin:"},
                      PlantCase{"DotEntryInTheToolsDirectory", "git", 0755, ".:"},
                      PlantCase{"NotExecutableFirst", "bin/git", 0644, "@/bin:"}),
    [](const auto& info) { return std::string(info.param.name); });

// A set-up step of the start that fails (made to by a preloaded library) is
// a failure to spawn: nothing runs, instead of a child started without its
// output pipe, directory, null input, session or signal defaults. Each case
// runs one at a time and with runs at once, where the call is made.
struct SetUpCase {
  const char* call;
  const char* text;
  bool madeOneAtATime = true;
};

void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.call; }

class SpawnSetUpFailure : public ToolTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(SpawnSetUpFailure, EndsTheRunBeforeAnyOutput) {
  makeGitProject(dir_ / "a");
  writeList("a\n");
  options_.environment["LD_PRELOAD"] = SPAWN_FAULT_PRELOAD;
  options_.environment["OXBREL_FAIL_SPAWN_CALL"] = GetParam().call;
  // The sanitizer's runtime would refuse to come after the preloaded library.
  options_.environment["ASAN_OPTIONS"] =
      getEnvironment("ASAN_OPTIONS").value_or("") + ":verify_asan_link_order=0";
  for (const char* jobs : {"1", "2"}) {
    if (std::string_view(jobs) == "1" && !GetParam().madeOneAtATime)
      continue;
    SCOPED_TRACE(std::string("OXBREL_JOBS=") + jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    expectResult(runTool({outStep("ran\n")}), 1, "",
                 "\nFailed to spawn new process (" + std::string(GetParam().text) +
                     ")\nWhile running git in a\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnSetUpFailure,
    ::testing::Values(SetUpCase{"posix_spawn_file_actions_init", "Cannot allocate memory"},
                      SetUpCase{"posix_spawnattr_init", "Cannot allocate memory"},
                      SetUpCase{"posix_spawnattr_setsigdefault", "Invalid argument"},
                      SetUpCase{"posix_spawnattr_setflags", "Invalid argument"},
                      SetUpCase{"posix_spawn_file_actions_adddup2", "Cannot allocate memory"},
                      SetUpCase{"posix_spawn_file_actions_addchdir_np", "Cannot allocate memory"},
                      // The null device as standard input: runs at once only.
                      SetUpCase{"open_null_device", "Cannot allocate memory", false}),
    [](const auto& info) { return std::string(info.param.call); });

// An interrupt that comes while a run is being started (made to come right
// after its child started, before the tool has noted it): that git gets it
// too, like the runs already going, so none is waited out.
TEST_F(ToolTest, InterruptDuringAStartReachesThatRunToo) {
  for (const char* name : {"p0", "p1", "p2"})
    makeGitProject(dir_ / name);
  writeList("p0\np1\np2\n");
  options_.environment["LD_PRELOAD"] = SPAWN_FAULT_PRELOAD;
  options_.environment["ASAN_OPTIONS"] =
      getEnvironment("ASAN_OPTIONS").value_or("") + ":verify_asan_link_order=0";
  options_.environment["OXBREL_JOBS"] = "2";
  // Raised (a terminal's Ctrl+C, as far as the tool can tell).
  options_.environment["OXBREL_SPAWN_SIGNAL"] = "after:2:" + std::to_string(SIGINT) + ":raise";
  const auto started = std::chrono::steady_clock::now();
  // Nothing starts after the interrupt; each run started ends by it.
  expectResult(runTool({"sleep:30000"}), -SIGINT, "Error in p0\n\nError in p1\n\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

} // namespace
} // namespace oxbrel::test
