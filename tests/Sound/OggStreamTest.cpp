// Streaming through the ring on a running (dummy) audio device, checked
// against what vorbisfile decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "QmDSound.h"
#include "SoundFixtures.h"
#include "Sound/OggStream.h"
#include "Sound/SoundDevice.h"
#include "TestHome.h"

using namespace soundtest;

namespace {

// Collects what the mixer puts out. Tap runs on the audio side while the test reads, so both go
// through the lock.
struct Capture {
  std::mutex lock;
  std::vector<int16_t> samples;
  static void Tap(const int16_t* f, uint32_t n, void* ctx) {
    auto* c = static_cast<Capture*>(ctx);
    std::lock_guard<std::mutex> g(c->lock);
    // n counts stereo frames, so 2 * n samples are copied.
    c->samples.insert(c->samples.end(), f, f + 2 * n);
  }
  // Returns a copy, so the test can search it while the mixer goes on appending.
  std::vector<int16_t> Take() {
    std::lock_guard<std::mutex> g(lock);
    return samples;
  }
};

// Where `ref` starts in `heard` (matching its first 64 samples exactly), or -1.
long FindStart(const std::vector<int16_t>& heard, const std::vector<int16_t>& ref, size_t from = 0) {
  if (ref.size() < 64) return -1;
  // Steps of two keep the match on a left sample. The result is an index into samples, not frames.
  for (size_t i = from; i + 64 <= heard.size(); i += 2)
    if (std::equal(ref.begin(), ref.begin() + 64, heard.begin() + i)) return static_cast<long>(i);
  return -1;
}

class OggStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running output device drives the mixer here, so the tests wait for results instead of
    // rendering them.
    QmDSoundSetManualOutput(false);
    ASSERT_EQ(InitDirectSound(nullptr), 0);
    m_Dir = qmtest::MakeTempDir("oggstream");
  }
  void TearDown() override {
    // The tap is taken off while g_pDS still exists.
    QmDSoundSetTap(g_pDS, nullptr, nullptr);
    ReleaseDirectSound();
  }
  std::string m_Dir;
};

TEST_F(OggStreams, RingArithmetic) {
  DirectSoundStream ring;
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  ASSERT_TRUE(ring.Create(GetDirectSound(), f));
  // The ring holds three seconds: 44100 frames * 4 bytes * 3 = 529200 bytes.
  EXPECT_EQ(ring.GetBufferSize(), 529200u);
  EXPECT_EQ(ring.GetAvailableSize(), 529200u);  // cursor = write offset: all free
  ASSERT_TRUE(ring.AddSilence());
  // AddSilence writes 17640 bytes, a tenth of a second.
  EXPECT_EQ(ring.GetAvailableSize(), 529200u - 17640u);
  // One stereo frame (4 bytes) more than the free space. The block is refused as a whole, so the
  // total stays at 17640.
  std::vector<BYTE> big(529200u - 17640u + 4);
  EXPECT_FALSE(ring.AddSoundData(big.data(), static_cast<unsigned>(big.size())));
  EXPECT_TRUE(LogHas("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));
  EXPECT_EQ(ring.GetTotal(), 17640u);
  EXPECT_FALSE(ring.AddSoundData(nullptr, 4));
  // Muted: the volume is only recorded; un-muting applies it.
  ring.ToggleMute();
  EXPECT_TRUE(ring.SetVolume(50));
  // While muted, GetVolume reports 0 and not the recorded 50.
  EXPECT_EQ(ring.GetVolume(), 0);
  ring.ToggleMute();
  EXPECT_EQ(ring.GetVolume(), 50);
}

TEST_F(OggStreams, PlaysSampleForSampleAcrossWrapsAndTrackChanges) {
  // 4.5 s and 1 s tracks: the first wraps the 3 s ring.
  std::string a = WriteOggTone(m_Dir, "a.ogg", 198450, 2, 44100, 220);
  std::string b = WriteOggTone(m_Dir, "b.ogg", 44100, 2, 44100, 520);
  // Vorbis is lossy, so the reference is the decoded file and not the generated tone.
  std::vector<int16_t> refA = DecodeOgg(a), refB = DecodeOgg(b);
  ASSERT_EQ(refA.size(), 198450u * 2);
  Capture cap;
  QmDSoundSetTap(g_pDS, &Capture::Tap, &cap);

  COggStream s;
  ASSERT_TRUE(s.Init());
  ASSERT_TRUE(s.Open(0, a.c_str()));
  ASSERT_TRUE(s.Play(false));
  EXPECT_TRUE(s.IsPlaying());
  ASSERT_TRUE(WaitFor([&] { return !s.IsPlaying(); }, 30.0)) << "the track never ended";
  EXPECT_EQ(s.GetState(), 1);

  // The mixer thread may still be a pass behind on a loaded machine.
  std::vector<int16_t> heard;
  long at = -1;
  WaitFor(
      [&] {
        heard = cap.Take();
        at = FindStart(heard, refA);
        // The extra 44100 samples are half a second of stereo, needed for the silence check below.
        // Testing at >= 0 first matters, because -1 added to an unsigned size would pass as a
        // plausible length.
        return at >= 0 && heard.size() >= at + refA.size() + 44100;
      },
      10.0);
  // The result of WaitFor is not checked above, so these asserts report a timeout. They also keep
  // the iterators below inside the captured data.
  ASSERT_GE(at, 0);
  ASSERT_GE(heard.size(), at + refA.size());
  EXPECT_TRUE(std::equal(refA.begin(), refA.end(), heard.begin() + at));
  // Then silence, never old ring content.
  size_t tail = std::min<size_t>(heard.size(), at + refA.size() + 44100);
  EXPECT_TRUE(std::all_of(heard.begin() + at + refA.size(), heard.begin() + tail, [](int16_t v) { return v == 0; }));

  // The next track on the same stream object.
  ASSERT_TRUE(s.Open(0, b.c_str()));
  ASSERT_TRUE(s.Play(false));
  ASSERT_TRUE(WaitFor([&] { return !s.IsPlaying(); }, 30.0));
  long atB = -1;
  WaitFor(
      [&] {
        heard = cap.Take();
        // The search starts behind the first track, so nothing heard earlier can match.
        atB = FindStart(heard, refB, at + refA.size());
        return atB >= 0 && heard.size() >= atB + refB.size();
      },
      10.0);
  ASSERT_GE(atB, 0);
  ASSERT_GE(heard.size(), atB + refB.size());
  EXPECT_TRUE(std::equal(refB.begin(), refB.end(), heard.begin() + atB));
}

TEST_F(OggStreams, LoopingStartsTheReaderAgainAndReleaseEndsTheThreads) {
  std::string a = WriteOggTone(m_Dir, "loop.ogg", 22050, 2, 44100, 330);
  std::vector<int16_t> ref = DecodeOgg(a);
  Capture cap;
  QmDSoundSetTap(g_pDS, &Capture::Tap, &cap);
  auto* s = new COggStream();
  ASSERT_TRUE(s->Init());
  ASSERT_TRUE(s->Open(0, a.c_str()));
  ASSERT_TRUE(s->Play(true));
  // Three passes of the half-second track, back to back.
  ASSERT_TRUE(WaitFor([&] { return cap.Take().size() > 44100 * 2 * 3; }, 30.0));
  std::vector<int16_t> heard = cap.Take();
  long at = FindStart(heard, ref);
  ASSERT_GE(at, 0);
  // The second pass must start exactly ref.size() samples after the first, so even a gap of one
  // sample at the loop point fails.
  for (int pass = 0; pass < 2; ++pass) {
    size_t from = at + pass * ref.size();
    ASSERT_GE(heard.size(), from + ref.size());
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), heard.begin() + from)) << pass;
  }
  // The state is 4 while the loop plays; a plain track that has ended reports 1.
  EXPECT_EQ(s->GetState(), 4);
  delete s;  // mid-track: both threads must end
  SUCCEED();
}

// A reader that fails every read after the first.
class FailingReader : public COggSoundRead {
 public:
  // The first read goes to the real reader, so the stream gets some data. Each later one returns
  // E_FAIL with zero bytes.
  HRESULT Read(unsigned size, BYTE* buffer, unsigned* bytesRead) override {
    if (m_Reads++ == 0) return COggSoundRead::Read(size, buffer, bytesRead);
    *bytesRead = 0;
    return E_FAIL;
  }
  int m_Reads = 0;
};

TEST_F(OggStreams, TenFailedFillsGiveUpOnce) {
  std::string a = WriteOggTone(m_Dir, "f.ogg", 44100 * 2, 2, 44100, 300);
  COggStream s;
  ASSERT_TRUE(s.Init());
  ASSERT_TRUE(s.Open(0, a.c_str()));
  {
    // The replacement needs its own Open, since it takes the place of a reader that the stream has
    // already opened.
    auto* failing = new FailingReader();
    ASSERT_EQ(failing->Open(0, a.c_str()), S_OK);
    // The stream's threads use the reader too, so the swap happens under the stream's lock. From
    // here on the reader belongs to the stream, and the test must not delete it.
    std::lock_guard<std::recursive_mutex> lock(s.m_Lock);
    delete s.m_pOggStream;
    s.m_pOggStream = failing;
  }
  ASSERT_TRUE(s.Play(false));
  ASSERT_TRUE(WaitFor([&] { return s.HasEnded(); }, 30.0));
  // LogCount looks through the whole log, so this expects that no other test in the run has caused
  // the same message.
  EXPECT_EQ(LogCount("OggStream::Run NumFails >= 10\n"), 1);
  EXPECT_FALSE(s.IsPlaying());
}

// A cut file opens, but its length is unknown: it plays as silence and ends.
TEST_F(OggStreams, TruncatedTrackEndsWithoutHanging) {
  std::vector<uint8_t> full = EncodeOgg(Tone(88200, 2, 44100, 300), 2, 44100);
  // The Vorbis headers stand at the front and survive the cut; the last pages, which give the
  // length, are lost.
  full.resize(full.size() / 2);
  WriteFile(m_Dir + "/cut.ogg", full);
  COggStream s;
  ASSERT_TRUE(s.Init());
  ASSERT_TRUE(s.Open(0, (m_Dir + "/cut.ogg").c_str()));
  ASSERT_TRUE(s.Play(false));
  EXPECT_TRUE(WaitFor([&] { return !s.IsPlaying(); }, 30.0));
}

TEST_F(OggStreams, MissingOrBrokenTracksDoNotOpen) {
  COggStream s;
  ASSERT_TRUE(s.Init());
  EXPECT_FALSE(s.Open(0, (m_Dir + "/none.ogg").c_str()));
  EXPECT_TRUE(LogHas("m_pOggStream->Open 0 "));
  // Play after a failed Open must be refused, and the volume reads 0 as there is no track.
  EXPECT_FALSE(s.Play(false));
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_EQ(s.GetVolume(), 0);
  // The file exists but holds no Ogg page, so the failure comes from ov_open, unlike the absent
  // file above.
  WriteFile(m_Dir + "/text.ogg", std::vector<uint8_t>(4000, 'x'));
  EXPECT_FALSE(s.Open(0, (m_Dir + "/text.ogg").c_str()));
  EXPECT_TRUE(LogHas("  CCOggSoundRead::Open error: ov_open returned "));
}

}  // namespace
