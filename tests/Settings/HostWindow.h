// A window on the private X server standing for a host's (XScreenSaver's
// window, the preview area of a settings page), and what it shows.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qmtest {

class HostWindow {
 public:
  HostWindow(int width, int height, unsigned long background = 0) : width_(width), height_(height) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, (unsigned)width, (unsigned)height, 0,
                                  0, background);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~HostWindow() {
    if (!display_) return;
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool Ok() const { return display_ && window_; }
  unsigned long Id() const { return window_; }
  void Destroy() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
  }

  // What the screen shows over the window, 0xRRGGBB, rows top-down.
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> out;
    XWindowAttributes a;
    XGetWindowAttributes(display_, window_, &a);
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), a.x, a.y, (unsigned)width_, (unsigned)height_,
                            AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) out.push_back((uint32_t)XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
  }
  // A copy of `pixels` as a PPM file, for a look.
  void Save(const std::string& path, const std::vector<uint32_t>& pixels) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (uint32_t p : pixels) out.put((char)(p >> 16)).put((char)(p >> 8)).put((char)p);
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
  int width_, height_;
};

// Starts `argv` with `env` added to this process's environment.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> all = env;
  for (char** e = environ; *e; ++e) all.push_back(*e);
  std::vector<char*> a, v;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  for (auto& s : all) v.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  v.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), v.data()) == 0 ? pid : -1;
}

// Exit status once `pid` has ended within `limit`, else -1 (still running).
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds* took = nullptr) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() - start > limit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qmtest
