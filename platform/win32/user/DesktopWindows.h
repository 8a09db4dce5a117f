// Internal: the desktop's windows on X11 (DesktopWindows.cpp) and the hooks
// through which the window functions reach them.
#pragma once

#include <vector>

#include "win32/user/WindowInternal.h"

namespace qmuser {

// Asks "Progman" for the "WorkerW" windows behind the desktop icons.
constexpr UINT kSpawnWorkerMessage = 0x052C;

// Makes "Progman" on the first top-level search for that class, when SDL
// runs on X11 and no Wayland display is named.
void EnsureDesktopWindows(HWND parent, LPCSTR className);
// The two "WorkerW" windows, the first with a "SHELLDLL_DefView" child (once).
void MakeWorkerWindows();
// For a WS_CHILD window of a desktop window: its own SDL window, an X11
// desktop-type window kept below. False when SDL cannot make it.
bool CreateDesktopSdlWindow(Window* w);
// After the window was shown (showNow: show it here): drop the focus SDL may
// have given it and lower it.
void NoteDesktopWindowShown(Window* w, bool showNow);
void ForgetDesktopWindow(Window* w);
// Lowers the desktop windows that something raised (from the message pump).
void PumpDesktopWindows();
HWND DesktopHwndOfSdlWindow(SDL_Window* window);
// The windows that are top-level on the screen: ours, with each desktop
// window replaced by the windows shown on it. Broadcasts, the published list
// and termination go to these.
void ScreenTopLevels(std::vector<HWND>* out);

}  // namespace qmuser
