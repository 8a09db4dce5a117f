// CScreensaverApp: the loading screen (logo, percentage, progress bar, hotkey
// list), the loading-progress callback that keeps the window responsive, and
// the help overlay of the F1 hotkey.
#include <dxerr.h>
#include <mmsystem.h>

#include <cstdio>

#include "D3DApplication/LoadingScreenState.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/TimedTextList.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"

namespace {

// The layout must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats take 16 bytes and the colour
// 4, giving the stride of 20 that the assertion below guards.
struct BarVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
static_assert(sizeof(BarVertex) == 20);

// Draws a rectangle in screen pixels as two triangles, 0-1-2 and 0-2-3, sharing a diagonal. The
// vertices are already transformed, so no matrices apply. The caller has to set the vertex format
// and the colour stages first.
void DrawBarRect(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR color) {
  const BarVertex v[4] = {{left, top, 0, 1, color}, {right, top, 0, 1, color}, {right, bottom, 0, 1, color},
                          {left, bottom, 0, 1, color}};
  const WORD indices[6] = {0, 1, 2, 0, 2, 3};
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v, sizeof(BarVertex));
}

// D3DCOLOR keeps alpha in the top byte, then red, green and blue. For example, 0xFF2E5E93 gives
// alpha 1 and red 46 / 255, about 0.18.
D3DXCOLOR ColourFromBytes(D3DCOLOR c) {
  return D3DXCOLOR(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                   ((c >> 24) & 0xFF) / 255.0f);
}

}  // namespace

// Builds the progress line. The text serves as a printf format with one integer argument, so a
// translation with other conversions would read arguments that were never passed; the key itself
// is used then. Results longer than 255 characters are cut off.
std::string LoadingText(const std::string& translated, int percent) {
  // A translation is a format only when its conversions are the key's.
  const std::string& format = Localization::SameConversions(kLoadingKey, translated) ? translated : kLoadingKey;
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), percent);
  return text;
}

// The state is created at first use and outlives the application object, so it has to be cleared
// through ResetLoadingScreenState before loading starts afresh.
LoadingScreenState& GetLoadingScreenState() {
  static LoadingScreenState state;
  return state;
}

HelpState& GetHelpState() {
  static HelpState state;
  return state;
}

// Releases the logo and deletes the help timer before overwriting the states, because both are
// held as raw pointers and would otherwise leak.
void ResetLoadingScreenState() {
  LoadingScreenState& s = GetLoadingScreenState();
  if (s.logo) s.logo->Release();
  s = LoadingScreenState();
  HelpState& h = GetHelpState();
  delete h.timer;
  h = HelpState();
}

// Counts one step per call, whatever the arguments say, and then empties the message queue so that
// the window keeps responding during a long load.
void CScreensaverApp::OnLoadingProgress(int, int) {
  DrawLoadingScreen(1);
  MSG msg;
  // A null window handle collects the messages of every window of this thread, not just the main
  // one.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Loading cannot stop half-way in order: a close ends the process.
    if (msg.message == WM_CLOSE) {
      // No changed desktop and no ghost tray icon outlive the process.
      if (m_bWallpaperMode && m_bWallpaperReady) ReleaseWallpaper();
      ExitWithReason(3, "the window was closed while loading");
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Advances the step counter, turns it into a percentage and draws a frame if one is due. The
// finished frame goes to the loading render target, the desktop or the screen. A call that returns
// early because of a lost device does not count its steps.
void CScreensaverApp::DrawLoadingScreen(int steps) {
  if (!m_pd3dDevice) return;
  LoadingScreenState& s = GetLoadingScreenState();
  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  // This result means a lost device can be reset now. With any other failure drawing is
  // impossible, so the frame is skipped.
  if (hr == D3DERR_DEVICENOTRESET) {
    LogPrintf(g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
    ResetDevice();
  } else if (FAILED(hr)) {
    LogPrintf(g_Log, "DrawLoadingScreen FAILED: %s\n", DXGetErrorString(hr));
    return;
  }

  RECT window{};
  GetWindowRect(m_hWnd, &window);
  // Positions are laid out on an 800 by 600 grid and scaled to the window: at 1600 by 1200 both
  // factors are 2, and the text centre (400, 470) lands on (800, 940).
  const float wx = static_cast<float>(window.right - window.left) / 800.0f;
  const float wy = static_cast<float>(window.bottom - window.top) / 600.0f;

  m_uLoadingStep += static_cast<UINT>(steps);
  // An expected count of 0 falls in this case too, which keeps the division below from dividing by
  // zero.
  const bool beyond = m_uExpectedLoadingSteps == 0 || m_uLoadingStep > m_uExpectedLoadingSteps;
  uint8_t percent = 0;
  if (beyond) {
    // The 100 percent frame has already been shown, so further steps draw nothing and the logo is
    // no longer needed.
    if (s.lastPercent >= 100) {
      if (s.logo) s.logo->Release();
      s.logo = nullptr;
      return;
    }
    percent = 100;
  } else {
    // The fraction is cut off, so 2 of 3 steps show 66. The step count does not exceed the
    // expected count here, so the result fits the byte.
    percent = static_cast<uint8_t>(100.0f * static_cast<float>(m_uLoadingStep) / static_cast<float>(m_uExpectedLoadingSteps));
  }

  const float now = static_cast<float>(timeGetTime()) / 1000.0f;
  if (!s.timeSet) {
    // Dating the last frame one second back lets the first call pass the 0.05 second limit at
    // once.
    s.lastFrameTime = now - 1.0f;
    s.timeSet = true;
  }
  // Drawing costs loading time, so a frame needs a new percentage and a gap of more than 0.05
  // seconds. With 400 steps the number changes once in four calls at best. The 100 percent frame
  // is exempt from both limits.
  const bool due = percent == 100 || (percent < 100 && percent != s.lastPercent && now - s.lastFrameTime > 0.05f);
  if (!due) return;
  s.lastFrameTime = static_cast<float>(timeGetTime()) / 1000.0f;

  auto* target = static_cast<CRenderToTexture*>(m_pLoadingScreen);
  bool intoTarget = false;
  // The last frame is redirected into the render target, if that is valid, and is then not
  // presented. The redirection has to begin before the clear, and the stored result makes sure
  // EndRender follows a successful BeginRender only.
  if (percent == 100 && target && target->IsValid()) intoTarget = SUCCEEDED(target->BeginRender());
  s.lastPercent = percent;

  CDeviceStateManager& states = CDeviceStateManager::GetInstance();
  const UINT bbWidth = m_d3dsdBackBuffer.Width, bbHeight = m_d3dsdBackBuffer.Height;
  if (!s.logoTried) {
    // Set before the attempt, so a missing logo is not looked for again on every frame. The file
    // is tried first, then the embedded resource.
    s.logoTried = true;
    D3DXIMAGE_INFO info{};
    IDirect3DTexture9* logo = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileExA(m_pd3dDevice, "logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                               1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               &info, nullptr, &logo))) {
      const UINT bytes = GetTextureMemorySize(logo);
      // The texture was created by calling D3DX directly, so its size is reported to the state
      // manager by hand.
      states.AddLoadedTextureBytes(bytes);
    } else {
      logo = nullptr;
      if (FAILED(states.CreateTextureFromResourceEx(nullptr, MAKEINTRESOURCEA(103), D3DX_DEFAULT_NONPOW2,
                                                    D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                    D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &logo)))
        logo = nullptr;
    }
    s.logo = logo;
    if (logo) {
      // The logo is sized for a 1920 by 1080 screen and scaled by height, or by width when the
      // aspect is 1 or less. A back buffer of 960 by 540 gives 0.5: an 800 by 200 logo becomes 400
      // by 100 and starts at (280, 220).
      const float f = m_fCurrentAspect > 1.0f ? bbHeight / 1080.0f : bbWidth / 1920.0f;
      const int width = static_cast<int>(info.Width * f), height = static_cast<int>(info.Height * f);
      s.logoRect.left = static_cast<int>((static_cast<float>(bbWidth) - width) * 0.5f);
      s.logoRect.top = static_cast<int>((static_cast<float>(bbHeight) - height) * 0.5f);
      s.logoRect.right = s.logoRect.left + width;
      s.logoRect.bottom = s.logoRect.top + height;
      // A logo reaching too low is moved up as a whole, keeping its height, so that it stays clear
      // of the text at 470 and the bar at 499.
      if (s.logoRect.bottom > 450.0f * wy) {
        s.logoRect.bottom = static_cast<int>(450.0f * wy);
        s.logoRect.top = s.logoRect.bottom - height;
      }
    }
  }

  states.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // From here on drawing writes red, green and blue but leaves the alpha channel of the target
  // alone.
  states.SetRenderState(D3DRS_COLORWRITEENABLE, 7);
  m_pd3dDevice->BeginScene();

  if (s.logo) DXUtil::DrawAlphaRect(m_pd3dDevice, s.logoRect, s.logo, 255, false, 0xFFFFFFFF);

  // Overlay text collects until it is cleared, so the previous frame's percentage would be drawn
  // again under the new one.
  m_OverlayText.Clear();
  const std::string text = LoadingText(Translate(kLoadingKey), percent);
  m_OverlayText.AddTextAligned(text.c_str(), D3DXVECTOR2(400.0f * wx, 470.0f * wy), D3DXVECTOR2(0.5f, 0.5f),
                               D3DXCOLOR(107 / 255.0f, 35 / 255.0f, 35 / 255.0f, 1.0f), m_fOverlayTextScale * 1.5f);
  if (!m_bWallpaperMode) DrawTextLines(0xFF2E5E93, 37, 645, 15);

  // The bar needs plain vertex colours without textures, blending or depth. The manager's states
  // are saved here and brought back by PopStates after the frame is delivered; no return may be
  // added in between.
  states.PushStates();
  m_pd3dDevice->SetTexture(0, nullptr);
  m_pd3dDevice->SetTexture(1, nullptr);
  states.SetRenderState(D3DRS_ZENABLE, FALSE);
  states.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  states.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  m_pd3dDevice->SetVertexShader(nullptr);
  m_pd3dDevice->SetPixelShader(nullptr);
  m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  const float top = 499.0f * wy, bottom = 499.0f * wy + 0.002f * static_cast<float>(bbHeight);
  DrawBarRect(m_pd3dDevice, 330.0f * wx, top, 470.0f * wx, bottom, 0xFF0B2A49);
  // The filled part is drawn over the dark track, which is 140 units wide: at 50 percent it runs
  // from 330 to 400.
  DrawBarRect(m_pd3dDevice, 330.0f * wx, top, 330.0f * wx + percent / 100.0f * 140.0f * wx, bottom, 0xFFF21906);

  DrawLoadingOverlay();
  m_OverlayText.Draw();
  m_pd3dDevice->EndScene();

  if (intoTarget) {
    target->EndRender();
  } else if (m_bWallpaperMode && m_bWallpaperReady && m_pDesktop) {
    PresentToDesktop();
  } else {
    // The other monitors are served before Present, since the back buffer's contents may not
    // survive it.
    if (m_bMultiMonitor && m_wSwapChainCount > 0) CopyToOtherMonitors();
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
  }
  states.PopStates();
}

// Queues the hotkey list in two columns; nothing appears until m_OverlayText is drawn. Positions
// are cut to whole pixels. With both scales and the text factor at 1, the call from
// DrawLoadingScreen puts keys at x 37, descriptions at 57 and rows at 645, 662 and so on.
void CScreensaverApp::DrawTextLines(D3DCOLOR colour, UINT x, UINT y, UINT step) {
  const float t = GetTextSizeFactor();
  const int x1 = static_cast<int>(x * m_fScreenScaleX);
  const int x2 = static_cast<int>(20.0f * m_fScreenScaleX + x1);
  int row = static_cast<int>(y * m_fScreenScaleY);
  const int rowStep = static_cast<int>(step * m_fScreenScaleY + 2.0f * t);
  const D3DXCOLOR c = ColourFromBytes(colour);
  for (const HotkeyBinding* b : m_Hotkeys) {
    if (b->keyText.empty() || b->description.empty()) continue;
    m_OverlayText.AddTextAligned(b->keyText.c_str(), D3DXVECTOR2(static_cast<float>(x1), static_cast<float>(row)),
                                 D3DXVECTOR2(0, 1), c, m_fOverlayTextScale);
    m_OverlayText.AddTextAligned(b->description.c_str(),
                                 D3DXVECTOR2(static_cast<float>(x2), static_cast<float>(row)), D3DXVECTOR2(0, 1), c,
                                 m_fOverlayTextScale);
    row += rowStep;
  }
}

void CScreensaverApp::DrawLoadingOverlay() {}

int CScreensaverApp::GetConsoleValue() {
  TimedTextList* list = TimedTextList::PeekInstance();
  return list ? list->GetFirstAlpha() : 0;
}

// Shows the hotkey help, or makes it fade early if it is already visible. The rows are handed to
// TimedTextList, which Render draws, so this can run outside a scene. The timer measures the time
// since the help was last started and decides between the two cases.
void CScreensaverApp::DrawTitle() {
  HelpState& help = GetHelpState();
  const float t = GetTextSizeFactor();
  if (!help.timer) help.timer = new CLocalTimer(GetGlobalTimer(), 1.0f, 0.0f);
  TimedTextList& list = TimedTextList::GetInstance();
  if (help.firstCall || help.timer->GetTime() > 7.0) {
    const float x1 = static_cast<float>(static_cast<int>(37.0f * m_fScreenScaleX));
    const float x2 = static_cast<float>(static_cast<int>(20.0f * m_fScreenScaleX + x1));
    float row = static_cast<float>(static_cast<int>(100.0f * m_fScreenScaleY));
    const float rowStep = static_cast<float>(static_cast<int>(15.0f * m_fScreenScaleY + 2.0f * t));
    const int r = static_cast<int>(m_Tuning.GetValue("LogoColorR")) & 0xFF;
    const int g = static_cast<int>(m_Tuning.GetValue("LogoColorG")) & 0xFF;
    const int b = static_cast<int>(m_Tuning.GetValue("LogoColorB")) & 0xFF;
    const D3DXCOLOR colour(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    float delay = 0.0f, duration = 7.0f;
    for (const HotkeyBinding* binding : m_Hotkeys) {
      if (binding->keyText.empty() || binding->description.empty()) continue;
      list.Add(binding->keyText, x1, row, colour, m_fOverlayTextScale, delay, duration);
      list.Add(binding->description, x2, row, colour, m_fOverlayTextScale, delay, duration);
      row += rowStep;
      // Later rows appear later but last less long, so the list builds from the top and vanishes
      // from the bottom: row 0 runs from 0 to 7 seconds, row 2 from 0.2 to 6.7.
      delay += 0.1f;
      duration -= 0.25f;
    }
    help.startDelay = delay;
    help.duration = duration;
    help.firstCall = false;
    help.timer->SetTime(0.0f);
    return;
  }
  const float fi = list.GetFadeInTime(), fo = list.GetFadeOutTime();
  const float h = static_cast<float>(help.timer->GetTime());
  const float G = help.startDelay, D = help.duration;
  // Acts only after the last row has faded in and before it starts to fade out. With four rows G
  // is 0.4 and D is 6; fade times of 0.5 would allow 0.9 to 5.9 seconds.
  if (fi + G < h && h < D + G - fo) {
    const float shift = D + G + fi - fo - h;
    // Moving the start times back makes the rows older. In that example a press at 2 seconds gives
    // a shift of 4.4 and sets the timer to 6.4, past the allowed span, so another press changes
    // nothing until 7 seconds have gone by.
    for (int i = 0; i < list.GetCount(); ++i) list.SetStartTime(i, list.GetStartTime(i) - shift);
    help.timer->SetTime(h + shift);
  }
}
