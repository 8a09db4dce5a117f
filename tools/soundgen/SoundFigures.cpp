/*
 * Measures the level, tone balance, closing silence and attack rate of decoded 16-bit sound, and
 * formats the result as one line. MeasureSound mixes each frame to mono and splits off a high and
 * a low band for the energy shares. The mono signal and the high band are then cut into short
 * windows, which give the silence and the attacks. Values keep their 16-bit scale until Db relates
 * them to full scale.
 */
#include "SoundFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace soundgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Second-order section of the audio-EQ cookbook; two in a row make a
// fourth-order split, steep enough to tell bands apart.
struct Section {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Section Make(bool high, double hz, double rate, double q) {
    double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    double a0 = 1 + alpha, k = high ? (1 + c) / 2 : (1 - c) / 2;
    return {k / a0, (high ? -2 * k : 2 * k) / a0, k / a0, -2 * c / a0, (1 - alpha) / a0};
  }
  double Run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

struct Split {
  Section s1, s2;
  // A section's gain at hz equals its q, and the two q values multiply to about 0.707, so the pair
  // is 3 dB down at the split.
  Split(bool high, double hz, double rate)
      : s1(Section::Make(high, hz, rate, 0.5412)), s2(Section::Make(high, hz, rate, 1.3066)) {}
  double Run(double x) { return s2.Run(s1.Run(x)); }
};

// The floor keeps silence finite: 0 gives about -210 dB, while 16384 gives about -6.
double Db(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-6) / 32768.0); }

}  // namespace

SoundFigures MeasureSound(const std::vector<int16_t>& samples, int channels, long rate) {
  SoundFigures f;
  if (channels < 1 || rate <= 0 || samples.size() < static_cast<size_t>(channels)) return f;
  const size_t frames = samples.size() / channels;
  f.seconds = static_cast<double>(frames) / rate;

  std::vector<double> mono(frames);
  int peak = 0;
  for (size_t i = 0; i < frames; ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      int v = samples[i * channels + c];
      // Taken per channel before the mix: 1000 and -1000 average to 0 in mono but still count as a
      // peak of 1000.
      peak = std::max(peak, std::abs(v));
      sum += v;
    }
    mono[i] = sum / channels;
  }
  f.peakDb = Db(peak);

  Split high(true, 2000, rate), low(false, 500, rate);
  double all = 0, above = 0, below = 0;
  std::vector<double> highBand(frames);
  for (size_t i = 0; i < frames; ++i) {
    double h = high.Run(mono[i]), l = low.Run(mono[i]);
    highBand[i] = h;
    all += mono[i] * mono[i];
    above += h * h;
    below += l * l;
  }
  f.rmsDb = Db(std::sqrt(all / frames));
  // Silence keeps both shares at 0. What lies between 500 Hz and 2 kHz mostly falls in neither, so
  // the shares need not add up to 1.
  if (all > 0) {
    f.above2kHz = above / all;
    f.below500Hz = below / all;
  }

  // Levels in 10 ms windows: the silence at the end, and the attacks of the
  // high band (a window 4 dB over the one before, no more than 34 dB under
  // the loudest, at least 50 ms after the last attack).
  const size_t win = std::max<size_t>(1, rate / 100);
  std::vector<double> level, highLevel;
  for (size_t at = 0; at + win <= frames; at += win) {
    double s = 0, h = 0;
    for (size_t i = at; i < at + win; ++i) s += mono[i] * mono[i], h += highBand[i] * highBand[i];
    level.push_back(std::sqrt(s / win));
    highLevel.push_back(std::sqrt(h / win));
  }
  size_t quiet = 0;
  while (quiet < level.size() && Db(level[level.size() - 1 - quiet]) < -60) ++quiet;
  f.trailingSilence = static_cast<double>(quiet * win + frames % win) / rate;

  double loudest = 0;
  for (double h : highLevel) loudest = std::max(loudest, h);
  int onsets = 0;
  size_t last = 0;
  for (size_t k = 1; k < highLevel.size(); ++k) {
    const double rise = highLevel[k] - 1.6 * std::max(highLevel[k - 1], 0.0);
    // The first attack has no earlier one to keep clear of. After one in window 20, the next can
    // count from window 25. The strict comparisons keep pure silence from counting.
    if (rise > 0 && highLevel[k] > 0.02 * loudest && (onsets == 0 || k - last >= 5)) {
      ++onsets;
      last = k;
    }
  }
  f.onsetsPerSecond = onsets / std::max(f.seconds, 1e-9);
  return f;
}

std::string FormatFigures(const std::string& name, const SoundFigures& f) {
  char line[256];
  // A long name cannot overrun the buffer; the line is cut at 255 characters instead.
  std::snprintf(line, sizeof line,
                "%s: %.1f s, peak %.1f dBFS, RMS %.1f dBFS, above 2 kHz %.0f%%, below 500 Hz %.0f%%, "
                "trailing silence %.2f s, onsets %.1f/s",
                name.c_str(), f.seconds, f.peakDb, f.rmsDb, 100 * f.above2kHz, 100 * f.below500Hz, f.trailingSilence,
                f.onsetsPerSecond);
  return line;
}

}  // namespace soundgen
