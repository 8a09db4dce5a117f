// The displays as the layer reports them (monitors here, adapters in d3d9):
// SDL's displays, plus, for tests, extra displays that copy display 0's modes
// and sit side by side to its right. QUELLMOOR_TEST_DISPLAYS=<n> asks for n
// displays in all (at most 9); SDL's offscreen driver has only one.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "win32/user/HeadlessDisplay.h"

namespace qmdisplay {

inline int RealCount() { return std::max(0, SDL_GetNumVideoDisplays()); }

inline int Count() {
  const int real = RealCount();
  if (real < 1) return real;
  const char* wanted = std::getenv("QUELLMOOR_TEST_DISPLAYS");
  if (!wanted || !*wanted) return real;
  const int n = std::atoi(wanted);
  return std::clamp(n, real, 9);
}

// The SDL display whose modes a display reports.
inline int Source(int index) { return index < RealCount() ? index : 0; }

inline int GetBounds(int index, SDL_Rect* r) {
  if (index < RealCount()) return qmheadless::Bounds(index, r);
  if (index >= Count() || GetBounds(index - 1, r) != 0) return -1;
  SDL_Rect first{};
  if (qmheadless::Bounds(0, &first) != 0) return -1;
  r->x += r->w;
  r->w = first.w;
  r->h = first.h;
  r->y = first.y;
  return 0;
}

inline int GetUsableBounds(int index, SDL_Rect* r) {
  if (index < RealCount()) return qmheadless::UsableBounds(index, r);
  return GetBounds(index, r);
}

inline int GetCurrentMode(int index, SDL_DisplayMode* m) {
  if (index >= Count()) return -1;
  return qmheadless::CurrentMode(Source(index), m);
}
inline int NumModes(int index) { return index < Count() ? qmheadless::NumModes(Source(index)) : 0; }
inline int GetMode(int index, int mode, SDL_DisplayMode* m) {
  if (index >= Count()) return -1;
  return qmheadless::Mode(Source(index), mode, m);
}

inline const char* Name(int index) {
  if (index < RealCount()) return SDL_GetDisplayName(index);
  static char names[9][32];
  if (index < 0 || index >= 9) return nullptr;
  std::snprintf(names[index], sizeof names[index], "Test display %d", index + 1);
  return names[index];
}

// The display that holds the window's centre (SDL's answer for real displays).
inline int WindowDisplayIndex(SDL_Window* window) {
  if (!window) return 0;
  const int sdl = std::max(0, SDL_GetWindowDisplayIndex(window));
  if (Count() == RealCount()) return sdl;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  const int cx = x + w / 2, cy = y + h / 2;
  for (int i = 0; i < Count(); ++i) {
    SDL_Rect r{};
    if (GetBounds(i, &r) == 0 && cx >= r.x && cx < r.x + r.w && cy >= r.y && cy < r.y + r.h) return i;
  }
  return sdl;
}

}  // namespace qmdisplay
