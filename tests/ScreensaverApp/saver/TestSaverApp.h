// The test screensaver: a CScreensaverApp with short name "SaverTest" whose
// loading reports a few steps and loads no scene, and whose scene is a known
// picture (top half RGB 32, 64, 192; bottom half a grey of 25 per second).
#pragma once

#include <atomic>

#include "D3DApplication/ScreensaverAppInclude.h"

class CTestSaverApp : public CScreensaverApp {
 public:
  static constexpr UINT kLoadingSteps = 5;
  static constexpr D3DCOLOR kTopColour = 0xFF2040C0;

  explicit CTestSaverApp(const std::string& commandLine);

  HRESULT FrameMove() override { return 0; }
  HRESULT LoadScene() override;
  void DeleteSceneObjects() override {}
  HRESULT RenderScene() override;

  // The grey level of the bottom half at frame-clock time t.
  static int GreyAt(double t);
  std::atomic<int> m_nScenesRendered{0};
};
