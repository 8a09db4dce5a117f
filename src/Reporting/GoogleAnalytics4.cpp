/*
 * Turns events, page views and timings into Google Analytics 4 collect requests. The setters
 * gather a base query and user properties; SendHit joins them with the event's parameters and the
 * session counters, encodes the values and posts the query through the asynchronous client. Since
 * SendHit advances the hit counter, the first-visit flag and the time of the last hit, the order
 * of calls shapes what each hit says. Destroying the object sends a last "end" hit.
 */
#include "Reporting/GoogleAnalytics4.h"

#include <mmsystem.h>
#include <urlmon.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Reporting/AsyncHttpClient.h"
#include "Reporting/ReportingSettings.h"

namespace {

// Digits only, so "1.5", "-1" and the empty text count as text; SendHit picks the key prefix by
// this.
bool IsNumeric(const std::string& value) {
  if (value.empty()) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  return true;
}

// Clients outlive their statistics object: the last request may still be in
// flight. They are kept here for the rest of the process.
void Retire(CAsyncHttpClient* client) {
  static std::mutex mutex;
  // Allocated and not deleted, so the list stays usable even for a statistics object destroyed
  // during program exit.
  static auto* retired = new std::vector<CAsyncHttpClient*>();
  std::lock_guard<std::mutex> lock(mutex);
  retired->push_back(client);
}

}  // namespace

// Works byte by byte: a space becomes "%20" and a two-byte UTF-8 letter such as C3 A9 becomes
// "%C3%A9".
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would make the shift below index in front of kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

GoogleAnalytics4::GoogleAnalytics4(const AnalyticsClientInfo& info) {
  m_pClient = new CAsyncHttpClient(GetUserAgent());
  m_ClientId = info.clientId;
  m_BaseQuery = "v=2&tid=" + Reporting::MeasurementId() + "&cid=" + m_ClientId + "&seg=1";
  m_AppName = "undefined";
  m_SessionCount = info.sessionCount;
  m_bFirstVisit = info.firstVisit;
  m_SessionId = std::rand() % 1000000001;
  m_HitCounter = 0;
  m_LastHitTime = timeGetTime();
}

GoogleAnalytics4::~GoogleAnalytics4() {
  // The hit needs the client, so it goes out before the client is retired.
  SendHit("end", {});
  Retire(m_pClient);
}

void GoogleAnalytics4::SetAppName(const std::string& name) {
  m_AppName = name;
  m_UserProperties["app_name"] = name;
  // The name and the version can be part of the user agent, see GetUserAgent, so the headers are
  // rebuilt.
  UpdateHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version) {
  m_AppVersion = version;
  m_UserProperties["app_version"] = version;
  UpdateHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& text) {
  m_ScreenResolution = text;
  // Added as it stands, without UrlEncode, so the text must already be fit for a URL; each call
  // adds another "sr".
  m_BaseQuery += "&sr=" + text;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& text) {
  m_UserLanguage = text;
  m_BaseQuery += "&ul=" + text;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value) {
  m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(const std::string& name) {
  // Without parameters such a page view keeps the page location of the previous one.
  SendHit(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendPageView(const std::string& text) {
  std::map<std::string, std::string> parameters{{"page_location", text}, {"page_title", text}};
  // Sent first because it stores the new page location, which the ScreenView hit then carries too.
  SendHit("page_view", parameters);
  SendHit("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(int value) {
  // The cast makes a negative value wrap: -1 is sent as 4294967295.
  SendHit("timing", {{"value", std::to_string(static_cast<uint32_t>(value))}});
}

void GoogleAnalytics4::SendHit(const std::string& eventName, const std::map<std::string, std::string>& parameters) {
  std::string query = m_BaseQuery;
  std::map<std::string, std::string> params = parameters;
  params["session_id"] = std::to_string(m_SessionId);
  uint32_t now = timeGetTime();
  // Unsigned subtraction stays right when timeGetTime wraps to 0 after about 49.7 days: from
  // 4294967290 to 10 is 16 ms.
  params["engagement_time_msec"] = std::to_string(static_cast<uint32_t>(now - m_LastHitTime));
  m_LastHitTime = timeGetTime();

  std::map<std::string, std::string> keys;
  if (m_bFirstVisit) {
    keys["_fv"] = "1";
    m_bFirstVisit = false;
  }
  // The first hit carries _ss=1 and _s=1, the second only _s=2.
  if (m_HitCounter == 0) {
    keys["_ss"] = "1";
    m_HitCounter = 1;
  } else {
    ++m_HitCounter;
  }
  keys["sct"] = std::to_string(m_SessionCount);
  keys["_s"] = std::to_string(m_HitCounter);
  keys["_p"] = std::to_string(static_cast<int32_t>(std::rand() % 2147483648LL));
  keys["en"] = eventName;
  if (eventName == "page_view") {
    auto it = params.find("page_location");
    // Remembered in the object, so later hits of any kind repeat it as dl and dt.
    if (it != params.end()) m_PageLocation = it->second;
  } else {
    for (const auto& [name, value] : params) {
      // Three names have short keys of their own; the rest get a prefix, so value "250" is sent as
      // epn.value=250.
      if (name == "engagement_time_msec") keys["_et"] = value;
      else if (name == "session_id") keys["sid"] = value;
      else if (name == "debug_mode") keys["_dbg"] = "1";
      else keys[(IsNumeric(value) ? "epn." : "ep.") + name] = value;
    }
  }
  if (!m_PageLocation.empty()) {
    keys["dl"] = m_PageLocation;
    keys["dt"] = m_PageLocation;
  }
  // An app_version of "3" goes out as upn.app_version, "3.1" as up.app_version.
  for (const auto& [name, value] : m_UserProperties) keys[(IsNumeric(value) ? "upn." : "up.") + name] = value;

  // The map yields its keys in sorted order; only values are encoded, so parameter and property
  // names must be fit for a URL.
  for (const auto& [key, value] : keys) query += "&" + key + "=" + UrlEncode(value);
  m_LastQuery = query;
  m_pClient->SendRequest("POST", ("/g/collect?" + query).c_str(), "", "Application");
}

std::string GoogleAnalytics4::GetUserAgent() {
  char buffer[1024];
  DWORD size = sizeof(buffer);
  // Falls back to name and version when the system gives no agent text or it does not fit the
  // buffer.
  if (ObtainUserAgentString(0, buffer, &size) == S_OK) return std::string(buffer);
  return m_AppName + "/" + m_AppVersion;
}

// Replaces the client's whole header text, including the defaults from its constructor, which
// apply until a name or version is set.
void GoogleAnalytics4::UpdateHeaders() {
  std::string headers;
  headers += "User-Agent: " + GetUserAgent() + "\n";
  headers += "Content-Length: 0\n";
  headers += "Content-Type: text/plain; charset=utf-8\n";
  headers += "Origin: " + Reporting::WebsiteOrigin() + "\n";
  headers += "sec-fetch-site: cross-site\n";
  headers += "sec-fetch-mode: no-cors\n";
  headers += "sec-fetch-dest: empty\n";
  headers += "Connection: close\n";
  m_pClient->SetHeaders(headers.c_str());
}
