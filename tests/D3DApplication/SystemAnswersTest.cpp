// The windowing stand-in's timers, input state and fixed answers (power,
// composition, system parameters) that the framework relies on.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <dwmapi.h>
#include <mmsystem.h>
#include <powrprof.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "win32/user/SdlWindow.h"

namespace {

// Handles no message itself, so the tests that use it learn what happened from the messages
// PumpUntil takes off the queue.
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Each call registers the class again and ignores the result: after the first call the name is
// already taken, and the window is created from the class registered then. The caller owns the
// window and has to destroy it.
HWND MakeWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "QmAnswersTest";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "QmAnswersTest", "answers", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                         nullptr, nullptr);
}

// Pumps until `want` says a message is the one; the bound only ends a broken run.
bool PumpUntil(bool (*want)(const MSG&), MSG* out, int seconds = 30) {
  // Uses the steady clock, so a change of the system time can neither shorten nor stretch the
  // wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // Dispatch comes before the check, so when PumpUntil returns true the window or timer
      // procedure has already run for that message. `out` is written only on success.
      DispatchMessageA(&m);
      if (want(m)) {
        *out = m;
        return true;
      }
    }
    // Gives up the processor between empty polls; the queue is drained completely before each
    // sleep.
    Sleep(1);
  }
  return false;
}

// A TIMERPROC gets no user pointer, so TimerProc reports through these globals. A test that reads
// the count has to reset it first.
int g_procCalls = 0;
UINT_PTR g_procId = 0;
void CALLBACK TimerProc(HWND, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) ++g_procCalls, g_procId = id;
}

int g_forgedCalls = 0;
void CALLBACK ForgedProc(HWND, UINT, UINT_PTR, DWORD) { ++g_forgedCalls; }

}  // namespace

TEST(Timers, ThreadTimerCallsItsProcedureThroughDispatch) {
  g_procCalls = 0;
  // Without a window the id passed in is not used: the system picks one and returns it. That
  // returned id is what WM_TIMER carries and what KillTimer needs.
  UINT_PTR id = SetTimer(nullptr, 0, 20, TimerProc);
  ASSERT_NE(id, 0u);
  MSG m;
  // Asked directly after SetTimer, before the 20 ms are over. PM_NOREMOVE leaves the queue as it
  // is for the pump below.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "not due yet";
  ASSERT_TRUE(PumpUntil([](const MSG& x) { return x.message == WM_TIMER; }, &m));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, id);
  // Exactly one call, because PumpUntil stops at the first WM_TIMER, right after dispatching it.
  EXPECT_EQ(g_procCalls, 1);
  EXPECT_EQ(g_procId, id);
  EXPECT_TRUE(KillTimer(nullptr, id));
  // The first KillTimer removed the timer, so the same id is unknown now.
  EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST(Timers, WindowTimerComesAfterPostedMessagesAndEndsWithTheWindow) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SetTimer(w, 5, 10, nullptr), 5u);
  // 30 ms is well past the 10 ms period, so the timer is due before the message is posted. If the
  // posted message still arrives first, that is due to priority and not to age.
  Sleep(30);
  PostMessageA(w, WM_USER + 1, 0, 0);
  MSG m;
  // Accepts both messages, so whichever comes first ends the wait and shows the order. Waiting for
  // the posted one alone would let an earlier WM_TIMER slip by unnoticed.
  ASSERT_TRUE(PumpUntil([](const MSG& x) { return x.message == WM_USER + 1 || x.message == WM_TIMER; }, &m));
  EXPECT_EQ(m.message, (UINT)WM_USER + 1) << "a due timer waits for the posted messages";
  ASSERT_TRUE(PumpUntil([](const MSG& x) { return x.message == WM_TIMER; }, &m));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.wParam, 5u);
  // The timer is deliberately still running here; killing it first would make the check below pass
  // for the wrong reason.
  DestroyWindow(w);
  EXPECT_FALSE(KillTimer(w, 5)) << "destroying the window ends its timers";
}

TEST(Timers, APostedTimerMessageNeverCallsItsPointer) {
  g_forgedCalls = 0;
  // No SetTimer call returned id 77, yet lParam holds a real function address. Dispatch has to
  // match a message against the known timers instead of calling whatever lParam points to.
  MSG m{};
  m.message = WM_TIMER;
  m.wParam = 77;
  m.lParam = reinterpret_cast<LPARAM>(ForgedProc);
  DispatchMessageA(&m);
  EXPECT_EQ(g_forgedCalls, 0);
}

TEST(Input, KeyStateTellsLeftFromRightControlAndInputMovesTheLastInputTick) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // The first member is the structure's size, which the caller must fill in; the zero size in
  // `wrong` below is refused for that reason.
  LASTINPUTINFO before{sizeof(LASTINPUTINFO), 0};
  ASSERT_TRUE(GetLastInputInfo(&before));
  EXPECT_LE(before.dwTime, GetTickCount());
  LASTINPUTINFO wrong{0, 0};
  EXPECT_FALSE(GetLastInputInfo(&wrong));

  // Lets the tick count move on, since the later check wants a strictly greater input time than
  // `before`.
  Sleep(20);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  // The event names its window by SDL id, which ties it to the HWND made above.
  e.key.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(w));
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_RCTRL;
  e.key.keysym.scancode = SDL_SCANCODE_RCTRL;
  SDL_PushEvent(&e);
  MSG m;
  ASSERT_TRUE(PumpUntil([](const MSG& x) { return x.message == WM_KEYDOWN; }, &m));
  // The message carries the general control key for either side; which side it was can be told
  // from GetKeyState alone.
  EXPECT_EQ(m.wParam, (WPARAM)VK_CONTROL);
  // The high bit, 0x8000, means the key is down. The low bit is the toggle state, so the whole
  // value must not be compared.
  EXPECT_TRUE(GetKeyState(VK_RCONTROL) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_LCONTROL) & 0x8000);
  EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
  LASTINPUTINFO after{sizeof(LASTINPUTINFO), 0};
  ASSERT_TRUE(GetLastInputInfo(&after));
  EXPECT_GT(after.dwTime, before.dwTime);
  // The same event is sent again as a release: window and key stay set, and just the type and
  // state change.
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
  // The release has to be pumped before the state is asked for, because GetKeyState follows the
  // messages already taken from the queue.
  ASSERT_TRUE(PumpUntil([](const MSG& x) { return x.message == WM_KEYUP; }, &m));
  EXPECT_FALSE(GetKeyState(VK_RCONTROL) & 0x8000);
  DestroyWindow(w);
}

TEST(SystemAnswers, PowerAndScreensaverParameters) {
  // Starts at -1 so that the expected 0 can only come from the call; it is set back before the
  // second query for the same reason.
  int value = -1;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &value, 0));
  EXPECT_EQ(value, 0);
  value = -1;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &value, 0));
  EXPECT_EQ(value, 0);
  BOOL active = TRUE;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
  EXPECT_FALSE(active);
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, nullptr, 0));

  GLOBAL_POWER_POLICY global;
  POWER_POLICY policy;
  // Filled with 0xFF bytes, so a timeout left unwritten would read as 0xFFFFFFFF and not as the
  // expected 0.
  std::memset(&policy, 0xFF, sizeof policy);
  ASSERT_TRUE(GetCurrentPowerPolicies(&global, &policy));
  EXPECT_EQ(policy.user.VideoTimeoutAc, 0u);
  EXPECT_EQ(policy.user.VideoTimeoutDc, 0u);
  EXPECT_EQ(policy.user.IdleTimeoutAc, 0u);
  EXPECT_EQ(policy.user.IdleTimeoutDc, 0u);

  // Clears the error left by earlier calls, so the code read afterwards belongs to this refusal.
  SetLastError(0);
  EXPECT_FALSE(SetSuspendState(FALSE, FALSE, FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
  SetLastError(0);
  EXPECT_FALSE(SetSystemPowerState(FALSE, FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);

  SYSTEM_POWER_STATUS ps{};
  ASSERT_TRUE(GetSystemPowerStatus(&ps));
  EXPECT_TRUE(ps.ACLineStatus == 0 || ps.ACLineStatus == 1);

  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with null, so a null check would
  // not notice it.
  EXPECT_EQ(CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);

  BOOL composition = FALSE;
  EXPECT_EQ(DwmIsCompositionEnabled(&composition), S_OK);
  EXPECT_TRUE(composition);
  // The request to disable composition is answered with success, and the query after it must still
  // say TRUE.
  EXPECT_EQ(DwmEnableComposition(DWM_EC_DISABLECOMPOSITION), S_OK);
  EXPECT_EQ(DwmIsCompositionEnabled(&composition), S_OK);
  EXPECT_TRUE(composition) << "turning it off changes nothing";
}

TEST(SystemAnswers, MonitorPowerNotificationStartsWithMonitorOn) {
  HWND w = MakeWindow();
  // The test changes no monitor state: registering alone has to deliver the current value as the
  // first message.
  HPOWERNOTIFY n = RegisterPowerSettingNotification(w, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(n, nullptr);
  MSG m;
  ASSERT_TRUE(PumpUntil([](const MSG& x) { return x.message == WM_POWERBROADCAST; }, &m));
  EXPECT_EQ(m.wParam, (WPARAM)PBT_POWERSETTINGCHANGE);
  // Read after the message was dispatched and removed, so the block lParam points to has to
  // outlive both.
  const auto* s = reinterpret_cast<const POWERBROADCAST_SETTING*>(m.lParam);
  EXPECT_EQ(std::memcmp(&s->PowerSetting, &GUID_MONITOR_POWER_ON, sizeof(GUID)), 0);
  ASSERT_EQ(s->DataLength, sizeof(DWORD));
  DWORD on = 0;
  // Data is a byte array, hence the copy into a DWORD. The length assertion above it makes sure
  // four bytes are there.
  std::memcpy(&on, s->Data, sizeof on);
  EXPECT_EQ(on, 1u);
  EXPECT_TRUE(UnregisterPowerSettingNotification(n));
  DestroyWindow(w);
}

TEST(SystemAnswers, ProcessorClocksComeFromCpufreqOrFail) {
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  std::vector<PROCESSOR_POWER_INFORMATION> info(si.dwNumberOfProcessors);
  LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(),
                                       (ULONG)(info.size() * sizeof(PROCESSOR_POWER_INFORMATION)));
  // Both outcomes are accepted, depending on the machine: real clocks for all processors, or a
  // plain refusal.
  if (status == STATUS_SUCCESS) {
    for (const auto& p : info) EXPECT_GT(p.MaxMhz, 0u);
  } else {
    EXPECT_EQ(status, STATUS_NOT_IMPLEMENTED) << "no cpufreq here";
  }
  // One byte cannot hold even a single entry. The size error is expected whether or not clocks are
  // available, so the size has to be checked first.
  EXPECT_EQ(CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), 1), STATUS_BUFFER_TOO_SMALL);
}

TEST(SystemAnswers, OneMillisecondSleepLastsAtLeastOneMillisecond) {
  timeBeginPeriod(1);
  auto start = std::chrono::steady_clock::now();
  Sleep(1);
  auto took = std::chrono::steady_clock::now() - start;
  // Each timeBeginPeriod needs its timeEndPeriod with the same value; the time is taken before
  // this call so that it is not measured.
  timeEndPeriod(1);
  EXPECT_GE(took, std::chrono::milliseconds(1));
}

TEST(SystemAnswers, HeadlessDisplaySizeSwitch) {
  // Has to come before the driver query: SDL names no current driver until video has been started.
  ASSERT_TRUE(GetSystemMetrics(SM_CXSCREEN) > 0) << "video started";
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") != 0) GTEST_SKIP() << "only the offscreen display is sized";
  const struct {
    const char* value;
    int w, h;
  } cases[] = {{"1920x1080", 1920, 1080}, {"800x600", 800, 600}, {"abc", 1024, 768},
               {"0x600", 1024, 768},      {"800x600x", 1024, 768}, {"", 1024, 768}};
  for (const auto& c : cases) {
    // The variable changes while the process runs, so the size has to be looked up again for each
    // question and not kept from the first. A malformed text such as "800x600x" or a zero width
    // gives 1024x768.
    setenv("QUELLMOOR_DISPLAY_SIZE", c.value, 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.w) << c.value;
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.h) << c.value;
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, (DWORD)c.w) << c.value;
    DEVMODEA first{};
    first.dmSize = sizeof first;
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", 0, &first)) << "the mode list holds the current mode";
    EXPECT_EQ(first.dmPelsHeight, (DWORD)c.h) << c.value;
    // Index 0 succeeded and index 1 fails, so the list ends after one mode.
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", 1, &first));
  }
  // Later tests in the same process would otherwise inherit the last value.
  unsetenv("QUELLMOOR_DISPLAY_SIZE");
}

namespace {
// Collects the wParam of each WM_ACTIVATEAPP in order: nonzero when the application becomes
// active, zero when it loses that.
std::vector<WPARAM> g_activateApp;
LRESULT CALLBACK ActivationProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ACTIVATEAPP) g_activateApp.push_back(w);
  return DefWindowProcA(h, m, w, l);
}
}  // namespace

TEST(Input, FocusLossDeactivatesTheApplication) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ActivationProc;
  wc.lpszClassName = "QmActivationTest";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, wc.lpszClassName, "focus", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // Creating the window may already have activated the application. Those messages are pumped
  // first and their records dropped, leaving just what the focus loss causes.
  g_activateApp.clear();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(w));
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Watches the vector instead of using PumpUntil, because WM_ACTIVATEAPP is sent straight to the
  // window procedure and need not show up in PeekMessageA.
  while (g_activateApp.empty() && std::chrono::steady_clock::now() < end) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    Sleep(1);
  }
  // The braces make a vector with one element of value 0, so a second notification would fail the
  // test as well.
  EXPECT_EQ(g_activateApp, std::vector<WPARAM>{FALSE});
  DestroyWindow(w);
}
