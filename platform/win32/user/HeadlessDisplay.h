// SDL's displays as the layer reports them. The offscreen driver has one
// display of a fixed 1024x768 whose mode list holds no usable mode; there
// QUELLMOOR_DISPLAY_SIZE=WxH sets the display's size, and the mode list is
// the current mode alone.
#pragma once

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmheadless {

inline bool Offscreen() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") == 0;
}

// The size QUELLMOOR_DISPLAY_SIZE asks for (both at least 1), or false.
inline bool RequestedSize(int* w, int* h) {
  const char* text = std::getenv("QUELLMOOR_DISPLAY_SIZE");
  int x = 0, y = 0;
  char rest = 0;
  if (!text || std::sscanf(text, "%dx%d%c", &x, &y, &rest) != 2 || x < 1 || y < 1 || x > 16384 || y > 16384)
    return false;
  *w = x;
  *h = y;
  return true;
}

inline int CurrentMode(int display, SDL_DisplayMode* m) {
  int r = SDL_GetCurrentDisplayMode(display, m);
  int w, h;
  if (r == 0 && Offscreen() && RequestedSize(&w, &h)) {
    m->w = w;
    m->h = h;
  }
  return r;
}

inline int Bounds(int display, SDL_Rect* r) {
  int rc = SDL_GetDisplayBounds(display, r);
  int w, h;
  if (rc == 0 && Offscreen() && RequestedSize(&w, &h)) {
    r->w = w;
    r->h = h;
  }
  return rc;
}

inline int UsableBounds(int display, SDL_Rect* r) {
  if (Offscreen()) return Bounds(display, r);
  return SDL_GetDisplayUsableBounds(display, r);
}

inline int NumModes(int display) {
  if (Offscreen()) return SDL_GetNumVideoDisplays() > display ? 1 : 0;
  return SDL_GetNumDisplayModes(display);
}

inline int Mode(int display, int index, SDL_DisplayMode* m) {
  if (Offscreen()) return index == 0 ? CurrentMode(display, m) : -1;
  return SDL_GetDisplayMode(display, index, m);
}

}  // namespace qmheadless
