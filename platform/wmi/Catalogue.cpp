// The kernel's DRM class folder: each "cardN" (not its connectors "cardN-...")
// with a device folder holding vendor and device ids and, for some drivers,
// the video memory size.
#include "Catalogue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "win32/user/Displays.h"
#include "win32/user/Edid.h"

// Gathers facts about display hardware afresh on every call: Cards reads the kernel's folder,
// while Displays and MonitorIds ask the window layer. The folder path is the only shared state;
// QmWmiSetDrmFolder changes it under g_Mutex and the next Cards call picks it up. A card without
// readable ids or a monitor without an EDID is left out, while other missing details get a
// fallback value. Widen and Narrow convert between byte strings and UTF-16 text.
void QmWmiSetDrmFolder(const char* folder);

namespace qmwmi {
namespace {

std::mutex g_Mutex;
std::string g_DrmFolder = "/sys/class/drm";

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  return s;
}

}  // namespace

std::vector<Card> Cards() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_Mutex);
    // Copied so that the lock is not held while the folder is read.
    folder = g_DrmFolder;
  }
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty list instead of an exception.
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) entries.push_back(e.path());
  // Directory order is unspecified. Sorting is by text, so "card10" comes before "card2".
  std::sort(entries.begin(), entries.end());
  std::vector<Card> cards;
  for (const auto& path : entries) {
    const std::string name = path.filename().string();
    if (name.rfind("card", 0) != 0 || name.find('-') != std::string::npos) continue;
    unsigned vendor = 0, product = 0;
    // %x accepts the "0x" prefix: "0x1a2b" ends up as "VEN_1A2B". A missing file reads as an empty
    // line and skips the card.
    if (std::sscanf(ReadLine(path / "device" / "vendor").c_str(), "%x", &vendor) != 1) continue;
    if (std::sscanf(ReadLine(path / "device" / "device").c_str(), "%x", &product) != 1) continue;
    char pnp[64];
    std::snprintf(pnp, sizeof pnp, "PCI\\VEN_%04X&DEV_%04X", vendor, product);
    Card c{pnp, pnp, 0, false};
    // The link's last path component is the driver's name; if the link cannot be read, the name
    // stays the id.
    std::string driver = std::filesystem::read_symlink(path / "device" / "driver", ec).filename().string();
    if (!driver.empty()) c.name = driver;
    unsigned long long total = 0;
    if (std::sscanf(ReadLine(path / "device" / "mem_info_vram_total").c_str(), "%llu", &total) == 1) {
      c.vramBytes = total;
      c.haveVram = true;
    }
    cards.push_back(c);
  }
  return cards;
}

std::vector<Display> Displays() {
  std::vector<Display> out;
  DISPLAY_DEVICEA adapter;
  for (DWORD i = 0;; ++i) {
    adapter = {};
    adapter.cb = sizeof adapter;
    if (!EnumDisplayDevicesA(nullptr, i, &adapter, 0)) break;
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof monitor;
    std::string name = EnumDisplayDevicesA(adapter.DeviceName, 0, &monitor, 0) ? monitor.DeviceString : "";
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    int w = 0, h = 0;
    if (EnumDisplaySettingsA(adapter.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
      w = static_cast<int>(mode.dmPelsWidth);
      h = static_cast<int>(mode.dmPelsHeight);
    }
    out.push_back({name.empty() ? "Generic PnP Monitor" : name, "DesktopMonitor" + std::to_string(i + 1), w, h});
  }
  return out;
}

std::vector<MonitorId> MonitorIds() {
  std::vector<MonitorId> out;
  for (int i = 0; i < qmdisplay::Count(); ++i) {
    qmdisplay::EdidInfo edid;
    if (!qmdisplay::DisplayEdid(i, &edid)) continue;
    // Skipped monitors still use up their index. Model "ABC1234" at index 0 gives
    // "DISPLAY\ABC1234\1&0&UID0_0".
    out.push_back({"DISPLAY\\" + edid.model + "\\" + std::to_string(i + 1) + "&0&UID" + std::to_string(i) + "_0",
                   edid.name});
  }
  return out;
}

std::u16string Widen(const std::string& s) {
  // Unsigned, so byte 0xE9 becomes 0x00E9 and not 0xFFE9.
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

// Null gives an empty string. Units from 128 up become '?', so this does not undo Widen for them.
std::string Narrow(const WCHAR* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return out;
}

}  // namespace qmwmi

void QmWmiSetDrmFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(qmwmi::g_Mutex);
  qmwmi::g_DrmFolder = folder ? folder : "/sys/class/drm";
}
