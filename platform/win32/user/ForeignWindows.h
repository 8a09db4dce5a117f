// Internal: windows of other programs on X11 (ForeignWindows.cpp), the hooks
// Window.cpp and the message pump call.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "win32/user/WindowInternal.h"

namespace qmuser {

// The window named by $XSCREENSAVER_WINDOW, adopted by SDL with OpenGL, for
// the program's first top-level window; NULL otherwise (no variable, not
// X11, no such window) and for every later window.
SDL_Window* AdoptHostWindow();

// A window of another program that we were handed: never moved, resized,
// shown or hidden by us.
inline bool IsHostWindow(const Window* w) { return w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FOREIGN); }

// The X11 window id `parent` stands for, when it is not one of our handles
// and names a live window on the X display; else 0.
uintptr_t X11HostWindow(HWND parent);
// Client rectangle (0, 0, width, height) of such a window.
bool X11HostClientRect(HWND host, RECT* rect);

// `w` (rect, visible already set) as an X11 child of `host`, filled with the
// class background. False when the X server refuses it.
bool CreateX11Child(Window* w, uintptr_t host, HBRUSH background);
void ShowX11Child(Window* w, bool show);
void DestroyX11Child(Window* w);  // no-op for windows that are not X11 children

// Exposures of X11 children become WM_PAINT; a child the server destroyed
// (with its host) is destroyed here too. Called by the pump.
void DrainX11Windows();

}  // namespace qmuser
