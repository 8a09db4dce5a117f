// Window and thread timers. A due timer becomes one WM_TIMER when the
// thread's queue has nothing else to give (as on Windows, several missed
// periods make a single message); DispatchMessageA calls its TIMERPROC.

#include <algorithm>
#include <mutex>
#include <vector>

#include "win32/user/WindowInternal.h"

namespace qmuser {
namespace {

// One record per timer. TakeDueTimer, IsTimerProc and NextTimerDue scan these records, and
// SetTimer and KillTimer edit them, each under g_timerLock. A null hwnd marks a thread timer.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  // Absolute GetTickCount64() time in milliseconds, not a remaining delay.
  ULONGLONG due;
  std::thread::id thread;
};

std::mutex g_timerLock;
std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}
// Next id for a thread timer, guarded by g_timerLock. It runs from 1 to 0x7FFF and skips 0, which
// SetTimer returns on failure.
UINT_PTR g_nextThreadTimer = 1;

constexpr UINT kMinimumElapse = 10;  // USER_TIMER_MINIMUM

}  // namespace

// Reports the first due timer of the calling thread that passes the filters. A range of 0 to 0
// lets every message through, and a filter of -1 accepts thread timers only.
bool TakeDueTimer(HWND filter, UINT lo, UINT hi, bool remove, MSG* out) {
  if (!(lo == 0 && hi == 0) && !(WM_TIMER >= lo && WM_TIMER <= hi)) return false;
  ULONGLONG now = GetTickCount64();
  std::lock_guard<std::mutex> lock(g_timerLock);
  auto self = std::this_thread::get_id();
  for (Timer& t : Timers()) {
    if (t.thread != self || t.due > now) continue;
    if (filter && filter != (HWND)-1 && t.hwnd != filter) continue;
    if (filter == (HWND)-1 && t.hwnd) continue;
    *out = MSG{};
    out->hwnd = t.hwnd;
    out->message = WM_TIMER;
    out->wParam = t.id;
    out->lParam = reinterpret_cast<LPARAM>(t.proc);
    out->time = (DWORD)now;
    // Counting from now drops missed periods: with elapse 100 and due 1000, a call at 1350 sets
    // 1450, not 1100. Without remove the timer stays due and is found again.
    if (remove) t.due = now + t.elapse;
    return true;
  }
  return false;
}

// False once the timer is killed or has been given another proc, so an old WM_TIMER no longer
// matches.
bool IsTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc) {
  std::lock_guard<std::mutex> lock(g_timerLock);
  for (const Timer& t : Timers())
    if (t.hwnd == hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc) return true;
  return false;
}

// Earliest due time for this thread, which may already be past, or the largest ULONGLONG when it
// has no timers.
ULONGLONG NextTimerDue() {
  std::lock_guard<std::mutex> lock(g_timerLock);
  ULONGLONG next = ~0ULL;
  auto self = std::this_thread::get_id();
  for (const Timer& t : Timers())
    if (t.thread == self) next = std::min(next, t.due);
  return next;
}

void ForgetWindowTimers(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_timerLock);
  auto& v = Timers();
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd; }), v.end());
}

}  // namespace qmuser

using namespace qmuser;

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::thread::id thread = std::this_thread::get_id();
  // A window timer belongs to the window's thread, whichever thread sets it. WindowLock is
  // released before g_timerLock is taken, so the two are not nested here.
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    Window* w = FromHwnd(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    thread = w->thread;
  }
  // An elapse of 0 becomes 10.
  elapse = std::clamp<UINT>(elapse, kMinimumElapse, 0x7FFFFFFF);
  std::lock_guard<std::mutex> lock(g_timerLock);
  auto& v = Timers();
  if (hwnd) {
    // The same window and id replace the timer.
    for (Timer& t : v) {
      if (t.hwnd == hwnd && t.id == id) {
        t.elapse = elapse;
        t.proc = proc;
        t.due = GetTickCount64() + elapse;
        return id ? id : 1;
      }
    }
  } else {
    // A thread timer keeps its id when the caller names one of its own.
    auto it = std::find_if(v.begin(), v.end(), [&](const Timer& t) { return !t.hwnd && t.id == id && id; });
    if (it != v.end()) {
      it->elapse = elapse;
      it->proc = proc;
      it->due = GetTickCount64() + elapse;
      return id;
    }
    id = g_nextThreadTimer++;
    if (g_nextThreadTimer > 0x7FFF) g_nextThreadTimer = 1;
  }
  v.push_back(Timer{hwnd, id, elapse, proc, GetTickCount64() + elapse, thread});
  return hwnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> lock(g_timerLock);
  auto& v = Timers();
  auto it = std::find_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == v.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  v.erase(it);
  return TRUE;
}
