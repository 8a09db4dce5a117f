/*
 * Checks how analytics hits are built and sent. Two plain tests cover percent encoding and the
 * host and port split; the Statistics suite starts one HTTPS peer, points the registry settings at
 * it and drives GoogleAnalytics4 objects. What was built is read from LastQuery or m_BaseQuery,
 * what was sent from the request log in the peer's folder. That log grows through the whole suite:
 * the first test counts from an empty log, the later ones take the current count first. Each test
 * therefore waits for all its hits, even the one sent on destruction, before it ends.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <urlmon.h>

#include <cstdlib>
#include <regex>

#include "Peers.h"
#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/AsyncHttpClient.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingSettings.h"
#include "TestHome.h"
#include "Utils/Registry.h"

namespace {

const char kCid[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

TEST(UrlEncode, KeepsUnreservedBytesAndEscapesTheRest) {
  // The last input needs its explicit length: built from the bare literal, the string would stop
  // at the zero byte and be empty.
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"}, {"1/2", "1%2F2"}, {"%&=+", "%25%26%3D%2B"},
      {"\xc3\xa9", "%C3%A9"},       {"", ""},         {std::string("\0\x7f", 2), "%00%7F"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UrlEncode(in), out);
}

TEST(EndpointSetting, HostAndOptionalPortAreSplit) {
  struct Case {
    const char* text;
    const char* host;
    unsigned port;
  };
  // A port counts only when it is all digits and fits 1 to 65535; otherwise it comes out as 0 and
  // the host is still kept. "::1" has colons but no brackets, so it is taken whole as a host.
  const Case cases[] = {
      {"collect.brimwick.example", "collect.brimwick.example", 0},
      {"localhost:8443", "localhost", 8443},
      {"127.0.0.1:25", "127.0.0.1", 25},
      {"[::1]:587", "::1", 587},
      {"::1", "::1", 0},
      {"host:0", "host", 0},
      {"host:65536", "host", 0},
      {"host:12ab", "host", 0},
      {"host:", "host", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    // Starts at 1 so that a split that never writes the port fails the cases expecting 0.
    unsigned port = 1;
    Reporting::SplitHostPort(c.text, &host, &port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// Hits go to a recording HTTPS peer on loopback for the whole suite.
class Statistics : public ::testing::Test {
 protected:
  // The order matters: the certificates must be in the folder before the peer starts from it, and
  // the peer's port is known only after Start, so AnalyticsHost is written last but one.
  static void SetUpTestSuite() {
    s_Dir = new std::string(qmtest::MakeTempDir("https"));
    ASSERT_TRUE(qmtest::TrustTestAuthority(*s_Dir));
    s_Peer = new qmtest::Peer();
    ASSERT_TRUE(s_Peer->Start("https", *s_Dir));
    ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "AnalyticsHost",
                                              "localhost:" + std::to_string(s_Peer->port()), true)));
    ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "WebsiteOrigin",
                                              "https://www.brimwick.example", true)));
  }
  static void TearDownTestSuite() {
    delete s_Peer;
    delete s_Dir;
  }
  // Waits until the peer recorded `count` requests in all and returns them.
  static std::vector<nlohmann::json> Requests(size_t count) {
    std::string log = *s_Dir + "/requests.jsonl";
    // The count is the total since the suite began. EXPECT is used because ASSERT cannot leave a
    // function that returns a value; after a timeout the shorter list is returned, so callers
    // check its size before they index it.
    EXPECT_TRUE(qmtest::WaitForFile(log, 20000, count)) << "expected " << count << " requests";
    std::vector<nlohmann::json> all;
    for (const auto& line : qmtest::ReadLines(log)) all.push_back(nlohmann::json::parse(line));
    return all;
  }
  // Gives 0 while the log does not exist yet, since ReadLines then returns an empty list.
  static size_t Recorded() { return qmtest::ReadLines(*s_Dir + "/requests.jsonl").size(); }

  static std::string* s_Dir;
  static qmtest::Peer* s_Peer;
};
std::string* Statistics::s_Dir = nullptr;
qmtest::Peer* Statistics::s_Peer = nullptr;

// The engagement time depends on the clock: shown as "N".
std::string Masked(const std::string& q) { return std::regex_replace(q, std::regex("_et=[0-9]+"), "_et=N"); }

// Draws n values and seeds again, so the code under test gets the same values from the first one
// on. This holds only while nothing else calls rand in between.
std::vector<int> RandSequence(unsigned seed, int n) {
  std::srand(seed);
  std::vector<int> r;
  for (int i = 0; i < n; ++i) r.push_back(std::rand());
  std::srand(seed);
  return r;
}

TEST_F(Statistics, HitsCarryTheSessionKeysInByteOrder) {
  std::vector<int> r = RandSequence(7, 8);
  // The session id uses the first value, and each hit then takes one more for "_p": r[1] for the
  // timing hit up to r[5] for the support session.
  const std::string sid = std::to_string(r[0] % 1000000001);
  auto* ga = new GoogleAnalytics4(AnalyticsClientInfo{5, true, kCid});
  ga->SetAppName("Quellmoor 3D");
  ga->SetAppVersion("1.0");
  ga->SetScreenResolution("1920x1080");
  ga->SetUserLanguage("en");
  // A second language is added, not replaced: the expected query has both "ul=en" and "ul=de".
  ga->SetUserLanguage("de");
  // A value of digits only goes out under "upn." with its leading zero kept, other text under
  // "up.".
  ga->SetUserProperty("screen_count", "02");
  ga->SetUserProperty("mode", "wall paper");
  const std::string base =
      std::string("v=2&tid=G-KD3WM5TQ7V&cid=") + kCid + "&seg=1&sr=1920x1080&ul=en&ul=de";
  const std::string users = "&up.app_name=Quellmoor%203D&up.app_version=1.0&up.mode=wall%20paper&upn.screen_count=02";

  // The value is sent as an unsigned 32-bit number, so -1 becomes 4294967295. Only this first hit
  // carries "_fv=1" and "_ss=1".
  ga->SendTiming(-1);
  EXPECT_EQ(Masked(ga->LastQuery()), base + "&_et=N&_fv=1&_p=" + std::to_string(r[1]) +
                                         "&_s=1&_ss=1&en=timing&epn.value=4294967295&sct=5&sid=" + sid + users);
  // One call makes two hits, page_view with "_s=2" and ScreenView with "_s=3". LastQuery shows
  // just the second, so the first is looked up in the peer's log further down.
  ga->SendPageView("Main/Start page");
  const std::string pageView = base + "&_p=" + std::to_string(r[2]) +
                               "&_s=2&dl=Main%2FStart%20page&dt=Main%2FStart%20page&en=page_view&sct=5" + users;
  EXPECT_EQ(Masked(ga->LastQuery()),
            base + "&_et=N&_p=" + std::to_string(r[3]) +
                "&_s=3&dl=Main%2FStart%20page&dt=Main%2FStart%20page&en=ScreenView&ep.page_location=Main%2FStart%20page"
                "&ep.page_title=Main%2FStart%20page&sct=5&sid=" + sid + users);
  // Only "007" is all digits and becomes "epn."; "-1", "0.5" and the empty text stay "ep.". The
  // debug_mode entry turns into "_dbg=1" although its value is "0".
  ga->SendHit("ScreenView2", {{"a", "-1"}, {"b", "0.5"}, {"c", ""}, {"d", "007"}, {"debug_mode", "0"}});
  EXPECT_EQ(Masked(ga->LastQuery()),
            base + "&_dbg=1&_et=N&_p=" + std::to_string(r[4]) +
                "&_s=4&dl=Main%2FStart%20page&dt=Main%2FStart%20page&en=ScreenView2&ep.a=-1&ep.b=0.5&ep.c=&epn.d=007"
                "&sct=5&sid=" + sid + users);
  // This event goes out as another page_view of the last page. It has no "_et", so no masking is
  // needed here.
  ga->SendEvent("supportSession");
  EXPECT_EQ(ga->LastQuery(), base + "&_p=" + std::to_string(r[5]) +
                                 "&_s=5&dl=Main%2FStart%20page&dt=Main%2FStart%20page&en=page_view&sct=5" + users);
  delete ga;  // sends "end"

  // Every hit went out as its own POST with the query as built, once the
  // peer has seen all six.
  std::vector<nlohmann::json> got = Requests(6);
  // Six hits: timing, two for the page view, ScreenView2, the support session and "end".
  ASSERT_EQ(got.size(), 6u);
  // A multiset makes the check independent of arrival order, while a hit sent twice would still
  // show up as a count of 2.
  std::multiset<std::string> paths;
  for (const auto& req : got) {
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["body"], "");
    paths.insert(Masked(req["path"].get<std::string>()));
  }
  EXPECT_EQ(paths.count("/g/collect?" + pageView), 1u);
  EXPECT_EQ(paths.count("/g/collect?" + base + "&_p=" + std::to_string(r[5]) +
                        "&_s=5&dl=Main%2FStart%20page&dt=Main%2FStart%20page&en=page_view&sct=5" + users),
            1u);
  size_t ends = 0;
  for (const auto& p : paths) ends += p.find("&en=end&") != std::string::npos;
  EXPECT_EQ(ends, 1u);
}

TEST_F(Statistics, RequestsCarryThePartsHeadersInOrder) {
  size_t before = Recorded();
  auto* ga = new GoogleAnalytics4(AnalyticsClientInfo{1, false, kCid});
  ga->SetAppName("Quellmoor 3D");
  ga->SendEvent("VisitWebsiteClicked");
  std::vector<nlohmann::json> got = Requests(before + 1);
  ASSERT_GT(got.size(), before);
  // The index of the first new request equals the old count, which works because the test before
  // waited for its last hit.
  const auto& req = got[before];
  std::vector<std::pair<std::string, std::string>> ours;
  // Headers outside this list are ignored; those in it must match in value and in their order
  // relative to each other.
  const std::set<std::string> names = {"user-agent", "content-length", "content-type", "origin", "sec-fetch-site",
                                       "sec-fetch-mode", "sec-fetch-dest", "connection", "referer"};
  for (const auto& h : req["headers"]) {
    std::string name = h[0].get<std::string>();
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (names.count(name)) ours.emplace_back(name, h[1].get<std::string>());
  }
  char agent[1024];
  DWORD size = sizeof(agent);
  ASSERT_EQ(ObtainUserAgentString(0, agent, &size), S_OK);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"referer", "Application"},
      {"user-agent", agent},
      {"content-length", "0"},
      {"content-type", "text/plain; charset=utf-8"},
      {"origin", "https://www.brimwick.example"},
      {"sec-fetch-site", "cross-site"},
      {"sec-fetch-mode", "no-cors"},
      {"sec-fetch-dest", "empty"},
      {"connection", "close"},
  };
  EXPECT_EQ(ours, expected);
  EXPECT_NE(std::string(agent).find("Linux"), std::string::npos);
  delete ga;
  // Waits for the "end" hit sent by the delete, which would otherwise be counted into the next
  // test.
  Requests(before + 2);
}

TEST_F(Statistics, TheMeasurementIdIsASetting) {
  ASSERT_TRUE(SUCCEEDED(
      WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "AnalyticsMeasurementId", "G-LOCAL1", true)));
  size_t before = Recorded();
  {
    // The block ends this object, and so sends its "end" hit, before the setting changes again.
    GoogleAnalytics4 ga(AnalyticsClientInfo{1, false, kCid});
    EXPECT_EQ(ga.m_BaseQuery, std::string("v=2&tid=G-LOCAL1&cid=") + kCid + "&seg=1");
  }
  // An empty setting falls back to the built-in id; writing it also undoes the change for other
  // tests.
  ASSERT_TRUE(SUCCEEDED(
      WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "AnalyticsMeasurementId", "", true)));
  GoogleAnalytics4* ga = new GoogleAnalytics4(AnalyticsClientInfo{1, false, kCid});
  EXPECT_EQ(ga->m_BaseQuery, std::string("v=2&tid=G-KD3WM5TQ7V&cid=") + kCid + "&seg=1");
  delete ga;
  Requests(before + 2);  // the two "end" hits
}

}  // namespace
