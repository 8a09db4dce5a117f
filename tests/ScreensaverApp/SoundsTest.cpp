// Sounds of the screensaver layer: which of DirectSound and music start by
// the two switches, the scene's metre for the distance factor (two dummies at
// one place give none), the volume of created sounds, mute and release.
#include <gtest/gtest.h>

#include <cmath>

#include "SaverHarness.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "SoundFixtures.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "TestHome.h"
#include "Utils/Log.h"

using namespace qmsaver;

namespace {

// The tests drive LoadSounds with different settings and scenes and check which sound parts start,
// the distance factor and the resulting volumes. Attach has to run before LoadSounds, since it
// loads the settings and lends the application the window of the shared device. The DirectSound
// object is global and outlives an application object, so it is released separately, after the
// application's own sounds.
class Sounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRegistry();
    ASSERT_TRUE(SharedDevice().ok());
  }
  void TearDown() override {
    ReleaseDirectSound();
    ResetRegistry();
  }
  void Attach(CTestSaverApp& app) {
    app.ReadSettings();
    app.m_hWnd = SharedDevice().window;
  }
};

// DirectSound stays off only when both switches are set, because music needs it even without
// sounds.
TEST_F(Sounds, SwitchesDecideWhatStarts) {
  struct Case {
    const char* disableSound;
    const char* disableMusic;
    bool sounds, music, directSound;
  };
  const Case cases[] = {
      {"2: 0", "2: 0", true, true, true},
      {"2: 1", "2: 0", false, true, true},  // DirectSound is started for the music only
      {"2: 0", "2: 1", true, false, true},
      {"2: 1", "2: 1", false, false, false},
  };
  for (const Case& c : cases) {
    SetSetting("DisableSound", c.disableSound);
    SetSetting("DisableMusic", c.disableMusic);
    CTestSaverApp app("");
    Attach(app);
    app.LoadSounds();
    EXPECT_EQ(app.m_bSoundsActive, c.sounds) << c.disableSound << c.disableMusic;
    EXPECT_EQ(app.m_bMusicActive, c.music) << c.disableSound << c.disableMusic;
    EXPECT_EQ(g_pDS != nullptr, c.directSound);
    EXPECT_NE(app.m_pMusicPlayer, nullptr);  // the music player always exists
    EXPECT_FALSE(app.m_bSoundPending || app.m_bMusicPending);
    // The second call must be harmless; it is made while everything from the first one is still
    // loaded.
    app.LoadSounds();  // once per application object
    app.ReleaseSounds();
    EXPECT_EQ(app.m_pMusicPlayer, nullptr);
    // Without this the last case would still find the DirectSound object of the case before it and
    // fail.
    ReleaseDirectSound();
  }
}

// The factor is one divided by the distance between the two dummies: 2.5 apart gives 0.4, and an
// offset of (0, 3, 4) has length 5 and gives 0.2.
TEST_F(Sounds, DistanceFactorFromTheSceneMetre) {
  struct Case {
    float second[3];
    bool set;
    float factor;
  };
  const Case cases[] = {{{2.5f, 0, 0}, true, 0.4f}, {{0, 3, 4}, true, 0.2f}, {{1, 2, 3}, false, 0}};
  for (const Case& c : cases) {
    CTestSaverApp app("");
    Attach(app);
    app.m_pMainScene = new Scene(SharedDevice().device);
    auto* a = new Object("Dummy_meter01");
    auto* b = new Object("Dummy_meter02");
    // The first dummy is away from the origin, so a factor computed from one position alone would
    // come out wrong.
    a->SetWorldPosition(1, 2, 3);
    b->SetWorldPosition(c.set ? 1 + c.second[0] : 1, c.set ? 2 + c.second[1] : 2, c.set ? 3 + c.second[2] : 3);
    app.m_pMainScene->AddObject(a);
    app.m_pMainScene->AddObject(b);
    app.LoadSounds();
    ASSERT_TRUE(app.m_bSoundsActive);
    if (c.set) {
      EXPECT_NEAR(GetDistanceFactor(), c.factor, 1e-5f);
      EXPECT_NE(LogText().find(" SetDistanceFactor: "), std::string::npos);
    } else {
      // One place: no scale (1/0 would be infinite); DirectSound's default of 1 stays.
      EXPECT_EQ(GetDistanceFactor(), DS3D_DEFAULTDISTANCEFACTOR);
    }
    delete app.m_pMainScene;
    // The application object lives on until the end of this turn and must not keep a pointer to
    // the deleted scene.
    app.m_pMainScene = nullptr;
    app.ReleaseSounds();
    ReleaseDirectSound();
  }
}

// The volume set is a percentage of the stored one, rounded down: 50 percent of 33 is 16.5 and
// becomes 16. Music is stored as 70, so mixing up the two settings would show.
TEST_F(Sounds, VolumeFollowsTheSettingAndTheMuteMessage) {
  const std::string tone = soundtest::WriteOggTone(qmtest::MakeTempDir("ogg"), "tone.ogg", 4410, 1, 22050, 440.0f);
  SetSetting("SoundsVolumePercentage", "2: 33");
  SetSetting("MusicVolumePercentage", "2: 70");
  CTestSaverApp app("");
  Attach(app);
  app.LoadSounds();
  ASSERT_TRUE(app.m_bSoundsActive);
  SoundObject* plain = app.CreateSound(tone, false, false);
  SoundObject* placed = app.CreateSound(tone, true, false);
  ASSERT_NE(plain->m_pDSBuffer, nullptr);
  EXPECT_EQ(plain->GetVolume(), 33);
  EXPECT_TRUE(placed->Is3D());
  EXPECT_FALSE(plain->IsPlaying());  // the first sound's silent warm-up left it stopped

  const std::pair<int, int> cases[] = {{100, 33}, {50, 16}, {0, 0}};
  for (const auto& [percent, volume] : cases) {
    app.SetSoundsVolume(percent, false);
    EXPECT_EQ(plain->GetVolume(), volume) << percent;
    EXPECT_EQ(placed->GetVolume(), volume) << percent;
  }
  // The last turn of the loop left both sounds at 0. Only the positioned one returns to 33, which
  // shows that the flag leaves the other untouched.
  app.SetSoundsVolume(100, true);  // positioned sounds only
  EXPECT_EQ(plain->GetVolume(), 0);
  EXPECT_EQ(placed->GetVolume(), 33);

  // The third argument is the mute state: 1 silences, and 0 brings back the volume from the
  // settings.
  app.OnMuteMessage(nullptr, WM_USER, 1, 0);
  EXPECT_EQ(placed->GetVolume(), 0);
  app.OnMuteMessage(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(placed->GetVolume(), 33);

  app.ReleaseSounds();
  // The list keeps its two slots and only the pointers in them become null, so code that walks it
  // must expect null entries. The local pointers plain and placed are not to be used from here on.
  ASSERT_EQ(app.m_SoundObjects.size(), 2u);
  EXPECT_EQ(app.m_SoundObjects[0], nullptr);
  EXPECT_EQ(app.m_SoundObjects[1], nullptr);
  app.SetSoundsVolume(100, false);  // touches nothing once released
  app.OnMuteMessage(nullptr, WM_USER, 1, 0);
}

}  // namespace
