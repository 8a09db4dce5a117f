// The desktop's wallpaper and background colour: per-user state of the layer,
// kept where the user's registry keeps it (HKCU "Control Panel\Desktop"
// Wallpaper, HKCU "Control Panel\Colors" Background as "R G B"), so every
// process of the user reads the same answer. SPIF_SENDCHANGE broadcasts
// WM_SETTINGCHANGE to this process's windows and the user's other processes.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/user/DesktopState.h"

namespace qmuser {
namespace {

constexpr const char* kDesktopKey = "Control Panel\\Desktop";
constexpr const char* kColorsKey = "Control Panel\\Colors";
constexpr DWORD kDefaultBackground = RGB(0, 0, 0);

bool ReadString(const char* subKey, const char* name, std::string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char buffer[MAX_PATH * 2] = {};
  // One byte is held back for the terminator. A value too long for the rest makes the query fail,
  // so the caller gets false rather than a cut text.
  DWORD size = sizeof(buffer) - 1, type = 0;
  LSTATUS s = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS || type != REG_SZ) return false;
  // A registry string may be stored without its terminator, so one is added at the reported size.
  buffer[std::min<DWORD>(size, sizeof(buffer) - 1)] = 0;
  *out = buffer;
  return true;
}

bool WriteString(const char* subKey, const char* name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The stored size includes the terminating null, as REG_SZ expects.
  LSTATUS s = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
  // Flushed before returning because the callers broadcast next, and the receivers may read the
  // value at once.
  RegFlushKey(key);
  RegCloseKey(key);
  return s == ERROR_SUCCESS;
}

}  // namespace

void EnsureDesktopSettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_QUERY_VALUE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS)
    RegCloseKey(key);
}

// The return value says whether the action was handled here; success or failure of the action
// itself goes into result.
bool DesktopSystemParameter(UINT action, UINT uiParam, PVOID pvParam, UINT winIni, BOOL* result) {
  if (action == SPI_GETDESKWALLPAPER) {
    // uiParam is the buffer size in bytes. At 0 there is no room for the terminator, and uiParam -
    // 1 below would wrap around.
    if (!pvParam || uiParam == 0) {
      *result = FALSE;
      return true;
    }
    std::string path;
    // A failed read leaves path empty, so a missing value is reported as an empty path with TRUE.
    ReadString(kDesktopKey, "Wallpaper", &path);
    // A long path is cut to fit: "/a/b.png" with uiParam 5 gives "/a/b".
    size_t n = std::min<size_t>(path.size(), uiParam - 1);
    std::memcpy(pvParam, path.data(), n);
    static_cast<char*>(pvParam)[n] = 0;
    *result = TRUE;
    return true;
  }
  if (action == SPI_SETDESKWALLPAPER) {
    const char* path = pvParam ? static_cast<const char*>(pvParam) : "";
    if (!WriteString(kDesktopKey, "Wallpaper", path)) {
      *result = FALSE;
      return true;
    }
    // Sent only after the write succeeded, so a receiver that reads the registry in response finds
    // the new path.
    if (winIni & SPIF_SENDCHANGE) SendNotifyMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    *result = TRUE;
    return true;
  }
  return false;
}

}  // namespace qmuser

DWORD WINAPI GetSysColor(int index) {
  if (index != COLOR_BACKGROUND) return 0;
  std::string text;
  unsigned r = 0, g = 0, b = 0;
  // The default stands in for a missing value, fewer than three numbers or a number above 255:
  // "300 0 0" gives the default, not a clipped red.
  if (!qmuser::ReadString(qmuser::kColorsKey, "Background", &text) ||
      std::sscanf(text.c_str(), "%u %u %u", &r, &g, &b) != 3 || r > 255 || g > 255 || b > 255)
    return qmuser::kDefaultBackground;
  return RGB(r, g, b);
}

BOOL WINAPI SetSysColors(int count, const INT* elements, const COLORREF* values) {
  // A count of 0 is valid even with null arrays and returns TRUE without a broadcast.
  if (count < 0 || (count > 0 && (!elements || !values))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < count; ++i) {
    // Other elements are passed over without an error and are not stored.
    if (elements[i] != COLOR_BACKGROUND) continue;
    char text[32];
    std::snprintf(text, sizeof(text), "%u %u %u", GetRValue(values[i]), GetGValue(values[i]), GetBValue(values[i]));
    // On failure, colours written earlier in the loop stay stored and no broadcast goes out.
    if (!qmuser::WriteString(qmuser::kColorsKey, "Background", text)) return FALSE;
  }
  // One broadcast covers the whole call, after the last write.
  if (count > 0) SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
  return TRUE;
}
