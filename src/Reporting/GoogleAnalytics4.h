// Usage statistics: named events as measurement-protocol hits, each posted at
// once and forgotten.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Reporting/AnalyticsIdentity.h"

class CAsyncHttpClient;

std::string UrlEncode(const std::string& text);

// Copying is deleted, so m_pClient, a raw pointer, cannot end up shared between two objects
// through a copy. The virtual destructor lets a derived object be deleted through a pointer to
// this class.
class GoogleAnalytics4 {
 public:
  explicit GoogleAnalytics4(const AnalyticsClientInfo& info);
  virtual ~GoogleAnalytics4();
  GoogleAnalytics4(const GoogleAnalytics4&) = delete;
  GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

  void SetAppName(const std::string& name);
  void SetAppVersion(const std::string& version);
  void SetScreenResolution(const std::string& text);
  void SetUserLanguage(const std::string& text);
  void SetUserProperty(const std::string& name, const std::string& value);
  void SendEvent(const std::string& name);
  void SendPageView(const std::string& text);
  void SendTiming(int value);
  // The map holds one value per parameter name and is walked in sorted key order, not in the order
  // the caller added the entries.
  void SendHit(const std::string& eventName, const std::map<std::string, std::string>& parameters);
  std::string GetUserAgent();
  void UpdateHeaders();

  // The query of the last hit (also what went out on the wire).
  const std::string& LastQuery() const { return m_LastQuery; }

  CAsyncHttpClient* m_pClient = nullptr;
  std::string m_ClientId;
  std::string m_BaseQuery;
  std::string m_ScreenResolution;
  std::string m_UserLanguage;
  std::string m_AppVersion;
  std::string m_AppName;
  uint32_t m_LastHitTime = 0;
  std::string m_PageLocation;
  int32_t m_SessionCount = 0;
  int32_t m_SessionId = 0;
  int32_t m_HitCounter = 0;
  bool m_bFirstVisit = false;
  std::map<std::string, std::string> m_UserProperties;

 private:
  // LastQuery() hands out a reference to this string, so a caller that needs the text beyond the
  // next hit or the object's lifetime must copy it.
  std::string m_LastQuery;
};
