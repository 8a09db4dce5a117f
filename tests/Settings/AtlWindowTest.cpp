// The ATL/WTL stand-in the preview is built on: message maps, automatic
// class names, traits, the final message, and WTL's message loop.
#include <windows.h>
#include <atlapp.h>
#include <atlwin.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

typedef CWinTraits<WS_POPUP | WS_CLIPCHILDREN, 0> TopTraits;

class TestWnd : public CWindowImpl<TestWnd, CWindow, TopTraits> {
 public:
  BEGIN_MSG_MAP(TestWnd)
    MESSAGE_HANDLER(WM_USER, OnAnswer)
    MESSAGE_HANDLER(WM_USER + 1, OnPass)
  END_MSG_MAP()

  LRESULT OnAnswer(UINT, WPARAM wParam, LPARAM, BOOL&) { return 40 + (LRESULT)wParam; }
  LRESULT OnPass(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++passed;
    handled = FALSE;
    return 99;
  }
  void OnFinalMessage(HWND hwnd) override { finalFor = hwnd; }

  int passed = 0;
  HWND finalFor = nullptr;
};

struct Counter : CIdleHandler, CMessageFilter {
  int idle = 0, filtered = 0;
  BOOL OnIdle() override { return ++idle, FALSE; }
  BOOL PreTranslateMessage(MSG* msg) override { return msg->message == WM_APP ? (++filtered, TRUE) : FALSE; }
};

}  // namespace

TEST(AtlWindow, MessageMapHandlesPassesOnAndEndsWithTheFinalMessage) {
  TestWnd w;
  RECT r{0, 0, 64, 48};
  HWND hwnd = w.Create(nullptr, r);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(w.m_hWnd, hwnd);
  EXPECT_EQ(std::strncmp(TestWnd::GetWndClassInfo().wc.lpszClassName, "ATL:", 4), 0);
  // Style 0 takes the traits'.
  EXPECT_TRUE(GetWindowLongA(hwnd, GWL_STYLE) & WS_CLIPCHILDREN);
  EXPECT_EQ(w.SendMessage(WM_USER, 2), 42);
  // A handler that clears `handled` leaves the message to the default procedure.
  EXPECT_EQ(w.SendMessage(WM_USER + 1), 0);
  EXPECT_EQ(w.passed, 1);
  // A second window of the class reuses its registration.
  TestWnd second;
  ASSERT_NE(second.Create(nullptr, r), nullptr);
  EXPECT_TRUE(second.DestroyWindow());
  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_EQ(w.finalFor, hwnd);
  EXPECT_EQ(w.m_hWnd, nullptr);
}

TEST(AtlWindow, MessageLoopFiltersIdlesAndReturnsTheQuitCode) {
  CAppModule module;
  ASSERT_EQ(module.Init(nullptr, GetModuleHandleA(nullptr)), S_OK);
  CMessageLoop loop;
  Counter counter;
  loop.AddIdleHandler(&counter);
  loop.AddMessageFilter(&counter);
  EXPECT_TRUE(module.AddMessageLoop(&loop));
  EXPECT_EQ(module.GetMessageLoop(), &loop);
  TestWnd w;
  ASSERT_NE(w.Create(nullptr, RECT{0, 0, 8, 8}), nullptr);
  PostMessageA(w, WM_APP, 0, 0);
  PostQuitMessage(7);
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(counter.filtered, 1);
  w.DestroyWindow();
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);
  module.Term();
}
