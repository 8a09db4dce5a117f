// Single registry values and a few questions to the system.
#pragma once

#include <windows.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/finder.hpp>
#include <cstdint>
#include <string>

bool IsWow64();
HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD* out);
HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string* out,
                           bool use64BitView);
HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& value, bool use64BitView);
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName);

// Measures the processor clock in MHz on construction (a 50 ms busy wait).
class CpuClockMeter {
 public:
  CpuClockMeter();
  int32_t m_Mhz = -1;
};
int64_t MeasureCpuClockMhz();

long GetFileSizeByName(const char* path, bool* exists);
bool Is24HourClock();
bool IsUserAdmin();
bool IsOtherGeoId();

// Splits a text into lines: one match is a whole run of CR and LF characters.
inline auto MakeLineFinder() {
  return boost::algorithm::token_finder(boost::algorithm::is_any_of("\n\r"), boost::algorithm::token_compress_on);
}

bool LaunchProgram(const std::string& commandLine, const std::string& program, bool useShell);
