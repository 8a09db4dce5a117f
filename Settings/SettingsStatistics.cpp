#include "SettingsStatistics.h"

#include <windows.h>

#include <vector>

#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/GoogleAnalytics4.h"
#include "SettingsDlg.h"
#include "Utils/Helpers.h"

std::shared_ptr<GoogleAnalytics4> g_pSettingsAnalytics;

namespace {
typedef LONG(WINAPI* RtlGetVersionProc)(OSVERSIONINFOW*);
constexpr const char* kAppName = "Quellmoor";
constexpr const char* kAppVersion = "1.2.22";

// A text the system answers in two steps: size first, then the text.
template <class Read>
bool ReadText(Read read, std::string* out) {
  int length = read(nullptr, 0);
  if (length <= 0) return false;
  std::vector<char> text(static_cast<size_t>(length), 0);
  if (read(text.data(), length) <= 0) return false;
  *out = text.data();
  return true;
}
}  // namespace

void SetSettingsStatisticsProperties(CSettingsDlg* dialog) {
  if (IsAnalyticsDisabled()) return;
  const auto [clientId, created] = GetOrCreateClientGuid();
  if (clientId.empty()) return;
  AnalyticsClientInfo info;
  info.clientId = clientId;
  info.firstVisit = created;
  info.sessionCount = IncrementSessionCount();
  g_pSettingsAnalytics = std::make_shared<GoogleAnalytics4>(info);
  GoogleAnalytics4& ga = *g_pSettingsAnalytics;
  std::string appName = kAppName;
  for (char& c : appName)
    if (c == ' ') c = '_';
  ga.SetAppName(appName);
  ga.SetAppVersion(kAppVersion);
  ga.SetScreenResolution(Format("%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN))));
  std::string language = GetSettingsLanguage();
  ga.SetUserLanguage(language);
  ga.SetUserProperty("language", language);
  if (HMODULE ntdll = LoadLibraryA("ntdll.dll")) {
    auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion) {
      OSVERSIONINFOEXW os{};
      os.dwOSVersionInfoSize = sizeof os;
      rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&os));
      ga.SetUserProperty("os_version", Format("%i.%i.%i", static_cast<int>(os.dwMajorVersion),
                                              static_cast<int>(os.dwMinorVersion), static_cast<int>(os.dwBuildNumber)));
    }
    FreeLibrary(ntdll);
  }
  const std::vector<SettingsMonitor>& monitors = dialog->m_Monitors;
  ga.SetUserProperty("screen_count", Format("%u", static_cast<unsigned>(monitors.size())));
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& r = monitors[i].rect;
    std::string name = i == 0 ? std::string("screen_size") : Format("screen_size%i", static_cast<int>(i + 1));
    ga.SetUserProperty(name, Format("%ix%i", static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)));
  }
  const GEOID geo = GetUserGeoID(GEOCLASS_NATION);
  std::string text;
  if (ReadText([geo](LPSTR data, int size) { return GetGeoInfoA(geo, GEO_ISO2, data, size, 0); }, &text))
    ga.SetUserProperty("country", text);
  const LANGID ui = GetUserDefaultUILanguage();
  if (ui != 0x1400 &&
      ReadText([ui](LPSTR data, int size) { return GetLocaleInfoA(ui, LOCALE_SISO639LANGNAME, data, size); }, &text))
    ga.SetUserProperty("ui_language", text);
  ga.SendPageView(Format("%s/%s", appName.c_str(), "Settings"));
}
