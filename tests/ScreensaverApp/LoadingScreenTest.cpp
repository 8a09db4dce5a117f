// The loading screen: when a progress report draws a frame, the progress
// bar's geometry read back at 800 x 600, the translated percentage text and
// the final frame kept for the fade.
#include <gtest/gtest.h>

#include <mmsystem.h>

#include <thread>

#include "D3DApplication/LoadingScreenState.h"
#include "Graphics/RenderToTexture.h"
#include "SaverHarness.h"
#include "TestHome.h"
#include "Utils/Localization.h"

using namespace qmsaver;

namespace {

class LoadingScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRegistry();
    ResetProcessState();
    ASSERT_TRUE(SharedDevice().ok());
    AttachDevice(app, SharedDevice());
    app.m_uExpectedLoadingSteps = 10;
  }
  void TearDown() override {
    ResetProcessState();
    ResetRegistry();
  }
  // Reports `steps` and tells whether a frame was drawn (the overlay text is
  // cleared by every drawn frame, so a marker left in it shows there was none).
  bool Report(int steps) {
    app.m_OverlayText.Clear();
    app.m_OverlayText.AddText("marker", D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 1.0f);
    app.DrawLoadingScreen(steps);
    const auto& lines = app.m_OverlayText.GetLines();
    return lines.empty() || lines[0].text != "marker";
  }
  static void PastThrottle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }
  CTestSaverApp app{""};
};

TEST_F(LoadingScreen, AFrameOnlyForANewPercentageAndNotTooSoon) {
  EXPECT_TRUE(Report(1));  // 10 %: the first frame
  EXPECT_EQ(GetLoadingScreenState().lastPercent, 10);
  PastThrottle();
  EXPECT_FALSE(Report(0));  // still 10 %
  PastThrottle();
  EXPECT_TRUE(Report(3));  // 40 %
  EXPECT_EQ(GetLoadingScreenState().lastPercent, 40);
  EXPECT_TRUE(Report(6));  // 100 % is drawn whatever the time
  EXPECT_EQ(GetLoadingScreenState().lastPercent, 100);
  PastThrottle();
  EXPECT_FALSE(Report(5));  // beyond the expected count once 100 % was shown
  EXPECT_EQ(GetLoadingScreenState().logo, nullptr);
  EXPECT_EQ(app.m_uLoadingStep, 15u);
}

TEST_F(LoadingScreen, NothingBeyondTheExpectedCountBeforeAnyFrame) {
  EXPECT_FALSE(Report(11));
  app.m_uExpectedLoadingSteps = 0;
  app.m_uLoadingStep = 0;
  EXPECT_FALSE(Report(0));
}

TEST_F(LoadingScreen, ProgressBarAt800x600AndFortyPercent) {
  app.m_uLoadingStep = 3;
  ASSERT_TRUE(Report(1));
  std::vector<uint32_t> pixels = SharedDevice().Read();
  ASSERT_EQ(pixels.size(), 800u * 600u);
  auto at = [&](int x, int y) { return pixels[y * 800 + x] & 0xFFFFFF; };
  // 330 to 470 on row 499; the filled part ends at 330 + 0.4 * 140 = 386.
  EXPECT_EQ(at(330, 499), 0xF21906u);
  EXPECT_EQ(at(385, 499), 0xF21906u);
  EXPECT_EQ(at(386, 499), 0x0B2A49u);
  EXPECT_EQ(at(469, 499), 0x0B2A49u);
  EXPECT_EQ(at(470, 499), 0u);
  EXPECT_EQ(at(329, 499), 0u);
  // 499 to 500.2 covers the pixel centres of rows 499 and 500 (Direct3D 9 rules).
  EXPECT_EQ(at(400, 498), 0u);
  EXPECT_EQ(at(400, 500), 0x0B2A49u);
  EXPECT_EQ(at(360, 500), 0xF21906u);
  EXPECT_EQ(at(400, 501), 0u);
  SharedDevice().Screenshot(qmtest::HomeDir() + "/loading-40.png");
}

TEST_F(LoadingScreen, PercentageTextAtItsPlace) {
  app.m_uLoadingStep = 3;
  ASSERT_TRUE(Report(1));
  const auto& lines = app.m_OverlayText.GetLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "Loading... 40%");
  EXPECT_NEAR(lines[0].color.r, 107 / 255.0f, 1e-5f);
}

TEST_F(LoadingScreen, TheLastFrameGoesIntoTheFadeTarget) {
  auto* target = new CRenderToTexture();
  ASSERT_TRUE(SUCCEEDED(target->Create(app.m_pd3dDevice, 800, 600)));
  app.m_pLoadingScreen = target;
  app.m_uLoadingStep = 8;
  ASSERT_TRUE(Report(1));       // 90 % straight to the screen
  ASSERT_TRUE(Report(100000));  // the final call passes the count: 100 %, into the target
  EXPECT_TRUE(target->IsValid());
  app.m_pLoadingScreen = nullptr;
  delete target;
}

// A translated percentage text is a format only with the key's conversions.
TEST(LoadingText, TranslationsWithOtherConversionsFallBackToTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"Wird geladen... %.1i%%", "Wird geladen... 40%"},
      {"Chargement %s%n%s", "Loading... 40%"},
      {"Chargement %.1i", "Chargement 40"},  // the same one conversion: safe
      {"%.1i%% %.1i%%", "Loading... 40%"},
      {"", "Loading... 40%"},
      {"Loading... %.1i%%", "Loading... 40%"},
  };
  for (const auto& [translated, text] : cases) EXPECT_EQ(LoadingText(translated, 40), text) << translated;
}

}  // namespace
