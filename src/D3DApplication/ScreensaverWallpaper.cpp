// CScreensaverApp: the wallpaper mode's tray icon, tray menu, stop and start,
// desktop-picture watch and autostart entry. Only the calls the rest of the
// screensaver layer makes exist so far; they do nothing yet, so a wallpaper
// run behaves as one without tray icon and without autostart.
#include <dwmapi.h>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/WallpaperState.h"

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
void CScreensaverApp::ReadAutostartState() {}
void CScreensaverApp::WriteAutostartEntry() {}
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
