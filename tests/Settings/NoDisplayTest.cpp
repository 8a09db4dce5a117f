// Without a display (an ssh shell, a text console) and without the tests'
// QUELLMOOR_HEADLESS=1, both programs say that they cannot open one, naming
// the variables they looked at, and end with an error at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "TestHome.h"

TEST(NoDisplay, BothProgramsSaySoAndEndWithAnError) {
  const std::string dir = qmtest::MakeTempDir("nodisplay");
  const struct {
    const char* command;
    const char* display;  // DISPLAY's value; null: unset
  } cases[] = {{QM_QMPLAYER, nullptr},           {QM_QMPLAYER " /w", nullptr}, {QM_QMSAVER " /s", nullptr},
               {QM_QMSAVER " /c", nullptr},      {QM_QMSAVER " /p 5678", nullptr},
               {QM_QMSAVER " /c", ":4999"}};  // a display nobody serves
  for (const auto& c : cases) {
    const std::string err = dir + "/stderr.txt";
    std::string cmd = "env -u WAYLAND_DISPLAY -u QUELLMOOR_HEADLESS ";
    cmd += c.display ? std::string("DISPLAY=") + c.display + " " : std::string("-u DISPLAY ");
    cmd += std::string(c.command) + " 2>'" + err + "' >/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.command << ": " << status;
    EXPECT_NE(text.find("cannot open display"), std::string::npos) << c.command << ": " << text;
    EXPECT_NE(text.find("WAYLAND_DISPLAY"), std::string::npos) << c.command << ": " << text;
    EXPECT_NE(text.find(c.display ? ":4999" : "DISPLAY"), std::string::npos) << c.command << ": " << text;
    std::printf("%s: exit %d after %lld ms\n", c.command, WEXITSTATUS(status), (long long)took);
  }
}
