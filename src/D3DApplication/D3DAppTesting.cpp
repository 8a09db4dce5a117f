// CD3DApplication: the testing mode, a fixed-step run that saves numbered
// JPEG screenshots at given scene times and ends.

#include "D3DApplication/Screenshot.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

INT CD3DApplication::RunTestingMode() {
  // With the debug clock the speed is the fixed step of every frame.
  m_pFrameTimer->SetSpeed(0.04f);
  for (int shot = 1; m_nTestShotCount != 0 && shot <= m_nTestShotCount; ++shot) {
    long long frames = (long long)(shot == 1 ? m_nTestFirstShotDelay : m_nTestShotInterval) * 25;
    for (long long f = 0; f < frames; ++f) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return 1;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      RenderFrame();
      PresentFrame();
    }
    PresentFrame();
    PresentFrame();
    std::string name = Format("%s%.2i.jpg", GetShortName().c_str(), shot);
    try {
      Screenshot(m_dwCurrentMonitor, m_bMultiMonitor, m_pd3dDevice, nullptr, name.c_str());
    } catch (const ScreenshotError& e) {
      // A shot that cannot be saved is skipped; the run goes on.
      LogPrintf(g_Log, "%s\n", e.what());
    }
  }
  Cleanup();
  return 0;
}
