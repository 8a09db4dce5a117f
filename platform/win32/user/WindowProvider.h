// Windows that another part of the layer keeps (the GTK dialogs and their
// controls) join the window functions through this table, so one handle
// space serves SendMessageA, PostMessageA, GetWindowRect, SetWindowPos,
// ShowWindow, the window texts, IsWindow, GetParent and FindWindowExA.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qmuser {

struct WindowProvider {
  bool (*owns)(HWND hwnd);
  HWND (*parent)(HWND hwnd);                     // null for a top-level window
  bool (*rect)(HWND hwnd, RECT* screen);         // the window rectangle on the screen
  // x, y: screen for a top-level window, the parent's client area for a child.
  bool (*setPos)(HWND hwnd, int x, int y, int cx, int cy, UINT flags);
  bool (*show)(HWND hwnd, bool show, bool* wasVisible);
  bool (*visible)(HWND hwnd);
  LRESULT (*send)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::string (*text)(HWND hwnd);
  std::string (*className)(HWND hwnd);
  void (*children)(HWND parent, std::vector<HWND>* out);  // top first
  void (*topLevels)(std::vector<HWND>* out);
};

// Installs the provider (one for the process; a second call replaces it).
void SetWindowProvider(const WindowProvider* provider);
// The provider that keeps `hwnd`, or null.
const WindowProvider* ProviderOf(HWND hwnd);
const WindowProvider* CurrentProvider();

}  // namespace qmuser
