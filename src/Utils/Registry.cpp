/*
 * Wraps Windows calls for registry values, clock measurement, locale and account queries, and
 * program starts. The registry functions open a key, do one operation and close the key again on
 * every path, and report any failure as E_FAIL. IsWow64 decides whether a read or write must ask
 * for the 64-bit view.
 */
#include "Utils/Registry.h"

#include <shellapi.h>
#include <x86intrin.h>

#include <cstdio>
#include <vector>

bool IsWow64() {
  HMODULE kernel = GetModuleHandleA("kernel32");
  if (!kernel) return false;
  typedef void(WINAPI * NativeInfoFn)(LPSYSTEM_INFO);
  typedef BOOL(WINAPI * IsWow64Fn)(HANDLE, PBOOL);
  // Through a plain function-pointer type, as a looked-up entry point has no signature.
  typedef void (*AnyFn)();
  // Looked up at run time, so the program also starts on a system whose kernel32 lacks these
  // functions; then the answer is false.
  auto nativeInfo = reinterpret_cast<NativeInfoFn>(reinterpret_cast<AnyFn>(GetProcAddress(kernel, "GetNativeSystemInfo")));
  auto isWow64 = reinterpret_cast<IsWow64Fn>(reinterpret_cast<AnyFn>(GetProcAddress(kernel, "IsWow64Process")));
  if (!nativeInfo || !isWow64) return false;
  SYSTEM_INFO info;
  nativeInfo(&info);
  BOOL wow = FALSE;
  return isWow64(GetCurrentProcess(), &wow) && wow;
}

HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD* out) {
  HKEY key = nullptr;
  // Windows redirects parts of the registry for 32-bit processes; the flag makes such a process
  // see the keys that 64-bit programs use.
  REGSAM access = KEY_READ | (IsWow64() ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) return E_FAIL;
  DWORD type = 0, size = 0;
  // The first query fetches only type and size. Anything but a four-byte DWORD is refused before
  // data is read into the variable.
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(DWORD) || !out) {
    RegCloseKey(key);
    return E_FAIL;
  }
  // Read into a local first, so *out keeps its value on every failure.
  DWORD value = 0;
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  if (RegCloseKey(key) != ERROR_SUCCESS) return E_FAIL;
  *out = value;
  return S_OK;
}

HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string* out,
                           bool use64BitView) {
  HKEY key = nullptr;
  REGSAM access = KEY_READ | (use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) return E_FAIL;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    RegCloseKey(key);
    return E_FAIL;
  }
  // A stored string need not end in a zero; the extra zeroed byte supplies one.
  std::vector<char> buffer(size + 1, '\0');
  if (size && RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                               &size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  if (RegCloseKey(key) != ERROR_SUCCESS) return E_FAIL;
  // An empty value returns S_OK but leaves *out as it was, so the caller should set it beforehand.
  if (size != 0 && out) {
    // Drops the stored terminator: the six bytes of "3: de" with its zero give five characters.
    size_t n = 0;
    while (n < size && buffer[n] != '\0') ++n;
    out->assign(buffer.data(), n);
  }
  return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& value, bool use64BitView) {
  HKEY key = nullptr;
  REGSAM access = KEY_SET_VALUE | (use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0);
  // Opens the key or creates it when missing, so a first write needs no separate setup.
  if (RegCreateKeyExA(root, subKey.c_str(), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  if (RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                     static_cast<DWORD>(value.size())) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  // Asks for the change to be written to disk before the function returns.
  RegFlushKey(key);
  RegCloseKey(key);
  return S_OK;
}

HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return E_FAIL;
  // A value that does not exist is a failure too, so E_FAIL can mean that there was nothing to
  // delete.
  if (RegDeleteValueA(key, valueName.c_str()) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  return RegCloseKey(key) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

namespace {

void SpinWait(int ms) {
  LARGE_INTEGER f, start, now;
  if (!QueryPerformanceFrequency(&f)) return;
  // Ticks per millisecond times ms: a 10 MHz counter and 50 ms give 10000 * 50 = 500000 ticks. The
  // loop spins instead of sleeping to keep the processor busy for the whole time.
  LONGLONG target = (f.QuadPart / 1000) * ms;
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < target);
}

void SpinWaitReference(int ms) {
  LARGE_INTEGER f, start, now;
  if (!QueryPerformanceFrequency(&f)) return;
  LONGLONG target = (f.QuadPart / 1000) * ms;
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart == target);
}

// The counter instruction is always available on x86-64, so no guard is needed.
int64_t CountCycles(void (*fn)(int), int ms) {
  uint64_t a = __rdtsc();
  fn(ms);
  uint64_t b = __rdtsc();
  return static_cast<int64_t>(b - a);
}

}  // namespace

// Subtracts the short reference run to take out the cost of the calls and setup that both share.
// What remains are the cycles of 50 ms, or 50000 microseconds, and cycles per microsecond are MHz:
// 150000000 / 50000 = 3000.
int64_t MeasureCpuClockMhz() { return (CountCycles(SpinWait, 50) - CountCycles(SpinWaitReference, 50)) / 50000; }

CpuClockMeter::CpuClockMeter() {
  m_Mhz = -1;
  m_Mhz = static_cast<int32_t>(MeasureCpuClockMhz());
}

// Returns 0 for a missing file as well as for an empty one; only exists tells them apart, and it
// may be null. A null path counts as missing.
long GetFileSizeByName(const char* path, bool* exists) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) {
    if (exists) *exists = false;
    return 0;
  }
  long pos = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, pos, SEEK_SET);
  std::fclose(f);
  if (exists) *exists = true;
  return size;
}

bool Is24HourClock() {
  char buffer[8] = {0};
  // Windows gives "1" for a 24-hour clock; a failed query counts as a 12-hour one.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, buffer, sizeof buffer) <= 0) return false;
  return std::string(buffer) == "1";
}

bool IsUserAdmin() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return false;
  BOOL member = FALSE;
  // The null token stands for the caller's own. Under UAC an administrator's program that was not
  // started elevated gets false here.
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member != FALSE;
}

bool IsOtherGeoId() {
  char buffer[16] = {0};
  // A failed query counts as another region, just like an id other than the two below.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IGEOID, buffer, sizeof buffer) <= 0) return true;
  int id = std::atoi(buffer);
  return id != 24 && id != 244;
}

bool LaunchProgram(const std::string& commandLine, const std::string& program, bool useShell) {
  // A secure screensaver desktop has no outside launcher here, so the start
  // always goes through the shell or a new process.
  if (useShell) {
    // Here commandLine holds only the arguments. On the other path it is the whole command line,
    // which by convention begins with the program's name.
    HINSTANCE r = ShellExecuteA(nullptr, "open", program.c_str(), commandLine.empty() ? nullptr : commandLine.c_str(),
                                nullptr, SW_SHOWNORMAL);
    // ShellExecute returns no real handle; a value above 32 means success.
    return reinterpret_cast<INT_PTR>(r) > 32;
  }
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi;
  ZeroMemory(&pi, sizeof pi);
  // CreateProcess takes a writable command line, which c_str() cannot give, so a zero-ended copy
  // is passed.
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &pi))
    return false;
  // Closing the handles does not end the started program; keeping them would leak two per launch.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}
