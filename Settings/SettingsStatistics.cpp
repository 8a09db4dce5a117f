/*
 * Starts the analytics client of the settings program and sends one page view after describing the
 * machine: screen size, language, system, monitors and country. It returns early when analytics is
 * disabled or no client id is available, and g_pSettingsAnalytics then keeps its earlier value.
 * The dialog's monitor table is read here, so it has to be filled before the call.
 */
#include "SettingsStatistics.h"

#include <windows.h>

#include <vector>

#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/AnalyticsProperties.h"
#include "Reporting/GoogleAnalytics4.h"
#include "SettingsDlg.h"
#include "Utils/Helpers.h"

std::shared_ptr<GoogleAnalytics4> g_pSettingsAnalytics;

namespace {
constexpr const char* kAppName = "Quellmoor";
constexpr const char* kAppVersion = "1.2.22";
}  // namespace

void SetSettingsStatisticsProperties(CSettingsDlg* dialog) {
  if (IsAnalyticsDisabled()) return;
  // Asked for only after the disabled check, so a disabled user gets neither an id nor a higher
  // session count from here.
  const auto [clientId, created] = GetOrCreateClientGuid();
  if (clientId.empty()) return;
  AnalyticsClientInfo info;
  info.clientId = clientId;
  info.firstVisit = created;
  info.sessionCount = IncrementSessionCount();
  g_pSettingsAnalytics = std::make_shared<GoogleAnalytics4>(info);
  GoogleAnalytics4& ga = *g_pSettingsAnalytics;
  // Spaces become underscores because the name also forms the page path, here
  // "Quellmoor/Settings".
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
  SetOsVersionProperty(ga);
  const std::vector<SettingsMonitor>& monitors = dialog->m_Monitors;
  ga.SetUserProperty("screen_count", Format("%u", static_cast<unsigned>(monitors.size())));
  std::vector<RECT> screens;
  for (const SettingsMonitor& m : monitors) screens.push_back(m.rect);
  SetScreenSizeProperties(ga, screens);
  SetCountryProperty(ga);
  std::string text;
  if (GetUiLanguageName(&text)) ga.SetUserProperty("ui_language", text);
  ga.SendPageView(Format("%s/%s", appName.c_str(), "Settings"));
}
