// CScreensaverApp: the wallpaper mode's tray icon, tray menu, stop and start,
// desktop-picture watch and autostart entry. The tray icon, its balloon and
// menu do nothing yet; the picture watch, stop/start/restart, the sound
// switches, the autostart entry and the end-of-run desktop are in place.
#include <dwmapi.h>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/WallpaperState.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <shellapi.h>

#include <cctype>
#include <string>
#include <vector>

std::string MakeAutostartCommand();

LRESULT CScreensaverApp::OnWallpaperMessage(HWND, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
    // The tray menu's commands; 0 is a dismissed menu.
    switch (LOWORD(wParam)) {
      case 1001: Close(); break;
      case 1002: StartWallpaper(); break;
      case 1003: StopWallpaper(); break;
      case 1006:
        m_bAutostart = !m_bAutostart;
        m_bAutostartChanged = true;
        WriteAutostartEntry();
        break;
      case 1007: RestartPlayer(); break;
      case 1008: ToggleSoundsInWallpaper(); break;
      case 1009: ToggleMusicInWallpaper(); break;
      default: break;
    }
    return 0;
  }
  if (msg == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER) {
    // Another picture chosen by the user ends the animation; a foreign or
    // repeated notice only re-checks.
    if (m_bActive && HasDesktopWallpaperChanged()) {
      StopWallpaper();
      ShowTrayBalloon("Wallpaper has been stopped.", 3);
    }
    return 0;
  }
  return -1;
}
void CScreensaverApp::AddTrayIcon() {}
void CScreensaverApp::RefreshTrayIcon() {}
void CScreensaverApp::RemoveTrayIcon() {}
void CScreensaverApp::ShowTrayBalloon(const std::string&, UINT) {}
void CScreensaverApp::StopWallpaper() {
  m_bActive = 0;
  if (m_pDesktop && m_pDesktop->IsActive()) {
    m_pDesktop->Restore();
    BOOL composition = TRUE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && !composition) DwmEnableComposition(DWM_EC_ENABLECOMPOSITION);
  } else if (m_bDesktopChild) {
    if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
    SendMessageA(FindWindowA("Progman", "Program Manager"), 0x052C, 0xD, 1);
  }
  MuteWallpaperSound();
}
void CScreensaverApp::MuteWallpaperSound() {
  if (m_bSoundsActive && IsSoundsInWallpaper()) {
    SoundObject::ToggleMuteAll();
    m_bSoundsMutedHere = true;
  }
  if (m_pMusicPlayer && IsMusicInWallpaper()) {
    m_pMusicPlayer->ToggleMute();
    m_bMusicMutedHere = true;
  }
}
void CScreensaverApp::UnmuteWallpaperSound() {
  if (m_bSoundsActive && IsSoundsInWallpaper() && m_bSoundsMutedHere) {
    SoundObject::ToggleMuteAll();
    m_bSoundsMutedHere = false;
  }
  if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMusicMutedHere) {
    m_pMusicPlayer->ToggleMute();
    m_bMusicMutedHere = false;
  }
}
void CScreensaverApp::StartWallpaper() {
  BOOL composition = FALSE;
  if (FAILED(DwmIsCompositionEnabled(&composition))) composition = FALSE;
  LogPrintf(g_Log, "Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
  bool restart = false;
  const int adapter = m_dwCurrentMonitor < kMaxMonitors ? m_Monitors[m_dwCurrentMonitor].iAdapter : -1;
  D3DDISPLAYMODE mode{};
  if (m_pD3D && adapter >= 0 && SUCCEEDED(m_pD3D->GetAdapterDisplayMode((UINT)adapter, &mode))) {
    const D3DDISPLAYMODE& desktop = m_Adapters[adapter].d3ddmDesktop;
    restart = mode.Width != desktop.Width || mode.Height != desktop.Height;
  }
  if (m_bDesktopChild && !composition) restart = true;
  if (restart) {
    RestartPlayer();
  } else {
    if (m_pFrameTimer) m_pFrameTimer->SetTime((float)m_pFrameTimer->GetTime());
    m_bActive = 1;
    if (m_pDesktop && m_pDesktop->IsActive()) {
      m_pDesktop->Apply();
      m_pDesktop->ShowOverlay();
      if (composition) DwmEnableComposition(DWM_EC_DISABLECOMPOSITION);
    } else if (m_bDesktopChild) {
      if (m_hWnd) ShowWindow(m_hWnd, SW_SHOWNA);
      SendMessageA(FindWindowA("Progman", "Program Manager"), 0x052C, 0xD, 1);
    }
  }
  UnmuteWallpaperSound();
}

void CScreensaverApp::RestartPlayer() {
  std::string command = MakeAutostartCommand();
  LogPrintf(g_Log, "Restarting %s ... ", command.c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    LogPrintf(g_Log, "succeeded\n");
  } else {
    LogPrintf(g_Log, "failed (%u)\n", (unsigned)GetLastError());
    ShellExecuteA(GetDesktopWindow(), "open", command.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  g_Log.Close();
  m_bActive = 0;
  if (m_hWnd) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}
void CScreensaverApp::Close() {
  m_bActive = 0;
  if (m_hWnd) PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}
namespace {

// Flips a wallpaper sound switch; `apply` mutes or unmutes what it governs
// while the wallpaper runs, `mutedHere` remembers it for the next start.
template <class Apply>
void FlipWallpaperSwitch(CScreensaverApp& app, const char* name, bool running, bool* mutedHere, Apply apply) {
  const bool on = app.PeekIntSetting(name) < 1;
  if (running) apply();
  else *mutedHere = on;
  app.m_Settings.Get(name) = SettingValue(on ? 1 : 0);
  WriteRegistryString(HKEY_LOCAL_MACHINE, app.GetSettingsKey(), name, on ? "2: 1" : "2: 0", true);
}

}  // namespace

void CScreensaverApp::ToggleSoundsInWallpaper() {
  FlipWallpaperSwitch(*this, "SoundsInWallpaper", m_bActive != 0, &m_bSoundsMutedHere,
                      [] { SoundObject::ToggleMuteAll(); });
}

void CScreensaverApp::ToggleMusicInWallpaper() {
  FlipWallpaperSwitch(*this, "MusicInWallpaper", m_bActive != 0, &m_bMusicMutedHere, [this] {
    if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
  });
}
bool CScreensaverApp::HasDesktopWallpaperChanged() {
  if (!m_hWallpaperChangeEvent || WaitForSingleObject(m_hWallpaperChangeEvent, 0) != WAIT_OBJECT_0) return false;
  if (m_hDesktopKey)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
  std::string path;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &path, false))) path.clear();
  bool changed = path != m_strDesktopWallpaper;
  m_strDesktopWallpaper = path;
  return changed;
}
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
  if (m_pDesktop && m_pDesktop->IsActive()) m_pDesktop->Apply();
  ReadAutostartState();
  std::string path;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &path, false))) path.clear();
  m_strDesktopWallpaper = path;
  m_hWallpaperChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hDesktopKey = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_NOTIFY, &m_hDesktopKey) != ERROR_SUCCESS)
    m_hDesktopKey = nullptr;
  if (m_hDesktopKey && m_hWallpaperChangeEvent)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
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
