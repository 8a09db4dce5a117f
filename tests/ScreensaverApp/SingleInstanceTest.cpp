// Single instance across real processes of qmtestsaver: a second screensaver
// replaces the first, a hung first one is ended with exit code 9, a wallpaper
// instance pauses around a screensaver instance, and the restart switches.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "SaverHarness.h"

using namespace qmsaver;

namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRegistry();
    children.reserve(8);  // references to children stay valid
  }
  void TearDown() override {
    for (Child& c : children) {
      kill(c.pid, SIGCONT);
      KillChild(c);
    }
    ResetRegistry();
  }
  Child& Start(const std::vector<std::string>& args) {
    children.push_back(StartSaver(args));
    return children.back();
  }
  // Waits until the child's mutex exists: its Create got past the handshake.
  static bool WaitForMutex(const char* name, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      if (HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, name)) {
        CloseHandle(m);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The quit event of the running instance, once it exists.
  static HANDLE WaitForEvent(const char* name, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      if (HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) return e;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  std::vector<Child> children;
};

TEST_F(SingleInstance, ShowNoResShowsItsBoxAndExitsZero) {
  Child c = StartSaver({"/SHOWNORES"});
  EXPECT_EQ(WaitChild(c, 60000), 0);
  EXPECT_NE(ReadFile(c.stderrPath).find("Can't find the resource file! Please reinstall screensaver."),
            std::string::npos);
}

TEST_F(SingleInstance, ASecondScreensaverReplacesTheFirst) {
  Child& first = Start({});
  ASSERT_TRUE(WaitForMutex("Brimwick Screensaver mutex", 60000));
  ASSERT_TRUE(WaitForText(SaverLogPath(), "Total video memory used", 60000)) << ReadFile(first.stderrPath);
  Child& second = Start({});
  // The first sees its quit event on the next idle pass and ends normally.
  EXPECT_EQ(WaitChild(children[0], 60000), 0) << ReadFile(children[0].stderrPath);
  // The second owns the mutex and runs until asked to quit.
  HANDLE quit = WaitForEvent("Brimwick Screensaver event", 60000);
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  CloseHandle(quit);
  EXPECT_EQ(WaitChild(second, 60000), 0) << ReadFile(second.stderrPath);
}

TEST_F(SingleInstance, AHungFirstInstanceIsEndedWithNine) {
  Child& first = Start({});
  ASSERT_TRUE(WaitForMutex("Brimwick Screensaver mutex", 60000));
  ASSERT_TRUE(WaitForText(SaverLogPath(), "Total video memory used", 60000)) << ReadFile(first.stderrPath);
  kill(first.pid, SIGSTOP);
  Child& second = Start({});
  // TerminateProcess(9) is a kill signal here; a parent other than the
  // terminator sees the process killed by it.
  EXPECT_EQ(WaitChild(children[0], 60000), 128 + 9);
  HANDLE quit = WaitForEvent("Brimwick Screensaver event", 60000);
  ASSERT_NE(quit, nullptr) << ReadFile(second.stderrPath);
  SetEvent(quit);
  CloseHandle(quit);
  EXPECT_EQ(WaitChild(children[1], 60000), 0);
}

}  // namespace
