// Internal: what the rest of the platform layer needs from our windows.
#pragma once

#include <SDL2/SDL.h>

#include "windows.h"

namespace qmuser {

// Starts SDL's video and event parts once; false (with a line on stderr)
// when no video driver is available.
bool EnsureVideo();

// The SDL window that shows `hwnd`: its own for a top-level window, its
// top-level ancestor's for a child. NULL for anything that is not ours.
SDL_Window* SdlWindowOf(HWND hwnd);
HWND HwndOfSdlWindow(SDL_Window* window);

// Client rectangle of `hwnd` inside the SDL window SdlWindowOf() returns
// (x, y from the top-left, in pixels).
bool ClientRectInSdlWindow(HWND hwnd, RECT* rect);

// Turns one SDL event into the messages Windows would post (keys, mouse,
// activation, close, size); appends them to `out`. Exposed for tests.
void TranslateSdlEvent(const SDL_Event& event, void (*post)(const MSG& msg, void* ctx), void* ctx);

// Windows virtual-key code of an SDL key (0 when it has none).
int VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode);

}  // namespace qmuser
