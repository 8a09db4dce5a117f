// CScreensaverApp: construction and destruction, the callback interfaces,
// the program names, the language and the shell-parent test.
#include "D3DApplication/ScreensaverAppInclude.h"

#include <tlhelp32.h>

#include <cstring>
#include <vector>

#include "Sound/MusicPlayer.h"
#include "Utils/Helpers.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

// Builds and tears down the common part of the screensaver and wallpaper players, and answers the
// framework's questions about names, version and language. The constructor settles the run mode
// first, because the frame limit, the FPS hotkey and the autostart write depend on it. The
// settings key is built from the screensaver name, and the language lookup goes through that key.
// A separate function walks the process list to tell whether the shell started the program.
std::string g_AutostartValueName = "BrimwickAnimatedWallpaper";

namespace {
const char kMakerKey[] = "Software\\Brimwick";
}

CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_AppTimer(GetGlobalTimer(), 1.0f, 0.0f) {
  // Runs before any derived constructor body, so the default short name gives "Simple 3D
  // Screensaver". A later change of m_strShortName does not reach this string, on which
  // GetSettingsKey builds.
  m_strScreensaverName = m_strShortName + " 3D Screensaver";

  m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
  const bool autostartSwitch = commandLine.find("/a") != std::string::npos;

  m_dwCreationWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
  m_dwCreationHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));

  if (m_bWallpaperMode) m_fFPSLimit = 25.0f;

  m_bNoFPSHotkey = true;
  if (!m_bWallpaperMode) {
    std::string text;
    // The hotkey stays locked unless the value is exactly "1" outside wallpaper mode. While it is
    // locked, InitDeviceObjects also ignores a stored ShowFPS.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableShowFPS", &text, true)) && text == "1")
      m_bNoFPSHotkey = false;
  }
  {
    std::string text;
    // A missing value keeps the framework's choice; a present one decides either way, and anything
    // but "1" means off.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", &text, true)))
      m_bVSync = text == "1";
  }

  char path[259] = {};
  if (GetModuleFileNameA(nullptr, path, sizeof path) > 0) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size > 0) {
      std::vector<char> block(size + 1, 0);
      VS_FIXEDFILEINFO* info = nullptr;
      UINT length = 0;
      // info points into block, so it must be read while the vector lives. The high word is the
      // major number and the low word the minor one: 0x00020005 gives "2.5". If a step fails, the
      // version stays "1".
      if (GetFileVersionInfoA(path, 0, size, block.data()) &&
          VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length) && info)
        m_strVersion = Format("%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS));
    }
  }

  // /a counts only together with /w. Both flags are up just for this write and are dropped again
  // afterwards.
  if (m_bWallpaperMode && autostartSwitch) {
    m_bAutostart = true;
    m_bAutostartChanged = true;
    WriteAutostartEntry();
    m_bAutostart = false;
    m_bAutostartChanged = false;
  }
}

CScreensaverApp::~CScreensaverApp() {
  m_strDesktopWallpaper.clear();
  for (HotkeyBinding* binding : m_Hotkeys) delete binding;
  m_Hotkeys.clear();
  m_InterfaceFont.Release();
  delete[] m_pWindowTitleBuffer;
  if (m_strWindowTitle == m_pWindowTitleBuffer) m_strWindowTitle = "";
  m_pWindowTitleBuffer = nullptr;
}

void CScreensaverApp::EmptyHook() {}

void CScreensaverApp::OnValueChanged(const std::string&, float&) {}

void CScreensaverApp::ModifyTextureSize(const char*, UINT& width, UINT& height) {
  // Halves both sides unless high quality is on: 1024 x 512 becomes 512 x 256.
  if (m_bHighQualityTextures == 0) {
    width >>= 1;
    height >>= 1;
  }
}

// ---- Names and language ----

std::string CScreensaverApp::GetShortName() { return m_strShortName; }
std::string CScreensaverApp::GetDataFileBaseName() { return m_strDataFileBaseName; }
std::string CScreensaverApp::GetVersion() { return m_strVersion; }

std::string CScreensaverApp::GetSettingsKey() const { return std::string(kMakerKey) + "\\" + m_strScreensaverName; }

std::string CScreensaverApp::GetLanguage() { return ReadLanguageSetting(GetSettingsKey()); }

std::string CScreensaverApp::Translate(const std::string& text) {
  // Static, so the language is read once per process, at the first translation; later changes of
  // the setting have no effect here.
  static bool bound = false;
  if (!bound) {
    g_Localization.SetLanguage(GetLanguage());
    g_Localization.SetTextBlock("Screensaver");
    bound = true;
  }
  return ::Translate(text);
}

std::string CScreensaverApp::GetBuildHash() {
  if (m_strBuildHash.empty()) {
    HRSRC info = FindResourceA(nullptr, "BUILDHASH", RT_RCDATA);
    if (info) {
      HGLOBAL data = LoadResource(nullptr, info);
      const char* text = data ? static_cast<const char*>(LockResource(data)) : nullptr;
      if (text) {
        DWORD size = SizeofResource(nullptr, info);
        // Resource data need not end in a zero byte, so the resource size caps the length.
        m_strBuildHash.assign(text, strnlen(text, size));
      }
    }
  }
  return m_strBuildHash;
}

// ---- Shell parent ----

bool IsStartedByExplorer() {
  // The snapshot may list this process and the shell in either order, so the first one seen is
  // remembered and the other decides. With explorer.exe as 400 seen first, a parent id of 400
  // gives true. If the list ends before both are seen, the answer is false.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || !snapshot) return false;
  const DWORD self = GetCurrentProcessId();
  DWORD explorer = 0, parent = 0;
  bool haveExplorer = false, haveParent = false;
  bool result = false, decided = false;
  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  // Process32First fails unless dwSize is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32First(snapshot, &entry); ok && !decided; ok = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      if (haveExplorer) {
        result = entry.th32ParentProcessID == explorer;
        decided = true;
      } else {
        parent = entry.th32ParentProcessID;
        haveParent = true;
      }
    } else if (_stricmp(entry.szExeFile, "explorer.exe") == 0) {
      if (haveParent) {
        result = parent == entry.th32ProcessID;
        decided = true;
      } else {
        explorer = entry.th32ProcessID;
        haveExplorer = true;
      }
    }
  }
  CloseHandle(snapshot);
  return result;
}
