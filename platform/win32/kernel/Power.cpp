// Power: the supply state from the kernel's power-supply class, processor
// clocks from cpufreq, and no suspending or blanking of our own (the
// desktop's power manager does that on Linux).

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <powrprof.h>

#include "Internal.h"

namespace {

// A missing file gives an empty string, so the comparisons made by callers simply fail. The line
// end is dropped, which lets "Mains" match exactly.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// Returns false for a missing file or one that does not start with a number. When the file cannot
// be opened, the value keeps what the caller put there.
bool ReadNumber(const std::string& path, unsigned long* value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> *value);
}

}  // namespace

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  if (!status) return qmk::Fail(ERROR_INVALID_PARAMETER);
  status->ACLineStatus = 1;  // no supply listed: a desktop on mains
  status->BatteryFlag = 128;  // no system battery
  status->BatteryLifePercent = 255;
  status->SystemStatusFlag = 0;
  status->BatteryLifeTime = (DWORD)-1;
  status->BatteryFullLifeTime = (DWORD)-1;
  const std::string root = "/sys/class/power_supply";
  DIR* d = opendir(root.c_str());
  // Without the power-supply class the defaults above are the answer, and the call still succeeds.
  if (!d) return TRUE;
  bool mainsSeen = false, mainsOnline = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string dir = root + "/" + e->d_name;
    std::string type = ReadLine(dir + "/type");
    unsigned long value = 0;
    if (type == "Mains") {
      mainsSeen = true;
      if (ReadNumber(dir + "/online", &value) && value) mainsOnline = true;
    } else if (type == "Battery" && ReadLine(dir + "/scope") != "Device") {
      // Clears the "no system battery" flag. Batteries with the scope "Device" belong to
      // peripherals such as a wireless mouse and do not count as the system's.
      status->BatteryFlag = 0;
      // An unreadable capacity leaves 255, which stands for unknown; a reading above 100 is
      // capped.
      if (ReadNumber(dir + "/capacity", &value)) status->BatteryLifePercent = (BYTE)std::min(value, 100ul);
      if (ReadLine(dir + "/status") == "Charging") status->BatteryFlag |= 8;
    }
  }
  closedir(d);
  // One adapter online is enough: with two listed and one plugged in, the result is 1.
  if (mainsSeen) status->ACLineStatus = mainsOnline ? 1 : 0;
  return TRUE;
}

BOOL WINAPI SetSystemPowerState(BOOL, BOOL) { return qmk::Fail(ERROR_NOT_SUPPORTED); }

BOOL WINAPI GetDevicePowerState(HANDLE device, BOOL* on) {
  if (!on || !device || device == INVALID_HANDLE_VALUE) return qmk::Fail(ERROR_INVALID_HANDLE);
  return qmk::Fail(ERROR_NOT_SUPPORTED);
}

// Reports empty policies: both structures are zeroed and only their revision numbers are filled
// in.
BOOLEAN WINAPI GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy) {
  if (!global || !policy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(global, 0, sizeof *global);
  std::memset(policy, 0, sizeof *policy);
  global->Revision = 1;
  policy->user.Revision = 1;
  policy->mach.Revision = 1;
  return TRUE;
}

BOOLEAN WINAPI SetSuspendState(BOOLEAN, BOOLEAN, BOOLEAN) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// Returns an NTSTATUS and leaves the last error alone.
LONG WINAPI CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID output, ULONG outputLength) {
  if (level != ProcessorInformation) return STATUS_NOT_IMPLEMENTED;
  // Counts configured processors, including those offline, and the caller's buffer must hold one
  // record for each.
  long count = sysconf(_SC_NPROCESSORS_CONF);
  if (count <= 0) count = 1;
  if (!output || outputLength < count * sizeof(PROCESSOR_POWER_INFORMATION)) return STATUS_BUFFER_TOO_SMALL;
  auto* records = static_cast<PROCESSOR_POWER_INFORMATION*>(output);
  for (long i = 0; i < count; ++i) {
    std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/";
    unsigned long maxKhz = 0, curKhz = 0;
    // A processor without cpufreq data ends the call after earlier records may have been written,
    // so the output is complete only on STATUS_SUCCESS.
    if (!ReadNumber(dir + "cpuinfo_max_freq", &maxKhz)) return STATUS_NOT_IMPLEMENTED;
    if (!ReadNumber(dir + "scaling_cur_freq", &curKhz)) curKhz = maxKhz;
    unsigned long limitKhz = maxKhz;
    // The result is ignored because a missing file leaves the limit at the maximum set above.
    ReadNumber(dir + "scaling_max_freq", &limitKhz);
    // cpufreq reports kHz and the record holds MHz: 3600000 becomes 3600.
    records[i] = PROCESSOR_POWER_INFORMATION{(ULONG)i, (ULONG)(maxKhz / 1000), (ULONG)(curKhz / 1000),
                                             (ULONG)(limitKhz / 1000), 0, 0};
  }
  return STATUS_SUCCESS;
}
