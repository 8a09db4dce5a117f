// Building blocks of the synthesiser: sample buffers, filters, a table
// oscillator, a band-limited saw and a stereo room reverb.
#pragma once
#include <cstddef>
#include <vector>

#include "DspMath.h"

namespace soundgen {

using Mono = std::vector<float>;

struct Stereo {
  Mono l, r;
  explicit Stereo(size_t frames = 0) : l(frames, 0.0f), r(frames, 0.0f) {}
  size_t Frames() const { return l.size(); }
};

// A length in samples; nothing for a negative time.
inline size_t Samples(double seconds) { return seconds > 0 ? static_cast<size_t>(seconds * kRate + 0.5) : 0; }

// Constant-power pan: 0 left, 0.5 centre, 1 right.
void PanGains(double pan, double* left, double* right);

// Biquad of the audio-EQ cookbook (direct form I).
class Biquad {
 public:
  static Biquad LowPass(double hz, double q);
  static Biquad HighPass(double hz, double q);
  static Biquad BandPass(double hz, double q);  // 0 dB at the centre
  double Process(double x) {
    double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
  }

 private:
  static Biquad Make(double b0, double b1, double b2, double a0, double a1, double a2);
  double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
  double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// One-pole low pass; Process returns the smoothed value.
class OnePole {
 public:
  explicit OnePole(double hz);
  double Process(double x) { return m_y += m_a * (x - m_y); }

 private:
  double m_a;
  double m_y = 0;
};

// Chamberlin state-variable low pass whose cutoff may move per sample.
class SvfLowPass {
 public:
  void SetCutoff(double hz, double q);
  double Process(double x) {
    m_low += m_f * m_band;
    double high = x - m_low - m_q * m_band;
    m_band += m_f * high;
    return m_low;
  }

 private:
  double m_f = 0.1, m_q = 1.0, m_low = 0, m_band = 0;
};

// One period of a waveform in a table, read with linear interpolation.
class WaveTable {
 public:
  // harmonics[k] is the amplitude of harmonic k + 1 (sine phase).
  explicit WaveTable(const std::vector<double>& harmonics);
  float At(double phase) const {  // phase in [0, 1)
    double p = phase * kSize;
    size_t i = static_cast<size_t>(p);
    double f = p - static_cast<double>(i);
    return static_cast<float>(m_Table[i] + f * (m_Table[i + 1] - m_Table[i]));
  }
  static const WaveTable& Sine();

 private:
  static constexpr size_t kSize = 4096;
  std::vector<float> m_Table;
};

// 0.5 - 0.5 cos(pi x) for x in [0, 1], from the sine table: the rise of
// every fade and envelope, cheap enough to run per sample.
inline double Rise(double x) {
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  return 0.5 - 0.5 * WaveTable::Sine().At(x * 0.5 + 0.25);
}

// Sawtooth with polyBLEP corrections at the wrap, so high notes do not alias.
class BlepSaw {
 public:
  explicit BlepSaw(double phase = 0) : m_Phase(phase) {}
  double Next(double inc) {
    m_Phase += inc;
    if (m_Phase >= 1.0) m_Phase -= 1.0;
    double y = 2.0 * m_Phase - 1.0;
    if (m_Phase < inc) {
      double t = m_Phase / inc;
      y -= t + t - t * t - 1.0;
    } else if (m_Phase > 1.0 - inc) {
      double t = (m_Phase - 1.0) / inc;
      y -= t * t + t + t + 1.0;
    }
    return y;
  }

 private:
  double m_Phase;
};

// Stereo room reverb: eight damped combs and four all-passes per side.
class Reverb {
 public:
  Reverb(double roomSize, double damping, double spread);
  // Adds the wet signal of the mono or stereo input to out.
  void Process(const Stereo& in, Stereo& out, double wet);
  void ProcessMono(const Mono& in, Mono& out, double wet);

 private:
  struct Comb {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0;
  };
  struct AllPass {
    std::vector<float> buf;
    size_t pos = 0;
  };
  float Side(float x, std::vector<Comb>& combs, std::vector<AllPass>& passes);
  float m_Feedback, m_Damp;
  std::vector<Comb> m_CombL, m_CombR;
  std::vector<AllPass> m_PassL, m_PassR;
};

float Peak(const Mono& m);
float Peak(const Stereo& s);
void Scale(Mono& m, double gain);
void Scale(Stereo& s, double gain);
// Raised-cosine fades over the first / last `seconds`.
void FadeIn(Mono& m, double seconds);
void FadeOut(Mono& m, double seconds);
void FadeIn(Stereo& s, double seconds);
void FadeOut(Stereo& s, double seconds);
// Scales so that the peak sits at `db` dBFS (nothing for silence).
void Normalize(Mono& m, double db);
void Normalize(Stereo& s, double db);

}  // namespace soundgen
