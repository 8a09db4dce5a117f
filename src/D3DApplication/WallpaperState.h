// The wallpaper mode's hold on the user's desktop: saves the wallpaper, its
// style and the background colour, switches them to the player's picture and
// the overlay key colour, owns the desktop renderers, and puts the user's
// settings back.
#pragma once

#include <windows.h>

#include <string>

#include "D3DApplication/DesktopRenderer.h"

class OverlayRenderer;
class BitBltRenderer;

class WallpaperState {
 public:
  // Red 16, green 0, blue 16: reads alike as a COLORREF and an X8R8G8B8 pixel.
  static constexpr COLORREF kKeyColour = 0x100010;

  WallpaperState();
  ~WallpaperState();
  WallpaperState(const WallpaperState&) = delete;
  WallpaperState& operator=(const WallpaperState&) = delete;

  // Creates and initialises the overlay renderer for frames of that size.
  HRESULT CreateOverlayRenderer(int width, int height);
  // Remembers the user's background colour, wallpaper style and wallpaper.
  HRESULT Save();
  // Stretched style, the player's background picture, repaint.
  HRESULT Apply();
  // Shows the current renderer keyed on the key colour and switches the
  // desktop background to it.
  HRESULT ShowOverlay();
  HRESULT Present(const void* pixels);
  // Puts back what the user had, leaving what the user changed meanwhile.
  HRESULT Restore();
  // Releases the renderers' system resources and forgets them.
  void ReleaseRenderers();
  bool IsActive() const { return m_bActive; }
  // True unless WallpaperStyle reads exactly "2".
  static bool StyleChangedByUser();

  bool m_bActive = false;
  DesktopRenderer* m_pCurrentRenderer = nullptr;
  OverlayRenderer* m_pOverlayRenderer = nullptr;
  BitBltRenderer* m_pGdiRenderer = nullptr;
  bool m_bSaved = false;
  COLORREF m_SavedBackground = 0;
  std::string m_strSavedWallpaper;
  std::string m_strBackgroundPicture;
  std::string m_strSavedStyle;
  COLORREF m_AppliedKey = 0;
  bool m_bColourSwitching = false;
};
