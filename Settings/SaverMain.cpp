/*
 * Parses the command line and runs exactly one mode. The settings dialog and the preview are
 * bracketed by the same set-up and tear-down of COM and the module, with COM started first and
 * ended last. The run and password modes need neither and go straight to their work.
 */
#include "SaverMain.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "PlayerLauncher.h"
#include "PreviewWnd.h"
#include "SaverCommandLine.h"
#include "SettingsDlg.h"

CAppModule _Module;

namespace {
// What the settings dialog and the preview need first: COM, the trackbars'
// controls, the module.
void PrepareComAndControls() {
  InitComSecurity();
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  // The module must be initialised before a dialog or preview window is made, since ATL and WTL
  // register and create windows through it.
  _Module.Init(nullptr, GetModuleHandleA(nullptr));
}

typedef DWORD(WINAPI* PwdChangePasswordFn)(LPCSTR, HWND, DWORD, PVOID);

void ChangePassword() {
  HMODULE mpr = LoadLibraryA("MPR.DLL");
  if (!mpr) return;
  // The function is looked up at run time, so a system whose library lacks it does nothing here
  // instead of failing to start the program.
  auto change = reinterpret_cast<PwdChangePasswordFn>(reinterpret_cast<void*>(GetProcAddress(mpr, "PwdChangePasswordA")));
  if (change) change("SCRSAVE", nullptr, 0, nullptr);
  FreeLibrary(mpr);
}
}  // namespace

void InitComSecurity() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Process-wide security has to be set before COM is put to use. The impersonation level lets
  // WMI, which the monitor names come from, act with the user's identity.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                       nullptr, EOAC_NONE, nullptr);
}

int SaverMain(const std::string& commandLine) {
  SaverCommandLine parsed = ParseSaverCommandLine(commandLine);
  switch (parsed.mode) {
    case SaverMode::Settings: {
      PrepareComAndControls();
      static CSettingsDlg dialog;
      // The 32-bit number is widened without a sign before it becomes a handle. 0 gives a null
      // parent, so the dialog opens on its own.
      dialog.DoModal(reinterpret_cast<HWND>(static_cast<uintptr_t>(parsed.number)), 0);
      _Module.Term();
      CoUninitialize();
      return 0;
    }
    case SaverMode::Preview:
      PrepareComAndControls();
      RunPreview(reinterpret_cast<HWND>(static_cast<uintptr_t>(parsed.number)));
      _Module.Term();
      CoUninitialize();
      return 0;
    case SaverMode::Run:
      RunPlayer();
      return 0;
    case SaverMode::Password:
      ChangePassword();
      return 0;
    case SaverMode::End:
      return 0;
  }
  return 0;
}
