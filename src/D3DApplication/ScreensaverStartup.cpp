// CScreensaverApp: start-up (restart switches, single instance per mode, log,
// crash handling, tuning values, settings), the idle-pass half of the
// single-instance handshake, finding data files, and Run with the start of
// the settings program after the window is gone.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Reporting/CrashHandler.h"
#include "Reporting/CrashReportDialog.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace {

// Starts the application in screensaver or wallpaper mode and keeps one instance per mode. Create
// handles the restart switches, wins the mode's mutex, and sets up log, crash handling, tuning and
// settings before it calls the base class. A new instance signals the old one through a named
// event that OnIdle polls in the running process; a starting screensaver pauses the wallpaper in
// the same way. Run adds the wallpaper's release and the start of the settings program after the
// base loop ends, and the path finders locate the data files and that program.
const char kMakerKey[] = "Software\\Brimwick";

struct ModeNames {
  const char* mutex;
  const char* quitEvent;
};
const ModeNames kScreensaverNames = {"Brimwick Screensaver mutex", "Brimwick Screensaver event"};
const ModeNames kWallpaperNames = {"Brimwick Animated Wallpaper mutex", "Brimwick Animated Wallpaper event"};
const char kPauseEventName[] = "Brimwick Animated Wallpaper pause event";

std::string ModulePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

std::string FolderOf(const std::string& path) {
  // The trailing slash stays, so a file name can be appended directly: C:\Apps\a.scr gives
  // C:\Apps\. A path without a slash gives an empty string.
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The program's file name without folder and extension.
std::string ProgramBaseName() {
  std::string path = ModulePath();
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last extension goes: My.Saver.scr becomes My.Saver. A name that merely begins with a
  // dot is kept whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

void TerminateOtherInstances() {
  const std::string base = ProgramBaseName();
  // strstr finds an empty text in every name, so without this test each process that can be opened
  // would be terminated.
  if (base.empty()) return;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !snapshot) return;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
    // The match is a case-sensitive search within the file name and does not look at the mode, so
    // an instance running in the other mode is ended too if its name contains the base name.
    if (entry.th32ProcessID == self || !std::strstr(entry.szExeFile, base.c_str())) continue;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
      TerminateProcess(process, 9);
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
}

HRESULT CScreensaverApp::Create(HINSTANCE instance) {
  g_ScreensaverName = m_strScreensaverName;
  g_ReportSentCallback = OnCrashReportSent;

  const std::string commandLine = GetCommandLineA();
  // Handled before the mutex, so the process that FindScenePack starts can show its message and
  // leave without telling a running instance to quit.
  if (commandLine.find("/SHOWNORES") != std::string::npos) {
    MessageBoxA(nullptr, Translate("Can't find the resource file! Please reinstall screensaver.").c_str(),
                Translate("Error!").c_str(), MB_ICONERROR);
    ExitProcess(0);
  }
  if (commandLine.find("/SHOWEXCEPTION") != std::string::npos) {
    ReadSettings();
    // The report attaches the log where it was really written.
    ShowCrashReportDialog(CrashReportFiles(GetShortName()));
  }

  // One player per mode.
  const ModeNames& names = m_bWallpaperMode ? kWallpaperNames : kScreensaverNames;
  m_hSingleInstanceMutex = CreateMutexA(nullptr, TRUE, names.mutex);
  // GetLastError has to be read right after CreateMutexA, which returns a valid handle even if the
  // mutex already existed.
  if (m_hSingleInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, names.quitEvent)) {
      SetEvent(quit);
      CloseHandle(quit);
    }
    // Gives the old instance up to a second to let go of the mutex. The handle is then closed and
    // the mutex created anew, because only a fresh call tells whether another process still has it
    // open; if so, termination follows.
    WaitForSingleObject(m_hSingleInstanceMutex, 1000);
    CloseHandle(m_hSingleInstanceMutex);
    m_hSingleInstanceMutex = CreateMutexA(nullptr, TRUE, names.mutex);
    if (m_hSingleInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(m_hSingleInstanceMutex);
      m_hSingleInstanceMutex = nullptr;
      TerminateOtherInstances();
      // Ten tries half a second apart give the terminated processes about five seconds to vanish.
      // A handle to an existing mutex is closed before the next try, since this process would
      // otherwise keep the mutex alive itself.
      for (int attempt = 0; attempt < 10; ++attempt) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, names.mutex);
        if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) {
          m_hSingleInstanceMutex = mutex;
          break;
        }
        if (mutex) CloseHandle(mutex);
        PreciseSleep(500);
      }
      if (!m_hSingleInstanceMutex) return E_FAIL;
    }
  }

  // Created only after the mutex is won; earlier, the call could open the old instance's event. It
  // is auto-reset, so OnIdle sees a signal once.
  m_hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, names.quitEvent);
  if (m_bWallpaperMode) {
    m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kPauseEventName);
  } else if (HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kPauseEventName)) {
    // The screensaver's mutex exists by now, so the wallpaper, which resumes once that mutex is
    // gone, stays paused.
    SetEvent(pause);
    CloseHandle(pause);
  }

  // In testing mode rand keeps its default seed and repeats the same sequence in each run.
  if (!m_bTestingMode) srand(static_cast<unsigned>(time(nullptr)));

  SYSTEMTIME now{};
  GetSystemTime(&now);
  const std::string displayName = m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName;
  const std::string title = displayName + Format(" (c) %u Brimwick", static_cast<unsigned>(now.wYear));
  delete[] m_pWindowTitleBuffer;
  // title is a local string, so its text is copied with the terminator into a member buffer that
  // outlives Create.
  m_pWindowTitleBuffer = new char[title.size() + 1];
  std::memcpy(m_pWindowTitleBuffer, title.c_str(), title.size() + 1);
  m_strWindowTitle = m_pWindowTitleBuffer;

  const std::string logPath = GetLogFilePath();
  if (!logPath.empty()) OpenLogFile(logPath.c_str());

  LogPrintf(g_Log, "%s %s (%s %s)\n", displayName.c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
  LogPrintf(g_Log, "Architecture: x86\n");
  LogPrintf(g_Log, "Build Hash: %s\n", GetBuildHash().c_str());

  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(MiniDumpExceptionFilter);
  g_CrashCallback = RestartForCrashReport;
  PrepareCrashRestart();

  m_Tuning.LoadFromResource();

  std::string appPath;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", &appPath, true))) appPath.clear();
  LogPrintf(g_Log, "Installation directory: %s\n", appPath.c_str());

  m_Tuning.SetChangeHandler(static_cast<TuningControl::CChangeHandler*>(this));
  ReadSettings();

  ApplyStartupSettings();

  m_uReloadMessage = RegisterWindowMessageA("BrimwickReloadRegInfoMessage");
  if (GetIntSetting("DisableMonitorSleep") != 0) m_bDisableMonitorSleep = TRUE;

  if (m_bWallpaperMode && IsStartedByExplorer()) {
    LogPrintf(g_Log, "Autorun\n");
    PreciseSleep(5000);
  }

  HRESULT hr = CD3DApplication::Create(instance);
  if (FAILED(hr)) LogPrintf(g_Log, "Ending with exit code 0: start-up failed (0x%08lX)\n", static_cast<unsigned long>(hr));
  return FAILED(hr) ? hr : S_OK;
}

std::string CScreensaverApp::GetLogFilePath() {
  std::string disable;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableLogging", &disable, true))) disable.clear();
  // An empty path makes Create open no log file.
  if (disable == "1") return std::string();
  std::string root;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir", &root, true))) root.clear();
  if (!root.empty()) {
    if (root.back() != '\\') root += '\\';
    return root + GetShortName() + ".log";
  }
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  return std::string(system) + "\\" + GetShortName() + ".log";
}

void CScreensaverApp::ApplyStartupSettings() {
  // A negative setting becomes a very large number, -1 turning into 4294967295, which
  // StartWallpaper's range check then treats as no monitor.
  m_dwCurrentMonitor = static_cast<DWORD>(GetIntSetting("CurMonitor"));
  m_bMultiMonitor = GetIntSetting("EnableMultiMonitorMode");
  m_bBlackScreens = GetIntSetting("ShowBlackScreens");
  // A stored integer wins and selects mode 2. Without it the mode becomes 1 only if
  // EnableAntialiasing is set and otherwise keeps its value, while the level is read either way.
  if (m_Settings.Has("AntialisingLevel", SettingValue::kInteger)) {
    m_nAntialiasingMode = 2;
    m_nAntialiasingLevel = GetIntSetting("AntialisingLevel");
  } else {
    if (GetIntSetting("EnableAntialiasing") != 0) m_nAntialiasingMode = 1;
    m_nAntialiasingLevel = GetIntSetting("AntialiasingQualityLevel");
  }
}

// Also asked by the tray menu's thread: the lookups never insert into the tree.
bool CScreensaverApp::IsSoundsInWallpaper() { return PeekIntSetting("SoundsInWallpaper") > 0; }
bool CScreensaverApp::IsMusicInWallpaper() { return PeekIntSetting("MusicInWallpaper") > 0; }

void CScreensaverApp::OnIdle() {
  // Checked on each pass in both modes, ahead of the once-a-second limit, so a new instance
  // waiting for the mutex is served soon.
  if (m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0) {
    m_bActive = 0;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
  }
  if (!m_bWallpaperMode) return;
  static bool started = false;
  static DWORD lastCheck = 0;
  const DWORD now = timeGetTime();
  if (!started) {
    started = true;
    lastCheck = now;
  } else if (now - lastCheck < 1000) {
    // Unsigned subtraction survives the wrap of timeGetTime: from 0xFFFFFF00 to 0x100 is 0x200, or
    // 512 ms, so such a pass still ends here.
    return;
  }
  if (m_bPausedByScreensaver && !m_bActive) {
    // Only the mutex's existence matters. The handle is closed at once, because holding it would
    // keep the mutex alive and a new screensaver would take it for a running instance.
    if (HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverNames.mutex)) {
      CloseHandle(mutex);
    } else {
      if (m_pFrameTimer) m_pFrameTimer->SetTime(static_cast<float>(m_pFrameTimer->GetTime()));
      m_bActive = 1;
      UnmuteWallpaperSound();
      m_bPausedByScreensaver = 0;
    }
  }
  // The wait comes before the m_bActive test, so a pause signal that arrives while the wallpaper
  // is stopped is used up without effect. m_bPausedByScreensaver then limits the resume above to
  // pauses made here, and a wallpaper stopped from the menu stays stopped.
  if (m_hPauseEvent && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0 && m_bActive) {
    m_bActive = 0;
    MuteWallpaperSound();
    m_bPausedByScreensaver = 1;
  }
  lastCheck = timeGetTime();
}

// Returns the full path of the first candidate that exists, or an empty string. The program's own
// folder comes first, then the installation folder, Program Files and the current directory; the
// uninstall entries are asked only when AppPath is missing or empty.
std::string CScreensaverApp::FindDataFolder(const std::string& fileName) {
  std::vector<std::string> candidates;
  candidates.push_back(FolderOf(ModulePath()) + fileName);
  std::string appPath;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", &appPath, true))) appPath.clear();
  if (!appPath.empty()) {
    candidates.push_back(appPath + "\\" + fileName);
  } else {
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_strScreensaverName;
    for (const std::string& key : {uninstall + "_is1", uninstall + " and Animated Wallpaper_is1"}) {
      std::string location;
      if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "InstallLocation", &location, false)) &&
          !location.empty())
        candidates.push_back(location + "\\" + fileName);
    }
  }
  char folder[MAX_PATH] = {};
  if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
    candidates.push_back(std::string(folder) + "\\" + m_strDataFileBaseName + "\\" + fileName);
  char current[MAX_PATH] = {};
  if (GetCurrentDirectoryA(sizeof current, current)) candidates.push_back(std::string(current) + "\\" + fileName);
  for (const std::string& c : candidates)
    if (GetFileAttributesA(c.c_str()) != INVALID_FILE_ATTRIBUTES) return c;
  return std::string();
}

std::string CScreensaverApp::FindScenePack() {
  const std::string path = FindDataFolder(m_strDataFileBaseName + ".sss");
  if (!path.empty()) return path.substr(0, path.find_last_of("\\/") + 1);
  LogPrintf(g_Log, "ERROR: Can't find external SSS file\n");
  LogPrintf(g_Log, "Ending with exit code 1: a new process shows that the resource file is missing\n");
  // The quotes keep a path with spaces in one piece, and the switch makes Create in the new
  // process show the message and exit. If that process cannot be started, the caller gets an empty
  // string.
  std::string command = "\"" + ModulePath() + "\" /SHOWNORES";
  g_Log.Close();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ExitProcess(1);
  }
  return std::string();
}

std::string CScreensaverApp::GetSettingsProgramPath() {
  char fsName[MAX_PATH + 1] = {};
  bool ntfs = false;
  if (GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, sizeof fsName)) {
    std::string upper = fsName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ntfs = upper == "NTFS";
  }
  const std::string fileName = m_strScreensaverName + ".scr";
  // On NTFS an existing file with underscores is preferred, so My Saver.scr is first looked for as
  // My_Saver.scr. The name with spaces is returned without a check that it exists.
  std::string underscored = fileName;
  for (char& c : underscored)
    if (c == ' ') c = '_';
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  const std::string folder = std::string(system) + "\\";
  if (ntfs && GetFileAttributesA((folder + underscored).c_str()) != INVALID_FILE_ATTRIBUTES)
    return folder + underscored;
  return folder + fileName;
}

INT CScreensaverApp::Run() {
  INT result = CD3DApplication::Run();
  if (m_bWallpaperMode && m_bWallpaperReady) ReleaseWallpaper();
  if (m_bOpenSettings) {
    const std::string path = GetSettingsProgramPath();
    LogPrintf(g_Log, "Opening settings window: %s ... ", path.c_str());
    std::string command = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      LogPrintf(g_Log, "succeeded\n");
    } else {
      LogPrintf(g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
      char windows[MAX_PATH] = {};
      GetWindowsDirectoryA(windows, sizeof windows);
      ShellExecuteA(GetDesktopWindow(), "open", (std::string(windows) + "\\" + m_strScreensaverName + ".html").c_str(),
                    nullptr, nullptr, SW_SHOWNORMAL);
    }
    // info was zeroed, so after a failed start both handles are null and nothing is waited for.
    // Otherwise this process stays for up to 60 seconds while the settings program's first thread
    // runs.
    if (info.hThread) {
      WaitForSingleObject(info.hThread, 60000);
      CloseHandle(info.hThread);
    }
    if (info.hProcess) CloseHandle(info.hProcess);
  }
  return result;
}
