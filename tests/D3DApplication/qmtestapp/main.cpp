// qmtestapp: opens "FrameTest.log" in the system folder, then creates and
// runs the frame test application with the process's command line.
#include <windows.h>

#include <string>

#include "FrameTestApp.h"
#include "Utils/Log.h"

int main() {
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  OpenLogFile((std::string(folder) + "\\FrameTest.log").c_str());
  FrameTestApp app(GetCommandLineA());
  if (FAILED(app.Create(GetModuleHandleA(nullptr)))) return 1;
  int code = app.Run();
  // The testing mode ends without closing the window.
  if (IsWindow(app.m_hWnd)) DestroyWindow(app.m_hWnd);
  return code;
}
