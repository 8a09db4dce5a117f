// Window classes and windows on SDL2. Top-level windows are SDL windows able
// to carry an OpenGL context; child windows are records inside their parent.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <unistd.h>

#include "win32/kernel/AnsiText.h"
#include "win32/user/DesktopWindows.h"
#include "win32/user/ForeignWindows.h"
#include "win32/user/SdlWindow.h"
#include "win32/user/WindowInternal.h"
#include "win32/user/WindowProvider.h"
#include "win32/user/XErrors.h"

namespace qmuser {
namespace {

// A registered class. RegisterClassA clears the name pointers inside wc, so the text lives in the
// strings here. name keeps the caller's spelling, while the key in Classes() is lower case.
struct ClassInfo {
  WNDCLASSA wc{};
  std::string name;
  std::string menuName;
  ATOM atom = 0;
};

// Null gives an empty string. The cast to unsigned char matters because tolower is undefined for
// negative values other than EOF, which a signed char above 127 would give.
std::string Lower(const char* s) {
  std::string r = s ? s : "";
  for (auto& c : r) c = (char)std::tolower((unsigned char)c);
  return r;
}

// Keyed by lower-case name, which makes class lookup ignore case. Map nodes do not move, so a
// ClassInfo pointer stays good until that class is erased.
std::map<std::string, ClassInfo>& Classes() {
  static std::map<std::string, ClassInfo> classes;
  return classes;
}
// Every window that FromHwnd accepts. A handle is the Window pointer itself, so membership here is
// what makes it valid.
std::set<Window*>& Live() {
  static std::set<Window*> live;
  return live;
}
ATOM g_nextAtom = 0xC000;

// Classes every program has: static controls and the like simply draw nothing.
LRESULT CALLBACK SystemClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Looks a class up by atom or name; call it with WindowLock held, since it can insert. A pointer
// value up to 0xFFFF is an atom, not text, and must not be read as a string. The system classes
// are added the first time they are asked for by name, and a program's own class already
// registered under such a name is found first.
const ClassInfo* FindClass(LPCSTR name) {
  if (!name) return nullptr;
  auto& classes = Classes();
  if (reinterpret_cast<uintptr_t>(name) <= 0xFFFF) {
    ATOM atom = (ATOM)reinterpret_cast<uintptr_t>(name);
    for (auto& [key, ci] : classes)
      if (ci.atom == atom) return &ci;
    return nullptr;
  }
  auto it = classes.find(Lower(name));
  if (it != classes.end()) return &it->second;
  static const char* kSystem[] = {"static", "button", "edit", "listbox", "combobox", "scrollbar", "#32770"};
  for (const char* s : kSystem) {
    if (Lower(name) == s) {
      ClassInfo ci;
      ci.name = s;
      ci.wc.lpfnWndProc = SystemClassProc;
      ci.atom = g_nextAtom++;
      return &(classes[s] = ci);
    }
  }
  return nullptr;
}

// Adds up the offsets from w to its topmost ancestor. A child at (10,20) in a top-level window at
// (100,100) gives (110,120). Null gives (0,0).
POINT ClientOrigin(const Window* w) {
  POINT p{0, 0};
  for (; w; w = w->parent) {
    p.x += w->rect.left;
    p.y += w->rect.top;
  }
  return p;
}

// The user or the window manager can move and resize an SDL window, so its rect is read back
// before use. Windows without an SDL window keep the stored rect.
void SyncFromSdl(Window* w) {
  if (!w->sdl) return;
  int x, y, cw, ch;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  w->rect = {x, y, x + cw, y + ch};
}

}  // namespace

// Guards the classes, the live set, the z-order lists and the focus handles. It must be recursive
// because the functions here nest: SetFocus holds it while calling GetFocus, which calls FromHwnd.
std::recursive_mutex& WindowLock() {
  static std::recursive_mutex m;
  return m;
}

// Only compares the pointer with the live set and never reads through it, so a stale or foreign
// handle is fine to pass. The lock ends on return: a caller that must keep another thread from
// destroying the window has to hold WindowLock itself.
Window* FromHwnd(HWND hwnd) {
  Window* w = reinterpret_cast<Window*>(hwnd);
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  return Live().count(w) ? w : nullptr;
}

std::vector<Window*>& TopLevelWindows() {
  static std::vector<Window*> top;
  return top;
}

// Only makes the handle valid for FromHwnd. It links the window into neither a parent nor
// TopLevelWindows, and publishes nothing.
void AddWindowRecord(Window* w) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Live().insert(w);
}

// Starts SDL video on the first call and remembers the outcome, so a failure is not retried. A
// missing GL library is only reported and does not fail the call. The GL attributes are set here
// because SDL reads them when a window is created.
bool EnsureVideo() {
  static int state = 0;  // 0 not tried, 1 ok, -1 failed
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  if (state == 0) {
    // SDL would turn SIGTERM and SIGINT into a quit event nobody reads; the
    // layer makes them WM_CLOSE (Termination.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
      state = 1;
      // Over SDL's, which ends the process on any X error.
      if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) InstallXErrorHandler();
      // Load the GL driver once for the process: SDL would unload it with the
      // last GL window and load it again with the next.
      if (SDL_GL_LoadLibrary(nullptr) != 0)
        std::fprintf(stderr, "user32: no OpenGL library: %s\n", SDL_GetError());
      // Every GL window alike, with 8-bit colour and depth and stencil
      // buffers of its own: Direct3D devices draw into them directly.
      SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
      SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    } else {
      std::fprintf(stderr, "user32: no video driver: %s\n", SDL_GetError());
      state = -1;
    }
  }
  return state == 1;
}

// Climbs from a child to the nearest ancestor that has an SDL window. Null when the handle is dead
// or no window on the way has one.
SDL_Window* SdlWindowOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  while (w && w->parent && !w->sdl) w = w->parent;
  return w ? w->sdl : nullptr;
}

HWND HwndOfSdlWindow(SDL_Window* window) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  for (Window* w : TopLevelWindows())
    if (w->sdl == window) return ToHwnd(w);
  return DesktopHwndOfSdlWindow(window);
}

// Gives the client area in the coordinates of the SDL window that shows it. A 100x50 child at
// (10,20) of a top-level window gives {10,20,110,70}; a window with its own SDL window starts at
// (0,0).
bool ClientRectInSdlWindow(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w || !rect) return false;
  if (!w->parent) SyncFromSdl(w);
  LONG cw = w->rect.right - w->rect.left, ch = w->rect.bottom - w->rect.top;
  POINT o{0, 0};
  // Stops at the window that owns the SDL window, whose own position must not be counted.
  for (Window* c = w; c->parent && !c->sdl; c = c->parent) {
    o.x += c->rect.left;
    o.y += c->rect.top;
  }
  *rect = {o.x, o.y, o.x + cw, o.y + ch};
  return true;
}

namespace {
// Atomic because it is read without WindowLock. Only the pointer is kept, so the provider must
// outlive its use.
std::atomic<const WindowProvider*> g_provider{nullptr};
}  // namespace

void SetWindowProvider(const WindowProvider* provider) { g_provider = provider; }
const WindowProvider* CurrentProvider() { return g_provider.load(); }
// Null for a null handle, when no provider is set, or when the provider does not own the handle.
// Callers can therefore test the result alone.
const WindowProvider* ProviderOf(HWND hwnd) {
  const WindowProvider* p = g_provider.load();
  return hwnd && p && p->owns(hwnd) ? p : nullptr;
}

}  // namespace qmuser

using namespace qmuser;

// Copies the class so that nothing points into the caller's memory afterwards. Returns 0 for a
// missing name or procedure and for a name already taken in any letter case.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  std::string key = Lower(wc->lpszClassName);
  auto& classes = Classes();
  if (classes.count(key)) return 0;  // ERROR_CLASS_ALREADY_EXISTS
  ClassInfo ci;
  ci.wc = *wc;
  ci.name = wc->lpszClassName;
  // A value up to 0xFFFF is a resource id in pointer form and cannot be read as a string.
  if (wc->lpszMenuName && reinterpret_cast<uintptr_t>(wc->lpszMenuName) > 0xFFFF) ci.menuName = wc->lpszMenuName;
  // The caller may free its strings after this call, so the pointers are cleared and GetClassInfoA
  // supplies the name from ci.name.
  ci.wc.lpszClassName = nullptr;
  ci.wc.lpszMenuName = nullptr;
  ci.atom = g_nextAtom++;
  classes[key] = ci;
  return ci.atom;
}

// Refuses while a live window uses the class, because GetClassLongPtrA looks the class up again by
// the window's class name.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  const ClassInfo* ci = FindClass(className);
  if (!ci) return FALSE;
  for (Window* w : Live())
    if (Lower(w->className.c_str()) == Lower(ci->name.c_str())) return FALSE;
  // Lower returns a copy, so the key does not refer to the entry being erased.
  Classes().erase(Lower(ci->name.c_str()));
  return TRUE;
}

BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA out) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  const ClassInfo* ci = FindClass(className);
  if (!ci || !out) return FALSE;
  *out = ci->wc;
  // Points into the registry's own string, which lasts until the class is unregistered.
  out->lpszClassName = ci->name.c_str();
  return TRUE;
}

// Builds the record and links it under WindowLock, then sends the creation messages without it.
// The window takes one of four forms: a child inside another program's X11 window, a bare record,
// a top-level SDL window, or a child of one of our windows. Returns null if any step fails or a
// message handler refuses or destroys the window.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parentHwnd, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
  Window* w = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    const ClassInfo* ci = FindClass(className);
    if (!ci) return nullptr;
    Window* parent = FromHwnd(parentHwnd);
    // A child of another program's X11 window (a preview host's).
    uintptr_t host = (style & WS_CHILD) && !parent ? X11HostWindow(parentHwnd) : 0;
    // WS_CHILD needs a parent, either one of our windows or an X11 host.
    if ((style & WS_CHILD) && !parent && !host) return nullptr;
    if (!(style & WS_CHILD)) parent = nullptr;  // an owner, not a parent: we keep no owners
    // A hidden top-level "Static" window (a popup menu's owner, made on any
    // thread) stays a record without an SDL window.
    const bool record = !parent && !host && !(style & WS_VISIBLE) && Lower(ci->name.c_str()) == "static";
    // Ordinary children are only records in their parent, so they do not start video here.
    if (!parent && !host && !record && !EnsureVideo()) return nullptr;

    w = new Window;
    w->className = ci->name;
    w->text = windowName ? windowName : "";
    w->proc = ci->wc.lpfnWndProc;
    w->instance = instance;
    w->style = style;
    w->exStyle = exStyle;
    w->parent = parent;
    w->thread = std::this_thread::get_id();
    w->threadId = GetCurrentThreadId();
    w->id = reinterpret_cast<LONG_PTR>(menu);
    if (x == CW_USEDEFAULT) x = parent ? 0 : 64;
    if (y == CW_USEDEFAULT) y = parent ? 0 : 64;
    // CW_USEDEFAULT is itself negative as an int, so the inner test tells it apart: it gives 640,
    // while 0 or -5 gives 1.
    if (width == CW_USEDEFAULT || width <= 0) width = width == CW_USEDEFAULT ? 640 : 1;
    if (height == CW_USEDEFAULT || height <= 0) height = height == CW_USEDEFAULT ? 480 : 1;
    w->rect = {x, y, x + width, y + height};
    w->visible = (style & WS_VISIBLE) != 0;
    if (host) {
      // Nothing refers to the window yet, so deleting it is the whole cleanup on this and the
      // other failure paths in this block.
      if (!CreateX11Child(w, host, ci->wc.hbrBackground)) {
        delete w;
        return nullptr;
      }
    } else if (record) {
      // The front of the list is the top of the z order.
      TopLevelWindows().insert(TopLevelWindows().begin(), w);
    } else if (!parent) {
      Uint32 flags = SDL_WINDOW_OPENGL | (w->visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
      // WS_CAPTION is two bits, and the border is dropped only if neither is set, or for any
      // WS_POPUP window.
      if (style & WS_POPUP || !(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
      if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
      if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
      if (exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
      // A host window that can be adopted takes precedence; a new SDL window is made only when
      // there is none.
      w->sdl = AdoptHostWindow();
      if (!w->sdl) w->sdl = SDL_CreateWindow(qmk::AnsiToUtf8(w->text).c_str(), x, y, width, height, flags);
      if (!w->sdl) {
        std::fprintf(stderr, "user32: cannot create a window: %s\n", SDL_GetError());
        delete w;
        return nullptr;
      }
      // The window may not have got the position and size asked for, so the real ones are read
      // back.
      SyncFromSdl(w);
      TopLevelWindows().insert(TopLevelWindows().begin(), w);
      InstallTerminationHandler();
    } else {
      // A child of a desktop window gets an SDL window of its own, unlike other children.
      if (parent->desktop && !CreateDesktopSdlWindow(w)) {
        delete w;
        return nullptr;
      }
      parent->children.insert(parent->children.begin(), w);
    }
    // From here FromHwnd accepts the handle. This must come before the messages below, whose
    // handlers call back with it.
    Live().insert(w);
  }
  if (!w->parent || w->sdl) PublishWindows();
  HWND hwnd = ToHwnd(w);
  // The structure lists height before width and y before x. The values are those after the
  // defaults were filled in, not the caller's.
  CREATESTRUCTA cs{param, instance, menu, parentHwnd, height, width, y, x, (LONG)style, windowName, className,
                   exStyle};
  // A zero from WM_NCCREATE or -1 from WM_CREATE cancels the creation. After a refused
  // WM_NCCREATE, WM_CREATE is not sent, but DestroyWindow still sends its own messages.
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A handler may have destroyed the window during WM_CREATE, so the handle is checked again
  // before use, and once more on return.
  if (FromHwnd(hwnd)) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    if (w->visible) SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
  }
  return FromHwnd(hwnd) ? hwnd : nullptr;
}

// Sends WM_DESTROY to the window, destroys its children, then sends WM_NCDESTROY, and only after
// that unlinks and frees it. Handlers can thus still use the handle during these messages.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  Window* w = FromHwnd(hwnd);
  // The flag stops a handler that calls DestroyWindow on the same window from starting over.
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  std::vector<Window*> children;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    // A copy, because each child removes itself from w->children while it is destroyed.
    children = w->children;
  }
  for (Window* c : children) DestroyWindow(ToHwnd(c));
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  if (w->parent) {
    auto& v = w->parent->children;
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
  } else {
    auto& v = TopLevelWindows();
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
  }
  // Done while w->sdl is still valid, before SDL destroys the window.
  if (w->sdl && w->parent) ForgetDesktopWindow(w);
  DestroyX11Child(w);
  if (w->sdl) SDL_DestroyWindow(w->sdl);
  Live().erase(w);
  ForgetWindowMessages(hwnd);
  // Worked out before the delete, since w cannot be read afterwards.
  bool topLevel = !w->parent || w->sdl;
  delete w;
  if (topLevel) PublishWindows();
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  return FromHwnd(hwnd) || ProviderOf(hwnd) || IsLiveForeignWindow(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  // A provider's window is answered by the provider alone; ours need every ancestor visible too.
  if (const WindowProvider* p = ProviderOf(hwnd)) return p->visible(hwnd) ? TRUE : FALSE;
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  for (Window* w = FromHwnd(hwnd); w; w = w->parent)
    if (!w->visible) return FALSE;
  // The loop does not run at all for a dead handle, so validity is tested again here.
  return FromHwnd(hwnd) ? TRUE : FALSE;
}

// Minimised state is read from SDL, so a child without its own SDL window is never iconic.
BOOL WINAPI IsIconic(HWND hwnd) {
  Window* w = FromHwnd(hwnd);
  return w && w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      // CreateWindowExA gives up on 0, so a procedure that passes WM_NCCREATE on needs this
      // answer. WM_CREATE is content with the default 0.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      if (Window* w = FromHwnd(hwnd)) {
        std::lock_guard<std::recursive_mutex> lock(WindowLock());
        // The text is copied, and null clears it. SetWindowTextA changes our windows' text through
        // this message, so a procedure that does not pass it on keeps the old title.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (w->sdl) SDL_SetWindowTitle(w->sdl, qmk::AnsiToUtf8(w->text).c_str());
        // Other processes see top-level titles in the published list, so a rename has to update
        // it.
        if (!w->parent) PublishWindows();
        return TRUE;
      }
      return FALSE;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    default:
      return 0;
  }
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Returns whether the window was visible before, not whether the call worked. For a host window
// only the visible flag changes and SDL is left alone; a window without an SDL window goes through
// ShowX11Child.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  Window* w = FromHwnd(hwnd);
  if (!w) {
    const WindowProvider* p = ProviderOf(hwnd);
    bool was = false;
    // show fills in was, so the order of these tests matters.
    return p && p->show(hwnd, cmd != SW_HIDE, &was) && was ? TRUE : FALSE;
  }
  bool was = w->visible;
  bool show = cmd != SW_HIDE;
  w->visible = show;
  if (!w->sdl) ShowX11Child(w, show);
  else if (!IsHostWindow(w)) {
    if (!show) SDL_HideWindow(w->sdl);
    else {
      SDL_ShowWindow(w->sdl);
      if (cmd == SW_SHOWMAXIMIZED) SDL_MaximizeWindow(w->sdl);
      else if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE)
        SDL_MinimizeWindow(w->sdl);
      else if (cmd == SW_RESTORE)
        SDL_RestoreWindow(w->sdl);
      if (w->parent) NoteDesktopWindowShown(w, false);
    }
  }
  // Sent only on a real change, so showing a visible window again sends nothing.
  if (was != show) SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
  return was ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) { return FromHwnd(hwnd) ? TRUE : FALSE; }

// The result starts at (0,0): a stored rect of {10,20,110,70} gives {0,0,100,50}. A handle that is
// not ours is tried as a provider's window first and as an X11 host last.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (const WindowProvider* p = ProviderOf(hwnd)) {
    RECT r;
    if (!rect || !p->rect(hwnd, &r)) return FALSE;
    *rect = {0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
  }
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w) return X11HostClientRect(hwnd, rect) ? TRUE : FALSE;
  if (!rect) return FALSE;
  if (!w->parent) SyncFromSdl(w);
  *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (const WindowProvider* p = ProviderOf(hwnd)) return rect && p->rect(hwnd, rect) ? TRUE : FALSE;
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w || !rect) return FALSE;
  if (!w->parent) {
    SyncFromSdl(w);
    *rect = w->rect;
    return TRUE;
  }
  // A child's rect is relative to its parent, so the parent's origin is added: {10,20,110,70} in a
  // top-level window at (100,100) becomes {110,120,210,170}.
  POINT o = ClientOrigin(w->parent);
  *rect = w->rect;
  OffsetRect(rect, o.x, o.y);
  return TRUE;
}

// Works out the new rect, applies it to SDL and reorders the siblings under WindowLock. Visibility
// changes and the WM_MOVE and WM_SIZE messages follow after the lock is released, and those two
// are sent only for real changes.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FromHwnd(hwnd);
  if (!w) {
    const WindowProvider* p = ProviderOf(hwnd);
    return p && p->setPos(hwnd, x, y, cx, cy, flags) ? TRUE : FALSE;
  }
  bool sized = false, moved = false;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowLock());
    // Without this, moved and sized would be judged against a rect from before the user dragged
    // the window.
    if (!w->parent) SyncFromSdl(w);
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      moved = r.left != x || r.top != y;
      // Shifts the rect without changing its size. Moving {100,100,300,200} to x 150, y 100 gives
      // {150,100,350,200}; a cy of 0 then becomes 1 and the bottom 101.
      OffsetRect(&r, x - r.left, y - r.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = std::max(cx, 1);
      cy = std::max(cy, 1);
      sized = (r.right - r.left) != cx || (r.bottom - r.top) != cy;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    w->rect = r;
    // A host window's position and size are not pushed to SDL.
    if (w->sdl && !IsHostWindow(w)) {
      if (moved) SDL_SetWindowPosition(w->sdl, r.left, r.top);
      if (sized) SDL_SetWindowSize(w->sdl, r.right - r.left, r.bottom - r.top);
      if (insertAfter == HWND_TOPMOST) SDL_SetWindowAlwaysOnTop(w->sdl, SDL_TRUE);
      if (insertAfter == HWND_NOTOPMOST) SDL_SetWindowAlwaysOnTop(w->sdl, SDL_FALSE);
    }
    if (!(flags & SWP_NOZORDER)) {
      auto& v = w->parent ? w->parent->children : TopLevelWindows();
      // Taken out before the search below, because erasing would invalidate the iterator.
      v.erase(std::remove(v.begin(), v.end(), w), v.end());
      // HWND_TOP, HWND_TOPMOST and HWND_NOTOPMOST are not live windows, so they fall through to
      // the front of the list. A live window that is not a sibling puts this one at the end.
      if (insertAfter == HWND_BOTTOM) v.push_back(w);
      else if (Window* after = FromHwnd(insertAfter)) {
        auto it = std::find(v.begin(), v.end(), after);
        v.insert(it == v.end() ? v.end() : it + 1, w);
      } else v.insert(v.begin(), w);
      if (w->sdl && !w->parent && insertAfter != HWND_BOTTOM && !(flags & SWP_NOACTIVATE) && w->visible)
        SDL_RaiseWindow(w->sdl);
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (moved) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
  if (sized) {
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top));
  }
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  // SWP_NOZORDER keeps the null insertAfter, which equals HWND_TOP, from raising the window.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Copies the stored text without sending a message to the window. Looks at our windows, then the
// provider, then windows of other processes.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!text || maxCount <= 0) return 0;
  // Leaves an empty string for the caller if the window is not found.
  text[0] = 0;
  std::string foreign;
  if (const WindowProvider* p = w ? nullptr : ProviderOf(hwnd)) foreign = p->text(hwnd);
  else if (!w && !ForeignInfo(hwnd, nullptr, &foreign, nullptr)) return 0;
  const std::string& t = w ? w->text : foreign;
  // Keeps one byte for the terminator: "Hello" with maxCount 4 gives "Hel" and returns 3.
  int n = std::min<int>((int)t.size(), maxCount - 1);
  std::memcpy(text, t.data(), n);
  text[n] = 0;
  return n;
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (const WindowProvider* p = ProviderOf(hwnd)) return (int)p->text(hwnd).size();
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  return w ? (int)w->text.size() : 0;
}

// Goes through WM_SETTEXT so that the window's own procedure sees the change first.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!FromHwnd(hwnd) && !ProviderOf(hwnd)) return FALSE;
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// Children and siblings of a window that a provider keeps (dialog controls).
static HWND ProviderRelative(HWND hwnd, UINT cmd) {
  const WindowProvider* p = ProviderOf(hwnd);
  if (!p) return nullptr;
  std::vector<HWND> list;
  // Children come straight from the window itself; the other commands need its place in its
  // parent's list, so a window without a parent gives null for them.
  if (cmd == GW_CHILD) {
    p->children(hwnd, &list);
    return list.empty() ? nullptr : list.front();
  }
  HWND parent = p->parent(hwnd);
  if (!parent) return nullptr;
  p->children(parent, &list);
  auto it = std::find(list.begin(), list.end(), hwnd);
  if (it == list.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

// Null asks for the topmost top-level window, otherwise for the topmost child. The lists are in z
// order, so that is the front entry.
HWND WINAPI GetTopWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  if (!hwnd) return TopLevelWindows().empty() ? nullptr : ToHwnd(TopLevelWindows().front());
  Window* w = FromHwnd(hwnd);
  if (!w) return ProviderRelative(hwnd, GW_CHILD);
  return !w->children.empty() ? ToHwnd(w->children.front()) : nullptr;
}

// Siblings are the parent's children, or all top-level windows when there is no parent.
// GW_HWNDNEXT moves down the z order and GW_HWNDPREV up, with null past either end.
HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w) return ProviderRelative(hwnd, cmd);
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : ToHwnd(w->children.front());
  if (cmd == GW_OWNER) return nullptr;
  auto& v = w->parent ? w->parent->children : TopLevelWindows();
  auto it = std::find(v.begin(), v.end(), w);
  // A window entered through AddWindowRecord alone is live but may be in no list.
  if (it == v.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return ToHwnd(v.front());
    case GW_HWNDLAST: return ToHwnd(v.back());
    case GW_HWNDNEXT: return it + 1 == v.end() ? nullptr : ToHwnd(*(it + 1));
    case GW_HWNDPREV: return it == v.begin() ? nullptr : ToHwnd(*(it - 1));
    default: return nullptr;
  }
}

HWND WINAPI GetParent(HWND hwnd) {
  if (const WindowProvider* p = ProviderOf(hwnd)) return p->parent(hwnd);
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  return w && w->parent ? ToHwnd(w->parent) : nullptr;
}

HWND WINAPI GetDesktopWindow() {
  // A stand-in handle that no window of ours has; nothing is drawn on it.
  static int desktop;
  return reinterpret_cast<HWND>(&desktop);
}

namespace {
// Both handles may outlive their windows, so GetForegroundWindow and GetFocus check them with
// FromHwnd before returning them. Guarded by WindowLock.
HWND g_active = nullptr;
HWND g_focus = nullptr;
}  // namespace

namespace qmuser {
// Activation also moves the focus to hwnd. Deactivation clears the pair only if hwnd is still the
// active one: if B is activated before A's deactivation arrives, B stays active.
void NoteActivation(HWND hwnd, bool active) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  if (active) g_active = g_focus = hwnd;
  else if (g_active == hwnd) g_active = g_focus = nullptr;
}
}  // namespace qmuser

HWND WINAPI GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  return FromHwnd(g_active) ? g_active : nullptr;
}
// Raises the top-level ancestor but does not touch g_active, which changes only through
// NoteActivation.
BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  Window* w = FromHwnd(hwnd);
  if (!w) return FALSE;
  while (w->parent) w = w->parent;
  if (w->sdl) SDL_RaiseWindow(w->sdl);
  return TRUE;
}
HWND WINAPI GetActiveWindow() { return GetForegroundWindow(); }
HWND WINAPI SetActiveWindow(HWND hwnd) {
  HWND prev = GetActiveWindow();
  SetForegroundWindow(hwnd);
  return prev;
}
HWND WINAPI GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  return FromHwnd(g_focus) ? g_focus : nullptr;
}
// Only records the handle and sends no focus messages. A null or dead handle leaves the focus
// where it was; the previous one is returned either way.
HWND WINAPI SetFocus(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  HWND prev = GetFocus();
  if (FromHwnd(hwnd)) g_focus = hwnd;
  return prev;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return (LONG)(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return (LONG)w->exStyle;
    case GWLP_USERDATA: return w->userData;
    default: return 0;
  }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w) return 0;
  // Read before the switch overwrites it, because the old value is the result. The nested call
  // relies on the lock being recursive.
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_ID: w->id = value; break;
    // Visibility is kept in w->visible and changed by ShowWindow, so the WS_VISIBLE bit is not
    // taken from here.
    case GWL_STYLE: w->style = (DWORD)value & ~WS_VISIBLE; break;
    case GWL_EXSTYLE:
      w->exStyle = (DWORD)value;
      // WS_EX_TOPMOST takes effect at once; the other extended bits are only stored.
      if (w->sdl) SDL_SetWindowAlwaysOnTop(w->sdl, (value & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
      break;
    case GWLP_USERDATA: w->userData = value; break;
    default: return 0;
  }
  return old;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) { return (LONG)GetWindowLongPtrA(hwnd, index); }
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) { return (LONG)SetWindowLongPtrA(hwnd, index, value); }

// Adds the window's screen origin, which is also its client origin as our windows have no frame.
// For a window at (100,50), point (5,5) becomes (105,55).
BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

// Our windows have no frame of their own: the window and client areas agree.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL) { return rect ? TRUE : FALSE; }
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }
// Nothing is marked for painting; the result only tells whether the handle is null or one of ours.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL) { return FromHwnd(hwnd) || !hwnd ? TRUE : FALSE; }
BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) { return FromHwnd(hwnd) || !hwnd ? TRUE : FALSE; }

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w) {
    DWORD pid = 0;
    if (!ForeignInfo(hwnd, nullptr, nullptr, &pid)) return 0;
    if (processId) *processId = pid;
    return pid;  // the thread is not known: the process stands for it
  }
  // processId is optional. The thread returned is the one that created the window.
  if (processId) *processId = (DWORD)getpid();
  return w->threadId;
}

// Minimises the window and does not destroy it, as on Windows.
BOOL WINAPI CloseWindow(HWND hwnd) {
  Window* w = FromHwnd(hwnd);
  if (!w) return FALSE;
  if (w->sdl) SDL_MinimizeWindow(w->sdl);
  return TRUE;
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(WindowLock());
  Window* w = FromHwnd(hwnd);
  if (!w) return 0;
  // Looked up by name each time. The lock is held to the end so that the class cannot be
  // unregistered while ci is in use.
  const ClassInfo* ci = FindClass(w->className.c_str());
  if (!ci) return 0;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(ci->wc.hCursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(ci->wc.hIcon);
    case GCL_STYLE: return ci->wc.style;
    default: return 0;
  }
}

DWORD WINAPI GetClassLongA(HWND hwnd, int index) { return (DWORD)GetClassLongPtrA(hwnd, index); }

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
  Window* w = FromHwnd(hwnd);
  // WS_EX_LAYERED must be set first, at creation or through SetWindowLongPtrA. An alpha of 255 is
  // then opaque and 0 invisible.
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  // Only whole-window opacity; a colour key has no SDL counterpart.
  if ((flags & LWA_ALPHA) && w->sdl) SDL_SetWindowOpacity(w->sdl, alpha / 255.0f);
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT*, HRGN, UINT) {
  // Our windows hold no painted contents of their own: nothing to redraw.
  return !hwnd || FromHwnd(hwnd) ? TRUE : FALSE;
}

// ---- Rectangles -------------------------------------------------------------------
BOOL WINAPI SetRect(LPRECT r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = {l, t, rt, b};
  return TRUE;
}
BOOL WINAPI SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL WINAPI CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Null, zero width and crossed edges all count as empty.
BOOL WINAPI IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// The right and bottom edges are outside: {0,0,10,10} contains (9,9) but not (10,10). Neighbouring
// rectangles therefore never share a point.
BOOL WINAPI PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
// Moves every edge outward, so the width grows by twice dx. Negative values shrink the rectangle
// and can make it empty.
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL WINAPI IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Built in a local so that d may be the same rectangle as a or b. {0,0,10,10} and {5,5,20,20}
  // give {5,5,10,10}; rectangles that only touch give an empty result and FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(d);
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL WINAPI UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle is ignored, otherwise its position would stretch the result. If both are
  // empty, the return value is FALSE.
  if (IsRectEmpty(a)) *d = *b;
  else if (IsRectEmpty(b)) *d = *a;
  else *d = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
             std::max(a->bottom, b->bottom)};
  return !IsRectEmpty(d);
}
// False if either pointer is null, even when both are.
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
