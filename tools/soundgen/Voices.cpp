/*
 * Renders single notes as sample buffers and adds them into longer mixes. Celesta, glockenspiel
 * and church bell are lists of decaying partials summed by one shared routine, the first two with
 * a noise knock added on top; bass, lead and pad run oscillators through an envelope and filters
 * instead. Notes come out longer than the asked duration, since the release or ring follows it,
 * and the mixing functions let these tails overlap. Bell, lead and pad draw from the caller's
 * random generator, so the order of those calls, and for the lead also the note length, changes
 * what later notes sound like.
 */
#include "Voices.h"

#include <algorithm>
#include <cmath>

namespace soundgen {

// Sums the partials at full ring first, then applies attack, damping and gain to the sum in one
// pass, so that all partials are damped together.
Mono Struck(double hz, const std::vector<Partial>& partials, double gain, double holdSeconds, double dampSeconds,
            double attackSeconds) {
  double longest = 0;
  for (const Partial& p : partials) longest = std::max(longest, p.decay);
  // Six time constants bring the slowest partial down to about 0.25 % (-52 dB). A damped note may
  // end sooner: a celesta at 700 Hz lasting 0.5 s could ring 1.4 * 6 = 8.4 s, but is held for 0.75
  // s and cut at 0.75 + 0.35 * 7 = 3.2 s.
  double seconds = longest * 6.0;
  if (holdSeconds >= 0) seconds = std::min(seconds, holdSeconds + dampSeconds * 7.0);
  Mono out(Samples(seconds) + 1, 0.0f);
  std::vector<double> acc(out.size(), 0.0);
  for (const Partial& p : partials) {
    double f = hz * p.ratio + p.detuneHz;
    // A partial too high is dropped rather than folded back as a false tone. The glockenspiel's
    // 13.3 partial, for one, vanishes for notes above about 1203 Hz.
    if (f > 16000.0 || f <= 0) continue;  // keep well under Nyquist
    double w = kTwoPi * f / kRate, d = DecayCoef(p.decay);
    // One complex multiplication per sample turns the phase by w and shrinks the amplitude by d,
    // which saves a sine and an exponential in the inner loop. The imaginary part is the output;
    // it starts at zero, so the partial begins without a jump.
    double cr = d * Cos(w), ci = d * Sin(w);
    double re = p.amp, im = 0;
    // Short partials stop after seven of their own time constants, below 0.1 %, instead of running
    // through the whole buffer.
    size_t n = std::min(out.size(), Samples(p.decay * 7.0));
    for (size_t i = 0; i < n; ++i) {
      acc[i] += im;
      double nre = re * cr - im * ci;
      im = re * ci + im * cr;
      re = nre;
    }
  }
  size_t attack = std::max<size_t>(1, Samples(attackSeconds));
  // With a negative hold this lies past the last sample, so damping never starts and dampSeconds
  // is not used.
  size_t hold = holdSeconds >= 0 ? Samples(holdSeconds) : out.size();
  double damp = holdSeconds >= 0 ? DecayCoef(dampSeconds) : 1.0, g = 1.0;
  for (size_t i = 0; i < out.size(); ++i) {
    double a = i < attack ? Rise(static_cast<double>(i) / attack) : 1.0;
    if (i >= hold) g *= damp;
    out[i] = static_cast<float>(acc[i] * a * g * gain);
  }
  // The buffer ends while the tone is still faintly sounding; the fade keeps that cut from
  // clicking.
  FadeOut(out, 0.01);
  return out;
}

// Higher notes ring shorter, as on real bars.
static double Shorter(double hz, double ref, double power) { return std::clamp(Pow(ref / hz, power), 0.35, 2.0); }

// The felt or brass hammer's knock: a few milliseconds of band-passed noise
// over the bar's first ring.
static void AddStrike(Mono& out, double hz, double level, double seconds, uint64_t seed) {
  Random rnd(seed);
  Biquad band = Biquad::BandPass(std::min(hz * 4.0, 7000.0), 1.2);
  // A third of the length as time constant leaves about 5 % of the level where the noise stops.
  double g = level, d = DecayCoef(seconds / 3.0);
  for (size_t i = 0; i < out.size() && i < Samples(seconds); ++i, g *= d)
    out[i] += static_cast<float>(band.Process(rnd.Signed()) * g);
}

Mono Celesta(double hz, double dur, double vel) {
  double k = Shorter(hz, 700.0, 0.5);
  // Nearly harmonic low partials, then the bar's own inharmonic modes that
  // die within a few tens of milliseconds: the bell-like sparkle of the attack.
  std::vector<Partial> p = {
      {1.0, 1.0, 1.4 * k},     {2.0, 0.5, 0.8 * k},     {3.0, 0.3, 0.45 * k},   {4.0, 0.18, 0.3 * k},
      {5.0, 0.1, 0.2 * k},
      {4.16, 0.12, 0.06 * k},  {5.43, 0.09, 0.04 * k},  {6.8, 0.06, 0.025 * k}, {9.2, 0.04, 0.015 * k},
  };
  Mono out = Struck(hz, p, vel, dur + 0.25, 0.35, 0.002);
  // The seed comes from the pitch alone, so a repeated note gets the same knock whatever was
  // rendered before it.
  AddStrike(out, hz, 0.06 * vel, 0.012, static_cast<uint64_t>(hz * 1000));
  return out;
}

Mono Glockenspiel(double hz, double dur, double vel) {
  double k = Shorter(hz, 1500.0, 0.4);
  std::vector<Partial> p = {
      {1.0, 1.0, 1.0 * k},     {2.76, 0.38, 0.35 * k},  {5.40, 0.18, 0.12 * k},
      {8.93, 0.09, 0.05 * k},  {13.3, 0.04, 0.02 * k},
  };
  Mono out = Struck(hz, p, vel, dur + 0.6, 0.5, 0.0015);
  AddStrike(out, hz, 0.1 * vel, 0.008, static_cast<uint64_t>(hz * 1000) + 1);
  return out;
}

Mono ChurchBell(double hz, double vel, Random& rnd) {
  // Each partial is shifted by up to 0.6 Hz either way. Braced lists are evaluated left to right,
  // so the draws follow the order of the rows, and reordering them changes the bell.
  auto beat = [&] { return rnd.Range(-0.6, 0.6); };
  std::vector<Partial> p = {
      {0.5, 0.55, 3.6, beat()},   {1.0, 0.45, 2.6, beat()},  {1.19, 0.40, 2.0, beat()},
      {1.5, 0.18, 1.5, beat()},   {2.0, 0.50, 1.3, beat()},  {2.51, 0.12, 0.7, beat()},
      {2.99, 0.10, 0.55, beat()}, {4.01, 0.05, 0.3, beat()}, {5.04, 0.025, 0.18, beat()},
  };
  return Struck(hz, p, vel, -1, 0, 0.004);
}

Mono Bass(double hz, double dur, double vel) {
  static const WaveTable table({1.0, 0.32, 0.10, 0.04});
  double release = 0.25;
  Mono out(Samples(dur + release), 0.0f);
  double phase = 0, inc = hz / kRate;
  size_t attack = Samples(0.012), hold = Samples(dur);
  double decay = DecayCoef(0.35), level = 1.0;
  OnePole smooth(900.0);
  for (size_t i = 0; i < out.size(); ++i) {
    // As level settles from 1.0 to 0.55, the envelope falls from 1.0 to 0.55 * 0.55 + 0.45 *
    // 0.3025, about 0.44.
    double env = level * 0.55 + 0.45 * level * level;  // pluck settling to a soft sustain
    level = level * decay + (1 - decay) * 0.55;
    if (i < attack) env *= Rise(static_cast<double>(i) / attack);
    if (i >= hold) env *= (1.0 - Rise(static_cast<double>(i - hold) / (out.size() - hold)));
    out[i] = static_cast<float>(smooth.Process(table.At(phase) * env * vel));
    phase += inc;
    if (phase >= 1.0) phase -= 1.0;
  }
  return out;
}

Mono Lead(double hz, double dur, double vel, Random& rnd) {
  static const WaveTable table({1.0, 0.3, 0.16, 0.09, 0.06, 0.04, 0.025});
  const WaveTable& sine = WaveTable::Sine();
  double release = 0.3;
  Mono out(Samples(dur + release), 0.0f);
  size_t attack = Samples(0.07), hold = Samples(dur);
  double phase = 0, vib = rnd.Unit();
  Biquad breath = Biquad::BandPass(std::min(hz * 2.0, 6000.0), 1.5);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    // No vibrato for the first 0.25 s, then growing to full depth at 0.65 s; at 0.45 s the depth
    // is half, 0.002.
    double depth = 0.004 * std::clamp((t - 0.25) / 0.4, 0.0, 1.0);  // about 7 cents
    double f = hz * (1.0 + depth * sine.At(vib));
    vib += 5.1 / kRate;
    if (vib >= 1.0) vib -= 1.0;
    double env = 1.0;
    if (i < attack) env = Rise(static_cast<double>(i) / attack);
    if (i >= hold) env = (1.0 - Rise(static_cast<double>(i - hold) / (out.size() - hold)));
    double noise = breath.Process(rnd.Signed()) * 0.18;
    out[i] = static_cast<float>((table.At(phase) + noise) * env * vel);
    // Adding up the momentary frequency keeps the wave continuous while the vibrato bends the
    // pitch.
    phase += f / kRate;
    if (phase >= 1.0) phase -= 1.0;
  }
  return out;
}

Stereo Pad(double hz, double dur, double vel, Random& rnd) {
  const WaveTable& sine = WaveTable::Sine();
  double attack = 0.6, release = 1.2;
  Stereo out(Samples(dur + release));
  static const double kCents[3] = {-7.0, 0.0, 6.0};
  BlepSaw saw[3] = {BlepSaw(rnd.Unit()), BlepSaw(rnd.Unit()), BlepSaw(rnd.Unit())};
  double ratio[3];
  // Cents become frequency ratios: at 440 Hz the outer saws run at about 438.2 and 441.5 Hz.
  for (int k = 0; k < 3; ++k) ratio[k] = Exp2(kCents[k] / 1200.0);
  SvfLowPass lowL, lowR;
  double cutoff = std::clamp(hz * 8.0, 1500.0, 5000.0);  // bowed strings keep their upper harmonics
  size_t nAttack = Samples(attack), hold = Samples(dur);
  double vib = rnd.Unit();
  for (size_t i = 0; i < out.Frames(); ++i) {
    double env = 1.0;
    if (i < nAttack) env = Rise(static_cast<double>(i) / nAttack);
    if (i >= hold) {
      double x = std::min(1.0, static_cast<double>(i - hold) / (out.Frames() - hold));
      // Multiplied into the attack, so a pad shorter than its 0.6 s attack goes on from the level
      // it had reached.
      env *= 1.0 - Rise(x);
    }
    // The filters are retuned every 32 samples, often enough for a slow envelope. The first pass,
    // at i = 0, sets them before any sample goes through.
    if ((i & 31) == 0) {
      lowL.SetCutoff(cutoff * (0.55 + 0.45 * env), 0.7);
      lowR.SetCutoff(cutoff * (0.55 + 0.45 * env) * 1.05, 0.7);
    }
    const double inc = hz * (1.0 + 0.0018 * sine.At(vib)) * (1.0 / kRate);
    vib += 4.3 / kRate;
    if (vib >= 1.0) vib -= 1.0;
    double a = saw[0].Next(inc * ratio[0]), b = saw[1].Next(inc * ratio[1]), c = saw[2].Next(inc * ratio[2]);
    // The middle saw goes to both sides at 0.6, while the flat one is heard only left and the
    // sharp one only right; that difference makes the width.
    out.l[i] = static_cast<float>(lowL.Process(a + 0.6 * b) * env * vel);
    out.r[i] = static_cast<float>(lowR.Process(c + 0.6 * b) * env * vel);
  }
  return out;
}

void MixIn(Stereo& out, const Mono& note, double start, double pan) {
  double gl, gr;
  PanGains(pan, &gl, &gr);
  // A negative start is moved to zero, not trimmed, so the note keeps its attack. Whatever runs
  // past the end of the mix is dropped, and the mix never grows.
  size_t at = Samples(std::max(0.0, start));
  for (size_t i = 0; i < note.size() && at + i < out.Frames(); ++i) {
    out.l[at + i] += static_cast<float>(note[i] * gl);
    out.r[at + i] += static_cast<float>(note[i] * gr);
  }
}

void MixIn(Stereo& out, const Stereo& note, double start) {
  size_t at = Samples(std::max(0.0, start));
  for (size_t i = 0; i < note.Frames() && at + i < out.Frames(); ++i) {
    out.l[at + i] += note.l[i];
    out.r[at + i] += note.r[i];
  }
}

void MixIn(Mono& out, const Mono& note, double start, double gain) {
  size_t at = Samples(std::max(0.0, start));
  for (size_t i = 0; i < note.size() && at + i < out.size(); ++i) out[at + i] += static_cast<float>(note[i] * gain);
}

}  // namespace soundgen
