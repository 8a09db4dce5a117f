// Wave and Ogg readers on files the test writes.
#include <gtest/gtest.h>

#include <vector>

#include "SoundFixtures.h"
#include "Sound/SoundRead.h"
#include "TestHome.h"

using namespace soundtest;

namespace {

// A WAVE file with a hand-made "fmt " chunk.
std::vector<uint8_t> WaveWithFmt(const std::vector<uint8_t>& fmt, uint32_t dataBytes, uint32_t claimedData) {
  // The RIFF size is worked out from the bytes really written, while the data chunk gets
  // claimedData, so a caller can make the two disagree. With a 16-byte format and 100 data bytes
  // the RIFF size is 4 + 8 + 16 + 8 + 100 = 136, whatever claimedData says.
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF");
  u32(uint32_t(4 + 8 + fmt.size() + 8 + dataBytes));
  tag("WAVE");
  tag("fmt ");
  u32(uint32_t(fmt.size()));
  w.insert(w.end(), fmt.begin(), fmt.end());
  tag("data");
  u32(claimedData);
  for (uint32_t i = 0; i < dataBytes; ++i) w.push_back(uint8_t(i * 7));
  return w;
}

// Gives the 16 bytes of a PCMWAVEFORMAT, without cbSize. The tag changes only the first field; a
// test that needs a longer format appends cbSize and the extra bytes itself.
std::vector<uint8_t> PcmFmt(uint16_t tag, uint16_t channels) {
  std::vector<uint8_t> f;
  auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i))); };
  u16(tag);
  u16(channels);
  u32(22050);
  u32(22050u * 2 * channels);
  u16(uint16_t(2 * channels));
  u16(16);
  return f;
}

class SoundRead : public ::testing::Test {
 protected:
  std::string m_Dir = qmtest::MakeTempDir("soundread");
  std::string Path(const char* name) { return m_Dir + "/" + name; }
};

TEST_F(SoundRead, WaveFileReadsItsSamples) {
  std::vector<int16_t> tone = Tone(3000, 2, 22050, 440);
  WriteFile(Path("a.wav"), MakeWave(tone, 2, 22050));
  CWaveSoundRead r;
  ASSERT_EQ(r.Open(0, Path("a.wav").c_str()), S_OK);
  // 3000 frames of 2 channels at 2 bytes each.
  EXPECT_EQ(r.GetSize(), 12000u);
  WAVEFORMATEX f;
  r.GetFormat(&f);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.cbSize, 0);
  std::vector<int16_t> got(6000);
  unsigned n = 0;
  // Pieces that do not line up with the MMIO buffer.
  unsigned total = 0;
  // The pieces come out as 5000, 5000 and 2000 bytes. The third request is larger than the room
  // left in got, so Read has to stop at the end of the data.
  while (total < 12000) {
    ASSERT_EQ(r.Read(5000, reinterpret_cast<BYTE*>(got.data()) + total, &n), S_OK);
    // Without this a reader that ends early would loop for ever; with it the check of total fails
    // instead.
    if (n == 0) break;
    total += n;
  }
  EXPECT_EQ(total, 12000u);
  EXPECT_EQ(got, tone);
  ASSERT_EQ(r.Reset(), S_OK);
  EXPECT_EQ(r.GetSize(), 12000u);
  // Zero even right after Reset, so for wave files this is no count of unread data. The Ogg reader
  // does report its frames after Reset.
  EXPECT_EQ(r.GetRemaining(), 0u);
}

TEST_F(SoundRead, WaveHeadersAreChecked) {
  // The 14-byte format is 2 bytes below the smallest accepted one. The text for the empty file
  // stops before the returned code, which is left unchecked.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* log;
  } cases[] = {
      {"short_fmt.wav", WaveWithFmt(std::vector<uint8_t>(14, 1), 8, 8),
       "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
      {"not_riff.wav", std::vector<uint8_t>{'J', 'U', 'N', 'K', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "  ReadMMIO error: not RIFF/WAVE format\n"},
      {"empty.wav", {}, "  ReadMMIO error: mmioDescend returned "},
  };
  for (Case& c : cases) {
    WriteFile(Path(c.name), c.bytes);
    CWaveSoundRead r;
    EXPECT_EQ(r.Open(0, Path(c.name).c_str()), E_FAIL) << c.name;
    EXPECT_TRUE(LogHas(c.log)) << c.name;
  }
  CWaveSoundRead missing;
  EXPECT_EQ(missing.Open(0, Path("missing.wav").c_str()), E_FAIL);
  EXPECT_TRUE(LogHas("  WaveOpenFile error: mmioOpen returned NULL\n"));
}

TEST_F(SoundRead, NonPcmFormatKeepsItsExtraBytes) {
  // The format grows to 16 + 2 + 2 = 20 bytes: the appended 2, 0 is cbSize in little-endian order,
  // and 0xAB, 0xCD are the extra bytes it announces.
  std::vector<uint8_t> fmt = PcmFmt(2, 1);
  fmt.push_back(2);
  fmt.push_back(0);
  fmt.push_back(0xAB);
  fmt.push_back(0xCD);
  WriteFile(Path("adpcm.wav"), WaveWithFmt(fmt, 16, 16));
  CWaveSoundRead r;
  ASSERT_EQ(r.Open(0, Path("adpcm.wav").c_str()), S_OK);
  EXPECT_EQ(r.m_FormatBytes, 20u);
  EXPECT_EQ(r.m_pwfx->cbSize, 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r.m_pwfx)[18], 0xAB);
  // Two structures, so that byte 18 still lies in the array: a GetFormat that copied all 20 bytes
  // would overwrite the 0x5A there.
  WAVEFORMATEX f[2];
  std::memset(f, 0x5A, sizeof(f));
  r.GetFormat(&f[0]);
  EXPECT_EQ(f[0].wFormatTag, 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(f)[18], 0x5A);  // only 18 bytes copied
}

TEST_F(SoundRead, TruncatedWaveReadsWhatIsThere) {
  // The data chunk claims 1000000 bytes but 100 follow; the size must be what the file holds, not
  // what the header says.
  WriteFile(Path("cut.wav"), WaveWithFmt(PcmFmt(1, 1), 100, 1000000));
  CWaveSoundRead r;
  ASSERT_EQ(r.Open(0, Path("cut.wav").c_str()), S_OK);
  EXPECT_EQ(r.GetSize(), 100u);
  std::vector<BYTE> buf(1000);
  unsigned n = 0;
  EXPECT_EQ(r.Read(1000, buf.data(), &n), S_OK);
  EXPECT_EQ(n, 100u);
}

TEST_F(SoundRead, OggReadsWholeStreamThenNothing) {
  // 7500 stereo frames: 30000 bytes of PCM.
  std::string path = WriteOggTone(m_Dir, "t.ogg", 7500, 2, 44100, 330);
  COggSoundRead r;
  ASSERT_EQ(r.Open(0, path.c_str()), S_OK);
  EXPECT_EQ(r.GetSize(), 30000u);
  WAVEFORMATEX f;
  r.GetFormat(&f);
  EXPECT_EQ(f.nBlockAlign, 4);
  // 44100 frames a second at 4 bytes each.
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  std::vector<BYTE> buf(100000);
  unsigned n = 0;
  ASSERT_EQ(r.Read(100000, buf.data(), &n), S_OK);
  EXPECT_EQ(n, 30000u);
  std::vector<int16_t> ref = DecodeOgg(path);
  ASSERT_EQ(ref.size(), 15000u);
  EXPECT_EQ(std::memcmp(buf.data(), ref.data(), 30000), 0);
  // Counted in frames, not bytes: 0 at the end and 7500 after Reset, though GetSize is 30000.
  EXPECT_EQ(r.GetRemaining(), 0u);
  // The end of the stream is no error: Read succeeds and gives 0 bytes.
  ASSERT_EQ(r.Read(100000, buf.data(), &n), S_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(r.Reset(), S_OK);
  EXPECT_EQ(r.GetRemaining(), 7500u);
  EXPECT_NEAR(r.GetDuration(), 7500.0 / 44100, 1e-4);
  EXPECT_EQ(r.Close(), S_OK);
}

TEST_F(SoundRead, OggSourcesThatFail) {
  // One reader serves all the calls, so a failed Open must leave it fit to be opened again.
  COggSoundRead r;
  EXPECT_EQ(r.Open(0, ""), E_FAIL);
  EXPECT_TRUE(LogHas("  CCOggSoundRead::Open error: fopen call failed\n"));
  // A numeric id without a resource falls back to the file of that name.
  WriteFile(Path("noise.ogg"), std::vector<uint8_t>(5000, 0x42));
  EXPECT_EQ(r.Open(4321, Path("noise.ogg").c_str()), E_FAIL);
  EXPECT_TRUE(LogHas("  CCOggSoundRead::Open error: ov_open returned "));
  std::string good = WriteOggTone(m_Dir, "g.ogg", 1000, 1, 22050, 200);
  EXPECT_EQ(r.Open(4321, good.c_str()), S_OK);
}

}  // namespace
