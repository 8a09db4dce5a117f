// CScreensaverApp::StartUsageStatistics: creates the player's statistics
// client, describes the run through user properties and sends the start hits.
#include <windows.h>

#include <memory>
#include <vector>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Utils/Helpers.h"

namespace {
typedef LONG(WINAPI* RtlGetVersionProc)(OSVERSIONINFOW*);
}

void CScreensaverApp::StartUsageStatistics() {
  // No identity value is read or written while statistics are switched off.
  if (IsAnalyticsDisabled()) return;
  const std::string buildHash = GetBuildHash();
  std::string shortName = GetShortName();
  const std::string version = GetVersion();
  for (char& c : shortName)
    if (c == ' ') c = '_';

  const auto [clientId, created] = GetOrCreateClientGuid();
  if (clientId.empty()) return;
  AnalyticsClientInfo info;
  info.sessionCount = IncrementSessionCount();
  info.firstVisit = created;
  info.clientId = clientId;
  m_pAnalytics = std::make_shared<GoogleAnalytics4>(info);
  GoogleAnalytics4& ga = *m_pAnalytics;

  ga.SetAppName(shortName);
  const size_t underscore = buildHash.rfind('_');
  ga.SetAppVersion(version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1)));
  ga.SetScreenResolution(Format("%ux%u", m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight));
  ga.SetUserLanguage(GetLanguage());
  ga.SetUserProperty("language", GetLanguage());

  if (HMODULE ntdll = LoadLibraryA("ntdll.dll")) {
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion) {
      // The size field names the extended record, so the record must be one.
      OSVERSIONINFOEXW os{};
      os.dwOSVersionInfoSize = sizeof os;
      rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&os));
      ga.SetUserProperty("os_version", Format("%i.%i.%i", static_cast<int>(os.dwMajorVersion),
                                              static_cast<int>(os.dwMinorVersion), static_cast<int>(os.dwBuildNumber)));
    }
    FreeLibrary(ntdll);
  }

  ga.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
  ga.SetUserProperty("screen_count", Format("%u", static_cast<unsigned>(m_dwNumMonitors)));
  for (DWORD i = 0; i < m_dwNumMonitors && i < kMaxMonitors; ++i) {
    const RECT& r = m_Monitors[i].rcScreen;
    const std::string name = i == 0 ? std::string("screen_size") : Format("screen_size%i", static_cast<int>(i + 1));
    ga.SetUserProperty(name, Format("%ix%i", static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)));
  }

  const GEOID geo = GetUserGeoID(GEOCLASS_NATION);
  int length = GetGeoInfoA(geo, GEO_ISO2, nullptr, 0, 0);
  if (length > 0) {
    std::vector<char> text(static_cast<size_t>(length), 0);
    if (GetGeoInfoA(geo, GEO_ISO2, text.data(), length, 0) > 0) ga.SetUserProperty("country", std::string(text.data()));
  }
  const LANGID language = GetUserDefaultUILanguage();
  if (language != 0x1400) {
    length = GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (length > 0) {
      std::vector<char> text(static_cast<size_t>(length), 0);
      if (GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, text.data(), length) > 0)
        ga.SetUserProperty("os_language", std::string(text.data()));
    }
  }

  m_strPageText = Format("%s/%s", shortName.c_str(), m_bWallpaperMode ? "Wallpaper" : "Screensaver");
  ga.SendTiming(static_cast<int>(m_pRunTimer ? m_pRunTimer->GetTime() * 1000.0 : 0.0));
  ga.SendPageView(m_strPageText);
  m_fLastHeartbeat = m_pRunTimer ? static_cast<float>(m_pRunTimer->GetTime()) : 0.0f;
}
