// SIGTERM (as a screensaver host such as XScreenSaver or xss-lock, or the
// session, ends a program), SIGHUP (the session's terminal or log-in ended)
// and SIGINT become WM_CLOSE to the top-level windows
// on the next pass of the message pump, so the program cleans up as when its
// window is closed. The handler only sets a flag; a program that installed
// its own handler first keeps it.
#include <signal.h>

#include <atomic>
#include <mutex>

#include "DesktopWindows.h"
#include "WindowInternal.h"

namespace qmuser {
namespace {

std::atomic<bool> g_TerminateRequested{false};

void OnTerminate(int) { g_TerminateRequested.store(true); }

}  // namespace

void InstallTerminationHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa {};
      sa.sa_handler = OnTerminate;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(sig, &sa, nullptr);
    }
  });
}

void DeliverTermination() {
  if (!g_TerminateRequested.exchange(false)) return;
  std::vector<HWND> windows;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    ScreenTopLevels(&windows);
  }
  for (HWND h : windows) PostMessageA(h, WM_CLOSE, 0, 0);
}

}  // namespace qmuser
