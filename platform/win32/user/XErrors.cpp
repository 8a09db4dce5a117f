// The layer's Xlib error handler.
// - A trap (XErrorTrap) of this thread on the erring display notes the error.
// - BadWindow or BadDrawable naming a host window, or any error while a host
//   window turns out to be gone (asked on a connection of this file), means
//   the host went: one line on stderr, the pump closes the program's windows
//   (TakeHostWindowGone), and every later error is dropped while it ends.
// - Anything else goes down the chain of handlers we replaced (SDL's safety
//   net, GDK's, Xlib's default), each of which may have kept ours as its own
//   predecessor: a re-entry goes one step further down instead of round.
#include "win32/user/XErrors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace qmuser {
namespace {

constexpr int kMaxHosts = 8;
std::atomic<unsigned long> g_hosts[kMaxHosts];
std::atomic<bool> g_hostGone{false};    // for the pump
std::atomic<bool> g_closing{false};     // errors are dropped from now on
std::atomic<bool> g_reported{false};

thread_local Display* t_trapDisplay = nullptr;
thread_local int t_trapError = 0;
thread_local int t_chainDepth = 0;

// The handlers that were on top whenever we put ours back, oldest first.
std::mutex g_chainLock;
std::vector<XErrorHandler>& Chain() {
  static auto* chain = new std::vector<XErrorHandler>();
  return *chain;
}

// Asks about hosts only here, never on the connection in error.
std::mutex g_probeLock;
Display* g_probe = nullptr;

bool IsHost(unsigned long id) {
  if (id == 0) return false;
  for (auto& h : g_hosts)
    if (h.load() == id) return true;
  return false;
}

bool AnyHost() {
  for (auto& h : g_hosts)
    if (h.load() != 0) return true;
  return false;
}

// True when a host window no longer exists.
bool HostGoneByProbe(Display* erring) {
  std::unique_lock<std::mutex> lock(g_probeLock, std::try_to_lock);
  if (!lock.owns_lock() || !g_probe || g_probe == erring) return false;
  for (auto& h : g_hosts) {
    unsigned long id = h.load();
    if (!id) continue;
    XErrorTrap trap(g_probe);
    XWindowAttributes a;
    Status ok = XGetWindowAttributes(g_probe, (::Window)id, &a);
    if (trap.Failed() || !ok) return true;
  }
  return false;
}

void MarkGone(const XErrorEvent* e) {
  g_closing.store(true);
  g_hostGone.store(true);
  if (g_reported.exchange(true)) return;
  if (e)
    std::fprintf(stderr, "user32: X error %d (request %d) on 0x%lx: the host window is gone; closing\n",
                 e->error_code, e->request_code, e->resourceid);
  else
    std::fprintf(stderr, "user32: the host window is gone; closing\n");
}

int OnXError(Display* d, XErrorEvent* e) {
  if (t_trapDisplay && t_trapDisplay == d) {
    if (!t_trapError) t_trapError = e->error_code;
    return 0;
  }
  if (t_chainDepth == 0) {
    if (g_closing.load()) return 0;
    const bool onHost = (e->error_code == BadWindow || e->error_code == BadDrawable) && IsHost(e->resourceid);
    if (onHost || (AnyHost() && HostGoneByProbe(d))) {
      MarkGone(e);
      return 0;
    }
  }
  XErrorHandler next = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_chainLock);
    int at = (int)Chain().size() - 1 - t_chainDepth;
    if (at >= 0) next = Chain()[(size_t)at];
  }
  if (!next) return 0;
  ++t_chainDepth;
  int r = next(d, e);
  --t_chainDepth;
  return r;
}

}  // namespace

void InstallXErrorHandler() {
  std::lock_guard<std::mutex> lock(g_chainLock);
  XErrorHandler top = XSetErrorHandler(OnXError);
  if (top != OnXError && top) Chain().push_back(top);
}

void AddHostXWindow(unsigned long xid) {
  if (!xid || IsHost(xid)) return;
  {
    std::lock_guard<std::mutex> lock(g_probeLock);
    if (!g_probe) g_probe = XOpenDisplay(nullptr);
  }
  for (auto& h : g_hosts) {
    unsigned long empty = 0;
    if (h.compare_exchange_strong(empty, xid)) break;
  }
  InstallXErrorHandler();
}

void RemoveHostXWindow(unsigned long xid) {
  for (auto& h : g_hosts) {
    unsigned long id = xid;
    h.compare_exchange_strong(id, 0);
  }
}

void NoteHostWindowGone() { MarkGone(nullptr); }

bool TakeHostWindowGone() { return g_hostGone.exchange(false); }

XErrorTrap::XErrorTrap(Display* d) : d_(d), outer_(t_trapDisplay), outerError_(t_trapError) {
  InstallXErrorHandler();
  XSync(d_, False);
  t_trapDisplay = d_;
  t_trapError = 0;
}

bool XErrorTrap::Failed() {
  XSync(d_, False);
  return t_trapError != 0;
}

XErrorTrap::~XErrorTrap() {
  XSync(d_, False);
  t_trapDisplay = outer_;
  t_trapError = outerError_;
}

}  // namespace qmuser
