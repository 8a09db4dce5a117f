// Sound objects on a hand-driven mixer.
#include <gtest/gtest.h>

#include <cmath>

#include "QmDSound.h"
#include "Scene/Object.h"
#include "SoundFixtures.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"
#include "TestHome.h"

using namespace soundtest;

namespace {

// Nothing plays by itself here: sound time moves on only when a test calls Render, which makes
// positions and sample counts exact.
class SoundObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    QmDSoundSetManualOutput(true);
    ASSERT_EQ(InitDirectSound(nullptr), 0);
    // Scene axes: forward y, up z.
    SetListenerParameters({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0);
    m_Dir = qmtest::MakeTempDir("soundobject");
  }
  void TearDown() override {
    ReleaseDirectSound();
    QmDSoundSetManualOutput(false);
  }
  // A mono Wave file of `frames` samples of `value` at 44100 Hz.
  std::string ConstantWave(const char* name, int frames, int16_t value) {
    // With a constant non-zero value, every sample that is heard can be told from silence.
    std::string path = m_Dir + "/" + name;
    WriteFile(path, MakeWave(std::vector<int16_t>(frames, value), 1, 44100));
    return path;
  }
  std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    QmDSoundRender(g_pDS, out.data(), frames);
    return out;
  }
  std::string m_Dir;
};

// Channel 0 is left and 1 is right. The result is the root mean square of that channel, so the
// input must hold at least one frame.
double Rms(const std::vector<int16_t>& s, int channel) {
  double sum = 0;
  for (size_t i = channel; i < s.size(); i += 2) sum += double(s[i]) * s[i];
  return std::sqrt(sum / (s.size() / 2));
}

TEST_F(SoundObjects, VolumeRangeMuteAndTheFormula) {
  SoundObject s;
  ASSERT_EQ(s.Create(0, ConstantWave("v.wav", 441, 100).c_str(), 0, false, false), 0);
  s.SetVolumeRange(20, 80);
  ASSERT_EQ(s.SetVolume(50), DS_OK);
  EXPECT_EQ(s.GetVolume(), 50);  // 50 * 0.01 * 60 + 20
  s.SetVolumeRange(0, 100);
  s.SetVolume(0);
  LONG v = 0;
  s.m_pDSBuffer->GetVolume(&v);
  // With the range at 0..100, volume 0 reaches the buffer as the lowest DirectSound value.
  EXPECT_EQ(v, -10000);
  s.SetVolume(50);
  s.m_pDSBuffer->GetVolume(&v);
  EXPECT_EQ(v, -1505);

  s.ToggleMute();
  // The return value says that nothing was applied, but 10 is remembered: un-muting sets the
  // buffer to -5000, which is 10 percent.
  EXPECT_EQ(s.SetVolume(10), E_FAIL);  // stored only
  s.m_pDSBuffer->GetVolume(&v);
  EXPECT_EQ(v, -10000);
  s.ToggleMute();
  s.m_pDSBuffer->GetVolume(&v);
  EXPECT_EQ(v, -5000);
}

TEST_F(SoundObjects, RepeatPlaysInSuccessionDrivenByUpdate) {
  SoundObject s;
  ASSERT_EQ(s.Create(0, ConstantWave("r.wav", 441, 1000).c_str(), 0, false, false), 0);
  ASSERT_EQ(s.PlayBufferRepeat(3), 0);
  int audible = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // Three renders of 147 frames make one play of 441. With a silent frame after each play, about
    // 12 of the 40 frames are needed.
    std::vector<int16_t> out = Render(441 / 3);  // a third of the sound per frame
    // Only the left channel is counted, so each frame counts once.
    for (size_t i = 0; i < out.size(); i += 2) audible += out[i] != 0;
    s.Update();
  }
  // Three plays of 441 samples; the restart waits for the next Update, so
  // each play is followed by at most one silent frame.
  EXPECT_EQ(audible, 3 * 441);
  EXPECT_EQ(s.GetRepeatCount(), 0);
  EXPECT_FALSE(s.IsPlaying());
}

TEST_F(SoundObjects, PlayOnAPlayingPlainSoundNeitherRestartsNorStops) {
  SoundObject s;
  ASSERT_EQ(s.Create(0, ConstantWave("p.wav", 4410, 1000).c_str(), 0, false, false), 0);
  s.PlayBuffer(false);
  Render(1000);
  s.PlayBuffer(false);
  DWORD play = 0;
  s.m_pDSBuffer->GetCurrentPosition(&play, nullptr);
  // 1000 mono frames of 2 bytes each. Nothing is rendered after the second PlayBuffer, so a
  // restart would show as 0.
  EXPECT_EQ(play, 2000u);
  EXPECT_TRUE(s.IsPlaying());
  EXPECT_EQ(s.GetPlayPosition(), -1.0f);  // only positional sounds have one
  EXPECT_EQ(s.StopBuffer(), DS_OK);
  EXPECT_FALSE(s.IsPlaying());
}

TEST_F(SoundObjects, PositionalSoundIsLouderNearAndOnItsSide) {
  SoundObject s;
  ASSERT_EQ(s.Create(0, ConstantWave("3d.wav", 44100, 8000).c_str(), 0, true, false), 0);
  ASSERT_TRUE(s.Is3D());
  // The first and last arguments are the minimum and maximum distance. The sound starts 3 units to
  // the right of the listener.
  ASSERT_EQ(s.SetObjectProperties(1.0f, {3, 0, 0}, {0, 0, 0}, 100.0f), DS_OK);
  s.PlayBuffer(true);
  std::vector<int16_t> nearRight = Render(256);
  Object far("far");
  far.SetWorldPosition(30, 0, 0);
  // Attaching moves the sound at once, as the next render comes without an Update. Later moves of
  // the object reach the sound through Update.
  s.AttachTo(&far);
  std::vector<int16_t> farRight = Render(256);
  far.SetWorldPosition(-3, 0, 0);
  s.Update();
  std::vector<int16_t> nearLeft = Render(256);
  EXPECT_GT(Rms(nearRight, 1), 3 * Rms(farRight, 1));
  EXPECT_GT(Rms(nearRight, 1), 2 * Rms(nearRight, 0));
  EXPECT_GT(Rms(nearLeft, 0), 2 * Rms(nearLeft, 1));
  // Scene z (up) is DirectSound y: a sound straight above is centred.
  far.SetWorldPosition(0, 0, 3);
  s.Update();
  std::vector<int16_t> above = Render(256);
  EXPECT_NEAR(Rms(above, 0), Rms(above, 1), 1.0);
  D3DVECTOR p = s.GetPosition();
  // GetPosition answers in scene axes, so the height is still in z.
  EXPECT_EQ(p.z, 3.0f);
  EXPECT_EQ(SoundObject::FindByAttachedObject(&far), &s);
  // The object was declared after the sound and is destroyed first, so the link has to be cut
  // before the test ends.
  s.Detach();
}

TEST_F(SoundObjects, DistancesNamesAndFailedCreation) {
  SoundObject s;
  ASSERT_EQ(s.Create(0, ConstantWave("d.wav", 100, 1).c_str(), 0, true, true), 0);
  s.SetObjectProperties(0.0f, {0, 0, 0}, {0, 0, 0}, 50.0f);
  float mn, mx;
  s.GetMinMaxDistance(mn, mx);
  // A minimum distance of 0 is raised to the float epsilon.
  EXPECT_EQ(mn, 1.1920929e-7f);
  EXPECT_EQ(mx, 50.0f);
  EXPECT_EQ(s.GetCreationFrequency(), 44100u);
  s.SetFrequency(500000);
  EXPECT_EQ(s.GetFrequency(), 200000u);  // clamped to the device's range

  std::string ogg = WriteOggTone(m_Dir, "x.ogg", 2000, 1, 22050, 300);
  SoundObject unnamed;
  // The third argument picks the file format: 1 reads Ogg Vorbis, 0 reads Wave, and 2 is refused
  // below. The path then serves as the name.
  ASSERT_EQ(unnamed.Create(220, ogg.c_str(), 1, false, false), 0);
  EXPECT_STREQ(unnamed.GetName(), ogg.c_str());
  SoundObject bad;
  EXPECT_EQ(bad.Create(0, ogg.c_str(), 2, false, false), E_FAIL);
  // A failed Create leaves no buffer, and the calls after it must cope with that.
  EXPECT_EQ(bad.m_pDSBuffer, nullptr);
  EXPECT_EQ(bad.PlayBuffer(false), E_FAIL);
  bad.ToggleMute();  // nothing to mute; must not fail
  SoundObject missing;
  EXPECT_TRUE(FAILED(missing.Create(0, (m_Dir + "/none.wav").c_str(), 0, false, false)));
  EXPECT_EQ(missing.GetVolume(), 0);
}

TEST_F(SoundObjects, WithoutADeviceNothingIsCreated) {
  ReleaseDirectSound();
  SoundObject s;
  EXPECT_EQ(s.Create(0, "whatever.wav", 0, false, false), E_FAIL);
  EXPECT_TRUE(LogHas("  SoundObject error: No DirectSound interface\n"));
  // Sets up a device again, so that TearDown finds the state it expects.
  QmDSoundSetManualOutput(true);
  ASSERT_EQ(InitDirectSound(nullptr), 0);
}

// A model that silences everything beyond 10 units.
class Cutoff : public SoundObject::CDistanceModel {
 public:
  float GetGain(float d, float, float) override { return d > 10 ? 0.0f : 1.0f; }
};

TEST_F(SoundObjects, InaudibleSoundsStopVirtuallyAndResume) {
  // The model is declared before the sound, which holds a pointer to it, so it is destroyed after
  // the sound.
  Cutoff model;
  SoundObject s;
  s.SetDistanceModel(&model);
  ASSERT_EQ(s.Create(0, ConstantWave("m.wav", 44100, 500).c_str(), 0, true, false), 0);
  s.SetObjectProperties(1, {0, 1, 0}, {0, 0, 0}, 100);  // straight ahead
  s.PlayBuffer(true);
  s.Update();
  Render(4410);
  // At 50 units the model's gain is 0, so Update stops the buffer but still counts the sound as
  // playing.
  s.SetPosition({0, 50, 0});
  s.Update();
  EXPECT_TRUE(s.IsVirtuallyStopped());
  EXPECT_TRUE(s.IsPlaying());  // playing virtually
  // The stop position is in seconds: 4410 frames at 44100 Hz are 0.1 s.
  EXPECT_NEAR(s.m_StopPosition, 0.1f, 0.001f);
  std::vector<int16_t> silent = Render(441);
  EXPECT_EQ(Rms(silent, 0) + Rms(silent, 1), 0.0);
  // Back at 1 unit the gain is 1 again, and the next Update makes the sound audible without a new
  // PlayBuffer.
  s.SetPosition({0, 1, 0});
  s.Update();
  EXPECT_FALSE(s.IsVirtuallyStopped());
  EXPECT_GT(Rms(Render(441), 0), 100.0);
}

}  // namespace
