// End to end on Windows: a console shows the labels as text, with no
// escape sequence left on its screen, whether it shows them in bold or
// cannot show bold at all.
#include "colour_test.h"

namespace oxbrel::test {
namespace {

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
    EXPECT_EQ(result.terminal, "Error in a\na: one\na: two\n");
    options_.environment["OXBREL_LABEL"] = "header";
    result = runTool({outStep("one\ntwo"), "exit:1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminal, "==> a <==\nError in a\none\ntwo\n");
  }
}

} // namespace
} // namespace oxbrel::test
