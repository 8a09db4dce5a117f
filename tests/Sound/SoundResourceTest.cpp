// Sounds read from the program's own RCDATA resources (as the scene's are).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QmDSound.h"
#include "SoundFixtures.h"
#include "Sound/OggStream.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundRead.h"

using namespace soundtest;

namespace {

// The files the resources were made from, in the build folder.
std::string Fixture(const char* name) { return std::string(QM_SOUND_FIXTURES) + "/" + name; }

TEST(SoundResource, OggResourceDecodesAsTheFile) {
  COggSoundRead r;
  // The id decides and the name is not used, since resource 220 exists. An id without a resource
  // would make the reader turn to the name.
  ASSERT_EQ(r.Open(220, "ignored-name.ogg"), S_OK);
  std::vector<int16_t> ref = DecodeOgg(Fixture("tone.ogg"));
  ASSERT_EQ(r.GetSize(), ref.size() * 2);
  std::vector<int16_t> got(ref.size());
  unsigned n = 0;
  ASSERT_EQ(r.Read(r.GetSize(), reinterpret_cast<BYTE*>(got.data()), &n), S_OK);
  EXPECT_EQ(n, r.GetSize());
  EXPECT_EQ(got, ref);
  ASSERT_EQ(r.Reset(), 0);
  // Frames, as the fixture generator wrote them; GetSize above is in bytes, 4 for each of these
  // stereo frames.
  EXPECT_EQ(r.GetRemaining(), 20000u);
  // By name, in any case.
  COggSoundRead byName;
  EXPECT_EQ(byName.Open(0, "BELL.ogg"), S_OK);
  WAVEFORMATEX f;
  byName.GetFormat(&f);
  // The rate tells the two Ogg fixtures apart: bell is made at 22050, tone at 44100.
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
}

TEST(SoundResource, WaveResourceReadsThroughMemoryMmio) {
  CWaveSoundRead r;
  ASSERT_EQ(r.Open(221, ""), S_OK);
  // Must repeat the arguments the generator used for tone.wav. Wave data is not lossy, so the
  // samples can be compared with the tone itself instead of a decoded reference.
  std::vector<int16_t> tone = Tone(3000, 1, 22050, 300);
  ASSERT_EQ(r.GetSize(), 6000u);
  std::vector<int16_t> got(3000);
  unsigned n = 0;
  ASSERT_EQ(r.Read(6000, reinterpret_cast<BYTE*>(got.data()), &n), S_OK);
  EXPECT_EQ(n, 6000u);
  EXPECT_EQ(got, tone);
}

TEST(SoundResource, SoundObjectAndStreamFromResources) {
  QmDSoundSetManualOutput(true);
  ASSERT_EQ(InitDirectSound(nullptr), 0);
  {
    // The sound and the stream live in an inner block so that both are destroyed before
    // ReleaseDirectSound.
    SoundObject s;
    ASSERT_EQ(s.Create(220, "", 1, true, false), 0);
    EXPECT_STREQ(s.GetName(), "Sound id 220");
    EXPECT_NEAR(s.GetDuration(), 20000.0f / 44100, 1e-4);
    std::vector<int16_t> ref = DecodeOgg(Fixture("tone.ogg"));
    void* p1;
    DWORD b1;
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored and b1 receives the size of the
    // whole buffer.
    ASSERT_EQ(s.m_pDSBuffer->Lock(0, 0, &p1, &b1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(b1, ref.size() * 2);
    EXPECT_EQ(std::memcmp(p1, ref.data(), b1), 0);
    s.m_pDSBuffer->Unlock(p1, b1, nullptr, 0);

    COggStream stream;
    ASSERT_TRUE(stream.Init());
    EXPECT_TRUE(stream.Open(220, ""));
    EXPECT_NEAR(stream.GetDuration(), 20000.0f / 44100, 1e-3);
  }
  ReleaseDirectSound();
  QmDSoundSetManualOutput(false);
}

}  // namespace
