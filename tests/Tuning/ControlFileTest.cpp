/*
 * Compares the tuning text in the resource folder with a table of expected values and loads it
 * along both routes, from the file and from a resource. The first test fixes the raw bytes, the
 * second checks every parsed value against the table, and the third feeds the same bytes through a
 * registered resource and then tries failing input. Each load uses a fresh TuningControl, with a
 * LogCapture created before the load wherever silence is checked. The totals used here, 8603
 * bytes, 321 lines and 318 values, describe one text, so a change to it must update them together.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../Storage/BlobStorage.h"
#include "LogCapture.h"
#include "Utils/TuningControl.h"
#include <windows.h>

namespace {

// Every tuning value the program looks up in the built-in text, with the
// value it must find there.
const struct {
  // Names hold no dots, so each one is a leaf directly under the root and not in a branch. The
  // order of rows doesn't matter to the test, but a repeated name would upset the count check
  // below.
  const char* name;
  // Compared with EXPECT_FLOAT_EQ, which allows a few units in the last place, so a literal need
  // not repeat the parser's rounding to the bit.
  float value;
} kExpected[] = {
    {"BannerAlpha", 90.0f},
    {"BannerAlpha2x", 151.0f},
    {"BellsSoundMaxDist", 1000000.0f},
    {"BellsSoundMinDist", 2000.0f},
    {"CP1BirthTime", 0.3f},
    {"CP1GravityX", 0.0f},
    {"CP1GravityY", 0.0f},
    {"CP1GravityZ", -350.0f},
    {"CP1HideTime", 0.0f},
    {"CP1LiveTime", 8.0f},
    {"CP1MaxParticles", 50.0f},
    {"CP1NoiseParticleSize", 0.0f},
    {"CP1NoiseStartPosX", 200.0f},
    {"CP1NoiseStartPosY", 200.0f},
    {"CP1NoiseStartPosZ", 700.0f},
    {"CP1NoiseStartVelX", 400.0f},
    {"CP1NoiseStartVelY", 400.0f},
    {"CP1NoiseStartVelZ", 400.0f},
    {"CP1ParticleSize", 50.0f},
    {"CP1ReduceinTime", 0.0f},
    {"CP1StartVelX", 0.0f},
    {"CP1StartVelY", 0.0f},
    {"CP1StartVelZ", 700.0f},
    {"CP2BirthTime", 0.3f},
    {"CP2GravityX", 0.0f},
    {"CP2GravityY", 0.0f},
    {"CP2GravityZ", -350.0f},
    {"CP2HideTime", 0.0f},
    {"CP2LiveTime", 8.0f},
    {"CP2MaxParticles", 50.0f},
    {"CP2NoiseParticleSize", 0.0f},
    {"CP2NoiseStartPosX", 200.0f},
    {"CP2NoiseStartPosY", 200.0f},
    {"CP2NoiseStartPosZ", 700.0f},
    {"CP2NoiseStartVelX", 400.0f},
    {"CP2NoiseStartVelY", 400.0f},
    {"CP2NoiseStartVelZ", 400.0f},
    {"CP2ParticleSize", 50.0f},
    {"CP2ReduceinTime", 0.0f},
    {"CP2StartVelX", 0.0f},
    {"CP2StartVelY", 0.0f},
    {"CP2StartVelZ", 700.0f},
    {"CP3BirthTime", 0.3f},
    {"CP3GravityX", 0.0f},
    {"CP3GravityY", 0.0f},
    {"CP3GravityZ", -350.0f},
    {"CP3HideTime", 0.0f},
    {"CP3LiveTime", 8.0f},
    {"CP3MaxParticles", 50.0f},
    {"CP3NoiseParticleSize", 0.0f},
    {"CP3NoiseStartPosX", 200.0f},
    {"CP3NoiseStartPosY", 200.0f},
    {"CP3NoiseStartPosZ", 700.0f},
    {"CP3NoiseStartVelX", 400.0f},
    {"CP3NoiseStartVelY", 400.0f},
    {"CP3NoiseStartVelZ", 400.0f},
    {"CP3ParticleSize", 50.0f},
    {"CP3ReduceinTime", 0.0f},
    {"CP3StartVelX", 0.0f},
    {"CP3StartVelY", 0.0f},
    {"CP3StartVelZ", 700.0f},
    {"CPShiftZ", 1200.0f},
    {"Camera01Speed", 0.1f},
    {"Camera02Speed", 0.1f},
    {"Camera03Speed", 0.1f},
    {"Camera04Speed", 1.0f},
    {"CameraAnim", 48.000687f},
    {"CameraDirX", 0.147998f},
    {"CameraDirX0", 0.0f},
    {"CameraDirX1", 0.0f},
    {"CameraDirX2", 0.0f},
    {"CameraDirZ", 4.58199f},
    {"CameraDirZ0", 0.0f},
    {"CameraDirZ1", 0.0f},
    {"CameraDirZ2", 0.0f},
    {"CameraNo", 1.0f},
    {"CameraPosX", -4584.919434f},
    {"CameraPosX0", 0.0f},
    {"CameraPosX1", 0.0f},
    {"CameraPosX2", 0.0f},
    {"CameraPosY", 3146.306152f},
    {"CameraPosY0", 0.0f},
    {"CameraPosY1", 0.0f},
    {"CameraPosY2", 0.0f},
    {"CameraPosZ", 1007.002991f},
    {"CameraPosZ0", 0.0f},
    {"CameraPosZ1", 0.0f},
    {"CameraPosZ2", 0.0f},
    {"CameraSpeed", 0.015f},
    {"ColorKeyRange16", 1.0f},
    {"ColorKeyRange32", 4.0f},
    {"D3DTSS_MAXMIPLEVEL", 0.0f},
    {"D3DTSS_MIPMAPLODBIAS", 0.3f},
    {"DiffuseMipMapNumber", 5.0f},
    {"DisableAnisatropicFiltering", 0.0f},
    {"EnableControl", 0.0f},
    {"EnableHalos", 1.0f},
    {"FogB", 0.65f},
    {"FogDensity", 0.000152f},
    {"FogG", 0.190002f},
    {"FogLinearEnd", 21000.001953f},
    {"FogLinearStart", -10000.0f},
    {"FogMode", 1.0f},
    {"FogR", 0.07f},
    {"FogSkyBoxB", 0.99f},
    {"FogSkyBoxDensity", 0.0099f},
    {"FogSkyBoxG", 0.25f},
    {"FogSkyBoxLinearEnd", 500.0f},
    {"FogSkyBoxLinearStart", -580.0f},
    {"FogSkyBoxR", 0.15f},
    {"FogSmokeDensity", 0.000039f},
    {"FogSmokeLinearEnd", 1138000.0f},
    {"FogSmokeLinearStart", 0.0f},
    {"FogSnowDensity", 0.000272f},
    {"FogSnowLinearEnd", 8500.0f},
    {"FogSnowLinearStart", 0.0f},
    {"FontScaling1024", 1.2f},
    {"FontScaling1280", 1.1f},
    {"FontScaling640", 1.7f},
    {"FontScaling800", 1.5f},
    {"FootStepSound1MaxDist", 10000000.0f},
    {"FootStepSound1MinDist", 3000.0f},
    {"FootStepSound2MaxDist", 10000000.0f},
    {"FootStepSound2MinDist", 3000.0f},
    {"ForceSphereMap", 0.0f},
    {"GirlandCurMode", 6.0f},
    {"GirlandMode1Speed", 6.0f},
    {"GirlandMode2Speed", 2.0f},
    {"GirlandMode3Speed", 4.0f},
    {"GirlandMode4Speed", 3.0f},
    {"GramophoneSoundMaxDist", 1000000.0f},
    {"GramophoneSoundMinDist", 4000.0f},
    {"HaloGirlandHideTime", 70.0f},
    {"HaloGirlandNoiseSize", 0.0f},
    {"HaloGirlandRotationSpeed", 0.1f},
    {"HaloGirlandShowRadius", 20000.0f},
    {"HaloGirlandShowTime", 50.0f},
    {"HaloGirlandSize", 350.0f},
    {"HaloGirlandTreeShowRadius", 20000.0f},
    {"HaloGirlandTreeSize", 240.0f},
    {"HaloLampHideTime", 300.0f},
    {"HaloLampNoiseSize", 0.0f},
    {"HaloLampRotationSpeed", 0.1f},
    {"HaloLampShowRadius", 18000.0f},
    {"HaloLampShowTime", 300.0f},
    {"HaloLampSize", 390.0f},
    {"HaloStarHideTime", 300.0f},
    {"HaloStarNoiseSize", 0.0f},
    {"HaloStarRotationSpeed", 0.1f},
    {"HaloStarShowRadius", 18000.0f},
    {"HaloStarShowTime", 300.0f},
    {"HaloStarSize", 300.0f},
    {"HlopushkaBillBoardLiveTime", 0.0015f},
    {"HlopushkaBillBoardSize", 1500.0f},
    {"HlopushkaSoundMaxDist", 1200000.0f},
    {"HlopushkaSoundMinDist", 5000.0f},
    {"LogoColorB", 0.0f},
    {"LogoColorG", 255.0f},
    {"LogoColorR", 255.0f},
    {"MusicPlayerNext", 0.0f},
    {"MusicPlayerPlay", 100.0f},
    {"MusicPlayerStop", 0.0f},
    {"MusicPlayerVolume", 0.0f},
    {"MusicVolume", 0.0f},
    {"NamesTextShadowShiftX", 0.8f},
    {"NamesTextShadowShiftY", 0.9f},
    {"PushButtonSoundMaxDist", 1000000.0f},
    {"PushButtonSoundMinDist", 3000.0f},
    {"SFP1BirthTime", 5.0f},
    {"SFP1GravityX", 0.0f},
    {"SFP1GravityY", 0.0f},
    {"SFP1GravityZ", 0.0f},
    {"SFP1HideTime", 1.0f},
    {"SFP1LiveTime", 35.0f},
    {"SFP1NoiseParticleSize", 5.0f},
    {"SFP1NoiseParticlesPerSecond", 5.0f},
    {"SFP1NoiseStartPosX", 9000.0f},
    {"SFP1NoiseStartPosY", 9000.0f},
    {"SFP1NoiseStartPosZ", 0.0f},
    {"SFP1NoiseStartVelX", 50.0f},
    {"SFP1NoiseStartVelY", 50.0f},
    {"SFP1NoiseStartVelZ", 0.0f},
    {"SFP1ParticleSize", 25.0f},
    {"SFP1ParticlesPerSecond", 40.0f},
    {"SFP1ReduceinTime", 0.0f},
    {"SFP1StartPosX", 0.0f},
    {"SFP1StartPosY", 0.0f},
    {"SFP1StartPosZ", 5000.0f},
    {"SFP1StartVelX", 0.0f},
    {"SFP1StartVelY", 0.0f},
    {"SFP1StartVelZ", -160.0f},
    {"SFP2BirthTime", 5.0f},
    {"SFP2GravityX", 0.0f},
    {"SFP2GravityY", 0.0f},
    {"SFP2GravityZ", 0.0f},
    {"SFP2HideTime", 1.0f},
    {"SFP2LiveTime", 39.0f},
    {"SFP2NoiseParticleSize", 5.0f},
    {"SFP2NoiseParticlesPerSecond", 5.0f},
    {"SFP2NoiseStartPosX", 9000.0f},
    {"SFP2NoiseStartPosY", 9000.0f},
    {"SFP2NoiseStartPosZ", 0.0f},
    {"SFP2NoiseStartVelX", 70.0f},
    {"SFP2NoiseStartVelY", 70.000015f},
    {"SFP2NoiseStartVelZ", 0.0f},
    {"SFP2ParticleSize", 35.0f},
    {"SFP2ParticlesPerSecond", 37.0f},
    {"SFP2ReduceinTime", 0.0f},
    {"SFP2StartPosX", 0.0f},
    {"SFP2StartPosY", 0.0f},
    {"SFP2StartPosZ", 5000.0f},
    {"SFP2StartVelX", 0.0f},
    {"SFP2StartVelY", 0.0f},
    {"SFP2StartVelZ", -130.0f},
    {"SFP3BirthTime", 5.0f},
    {"SFP3GravityX", 0.0f},
    {"SFP3GravityY", 0.0f},
    {"SFP3GravityZ", 0.0f},
    {"SFP3HideTime", 1.0f},
    {"SFP3LiveTime", 49.0f},
    {"SFP3NoiseParticleSize", 5.0f},
    {"SFP3NoiseParticlesPerSecond", 5.0f},
    {"SFP3NoiseStartPosX", 9000.0f},
    {"SFP3NoiseStartPosY", 9000.0f},
    {"SFP3NoiseStartPosZ", 0.0f},
    {"SFP3NoiseStartVelX", 100.0f},
    {"SFP3NoiseStartVelY", 100.0f},
    {"SFP3NoiseStartVelZ", 0.0f},
    {"SFP3ParticleSize", 45.0f},
    {"SFP3ParticlesPerSecond", 35.0f},
    {"SFP3ReduceinTime", 1.0f},
    {"SFP3StartPosX", 0.0f},
    {"SFP3StartPosY", 0.0f},
    {"SFP3StartPosZ", 5000.0f},
    {"SFP3StartVelX", 0.0f},
    {"SFP3StartVelY", 0.0f},
    {"SFP3StartVelZ", -110.0f},
    {"SMP1BirthTime", 2.0f},
    {"SMP1Gravity", -170.0f},
    {"SMP1GravityX", 0.0f},
    {"SMP1GravityY", 0.0f},
    {"SMP1GravityZ", 10.0f},
    {"SMP1HideTime", 5.0f},
    {"SMP1LiveTime", 3.0f},
    {"SMP1MaxParticles", 60.0f},
    {"SMP1NoiseParticleSize", 1200.0f},
    {"SMP1NoiseStartPosX", 200.0f},
    {"SMP1NoiseStartPosY", 200.0f},
    {"SMP1NoiseStartPosZ", 200.0f},
    {"SMP1NoiseStartVel", 230.0f},
    {"SMP1NoiseStartVelX", 200.0f},
    {"SMP1NoiseStartVelY", 200.0f},
    {"SMP1NoiseStartVelZ", 200.0f},
    {"SMP1ParticleSize", 650.0f},
    {"SMP1ReduceinTime", 1.0f},
    {"SMP1ShiftZ", 0.0f},
    {"SMP1StartVel", 150.0f},
    {"SP1BirthTime", 0.0f},
    {"SP1GravityX", 0.0f},
    {"SP1GravityY", 0.0f},
    {"SP1GravityZ", -3000.0f},
    {"SP1HideTime", 1.0f},
    {"SP1LiveTime", 1.0f},
    {"SP1MaxParticles", 18.0f},
    {"SP1NoiseParticleSize", 50.0f},
    {"SP1NoiseStartVelX", 1000.0f},
    {"SP1NoiseStartVelY", 1000.0f},
    {"SP1NoiseStartVelZ", 1000.0f},
    {"SP1ParticleSize", 200.0f},
    {"SP1ReduceinTime", 1.0f},
    {"SP1StartVelX", -1600.0f},
    {"SP1StartVelY", 0.0f},
    {"SP1StartVelZ", 0.0f},
    {"SP2BirthTime", 0.0f},
    {"SP2Gravity", -650.0f},
    {"SP2GravityX", 0.0f},
    {"SP2GravityY", 0.0f},
    {"SP2GravityZ", -2500.0f},
    {"SP2HideTime", 1.0f},
    {"SP2LiveTime", 1.5f},
    {"SP2MaxParticles", 30.0f},
    {"SP2NoiseParticleSize", 50.000008f},
    {"SP2NoiseStartPosX", 0.0f},
    {"SP2NoiseStartPosY", 0.0f},
    {"SP2NoiseStartPosZ", 0.0f},
    {"SP2NoiseStartVel", 700.0f},
    {"SP2NoiseStartVelX", 200.0f},
    {"SP2NoiseStartVelY", 200.0f},
    {"SP2NoiseStartVelZ", 700.0f},
    {"SP2ParticleSize", 150.0f},
    {"SP2ReduceinTime", 1.0f},
    {"SP2ShiftZ", -150.0f},
    {"SP2StartVel", 1800.0f},
    {"SparklesSoundMaxDist", 1000000.0f},
    {"SparklesSoundMinDist", 3000.0f},
    {"WP1BirthTime", 4.7f},
    {"WP1ColorB", 0.16f},
    {"WP1ColorG", 0.12f},
    {"WP1ColorR", 0.11f},
    {"WP1GravityX", 0.000015f},
    {"WP1GravityY", -36.000008f},
    {"WP1GravityZ", -3.0f},
    {"WP1HideTime", 4.0f},
    {"WP1LiveTime", 9.400001f},
    {"WP1NoiseParticleSize", 50.0f},
    {"WP1NoiseParticlesPerSecond", 3.0f},
    {"WP1NoiseStartPosX", 20.0f},
    {"WP1NoiseStartPosY", 2.0f},
    {"WP1NoiseStartPosZ", 2.0f},
    {"WP1NoiseStartVelX", 0.0f},
    {"WP1NoiseStartVelY", 0.0f},
    {"WP1NoiseStartVelZ", 0.0f},
    {"WP1ParticleSize", 4729.0f},
    {"WP1ParticlesPerSecond", 3.0f},
    {"WP1ReduceinTime", 1.0f},
    {"WP1StartVelX", 0.0f},
    {"WP1StartVelY", 0.0f},
    {"WP1StartVelZ", 845.0f},
};

const std::string kFile = QM_RESOURCES_DIR "/player/controlfile.txt";

TEST(ControlFile, TextHasTheShippedShape) {
  // Binary mode keeps each CR LF pair as it is. On a platform whose text mode turns the pair into
  // a single LF, the size and the count of bare line ends would both be wrong.
  std::ifstream in(kFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // A file that can't be opened gives an empty text and fails here with size 0. A copy whose line
  // ends were converted to a plain LF would lose one byte per line: 8603 - 321 = 8282.
  EXPECT_EQ(text.size(), 8603u);
  size_t lines = 0, bare = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
      // A line end is bare when no CR stands before it. The test for i == 0 comes first because
      // text[i - 1] would otherwise index before the start.
      if (i == 0 || text[i - 1] != '\r') ++bare;
    }
  }
  // 321 lines give 318 leaves in the tests below, so three lines are accepted without storing a
  // value.
  EXPECT_EQ(lines, 321u);
  EXPECT_EQ(bare, 0u);
}

// Parses the real file and checks it in both directions: the number of leaves rules out extra
// values, and the loop finds missing or changed ones.
TEST(ControlFile, LoadsWithoutErrorAndHoldsEveryValue) {
  TuningControl t;
  LogCapture log;
  // The parts are the file, the resource id and the mode. This test registers no resource, so the
  // text has to come from the file; mode 2 would keep a name marked with "#" and flag it as
  // unused.
  TuningSource source{kFile, 106, 2};
  ASSERT_TRUE(t.Load(source));
  // Duplicate names, trailing text and unknown types are logged even though their lines are
  // accepted, so the return value alone would miss them.
  EXPECT_EQ(log.Text(), "");
  auto& leaves = t.GetRoot().GetLeaves();
  EXPECT_TRUE(t.GetRoot().GetBranches().empty());
  EXPECT_EQ(leaves.size(), 318u);
  // The table must have one row for each leaf. A value added to the text without a row fails here
  // even when all listed values are right.
  EXPECT_EQ(leaves.size(), sizeof kExpected / sizeof kExpected[0]);
  // Lines 313 to 321 follow the sorted block.
  ASSERT_GE(leaves.size(), 9u);
  // Leaves keep the order in which they first appear. With 318 leaves the last nine have indexes
  // 309 to 317, so 318 - 9 = 309 is the first after the sorted block.
  EXPECT_EQ(leaves[leaves.size() - 9].first, "FontScaling1024");
  EXPECT_EQ(leaves.back().first, "LogoColorR");
  for (const auto& e : kExpected) {
    // Has to stop the test before the next lines: FindLeaf would give nothing to dereference, and
    // GetValue on an absent name supplies a value of its own and would hide the gap.
    ASSERT_TRUE(t.Exists(e.name)) << e.name;
    TuningControl::CLeaf* leaf = t.GetRoot().FindLeaf(e.name);
    // Loading alone must leave a value undefined. The check comes before GetValue, since a lookup
    // leaves its own trace on a leaf, as the "#" marks in TuningTextTest.cpp show.
    EXPECT_FALSE(leaf->GetFirst().IsDefined()) << e.name;
    EXPECT_FLOAT_EQ(t.GetValue(e.name), e.value) << e.name;
  }
}

// Repeats the load through LoadFromResource, which takes no file name and finds the text by
// itself. Each block ends the lifetime of its ScopedResources, so the next case sees only what it
// registers.
TEST(ControlFile, LoadsFromTheBuiltInResource) {
  std::ifstream in(kFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  {
    // Type name CONTROLFILE with id 106 is where LoadFromResource looks. The data is the file's
    // bytes, CR LF included.
    ScopedResources resources({{"CONTROLFILE", 0, nullptr, 106, text.str()}});
    TuningControl t;
    LogCapture log;
    EXPECT_TRUE(t.LoadFromResource());
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(t.GetRoot().GetLeaves().size(), 318u);
    EXPECT_FLOAT_EQ(t.GetValue("FogDensity"), 0.000152f);
    // The root is expanded after a load, and the last check in this test expects the same when
    // nothing could be loaded.
    EXPECT_TRUE(t.GetRoot().IsExpanded());
  }
  {
    // A failing line ends the load there.
    ScopedResources resources({{"CONTROLFILE", 0, nullptr, 106, "A 1\r\nB\r\nC 3\r\n"}});
    // "A 1" is stored, "B" fails because it has no number, and "C 3" is never reached. What was
    // read before the failure stays in the tree.
    TuningControl t;
    EXPECT_FALSE(t.LoadFromResource());
    EXPECT_TRUE(t.Exists("A"));
    EXPECT_FALSE(t.Exists("C"));
  }
  // An empty set leaves nothing to find under id 106, so the load must report failure and not pass
  // as an empty text.
  ScopedResources none({});
  TuningControl t;
  EXPECT_FALSE(t.LoadFromResource());
  EXPECT_TRUE(t.GetRoot().IsExpanded());
}

}  // namespace
