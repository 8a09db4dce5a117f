// Power handling of the framework: the monitor and suspend countdowns with
// a hand-fed clock, the outside manager's events, the input rules and the
// order of the close sequence.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "TestHome.h"
#include "Utils/Log.h"

namespace {

// Records each OnMonitorPower call in order, so tests can check how often the hook ran as well as
// its last value.
struct PowerApp : CD3DApplication {
  PowerApp() : CD3DApplication("") {}
  void OnMonitorPower(bool on) override { monitorCalls.push_back(on); }
  std::vector<bool> monitorCalls;
};

// Empties the thread's whole message queue, other windows' messages included. A WM_CLOSE is
// therefore reported once, and a second call no longer finds it.
bool CloseQueued(HWND hwnd) {
  MSG m;
  bool found = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_CLOSE && m.hwnd == hwnd) found = true;
  return found;
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND MakeWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "QmPowerTest";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "power", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(Power, MonitorCountdownFromTheTimeoutLessTheIdleTime) {
  // Time-out, idle time at start, application times of the passes, and the
  // pass at which the monitor goes off (-1: never).
  const struct {
    int timeout;
    float idle;
    std::vector<float> passes;
    int offAt;
  } cases[] = {
      {60, 50, {0, 5, 9.9f, 10.1f, 11}, 3},  // already idle 50 s: off about 10 s after start
      {60, 0, {0, 30, 59.9f, 60.2f}, 3},
      {0, 0, {0, 1000, 100000}, -1},        // a time-out of 0 means never
      {10, 0, {5, 20}, 1},                  // the count starts at the first pass
  };
  for (const auto& c : cases) {
    PowerApp app;
    app.m_nMonitorPowerOffTimeout = c.timeout;
    // Sets the starting countdown by hand, as SetupPowerManagement is not called here. A time-out
    // of 0 keeps it at 0, whatever the idle time.
    app.m_fMonitorCountdown = c.timeout ? (float)c.timeout - c.idle : 0.0f;
    app.m_bActive = 1;
    int off = -1;
    for (size_t i = 0; i < c.passes.size(); ++i) {
      app.StepMonitorCountdown(c.passes[i]);
      // Keeps the first pass that finds the monitor off; later passes must not overwrite it.
      if (app.m_bMonitorOff && off < 0) off = (int)i;
    }
    EXPECT_EQ(off, c.offAt) << c.timeout << "/" << c.idle;
    if (c.offAt >= 0) {
      EXPECT_FALSE(app.m_bActive);
      // Exactly one call, even in the first case, where another pass at 11 follows the switch-off.
      EXPECT_EQ(app.monitorCalls, std::vector<bool>{false});
    }
  }
}

TEST(Power, ManagersEventDecidesInsteadOfTheTimeout) {
  // Created before the app, whose constructor already looks for it by name. It is manual-reset and
  // starts unsignalled, so it stays set once SetEvent is called.
  HANDLE off = CreateEventA(nullptr, TRUE, FALSE, "Brimwick screensaver manager event monitor power off");
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "Brimwick screensaver manager event stop timer");
  ASSERT_NE(off, nullptr);
  PowerApp app;
  ASSERT_NE(app.m_hMonitorPowerOffEvent, nullptr);
  app.m_nMonitorPowerOffTimeout = 5;
  app.m_fMonitorCountdown = 5;
  app.m_bActive = 1;
  app.StepMonitorCountdown(0);
  app.StepMonitorCountdown(1000);  // long past the time-out: the manager has not said so
  EXPECT_FALSE(app.m_bMonitorOff);
  SetEvent(off);
  app.StepMonitorCountdown(1001);
  EXPECT_TRUE(app.m_bMonitorOff);
  // A zero wait only polls the event, so the test cannot hang if it was never set.
  EXPECT_EQ(WaitForSingleObject(stop, 0), (DWORD)WAIT_OBJECT_0) << "the manager hears that the monitor is off";
  CloseHandle(off);
  CloseHandle(stop);
}

TEST(Power, InputRestartsTheCountsAndTurnsTheMonitorOn) {
  PowerApp app;
  app.m_nMonitorPowerOffTimeout = 60;
  app.m_nSuspendTimeout = 600;
  app.m_fMonitorCountdown = 3;
  app.m_fSuspendCountdown = 7;
  auto move = [&](int x, int y) { app.OnUserInput(WM_MOUSEMOVE, MAKELPARAM(x, y)); };
  move(10, 10);  // the first move only records where the mouse is
  EXPECT_EQ(app.m_fMonitorCountdown, 3);
  move(10, 10);  // the same place is no input
  EXPECT_EQ(app.m_fMonitorCountdown, 3);
  move(11, 10);
  // One pixel of movement is enough. Both counts go back to their full time-outs, from 3 to 60 and
  // from 7 to 600.
  EXPECT_EQ(app.m_fMonitorCountdown, 60);
  EXPECT_EQ(app.m_fSuspendCountdown, 600);

  for (UINT msg : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
    app.m_fMonitorCountdown = 1;
    app.OnUserInput(msg, 0);
    EXPECT_EQ(app.m_fMonitorCountdown, 60) << msg;
  }

  app.m_bActive = 1;
  // The first step only sets the time base. The countdown is then forced below zero, so the step
  // at 1 switches the monitor off without a long run of passes.
  app.StepMonitorCountdown(0);
  app.m_fMonitorCountdown = -1;
  app.StepMonitorCountdown(1);
  ASSERT_TRUE(app.m_bMonitorOff);
  // A key press must undo both effects of the switch-off, the monitor flag and the paused
  // rendering.
  app.OnUserInput(WM_KEYDOWN, 0);
  EXPECT_FALSE(app.m_bMonitorOff);
  EXPECT_TRUE(app.m_bActive);
}

TEST(Power, SuspendCountdownClosesThePlayerAndTriesOnce) {
  const std::string log = qmtest::MakeTempDir("suspend") + "/power.log";
  ASSERT_TRUE(OpenLogFile(log.c_str()));
  PowerApp app;
  app.m_hWnd = MakeWindow();
  app.m_nSuspendTimeout = 30;
  app.m_fSuspendCountdown = 30;
  app.m_bActive = 1;
  // This clock is in milliseconds, unlike the monitor countdown's seconds. The first call sets the
  // base at 1000, so 20000 means 19 s elapsed with 11 of the 30 left.
  app.StepSuspendCountdown(1000);
  app.StepSuspendCountdown(20000);  // 19 s
  EXPECT_TRUE(app.m_bActive);
  EXPECT_FALSE(CloseQueued(app.m_hWnd));
  app.StepSuspendCountdown(31001);  // 30.001 s
  EXPECT_FALSE(app.m_bActive);
  // The close request is posted rather than handled on the spot, so it is looked for in the queue
  // while the window still exists.
  EXPECT_TRUE(CloseQueued(app.m_hWnd));
  EXPECT_EQ(app.m_nSuspendTimeout, 0) << "both suspend calls failed: no further attempts";
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("PM: executing SetSuspendState"), std::string::npos);
  EXPECT_NE(text.find("PM: SetSuspendState call failed! Error code: 50"), std::string::npos);
  EXPECT_NE(text.find("PM: SetSystemPowerState call failed! Error code: 50"), std::string::npos);
  DestroyWindow(app.m_hWnd);
}

TEST(Power, SetupReadsTheFixedAnswersAndDisablesMonitorSleep) {
  PowerApp app;
  app.m_fIdleSeconds = 12;
  app.SetupPowerManagement();
  EXPECT_EQ(app.m_nMonitorPowerOffTimeout, 0);
  EXPECT_EQ(app.m_nSuspendTimeout, 0);
  // With a time-out of 0 the 12 idle seconds are not subtracted; the countdown is 0, not -12.
  EXPECT_EQ(app.m_fMonitorCountdown, 0);
  BOOL running = FALSE;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  EXPECT_TRUE(running) << "screensaver mode counts as a running screensaver";
  // The flag outlives the app object, so it is cleared here to keep it from reaching later tests.
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
}

namespace {

// Records what the system looks like when FinalCleanup runs.
struct CloseApp : CD3DApplication {
  CloseApp() : CD3DApplication("") {}
  HRESULT FinalCleanup() override {
    BOOL running = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    runningAtCleanup = running != FALSE;
    windowAtCleanup = IsWindow(m_hWnd) != FALSE;
    readyAtCleanup = m_bReady != 0;
    return 0;
  }
  // The starting values are the opposite of what the test expects, so it also fails if
  // FinalCleanup never runs.
  bool runningAtCleanup = false, windowAtCleanup = false, readyAtCleanup = true;
};

}  // namespace

// FinalCleanup must run with the ready flag already cleared but with the window and the
// screensaver flag still in place. Only afterwards is the flag cleared, the window destroyed and
// WM_QUIT posted.
TEST(Power, CloseSequenceCleansUpThenClearsTheFlagDestroysAndQuits) {
  CloseApp app;
  app.m_hWnd = MakeWindow();
  app.m_bReady = 1;
  // Turned on by hand, as this app never ran its power setup; otherwise the clearing could not be
  // observed.
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
  EXPECT_EQ(app.HandleMessage(app.m_hWnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(app.runningAtCleanup);
  EXPECT_TRUE(app.windowAtCleanup);
  EXPECT_FALSE(app.readyAtCleanup);
  BOOL running = TRUE;
  SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_FALSE(running);
  EXPECT_FALSE(IsWindow(app.m_hWnd));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
}

TEST(Power, MonitorNotificationsGateRendering) {
  PowerApp app;
  app.m_bActive = 1;
  struct {
    POWERBROADCAST_SETTING s;
    // Data is declared as a single byte at the end of the structure, while the notification
    // carries a four-byte value. The extra DWORD guarantees room for it.
    DWORD pad;
  } note{};
  note.s.PowerSetting = GUID_MONITOR_POWER_ON;
  note.s.DataLength = sizeof(DWORD);
  auto send = [&](DWORD value) {
    std::memcpy(note.s.Data, &value, sizeof value);
    app.HandleMessage(nullptr, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&note.s));
  };
  send(0);
  EXPECT_FALSE(app.m_bMonitorOn);
  EXPECT_FALSE(app.m_bActive);
  send(0);  // no change: no second call
  send(1);
  EXPECT_TRUE(app.m_bMonitorOn);
  EXPECT_TRUE(app.m_bActive);
  // Three notifications but two calls, because the repeated 0 changes nothing.
  EXPECT_EQ(app.monitorCalls, (std::vector<bool>{false, true}));
  // TRUE is the answer that grants a suspend request.
  EXPECT_EQ(app.HandleMessage(nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
}
