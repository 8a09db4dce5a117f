// Windows of other programs on X11, and painting.
// - The window a screensaver host names in $XSCREENSAVER_WINDOW becomes the
//   program's first top-level window: SDL adopts it with OpenGL, so the
//   device draws there instead of into a full-screen window of its own.
// - A child window whose parent handle is an X11 window id (a preview host's)
//   is an X11 window of our own inside it, on a connection of this file; its
//   exposures become WM_PAINT and its destruction DestroyWindow.
// - BeginPaint/EndPaint hand out a pixel buffer the size of the client area;
//   EndPaint puts it into an X11 child. SDL windows are drawn by OpenGL, so
//   their buffer is dropped.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "win32/user/ForeignWindows.h"
#include "win32/user/PaintBuffer.h"
#include "win32/user/SdlWindow.h"
#include "win32/user/WindowProvider.h"
#include "win32/user/DesktopWindows.h"
#include "win32/user/WindowInternal.h"
#include "win32/user/XErrors.h"

namespace qmuser {
namespace {

// Our own connection, opened on first need (NULL without an X display).
Display* Connection() {
  static Display* d = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    d = XOpenDisplay(nullptr);
  }
  return d;
}

// X resource ids have 29 bits; our own handles are pointers.
bool LooksLikeXid(uintptr_t id) { return id != 0 && id <= 0x1FFFFFFFu; }

bool LiveXWindow(Display* d, ::Window id, XWindowAttributes* attrs) {
  XErrorTrap trap(d);
  Status ok = XGetWindowAttributes(d, id, attrs);
  return !trap.Failed() && ok;
}

// ---- X11 children ------------------------------------------------------------------
struct XChild {
  ::Window xid = 0;
  bool gone = false;         // destroyed by the X server (with its parent)
  bool paintPending = false;  // WM_PAINT posted and not yet painted
  uint32_t background = 0xFFFFFF;
};

std::map<Window*, XChild>& XChildren() {
  static std::map<Window*, XChild> children;
  return children;
}

Window* ChildOfXid(::Window xid) {
  for (auto& [w, c] : XChildren())
    if (c.xid == xid) return w;
  return nullptr;
}

// A class background of COLOR_x + 1 as 0xRRGGBB; COLOR_WINDOW is white.
uint32_t BackgroundOf(HBRUSH brush) {
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  if (v == 0 || v > 31) return 0xFFFFFF;
  int index = (int)v - 1;
  COLORREF c = index == COLOR_WINDOW ? RGB(255, 255, 255) : GetSysColor(index);
  return ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

// ---- Paint buffers -----------------------------------------------------------------
struct PaintDc {
  HWND hwnd = nullptr;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

std::map<HDC, std::unique_ptr<PaintDc>>& PaintDcs() {
  static std::map<HDC, std::unique_ptr<PaintDc>> dcs;
  return dcs;
}

int MaskShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// Puts 0xRRGGBB pixels into an X window of a TrueColor visual.
void PutPixels(Display* d, ::Window xid, const PaintDc& dc) {
  XWindowAttributes a;
  if (dc.width <= 0 || dc.height <= 0 || !LiveXWindow(d, xid, &a)) return;
  Visual* v = a.visual;
  if (v->c_class != TrueColor && v->c_class != DirectColor) return;
  XImage* img = XCreateImage(d, v, (unsigned)a.depth, ZPixmap, 0, nullptr, (unsigned)dc.width,
                             (unsigned)dc.height, 32, 0);
  if (!img) return;
  std::vector<char> data((size_t)img->bytes_per_line * dc.height);
  img->data = data.data();
  int rs = MaskShift(v->red_mask), gs = MaskShift(v->green_mask), bs = MaskShift(v->blue_mask);
  for (int y = 0; y < dc.height; ++y)
    for (int x = 0; x < dc.width; ++x) {
      uint32_t p = dc.pixels[(size_t)y * dc.width + x];
      unsigned long px = (((unsigned long)(p >> 16 & 0xFF) << rs) & v->red_mask) |
                         (((unsigned long)(p >> 8 & 0xFF) << gs) & v->green_mask) |
                         (((unsigned long)(p & 0xFF) << bs) & v->blue_mask);
      XPutPixel(img, x, y, px);
    }
  {
    XErrorTrap trap(d);
    GC gc = XCreateGC(d, xid, 0, nullptr);
    XPutImage(d, xid, gc, img, 0, 0, 0, 0, (unsigned)dc.width, (unsigned)dc.height);
    XFreeGC(d, gc);
    trap.Failed();
  }
  img->data = nullptr;  // ours, not Xlib's to free
  XDestroyImage(img);
}

// The window AdoptHostWindow took, until it is destroyed.
::Window g_adoptedHost = 0;

// XScreenSaver's window is an X11 window: ask SDL for its X11 driver even in a
// session that also offers Wayland, unless the user chose a driver.
const bool g_preferX11 = [] {
  if (std::getenv("XSCREENSAVER_WINDOW") && !std::getenv("SDL_VIDEODRIVER"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  return true;
}();

}  // namespace

// ---- Adopting the host's window ------------------------------------------------------
SDL_Window* AdoptHostWindow() {
  static bool tried = false;
  if (tried) return nullptr;
  tried = true;  // only the program's first top-level window
  const char* text = std::getenv("XSCREENSAVER_WINDOW");
  if (!text || !*text) return nullptr;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) {
    std::fprintf(stderr, "user32: XSCREENSAVER_WINDOW ignored: the video driver is not X11\n");
    return nullptr;
  }
  char* end = nullptr;
  unsigned long id = std::strtoul(text, &end, 0);
  Display* d = Connection();
  XWindowAttributes a;
  if (*end || !LooksLikeXid(id) || !d || !LiveXWindow(d, (::Window)id, &a)) {
    std::fprintf(stderr, "user32: XSCREENSAVER_WINDOW \"%s\" names no window; opening one of our own\n", text);
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  SDL_Window* w = SDL_CreateWindowFrom(reinterpret_cast<void*>((uintptr_t)id));
  if (!w) {
    std::fprintf(stderr, "user32: cannot adopt window %s: %s\n", text, SDL_GetError());
    return nullptr;
  }
  // The host may destroy its window while we draw into it: that ends the
  // program as a closed window would, never by an X error.
  AddHostXWindow(id);
  {
    XErrorTrap trap(d);
    XSelectInput(d, (::Window)id, StructureNotifyMask);
  }
  g_adoptedHost = id;
  return w;
}

// ---- X11 children --------------------------------------------------------------------
uintptr_t X11HostWindow(HWND parent) {
  uintptr_t id = reinterpret_cast<uintptr_t>(parent);
  if (!LooksLikeXid(id) || FromHwnd(parent) || ProviderOf(parent)) return 0;
  Display* d = Connection();
  XWindowAttributes a;
  return d && LiveXWindow(d, (::Window)id, &a) ? id : 0;
}

bool X11HostClientRect(HWND host, RECT* rect) {
  uintptr_t id = reinterpret_cast<uintptr_t>(host);
  Display* d = LooksLikeXid(id) ? Connection() : nullptr;
  XWindowAttributes a;
  if (!rect || !d || !LiveXWindow(d, (::Window)id, &a)) return false;
  *rect = {0, 0, a.width, a.height};
  return true;
}

bool CreateX11Child(Window* w, uintptr_t host, HBRUSH background) {
  Display* d = Connection();
  if (!d) return false;
  XChild c;
  c.background = BackgroundOf(background);
  XErrorTrap trap(d);
  int width = std::max<LONG>(1, w->rect.right - w->rect.left);
  int height = std::max<LONG>(1, w->rect.bottom - w->rect.top);
  c.xid = XCreateSimpleWindow(d, (::Window)host, w->rect.left, w->rect.top, (unsigned)width, (unsigned)height, 0,
                              0, c.background);
  if (trap.Failed() || !c.xid) {
    std::fprintf(stderr, "user32: cannot make a window inside X11 window 0x%lx\n", (unsigned long)host);
    return false;
  }
  XSelectInput(d, c.xid, ExposureMask | StructureNotifyMask);
  if (w->visible) XMapWindow(d, c.xid);
  XFlush(d);
  XChildren()[w] = c;
  AddHostXWindow(host);
  AddHostXWindow(c.xid);
  return true;
}

void ShowX11Child(Window* w, bool show) {
  auto it = XChildren().find(w);
  Display* d = Connection();
  if (it == XChildren().end() || it->second.gone || !d) return;
  XErrorTrap trap(d);
  if (show) XMapWindow(d, it->second.xid);
  else XUnmapWindow(d, it->second.xid);
}

void DestroyX11Child(Window* w) {
  auto it = XChildren().find(w);
  if (it == XChildren().end()) return;
  Display* d = Connection();
  if (!it->second.gone && d) {
    XErrorTrap trap(d);
    XDestroyWindow(d, it->second.xid);
  }
  RemoveHostXWindow(it->second.xid);
  XChildren().erase(it);
}

void DrainX11Windows() {
  Display* d = nullptr;
  std::vector<HWND> destroyed;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    if ((!XChildren().empty() || g_adoptedHost) && (d = Connection())) {
      // GTK, started later (a dialog, the tray), puts its handler over ours.
      InstallXErrorHandler();
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
          Window* w = ChildOfXid(e.xexpose.window);
          if (w && !XChildren()[w].paintPending) {
            XChildren()[w].paintPending = true;
            MSG m{};
            m.hwnd = ToHwnd(w);
            m.message = WM_PAINT;
            PostToWindowThread(m);
          }
        } else if (e.type == DestroyNotify) {
          if (Window* w = ChildOfXid(e.xdestroywindow.window)) {
            XChildren()[w].gone = true;
            destroyed.push_back(ToHwnd(w));
          } else if (g_adoptedHost && e.xdestroywindow.window == g_adoptedHost) {
            RemoveHostXWindow(g_adoptedHost);
            g_adoptedHost = 0;
            NoteHostWindowGone();
          }
        }
      }
    }
  }
  // The host took our window with it: the program sees WM_DESTROY.
  for (HWND h : destroyed) DestroyWindow(h);
  // The host's window went (or an X error said so): the program's windows
  // are closed, so it ends with its own clean-up.
  if (TakeHostWindowGone()) {
    std::vector<HWND> windows;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowLock());
      ScreenTopLevels(&windows);
      for (auto& [w, c] : XChildren())
        if (!c.gone) windows.push_back(ToHwnd(w));
    }
    for (HWND h : windows) PostMessageA(h, WM_CLOSE, 0, 0);
  }
}

// ---- Paint buffers ---------------------------------------------------------------------
bool PaintPixels(HDC hdc, uint32_t** pixels, int* width, int* height) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  auto it = PaintDcs().find(hdc);
  if (it == PaintDcs().end()) return false;
  *pixels = it->second->pixels.data();
  *width = it->second->width;
  *height = it->second->height;
  return true;
}

}  // namespace qmuser

using namespace qmuser;

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  RECT rc;
  if (!ps || !FromHwnd(hwnd) || !GetClientRect(hwnd, &rc)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  auto dc = std::make_unique<PaintDc>();
  dc->hwnd = hwnd;
  dc->width = rc.right;
  dc->height = rc.bottom;
  uint32_t background = 0xFFFFFF;
  auto it = XChildren().find(FromHwnd(hwnd));
  if (it != XChildren().end()) {
    background = it->second.background;
    it->second.paintPending = false;
  }
  dc->pixels.assign((size_t)dc->width * dc->height, background);
  HDC hdc = reinterpret_cast<HDC>(dc.get());
  PaintDcs()[hdc] = std::move(dc);
  *ps = PAINTSTRUCT{};
  ps->hdc = hdc;
  ps->fErase = FALSE;
  ps->rcPaint = rc;
  return hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  auto it = PaintDcs().find(ps->hdc);
  if (it == PaintDcs().end() || it->second->hwnd != hwnd) return FALSE;
  auto child = XChildren().find(FromHwnd(hwnd));
  if (child != XChildren().end() && !child->second.gone && Connection()) {
    PutPixels(Connection(), child->second.xid, *it->second);
    XFlush(Connection());
  }
  PaintDcs().erase(it);
  return TRUE;
}
