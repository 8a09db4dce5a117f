// qmtestapp end to end, headless: the testing mode renders with the fixed
// step, saves its numbered shots in the current folder and ends. The shots
// are read back with libjpeg, not with the D3DX reader that wrote them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "ChildProcess.h"
#include "FrameTestApp.h"
#include "JpegReader.h"
#include "TestHome.h"

namespace {

using qmapptest::DecodeJpeg;
using qmapptest::Picture;

int RunApp(const std::string& folder, const std::string& testing, std::vector<std::string> env = {}) {
  env.push_back("LSAN_OPTIONS=suppressions=" QM_LSAN_SUPPRESSIONS);
  qmapptest::Child c = qmapptest::Start(QM_TESTAPP_PATH, {testing}, folder, env);
  return qmapptest::Wait(c);
}

// Scene time after n frames of the fixed step (a float step, summed as the
// debug clock sums it).
double SceneTime(int frames) {
  double t = 0;
  for (int i = 0; i < frames; ++i) t += (double)0.04f;
  return t;
}

constexpr double kJpegTolerance = 6.0;

void ExpectShot(const Picture& p, int frames) {
  // The 400x300 window at the top-left of a display-sized shot.
  ASSERT_GE(p.width, 400);
  ASSERT_GE(p.height, 300);
  const unsigned char top[3] = {32, 64, 192};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.Mean(16, 16, 384, 134, c), top[c], kJpegTolerance) << "channel " << c;
  const double grey = FrameTestApp::GreyAt(SceneTime(frames));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.Mean(16, 166, 384, 284, c), grey, kJpegTolerance) << "channel " << c;
  if (p.width > 400) {
    EXPECT_LT(p.Mean(420, 16, p.width - 8, 284, 1), 2.0) << "outside the window is black";
  }
}

}  // namespace

TEST(FrameTestApp, TestingModeSavesShotsAtTheirSceneTimes) {
  const std::string a = qmtest::MakeTempDir("shots-a"), b = qmtest::MakeTempDir("shots-b");
  ASSERT_EQ(RunApp(a, "/TESTINGMODE=2,2,4"), 0);
  // Shot 1 after 2 s (50 frames), shot 2 after 4 s more (150 frames in all).
  const int frames[2] = {50, 150};
  for (int i = 1; i <= 2; ++i) {
    Picture p;
    std::string name = a + "/FrameTest0" + std::to_string(i) + ".jpg";
    ASSERT_TRUE(DecodeJpeg(name, &p)) << name;
    ExpectShot(p, frames[i - 1]);
  }
  EXPECT_FALSE(std::filesystem::exists(a + "/FrameTest03.jpg"));

  // The fixed step makes the run repeatable to the byte.
  ASSERT_EQ(RunApp(b, "/TESTINGMODE=2,2,4"), 0);
  for (int i = 1; i <= 2; ++i) {
    std::string name = "/FrameTest0" + std::to_string(i) + ".jpg";
    EXPECT_EQ(qmapptest::ReadFile(a + name), qmapptest::ReadFile(b + name)) << name;
  }
}

TEST(FrameTestApp, NoShotsSavesNothing) {
  const std::string dir = qmtest::MakeTempDir("shots-none");
  ASSERT_EQ(RunApp(dir, "/TESTINGMODE=0,10,5"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(FrameTestApp, GreyFollowsTheSceneTime) {
  const struct {
    double t;
    int grey;
  } cases[] = {{0.0, 0}, {0.02, 1}, {2.0, 50}, {6.0, 150}, {10.2, 255}, {100.0, 255}};
  for (const auto& c : cases) EXPECT_EQ(FrameTestApp::GreyAt(c.t), c.grey) << c.t;
}

TEST(FrameTestApp, AShotThatCannotBeSavedIsLoggedAndTheRunGoesOn) {
  const std::string dir = qmtest::MakeTempDir("shots-blocked");
  // A folder where the first shot's file would go: it cannot be written.
  std::filesystem::create_directory(dir + "/FrameTest01.jpg");
  ASSERT_EQ(RunApp(dir, "/TESTINGMODE=2,0,1"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/FrameTest01.jpg"));
  Picture p;
  ASSERT_TRUE(DecodeJpeg(dir + "/FrameTest02.jpg", &p));
  ExpectShot(p, 25);
  const std::string log = qmapptest::ReadFile(qmtest::HomeDir() + "/state/FrameTest.log");
  EXPECT_NE(log.find("Function \"Screenshot\": The file \"FrameTest01.jpg\" could not be created."), std::string::npos);
}

TEST(FrameTestApp, WithoutADisplayTheNoDeviceBoxIsAnsweredAndTheRunEnds) {
  const std::string dir = qmtest::MakeTempDir("no-display");
  // The box is answered on stderr (headless), so nothing blocks.
  ASSERT_EQ(RunApp(dir, "/TESTINGMODE=1,1,1", {"SDL_VIDEODRIVER=nosuchdriver"}), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  const std::string log = qmapptest::ReadFile(qmtest::HomeDir() + "/state/FrameTest.log");
  EXPECT_NE(log.find("No hardware-accelerated Direct3D devices"), std::string::npos);
}
