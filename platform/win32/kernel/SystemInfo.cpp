// What the layer says the system is (Windows 10.0, native 64-bit), the
// administrator test, and COM's start-up, GUIDs and class registry.
#include "Internal.h"
#include <objbase.h>

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

namespace {
// Every version answer in this file is built from these values, so the reported version and
// VerifyVersionInfoW agree.
constexpr DWORD kMajor = 10, kMinor = 0, kBuild = 19045;

// Fills any of the four version structures. The caller must have checked the size field first,
// because ex lets this write past the plain structure; the size field itself is left as it was.
template <class T>
void FillVersion(T* info, bool ex) {
  info->dwMajorVersion = kMajor;
  info->dwMinorVersion = kMinor;
  info->dwBuildNumber = kBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (ex) {
    auto* e = reinterpret_cast<OSVERSIONINFOEXA*>(info);
    auto* w = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    // The character width tells the A layout from the W one. Both branches compile for either T,
    // hence the casts: after 20 bytes of DWORDs and 128 characters the extra fields start at byte
    // 148 (A) or 276 (W).
    if (sizeof(info->szCSDVersion[0]) == 1) {
      e->wServicePackMajor = e->wServicePackMinor = 0;
      e->wSuiteMask = VER_SUITE_SINGLEUSERTS;
      e->wProductType = VER_NT_WORKSTATION;
      e->wReserved = 0;
    } else {
      w->wServicePackMajor = w->wServicePackMinor = 0;
      w->wSuiteMask = VER_SUITE_SINGLEUSERTS;
      w->wProductType = VER_NT_WORKSTATION;
      w->wReserved = 0;
    }
  }
}

// What a PSID from AllocateAndInitializeSid points to. The array has a fixed eight slots, and
// count tells how many of them are meaningful.
struct Sid {
  BYTE revision;
  BYTE count;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD sub[8];
};
}  // namespace

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) return qmk::Fail(ERROR_INVALID_PARAMETER);
  DWORD size = info->dwOSVersionInfoSize;
  // The size field tells which structure the caller owns; any other size is refused before
  // anything is written.
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) return qmk::Fail(ERROR_INSUFFICIENT_BUFFER);
  FillVersion(info, size == sizeof(OSVERSIONINFOEXA));
  return TRUE;
}

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info) return static_cast<NTSTATUS>(0xC000000DL);  // STATUS_INVALID_PARAMETER
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) return static_cast<NTSTATUS>(0xC000000DL);
  FillVersion(info, size == sizeof(OSVERSIONINFOEXW));
  return STATUS_SUCCESS;
}

// Each type bit owns three bits of the mask, and the old condition is cleared first, so a second
// call for a type replaces it. Example: VER_MAJORVERSION (bit 1) with VER_GREATER_EQUAL (3) stores
// 3 << 3 = 0x18.
ULONGLONG WINAPI VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  for (int bit = 0; bit < 8; ++bit) {
    if (typeMask & (1u << bit)) {
      mask &= ~(7ULL << (bit * 3));
      mask |= static_cast<ULONGLONG>(condition & 7) << (bit * 3);
    }
  }
  return mask;
}

namespace {
// An unknown condition, including 0 for a type that was never given one, compares as false.
bool Compare(long long have, long long want, int cond) {
  switch (cond) {
    case VER_EQUAL: return have == want;
    case VER_GREATER: return have > want;
    case VER_GREATER_EQUAL: return have >= want;
    case VER_LESS: return have < want;
    case VER_LESS_EQUAL: return have <= want;
    default: return false;
  }
}
}  // namespace

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG mask) {
  if (!info || typeMask == 0) return qmk::Fail(ERROR_INVALID_PARAMETER);
  // Reads back the three bits VerSetConditionMask stored for one type.
  auto cond = [&](DWORD type) {
    for (int bit = 0; bit < 8; ++bit)
      if (type == (1u << bit)) return static_cast<int>((mask >> (bit * 3)) & 7);
    return 0;
  };
  // Major, minor and the service pack compare as one number, most
  // significant first, with the condition of the highest one asked.
  const DWORD order[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
  const long long have[] = {kMajor, kMinor, 0, 0};
  const long long want[] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor,
                            info->wServicePackMinor};
  int c = 0;
  long long h = 0, w = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(typeMask & order[i])) continue;
    // The first requested field with a non-zero condition sets the comparison for the whole
    // combined number.
    if (!c) c = cond(order[i]);
    // Base 65536 keeps the higher field decisive. Asking for at least 6.1 compares 10 * 65536 + 0
    // = 655360 with 6 * 65536 + 1 = 393217 and passes, while minor 0 against 1 on its own would
    // fail.
    h = h * 65536 + have[i];
    w = w * 65536 + want[i];
  }
  bool ok = !c || Compare(h, w, c);
  if (ok && (typeMask & VER_BUILDNUMBER)) ok = Compare(kBuild, info->dwBuildNumber, cond(VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID)) ok = Compare(VER_PLATFORM_WIN32_NT, info->dwPlatformId, cond(VER_PLATFORMID));
  if (ok && (typeMask & VER_PRODUCT_TYPE)) ok = Compare(VER_NT_WORKSTATION, info->wProductType, cond(VER_PRODUCT_TYPE));
  // The suite test uses no condition from the mask: it passes if the caller names no suite bit
  // other than the single-user one.
  if (ok && (typeMask & VER_SUITENAME)) ok = (info->wSuiteMask & ~VER_SUITE_SINGLEUSERTS) == 0;
  return ok ? TRUE : qmk::Fail(ERROR_OLD_WIN_VERSION);
}

BOOL WINAPI GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD productType) {
  if (!productType) return FALSE;
  *productType = PRODUCT_PROFESSIONAL;
  return TRUE;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  // Fields not set below, such as the reserved ones, read as zero.
  std::memset(info, 0, sizeof *info);
  utsname u;
  uname(&u);
  // Any machine name that does not begin with aarch64 is reported as AMD64.
  bool arm = std::strncmp(u.machine, "aarch64", 7) == 0;
  info->wProcessorArchitecture = arm ? PROCESSOR_ARCHITECTURE_ARM64 : PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFULL);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; counting at least one processor also keeps the mask below from
  // being empty.
  info->dwNumberOfProcessors = n > 0 ? static_cast<DWORD>(n) : 1;
  // Shifting a 64-bit value by 64 is undefined, so 64 or more processors get all bits. Eight give
  // (1 << 8) - 1 = 0xFF.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0)
                                                                 : ((DWORD_PTR(1) << info->dwNumberOfProcessors) - 1);
  info->dwProcessorType = arm ? 0 : 8664;  // PROCESSOR_AMD_X8664
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }

BOOL WINAPI IsWow64Process(HANDLE, PBOOL wow64) {
  if (!wow64) return qmk::Fail(ERROR_INVALID_PARAMETER);
  *wow64 = FALSE;  // a native 64-bit build
  return TRUE;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                                     DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid) {
  // More than eight sub-authorities would not fit the array in Sid. The caller owns the result
  // until it passes it to FreeSid.
  if (!authority || !sid || count > 8) return qmk::Fail(ERROR_INVALID_PARAMETER);
  auto* s = new Sid{1, count, *authority, {a0, a1, a2, a3, a4, a5, a6, a7}};
  *sid = s;
  return TRUE;
}

// The token is ignored: the answer concerns the effective user of this process. An unrecognised
// SID is no error; it yields FALSE in isMember with a successful return.
BOOL WINAPI CheckTokenMembership(HANDLE, PSID sid, PBOOL isMember) {
  if (!sid || !isMember) return qmk::Fail(ERROR_INVALID_PARAMETER);
  const Sid* s = static_cast<const Sid*>(sid);
  static const BYTE nt[6] = {0, 0, 0, 0, 0, 5};
  // Matches the S-1-5-32-x form with exactly two sub-authorities. With 544 (administrators) the
  // answer is whether the process runs as root; with 545 (users) it is yes.
  bool builtin = std::memcmp(s->authority.Value, nt, 6) == 0 && s->count == 2 && s->sub[0] == SECURITY_BUILTIN_DOMAIN_RID;
  if (builtin && s->sub[1] == DOMAIN_ALIAS_RID_ADMINS) {
    *isMember = geteuid() == 0;
  } else {
    *isMember = builtin && s->sub[1] == DOMAIN_ALIAS_RID_USERS;
  }
  return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
  // Must be a pointer from AllocateAndInitializeSid, since it is deleted as a Sid; null does
  // nothing.
  delete static_cast<Sid*>(sid);
  return nullptr;
}

// ---- COM -----------------------------------------------------------------------

namespace {
// Counted per thread, so each thread gets its own first S_OK.
thread_local int t_comInits = 0;
// Built on first use, so a registration made during static initialisation does not depend on the
// order in which files are initialised.
std::mutex& ClassMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, QmClassFactory>& Classes() {
  // Allocated and never deleted, so lookups still work while static objects are being destroyed at
  // exit.
  static auto* m = new std::map<std::string, QmClassFactory>();
  return *m;
}
// The raw 16 bytes serve as the key; the explicit length keeps zero bytes inside the GUID from
// cutting it short.
std::string Key(REFCLSID id) { return std::string(reinterpret_cast<const char*>(&id), sizeof(GUID)); }
}  // namespace

HRESULT WINAPI CoInitialize(LPVOID) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return t_comInits++ == 0 ? S_OK : S_FALSE; }

void WINAPI CoUninitialize() {
  // A surplus call is ignored; a negative count would make the next CoInitializeEx return S_FALSE.
  if (t_comInits > 0) --t_comInits;
}

HRESULT WINAPI CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may deliver fewer bytes than asked, so the rest is requested again. On failure the
    // caller's GUID stays untouched.
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) return E_FAIL;
    got += static_cast<size_t>(n);
  }
  // On a little-endian machine byte 7 is the high byte of Data3, where the version digit belongs:
  // 0xAB becomes 0x4B.
  b[7] = static_cast<unsigned char>((b[7] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10xx
  std::memcpy(guid, b, sizeof b);
  return S_OK;
}

void QmRegisterClass(REFCLSID clsid, QmClassFactory factory) {
  std::lock_guard<std::mutex> lock(ClassMutex());
  // Registering the same class again replaces its factory.
  Classes()[Key(clsid)] = factory;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  QmClassFactory factory = nullptr;
  {
    // The factory is only looked up under the lock and called after its release, so it may itself
    // create or register classes without deadlocking on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(ClassMutex());
    auto it = Classes().find(Key(clsid));
    if (it != Classes().end()) factory = it->second;
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(iid, object);
}
