/*
 * Keeps the client id and the session count of the usage statistics as text values in one
 * HKEY_LOCAL_MACHINE key, and looks up the switch that turns the statistics off in the same key.
 * Id and count are read first and written back through WriteMakerValue. Reads and writes both pass
 * on IsWow64(), so they have to change together.
 */
#include "Reporting/AnalyticsIdentity.h"

#include <windows.h>
#include <objbase.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Reporting/ReportingSettings.h"
#include "Utils/Registry.h"

namespace {

// Own key creation, a text value without its terminating zero, a flush.
bool WriteMakerValue(const char* name, const std::string& text) {
  HKEY key = nullptr;
  // Without the 64-bit flag Windows redirects a 32-bit process to a separate view of the key.
  REGSAM access = KEY_SET_VALUE | (IsWow64() ? KEY_WOW64_64KEY : 0);
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size()));
  RegFlushKey(key);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace

// Only the success of the read counts: a value of "0" disables the statistics just as "1" does.
bool IsAnalyticsDisabled() {
  std::string value;
  return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "DisableAnalytics", &value, IsWow64()));
}

std::pair<std::string, bool> GetOrCreateClientGuid() {
  std::string id;
  if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "ClientGuid", &id, IsWow64())))
    return {id, false};
  GUID g{};
  if (FAILED(CoCreateGuid(&g))) return {std::string(), false};
  char text[64];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  // An id that could not be stored is withheld, since the next run would find none and create
  // another.
  if (!WriteMakerValue("ClientGuid", text)) return {std::string(), false};
  return {text, true};
}

int IncrementSessionCount() {
  std::string text;
  // Stays 1 when the value is missing, empty or not all digits; strtoull alone would accept "-5"
  // or "12abc".
  int count = 1;
  if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "SessionCount", &text, IsWow64())) &&
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    // A count beyond the 32-bit range starts again at 1.
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // "41" gives 42, while 2147483647 leaves 1 because adding to it would overflow int.
    if (errno == 0 && value < static_cast<unsigned long long>(INT_MAX)) count = static_cast<int>(value) + 1;
  }
  WriteMakerValue("SessionCount", std::to_string(count));
  return count;
}
