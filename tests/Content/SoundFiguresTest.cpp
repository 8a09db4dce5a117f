// The figures the sound tool prints and the sound tests hold in range,
// measured on signals whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SoundFigures.h"

namespace {

constexpr long kRate = 44100;

std::vector<int16_t> Sine(double hz, double seconds, double amp = 10000) {
  std::vector<int16_t> s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(amp * std::sin(2 * M_PI * hz * double(i) / kRate));
  return s;
}

// Short bright ticks at a steady rate: each a decaying 5 kHz burst.
std::vector<int16_t> Ticks(double perSecond, double seconds) {
  std::vector<int16_t> s(size_t(seconds * kRate), 0);
  for (double t = 0.05; t < seconds - 0.05; t += 1.0 / perSecond) {
    size_t at = size_t(t * kRate);
    for (size_t i = 0; i < 1500 && at + i < s.size(); ++i)
      s[at + i] = int16_t(12000 * std::exp(-double(i) / 200) * std::sin(2 * M_PI * 5000 * double(i) / kRate));
  }
  return s;
}

TEST(SoundFigures, BandsSplitAtTheirEdges) {
  struct Case {
    double hz, above, below;
  } cases[] = {{200, 0.0, 1.0}, {1000, 0.0, 0.0}, {5000, 1.0, 0.0}};
  for (const Case& c : cases) {
    soundgen::SoundFigures f = soundgen::MeasureSound(Sine(c.hz, 1.0), 1, kRate);
    EXPECT_NEAR(f.above2kHz, c.above, 0.05) << c.hz;
    EXPECT_NEAR(f.below500Hz, c.below, 0.05) << c.hz;
  }
}

TEST(SoundFigures, OnsetsCountTheAttacks) {
  for (double rate : {2.0, 5.0, 8.0}) {
    soundgen::SoundFigures f = soundgen::MeasureSound(Ticks(rate, 4.0), 1, kRate);
    EXPECT_NEAR(f.onsetsPerSecond, rate, 0.5) << rate;
  }
}

TEST(SoundFigures, LevelsLengthAndTrailingSilenceOfAStereoFile) {
  std::vector<int16_t> tone = Sine(440, 1.0, 16384), stereo;
  tone.resize(tone.size() + kRate * 3 / 2, 0);  // 1.5 s of silence after it
  for (int16_t v : tone) stereo.push_back(v), stereo.push_back(v);
  soundgen::SoundFigures f = soundgen::MeasureSound(stereo, 2, kRate);
  EXPECT_NEAR(f.seconds, 2.5, 0.001);
  EXPECT_NEAR(f.peakDb, -6.0, 0.1);
  EXPECT_NEAR(f.rmsDb, -9.0 - 10 * std::log10(2.5), 0.2);  // a sine's RMS is 3 dB under its peak
  EXPECT_NEAR(f.trailingSilence, 1.5, 0.02);
}

}  // namespace
