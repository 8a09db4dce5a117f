// Start of the usage statistics: the user properties of the run, the page
// text and the version, sent to the reporting tests' local HTTPS peer; with
// DisableAnalytics nothing is sent and no identity value is touched.
#include <gtest/gtest.h>

#include "Peers.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingSettings.h"
#include "SaverHarness.h"
#include "TestHome.h"
#include "Utils/Registry.h"

using namespace qmsaver;

namespace {

// Each test fills in the application's name, version, hash and monitors by hand, starts the
// statistics and inspects the last query string or the requests a local HTTPS peer recorded. The
// fixture makes the peer's authority trusted, starts the peer and then points AnalyticsHost at it,
// so the traffic stays on this machine. The identity values are removed beforehand, because the
// tests check whether a run creates them.
class Statistics : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QM_TEST_HOOKS
    // Skipping leaves SetUp at once, so no peer is started and the test body does not run.
    GTEST_SKIP() << "the test peer's authority is trusted only with QM_TEST_HOOKS";
#endif
    ResetRegistry();
    RemoveMaker("DisableAnalytics");
    RemoveMaker("ClientGuid");
    RemoveMaker("SessionCount");
    dir = qmtest::MakeTempDir("https");
    ASSERT_TRUE(qmtest::TrustTestAuthority(dir));
    ASSERT_TRUE(peer.Start("https", dir));
    // The port is known only once the peer has started, so the host is written last.
    SetMaker("AnalyticsHost", "localhost:" + std::to_string(peer.port()));
  }
  void TearDown() override {
    RemoveMaker("AnalyticsHost");
    ResetRegistry();
  }
  // Stands in for monitor enumeration. The caller must not pass more rectangles than m_Monitors
  // can hold.
  static void SetMonitors(CScreensaverApp& app, const std::vector<RECT>& rects) {
    app.m_dwNumMonitors = static_cast<DWORD>(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) app.m_Monitors[i].rcScreen = rects[i];
  }
  std::string dir;
  qmtest::Peer peer;
};

// Searches the raw query without decoding it, so expected parts must be written as sent, such as
// %2F for a slash.
bool Has(const std::string& query, const std::string& part) { return query.find(part) != std::string::npos; }

// The version gets the part of the hash after its last underscore: 1.2 and main_abc_22 become
// 1.2.22. The sr value is set up through the back buffer and screen_size through the monitor
// rectangle.
TEST_F(Statistics, OneMonitorScreensaverRun) {
  CTestSaverApp app("");
  app.m_strVersion = "1.2";
  app.m_strBuildHash = "main_abc_22";
  app.m_d3dpp.BackBufferWidth = 1920;
  app.m_d3dpp.BackBufferHeight = 1080;
  SetMonitors(app, {{0, 0, 1920, 1080}});
  app.StartUsageStatistics();
  ASSERT_TRUE(app.m_pAnalytics);
  const std::string q = app.m_pAnalytics->LastQuery();
  EXPECT_TRUE(Has(q, "up.app_name=SaverTest")) << q;
  EXPECT_TRUE(Has(q, "up.app_version=1.2.22")) << q;
  EXPECT_TRUE(Has(q, "sr=1920x1080")) << q;
  EXPECT_TRUE(Has(q, "up.is_wallpaper=False")) << q;
  EXPECT_TRUE(Has(q, "screen_count=1")) << q;
  EXPECT_TRUE(Has(q, "up.screen_size=1920x1080")) << q;
  EXPECT_FALSE(Has(q, "screen_size2")) << q;
  EXPECT_TRUE(Has(q, "up.language=en")) << q;
  EXPECT_TRUE(Has(q, "dl=SaverTest%2FScreensaver")) << q;
  EXPECT_EQ(app.m_strPageText, "SaverTest/Screensaver");
  std::string guid;
  EXPECT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "ClientGuid", &guid, true)));
  // Destroying the object has to precede the wait, because its hit is the fourth one counted
  // there.
  app.m_pAnalytics.reset();  // the "end" hit
  // Timing, page view, screen view and end reached the peer.
  EXPECT_TRUE(qmtest::WaitForFile(dir + "/requests.jsonl", 20000, 4));
}

// A hash without an underscore is appended whole, and the blank in the name becomes an underscore.
// Sizes are right minus left: 3200 - 1920 = 1280, and 0 - (-1024) = 1024 for the monitor left of
// the origin. The first size has no number; the others are numbered from 2.
TEST_F(Statistics, ThreeMonitorsInWallpaperModeAndAHashWithoutUnderscore) {
  CTestSaverApp app("/w");
  app.m_strShortName = "Saver Test";
  app.m_strVersion = "3.0";
  app.m_strBuildHash = "deadbeef";
  SetMonitors(app, {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {-1024, 0, 0, 768}});
  app.StartUsageStatistics();
  ASSERT_TRUE(app.m_pAnalytics);
  const std::string q = app.m_pAnalytics->LastQuery();
  EXPECT_TRUE(Has(q, "up.app_name=Saver_Test")) << q;
  EXPECT_TRUE(Has(q, "up.app_version=3.0.deadbeef")) << q;
  EXPECT_TRUE(Has(q, "screen_count=3")) << q;
  EXPECT_TRUE(Has(q, "up.screen_size=1920x1080")) << q;
  EXPECT_TRUE(Has(q, "up.screen_size2=1280x1024")) << q;
  EXPECT_TRUE(Has(q, "up.screen_size3=1024x768")) << q;
  EXPECT_TRUE(Has(q, "up.is_wallpaper=True")) << q;
  EXPECT_EQ(app.m_strPageText, "Saver_Test/Wallpaper");
}

TEST_F(Statistics, DisabledAnalyticsSendNothingAndTouchNoIdentity) {
  // The value is empty on purpose: its presence alone switches the statistics off.
  SetMaker("DisableAnalytics", "");
  CTestSaverApp app("");
  SetMonitors(app, {{0, 0, 800, 600}});
  app.StartUsageStatistics();
  EXPECT_FALSE(app.m_pAnalytics);
  std::string value;
  EXPECT_TRUE(FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "ClientGuid", &value, true)));
  EXPECT_TRUE(FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "SessionCount", &value, true)));
  // The peer is running and would have recorded a request, so a missing file means that none
  // arrived.
  EXPECT_FALSE(qmtest::Exists(dir + "/requests.jsonl"));
}

}  // namespace
