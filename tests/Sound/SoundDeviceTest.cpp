// The device set-up, the listener and the volume conversion.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QmDSound.h"
#include "SoundFixtures.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundVolume.h"

using soundtest::LogHas;

// The values follow 5000 * log10(percent / 100): 50 gives -1505, and 200 gives +1505 because
// nothing caps the top. 0 has no logarithm and is set to -10000, the lowest DirectSound volume.
TEST(SoundVolume, PercentAndAttenuationFollowTheFormula) {
  struct Case {
    int percent;
    LONG hundredths;
  } cases[] = {{0, -10000}, {10, -5000}, {50, -1505}, {100, 0}, {1, -10000}, {200, 1505}};
  for (const Case& c : cases) EXPECT_EQ(PercentToDSVolume(c.percent), c.hundredths) << c.percent;
  EXPECT_EQ(DSVolumeToPercent(-10000), 0);
  EXPECT_EQ(DSVolumeToPercent(-1505), 50);
  EXPECT_EQ(DSVolumeToPercent(0), 100);
  // The round trip starts at 2 because 1 percent also gives -10000, which converts back to 0.
  for (int p = 2; p <= 100; ++p) EXPECT_EQ(DSVolumeToPercent(PercentToDSVolume(p)), p) << p;
}

TEST(SoundDevice, SpeakerTexts) {
  EXPECT_EQ(SpeakerConfigText(DSSPEAKER_HEADPHONE), "The audio is played through headphones.");
  // An angle of 15 adds no sentence about the arc, while 20 does.
  EXPECT_EQ(SpeakerConfigText(DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 15)),
            "The audio is played through stereo speakers.\n");
  EXPECT_EQ(SpeakerConfigText(DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 20)),
            "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 20 degrees.");
  EXPECT_EQ(SpeakerConfigText(8), "unknown speaker config");
  EXPECT_EQ(SpeakerConfigText(9), "unknown speaker config");
}

// Needs a state without a device, so tests that set one up must release it. A refused factor must
// leave g_ListenerParams as it was, since that record is applied to the listener later.
TEST(SoundDevice, NoListenerRefusesFactorsAndKeepsTheRecord) {
  ASSERT_EQ(g_pDSListener, nullptr);
  float before = g_ListenerParams.flRolloffFactor;
  EXPECT_EQ(SetRolloffFactor(2.0f), E_FAIL);
  EXPECT_EQ(g_ListenerParams.flRolloffFactor, before);
  EXPECT_EQ(GetDistanceFactor(), 0.0f);
  EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
}

TEST(SoundDevice, SetUpReportsAndConvertsListenerAxes) {
  QmDSoundSetManualOutput(true);
  ASSERT_EQ(InitDirectSound(nullptr), 0);
  ASSERT_NE(GetDirectSound(), nullptr);
  ASSERT_NE(g_pDSListener, nullptr);
  EXPECT_TRUE(LogHas(" Sound device parameters:\n"));
  EXPECT_TRUE(LogHas("  supports sample rates from 100 Hz to 200000 Hz\n"));
  EXPECT_TRUE(LogHas("The audio is played through stereo speakers.\n"));

  EXPECT_EQ(SetRolloffFactor(2.0f), DS_OK);
  EXPECT_EQ(SetDistanceFactor(0.5f), DS_OK);
  EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.5f);
  // The scene has z up and DirectSound has y up, so y and z change places: (1, 2, 3) arrives as
  // (1, 3, 2). g_ListenerPosition keeps the scene's order.
  ASSERT_EQ(SetListenerParameters({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f), DS_OK);
  EXPECT_EQ(g_ListenerPosition[0], 1);
  EXPECT_EQ(g_ListenerPosition[1], 2);
  EXPECT_EQ(g_ListenerPosition[2], 3);
  DS3DLISTENER l{};
  // DirectSound requires the size to be filled in before the structure is passed.
  l.dwSize = sizeof(l);
  ASSERT_EQ(g_pDSListener->GetAllParameters(&l), DS_OK);
  EXPECT_EQ(l.vPosition.x, 1);
  EXPECT_EQ(l.vPosition.y, 3);
  EXPECT_EQ(l.vPosition.z, 2);
  EXPECT_EQ(l.vOrientFront.z, 1);  // scene forward (y) is DirectSound z
  EXPECT_EQ(l.vOrientTop.y, 1);
  EXPECT_FLOAT_EQ(l.flRolloffFactor, 2.0f);  // kept in the record and applied again
  EXPECT_FLOAT_EQ(l.flDistanceFactor, 0.5f);

  ToggleMasterMute();
  LONG v = 0;
  g_pDSBPrimary->GetVolume(&v);
  // Master mute works on the primary buffer, setting it to the lowest volume.
  EXPECT_EQ(v, -10000);
  EXPECT_EQ(ReleaseDirectSound(), 0);
  EXPECT_EQ(GetDirectSound(), nullptr);
  // Release also clears the mute flag, so the next device does not start out marked as muted.
  EXPECT_FALSE(g_bPrimaryMuted);
  QmDSoundSetManualOutput(false);
}

TEST(SoundDevice, MissingDeviceIsLoggedAndLeavesNoDevice) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  HRESULT hr = InitDirectSound(nullptr);
  // The dummy driver is restored before any check, so later tests find a device whatever happens
  // here.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(LogHas("  InitDirectSound error: DirectSoundCreate8 returned "));
  EXPECT_EQ(GetDirectSound(), nullptr);
  ReleaseDirectSound();
}
