// Music files through the DirectShow graph on a running (dummy) device.
#include <gtest/gtest.h>

#include <sndfile.h>

#include "QmDSound.h"
#include "SoundFixtures.h"
#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "TestHome.h"

using namespace soundtest;

namespace {

// Gives each test a device and a temporary folder of its own. The device is released in TearDown,
// after the test body's players have been destroyed.
class DirectShow : public ::testing::Test {
 protected:
  void SetUp() override {
    // With manual output off the device runs by itself, which the waits for the end or a position
    // depend on.
    QmDSoundSetManualOutput(false);
    ASSERT_EQ(InitDirectSound(nullptr), 0);
    m_Dir = qmtest::MakeTempDir("dshow");
  }
  void TearDown() override { ReleaseDirectSound(); }
  std::string Wave(const char* name, int frames) {
    std::string path = m_Dir + "/" + name;
    WriteFile(path, MakeWave(Tone(frames, 2, 44100, 440), 2, 44100));
    return path;
  }
  std::string m_Dir;
};

TEST_F(DirectShow, MissingOrForeignFilesDoNotRender) {
  DirectShowObject d;
  ASSERT_TRUE(d.Init());
  EXPECT_FALSE(d.RenderFile(m_Dir + "/none.mp3"));
  EXPECT_TRUE(LogHas("m_pGraphBuilder->RenderFile FAILED: 80040216\n"));
  // This file exists and has the right extension but holds only letters, so it has to be refused
  // for its content.
  WriteFile(m_Dir + "/text.mp3", std::vector<uint8_t>(3000, 'a'));
  EXPECT_FALSE(d.RenderFile(m_Dir + "/text.mp3"));
  EXPECT_FALSE(d.IsPlaying());
  EXPECT_EQ(d.GetDuration(), 0.0f);
}

TEST_F(DirectShow, OneShotEndsStoppedAndRewound) {
  DirectShowObject d;
  ASSERT_TRUE(d.Init());
  ASSERT_TRUE(d.RenderFile(Wave("short.wav", 11025)));
  // 11025 frames at 44100 a second last 0.25 s.
  EXPECT_NEAR(d.GetDuration(), 0.25f, 1e-4);
  ASSERT_TRUE(d.Play(false));
  EXPECT_TRUE(d.IsPlaying());
  ASSERT_TRUE(WaitFor([&] { return !d.IsPlaying(); }, 20.0));
  EXPECT_EQ(d.GetState(), 1);
  // The end also rewinds, so the next Play starts from the beginning.
  EXPECT_EQ(d.GetPosition(), 0.0f);
  // It plays again after the end.
  ASSERT_TRUE(d.Play(true));
  // Waiting until the position has left 0 makes the check after Stop meaningful: the 0 there comes
  // from rewinding.
  ASSERT_TRUE(WaitFor([&] { return d.GetPosition() > 0.05f; }, 20.0));
  EXPECT_TRUE(d.Stop());
  EXPECT_EQ(d.GetPosition(), 0.0f);
}

TEST_F(DirectShow, VolumeWhileMutedIsOnlyRecorded) {
  DirectShowObject d;
  ASSERT_TRUE(d.Init());
  ASSERT_TRUE(d.RenderFile(Wave("v.wav", 4410)));
  ASSERT_TRUE(d.SetVolume(80));
  EXPECT_EQ(d.GetVolume(), 80);
  d.ToggleMute();
  // Setting the volume succeeds while muted, but GetVolume goes on reporting 0. Unmuting brings
  // back the new 30, not the 80 from before.
  EXPECT_TRUE(d.SetVolume(30));
  EXPECT_EQ(d.GetVolume(), 0);
  d.ToggleMute();
  EXPECT_EQ(d.GetVolume(), 30);
}

TEST_F(DirectShow, FormatsTheGraphPlays) {
  // Files written with libsndfile itself: Wave, FLAC, MP3 and Ogg Vorbis.
  struct Case {
    const char* name;
    int format;
    double slack;  // MP3 frames pad the end
  } cases[] = {
      {"t.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-3},
      {"t.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1e-3},
      {"t.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.08},
      {"t.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1e-3},
  };
  for (const Case& c : cases) {
    std::string path = m_Dir + "/" + c.name;
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << c.name << ": " << sf_strerror(nullptr);
    // 2205 frames at 22050 a second give the 0.1 s expected below.
    std::vector<int16_t> tone = Tone(2205, 1, 22050, 300);
    sf_writef_short(f, tone.data(), 2205);
    // Closing completes the file on disk, so it must come before RenderFile opens it.
    sf_close(f);
    DirectShowObject d;
    ASSERT_TRUE(d.Init());
    EXPECT_TRUE(d.RenderFile(path)) << c.name;
    EXPECT_NEAR(d.GetDuration(), 0.1f, c.slack) << c.name;
  }
}

TEST_F(DirectShow, PlaylistTracksPlayThroughTheirBackEnds) {
  std::string ogg = WriteOggTone(m_Dir, "a.ogg", 22050, 2, 44100, 300);
  std::string wav = Wave("b.wav", 22050);
  // The list holds one bare file name per line, and the names are found in the test's folder.
  WriteFile(m_Dir + "/list.txt", std::vector<uint8_t>{'a', '.', 'o', 'g', 'g', '\n', 'b', '.', 'w', 'a', 'v',
                                                      '\n', 'c', '.', 'm', 'p', '3', '\n'});
  CMusicPlayer player;
  ASSERT_TRUE(player.AddTracksFromList(m_Dir + "/list.txt", 0, 100));
  // A track that can't be loaded is left out without failing the whole list.
  ASSERT_EQ(player.GetTrackCount(), 2u);  // c.mp3 does not exist
  // The Ogg file gets its own decoder and the Wave file goes through DirectShow, so one playlist
  // covers both back ends.
  EXPECT_NE(player.GetTrack(0)->m_pOgg, nullptr);
  EXPECT_NE(player.GetTrack(1)->m_pDirectShow, nullptr);
  player.Play(false, false);
  EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
  // Stopping mid-track ends cleanly when the player goes.
}

}  // namespace
