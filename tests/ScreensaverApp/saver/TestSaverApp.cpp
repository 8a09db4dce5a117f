/*
 * Runs the application framework without meshes or textures: loading only ticks the progress
 * counter, and each frame is two partial clears of the render target, so the frame clock alone
 * decides what a pixel shows.
 */
#include "TestSaverApp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Utils/Log.h"

CTestSaverApp::CTestSaverApp(const std::string& commandLine) : CScreensaverApp(commandLine) {
  m_strShortName = "SaverTest";
  m_strScreensaverName = m_strShortName + " 3D Screensaver";
  m_strWallpaperName = m_strShortName + " 3D Wallpaper";
  m_strDataFileBaseName = "savertest";
}

HRESULT CTestSaverApp::LoadScene() {
  // Set before the first progress call and equal to the number of calls the loop makes.
  m_uExpectedLoadingSteps = kLoadingSteps;
  // QM_TESTSAVER_STEP_MS stretches the loading, so a test can act during it.
  const char* stepMs = std::getenv("QM_TESTSAVER_STEP_MS");
  for (UINT i = 0; i < kLoadingSteps; ++i) {
    if (stepMs) {
      LogPrintf(g_Log, "SaverTest loading step %u\n", i + 1);
      Sleep(static_cast<DWORD>(std::atoi(stepMs)));
    }
    OnLoadingProgress(0, 0);
  }
  return S_OK;
}

// Rounds to nearest and caps at 255: 2.5 s gives 62.5, so 63, and from 10.2 s on the result stays
// 255.
int CTestSaverApp::GreyAt(double t) { return std::min(255, static_cast<int>(std::lround(25.0 * t))); }

HRESULT CTestSaverApp::RenderScene() {
  D3DVIEWPORT9 vp{};
  m_pd3dDevice->GetViewport(&vp);
  // Both rectangles share this edge, so no row is left uncleared; of 601 rows the bottom gets 301.
  const LONG middle = static_cast<LONG>(vp.Y + vp.Height / 2);
  const D3DRECT top{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width), middle};
  const D3DRECT bottom{static_cast<LONG>(vp.X), middle, static_cast<LONG>(vp.X + vp.Width),
                       static_cast<LONG>(vp.Y + vp.Height)};
  const int grey = GreyAt(m_pFrameTimer ? m_pFrameTimer->GetTime() : 0.0);
  m_pd3dDevice->Clear(1, &top, D3DCLEAR_TARGET, kTopColour, 1.0f, 0);
  m_pd3dDevice->Clear(1, &bottom, D3DCLEAR_TARGET, D3DCOLOR_XRGB(grey, grey, grey), 1.0f, 0);
  ++m_nScenesRendered;
  return S_OK;
}
