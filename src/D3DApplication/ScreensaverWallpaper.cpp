// CScreensaverApp: the wallpaper mode's tray icon, tray menu, stop and start,
// desktop-picture watch and autostart entry.
#include <dwmapi.h>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/WallpaperState.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Runs the wallpaper mode's tray icon and carries out its commands. A right click starts
// TrayMenuThread, which shows the menu and posts the chosen id back as WM_COMMAND, so
// OnWallpaperMessage acts on the window's own thread. Stopping and starting switch the desktop
// output, m_bActive and the sound mute together. InitWallpaperObjects has to come first, since it
// adds the icon and arms the registry watch that HasDesktopWallpaperChanged polls;
// ReleaseWallpaper takes down the icon and the desktop object. MakeAutostartCommand supplies the
// command for both the Run entry and a restart.
std::string MakeAutostartCommand();

namespace {

constexpr UINT kTrayCallbackMessage = WM_USER + 1000;
constexpr UINT kTrayIconId = 15;

void CopyText(char* out, size_t size, const std::string& text) {
  // size has to be at least 1, as size - 1 would wrap for 0. A text of 200 bytes for a buffer of
  // 128 is cut to 127 plus the terminator.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

// Starts a program shown normally, without inheritance; logs "succeeded" or
// "failed (code)" after the caller's line.
static bool StartLoggedProcess(std::string command) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
    return false;
  }
  LogPrintf(g_Log, "succeeded\n");
  // Closing the handles does not end the program; it runs on and is not waited for.
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return true;
}

// The "Settings..." item: the settings program's own dialog, no parent
// window, while the wallpaper keeps running.
static void StartSettingsProgram(CScreensaverApp& app) {
  const std::string command = "\"" + app.GetSettingsProgramPath() + "\" /c";
  LogPrintf(g_Log, "Starting settings program %s ... ", command.c_str());
  StartLoggedProcess(command);
}

DWORD WINAPI TrayMenuThread(LPVOID application) {
  auto& app = *static_cast<CScreensaverApp*>(application);
  // TrackPopupMenu needs an owner window that belongs to the calling thread, so this thread makes
  // a small one of its own and leaves it hidden.
  HWND owner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  const bool stopped = app.IsStopped();
  // The ids passed here are the ones the switch in OnWallpaperMessage handles, so both places have
  // to change together.
  auto item = [&](UINT id, const char* text, UINT flags) { AppendMenuA(menu, flags, id, app.Translate(text).c_str()); };
  auto separator = [&] { AppendMenuA(menu, MF_SEPARATOR, 0, nullptr); };
  item(1002, "Start", stopped ? MF_STRING : MF_GRAYED);
  item(1003, "Stop", stopped ? MF_GRAYED : MF_STRING);
  separator();
  item(1007, "Restart", MF_STRING);
  separator();
  if (app.IsSoundsMenuItemShown())
    item(1008, "Enable sounds", app.PeekIntSetting("SoundsInWallpaper") >= 1 ? MF_CHECKED : MF_STRING);
  if (app.IsMusicMenuItemShown())
    item(1009, "Enable music", app.PeekIntSetting("MusicInWallpaper") >= 1 ? MF_CHECKED : MF_STRING);
  separator();
  item(1004, "Settings...", MF_STRING);
  separator();
  item(1006, "Run at Windows startup", app.IsAutostartEnabled() ? MF_CHECKED : MF_STRING);
  separator();
  item(1001, "Exit", MF_STRING);
  POINT cursor{};
  // Without its owner in the foreground the menu would not close on a click elsewhere; if that
  // step fails, no menu is shown.
  if (owner && GetCursorPos(&cursor) && SetForegroundWindow(owner)) {
    UINT chosen = (UINT)TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_NONOTIFY | TPM_RETURNCMD, cursor.x, cursor.y, 0,
                                       owner, nullptr);
    PostMessageA(owner, WM_NULL, 0, 0);
    // Posting leaves the action to the window's thread. A dismissed menu gives 0, which is posted
    // all the same and ends in the handler's default case.
    PostMessageA(app.GetTrayMenuTarget(), WM_COMMAND, chosen, 0);
  }
  DestroyMenu(menu);
  if (owner) DestroyWindow(owner);
  return 0;
}

// Returns 0 for a message settled here and -1 for others, including the taskbar notice after the
// icon has been refreshed.
LRESULT CScreensaverApp::OnWallpaperMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
    // The tray menu's commands; 0 is a dismissed menu.
    switch (LOWORD(wParam)) {
      case 1001: Close(); break;
      case 1002: StartWallpaper(); break;
      case 1003: StopWallpaper(); break;
      case 1004: StartSettingsProgram(*this); break;
      case 1006:
        m_bAutostart = !m_bAutostart;
        // WriteAutostartEntry returns without writing unless this flag is set.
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
  if (msg == kTrayCallbackMessage) {
    if (lParam == WM_RBUTTONUP) {
      // Stored before the thread starts, so the target for the menu's choice is known by the time
      // the thread posts it.
      m_hTrayMenuWindow = hWnd;
      HANDLE thread = CreateThread(nullptr, 0, TrayMenuThread, this, 0, nullptr);
      if (thread) CloseHandle(thread);
    }
    return 0;
  }
  // WM_NULL has the value 0, so an id that is still 0 must not be compared. Explorer sends this
  // message when it has built a new taskbar, which no longer holds the icon.
  if (m_uTaskbarCreatedMessage && msg == m_uTaskbarCreatedMessage) {
    RefreshTrayIcon();
    return -1;
  }
  return -1;
}
void CScreensaverApp::AddTrayIcon() {
  m_TrayIconData = NOTIFYICONDATAA{};
  m_TrayIconData.cbSize = 508;
  m_TrayIconData.hWnd = m_hWnd;
  m_TrayIconData.uID = kTrayIconId;
  m_TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_TrayIconData.uCallbackMessage = kTrayCallbackMessage;
  m_TrayIconData.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100));
  CopyText(m_TrayIconData.szTip, 128, m_strWallpaperName);
  m_TrayIconData.uVersion = 3;
  Shell_NotifyIconA(NIM_ADD, &m_TrayIconData);
  m_uTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}
void CScreensaverApp::RefreshTrayIcon() {
  // Modifying fails when the taskbar does not know the icon, and then the icon is added again from
  // the stored data.
  if (!Shell_NotifyIconA(NIM_MODIFY, &m_TrayIconData)) Shell_NotifyIconA(NIM_ADD, &m_TrayIconData);
}
void CScreensaverApp::RemoveTrayIcon() { Shell_NotifyIconA(NIM_DELETE, &m_TrayIconData); }
void CScreensaverApp::ShowTrayBalloon(const std::string& text, UINT seconds) {
  // A copy is changed, so m_TrayIconData keeps the flags that RefreshTrayIcon needs to add the
  // icon again.
  NOTIFYICONDATAA balloon = m_TrayIconData;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_INFO;
  balloon.uTimeout = seconds * 1000;
  CopyText(balloon.szInfoTitle, sizeof balloon.szInfoTitle, m_strWallpaperName);
  CopyText(balloon.szInfo, sizeof balloon.szInfo, Translate(text));
  Shell_NotifyIconA(NIM_MODIFY, &balloon);
}
void CScreensaverApp::StopWallpaper() {
  m_bActive = 0;
  // An active m_pDesktop is restored and composition is switched back on, since StartWallpaper
  // turns it off for this kind of output. In the other kind the player's window is a child of the
  // desktop and is only hidden.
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
    // ToggleMuteAll flips the state instead of setting it, so the flag records that the flip was
    // made here; UnmuteWallpaperSound flips back only when the flag is set.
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
  // An index out of range gives -1, which skips the mode query and the access to m_Adapters below.
  const int adapter = m_dwCurrentMonitor < kMaxMonitors ? m_Monitors[m_dwCurrentMonitor].iAdapter : -1;
  D3DDISPLAYMODE mode{};
  if (m_pD3D && adapter >= 0 && SUCCEEDED(m_pD3D->GetAdapterDisplayMode((UINT)adapter, &mode))) {
    const D3DDISPLAYMODE& desktop = m_Adapters[adapter].d3ddmDesktop;
    // Compares with the desktop size stored for the adapter: if that is 1920 x 1080 and the
    // adapter now reports 1280 x 720, the player is restarted instead of resumed.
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
  // The new process is started before this one closes. When its Create finds the mode's mutex
  // taken, it signals the quit event and waits for this process to let go.
  std::string command = MakeAutostartCommand();
  LogPrintf(g_Log, "Restarting %s ... ", command.c_str());
  if (!StartLoggedProcess(command))
    ShellExecuteA(GetDesktopWindow(), "open", command.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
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
  // Values below 1 count as off, so 0 becomes 1, while 1 or 2 becomes 0.
  const bool on = app.PeekIntSetting(name) < 1;
  // With the wallpaper running the mute is flipped at once. With it stopped only the flag changes:
  // switching off clears it, so the next start leaves the mute alone, and switching on sets it, so
  // UnmuteWallpaperSound flips the mute back.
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
  // A registry notification fires once and has to be requested again. This is done before the
  // value is read, so a change that comes in between signals the event for the next check.
  if (m_hDesktopKey)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
  std::string path;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &path, false))) path.clear();
  // The event fires for other values of the key too, so the path decides; setting the same path
  // again does not count as a change.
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
  // The limit of 1023 leaves the last byte of the zeroed buffer as terminator.
  GetModuleFileNameA(nullptr, path, 1023);
  return std::string("\"") + path + "\" /w";
}

void CScreensaverApp::ReadAutostartState() {
  std::string stored;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, g_AutostartValueName, &stored, true))) return;
  // The whole command has to match apart from case, so an entry for a copy in another folder
  // counts as off. If the read above fails, m_bAutostart keeps its value.
  m_bAutostart = !stored.empty() && LowerCase(stored) == LowerCase(MakeAutostartCommand());
}

void CScreensaverApp::WriteAutostartEntry() {
  if (!m_bAutostartChanged) return;
  HKEY key = nullptr;
  REGSAM access = KEY_SET_VALUE | (IsWow64() ? KEY_WOW64_64KEY : 0);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // Switching off stores an empty text instead of deleting the value; ReadAutostartState takes an
  // empty text as off.
  const std::string text = m_bAutostart ? MakeAutostartCommand() : std::string();
  RegSetValueExA(key, g_AutostartValueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 (DWORD)text.size());
  RegFlushKey(key);
  RegCloseKey(key);
}
void CScreensaverApp::InitWallpaperObjects() {
  if (m_pDesktop && m_pDesktop->IsActive()) m_pDesktop->Apply();
  ReadAutostartState();
  AddTrayIcon();
  std::string path;
  if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &path, false))) path.clear();
  // This is the first path that HasDesktopWallpaperChanged compares with, so the picture already
  // in place does not count as a change.
  m_strDesktopWallpaper = path;
  m_hWallpaperChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hDesktopKey = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_NOTIFY, &m_hDesktopKey) != ERROR_SUCCESS)
    m_hDesktopKey = nullptr;
  // If the key or the event is missing, no watch is armed and HasDesktopWallpaperChanged keeps
  // returning false.
  if (m_hDesktopKey && m_hWallpaperChangeEvent)
    RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
}
void CScreensaverApp::ReleaseWallpaper() {
  RemoveTrayIcon();
  if (m_pDesktop && m_pDesktop->IsActive()) {
    // The desktop is put back while its renderers still exist, and the object is deleted last.
    // With the pointer then null, a second call only tries to remove the icon.
    m_pDesktop->Restore();
    m_pDesktop->ReleaseRenderers();
    DwmEnableComposition(DWM_EC_ENABLECOMPOSITION);
  }
  delete m_pDesktop;
  m_pDesktop = nullptr;
}
