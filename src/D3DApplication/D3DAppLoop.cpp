// CD3DApplication: the message loop, the frame limiter, one frame with its
// fade, and presentation (with the copy to the other monitors).

#include <dxerr.h>
#include <mmsystem.h>

#include <cmath>

#include "D3DApplication/d3dapp.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// Runs the program from its message queue and uses idle time for frames. Run draws a frame ahead,
// holds it until the limiter says it is due, then presents it, so m_bPresented links RenderFrame
// to PresentFrame. RenderFrame also handles lost devices, the fade from the loading screen and the
// frame rate figure. Presentation goes to the desktop in wallpaper mode, otherwise through the
// device, after the picture has been cropped and copied to any other monitors.
CD3DApplication::HeartbeatKind CD3DApplication::HeartbeatDue(bool haveClient, float t, float last) {
  // Both limits are exclusive: a gap of 300 sends nothing, 301 a keep-alive and 1801 a page view.
  if (!haveClient || t - last <= 300.0f) return HEARTBEAT_NONE;
  return t - last > 1800.0f ? HEARTBEAT_PAGEVIEW : HEARTBEAT_KEEPALIVE;
}

INT CD3DApplication::Run() {
  if (m_bTestingMode) return RunTestingMode();
  MSG msg{};
  // This peek fills msg before the first loop test without taking the message, so an ordinary
  // first message is still dispatched below.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  while (msg.message != WM_QUIT) {
    // Messages come first: idle work and frames run when the queue is empty.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      OnIdle();
      PollMonitorPower();
      switch (HeartbeatDue(m_pAnalytics != nullptr, (float)m_pRunTimer->GetTime(), m_fLastHeartbeat)) {
        case HEARTBEAT_PAGEVIEW:
          m_pAnalytics->SendPageView(m_strPageText);
          m_fLastHeartbeat = (float)m_pRunTimer->GetTime();
          break;
        case HEARTBEAT_KEEPALIVE:
          m_pAnalytics->SendEvent("supportSession");
          m_fLastHeartbeat = (float)m_pRunTimer->GetTime();
          break;
        case HEARTBEAT_NONE:
          break;
      }
      if (m_bActive && m_bReady) {
        // A new frame is drawn after the previous one went out. While a finished frame waits for
        // its time, m_bPresented is false and the passes of this loop do not draw it again.
        if (m_bPresented && FAILED(RenderFrame())) {
          m_bActive = 0;
          PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        }
        // IsFrameDue consumes the interval as it answers, so it stands first and the limiter keeps
        // its rhythm even when ShouldRender refuses. ShouldRender's system query is then made for
        // due frames alone.
        if (IsFrameDue() && ShouldRender()) {
          PresentFrame();
          m_bPresented = true;
        } else {
          PreciseSleep(1);
          m_bPresented = false;
        }
        if (m_nMonitorPowerOffTimeout != 0) StepMonitorCountdown(DXUtil::Timer(DXUtil::TIMER_GETAPPTIME));
      } else {
        PreciseSleep(100);
      }
      // Placed outside the active test, so the countdown also runs while rendering is stopped.
      if (m_nSuspendTimeout != 0) StepSuspendCountdown(timeGetTime());
    }
    if (m_bMonitorOff) PreciseSleep(500);
  }
  return (INT)msg.wParam;
}

bool CD3DApplication::IsFrameDue() {
  if (!m_pLimiterTimer) m_pLimiterTimer = new CMultimediaTimer();
  double t = m_pLimiterTimer->GetTime();
  // The limit must be above zero. At 50 frames per second the interval is 0.02: a time of 0.025
  // leaves 0.005, and 0.07 leaves 0.01, so missed frames are dropped and not made up in a burst.
  double interval = 1.0 / m_fFPSLimit;
  if (t >= interval) {
    // Keeping the remainder keeps the phase: the long-run rate is the limit.
    m_pLimiterTimer->SetTime((float)std::fmod(t, interval));
    return true;
  }
  return false;
}

bool CD3DApplication::ShouldRender() {
  if (!m_bWallpaperMode) return true;
  if (!m_bMonitorOn) return false;
  BOOL running = FALSE;
  // If the system cannot tell whether a screen saver is running, the wallpaper goes on drawing.
  if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return true;
  return !running;
}

// Returns 0 for a lost or resettable device, because Run answers a failure code by closing the
// window.
HRESULT CD3DApplication::RenderFrame() {
  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) {
    m_pFrameTimer->Pause();
    // The device may stay lost for a long time, so the next check is delayed instead of spinning.
    PreciseSleep(100);
    return 0;
  }
  if (hr == D3DERR_DEVICENOTRESET) {
    ResetDevice();
    return 0;
  }
  if (FAILED(hr)) {
    LogPrintf(g_Log, "TestCooperativeLevel FAILED: %s\n", DXGetErrorStringA(hr));
    return hr;
  }
  m_pFrameTimer->Update();
  hr = FrameMove();
  if (FAILED(hr)) return hr;

  if (m_bWallpaperMode && m_bWallpaperReady && m_pDesktop) RetargetToWallpaper();

  hr = Render();
  if (FAILED(hr)) return hr;

  // Above 254/255 the overlay would be less than one step of 8-bit alpha. A level of 0.25 gives an
  // overlay alpha of 0.75, passed to the loading picture as 191.
  if (m_fFadeLevel < 254.0f / 255.0f) {
    m_FadeColor[3] = 1.0f - m_fFadeLevel;
    if (m_pLoadingScreen && m_pLoadingScreen->IsValid()) {
      D3DVIEWPORT9 vp{};
      m_pd3dDevice->GetViewport(&vp);
      // The overlay opens a scene of its own, so Render must have ended its scene by now.
      m_pd3dDevice->BeginScene();
      if (!m_pLoadingScreen->GetTexture()) m_pLoadingScreen->CreateTexture();
      RECT r{0, 0, (LONG)(vp.Width - vp.X), (LONG)(vp.Height - vp.Y)};
      DXUtil::DrawAlphaRect(m_pd3dDevice, r, m_pLoadingScreen->GetTexture(), (BYTE)(int)(m_FadeColor[3] * 255.0f),
                            true, 0xFFFFFFFF);
      m_pd3dDevice->EndScene();
    } else {
      DrawFadeQuad(m_pd3dDevice, D3DXCOLOR(m_FadeColor[0], m_FadeColor[1], m_FadeColor[2], m_FadeColor[3]),
                   (float)m_d3dpp.BackBufferWidth, (float)m_d3dpp.BackBufferHeight);
    }
  } else if (m_pLoadingScreen) {
    LogPrintf(g_Log, "Deleting splash screen\n");
    delete m_pLoadingScreen;
    m_pLoadingScreen = nullptr;
  }

  ++m_dwFrameCount;
  ++m_dwFramesInWindow;
  if (!m_pFpsTimer) m_pFpsTimer = new CMultimediaTimer();
  float t = (float)m_pFpsTimer->GetTime();
  // The rate is averaged over a little more than one second: 61 frames in 1.02 seconds give about
  // 59.8.
  if (t - m_fFpsWindowStart > 1.0f) {
    m_fFPS = (float)m_dwFramesInWindow / (t - m_fFpsWindowStart);
    m_fFpsWindowStart = t;
    m_dwFramesInWindow = 0;
  }

  // Releases the frame clock that InitializeDevice paused and starts the run time here, so neither
  // includes loading.
  if (m_bFirstFrame) {
    m_bFirstFrame = false;
    m_pFrameTimer->Resume();
    m_pRunTimer->SetTime(0);
  }
  return 0;
}

// Blend, depth and stage states go through the manager and are popped at the end. The viewport,
// texture, vertex format and shaders are set on the device directly, so later drawing must set its
// own.
void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& colour, float width, float height) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.PushStates();
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  D3DCOLOR c = (D3DCOLOR)colour;
  // The positions are already in pixels, with rhw 1, and bypass transformation. Starting at -1
  // makes the quad cover the first row and column.
  const Vertex v[4] = {{-1, -1, 0, 1, c}, {width, -1, 0, 1, c}, {width, height, 0, 1, c}, {-1, height, 0, 1, c}};
  const WORD indices[6] = {0, 1, 2, 0, 2, 3};
  D3DVIEWPORT9 vp{0, 0, (DWORD)width, (DWORD)height, 0.0f, 1.0f};
  device->SetViewport(&vp);
  sm.SetRenderState(D3DRS_ZENABLE, FALSE);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_COLORVERTEX, TRUE);
  device->BeginScene();
  device->SetTexture(0, nullptr);
  // Through the cache, so the pop restores them: the scene's next frame
  // sets its stage states through the cache too.
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  for (DWORD stage = 1; stage <= 2; ++stage) {
    sm.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  device->SetVertexDeclaration(nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v, sizeof(Vertex));
  device->EndScene();
  sm.PopStates();
}

// The result of Present is not passed on; a device lost here is noticed by TestCooperativeLevel in
// the next RenderFrame.
HRESULT CD3DApplication::PresentFrame() {
  if (m_bWallpaperMode && m_bWallpaperReady && m_pDesktop) {
    PresentToDesktop();
    return 0;
  }
  // The copy must come before Present, because the discard swap effect leaves the back buffer
  // contents undefined afterwards.
  if (m_bMultiMonitor) CopyToOtherMonitors();
  // The finer timer period is requested just around Present, and timeEndPeriod must get the same
  // value to balance it.
  if (m_uTimerResolution) timeBeginPeriod(m_uTimerResolution);
  m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
  if (m_uTimerResolution) timeEndPeriod(m_uTimerResolution);
  return 0;
}

// A screen that fails is logged and skipped so the others still get their picture; the result
// reflects the last call made in the loop.
HRESULT CD3DApplication::CopyToOtherMonitors() {
  IDirect3DSwapChain9* mainChain = nullptr;
  HRESULT hr = m_pd3dDevice->GetSwapChain(m_wSwapChainCount ? 0 : m_dwCurrentMonitor, &mainChain);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
    return hr;
  }
  IDirect3DSurface9* source = nullptr;
  hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
    mainChain->Release();
    return hr;
  }
  D3DSURFACE_DESC sd{};
  source->GetDesc(&sd);
  D3DTEXTUREFILTERTYPE filter =
      (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                    : D3DTEXF_POINT;
  UINT count = m_wSwapChainCount ? m_pD3D->GetAdapterCount() : m_d3dCaps.NumberOfAdaptersInGroup;
  WORD next = 0;
  for (UINT i = 0; i < count; ++i) {
    if (i == m_dwCurrentMonitor) continue;
    IDirect3DSwapChain9* chain = nullptr;
    // Marks a chain obtained from GetSwapChain, which adds a reference to be released here. Chains
    // from m_pSwapChains are borrowed and stay with the application until Cleanup.
    bool own = false;
    if (m_wSwapChainCount && next < m_wSwapChainCount && m_pSwapChains[next]) {
      // InitializeDevice stored the chains in adapter order without the current monitor, so next
      // advances in step with i.
      chain = m_pSwapChains[next++];
    } else {
      if (m_wSwapChainCount) ++next;
      hr = m_pd3dDevice->GetSwapChain(i, &chain);
      if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        continue;
      }
      own = true;
    }
    IDirect3DSurface9* target = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
    if (FAILED(hr)) {
      LogPrintf(g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
      if (own) chain->Release();
      continue;
    }
    D3DSURFACE_DESC td{};
    target->GetDesc(&td);
    RECT r;
    // Width of a full-height source strip with the target's proportions. For a 1920x1080 source
    // and a 1280x1024 target it is 1350, so columns 285 to 1635 are copied.
    float w = (float)sd.Height / (float)td.Height * (float)td.Width;
    if (w < (float)sd.Width) {
      LONG left = (LONG)std::floor(((float)sd.Width - w) * 0.5f);
      r = {left, 0, (LONG)((float)left + w), (LONG)sd.Height};
    } else {
      // A wider target loses rows instead: for 2560x1080 the strip is 810 high and rows 135 to 945
      // are copied.
      float h = (float)sd.Width / (float)td.Width * (float)td.Height;
      LONG top = (LONG)std::floor(((float)sd.Height - h) * 0.5f);
      r = {0, top, (LONG)sd.Width, (LONG)((float)top + h)};
    }
    hr = m_pd3dDevice->StretchRect(source, &r, target, nullptr, filter);
    if (FAILED(hr)) LogPrintf(g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
    // Additional chains need their own Present; the heads of an adapter group are shown by the
    // device's Present in PresentFrame.
    if (m_wSwapChainCount) chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    target->Release();
    if (own) chain->Release();
  }
  source->Release();
  mainChain->Release();
  return hr;
}
