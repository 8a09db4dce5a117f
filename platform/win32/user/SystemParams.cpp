// System parameters, the last-input tick, power-setting notifications and
// desktop composition: the answers of a desktop whose own power manager
// blanks and suspends (the player never does it itself).

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <dwmapi.h>

#include "win32/kernel/Internal.h"
#include "win32/user/DesktopState.h"
#include "win32/user/WindowInternal.h"

namespace qmuser {
namespace {

// Answers screensaver, idle-time, power and composition queries. SystemParametersInfoA first
// offers each action to DesktopSystemParameter and handles a few screensaver ones itself, keeping
// the running flag in a file so that other processes can see it. NoteInput records the tick that
// GetLastInputInfo later reports. Power registrations get one posted "monitor on" message and a
// handle that must be given back.
std::atomic<DWORD> g_lastInput{0};
// Kept apart from the tick because 0 is a valid tick value and cannot stand for "no input yet".
std::atomic<bool> g_inputSeen{false};

// The user's screensaver-running flag: a file naming the process that set
// it, so the flag falls when that process ends.
std::string RunningFlagPath() { return qmk::RuntimeFolder() + "/screensaver-running"; }

bool ReadRunningFlag() {
  std::ifstream in(RunningFlagPath());
  int pid = 0;
  unsigned long long start = 0;
  if (!(in >> pid >> start)) return false;
  // The start time guards against a reused process number: if the file names process 4211 but
  // today's 4211 started at another time, the flag is stale and the file is removed.
  if (pid > 0 && start != 0 && qmk::ProcessStartTime(pid) == start) return true;
  unlink(RunningFlagPath().c_str());
  return false;
}

bool WriteRunningFlag(bool running) {
  std::string path = RunningFlagPath();
  if (!running) {
    unlink(path.c_str());
    return true;
  }
  // Written beside the real file and then renamed over it, so a reader meets the old content or
  // the new, not half a line. The inner block closes the stream before the rename.
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << getpid() << " " << qmk::ProcessStartTime(getpid()) << "\n";
    if (!out) return false;
  }
  return rename(temp.c_str(), path.c_str()) == 0;
}

struct PowerNotify {
  HANDLE recipient;
};

}  // namespace

void NoteInput() {
  // The tick is stored before the flag, so a reader that sees the flag set also finds a real tick.
  g_lastInput = GetTickCount();
  g_inputSeen = true;
}

}  // namespace qmuser

using namespace qmuser;

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  BOOL desktopResult = FALSE;
  if (DesktopSystemParameter(action, uiParam, pvParam, winIni, &desktopResult)) return desktopResult;
  switch (action) {
    case SPI_GETSCREENSAVERRUNNING:
      if (!pvParam) break;
      *static_cast<BOOL*>(pvParam) = ReadRunningFlag() ? TRUE : FALSE;
      return TRUE;
    case SPI_SETSCREENSAVERRUNNING: {
      // Must be read before the write, which replaces the state the caller wants back.
      BOOL previous = ReadRunningFlag() ? TRUE : FALSE;
      if (!WriteRunningFlag(uiParam != 0)) return FALSE;
      if (pvParam) *static_cast<BOOL*>(pvParam) = previous;
      return TRUE;
    }
    case SPI_GETPOWEROFFTIMEOUT:
    case SPI_GETSCREENSAVETIMEOUT:
      if (!pvParam) break;
      *static_cast<int*>(pvParam) = 0;
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (!pvParam) break;
      *static_cast<BOOL*>(pvParam) = FALSE;
      return TRUE;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info) {
  if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Set on the first valid call, not at program start; until input arrives, idle time is counted
  // from that call.
  static const DWORD processStart = GetTickCount();
  info->dwTime = g_inputSeen ? g_lastInput.load() : processStart;
  return TRUE;
}

HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags) {
  if (!setting || flags != DEVICE_NOTIFY_WINDOW_HANDLE || !IsWindow(static_cast<HWND>(recipient)) ||
      std::memcmp(setting, &GUID_MONITOR_POWER_ON, sizeof(GUID)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The initial state comes at once, as on Windows; the data lives for the
  // process because the message is only posted.
  static POWERBROADCAST_SETTING* on = [] {
    // Data is declared as a short trailing array, so extra room is allocated for the DWORD copied
    // into it. All registrations share this one block.
    auto* s = static_cast<POWERBROADCAST_SETTING*>(operator new(sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)));
    s->PowerSetting = GUID_MONITOR_POWER_ON;
    s->DataLength = sizeof(DWORD);
    DWORD value = 1;
    std::memcpy(s->Data, &value, sizeof value);
    return s;
  }();
  PostMessageA(static_cast<HWND>(recipient), WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
               reinterpret_cast<LPARAM>(on));
  return new PowerNotify{recipient};
}

BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle must come from RegisterPowerSettingNotification and be passed here once, since this
  // frees it.
  delete static_cast<PowerNotify*>(handle);
  return TRUE;
}

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_INVALIDARG;
  *enabled = TRUE;
  return S_OK;
}

// Accepts both actions but changes nothing: DwmIsCompositionEnabled still answers TRUE after a
// disable.
HRESULT WINAPI DwmEnableComposition(UINT action) {
  return action == DWM_EC_DISABLECOMPOSITION || action == DWM_EC_ENABLECOMPOSITION ? S_OK : E_INVALIDARG;
}
