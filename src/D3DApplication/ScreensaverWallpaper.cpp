// CScreensaverApp: the wallpaper mode's tray icon, tray menu, stop and start,
// desktop-picture watch and autostart entry. The tray and stop/start calls do
// nothing yet; the autostart entry and the end-of-run desktop are in place.
#include <dwmapi.h>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/WallpaperState.h"
#include "Utils/Registry.h"

#include <cctype>
#include <string>

LRESULT CScreensaverApp::OnWallpaperMessage(HWND, UINT, WPARAM, LPARAM) { return -1; }
void CScreensaverApp::AddTrayIcon() {}
void CScreensaverApp::RefreshTrayIcon() {}
void CScreensaverApp::RemoveTrayIcon() {}
void CScreensaverApp::ShowTrayBalloon(const std::string&, UINT) {}
void CScreensaverApp::StopWallpaper() {}
void CScreensaverApp::StartWallpaper() {}
void CScreensaverApp::RestartPlayer() {}
void CScreensaverApp::Close() {
  m_bActive = 0;
  if (m_hWnd) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}
void CScreensaverApp::ToggleSoundsInWallpaper() {}
void CScreensaverApp::ToggleMusicInWallpaper() {}
bool CScreensaverApp::HasDesktopWallpaperChanged() { return false; }
namespace {

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string LowerCase(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

}  // namespace

// The command the Run value holds: the module path in quotes and "/w".
std::string MakeAutostartCommand() {
  char path[1024] = {};
  GetModuleFileNameA(nullptr, path, 1023);
  return std::string("\"") + path + "\" /w";
}

void CScreensaverApp::ReadAutostartState() {
  std::string stored;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, g_AutostartValueName, &stored, true))) return;
  m_bAutostart = !stored.empty() && LowerCase(stored) == LowerCase(MakeAutostartCommand());
}

void CScreensaverApp::WriteAutostartEntry() {
  if (!m_bAutostartChanged) return;
  HKEY key = nullptr;
  REGSAM access = KEY_SET_VALUE | (IsWow64() ? KEY_WOW64_64KEY : 0);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  const std::string text = m_bAutostart ? MakeAutostartCommand() : std::string();
  RegSetValueExA(key, g_AutostartValueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 (DWORD)text.size());
  RegFlushKey(key);
  RegCloseKey(key);
}
void CScreensaverApp::InitWallpaperObjects() {
  m_hWallpaperChangeEvent = nullptr;
  m_hDesktopKey = nullptr;
}
void CScreensaverApp::ReleaseWallpaper() {
  if (m_pDesktop && m_pDesktop->IsActive()) {
    m_pDesktop->Restore();
    m_pDesktop->ReleaseRenderers();
    DwmEnableComposition(DWM_EC_ENABLECOMPOSITION);
  }
  delete m_pDesktop;
  m_pDesktop = nullptr;
}
