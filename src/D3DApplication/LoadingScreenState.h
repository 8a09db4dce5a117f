// Process-wide state of the loading screen, the help overlay and the frame
// overlays: each keeps its value for the whole run.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <string>

class CTimer;

struct LoadingScreenState {
  uint8_t lastPercent = 255;  // 255: nothing shown yet, counts as already shown
  float lastFrameTime = 0;    // seconds of timeGetTime
  bool timeSet = false;
  IDirect3DTexture9* logo = nullptr;
  RECT logoRect{};
  bool logoTried = false;
};

struct HelpState {
  CTimer* timer = nullptr;
  bool firstCall = true;
  float duration = 7.0f;    // D
  float startDelay = 0.0f;  // G
};

// The loading screen's percentage line from the translation of kLoadingKey.
inline const std::string kLoadingKey = "Loading... %.1i%%";
std::string LoadingText(const std::string& translated, int percent);

LoadingScreenState& GetLoadingScreenState();
HelpState& GetHelpState();
// Back to the start-of-run state (tests run several applications in one process).
void ResetLoadingScreenState();
// The same for the values the frame overlays read once (ScreensaverRender.cpp).
void ResetRenderOverlayState();
