// The desktop's own windows, on X11 only. "Progman" ("Program Manager") is a
// record without an SDL window; message 0x052C makes the two "WorkerW"
// windows, the first holding a "SHELLDLL_DefView" child. A WS_CHILD window
// of one of them gets its own SDL window, made an X11 desktop-type window
// (below, skip taskbar and pager, no input focus) before it is mapped, and
// lowered again whenever something raises it. Under Wayland (also with
// XWayland) or another SDL driver none of these exist: a compositor lets no
// client sit behind its desktop.

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "win32/user/DesktopState.h"
#include "win32/kernel/AnsiText.h"
#include "win32/user/DesktopWindows.h"
#include "win32/user/SdlWindow.h"

namespace qmuser {
namespace {

struct Watched {
  ::Window lastAbove = 0;  // the sibling below at the last restack seen
};

struct DesktopX11 {
  Display* display = nullptr;  // our own connection: SDL keeps its events
  std::map<::Window, Watched> windows;
};

DesktopX11& X11() {
  static DesktopX11 x;
  return x;
}

Window* g_progman = nullptr;
Window* g_workers[2] = {nullptr, nullptr};

bool DesktopAvailable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return false;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  if (!EnsureVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

RECT VirtualDesktop() {
  RECT all{0, 0, 0, 0};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    RECT r{b.x, b.y, b.x + b.w, b.y + b.h};
    UnionRect(&all, &all, &r);
  }
  // X11 screens start at the root's origin; the children's rectangles are
  // screen coordinates as they stand.
  all.left = all.top = 0;
  return all;
}

LRESULT CALLBACK DesktopProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSpawnWorkerMessage) {
    if (hwnd == ToHwnd(g_progman)) MakeWorkerWindows();
    return 0;
  }
  if (msg == WM_CLOSE || msg == WM_DESTROY) return 0;  // the desktop is nobody's to close
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

Window* NewRecord(const char* className, const char* title, Window* parent, const RECT& rect) {
  auto* w = new Window;
  w->className = className;
  w->text = title;
  w->proc = DesktopProc;
  w->style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
  w->parent = parent;
  w->rect = rect;
  w->visible = true;
  w->desktop = true;
  w->thread = std::this_thread::get_id();
  w->threadId = GetCurrentThreadId();
  if (parent) parent->children.push_back(w);
  else TopLevelWindows().push_back(w);  // the desktop's windows are the lowest
  AddWindowRecord(w);
  return w;
}

Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

::Window XidOf(SDL_Window* sdl, Display** sdlDisplay) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  if (sdlDisplay) *sdlDisplay = info.info.x11.display;
  return info.info.x11.window;
}

void Lower(::Window xid) {
  Display* d = X11().display;
  XLowerWindow(d, xid);
  XFlush(d);
}

}  // namespace

void EnsureDesktopWindows(HWND parent, LPCSTR className) {
  if (parent || !className || reinterpret_cast<uintptr_t>(className) <= 0xFFFF) return;
  if (strcasecmp(className, "Progman") != 0) return;
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  static bool tried = false;
  if (tried) return;
  tried = true;
  if (!DesktopAvailable()) return;
  g_progman = NewRecord("Progman", "Program Manager", nullptr, VirtualDesktop());
  // Where there is a desktop its settings key exists (Windows makes it with
  // the profile): programs open it to watch the desktop picture.
  EnsureDesktopSettingsKey();
}

void MakeWorkerWindows() {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  if (g_workers[0] || !g_progman) return;
  RECT all = VirtualDesktop();
  g_workers[0] = NewRecord("WorkerW", "", nullptr, all);
  NewRecord("SHELLDLL_DefView", "", g_workers[0], {0, 0, all.right, all.bottom});
  g_workers[1] = NewRecord("WorkerW", "", nullptr, all);
}

bool CreateDesktopSdlWindow(Window* w) {
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
  POINT o{0, 0};
  for (Window* p = w->parent; p; p = p->parent) {
    o.x += p->rect.left;
    o.y += p->rect.top;
  }
  w->sdl = SDL_CreateWindow(qmk::AnsiToUtf8(w->text).c_str(), o.x + w->rect.left, o.y + w->rect.top, w->rect.right - w->rect.left,
                            w->rect.bottom - w->rect.top, flags);
  if (!w->sdl) {
    std::fprintf(stderr, "user32: cannot create a desktop window: %s\n", SDL_GetError());
    return false;
  }
  Display* sdlDisplay = nullptr;
  ::Window xid = XidOf(w->sdl, &sdlDisplay);
  if (xid && sdlDisplay) {
    // Set before the map, on SDL's connection, so the window manager meets a
    // desktop window from the start.
    Display* d = sdlDisplay;
    Atom type = A(d, "_NET_WM_WINDOW_TYPE_DESKTOP");
    XChangeProperty(d, xid, A(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    Atom state[3] = {A(d, "_NET_WM_STATE_BELOW"), A(d, "_NET_WM_STATE_SKIP_TASKBAR"),
                     A(d, "_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(d, xid, A(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 3);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, xid, &hints);
    XSync(d, False);  // the window exists before our own connection names it
    DesktopX11& x = X11();
    if (!x.display) x.display = XOpenDisplay(nullptr);
    if (x.display) {
      XSelectInput(x.display, xid, StructureNotifyMask);
      XFlush(x.display);
      x.windows[xid] = Watched{};
    }
  }
  InstallTerminationHandler();
  if (w->visible) NoteDesktopWindowShown(w, true);
  return true;
}

void NoteDesktopWindowShown(Window* w, bool showNow) {
  if (showNow) SDL_ShowWindow(w->sdl);
  Display* sdlDisplay = nullptr;
  ::Window xid = XidOf(w->sdl, &sdlDisplay);
  DesktopX11& x = X11();
  if (!xid || !x.display) return;
  // Without a window manager SDL gives a window it maps the input focus.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(sdlDisplay, &focus, &revert);
  if (focus == xid) {
    XSetInputFocus(sdlDisplay, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(sdlDisplay);
  }
  if (x.windows.count(xid)) Lower(xid);
}

void ForgetDesktopWindow(Window* w) {
  if (!w->sdl) return;
  ::Window xid = XidOf(w->sdl, nullptr);
  DesktopX11& x = X11();
  if (!x.display || !x.windows.erase(xid)) return;
  XSelectInput(x.display, xid, NoEventMask);
  XSync(x.display, False);  // before SDL's connection destroys the window
}

void PumpDesktopWindows() {
  DesktopX11& x = X11();
  if (!x.display) return;
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  while (XPending(x.display) > 0) {
    XEvent e;
    XNextEvent(x.display, &e);
    if (e.type != ConfigureNotify) continue;
    auto it = x.windows.find(e.xconfigure.window);
    if (it == x.windows.end()) continue;
    // `above` names the sibling just below: None at the bottom. A window
    // manager may keep one of its own there; lowering once per new sibling
    // keeps that from turning into a loop with it.
    ::Window above = e.xconfigure.above;
    if (above != None && above != it->second.lastAbove) Lower(it->first);
    it->second.lastAbove = above;
  }
}

HWND DesktopHwndOfSdlWindow(SDL_Window* window) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  for (Window* top : TopLevelWindows()) {
    if (!top->desktop) continue;
    for (Window* c : top->children)
      if (c->sdl == window) return ToHwnd(c);
  }
  return nullptr;
}

void ScreenTopLevels(std::vector<HWND>* out) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  for (Window* w : TopLevelWindows()) {
    if (!w->desktop) {
      out->push_back(ToHwnd(w));
      continue;
    }
    for (Window* c : w->children)
      if (c->sdl) out->push_back(ToHwnd(c));
  }
}

}  // namespace qmuser
