// qmtestsaver: the test screensaver as a program, started as the player is.
#include <windows.h>

#include <string>

#include "TestSaverApp.h"

int main() {
  // The settings program's notification, for the tests: post the reload
  // message to the running player's window and end.
  if (std::string(QmWinMainCommandLine()) == "--post-reload") {
    HWND player = FindWindowA("Direct3D Window", nullptr);
    if (!player) return 2;
    return PostMessageA(player, RegisterWindowMessageA("BrimwickReloadRegInfoMessage"), 0, 0) ? 0 : 3;
  }
  CTestSaverApp app(QmWinMainCommandLine());
  if (FAILED(app.Create(GetModuleHandleA(nullptr)))) {
    // As the player's WinMain does after a failed start-up.
    if (app.m_pD3D) app.m_pD3D->Release();
    app.m_pD3D = nullptr;
    return 0;
  }
  return app.Run();
}
