// Outside endpoints of the reports and statistics: values of the maker's
// registry key, each with a built-in default.
#pragma once

#include <string>

namespace Reporting {

extern const char* const kMakerKey;  // "Software\\Brimwick" under HKEY_LOCAL_MACHINE

// The value `name` of the maker's key, or `fallback` when it is missing or empty.
std::string ReadSetting(const char* name, const char* fallback);

std::string StatisticsHost();      // "AnalyticsHost": host[:port] of the collection service
std::string MeasurementId();       // "AnalyticsMeasurementId"
std::string WebsiteOrigin();       // "WebsiteOrigin": https origin sent as "Origin"
std::string CrashMailbox();        // "CrashReportMailbox": recipient and envelope sender
std::string MailServer();          // "CrashReportMailServer": host[:port], port 25 by default
std::string CrashSenderName();     // "CrashReportSenderName"
std::string CrashSenderDomain();   // "CrashReportSenderDomain"

// Splits "host[:port]" ("[v6]:port" for an IPv6 literal); port stays 0 when none is given
// or when it is not a number from 1 to 65535.
void SplitHostPort(const std::string& text, std::string* host, unsigned* port);

}  // namespace Reporting
