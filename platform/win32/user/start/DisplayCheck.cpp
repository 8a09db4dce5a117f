// Linked into the programs only (not into tests): before main, a program
// that has no display to show itself on says so and ends with an error,
// instead of running unseen. QUELLMOOR_HEADLESS=1 (tests, screenshots)
// allows the invisible stand-in display and the dialogs' automatic answers.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string ProgramName() {
  char buf[256] = {};
  FILE* f = std::fopen("/proc/self/comm", "r");
  if (f) {
    if (std::fgets(buf, sizeof buf, f)) buf[std::strcspn(buf, "\n")] = 0;
    std::fclose(f);
  }
  return *buf ? buf : "quellmoor";
}

__attribute__((constructor)) void RequireDisplay() {
  const char* headless = std::getenv("QUELLMOOR_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return;
  if (Set("WAYLAND_DISPLAY")) return;
  std::string why;
  if (Set("DISPLAY")) {
    if (Display* d = XOpenDisplay(nullptr)) {
      XCloseDisplay(d);
      return;
    }
    why = std::string("DISPLAY \"") + std::getenv("DISPLAY") + "\" does not answer and WAYLAND_DISPLAY is not set";
  } else {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  std::fprintf(stderr, "%s: cannot open display: %s\n", ProgramName().c_str(), why.c_str());
  std::_Exit(1);
}

}  // namespace
