// The adapter is found through its monitor: the monitor's display device
// name, then the display device list for the adapter's Plug and Play id,
// then the memory of that id from WMI's video controllers or the DirectX
// diagnostics' display devices. When the id is unknown no figure is
// reported (never another adapter's).
#include "Graphics/VideoMemory.h"

#include <ddraw.h>
#include <dxdiag.h>
#include <wbemidl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Carries the search through the enumeration's untyped context pointer: the monitor goes in, the
// device name and the found flag come out.
struct EnumContext {
  HMONITOR monitor;
  char deviceName[512];
  bool found;
};

// Display device name of the monitor: DirectDraw's enumeration where the
// library exists, the monitor's own record otherwise.
bool MonitorDeviceName(HMONITOR monitor, char* name, size_t size) {
  // Once the library loads, its enumeration alone decides; the monitor's own record is read only
  // when it cannot be loaded.
  HMODULE ddraw = LoadLibraryA("ddraw.dll");
  if (ddraw) {
    EnumContext context;
    std::memset(&context, 0, sizeof context);
    context.monitor = monitor;
    // Looked up at run time, so the program does not need the library in order to start. A missing
    // function leaves found at false.
    auto enumerate =
        reinterpret_cast<HRESULT(WINAPI*)(LPDDENUMCALLBACKEXA, LPVOID, DWORD)>(
            reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    // The flag adds secondary display devices to the enumeration. The callback has run for all of
    // them when this returns, so the library can be freed right after.
    if (enumerate) enumerate(DDEnumMonitorCallback, &context, DDENUM_ATTACHEDSECONDARYDEVICES);
    FreeLibrary(ddraw);
    if (!context.found) return false;
    std::snprintf(name, size, "%s", context.deviceName);
    return true;
  }
  MONITORINFOEXA info;
  std::memset(&info, 0, sizeof info);
  // The size tells Windows that this is the extended structure, the one with room for szDevice.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoA(monitor, reinterpret_cast<LPMONITORINFO>(&info))) return false;
  std::snprintf(name, size, "%s", info.szDevice);
  return name[0] != 0;
}

}  // namespace

BOOL WINAPI DDEnumMonitorCallback(GUID*, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor) {
  auto* c = static_cast<EnumContext*>(context);
  if (c && monitor == c->monitor) {
    c->found = true;
    std::snprintf(c->deviceName, sizeof c->deviceName, "%s", driverName ? driverName : "");
  }
  // TRUE continues the enumeration even after a match, so if several entries match, the last one's
  // name stays.
  return TRUE;
}

// The buffer must hold at least 512 characters, the size assumed by the conversion below. On
// failure it is left empty, provided it was not null.
HRESULT GetMonitorDeviceId(HMONITOR monitor, WCHAR* deviceId) {
  if (!deviceId) return E_FAIL;
  deviceId[0] = 0;
  char name[512];
  if (!MonitorDeviceName(monitor, name, sizeof name)) return E_FAIL;
  DISPLAY_DEVICEA device;
  for (DWORD i = 0;; ++i) {
    // Cleared and sized again for each device, because the call checks cb and fills in the rest.
    std::memset(&device, 0, sizeof device);
    device.cb = sizeof device;
    if (!EnumDisplayDevicesA(nullptr, i, &device, 0)) return E_FAIL;
    // Mirroring drivers are pseudo devices without an adapter of their own, so they are passed
    // over, as are devices that are not part of the desktop.
    if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    if (_stricmp(device.DeviceName, name) != 0) continue;
    // An id that does not fit makes the conversion fail. The text is then emptied, and the
    // function returns failure rather than a cut-off id.
    if (!MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, 512)) deviceId[0] = 0;
    deviceId[511] = 0;
    return deviceId[0] ? S_OK : E_FAIL;
  }
}

namespace {

// Whether a wide text contains another (case-sensitive).
bool Contains(const WCHAR* text, const WCHAR* part) {
  // An empty part is found in every text, so callers must bring a non-empty id; GetMonitorDeviceId
  // succeeds only with one.
  std::u16string t(reinterpret_cast<const char16_t*>(text)), p(reinterpret_cast<const char16_t*>(part));
  return t.find(p) != std::u16string::npos;
}

// Widens byte by byte, which is right for the plain ASCII names used here, and cuts after 127
// characters. The caller frees the result with SysFreeString.
BSTR Text(const char* s) {
  WCHAR w[128];
  size_t i = 0;
  for (; s[i] && i + 1 < 128; ++i) w[i] = static_cast<unsigned char>(s[i]);
  w[i] = 0;
  return SysAllocString(w);
}

// A wide text's leading decimal integer, as the standard conversion reads it.
long LeadingInteger(const WCHAR* s) {
  while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
  // After the sign, digits are read up to the first other character, so "512.0 MB" gives 512 and a
  // text without leading digits gives 0.
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
  return negative ? -v : v;
}

}  // namespace

HRESULT GetAdapterRamFromWmi(HMONITOR monitor, UINT32* bytes) {
  if (!bytes) return E_FAIL;
  *bytes = 0;
  WCHAR id[512];
  if (FAILED(GetMonitorDeviceId(monitor, id))) return E_FAIL;  // without the id any adapter would match
  bool read = false;
  // Balanced at the end only if it succeeded, which includes S_FALSE for a thread already
  // initialised. A failure, such as a different threading mode, must not be matched by
  // CoUninitialize.
  HRESULT init = CoInitialize(nullptr);
  IWbemLocator* locator = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<void**>(&locator)))) {
    BSTR ns = Text("\\\\.\\root\\cimv2");
    BSTR className = Text("Win32_VideoController");
    IWbemServices* services = nullptr;
    locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    if (services) {
      // Sets authentication and impersonation on the services proxy before it is used, so WMI can
      // act with the caller's identity.
      if (HMODULE ole = LoadLibraryA("ole32.dll")) {
        using Blanket = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD);
        if (auto blanket = reinterpret_cast<Blanket>(reinterpret_cast<void*>(GetProcAddress(ole, "CoSetProxyBlanket"))))
          blanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        FreeLibrary(ole);
      }
      IEnumWbemClassObject* list = nullptr;
      if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &list)) && list) {
        list->Reset();
        IWbemClassObject* objects[10] = {};
        ULONG fetched = 0;
        // Waits at most 5000 milliseconds for up to 10 controllers; fetched says how many pointers
        // are valid.
        list->Next(5000, 10, objects, &fetched);
        for (ULONG i = 0; i < fetched && i < 10; ++i) {
          VARIANT v;
          VariantInit(&v);
          // The first match with a readable figure wins. The loop still runs on, because each
          // fetched object has to be released.
          if (!read && SUCCEEDED(objects[i]->Get(reinterpret_cast<LPCWSTR>(u"PNPDeviceID"), 0, &v, nullptr, nullptr)) &&
              v.vt == VT_BSTR && v.bstrVal && Contains(v.bstrVal, id)) {
            // Frees the id string before the variant is reused for the memory figure.
            VariantClear(&v);
            // WMI may deliver this unsigned value as a signed VT_I4. Reading ulVal takes the same
            // 32 bits, so 3221225472 (3 GB) does not turn negative.
            if (SUCCEEDED(objects[i]->Get(reinterpret_cast<LPCWSTR>(u"AdapterRAM"), 0, &v, nullptr, nullptr)) &&
                (v.vt == VT_I4 || v.vt == VT_UI4)) {
              *bytes = static_cast<UINT32>(v.ulVal);
              read = true;
            }
          }
          VariantClear(&v);
          objects[i]->Release();
        }
        list->Release();
      }
      services->Release();
    }
    SysFreeString(ns);
    SysFreeString(className);
    locator->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return read ? S_OK : E_FAIL;
}

HRESULT GetAdapterRamFromDxDiag(HMONITOR monitor, UINT32* bytes) {
  if (!bytes) return E_FAIL;
  *bytes = 0;
  WCHAR id[512];
  if (FAILED(GetMonitorDeviceId(monitor, id))) return E_FAIL;
  bool read = false;
  HRESULT init = CoInitialize(nullptr);
  VARIANT v;
  // One variant serves all devices, so it is cleared between properties and again at the end of
  // each round.
  VariantInit(&v);
  IDxDiagProvider* provider = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                 reinterpret_cast<void**>(&provider)))) {
    DXDIAG_INIT_PARAMS params;
    std::memset(&params, 0, sizeof params);
    // The provider checks the size and header version. The zeroed remainder leaves the WHQL
    // signature checks off.
    params.dwSize = sizeof params;
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    provider->Initialize(&params);
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* devices = nullptr;
    DWORD count = 0;
    // Each step runs only if the one before it succeeded. Containers not reached stay null, which
    // the releases below test for.
    if (SUCCEEDED(provider->GetRootContainer(&root)) && root &&
        SUCCEEDED(root->GetChildContainer(reinterpret_cast<LPCWSTR>(u"DxDiag_DisplayDevices"), &devices)) && devices &&
        SUCCEEDED(devices->GetNumberOfChildContainers(&count))) {
      for (DWORD i = 0; i < count; ++i) {
        WCHAR name[256];
        IDxDiagContainer* device = nullptr;
        if (FAILED(devices->EnumChildContainerNames(i, name, 256)) ||
            FAILED(devices->GetChildContainer(name, &device)) || !device)
          continue;
        if (SUCCEEDED(device->GetProp(reinterpret_cast<LPCWSTR>(u"szKeyDeviceID"), &v)) && v.vt == VT_BSTR &&
            v.bstrVal && Contains(v.bstrVal, id)) {
          VariantClear(&v);
          if (SUCCEEDED(device->GetProp(reinterpret_cast<LPCWSTR>(u"szDisplayMemoryEnglish"), &v)) &&
              v.vt == VT_BSTR && v.bstrVal) {
            // The property is a text such as "2048.0 MB". At most 255 characters are copied and
            // terminated, and the leading number is taken as megabytes: 2048 * 1048576 =
            // 2147483648 bytes, which fits only because the product is unsigned.
            WCHAR memory[256];
            size_t n = 0;
            for (; v.bstrVal[n] && n + 1 < 256; ++n) memory[n] = v.bstrVal[n];
            memory[n] = 0;
            // Megabytes to bytes; 4096 MB and more do not fit the 32-bit
            // figure, so its largest value stands for them, as from WMI.
            const long megabytes = LeadingInteger(memory);
            *bytes = megabytes >= 4096 ? 0xFFFFFFFFu : static_cast<UINT32>(static_cast<uint32_t>(megabytes) * 1048576u);
            read = true;
          }
        }
        VariantClear(&v);
        device->Release();
      }
    }
    if (devices) devices->Release();
    if (root) root->Release();
    provider->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return read ? S_OK : E_FAIL;
}
