// Every exit other than the normal one says why in the log: a close request
// (SIGTERM) during loading ends with exit code 3, a wallpaper without a
// desktop with 0, each with its "Ending with exit code" line.
#include <gtest/gtest.h>

#include <signal.h>

#include "SaverHarness.h"

using namespace qmsaver;

namespace {

TEST(ExitLog, AnExitOtherThanTheNormalOneIsLogged) {
  struct Case {
    std::vector<std::string> args;
    bool termWhileLoading;
    int exitCode;
    const char* line;
  } cases[] = {
      {{}, true, 3, "Ending with exit code 3: the window was closed while loading\n"},
      {{"/w"}, false, 0, "Ending with exit code 0: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetRegistry();
    Child child = StartSaver(c.args, {"QM_TESTSAVER_STEP_MS=400"});
    if (c.termWhileLoading) {
      ASSERT_TRUE(WaitForText(SaverLogPath(), "SaverTest loading step 1", 60000)) << ReadFile(child.stderrPath);
      kill(child.pid, SIGTERM);
    }
    int code = WaitChild(child, 60000);
    if (code < 0) KillChild(child);
    EXPECT_EQ(code, c.exitCode) << ReadFile(child.stderrPath);
    std::string log = ReadFile(SaverLogPath());
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  ResetRegistry();
}

}  // namespace
