// The start-up system report.

#include "D3DApplication/SystemReport.h"

#include <intrin.h>
#include <powrprof.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"
#include "Utils/Timer.h"

// Appends names in a fixed order, each followed by a space, so the result ends in a space unless
// it is empty. For example, edx1 = 0x06800001 has bits 0, 23, 25 and 26 set and gives "FPU MMX SSE
// SSE2 ".
std::string CpuFeatureList(bool intel, bool amd, unsigned edx1, unsigned ecx1, bool haveExtended, unsigned edxExt) {
  std::string s;
  auto add = [&](bool on, const char* name) {
    if (on) s += name;
  };
  add(edx1 & (1u << 0), "FPU ");
  add(edx1 & (1u << 23), "MMX ");
  add(edx1 & (1u << 25), "SSE ");
  add(edx1 & (1u << 26), "SSE2 ");
  add(ecx1 & (1u << 0), "SSE3 ");
  // SSSE3 and EST are listed for Intel processors alone; another vendor's chip with the same bits
  // set shows neither name.
  if (intel) {
    add(ecx1 & (1u << 9), "SSSE3 ");
    add(ecx1 & (1u << 7), "EST ");
  }
  add(edx1 & (1u << 28), "HTT ");
  // edxExt has meaning only when the extended leaf could be read, hence the haveExtended test
  // besides the vendor.
  if (amd && haveExtended) {
    add(edxExt & (1u << 31), "3DNow! ");
    add(edxExt & (1u << 30), "Ex3DNow! ");
    add(edxExt & (1u << 22), "MmxExt ");
  }
  return s;
}

namespace {

void LogProcessor() {
  int r[4];
  __cpuid(r, 0);
  int highest = r[0];
  char vendor[13] = {};
  // Leaf 0 spreads the twelve vendor letters over EBX, EDX and ECX in that order, which are r[1],
  // r[3] and r[2]. The thirteenth byte stays zero and ends the string.
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
  bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
  // Leaf 0x80000000 returns the highest extended leaf in EAX. It is kept unsigned because these
  // numbers have the top bit set and would compare as negative otherwise.
  __cpuid(r, (int)0x80000000);
  unsigned highestExt = (unsigned)r[0];
  // The brand text needs leaves 0x80000002 to 0x80000004. Each gives 16 bytes, 48 in all, and the
  // 49th byte of the buffer remains the terminator.
  if (highestExt >= 0x80000004u) {
    char brand[49] = {};
    for (int i = 0; i < 3; ++i) {
      __cpuid(r, (int)(0x80000002u + i));
      std::memcpy(brand + i * 16, r, 16);
    }
    // Removes padding spaces at the end so that the vendor in brackets follows the name directly.
    size_t n = std::strlen(brand);
    while (n > 0 && brand[n - 1] == ' ') brand[--n] = 0;
    LogPrintf(g_Log, "CPU: %s (%s)\n", brand, vendor);
  } else {
    LogPrintf(g_Log, "CPU: %s\n", vendor);
  }
  // Leaf 1 may be asked for only if leaf 0 reported a highest leaf above zero; otherwise the
  // feature line is left out.
  if (highest != 0) {
    __cpuid(r, 1);
    unsigned edx1 = (unsigned)r[3], ecx1 = (unsigned)r[2], edxExt = 0;
    bool haveExt = highestExt >= 0x80000001u;
    if (haveExt) {
      __cpuid(r, (int)0x80000001u);
      edxExt = (unsigned)r[3];
    }
    std::string features = CpuFeatureList(intel, amd, edx1, ecx1, haveExt, edxExt);
    if (!features.empty()) LogPrintf(g_Log, " features: %s\n", features.c_str());
  }
}

// Asks the power manager for the clock of each logical processor and falls back to a single
// estimated figure when that call fails.
void LogProcessorClock() {
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  DWORD count = si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
  // ProcessorInformation fills one entry per processor and refuses a buffer that is too small, so
  // the vector is sized from the system's count, with at least one element.
  std::vector<PROCESSOR_POWER_INFORMATION> info(count);
  LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(),
                                       (ULONG)(count * sizeof(PROCESSOR_POWER_INFORMATION)));
  if (status == STATUS_SUCCESS) {
    for (DWORD i = 0; i < count; ++i)
      LogPrintf(g_Log, " core %i frequency: current %u Mhz, maximum %u Mhz\n", (int)i, (unsigned)info[i].CurrentMhz,
                (unsigned)info[i].MaxMhz);
  } else {
    // The meter is built only on this path, and its reading is taken from m_Mhz with no further
    // call.
    CpuClockMeter meter;
    LogPrintf(g_Log, "CallNtPowerInformation call failed (error: %x).\n", (unsigned)status);
    LogPrintf(g_Log, "CPU ~ %i Mhz.\n", (int)meter.m_Mhz);
  }
}

// Tests the caller's token for the built-in Administrators group. Under User Account Control an
// administrator's process that is not elevated yields false, since the group is then present for
// denial only. Failed calls also count as "no".
bool IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  BOOL member = FALSE;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return false;
  // A null token handle means the token of the calling thread. The SID is freed whatever the
  // answer, so the result is kept in a variable first.
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member != FALSE;
}

// Turns the product type from GetProductInfo into an edition name for version 10. Unlisted types
// give an empty string, and so does 0, the value that remains when the function could not be
// called.
const char* EditionOf10(DWORD type) {
  switch (type) {
    case 4: return "Enterprise";
    case 27: return "Enterprise N";
    case 48: return "Pro";
    case 49: return "Pro N";
    case 70: return "Enterprise E";
    case 72: return "Enterprise Evaluation ";
    case 84: return "Enterprise N Evaluation ";
    case 98: return "Home N";
    case 99: return "Home China";
    case 100: return "Home Single Language";
    case 101: return "Home";
    case 121: return "Education";
    case 122: return "Education N";
    case 123: return "IoT Core";
    case 125: return "Enterprise 2015 LTSB ";
    case 126: return "Enterprise 2015 LTSB N";
    case 129: return "Enterprise 2015 LTSB Evaluation";
    case 130: return "nterprise 2015 LTSB N Evaluation";
    case 161: return "Pro for Workstations";
    case 162: return "Pro for Workstations N";
    default: return "";
  }
}

// The version 6 counterpart of EditionOf10. The two tables word the same code differently: 48 is
// "Pro" there and "Professional" here, so they can't be merged without changing the log.
const char* EditionOf6(DWORD type) {
  switch (type) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4: case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
  }
}

}  // namespace

// Builds the text in a string and copies it to the buffer at the end. True with an empty buffer
// means the version query failed; false means a system that is not NT-based or is older than 5.0.
// The buffer is emptied first, so it is a valid string in both cases.
bool DescribeWindowsVersion(char buffer[256]) {
  buffer[0] = 0;
  OSVERSIONINFOEXA vi{};
  // GetVersionExA recognises the extended structure by this size, so it must be set before the
  // call. From Windows 8.1 on, the version returned also depends on the program's manifest:
  // without a matching entry the system reports 6.2.
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&vi))) return true;
  SYSTEM_INFO si{};
  typedef void(WINAPI * NativeInfo)(LPSYSTEM_INFO);
  HMODULE kernel = GetModuleHandleA("kernel32");
  // A 32-bit process on 64-bit Windows is told by GetSystemInfo that the processor is x86;
  // GetNativeSystemInfo tells the real architecture. It is looked up at run time so that the
  // program still loads where kernel32 lacks it.
  if (auto native = reinterpret_cast<NativeInfo>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo"))))
    native(&si);
  else
    GetSystemInfo(&si);
  if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT || vi.dwMajorVersion < 5) return false;

  std::string s = "Microsoft ";
  bool workstation = vi.wProductType == VER_NT_WORKSTATION;
  bool x64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  bool ia64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
  typedef BOOL(WINAPI * ProductInfo)(DWORD, DWORD, DWORD, DWORD, PDWORD);
  // GetProductInfo exists only since Vista. A direct import would keep the program from starting
  // on version 5 systems, so its address is fetched and may be null.
  auto productInfo = reinterpret_cast<ProductInfo>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")));
  DWORD type = 0;
  if ((vi.dwMajorVersion == 10 || vi.dwMajorVersion == 6) && productInfo)
    productInfo(vi.dwMajorVersion, vi.dwMinorVersion, 0, 0, &type);
  if (vi.dwMajorVersion == 10) {
    if (vi.dwMinorVersion == 0) {
      // Windows 11 still calls itself version 10.0, and only the build number separates the two:
      // 19045 gives "Windows 10 ", 22631 gives "Windows 11 ".
      if (workstation) s += vi.dwBuildNumber < 22000 ? "Windows 10 " : "Windows 11 ";
      else s += "Windows Server 2016 ";
    }
    s += EditionOf10(type);
  } else if (vi.dwMajorVersion == 6) {
    // Each client release shares its minor number with a server release, so the product type
    // decides between the names. A minor number above 3 adds no name, only the edition.
    if (vi.dwMinorVersion == 0) s += workstation ? "Windows Vista " : "Windows Server 2008 ";
    else if (vi.dwMinorVersion == 1) s += workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
    else if (vi.dwMinorVersion == 2) s += workstation ? "Windows 8 " : "Windows Server 2012 ";
    else if (vi.dwMinorVersion == 3) s += workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
    s += EditionOf6(type);
  } else if (vi.dwMajorVersion == 5) {
    DWORD suite = vi.wSuiteMask;
    // Version 5.2 covers several products. The tests run from the most specific to the general,
    // and plain Server 2003 is what remains.
    if (vi.dwMinorVersion == 2) {
      if (GetSystemMetrics(SM_SERVERR2)) s += "Windows Server 2003 R2, ";
      else if (suite & VER_SUITE_STORAGE_SERVER) s += "Windows Storage Server 2003";
      else if (suite & VER_SUITE_WH_SERVER) s += "Windows Home Server";
      else if (workstation && x64) s += "Windows XP Professional x64 Edition";
      else s += "Windows Server 2003, ";
      if (!workstation) {
        if (ia64) {
          // The first matching suite flag wins, here and in the two branches below: a mask with
          // both the Datacenter and the Enterprise bit reads as Datacenter.
          if (suite & VER_SUITE_DATACENTER) s += "Datacenter Edition for Itanium-based Systems";
          else if (suite & VER_SUITE_ENTERPRISE) s += "Enterprise Edition for Itanium-based Systems";
        } else if (x64) {
          if (suite & VER_SUITE_DATACENTER) s += "Datacenter x64 Edition";
          else if (suite & VER_SUITE_ENTERPRISE) s += "Enterprise x64 Edition";
          else s += "Standard x64 Edition";
        } else {
          if (suite & VER_SUITE_COMPUTE_SERVER) s += "Compute Cluster Edition";
          else if (suite & VER_SUITE_DATACENTER) s += "Datacenter Edition";
          else if (suite & VER_SUITE_ENTERPRISE) s += "Enterprise Edition";
          else if (suite & VER_SUITE_BLADE) s += "Web Edition";
          else s += "Standard Edition";
        }
      }
    } else if (vi.dwMinorVersion == 1) {
      s += "Windows XP ";
      // XP editions are told apart by the suite mask, not by GetProductInfo, which is called for
      // versions 6 and 10 only.
      s += (suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional";
    } else if (vi.dwMinorVersion == 0) {
      s += "Windows 2000 ";
      if (workstation) s += "Professional";
      else if (suite & VER_SUITE_DATACENTER) s += "Datacenter Server";
      else if (suite & VER_SUITE_ENTERPRISE) s += "Advanced Server";
      else s += "Server";
    }
  }
  // szCSDVersion holds the service pack name and is empty when none is installed; the test avoids
  // a stray space.
  if (vi.szCSDVersion[0]) {
    s += " ";
    s += vi.szCSDVersion;
  }
  char build[32];
  std::snprintf(build, sizeof build, " (build %d)", (int)vi.dwBuildNumber);
  s += build;
  // Uses the native architecture, so a 32-bit build still reports a 64-bit system. Architectures
  // other than AMD64 and Intel add nothing. A full result reads "Microsoft Windows 10 Pro (build
  // 19045), 64-bit".
  if (vi.dwMajorVersion >= 6) {
    if (x64) s += ", 64-bit";
    else if (si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) s += ", 32-bit";
  }
  // Cuts the text to 255 characters plus the terminator. The array size in the parameter is not
  // enforced by the language, so callers must really supply 256 bytes.
  std::snprintf(buffer, 256, "%s", s.c_str());
  return true;
}

// Wraps DescribeWindowsVersion for callers that want a string. Only a false result gives the
// "Unsupported" text; a failed version query comes through as an empty string.
std::string GetWindowsVersionText() {
  char buffer[256];
  if (!DescribeWindowsVersion(buffer)) return "Unsupported Windows version";
  return buffer;
}

void LogSystemInformation() {
  SYSTEMTIME t;
  GetClockLocalTime(&t);
  // The number between the year and the time is the day of the week, with 0 for Sunday.
  LogPrintf(g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", t.wDay, t.wMonth, t.wYear, t.wDayOfWeek,
            t.wHour, t.wMinute, t.wSecond);
  LogProcessor();
  LogProcessorClock();
  LogPrintf(g_Log, "%s\n", GetWindowsVersionText().c_str());
  LogPrintf(g_Log, "User has administrative rights: %s\n", IsAdministrator() ? "yes" : "no");
  BOOL active = FALSE;
  // A failed query leaves its line out of the log instead of printing the initial value; the
  // timeout below is treated likewise and is in seconds.
  if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
    LogPrintf(g_Log, "Screensaver active: %s\n", active ? "yes" : "no");
  int timeout = 0;
  if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
    LogPrintf(g_Log, "Screensaver timeout: %i\n", timeout);
}

void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 id) {
  LogPrintf(g_Log, "Adapter description: %s\n", id.Description);
  // Without an application object there is nothing to ask, and the line shows 0MB. The division
  // turns bytes into whole megabytes: 536870912 becomes 512.
  UINT memory = g_Application ? g_Application->GetTotalVideoMemory() : 0;
  LogPrintf(g_Log, "Free video memory: %uMB\n", memory / 1048576u);
  // The identifiers are logged in decimal and, in brackets, in hexadecimal, the form used in
  // hardware lists: 4318(10de).
  LogPrintf(g_Log, "Chipset VendorId: %u(%x)\n", (unsigned)id.VendorId, (unsigned)id.VendorId);
  LogPrintf(g_Log, "Chipset DeviceId: %u(%x)\n", (unsigned)id.DeviceId, (unsigned)id.DeviceId);
  LogPrintf(g_Log, "Chipset SubSysId: %u(%x)\n", (unsigned)id.SubSysId, (unsigned)id.SubSysId);
  LogPrintf(g_Log, "Chipset Revision: %u(%x)\n", (unsigned)id.Revision, (unsigned)id.Revision);
  LogPrintf(g_Log, "Driver description: %s\n", id.Driver);
  LogPrintf(g_Log, "Driver WHQLLevel: %u\n", (unsigned)id.WHQLLevel);
  // The driver version packs four 16-bit numbers into two 32-bit halves. High 0x0006000E and low
  // 0x000A1234 are logged as product 6, version 14.10 and build 4660.
  unsigned high = (unsigned)id.DriverVersion.HighPart, low = (unsigned)id.DriverVersion.LowPart;
  LogPrintf(g_Log, "Product ID: %u\n", high >> 16);
  LogPrintf(g_Log, "Version: %u.%u\n", high & 0xFFFF, low >> 16);
  LogPrintf(g_Log, "Build: %u\n", low & 0xFFFF);
}

void LogDeviceCaps(const D3DCAPS9& c) {
// Uses the field name twice, as the label in the log and as the member read, so the two can't
// drift apart. The value is cast to unsigned, so fields to be shown as fractions or as signed
// numbers have calls of their own.
#define QM_CAP(field) LogPrintf(g_Log, #field " = %u\n", (unsigned)c.field)
  QM_CAP(Caps);
  QM_CAP(Caps2);
  QM_CAP(Caps3);
  QM_CAP(CursorCaps);
  QM_CAP(DevCaps);
  QM_CAP(PrimitiveMiscCaps);
  QM_CAP(RasterCaps);
  QM_CAP(ZCmpCaps);
  QM_CAP(SrcBlendCaps);
  QM_CAP(DestBlendCaps);
  QM_CAP(AlphaCmpCaps);
  QM_CAP(ShadeCaps);
  QM_CAP(TextureCaps);
  QM_CAP(TextureFilterCaps);
  QM_CAP(CubeTextureFilterCaps);
  QM_CAP(VolumeTextureFilterCaps);
  QM_CAP(TextureAddressCaps);
  QM_CAP(VolumeTextureAddressCaps);
  QM_CAP(LineCaps);
  QM_CAP(MaxTextureWidth);
  QM_CAP(MaxTextureHeight);
  QM_CAP(MaxVolumeExtent);
  QM_CAP(MaxTextureRepeat);
  QM_CAP(MaxTextureAspectRatio);
  QM_CAP(MaxAnisotropy);
  LogPrintf(g_Log, "MaxVertexW = %f\n", c.MaxVertexW);
  LogPrintf(g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", c.GuardBandLeft, c.GuardBandTop,
            c.GuardBandRight, c.GuardBandBottom);
  LogPrintf(g_Log, "ExtentsAdjust = %f\n", c.ExtentsAdjust);
  QM_CAP(StencilCaps);
  QM_CAP(FVFCaps);
  QM_CAP(TextureOpCaps);
  QM_CAP(MaxTextureBlendStages);
  QM_CAP(MaxSimultaneousTextures);
  QM_CAP(VertexProcessingCaps);
  QM_CAP(MaxActiveLights);
  QM_CAP(MaxUserClipPlanes);
  QM_CAP(MaxVertexBlendMatrices);
  QM_CAP(MaxVertexBlendMatrixIndex);
  QM_CAP(MaxPointSize);
  QM_CAP(MaxPrimitiveCount);
  QM_CAP(MaxVertexIndex);
  QM_CAP(MaxStreams);
  QM_CAP(MaxStreamStride);
  // The low two bytes hold the major and minor number, and the high word marks the shader type.
  // 0xFFFE0300 prints as 3.0; the mask removes the FFFE.
  LogPrintf(g_Log, "VertexShaderVersion = %u.%u\n", (unsigned)(c.VertexShaderVersion >> 8) & 0xFF,
            (unsigned)c.VertexShaderVersion & 0xFF);
  QM_CAP(MaxVertexShaderConst);
  LogPrintf(g_Log, "PixelShaderVersion = %u.%u\n", (unsigned)(c.PixelShaderVersion >> 8) & 0xFF,
            (unsigned)c.PixelShaderVersion & 0xFF);
  LogPrintf(g_Log, "PixelShader1xMaxValue = %f\n", c.PixelShader1xMaxValue);
  QM_CAP(DevCaps2);
  QM_CAP(MasterAdapterOrdinal);
  QM_CAP(AdapterOrdinalInGroup);
  QM_CAP(NumberOfAdaptersInGroup);
  QM_CAP(DeclTypes);
  QM_CAP(NumSimultaneousRTs);
  QM_CAP(StretchRectFilterCaps);
  // A nested member works too, because the macro pastes the whole expression after "c." and prints
  // it unchanged as the label.
  QM_CAP(VS20Caps.Caps);
  LogPrintf(g_Log, "VS20Caps.DynamicFlowControlDepth = %i\n", (int)c.VS20Caps.DynamicFlowControlDepth);
  LogPrintf(g_Log, "VS20Caps.NumTemps = %i\n", (int)c.VS20Caps.NumTemps);
  LogPrintf(g_Log, "VS20Caps.StaticFlowControlDepth = %i\n", (int)c.VS20Caps.StaticFlowControlDepth);
  QM_CAP(PS20Caps.Caps);
  LogPrintf(g_Log, "PS20Caps.DynamicFlowControlDepth = %i\n", (int)c.PS20Caps.DynamicFlowControlDepth);
  LogPrintf(g_Log, "PS20Caps.NumTemps = %i\n", (int)c.PS20Caps.NumTemps);
  LogPrintf(g_Log, "PS20Caps.StaticFlowControlDepth = %i\n", (int)c.PS20Caps.StaticFlowControlDepth);
  LogPrintf(g_Log, "PS20Caps.NumInstructionSlots = %i\n", (int)c.PS20Caps.NumInstructionSlots);
  QM_CAP(VertexTextureFilterCaps);
  QM_CAP(MaxVShaderInstructionsExecuted);
  QM_CAP(MaxPShaderInstructionsExecuted);
  QM_CAP(MaxVertexShader30InstructionSlots);
  QM_CAP(MaxPixelShader30InstructionSlots);
#undef QM_CAP
}

// Returns string literals, so the caller frees nothing and may keep the pointer. Values outside
// the list give "UNKNOWN FORMAT", while D3DFMT_UNKNOWN itself has its own name.
const char* D3DFormatToString(D3DFORMAT format) {
  switch (format) {
// Makes the case label and its text from one token. A format listed twice would be a duplicate
// case and fail to compile.
#define QM_FMT(name) \
  case D3DFMT_##name: return "D3DFMT_" #name;
    QM_FMT(UNKNOWN) QM_FMT(R8G8B8) QM_FMT(A8R8G8B8) QM_FMT(X8R8G8B8) QM_FMT(R5G6B5) QM_FMT(X1R5G5B5)
    QM_FMT(A1R5G5B5) QM_FMT(A4R4G4B4) QM_FMT(R3G3B2) QM_FMT(A8) QM_FMT(A8R3G3B2) QM_FMT(X4R4G4B4) QM_FMT(A8P8)
    QM_FMT(P8) QM_FMT(L8) QM_FMT(A8L8) QM_FMT(A4L4) QM_FMT(V8U8) QM_FMT(L6V5U5) QM_FMT(X8L8V8U8) QM_FMT(Q8W8V8U8)
    QM_FMT(V16U16) QM_FMT(D16_LOCKABLE) QM_FMT(D32) QM_FMT(D15S1) QM_FMT(D24S8) QM_FMT(D24X8) QM_FMT(D24X4S4)
    QM_FMT(D16) QM_FMT(L16) QM_FMT(D32_LOCKABLE) QM_FMT(S8_LOCKABLE) QM_FMT(VERTEXDATA) QM_FMT(INDEX16)
    QM_FMT(INDEX32) QM_FMT(Q16W16V16U16) QM_FMT(R16F) QM_FMT(G16R16F) QM_FMT(A16B16G16R16F) QM_FMT(R32F)
    QM_FMT(G32R32F) QM_FMT(A32B32G32R32F) QM_FMT(CxV8U8) QM_FMT(MULTI2_ARGB8) QM_FMT(UYVY) QM_FMT(YUY2)
    QM_FMT(DXT1) QM_FMT(DXT2) QM_FMT(DXT3) QM_FMT(DXT4) QM_FMT(DXT5)
#undef QM_FMT
    default: return "UNKNOWN FORMAT";
  }
}

namespace {

// Shared loop of the two public functions below: asks Direct3D about each candidate, logs the
// accepted ones through the given naming function and returns their number. The result is also 0
// when there is no application or no Direct3D object yet.
UINT LogSupported(const D3DFORMAT* formats, size_t count, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT adapter,
                  const char* (*name)(D3DFORMAT)) {
  IDirect3D9* d3d = g_Application ? g_Application->m_pD3D : nullptr;
  if (!d3d) return 0;
  UINT n = 0;
  for (size_t i = 0; i < count; ++i) {
    // The question is put to adapter 0 and the hardware device, whichever adapter the program
    // draws on.
    if (SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapter, usage, type, formats[i]))) {
      LogPrintf(g_Log, "%s\n", name(formats[i]));
      ++n;
    }
  }
  return n;
}

// Adds the two floating-point depth formats that D3DFormatToString does not list and passes the
// others on to it.
const char* DepthName(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D32F_LOCKABLE: return "D3DFMT_D32F_LOCKABLE";
    case D3DFMT_D24FS8: return "D3DFMT_D24FS8";
    default: return D3DFormatToString(f);
  }
}

}  // namespace

// The usage goes straight into the check, so the same list can be tested for plain textures with 0
// or, for example, for render targets with D3DUSAGE_RENDERTARGET.
UINT LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat) {
  static const D3DFORMAT kFormats[] = {
      D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
      D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
      D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,
      D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,
      D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
  return LogSupported(kFormats, sizeof kFormats / sizeof kFormats[0], usage, D3DRTYPE_TEXTURE, adapterFormat,
                      D3DFormatToString);
}

// A format logged here can exist as a depth surface in this display mode. Whether it works with a
// given render target format is a separate question, which CheckDepthStencilMatch answers.
UINT LogSupportedDepthFormats(D3DFORMAT adapterFormat) {
  static const D3DFORMAT kFormats[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,
                                       D3DFMT_D24S8,        D3DFMT_D16,     D3DFMT_D24X8,
                                       D3DFMT_D24X4S4,      D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};
  return LogSupported(kFormats, sizeof kFormats / sizeof kFormats[0], D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                      adapterFormat, DepthName);
}
