// Damaged sound files: every reader call must fail or succeed cleanly, never
// read outside its data (the test build runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <random>

#include "SoundFixtures.h"
#include "Sound/SoundRead.h"
#include "TestHome.h"

using namespace soundtest;

namespace {

template <class Reader>
void ReadAll(const std::string& path) {
  Reader r;
  if (FAILED(r.Open(0, path.c_str()))) return;
  std::vector<BYTE> buf(4096);
  for (int pass = 0; pass < 2; ++pass) {
    unsigned n = 0;
    for (int i = 0; i < 1000; ++i) {
      if (FAILED(r.Read(static_cast<unsigned>(buf.size()), buf.data(), &n)) || n == 0) break;
    }
    if (FAILED(r.Reset())) break;
  }
  WAVEFORMATEX f;
  r.GetFormat(&f);
  r.GetRemaining();
  r.Close();
}

std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, std::mt19937& rng) {
  std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
  switch (rng() % 4) {
    case 0:  // cut short
      bytes.resize(at(rng));
      break;
    case 1:  // flip bytes
      for (int i = 0; i < 8; ++i) bytes[at(rng)] ^= static_cast<uint8_t>(1 + rng() % 255);
      break;
    case 2: {  // a size field made huge or tiny
      size_t p = at(rng) & ~size_t(3);
      uint32_t v = (rng() & 1) ? 0xFFFFFFF0u : static_cast<uint32_t>(rng() % 8);
      for (int i = 0; i < 4 && p + i < bytes.size(); ++i) bytes[p + i] = uint8_t(v >> (8 * i));
      break;
    }
    default:  // garbage in the middle
      for (size_t i = at(rng), n = 0; i < bytes.size() && n < 64; ++i, ++n) bytes[i] = static_cast<uint8_t>(rng());
      break;
  }
  return bytes;
}

TEST(SoundReadDamage, WaveAndOggSurviveDamage) {
  std::string dir = qmtest::MakeTempDir("damage");
  std::vector<uint8_t> wave = MakeWave(Tone(2000, 2, 22050, 300), 2, 22050);
  std::vector<uint8_t> ogg = EncodeOgg(Tone(6000, 2, 44100, 300), 2, 44100);
  std::mt19937 rng(20261221);
  for (int i = 0; i < 150; ++i) {
    WriteFile(dir + "/w.wav", Damage(wave, rng));
    ReadAll<CWaveSoundRead>(dir + "/w.wav");
    WriteFile(dir + "/o.ogg", Damage(ogg, rng));
    ReadAll<COggSoundRead>(dir + "/o.ogg");
  }
  SUCCEED();
}

}  // namespace
