// One test's own X display: a private Xvfb (its number chosen by the server
// through -displayfd, so tests run side by side), and on request openbox as
// the window manager and trayer as the system tray. DISPLAY points at it
// while it lives; the helpers read the server through Xlib.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace qmdesk {

class XSession {
 public:
  struct Options {
    bool windowManager = false;
    bool tray = false;
  };
  explicit XSession(Options options);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Ready() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

  // The root's pixel as 0xRRGGBB.
  unsigned long RootPixel(int x, int y) const;
  // The viewable window whose _NET_WM_WINDOW_TYPE is the desktop type, 0 if none.
  ::Window FindDesktopWindow() const;
  // The ancestor of `w` that is a child of the root (its frame under a window manager).
  ::Window TopAncestor(::Window w) const;
  // Viewable children of the root, bottom first.
  std::vector<::Window> Stacking() const;
  // The root coordinates of the centre of a viewable window.
  bool CentreOf(::Window w, int* x, int* y) const;
  // The tray icon a program embedded (the window with _XEMBED_INFO whose
  // WM_CLASS name is `program`), 0 if none.
  ::Window FindTrayIcon(const char* program) const;
  // A viewable override-redirect window of `program` taller than a tooltip
  // (a popup menu), 0 if none.
  ::Window FindPopup(const char* program) const;
  // Runs xdotool with these arguments against this display; its exit code.
  int Xdotool(const std::vector<std::string>& args);
  // A mapped window filled with `rgb` (a plain X11 client of the test).
  ::Window OpenWindow(int x, int y, int w, int h, unsigned long rgb, const char* name);

 private:
  int Spawn(const std::vector<std::string>& argv);
  Display* display_ = nullptr;
  std::string name_;
  std::vector<int> children_;  // Xvfb first
};

// Polls `done` every 20 ms for up to `timeoutMs`.
template <class F>
bool WaitUntil(F done, int timeoutMs);

}  // namespace qmdesk

#include <chrono>
#include <thread>

template <class F>
bool qmdesk::WaitUntil(F done, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
