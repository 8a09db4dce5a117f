// CScreensaverApp::Render: the frame clear and widescreen viewport around the
// scene, the 3D listener, the text overlays (tuning panel, FPS line, timed
// messages) in one batch, and the frame-rate statistics.
#include <algorithm>
#include <cstdio>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/TimedTextList.h"
#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

namespace {

// Tuning values read once, at their first use.
struct OverlayState {
  bool firstFrame = true;
  // Lets the first measured rate set both extremes, so neither starts from an unrelated value.
  bool firstSample = true;
  bool valuesRead = false;
  bool panelDraw = false;
  bool panelControl = false;
  float shadowX = 0, shadowY = 0;
  D3DXCOLOR logoColour{1, 1, 1, 1};
};

// Shared by all calls of Render and kept until ResetRenderOverlayState replaces it.
OverlayState& State() {
  static OverlayState state;
  return state;
}

}  // namespace

// Makes the next Render read the tuning values again, restart the frame-rate statistics and repeat
// the memory report.
void ResetRenderOverlayState() { State() = OverlayState(); }

// Draws one frame: clear, scene, then overlays collected in m_OverlayText and sent in a single
// batch. Presenting is not done here. It returns 0 even when BeginScene fails; the frame is then
// simply not drawn or counted.
HRESULT CScreensaverApp::Render() {
  OverlayState& s = State();
  if (!s.valuesRead) {
    // Later changes to these tuning values have no effect until the state is reset, which saves
    // the lookups by name on each frame.
    s.valuesRead = true;
    s.panelDraw = m_Tuning.GetValue("Tuning.EnableDraw") > 0.5f;
    s.panelControl = m_Tuning.GetValue("EnableControl") > 0.5f;
    s.shadowX = m_Tuning.GetValue("NamesTextShadowShiftX");
    s.shadowY = m_Tuning.GetValue("NamesTextShadowShiftY");
    // The mask keeps each channel within 0 to 255 by wrapping, so 256 becomes 0.
    const int r = static_cast<int>(m_Tuning.GetValue("LogoColorR")) & 0xFF;
    const int g = static_cast<int>(m_Tuning.GetValue("LogoColorG")) & 0xFF;
    const int b = static_cast<int>(m_Tuning.GetValue("LogoColorB")) & 0xFF;
    s.logoColour = D3DXCOLOR(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
  }
  if (s.firstFrame) m_fStatsStartTime = static_cast<float>(m_AppTimer.GetTime());

  CDeviceStateManager& states = CDeviceStateManager::GetInstance();
  const float sx = m_fScreenScaleX, sy = m_fScreenScaleY;
  if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
    states.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    // Direct3D rejects a clear that asks for stencil when the depth buffer has none, and then
    // nothing would be cleared.
    if (m_dwMinStencilBits > 0) flags |= D3DCLEAR_STENCIL;
    const bool emulated = m_bWidescreenEmulation || m_bSuperWide;
    // Clear is limited to the current viewport. The first one blackens the whole target, including
    // the bars, and the second fills the picture area with the clear colour. When that colour is
    // 0, a single clear gives the same picture.
    if (emulated && m_ClearColor != 0) {
      m_pd3dDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
      m_pd3dDevice->SetViewport(&m_EmulatedViewport);
      m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
      m_pd3dDevice->SetViewport(&m_FullViewport);
    } else {
      m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
    }
    states.SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    // From now on OnInput and OnMouseMove may end the program; before the scene appears, they
    // ignore what would close it.
    m_bExitOnInput = true;
    if (emulated) m_pd3dDevice->SetViewport(&m_EmulatedViewport);

    RenderScene();

    if (m_bWidescreenEmulation) m_pd3dDevice->SetViewport(&m_FullViewport);
    if (m_bSoundsActive) UpdateSounds();

    // What the last loading frame queued must not reach the scene's first frame.
    m_OverlayText.Clear();
    if (s.panelDraw && m_bTuningPanel && s.panelControl) {
      m_pd3dDevice->SetPixelShader(nullptr);
      TuningControl::CPanelStyle style = TuningControl::CPanelStyle::FromTuning(m_Tuning, "Tuning");
      style.FontScale *= m_fOverlayTextScale;
      // The header, then the tree under the root with its current selection.
      m_Tuning.DrawPanel(m_OverlayText, style);
    }

    if (m_bShowFPS) {
      char text[32];
      std::snprintf(text, sizeof text, "FPS: %4.1f", m_fFPS);
      // The black copy is queued first and serves as the shadow. The coloured one is shifted up
      // and left for positive offsets: at scale 2 with an offset of 1, black starts at 16 and
      // colour at 14.
      m_OverlayText.AddText(text, D3DXVECTOR2(8 * sx, 8 * sy), D3DXCOLOR(0, 0, 0, 1), m_fOverlayTextScale);
      m_OverlayText.AddText(text, D3DXVECTOR2(8 * sx - s.shadowX * sx, 8 * sy - s.shadowY * sy), s.logoColour,
                            m_fOverlayTextScale);
    }

    TimedTextList& messages = TimedTextList::GetInstance();
    messages.SetShadowOffset(s.shadowX * sx, s.shadowY * sy);
    // The messages join the same overlay batch, so the single Draw below covers the panel, the
    // frame rate and the messages.
    messages.Draw(m_OverlayText);

    m_OverlayText.Draw();
    // Emptied after drawing, or the same lines would be added again on top of themselves in the
    // next frame.
    m_OverlayText.Clear();
    m_pd3dDevice->EndScene();
    ++m_nFrameCount;
    // Every measured rate counts, slow ones too: a lowest taken only from
    // rates above 1 could exceed the logged average.
    if (m_fFPS > 0.0f) {
      if (s.firstSample) {
        s.firstSample = false;
        m_fLowestFPS = m_fFPS;
        m_fHighestFPS = m_fFPS;
      }
      m_fLowestFPS = std::min(m_fLowestFPS, m_fFPS);
      m_fHighestFPS = std::max(m_fHighestFPS, m_fFPS);
    }
  }

  if (s.firstFrame) {
    s.firstFrame = false;
    // One divided by 1048576, which turns bytes into megabytes: 52428800 bytes are logged as 50.0.
    const double mb = 9.5367431640625e-07;
    LogPrintf(g_Log, "Total video memory used: %.1f\n", states.GetTotalMemory() * mb);
    LogPrintf(g_Log, " vertex buffers: %.1f\n", states.GetVertexBufferMemory() * mb);
    LogPrintf(g_Log, " index buffers: %.1f\n", states.GetIndexBufferMemory() * mb);
    LogPrintf(g_Log, " created textures: %.1f\n", states.GetCreatedTextureMemory() * mb);
    LogPrintf(g_Log, " loaded textures: %.1f\n", states.GetLoadedTextureMemory() * mb);
  }

  // The desktop is checked only in wallpaper mode and after the scene has ended, so stopping never
  // happens in the middle of a frame. A program that is already closing skips the stop and the
  // balloon.
  if (m_bWallpaperMode && HasDesktopWallpaperChanged() && m_bActive) {
    StopWallpaper();
    ShowTrayBalloon(Translate("Wallpaper has been stopped."), 3);
  }
  return 0;
}
