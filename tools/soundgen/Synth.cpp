/*
 * Works out filter coefficients, fills wave tables, runs the reverb and changes the level of whole
 * buffers. Filters and reverb carry their past samples inside them, so one object should serve one
 * signal, fed in order. Fades take their curve from Rise, which reads the shared sine table. The
 * stereo Normalize uses one gain for both sides, which keeps their balance.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace soundgen {

void PanGains(double pan, double* left, double* right) {
  pan = std::clamp(pan, 0.0, 1.0);
  *left = Cos(pan * kPi / 2);
  *right = Sin(pan * kPi / 2);
}

Biquad Biquad::Make(double b0, double b1, double b2, double a0, double a1, double a2) {
  Biquad f;
  f.m_b0 = b0 / a0;
  f.m_b1 = b1 / a0;
  f.m_b2 = b2 / a0;
  f.m_a1 = a1 / a0;
  f.m_a2 = a2 / a0;
  return f;
}

Biquad Biquad::LowPass(double hz, double q) {
  double w = kTwoPi * hz / kRate, c = Cos(w), alpha = Sin(w) / (2 * q);
  return Make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::HighPass(double hz, double q) {
  double w = kTwoPi * hz / kRate, c = Cos(w), alpha = Sin(w) / (2 * q);
  return Make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::BandPass(double hz, double q) {
  double w = kTwoPi * hz / kRate, c = Cos(w), alpha = Sin(w) / (2 * q);
  return Make(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

// Each step closes this share of the gap to the input, so after kRate / (2 pi hz) samples about
// 63% of a jump is covered.
OnePole::OnePole(double hz) : m_a(1.0 - Exp(-kTwoPi * hz / kRate)) {}

// Changes only the coefficients and leaves the running state alone, so the cutoff can move in
// mid-signal. At the limit m_f is 2 sin(pi / 6) = 1.
void SvfLowPass::SetCutoff(double hz, double q) {
  hz = std::min(hz, kRate / 6.0);  // the Chamberlin form is stable below fs/6
  m_f = 2.0 * Sin(kPi * hz / kRate);
  m_q = 1.0 / q;
}

// The extra entry at kSize repeats the start of the period, so At can read i + 1 from the last
// cell. At least one harmonic must be non-zero, as the table is divided by its peak.
WaveTable::WaveTable(const std::vector<double>& harmonics) : m_Table(kSize + 1) {
  double peak = 0;
  std::vector<double> v(kSize + 1);
  for (size_t i = 0; i <= kSize; ++i) {
    double x = kTwoPi * static_cast<double>(i) / kSize, s = 0;
    for (size_t k = 0; k < harmonics.size(); ++k) s += harmonics[k] * Sin(x * static_cast<double>(k + 1));
    v[i] = s;
    peak = std::max(peak, std::fabs(s));
  }
  for (size_t i = 0; i <= kSize; ++i) m_Table[i] = static_cast<float>(v[i] / peak);
}

const WaveTable& WaveTable::Sine() {
  static const WaveTable table({1.0});
  return table;
}

Reverb::Reverb(double roomSize, double damping, double spread)
    : m_Feedback(static_cast<float>(roomSize)), m_Damp(static_cast<float>(damping)) {
  static const int kComb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int kPass[4] = {556, 441, 341, 225};
  // Cut to whole samples and added to each right-hand delay: 23 would turn 1116 into 1139. The
  // sides then differ although both get the same input.
  int s = static_cast<int>(spread);
  for (int d : kComb) {
    m_CombL.push_back({std::vector<float>(d, 0.0f)});
    m_CombR.push_back({std::vector<float>(d + s, 0.0f)});
  }
  for (int d : kPass) {
    m_PassL.push_back({std::vector<float>(d, 0.0f)});
    m_PassR.push_back({std::vector<float>(d + s, 0.0f)});
  }
}

float Reverb::Side(float x, std::vector<Comb>& combs, std::vector<AllPass>& passes) {
  float sum = 0;
  for (Comb& c : combs) {
    // Read before the slot is overwritten, so the delay equals the buffer's length. The value fed
    // back passes through store, which smooths it again on each trip and makes treble die sooner.
    float y = c.buf[c.pos];
    c.store = y * (1 - m_Damp) + c.store * m_Damp;
    c.buf[c.pos] = x + c.store * m_Feedback;
    if (++c.pos == c.buf.size()) c.pos = 0;
    sum += y;
  }
  for (AllPass& a : passes) {
    float b = a.buf[a.pos];
    float y = b - sum;
    a.buf[a.pos] = sum + b * 0.5f;
    if (++a.pos == a.buf.size()) a.pos = 0;
    sum = y;
  }
  return sum;
}

// Runs only for the length of the input, so a tail needs silence at the end of in, and out must be
// at least as long. The delay lines are not cleared: another call carries on the old tail.
void Reverb::Process(const Stereo& in, Stereo& out, double wet) {
  const float gain = static_cast<float>(wet * 0.015);  // the combs sum to about 60x
  for (size_t i = 0; i < in.Frames(); ++i) {
    float x = (in.l[i] + in.r[i]) * 0.5f;
    float wl = Side(x, m_CombL, m_PassL), wr = Side(x, m_CombR, m_PassR);
    out.l[i] += gain * wl;
    out.r[i] += gain * wr;
  }
}

void Reverb::ProcessMono(const Mono& in, Mono& out, double wet) {
  const float gain = static_cast<float>(wet * 0.015);
  for (size_t i = 0; i < in.size(); ++i) out[i] += gain * Side(in[i], m_CombL, m_PassL);
}

float Peak(const Mono& m) {
  float p = 0;
  for (float v : m) p = std::max(p, std::fabs(v));
  return p;
}

float Peak(const Stereo& s) { return std::max(Peak(s.l), Peak(s.r)); }

void Scale(Mono& m, double gain) {
  for (float& v : m) v = static_cast<float>(v * gain);
}

void Scale(Stereo& s, double gain) {
  Scale(s.l, gain);
  Scale(s.r, gain);
}

static double Ramp(size_t i, size_t n) { return Rise(static_cast<double>(i) / n); }

void FadeIn(Mono& m, double seconds) {
  size_t n = std::min(Samples(seconds), m.size());
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<float>(m[i] * Ramp(i, n));
}

void FadeOut(Mono& m, double seconds) {
  size_t n = std::min(Samples(seconds), m.size());
  // Here i counts back from the end, so the very last sample gets Rise(0) = 0. A sound shorter
  // than the fade is ramped over its whole length.
  for (size_t i = 0; i < n; ++i) m[m.size() - 1 - i] = static_cast<float>(m[m.size() - 1 - i] * Ramp(i, n));
}

void FadeIn(Stereo& s, double seconds) {
  FadeIn(s.l, seconds);
  FadeIn(s.r, seconds);
}

void FadeOut(Stereo& s, double seconds) {
  FadeOut(s.l, seconds);
  FadeOut(s.r, seconds);
}

void Normalize(Mono& m, double db) {
  float p = Peak(m);
  if (p > 0) Scale(m, DbToGain(db) / p);
}

void Normalize(Stereo& s, double db) {
  float p = Peak(s);
  if (p > 0) Scale(s, DbToGain(db) / p);
}

}  // namespace soundgen
