// Monitors, display devices and display modes from SDL displays, and the
// system metrics that derive from them.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win32/user/Displays.h"
#include "win32/user/Edid.h"
#include "win32/user/SdlWindow.h"
#include "win32/user/WindowInternal.h"

namespace {

// Answers the Win32 monitor, display device, display mode and system metric queries by asking
// qmdisplay afresh on each call, so nothing is cached here. Displays are known inside by a
// zero-based index; callers see it as an HMONITOR or a "DISPLAYn" name, both one higher, and index
// 0 is taken as the primary. The helpers turn handles and names back into indexes and SDL
// rectangles into RECTs, and the exported functions build on them. DisplayCount starts SDL video
// before it counts and gives 0 when that fails, which the callers treat as having no monitors.
int DisplayCount() {
  if (!qmuser::EnsureVideo()) return 0;
  return qmdisplay::Count();
}

// The added 1 keeps display 0 from becoming a null handle, which callers read as "no monitor".
HMONITOR MonitorOf(int index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }
// Checks against the current count, so null (index -1) and a handle to a display that has since
// gone both give -1.
int IndexOf(HMONITOR m) {
  intptr_t i = reinterpret_cast<intptr_t>(m) - 1;
  return (i >= 0 && i < DisplayCount()) ? (int)i : -1;
}

// SDL gives a size, while a RECT holds exclusive right and bottom edges: x 1920 with width 1280
// becomes left 1920, right 3200.
RECT Bounds(int index) {
  SDL_Rect r{0, 0, 0, 0};
  qmdisplay::GetBounds(index, &r);
  return {r.x, r.y, r.x + r.w, r.y + r.h};
}

RECT WorkArea(int index) {
  SDL_Rect r{0, 0, 0, 0};
  if (qmdisplay::GetUsableBounds(index, &r) != 0) return Bounds(index);
  return {r.x, r.y, r.x + r.w, r.y + r.h};
}

// The display named "\\.\DISPLAYn" (n from 1), or -1.
int IndexOfName(LPCSTR name) {
  // A null name means display 0 and is returned without looking at the count, so with no displays
  // the result is still 0; callers must check it.
  if (!name) return 0;
  const char* p = std::strstr(name, "DISPLAY");
  if (!p) return -1;
  // atoi stops at the first non-digit, so "\\.\DISPLAY2\Monitor0" gives 2 and index 1. A name
  // without digits gives 0, which the range check refuses.
  int n = std::atoi(p + 7);
  return (n >= 1 && n <= DisplayCount()) ? n - 1 : -1;
}

// Squared gap between two rectangles, enough for ranking them. An axis on which they overlap or
// touch adds 0: for right edge 1920 against left edge 2000, dx is 80.
long Distance(const RECT& a, const RECT& b) {
  long dx = std::max<long>({0, (long)a.left - b.right, (long)b.left - a.right});
  long dy = std::max<long>({0, (long)a.top - b.bottom, (long)b.top - a.bottom});
  return dx * dx + dy * dy;
}

DWORD BitsOf(Uint32 format) {
  int bpp = SDL_BITSPERPIXEL(format);
  return bpp == 24 ? 32 : (DWORD)bpp;  // an X8R8G8B8 desktop reports 32 bits
}

}  // namespace

BOOL WINAPI EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  int n = DisplayCount();
  for (int i = 0; i < n; ++i) {
    RECT r = Bounds(i), hit;
    // The clip only selects monitors; the callback still gets the monitor's whole rectangle, not
    // the part inside the clip.
    if (clip && !IntersectRect(&hit, &r, clip)) continue;
    if (!proc(MonitorOf(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags) {
  int n = DisplayCount();
  // Without a rectangle there is nothing to compare, so the primary is the answer unless the
  // caller asked for null. With no displays the result is null whatever the flags.
  if (!rect || n == 0) return n && flags != MONITOR_DEFAULTTONULL ? MonitorOf(0) : nullptr;
  int best = -1;
  long bestArea = 0;
  for (int i = 0; i < n; ++i) {
    RECT b = Bounds(i), hit;
    if (IntersectRect(&hit, &b, rect)) {
      long area = (long)(hit.right - hit.left) * (hit.bottom - hit.top);
      // The strict comparison lets the lower index win a tie, such as a window split evenly over
      // two displays.
      if (area > bestArea) bestArea = area, best = i;
    }
  }
  if (best >= 0) return MonitorOf(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorOf(0);
  if (flags == MONITOR_DEFAULTTONEAREST) {
    long bestD = -1;
    for (int i = 0; i < n; ++i) {
      long d = Distance(Bounds(i), *rect);
      // The -1 in bestD marks that nothing is measured yet, so the first display is always taken;
      // n is above 0 here, which makes best a valid index.
      if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    return MonitorOf(best);
  }
  return nullptr;
}

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags) {
  // One pixel wide and high, because IntersectRect finds no overlap with an empty rectangle. A
  // point at x 1920 thus falls on the display that starts there, not on the one that ends there.
  RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
  return MonitorFromRect(&r, flags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect(nullptr, flags);
  // A window of zero size would overlap no display, so it is looked up by the pixel at its
  // top-left corner.
  if (IsRectEmpty(&r)) r.right = r.left + 1, r.bottom = r.top + 1;
  return MonitorFromRect(&r, flags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  int i = IndexOf(monitor);
  // The caller's cbSize tells which of the two structures it passed; the device name is written
  // further down only for the larger one, which has room for it.
  if (i < 0 || !info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA)))
    return FALSE;
  info->rcMonitor = Bounds(i);
  info->rcWork = WorkArea(i);
  info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXA))
    std::snprintf(reinterpret_cast<MONITORINFOEXA*>(info)->szDevice, CCHDEVICENAME, "\\\\.\\DISPLAY%d", i + 1);
  return TRUE;
}

BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD devNum, PDISPLAY_DEVICEA dd, DWORD) {
  if (!dd || dd->cb < sizeof(DISPLAY_DEVICEA)) return FALSE;
  int n = DisplayCount();
  int index;
  if (device) {
    // The monitor attached to an adapter output: one per display.
    index = IndexOfName(device);
    if (index < 0 || devNum != 0) return FALSE;
  } else {
    // Callers count devNum up from 0 until this returns FALSE, which ends their enumeration.
    if ((int)devNum >= n) return FALSE;
    index = (int)devNum;
  }
  // The memset also clears cb, so the caller's value is saved and put back.
  DWORD cb = dd->cb;
  std::memset(dd, 0, sizeof(DISPLAY_DEVICEA));
  dd->cb = cb;
  const char* name = qmdisplay::Name(index);
  if (device) {
    std::snprintf(dd->DeviceName, sizeof dd->DeviceName, "\\\\.\\DISPLAY%d\\Monitor0", index + 1);
    std::snprintf(dd->DeviceString, sizeof dd->DeviceString, "%s", name ? name : "Generic Monitor");
    dd->StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    // As Windows names a monitor: its model id from the EDID, else
    // "Default_Monitor", then the monitor class and the instance.
    qmdisplay::EdidInfo edid;
    const std::string model = qmdisplay::DisplayEdid(index, &edid) ? edid.model : "Default_Monitor";
    std::snprintf(dd->DeviceID, sizeof dd->DeviceID, "MONITOR\\%s\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\%04d",
                  model.c_str(), index);
  } else {
    std::snprintf(dd->DeviceName, sizeof dd->DeviceName, "\\\\.\\DISPLAY%d", index + 1);
    std::snprintf(dd->DeviceString, sizeof dd->DeviceString, "%s", name ? name : "Display");
    dd->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    std::snprintf(dd->DeviceID, sizeof dd->DeviceID, "PCI\\VEN_0000&DEV_0000");
  }
  return TRUE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* dm) {
  if (!dm) return FALSE;
  int index = IndexOfName(deviceName);
  // Needed although IndexOfName checks its range: a null name gives 0 even when there are no
  // displays.
  if (index < 0 || index >= DisplayCount()) return FALSE;
  SDL_DisplayMode mode;
  // No separate stored mode is kept, so the registry settings are answered with the current mode.
  if (modeNum == ENUM_CURRENT_SETTINGS || modeNum == ENUM_REGISTRY_SETTINGS) {
    if (qmdisplay::GetCurrentMode(index, &mode) != 0) return FALSE;
  } else {
    if ((int)modeNum >= qmdisplay::NumModes(index) || qmdisplay::GetMode(index, (int)modeNum, &mode) != 0)
      return FALSE;
  }
  // A dmSize of 0 is taken as the full structure. Both this and dmDriverExtra are read before the
  // memset wipes them.
  WORD size = dm->dmSize ? dm->dmSize : (WORD)sizeof(DEVMODEA);
  WORD extra = dm->dmDriverExtra;
  std::memset(dm, 0, std::min<size_t>(size, sizeof(DEVMODEA)));
  dm->dmSize = size;
  dm->dmDriverExtra = extra;
  std::snprintf(reinterpret_cast<char*>(dm->dmDeviceName), CCHDEVICENAME, "\\\\.\\DISPLAY%d", index + 1);
  RECT b = Bounds(index);
  dm->dmPosition = {b.left, b.top};
  dm->dmBitsPerPel = BitsOf(mode.format);
  dm->dmPelsWidth = (DWORD)mode.w;
  dm->dmPelsHeight = (DWORD)mode.h;
  // SDL uses a refresh rate of 0 for "unspecified"; 60 is reported then.
  dm->dmDisplayFrequency = mode.refresh_rate > 0 ? (DWORD)mode.refresh_rate : 60;
  dm->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_DISPLAYFLAGS;
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  int n = DisplayCount();
  RECT primary = n ? Bounds(0) : RECT{0, 0, 0, 0};
  // The virtual screen grows from the primary to enclose every display. With the primary at 0 to
  // 1920 and a second at -1280 to 0, its left is -1280 and its width 3200. With no displays all of
  // these metrics are 0.
  RECT virt = primary;
  for (int i = 1; i < n; ++i) {
    RECT b = Bounds(i);
    UnionRect(&virt, &virt, &b);
  }
  switch (index) {
    case SM_CXSCREEN: return primary.right - primary.left;
    case SM_CYSCREEN: return primary.bottom - primary.top;
    case SM_CXFULLSCREEN: return primary.right - primary.left;
    case SM_CYFULLSCREEN: return primary.bottom - primary.top;
    case SM_XVIRTUALSCREEN: return virt.left;
    case SM_YVIRTUALSCREEN: return virt.top;
    case SM_CXVIRTUALSCREEN: return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN: return virt.bottom - virt.top;
    case SM_CMONITORS: return n;
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXCURSOR: case SM_CYCURSOR: case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXFRAME: case SM_CYFRAME: case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 4;
    case SM_CYCAPTION: return 23;
    case SM_CYMENU: return 20;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return 17;
    case SM_REMOTESESSION: case SM_SERVERR2: return 0;
    default: return 0;
  }
}
