/*
 * Render clears the back buffer in two rectangles, a fixed colour above and GreyAt of the frame
 * timer below: time 2 gives 50, and 10.2 or later stays at 255.
 */
#include "FrameTestApp.h"

#include <algorithm>
#include <cmath>

#include "Utils/Timer.h"

BYTE FrameTestApp::GreyAt(double t) { return (BYTE)std::min(255L, std::lround(25.0 * t)); }

HRESULT FrameTestApp::Render() {
  const LONG w = (LONG)m_d3dpp.BackBufferWidth, h = (LONG)m_d3dpp.BackBufferHeight;
  const D3DRECT top{0, 0, w, h / 2}, bottom{0, h / 2, w, h};
  BYTE g = GreyAt(m_pFrameTimer->GetTime());
  m_pd3dDevice->Clear(1, &top, D3DCLEAR_TARGET, kTopColour, 1.0f, 0);
  m_pd3dDevice->Clear(1, &bottom, D3DCLEAR_TARGET, D3DCOLOR_XRGB(g, g, g), 1.0f, 0);
  return 0;
}
