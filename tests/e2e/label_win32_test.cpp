// End to end on Windows: a console shows the labels as text. A console that
// renders escape sequences leaves none on its screen; one that takes the
// mode without rendering it (Wine's, here) shows the bold pair around each
// label and nowhere else. Either way, without the pair the screen holds
// exactly the labelled blocks.
#include "colour_test.h"

#include <string>
#include <string_view>

namespace oxbrel::test {
namespace {

std::string withoutBold(std::string text) {
  for (const std::string_view escape : {"\x1b[1m", "\x1b[22m"})
    for (std::size_t at; (at = text.find(escape)) != std::string::npos;)
      text.erase(at, escape.size());
  return text;
}

class LabelOnConsole : public ColourTest {
protected:
  LabelOnConsole() { options_.standardOutputTerminal = true; }
};

TEST_F(LabelOnConsole, ShowsTheLabelsAsText) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    options_.environment["OXBREL_JOBS"] = jobs;
    options_.environment["OXBREL_LABEL"] = "prefix";
    ProcessResult result = runTool({outStep("one\ntwo"), "exit:1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal.find("\x1b[1mError"), std::string::npos);
    EXPECT_EQ(withoutBold(result.terminal), "Error in a\na: one\na: two\n");
    options_.environment["OXBREL_LABEL"] = "header";
    result = runTool({outStep("one\ntwo"), "exit:1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(withoutBold(result.terminal), "==> a <==\nError in a\none\ntwo\n");
  }
}

} // namespace
} // namespace oxbrel::test
