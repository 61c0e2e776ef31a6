// The failed list's file replaced while another program holds it open.
#include "common/error.h"
#include "common/win32.h"
#include "record/replacement_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace oxbrel {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// As an editor or a virus scanner holds a file: open, deletion and renaming
// over it not shared.
Handle holdOpen(const std::string& path) {
  Handle held(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_NE(held.get(), INVALID_HANDLE_VALUE) << GetLastError();
  return held;
}

// Let go of within moments, the target gets the new list.
TEST(ReplacementFile, WaitsForAHolderThatLetsGo) {
  TempDir dir;
  writeFile(dir / "failed", "old\n");
  Handle held = holdOpen(dir / "failed");
  ReplacementFile file(dir / "failed");
  std::thread release([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
  });
  EXPECT_NO_THROW(file.replace("a\n"));
  release.join();
  EXPECT_EQ(readFile(dir / "failed"), "a\n");
}

// Held all along: after a while the failure the system gave, the old list
// whole.
TEST(ReplacementFile, GivesUpOnAHolderThatStays) {
  TempDir dir;
  writeFile(dir / "failed", "old\n");
  const Handle held = holdOpen(dir / "failed");
  ReplacementFile file(dir / "failed");
  const auto start = std::chrono::steady_clock::now();
  try {
    file.replace("a\n");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot write file `" + (dir / "failed") + "' (", 0),
              0u)
        << error.what();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(readFile(dir / "failed"), "old\n");
}

} // namespace
} // namespace oxbrel
