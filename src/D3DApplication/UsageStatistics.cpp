// CScreensaverApp::StartUsageStatistics: creates the player's statistics
// client, describes the run through user properties and sends the start hits.
#include <windows.h>

#include <memory>
#include <vector>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/AnalyticsProperties.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Utils/Helpers.h"

void CScreensaverApp::StartUsageStatistics() {
  // No identity value is read or written while statistics are switched off.
  if (IsAnalyticsDisabled()) return;
  const std::string buildHash = GetBuildHash();
  std::string shortName = GetShortName();
  const std::string version = GetVersion();
  // The underscored name serves as the application name and again as the first part of the page
  // text.
  for (char& c : shortName)
    if (c == ' ') c = '_';

  const auto [clientId, created] = GetOrCreateClientGuid();
  if (clientId.empty()) return;
  AnalyticsClientInfo info;
  // Counted only after a client id is known, so a run that stops above does not raise the session
  // count.
  info.sessionCount = IncrementSessionCount();
  info.firstVisit = created;
  info.clientId = clientId;
  m_pAnalytics = std::make_shared<GoogleAnalytics4>(info);
  GoogleAnalytics4& ga = *m_pAnalytics;

  ga.SetAppName(shortName);
  const size_t underscore = buildHash.rfind('_');
  // Only the part after the last underscore joins the version: "1.2" with "main_4f0c" gives
  // "1.2.4f0c". A hash without one is used whole.
  ga.SetAppVersion(version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1)));
  // Reads the back buffer size, so the presentation parameters must be filled in before this
  // method runs.
  ga.SetScreenResolution(Format("%ux%u", m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight));
  ga.SetUserLanguage(GetLanguage());
  ga.SetUserProperty("language", GetLanguage());

  SetOsVersionProperty(ga);

  ga.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
  ga.SetUserProperty("screen_count", Format("%u", static_cast<unsigned>(m_dwNumMonitors)));
  std::vector<RECT> screens;
  // The second limit keeps the index inside m_Monitors if more monitors are counted than
  // kMaxMonitors.
  for (DWORD i = 0; i < m_dwNumMonitors && i < kMaxMonitors; ++i) screens.push_back(m_Monitors[i].rcScreen);
  SetScreenSizeProperties(ga, screens);
  SetCountryProperty(ga);
  std::string language;
  if (GetUiLanguageName(&language)) ga.SetUserProperty("os_language", language);

  m_strPageText = Format("%s/%s", shortName.c_str(), m_bWallpaperMode ? "Wallpaper" : "Screensaver");
  // The run timer counts seconds and the hit takes milliseconds; 0 is sent when there is no timer.
  ga.SendTiming(static_cast<int>(m_pRunTimer ? m_pRunTimer->GetTime() * 1000.0 : 0.0));
  ga.SendPageView(m_strPageText);
  // Starts the heartbeat interval at this moment, not at program start.
  m_fLastHeartbeat = m_pRunTimer ? static_cast<float>(m_pRunTimer->GetTime()) : 0.0f;
}
