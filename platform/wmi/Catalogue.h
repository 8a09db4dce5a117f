// What the WMI and diagnostics stand-ins report: the display cards the
// kernel lists in its DRM class folder and the displays the window layer
// knows. Internal to platform/wmi.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qmwmi {

struct Card {
  std::string pnpId;     // "PCI\VEN_xxxx&DEV_xxxx"
  std::string name;      // the kernel's driver name, or the id
  uint64_t vramBytes;    // 0 when the kernel tells none
  bool haveVram;
};

struct Display {
  std::string name;      // as the window layer reports it
  std::string deviceId;  // "DesktopMonitorN"
  int width, height;
};

// A monitor that tells its EDID.
struct MonitorId {
  std::string instanceName;  // "DISPLAY\<model>\<instance>_0"
  std::string friendlyName;  // the EDID's monitor name, may be empty
};

std::vector<Card> Cards();
std::vector<MonitorId> MonitorIds();
std::vector<Display> Displays();
std::u16string Widen(const std::string& s);
std::string Narrow(const WCHAR* s);

}  // namespace qmwmi
