#include "Effects.h"

#include <algorithm>
#include <cmath>

#include "Random.h"
#include "Voices.h"

namespace soundgen {

namespace {

// Adds `note` at `start` seconds into a loop of out.size() samples,
// wrapping everything that runs past the end round to the beginning.
void MixCircular(Mono& out, const Mono& note, double start, double gain) {
  const size_t n = out.size();
  const long long loop = static_cast<long long>(n);
  long long s = static_cast<long long>(std::floor(start * kRate + 0.5)) % loop;  // a start before 0 wraps too
  const size_t at = static_cast<size_t>(s < 0 ? s + loop : s);
  for (size_t i = 0; i < note.size(); ++i) out[(at + i) % n] += static_cast<float>(note[i] * gain);
}

// A short burst of filtered noise with an exponential decay.
Mono NoiseBurst(Random& rnd, double seconds, double decay, Biquad filter, double attack = 0.0005) {
  Mono out(Samples(seconds), 0.0f);
  double d = DecayCoef(decay), g = 1.0;
  size_t a = std::max<size_t>(1, Samples(attack));
  for (size_t i = 0; i < out.size(); ++i) {
    double ramp = i < a ? static_cast<double>(i) / a : 1.0;
    out[i] = static_cast<float>(filter.Process(rnd.Signed()) * g * ramp);
    g *= d;
  }
  return out;
}

// A sine whose pitch glides exponentially from hz0 to hz1, decaying.
Mono Thump(double hz0, double hz1, double glide, double decay, double seconds) {
  Mono out(Samples(seconds), 0.0f);
  double phase = 0, d = DecayCoef(decay), g = 1.0, k = DecayCoef(glide);
  double hz = hz0;
  size_t a = Samples(0.002);
  for (size_t i = 0; i < out.size(); ++i) {
    double ramp = i < a ? static_cast<double>(i) / a : 1.0;
    out[i] = static_cast<float>(WaveTable::Sine().At(phase) * g * ramp);
    phase += hz / kRate;
    phase -= std::floor(phase);
    hz = hz1 + (hz - hz1) * k;
    g *= d;
  }
  return out;
}

void LowPassInPlace(Mono& m, double hz) {
  Biquad f = Biquad::LowPass(hz, 0.707);
  for (float& v : m) v = static_cast<float>(f.Process(v));
}

void HighPassInPlace(Mono& m, double hz) {
  Biquad f = Biquad::HighPass(hz, 0.707);
  for (float& v : m) v = static_cast<float>(f.Process(v));
}

// Room reverb on a mono effect; the buffer grows by `tail` seconds first.
void AddRoom(Mono& m, double tail, double feedback, double damping, double wet) {
  m.resize(m.size() + Samples(tail), 0.0f);
  Reverb room(feedback, damping, 0);
  Mono dry = m;
  room.ProcessMono(dry, m, wet);
}

// One jingle bell of a sleigh-bell strap: a few inharmonic partials.
struct Jingle {
  double hz, r2, r3;
};

}  // namespace

Mono MakeBells() {
  Random rnd(0x5EB1E5);
  const size_t loop = Samples(kBellsLoopSeconds);
  Mono sleigh(loop, 0.0f), church(loop, 0.0f);

  std::vector<Jingle> strap;
  for (int k = 0; k < 14; ++k) strap.push_back({rnd.Range(2600, 4600), rnd.Range(1.46, 1.62), rnd.Range(2.2, 2.6)});
  // A jingle is the shell ringing bright and short plus the rattle of the
  // pellet inside, a burst of high noise.
  auto shake = [&](double t, double strength, int strikes, double spread) {
    for (int s = 0; s < strikes; ++s) {
      const Jingle& j = strap[rnd.Below(static_cast<int>(strap.size()))];
      double at = t + spread * rnd.Unit() * rnd.Unit();  // most strikes early in the shake
      double amp = strength * rnd.Range(0.25, 1.0);
      std::vector<Partial> p = {{1.0, 1.0, rnd.Range(0.035, 0.07)},
                                {j.r2, 0.6, rnd.Range(0.02, 0.05)},
                                {j.r3, 0.35, rnd.Range(0.015, 0.04)},
                                {j.r3 * 1.41, 0.15, rnd.Range(0.008, 0.02)}};
      MixCircular(sleigh, Struck(j.hz, p, amp, -1, 0, 0.0015), at, 1.0);
      MixCircular(sleigh, NoiseBurst(rnd, 0.03, 0.006, Biquad::BandPass(rnd.Range(5500, 8000), 1.4)), at,
                  0.5 * amp);
    }
  };
  // A trot: a strong shake on each step, a weak one after it and a light one
  // before the next, a longer shimmer every four seconds; the strength swells
  // and falls once per loop, so the loop joins smoothly.
  for (int beat = 0; beat < static_cast<int>(kBellsLoopSeconds * 2); ++beat) {
    double t = beat * 0.5;
    double swell = 0.75 + 0.25 * Cos(kTwoPi * t / kBellsLoopSeconds);
    shake(t + rnd.Range(-0.01, 0.01), swell, 9, 0.04);
    shake(t + 0.25 + rnd.Range(-0.01, 0.01), 0.6 * swell, 6, 0.03);
    shake(t + 0.375 + rnd.Range(-0.008, 0.008), 0.5 * swell, 5, 0.02);
    if (beat % 8 == 6) shake(t + 0.1, 0.4 * swell, 26, 0.35);
  }
  LowPassInPlace(sleigh, 9000);
  HighPassInPlace(sleigh, 1500);

  // Distant church bells on notes that sit with the music (C-major pentatonic);
  // far away only their upper partials carry.
  static const double kPeal[8] = {67, 64, 62, 60, 67, 62, 64, 60};
  for (int k = 0; k < 8; ++k)
    MixCircular(church, ChurchBell(NoteHz(kPeal[k]), 1.0, rnd), k * 1.5 + rnd.Range(0, 0.03), 1.0);
  LowPassInPlace(church, 3500);
  HighPassInPlace(church, 450);

  Mono dry(loop, 0.0f);
  Normalize(sleigh, 0.0);
  Normalize(church, 0.0);
  for (size_t i = 0; i < loop; ++i) dry[i] = sleigh[i] * 0.85f + church[i] * 0.12f;

  // The reverb runs over three passes of the loop; the last pass is kept,
  // so its tail already holds what rings on from the pass before.
  Reverb air(0.82, 0.4, 0);
  Mono three(loop * 3), wet(loop * 3, 0.0f);
  for (size_t i = 0; i < three.size(); ++i) three[i] = dry[i % loop];
  air.ProcessMono(three, wet, 1.5);
  Mono out(loop);
  for (size_t i = 0; i < loop; ++i) out[i] = dry[i] + wet[2 * loop + i];
  Normalize(out, -5.0);  // soft: it rings under the music all the time
  return out;
}

Mono MakeSwitchClick() {
  Random rnd(0xC11C);
  Mono out(Samples(0.3), 0.0f);
  // The catch of the lever.
  MixIn(out, NoiseBurst(rnd, 0.02, 0.002, Biquad::BandPass(2600, 1.8)), 0.004, 0.35);
  MixIn(out, Struck(1850, {{1.0, 1.0, 0.02}, {2.1, 0.5, 0.012}}, 0.12, -1, 0, 0.0005), 0.004);
  // The snap of the contact and the knock of the box.
  MixIn(out, NoiseBurst(rnd, 0.03, 0.0025, Biquad::BandPass(3400, 1.2)), 0.048, 1.0);
  MixIn(out, NoiseBurst(rnd, 0.04, 0.006, Biquad::BandPass(1100, 1.5)), 0.048, 0.6);
  MixIn(out, Thump(190, 150, 0.02, 0.035, 0.2), 0.048, 0.5);
  MixIn(out, Struck(620, {{1.0, 1.0, 0.03}, {1.7, 0.4, 0.02}}, 0.25, -1, 0, 0.0008), 0.048);
  MixIn(out, Struck(2750, {{1.0, 1.0, 0.06}, {1.51, 0.4, 0.03}}, 0.05, -1, 0, 0.0005), 0.049);
  // A small bounce of the contact.
  MixIn(out, NoiseBurst(rnd, 0.02, 0.0015, Biquad::BandPass(3000, 1.5)), 0.061, 0.3);
  LowPassInPlace(out, 10000);
  AddRoom(out, 0.0, 0.55, 0.5, 0.35);
  out.resize(Samples(0.3));
  FadeOut(out, 0.06);
  Normalize(out, -5.0);
  return out;
}

Mono MakeSparkCrackle() {
  Random rnd(0x5A4C);
  const double seconds = 1.0;
  Mono out(Samples(seconds), 0.0f);
  // Faint mains buzz under the sparks, flickering with them.
  static const WaveTable buzzWave({1.0, 0.5, 0.33, 0.25, 0.2, 0.16, 0.14, 0.12, 0.1, 0.09, 0.08, 0.07});
  Mono buzz(out.size());
  double phase = 0, flicker = 0.5;
  OnePole flickerSmooth(30);
  for (size_t i = 0; i < buzz.size(); ++i) {
    if (i % 200 == 0) flicker = rnd.Range(0.2, 1.0);
    buzz[i] = static_cast<float>(buzzWave.At(phase) * flickerSmooth.Process(flicker));
    phase += 100.0 / kRate;
    if (phase >= 1.0) phase -= 1.0;
  }
  HighPassInPlace(buzz, 250);
  MixIn(out, buzz, 0, 0.03);
  // Discharges come in bursts: a random walk sets the rate.
  double t = 0.01, rate = 40;
  while (t < seconds - 0.12) {
    rate = std::clamp(rate * rnd.Range(0.7, 1.45), 12.0, 160.0);
    t += -Log(1.0 - rnd.Unit()) / rate;
    double amp = rnd.Range(0.15, 1.0);
    amp *= amp;
    int sub = 1 + rnd.Below(4);
    for (int s = 0; s < sub; ++s) {
      double at = t + s * rnd.Range(0.0002, 0.0012);
      MixIn(out, NoiseBurst(rnd, 0.008, rnd.Range(0.0004, 0.0015), Biquad::HighPass(rnd.Range(1500, 3500), 0.8)), at,
            amp * rnd.Range(0.5, 1.0));
    }
    if (rnd.Unit() < 0.12)  // now and then a fatter zap
      MixIn(out, NoiseBurst(rnd, 0.03, rnd.Range(0.003, 0.006), Biquad::BandPass(rnd.Range(900, 1800), 1.2)), t,
            amp * 0.9);
  }
  LowPassInPlace(out, 9000);
  FadeIn(out, 0.006);
  FadeOut(out, 0.2);
  Normalize(out, -4.0);
  return out;
}

Mono MakeCrackerBang() {
  Random rnd(0xBA46);
  const double seconds = 1.3;
  Mono out(Samples(seconds), 0.0f);
  // The pop: a very short wide-band burst, a crack and a low thump.
  MixIn(out, NoiseBurst(rnd, 0.15, 0.012, Biquad::LowPass(6500, 0.7), 0.0006), 0.005, 1.0);
  MixIn(out, NoiseBurst(rnd, 0.05, 0.004, Biquad::BandPass(1600, 1.0), 0.0004), 0.005, 0.8);
  MixIn(out, Thump(150, 52, 0.03, 0.07, 0.4), 0.005, 0.9);
  // Paper streamers and confetti rustling down.
  Mono rustle(Samples(1.1), 0.0f);
  Biquad band = Biquad::BandPass(4200, 0.6);
  double grain = 0;
  for (size_t i = 0; i < rustle.size(); ++i) {
    double s = static_cast<double>(i) / kRate;
    double env = std::min(1.0, s / 0.06) * Exp(-s / 0.32);
    if (rnd.Unit() < 0.004) grain = rnd.Range(0.3, 1.0);
    grain *= 0.995;
    rustle[i] = static_cast<float>(band.Process(rnd.Signed()) * env * (0.25 + grain));
  }
  MixIn(out, rustle, 0.03, 0.22);
  LowPassInPlace(out, 11000);
  // An echo off the houses, duller than the pop.
  Mono echo = out;
  LowPassInPlace(echo, 2500);
  MixIn(out, echo, 0.19, 0.22);
  MixIn(out, echo, 0.41, 0.08);
  out.resize(Samples(seconds));
  AddRoom(out, 0.0, 0.78, 0.45, 0.5);
  out.resize(Samples(seconds));
  FadeOut(out, 0.35);
  Normalize(out, -1.5);
  return out;
}

Mono MakeGramophoneStart() {
  Random rnd(0x6A40);
  const double seconds = 3.8, needle = 1.33;
  Mono out(Samples(seconds), 0.0f);
  // Two turns of the crank, six ratchet clicks each, and the spring's groan.
  for (int turn = 0; turn < 2; ++turn) {
    double t0 = 0.05 + turn * 0.55;
    for (int c = 0; c < 6; ++c) {
      double at = t0 + c * 0.068 + rnd.Range(-0.006, 0.006);
      double amp = rnd.Range(0.5, 0.8);
      MixIn(out,
            Struck(rnd.Range(2100, 2400), {{1.0, 1.0, 0.005}, {1.58, 0.6, 0.004}, {2.37, 0.4, 0.003}}, amp, -1, 0,
                   0.0004),
            at);
      MixIn(out, NoiseBurst(rnd, 0.01, 0.0012, Biquad::BandPass(5000, 1.0)), at, amp * 0.4);
      MixIn(out, NoiseBurst(rnd, 0.02, 0.003, Biquad::BandPass(1300, 1.2)), at, amp * 0.8);  // the pawl's knock
    }
    Mono groan(Samples(0.45), 0.0f);
    Biquad body = Biquad::BandPass(460 + 60 * turn, 5.0);
    for (size_t i = 0; i < groan.size(); ++i) {
      double x = static_cast<double>(i) / groan.size();
      groan[i] = static_cast<float>(body.Process(rnd.Signed()) * Sin(kPi * x));
    }
    MixIn(out, groan, t0, 0.12);
  }
  // The needle drops: a soft knock and a short scratch.
  MixIn(out, Thump(95, 70, 0.05, 0.04, 0.25), needle, 0.55);
  MixIn(out, NoiseBurst(rnd, 0.1, 0.015, Biquad::LowPass(1500, 0.7), 0.001), needle, 0.4);
  MixIn(out, NoiseBurst(rnd, 0.2, 0.05, Biquad::BandPass(2600, 1.5), 0.003), needle + 0.01, 0.25);
  // Surface noise: hiss, crackle and the tick of the groove once a turn (78 rpm).
  Mono surface(Samples(seconds - needle), 0.0f);
  Biquad hissLow = Biquad::LowPass(5500, 0.7), hissHigh = Biquad::HighPass(300, 0.7);
  for (float& v : surface) v = static_cast<float>(hissLow.Process(hissHigh.Process(rnd.Signed())) * 0.05);
  double t = 0;
  while (true) {
    t += -Log(1.0 - rnd.Unit()) / 28.0;
    if (t >= seconds - needle) break;
    double amp = rnd.Range(0.05, 0.35);
    MixIn(surface, NoiseBurst(rnd, 0.004, 0.0004, Biquad::HighPass(1200, 0.7)), t, amp * amp * 3);
  }
  for (double tick = 0.3; tick < seconds - needle; tick += 60.0 / 78.0)
    MixIn(surface, NoiseBurst(rnd, 0.03, 0.004, Biquad::BandPass(700, 1.0)), tick, 0.25);
  FadeIn(surface, 0.05);
  MixIn(out, surface, needle + 0.02, 1.0);
  LowPassInPlace(out, 9000);
  FadeOut(out, 0.9);
  Normalize(out, -3.0);
  return out;
}

Mono MakeFootstep(int variant) {
  Random rnd(variant == 1 ? 0xF001 : 0xF002);
  const double seconds = 0.3;
  Mono out(Samples(seconds), 0.0f);
  // Snow crunch: thousands of tiny grain fractures; their density follows
  // the boot's roll from heel to toe.
  const bool firm = variant == 1;
  auto bump = [](double t, double at, double width) { return Exp(-((t - at) / width) * ((t - at) / width)); };
  auto density = [&](double t) {
    if (firm) return 1600 * bump(t, 0.05, 0.035) + 1000 * bump(t, 0.15, 0.045);
    return 1100 * bump(t, 0.09, 0.07);
  };
  const double lo = firm ? 1500 : 700, hi = firm ? 5500 : 2600;
  for (double t = 0.002; t < seconds - 0.03; t += 1.0 / 20000) {
    if (rnd.Unit() * 20000 >= density(t)) continue;
    double amp = rnd.Range(0.1, 1.0);
    amp *= amp;
    MixIn(out, NoiseBurst(rnd, 0.006, rnd.Range(0.0003, 0.0012), Biquad::BandPass(rnd.Range(lo, hi), 1.2)), t, amp);
  }
  if (!firm) {  // dry cold snow squeaks under the sole
    for (int k = 0; k < 4; ++k) {
      double hz = rnd.Range(850, 1350), at = rnd.Range(0.05, 0.16);
      MixIn(out, Struck(hz, {{1.0, 1.0, 0.012}, {2.0, 0.3, 0.008}}, 0.35, 0.01, 0.006, 0.003), at);
    }
  }
  // The press of the boot: a dull low push.
  Mono press = NoiseBurst(rnd, 0.1, firm ? 0.025 : 0.04, Biquad::LowPass(firm ? 260 : 200, 0.7), 0.006);
  MixIn(out, press, 0.004, firm ? 2.5 : 3.0);
  HighPassInPlace(out, 60);
  LowPassInPlace(out, firm ? 8000 : 6000);
  FadeIn(out, 0.002);
  FadeOut(out, 0.06);
  Normalize(out, firm ? -7.0 : -8.0);  // soft steps, many of them
  return out;
}

}  // namespace soundgen
