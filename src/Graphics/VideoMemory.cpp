// The adapter is found through its monitor: the monitor's display device
// name, then the display device list for the adapter's Plug and Play id,
// then the memory of that id. This system has neither WMI nor the DirectX
// diagnostics; the kernel's DRM device folders answer instead, and when the
// id is unknown no figure is reported (never another adapter's).
#include "Graphics/VideoMemory.h"

#include <ddraw.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

struct EnumContext {
  HMONITOR monitor;
  char deviceName[512];
  bool found;
};

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  return s;
}

// Display device name of the monitor: DirectDraw's enumeration where the
// library exists, the monitor's own record otherwise.
bool MonitorDeviceName(HMONITOR monitor, char* name, size_t size) {
  HMODULE ddraw = LoadLibraryA("ddraw.dll");
  if (ddraw) {
    EnumContext context;
    std::memset(&context, 0, sizeof context);
    context.monitor = monitor;
    auto enumerate =
        reinterpret_cast<HRESULT(WINAPI*)(LPDDENUMCALLBACKEXA, LPVOID, DWORD)>(
            reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    if (enumerate) enumerate(DDEnumMonitorCallback, &context, DDENUM_ATTACHEDSECONDARYDEVICES);
    FreeLibrary(ddraw);
    if (!context.found) return false;
    std::snprintf(name, size, "%s", context.deviceName);
    return true;
  }
  MONITORINFOEXA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoA(monitor, reinterpret_cast<LPMONITORINFO>(&info))) return false;
  std::snprintf(name, size, "%s", info.szDevice);
  return name[0] != 0;
}

std::string Narrow(const WCHAR* wide) {
  std::string s;
  for (; *wide; ++wide) s.push_back(*wide < 128 ? static_cast<char>(*wide) : '?');
  return s;
}

}  // namespace

BOOL WINAPI DDEnumMonitorCallback(GUID*, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor) {
  auto* c = static_cast<EnumContext*>(context);
  if (c && monitor == c->monitor) {
    c->found = true;
    std::snprintf(c->deviceName, sizeof c->deviceName, "%s", driverName ? driverName : "");
  }
  return TRUE;
}

HRESULT GetMonitorDeviceId(HMONITOR monitor, WCHAR* deviceId) {
  if (!deviceId) return E_FAIL;
  deviceId[0] = 0;
  char name[512];
  if (!MonitorDeviceName(monitor, name, sizeof name)) return E_FAIL;
  DISPLAY_DEVICEA device;
  for (DWORD i = 0;; ++i) {
    std::memset(&device, 0, sizeof device);
    device.cb = sizeof device;
    if (!EnumDisplayDevicesA(nullptr, i, &device, 0)) return E_FAIL;
    if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    if (strcasecmp(device.DeviceName, name) != 0) continue;
    if (!MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, 512)) deviceId[0] = 0;
    deviceId[511] = 0;
    return deviceId[0] ? S_OK : E_FAIL;
  }
}

bool FindAdapterRamInDrm(const std::string& drmFolder, const WCHAR* deviceId, UINT32* bytes) {
  if (!deviceId || !deviceId[0]) return false;
  std::string id = Narrow(deviceId);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(drmFolder, error)) {
    std::string card = entry.path().filename().string();
    // Whole cards only, not their connectors ("card0-HDMI-A-1").
    if (card.rfind("card", 0) != 0 || card.find('-') != std::string::npos) continue;
    std::filesystem::path device = entry.path() / "device";
    unsigned vendor = 0, product = 0;
    if (std::sscanf(ReadLine(device / "vendor").c_str(), "%x", &vendor) != 1) continue;
    if (std::sscanf(ReadLine(device / "device").c_str(), "%x", &product) != 1) continue;
    char pnp[64];
    std::snprintf(pnp, sizeof pnp, "PCI\\VEN_%04X&DEV_%04X", vendor, product);
    if (std::string(pnp).find(id) == std::string::npos && id.find(pnp) == std::string::npos) continue;
    unsigned long long total = 0;
    if (std::sscanf(ReadLine(device / "mem_info_vram_total").c_str(), "%llu", &total) != 1) continue;
    // 4 GB and more do not fit the 32-bit figure: the largest value stands for them.
    *bytes = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT32>(total);
    return true;
  }
  return false;
}

HRESULT GetAdapterRamFromWmi(HMONITOR monitor, UINT32* bytes) {
  if (!bytes) return E_FAIL;
  *bytes = 0;
  WCHAR id[512];
  HRESULT hr = GetMonitorDeviceId(monitor, id);
  if (FAILED(hr)) return E_FAIL;  // without the id any adapter would match
  return FindAdapterRamInDrm("/sys/class/drm", id, bytes) ? S_OK : E_FAIL;
}

HRESULT GetAdapterRamFromDxDiag(HMONITOR monitor, UINT32* bytes) { return GetAdapterRamFromWmi(monitor, bytes); }
