/*
 * Looks up the reporting endpoints in the registry and takes host[:port] strings apart. The
 * getters go through ReadSetting at each call and cache nothing, so a changed registry value is
 * seen the next time. SplitHostPort works on its arguments alone.
 */
#include "Reporting/ReportingSettings.h"

#include <cstdlib>

#include "Utils/Registry.h"

namespace Reporting {

const char* const kMakerKey = "Software\\Brimwick";

std::string ReadSetting(const char* name, const char* fallback) {
  std::string value;
  // A failed read and an empty value are treated alike, so an empty registry entry cannot switch a
  // default off.
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, &value, true)) || value.empty())
    return fallback;
  return value;
}

std::string StatisticsHost() { return ReadSetting("AnalyticsHost", "collect.brimwick.example"); }
std::string MeasurementId() { return ReadSetting("AnalyticsMeasurementId", "G-KD3WM5TQ7V"); }
std::string WebsiteOrigin() { return ReadSetting("WebsiteOrigin", "https://www.brimwick.example"); }
std::string CrashMailbox() { return ReadSetting("CrashReportMailbox", "crash-reports@brimwick.example"); }
std::string MailServer() { return ReadSetting("CrashReportMailServer", "mail.brimwick.example"); }
std::string CrashSenderName() { return ReadSetting("CrashReportSenderName", "Quellmoor 3D Screensaver"); }
std::string CrashSenderDomain() { return ReadSetting("CrashReportSenderDomain", "brimwick.example"); }

void SplitHostPort(const std::string& text, std::string* host, unsigned* port) {
  *port = 0;
  size_t colon = std::string::npos;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) {
      *host = text;
      return;
    }
    *host = text.substr(1, close - 1);
    // For "[v6]:2525" the bracket closes at index 3 and the colon at 4 starts the port; the host
    // comes out without its brackets.
    if (close + 1 < text.size() && text[close + 1] == ':') colon = close + 1;
  } else {
    colon = text.rfind(':');
    // More than one colon without brackets: an IPv6 literal without a port.
    if (colon != std::string::npos && text.find(':') != colon) colon = std::string::npos;
    *host = colon == std::string::npos ? text : text.substr(0, colon);
  }
  if (colon == std::string::npos) return;
  std::string digits = text.substr(colon + 1);
  // At most five plain digits get through, so strtoul cannot overflow and sees no sign or space.
  // Values from 65536 to 99999 fail the range check below and leave the port 0.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return;
  unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
  if (value >= 1 && value <= 65535) *port = static_cast<unsigned>(value);
}

}  // namespace Reporting
