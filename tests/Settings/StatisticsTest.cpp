// The settings program's page view, sent to the reporting tests' HTTPS peer.
#include <gtest/gtest.h>

#include "Peers.h"
#include "Reporting/GoogleAnalytics4.h"
#include "SettingsDlg.h"
#include "SettingsStatistics.h"
#include "TestHome.h"
#include "Utils/Registry.h"

namespace {
// Both tests work under this one key: the fixture writes AnalyticsHost here, and the second test
// writes DisableAnalytics and looks for ClientGuid.
const char kMaker[] = "Software\\Brimwick";

class Statistics : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QM_TEST_HOOKS
    GTEST_SKIP() << "the test peer's authority is trusted only with QM_TEST_HOOKS";
#endif
    dir = qmtest::MakeTempDir("https");
    // The order matters: the peer is started with the directory the authority was set up in, and
    // its port can be written to AnalyticsHost only once it runs.
    ASSERT_TRUE(qmtest::TrustTestAuthority(dir));
    ASSERT_TRUE(peer.Start("https", dir));
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMaker, "AnalyticsHost",
                                  "localhost:" + std::to_string(peer.port()), true),
              S_OK);
    // The client is a global that outlives a test, so it is dropped before and after each one; a
    // leftover would make the check for no client fail.
    g_pSettingsAnalytics.reset();
  }
  void TearDown() override { g_pSettingsAnalytics.reset(); }
  std::string dir;
  qmtest::Peer peer;
};

bool Has(const std::string& q, const std::string& part) { return q.find(part) != std::string::npos; }
}  // namespace

TEST_F(Statistics, PageViewWithTwoMonitors) {
  CSettingsDlg dlg;
  dlg.m_Monitors.resize(2);
  dlg.m_Monitors[0].rect = {0, 0, 1920, 1080};
  // A rect holds edges, not sizes: 3200 - 1920 gives the width 1280 expected in screen_size2.
  dlg.m_Monitors[1].rect = {1920, 0, 3200, 1024};
  SetSettingsStatisticsProperties(&dlg);
  ASSERT_TRUE(g_pSettingsAnalytics);
  const std::string q = g_pSettingsAnalytics->LastQuery();
  EXPECT_TRUE(Has(q, "up.app_name=Quellmoor")) << q;
  EXPECT_TRUE(Has(q, "up.app_version=1.2.22")) << q;
  EXPECT_TRUE(Has(q, "up.language=en")) << q;
  EXPECT_TRUE(Has(q, "screen_count=2")) << q;
  EXPECT_TRUE(Has(q, "up.screen_size=1920x1080")) << q;
  EXPECT_TRUE(Has(q, "up.screen_size2=1280x1024")) << q;
  EXPECT_TRUE(Has(q, "dl=Quellmoor%2FSettings")) << q;
  // The query was copied into q beforehand; from here on only the peer's request file can show
  // that something arrived.
  g_pSettingsAnalytics.reset();
  EXPECT_TRUE(qmtest::WaitForFile(dir + "/requests.jsonl", 20000, 1));
}

TEST_F(Statistics, SwitchedOffCreatesNoClient) {
  ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMaker, "DisableAnalytics", "1", true), S_OK);
  CSettingsDlg dlg;
  SetSettingsStatisticsProperties(&dlg);
  EXPECT_FALSE(g_pSettingsAnalytics);
  std::string guid;
  EXPECT_FALSE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMaker, "ClientGuid", &guid, true)));
}
