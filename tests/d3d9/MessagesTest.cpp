// SDL events become the messages Windows would deliver.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <windows.h>

#include <csignal>
#include <vector>

#include "win32/user/SdlWindow.h"

namespace {

// Filled by the window procedure, so it also holds messages sent straight to the window during a
// call such as CreateWindowExA, which do not come out of PeekMessageA. Tests clear it before the
// step they watch.
std::vector<MSG> g_seen;
LRESULT CALLBACK Record(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_seen.push_back(MSG{h, m, w, l, 0, {0, 0}});
  return DefWindowProcA(h, m, w, l);
}

// Registers the class on first use, since registering the same name again would fail, and returns
// null if registration fails. WS_POPUP has no frame, so the 64 by 48 window size is also the
// client size.
HWND MakeWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Record;
    wc.lpszClassName = "QmMessagesTest";
    if (!RegisterClassA(&wc)) return nullptr;
    registered = true;
  }
  return CreateWindowExA(0, "QmMessagesTest", "messages", WS_POPUP, 10, 20, 64, 48, nullptr, nullptr, nullptr,
                         nullptr);
}

// Queues a key event as SDL itself would. The window ID is what ties the event to hwnd.
// SDL_PushEvent copies the event, so the local may go out of scope.
void PushKey(HWND hwnd, Uint32 type, SDL_Keycode key, SDL_Scancode sc) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(hwnd));
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = sc;
  SDL_PushEvent(&e);
}

// Pushes a press and a release together and then takes them out one at a time, so the order is
// tested along with the translation.
TEST(Messages, KeyEventsBecomeKeyMessagesWithVirtualKeys) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // Virtual keys for letters and digits are the upper-case ASCII codes, so SDLK_a, a lower-case
  // code, must arrive as 'A'.
  struct Case { SDL_Keycode key; SDL_Scancode sc; int vk; } cases[] = {
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE}, {SDLK_a, SDL_SCANCODE_A, 'A'}, {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},    {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
      {SDLK_7, SDL_SCANCODE_7, '7'},                 {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN}};
  for (const Case& c : cases) {
    PushKey(w, SDL_KEYDOWN, c.key, c.sc);
    PushKey(w, SDL_KEYUP, c.key, c.sc);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, (UINT)WM_KEYDOWN);
    EXPECT_EQ(m.wParam, (WPARAM)c.vk);
    EXPECT_EQ(m.lParam & 0xFFFF, 1);          // repeat count
    EXPECT_EQ((m.lParam >> 31) & 1, 0);       // transition: down
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_KEYUP);
    EXPECT_EQ(m.wParam, (WPARAM)c.vk);
    // Bits 30 and 31 are both set on a release: the key was down before, and is now going up.
    EXPECT_EQ((m.lParam >> 30) & 3, 3);
  }
  MSG m;
  // No characters appear either, because this test does not call TranslateMessage.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST(Messages, MouseButtonsArriveInClientCoordinates) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  Uint32 id = SDL_GetWindowID(qmuser::SdlWindowOf(w));
  struct Case { Uint8 button; UINT down, up; WPARAM flag; } cases[] = {
      {SDL_BUTTON_LEFT, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
      {SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON},
      {SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON}};
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = c.button;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    // Two different values, so that swapped coordinates would be noticed.
    e.button.x = 12;
    e.button.y = 7;
    SDL_PushEvent(&e);
    // The same event is reused for the release, keeping its window, button and position.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, c.down);
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 7);
    // The wParam of a mouse message tells which buttons are down after the event, so the flag is
    // set on the press and gone on the release.
    EXPECT_TRUE(m.wParam & c.flag);
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, c.up);
    EXPECT_FALSE(m.wParam & c.flag);
  }
  DestroyWindow(w);
}

TEST(Messages, TranslateMessageMakesCharacters) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  PushKey(w, SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // The key state follows the messages the thread has taken out, so it is checked after the peek
  // and not right after the push.
  EXPECT_EQ(GetKeyState('Q') & 0x8000, 0x8000);
  // The character is posted to the queue, which is why another peek is needed to see it. With no
  // Shift held it is the lower-case 'q', unlike the virtual key.
  EXPECT_TRUE(TranslateMessage(&m));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_CHAR);
  EXPECT_EQ(m.wParam, (WPARAM)'q');
  PushKey(w, SDL_KEYUP, SDLK_q, SDL_SCANCODE_Q);
  // Taking out the release is what clears the key's down bit.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetKeyState('Q') & 0x8000, 0);
  DestroyWindow(w);
}

TEST(Messages, WindowsSendCreateSizeCloseAndQuit) {
  g_seen.clear();
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  bool created = false;
  // WM_CREATE is sent from inside CreateWindowExA, so it has to be looked for in the record and
  // not in the queue.
  for (const MSG& m : g_seen) created |= m.message == WM_CREATE;
  EXPECT_TRUE(created);
  RECT rc;
  GetClientRect(w, &rc);
  EXPECT_EQ(rc.right, 64);
  EXPECT_EQ(rc.bottom, 48);
  g_seen.clear();
  // The flags make the call ignore the null window and the zero position, leaving just the new
  // size. Without a frame, the client area reported by WM_SIZE is the same 100 by 50.
  SetWindowPos(w, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
  bool sized = false;
  for (const MSG& m : g_seen) sized |= m.message == WM_SIZE && LOWORD(m.lParam) == 100 && HIWORD(m.lParam) == 50;
  EXPECT_TRUE(sized);
  SetWindowTextA(w, "renamed");
  char text[32];
  // The length returned leaves out the terminating null, hence 7 for "renamed".
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 7);
  EXPECT_STREQ(text, "renamed");
  EXPECT_EQ(GetTopWindow(nullptr), w);
  // A close request reaches the procedure, whose default destroys the window.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(w));
  SDL_PushEvent(&e);
  MSG m;
  // This call takes in the SDL event. No DispatchMessageA follows, so the window procedure must be
  // reached from within it; the check is that the window is gone, not what the peek returns.
  PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_FALSE(IsWindow(w));
  // The exit code travels in the wParam of WM_QUIT.
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

// One thread id everywhere: what GetCurrentThreadId and CreateThread give is
// what GetWindowThreadProcessId answers and PostThreadMessageA reaches.
DWORD WINAPI WaitForThreadMessage(LPVOID arg) {
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes this thread's queue
  // Signals only once the queue exists, so the creating thread cannot post too early.
  SetEvent(static_cast<HANDLE>(arg));
  // GetMessageA gives 0 for WM_QUIT and -1 for an error. Both end the loop and return 0, which the
  // test can tell from the 42 it expects.
  while (GetMessageA(&m, nullptr, 0, 0) > 0)
    if (m.message == WM_APP + 7) return static_cast<DWORD>(m.wParam);
  return 0;
}

TEST(Messages, ThreadIdsAgreeAcrossTheLayer) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(w, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 5, 0));
  // The filter admits this one message number, so whatever making the window left in the queue
  // cannot be picked up instead.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_APP + 1, WM_APP + 1, PM_REMOVE));
  EXPECT_EQ(m.wParam, 5u);
  // A message posted to a thread belongs to no window.
  EXPECT_EQ(m.hwnd, nullptr);
  DestroyWindow(w);

  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitForThreadMessage, ready, 0, &id);
  ASSERT_NE(t, nullptr);
  // Waits until the new thread has its queue; posting before that could fail. The limit of ten
  // seconds turns a hang into a test failure.
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessageA(id, WM_APP + 7, 42, 0));
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  // The 42 went out as wParam and came back as the thread's exit code, so the ID from CreateThread
  // did reach that thread.
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
  CloseHandle(ready);
  // A thread id nobody has is refused.
  EXPECT_FALSE(PostThreadMessageA(0, WM_APP, 0, 0));
}

// A screensaver host ends its hack with SIGTERM: the program sees WM_CLOSE on
// its top-level windows, as when the user closes them.
TEST(Messages, TerminationSignalBecomesCloseMessages) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  MSG m;
  // Empties the queue so that a message left from creating the window cannot be mistaken for the
  // signal's effect.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  // raise returns after the handler has run in this thread. A handler must be in place by now, as
  // the default action of SIGTERM would end the test program.
  ASSERT_EQ(raise(SIGTERM), 0);
  bool closed = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) closed |= m.message == WM_CLOSE && m.hwnd == w;
  EXPECT_TRUE(closed);
  // Delivered once: nothing more without another signal.
  closed = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) closed |= m.message == WM_CLOSE;
  EXPECT_FALSE(closed);
  // The close message was taken out but not dispatched, so the window still exists and has to be
  // destroyed here.
  DestroyWindow(w);
}

// Compares several ways of asking about displays with one another: monitor enumeration, system
// metrics, display settings and display devices must agree on count and width.
TEST(Messages, MonitorsComeFromDisplays) {
  ASSERT_TRUE(qmuser::EnsureVideo());
  int count = 0;
  // The callback captures nothing, as a plain function pointer is required, so the counter reaches
  // it through the LPARAM. Returning TRUE keeps the enumeration going.
  EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR, HDC, LPRECT, LPARAM p) -> BOOL {
    ++*reinterpret_cast<int*>(p);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&count));
  EXPECT_EQ(count, GetSystemMetrics(SM_CMONITORS));
  ASSERT_GE(count, 1);
  RECT r{0, 0, 10, 10};
  HMONITOR mon = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXA mi{};
  // The size tells GetMonitorInfoA that this is the larger structure, with room for the device
  // name used below.
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoA(mon, reinterpret_cast<LPMONITORINFO>(&mi)));
  EXPECT_EQ(mi.rcMonitor.right - mi.rcMonitor.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_STREQ(mi.szDevice, "\\\\.\\DISPLAY1");
  DEVMODEA dm{};
  dm.dmSize = sizeof dm;
  ASSERT_TRUE(EnumDisplaySettingsA(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ((int)dm.dmPelsWidth, GetSystemMetrics(SM_CXSCREEN));
  DISPLAY_DEVICEA dd{};
  dd.cb = sizeof dd;
  ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &dd, 0));
  EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
  // Valid device numbers run from 0 to count - 1, so count itself is the first that must be
  // refused.
  EXPECT_FALSE(EnumDisplayDevicesA(nullptr, (DWORD)count, &dd, 0));
}

}  // namespace
