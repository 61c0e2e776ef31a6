// HeldOutput: where a run's output is held (memory, or its file past the
// threshold or the shared budget), what it gives back in parts, and how
// its file fails.
#include "common/held_output.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace oxbrel {
namespace {

using test::TempDir;

// Lines of varied length, UTF-8 characters of 2 to 4 bytes and a line far
// longer than a part among them.
std::string mixedText(std::size_t size) {
  static const std::string_view pieces[] = {"line\n", "caf\xc3\xa9 ", "\xe2\x82\xac",
                                            "\xf0\x9f\x98\x80", "\n", "x"};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += pieces[i % std::size(pieces)];
    if (i % 97 == 50)
      text += std::string(3000, 'L');
  }
  text.resize(size);
  return text;
}

bool emptyFolder(const std::string& folder) {
  return std::filesystem::is_empty(test::toPath(folder));
}

class HeldOutputTest : public ::testing::Test {
protected:
  HeldOutputLimits limits(std::size_t inMemory, std::size_t partSize = HELD_PART_SIZE) {
    HeldOutputLimits made;
    made.inMemory = inMemory;
    made.budget = &budget_;
    made.partSize = partSize;
    made.folder = dir_.path();
    return made;
  }

  TempDir dir_;
  HeldMemoryBudget budget_{1000};
};

// However the bytes come (a read's room committed, a piece appended), the
// output is in memory up to its threshold and on file one byte past it, and
// holds them all in order; what it took of the budget goes back once it is
// on file, or gone.
TEST_F(HeldOutputTest, CrossesToItsFileOneBytePastTheThreshold) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t inMemory;
    bool onFile;
  } cases[] = {
      {"nothing", 0, 0, false},
      {"at the threshold", 300, 300, false},
      {"one byte past", 301, 300, true},
      {"far past, through the tail", 10 * HELD_FILE_TAIL + 3, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = mixedText(c.size);
    for (const bool byCommit : {false, true}) {
      {
        HeldOutput output(limits(c.inMemory));
        std::string_view rest = text;
        while (!rest.empty()) {
          // Pieces of a size the tail's edges fall within.
          const std::size_t piece = std::min<std::size_t>(rest.size(), 1 + rest.size() % 7000);
          if (byCommit) {
            std::copy_n(rest.data(), piece, output.reserveTail(piece));
            output.commit(piece);
          } else {
            output.append(rest.substr(0, piece));
          }
          rest.remove_prefix(piece);
        }
        EXPECT_EQ(output.onFile(), c.onFile);
        EXPECT_EQ(output.size(), c.size);
        EXPECT_TRUE(output.text() == text);
        if (!text.empty()) {
          EXPECT_EQ(output.back(), text.back());
        }
        EXPECT_EQ(budget_.used(), c.onFile ? 0 : c.size);
        // Nothing of the file has a name, even while it is open (POSIX).
        if (!c.onFile) {
          EXPECT_TRUE(emptyFolder(dir_.path()));
        }
      }
      EXPECT_EQ(budget_.used(), 0u);
      EXPECT_TRUE(emptyFolder(dir_.path()));
    }
  }
}

// Outputs under their threshold still move once the budget they share is
// spent: the one that would pass it moves, the others stay.
TEST_F(HeldOutputTest, TheSharedBudgetMovesTheOutputThatWouldPassIt) {
  HeldOutput first(limits(800));
  HeldOutput second(limits(800));
  first.append(std::string(700, 'a'));
  second.append(std::string(200, 'b'));
  EXPECT_FALSE(first.onFile());
  EXPECT_FALSE(second.onFile());
  second.append(std::string(200, 'c'));
  EXPECT_FALSE(first.onFile());
  EXPECT_TRUE(second.onFile());
  EXPECT_EQ(budget_.used(), 700u);
  EXPECT_EQ(second.text(), std::string(200, 'b') + std::string(200, 'c'));

  // What a moved output took goes with it, and comes back once.
  HeldOutput taken(std::move(first));
  EXPECT_EQ(budget_.used(), 700u);
  first = std::move(second);
  EXPECT_TRUE(first.onFile());
  EXPECT_EQ(first.size(), 400u);
  taken = HeldOutput(limits(800));
  EXPECT_EQ(budget_.used(), 0u);
}

// In memory the whole output is one part; on file, parts no larger than
// asked, each but the last ending after its last line feed or, a line being
// longer, between two characters; together every byte in order.
TEST_F(HeldOutputTest, ReadBackComesInPartsCutAtLinesOrCharacters) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t inMemory;
    std::size_t partSize;
  } cases[] = {
      {"in memory", 5000, 1 << 20, 16},
      {"on file, small parts", 5000, 0, 16},
      {"on file, parts smaller than a character", 5000, 0, 4},
      {"on file and in its tail", 3 * HELD_FILE_TAIL + 11, 0, 4096},
      {"one part", 100, 0, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = mixedText(c.size);
    HeldOutput output(limits(c.inMemory, c.partSize));
    output.append(text);
    std::vector<std::string> parts;
    std::vector<bool> lasts;
    output.readBack([&](std::string_view part, bool last) {
      parts.emplace_back(part);
      lasts.push_back(last);
    });
    std::string all;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      all += parts[i];
      EXPECT_EQ(lasts[i], i + 1 == parts.size()) << "part " << i;
      if (output.onFile()) {
        EXPECT_LE(parts[i].size(), c.partSize) << "part " << i;
      }
      if (i + 1 == parts.size())
        continue;
      const std::string& part = parts[i];
      ASSERT_FALSE(part.empty());
      const bool atLineEnd = part.back() == '\n';
      const bool longLine = part.find('\n') == std::string::npos;
      EXPECT_TRUE(atLineEnd || longLine) << "part " << i << " cut inside its lines";
      // The next part starts with a character, not inside one.
      EXPECT_NE(static_cast<unsigned char>(parts[i + 1].front()) & 0xC0, 0x80) << "part " << i;
    }
    EXPECT_TRUE(all == text);
    EXPECT_EQ(parts.size() == 1, !output.onFile() || c.size <= c.partSize);
  }
}

// A folder that cannot hold the file fails the move with the folder named
// and the system's text; the output is then empty, its budget given back.
TEST_F(HeldOutputTest, AFolderThatCannotHoldTheFileFailsTheMove) {
  test::writeFile(dir_ / "a-file", "");
  for (const std::string& folder : {dir_ / "missing", dir_ / "a-file"}) {
    SCOPED_TRACE(folder);
    HeldOutputLimits made = limits(10);
    made.folder = folder;
    HeldOutput output(made);
    output.append("0123456789");
    try {
      output.append("!");
      ADD_FAILURE() << "no failure";
    } catch (const HeldOutputFailure& failure) {
      const std::string message = failure.what();
      const std::string head = "Failed to hold the output in a temporary file in " + folder + " (";
      EXPECT_EQ(message.substr(0, head.size()), head);
      EXPECT_GT(message.size(), head.size() + 1);
      EXPECT_EQ(message.back(), ')');
    }
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(budget_.used(), 0u);
  }
}

// Without a folder of its own the file goes to the system's folder for
// temporary files (TMPDIR, TMP and TEMP name this test's directory).
TEST_F(HeldOutputTest, TheSystemsTemporaryFolderTakesTheFile) {
  const std::string folder = dir_ / "temporary";
  test::makeDirectory(folder);
  const test::ScopedEnvironment tmpdir("TMPDIR", folder);
  const test::ScopedEnvironment tmp("TMP", folder);
  const test::ScopedEnvironment temp("TEMP", folder);
  HeldOutputLimits made = limits(0);
  made.folder.clear();
  HeldOutput output(made);
  output.append("held");
  EXPECT_TRUE(output.onFile());
  EXPECT_EQ(output.text(), "held");

  test::makeDirectory(dir_ / "gone");
  const test::ScopedEnvironment goneDir("TMPDIR", dir_ / "gone/below");
  const test::ScopedEnvironment goneTmp("TMP", dir_ / "gone/below");
  const test::ScopedEnvironment goneTemp("TEMP", dir_ / "gone/below");
  HeldOutput failing(made);
  EXPECT_THROW(failing.append("held"), HeldOutputFailure);
}

} // namespace
} // namespace oxbrel
