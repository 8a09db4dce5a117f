/*
 * Runs a private X server with optional helper programs as child processes, and answers questions
 * about its windows and pixels over one Xlib connection. The constructor works in a fixed order:
 * server, environment, connection, window manager, tray. It waits for a sign of life from the
 * server and from both helpers, and leaves the display pointer null if one is missing, so callers
 * must check Ready() before using anything else. The lookups walk the window tree from the root
 * and treat a window that vanishes meanwhile as absent, which works because X errors are
 * swallowed. The destructor closes the connection and then ends the children in reverse order of
 * their start.
 */
#include "XSession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Handed to posix_spawnp, so children see the environment as it is at that moment, including the
// DISPLAY set by the constructor.
extern char** environ;

namespace qmdesk {

int XSession::Spawn(const std::vector<std::string>& args) {
  // posix_spawnp wants writable char pointers, so argv points into this copy, which has to live
  // until the call returns.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // Recorded for the destructor, which ends and reaps the process. A program that could not be
  // started is never added.
  children_.push_back(pid);
  return pid;
}

XSession::XSession(Options options) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // The server writes its display number to the pipe once it accepts clients.
  if (Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"}) < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  // The parent must drop its own write end. Otherwise a server that dies before writing would
  // never bring the pipe to its end, and the read loop below would block forever.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // The pipe closed without a number, so the server did not come up. With a number such as 99 the
  // display name becomes ":99".
  if (number.empty()) return;
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
  // The last argument 0 keeps a value that is already set in the environment.
  setenv("LSAN_OPTIONS", QM_DESK_LSAN_OPTIONS, 0);
  unsetenv("WAYLAND_DISPLAY");
  // Windows come and go while the tests look at them: a vanished one is no error.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) return;
  ::Window root = DefaultRootWindow(display_);
  if (options.windowManager) {
    Spawn({"openbox", "--sm-disable"});
    // A window manager that follows the EWMH standard puts this property on the root window to
    // show that it is running.
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    bool up = WaitUntil(
        [&] {
          Atom type;
          int format;
          unsigned long n, left;
          unsigned char* data = nullptr;
          // A property that does not exist also returns Success, with no items, so the item count
          // has to be tested as well.
          bool found = XGetWindowProperty(display_, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left,
                                          &data) == Success &&
                       n == 1;
          if (data) XFree(data);
          return found;
        },
        20000);
    if (!up) {
      // Clearing the pointer makes Ready() false and keeps the destructor from closing the display
      // a second time.
      XCloseDisplay(display_);
      display_ = nullptr;
      return;
    }
  }
  if (options.tray) {
    Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200", "--height", "32"});
    // A system tray announces itself by owning this selection for screen 0. A program started
    // before that would find no tray for its icon.
    Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    if (!WaitUntil([&] { return XGetSelectionOwner(display_, selection) != None; }, 20000)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
}

XSession::~XSession() {
  if (display_) XCloseDisplay(display_);
  // The server last: the clients go with it anyway.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    kill(*it, SIGTERM);
    // Blocks until the child is gone, so no process of this session outlives it.
    waitpid(*it, nullptr, 0);
  }
}

unsigned long XSession::RootPixel(int x, int y) const {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // With all bits set this is no 24-bit colour, so a failed read never equals an expected one.
  if (!image) return ~0ul;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

std::vector<::Window> XSession::Stacking() const {
  std::vector<::Window> out;
  ::Window rootReturn, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children, &n)) return out;
  // XQueryTree lists children from bottom to top and the filter keeps that order, so index 0 is
  // the lowest visible window.
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

::Window XSession::TopAncestor(::Window w) const {
  ::Window root = DefaultRootWindow(display_);
  // Climbs until the parent is the root. A window directly under the root is returned itself, and
  // one that vanishes on the way gives 0.
  for (;;) {
    ::Window rootReturn, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

namespace {
bool IsDesktopType(Display* d, ::Window w) {
  Atom type;
  int format;
  unsigned long n, left;
  unsigned char* data = nullptr;
  bool desktop = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 8, False, XA_ATOM, &type, &format,
                         &n, &left, &data) == Success &&
      data) {
    Atom want = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // Xlib hands out 32-bit format properties as an array of long, which is why the cast to Atom
    // steps correctly on 64-bit systems too. The property may list several types, so each one read
    // is compared.
    for (unsigned long i = 0; i < n; ++i) desktop = desktop || reinterpret_cast<Atom*>(data)[i] == want;
  }
  if (data) XFree(data);
  return desktop;
}

::Window FindIn(Display* d, ::Window parent) {
  ::Window rootReturn, p, *children = nullptr;
  unsigned int n = 0;
  ::Window found = 0;
  if (!XQueryTree(d, parent, &rootReturn, &p, &children, &n)) return 0;
  // Searches depth first, because a window manager may have put the desktop window inside a frame.
  // The loop ends at the first hit.
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && IsDesktopType(d, children[i]))
      found = children[i];
    else
      found = FindIn(d, children[i]);
  }
  if (children) XFree(children);
  return found;
}
}  // namespace

// Returns false and leaves the outputs alone when the window is gone or not viewable. The server
// does the translation, so enclosing frames are accounted for: a 120x120 window at (100, 100)
// without a frame gives (160, 160).
bool XSession::CentreOf(::Window w, int* x, int* y) const {
  XWindowAttributes a;
  ::Window child;
  if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return false;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), a.width / 2, a.height / 2, x, y, &child);
  return true;
}

namespace {
// WM_CLASS holds two strings, and only the instance name is compared. Both are allocated by Xlib
// and freed here.
bool IsClass(Display* d, ::Window w, const char* program) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  bool same = hint.res_name && std::strcmp(hint.res_name, program) == 0;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return same;
}

bool HasProperty(Display* d, ::Window w, const char* name) {
  int n = 0;
  Atom* atoms = XListProperties(d, w, &n);
  Atom want = XInternAtom(d, name, False);
  bool found = false;
  for (int i = 0; i < n; ++i) found = found || atoms[i] == want;
  if (atoms) XFree(atoms);
  return found;
}

// Tests a child before its descendants and returns the first match. The starting window itself is
// not tested.
template <class F>
::Window FindWhere(Display* d, ::Window parent, F match) {
  ::Window rootReturn, p, *children = nullptr;
  unsigned int n = 0;
  ::Window found = 0;
  if (!XQueryTree(d, parent, &rootReturn, &p, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i)
    found = match(children[i]) ? children[i] : FindWhere(d, children[i], match);
  if (children) XFree(children);
  return found;
}
}  // namespace

::Window XSession::FindTrayIcon(const char* program) const {
  // The tray holds embedded icons inside its own window, so the whole tree is searched and not
  // just the root's children. _XEMBED_INFO tells the icon from other windows of the same program.
  return FindWhere(display_, DefaultRootWindow(display_), [&](::Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable &&
           HasProperty(display_, w, "_XEMBED_INFO") && IsClass(display_, w, program);
  });
}

::Window XSession::FindPopup(const char* program) const {
  // Window managers do not put override-redirect windows into frames, so looking at the root's
  // children is enough.
  for (::Window w : Stacking()) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, w, &a) && a.override_redirect && a.height > 100 &&
        IsClass(display_, w, program))
      return w;
  }
  return 0;
}

int XSession::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  int pid = Spawn(all);
  if (pid < 0) return -1;
  // This child is reaped right here. If its pid stayed in the list, the destructor would signal a
  // number that may by then belong to another process.
  children_.pop_back();
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

::Window XSession::FindDesktopWindow() const { return FindIn(display_, DefaultRootWindow(display_)); }

::Window XSession::OpenWindow(int x, int y, int w, int h, unsigned long rgb, const char* name) {
  ::Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, rgb);
  XStoreName(display_, win, name);
  XSizeHints hints{};
  // Marks place and size as chosen by the user, so that a window manager honours them instead of
  // placing the window itself.
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = w;
  hints.height = h;
  XSetWMNormalHints(display_, win, &hints);
  XMapWindow(display_, win);
  // Makes sure the server has handled the requests. A window manager may still frame or move the
  // window afterwards, so callers poll for the final state.
  XSync(display_, False);
  return win;
}

}  // namespace qmdesk
