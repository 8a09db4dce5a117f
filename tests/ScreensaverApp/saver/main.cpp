// qmtestsaver: the test screensaver as a program, started as the player is.
#include <windows.h>

#include <string>

#include "TestSaverApp.h"

namespace {
// The command-line text without the program name, as WinMain receives it.
std::string ArgumentText() {
  std::string line = GetCommandLineA();
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}
}  // namespace

int main() {
  // The settings program's notification, for the tests: post the reload
  // message to the running player's window and end.
  if (ArgumentText() == "--post-reload") {
    HWND player = FindWindowA("Direct3D Window", nullptr);
    if (!player) return 2;
    return PostMessageA(player, RegisterWindowMessageA("BrimwickReloadRegInfoMessage"), 0, 0) ? 0 : 3;
  }
  CTestSaverApp app(ArgumentText());
  if (FAILED(app.Create(GetModuleHandleA(nullptr)))) return 0;
  return app.Run();
}
