// CD3DApplication: the start-up error boxes.

#include "D3DApplication/d3dapp.h"
#include "Reporting/ReportingSettings.h"
#include "Utils/Log.h"

// Reports fatal conditions: one path logs a reason and ends the process at once, the other shows a
// message box and asks the window to close through the message loop.
void ExitWithReason(UINT exitCode, const char* reason) {
  LogPrintf(g_Log, "Ending with exit code %u: %s\n", exitCode, reason);
  ExitProcess(exitCode);
}

// Returns the code it was given, so a caller can report and pass on a failure in one step.
HRESULT CD3DApplication::DisplayErrorMessage(HRESULT code) {
  std::string text;
  switch (code) {
    case D3DAPPERR_NODIRECT3D:
      text =
          "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
          "installed on your\nsystem";
      break;
    case D3DAPPERR_NOHARDWAREDEVICE:
      text = Translate("No hardware-accelerated Direct3D devices were found.\nPlease refer to " +
                       Reporting::ReadSetting("HelpPage", "https://brimwick.example/help"));
      break;
    case D3DAPPERR_NOWALLPAPER:
      text = Translate("Could not initialize wallpaper mode. Please write us at " +
                       Reporting::ReadSetting("SupportMail", "support@brimwick.example"));
      break;
    case D3DERR_OUTOFVIDEOMEMORY:
      text = Translate("Not enough video memory for selected mode.");
      break;
    case E_OUTOFMEMORY:
      text = Translate("Not enough memory.");
      break;
    // An unlisted code adds no explanation, and the box then shows just the closing sentence.
    default:
      break;
  }
  text += "\n\n" + Translate("This screensaver will now exit.");
  MessageBoxA(nullptr, text.c_str(), m_strWindowTitle, MB_ICONERROR);
  // Without a window there is nothing to close. The message is posted, not sent, so closing
  // happens after this method has returned, and clearing m_bActive keeps Run from rendering
  // meanwhile.
  if (m_hWnd) {
    m_bActive = 0;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  }
  return code;
}
