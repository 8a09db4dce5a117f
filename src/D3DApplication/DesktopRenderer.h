// Puts rendered frames behind the desktop icons (the wallpaper's
// render-to-desktop path).
#pragma once

#include <windows.h>

class DesktopRenderer {
 public:
  // Shows one frame: width x height X8R8G8B8 pixels, rows packed.
  virtual HRESULT Present(const void* pixels) = 0;
  // Makes the renderer visible wherever the desktop shows `colourKey`.
  virtual HRESULT Show(DWORD colourKey) { (void)colourKey; return 0; }
  virtual bool IsReady() { return m_bReady; }
  // True when frames arrive already converted to YUV by the overlay shader.
  virtual void SetYuvInput(bool yuv) { m_bYuvInput = yuv; }

 protected:
  ~DesktopRenderer() = default;  // renderers are never deleted through the base
  bool m_bReady = false;
  bool m_bYuvInput = false;
};
