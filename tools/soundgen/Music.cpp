#include "Music.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Random.h"
#include "Score.h"
#include "Voices.h"

namespace soundgen {

namespace {

constexpr double kTailSeconds = 5.0;

struct Mixer {
  Stereo out;
  Random rnd;
  Mixer(double seconds, uint64_t seed) : out(Samples(seconds)), rnd(seed) {}

  void Play(Voice v, double start, int pitch, double dur, double vel, double pan) {
    double hz = NoteHz(pitch);
    switch (v) {
      case Voice::Celesta:
        MixIn(out, Celesta(hz, dur, vel), start, pan);
        break;
      case Voice::Glockenspiel:
        MixIn(out, Glockenspiel(hz, dur, vel), start, pan);
        break;
      case Voice::Lead:
        MixIn(out, Lead(hz, dur, vel, rnd), start, pan);
        break;
      case Voice::None:
        break;
    }
  }
};

double MelodyLevel(Voice v) {
  switch (v) {
    case Voice::Celesta:
      return 0.5;
    case Voice::Lead:
      return 0.3;
    case Voice::Glockenspiel:
      return 0.25;
    case Voice::None:
      break;
  }
  return 0;
}

double Pan(Voice v) { return v == Voice::Lead ? 0.56 : v == Voice::Celesta ? 0.42 : 0.68; }

// Close voicing of the chord in the pad's register, nearest to the last one.
std::vector<int> Voicing(const ScoreChord& c, const std::vector<int>& last) {
  std::vector<int> best;
  int bestCost = 1 << 30;
  for (int low = 53; low < 66; ++low) {
    std::vector<int> v;
    for (int t : c.tones) {
      int pc = (c.root + t) % 12, p = low + ((pc - low) % 12 + 12) % 12;
      v.push_back(p);
    }
    std::sort(v.begin(), v.end());
    if (v.front() != low) continue;  // each inversion once, by its lowest note
    int cost = 0;
    for (int p : v) {
      int nearest = 1 << 20;
      for (int q : last) nearest = std::min(nearest, std::abs(p - q));
      cost += last.empty() ? std::abs(p - 60) : nearest;
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = v;
    }
  }
  return best;
}

// Chord tones ascending within [lo, hi).
std::vector<int> Spread(const ScoreChord& c, int lo, int hi) {
  std::vector<int> out;
  for (int p = lo; p < hi; ++p)
    for (int t : c.tones)
      if ((p - c.root - t) % 12 == 0) out.push_back(p);
  return out;
}

int BassPitch(int pc) { return 40 + ((pc - 40) % 12 + 12) % 12; }  // E2..D#3

std::vector<ScoreChord> Merge(const std::vector<ScoreChord>& in) {
  std::vector<ScoreChord> out;
  for (const ScoreChord& c : in) {
    if (!out.empty() && out.back().root == c.root && out.back().tones == c.tones &&
        std::fabs(out.back().at + out.back().len - c.at) < 1e-9)
      out.back().len += c.len;
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

Stereo RenderTune(const TuneDef& tune) {
  double melodyUnits = 0, chordUnits = 0, pickupUnits = 0, tonicUnits = 0;
  std::vector<ScoreNote> melody = ParseMelody(tune.melody, &melodyUnits);
  std::vector<ScoreNote> pickup = ParseMelody(tune.pickup, &pickupUnits);
  std::vector<ScoreChord> chords = Merge(ParseChords(tune.chords, &chordUnits));
  std::vector<ScoreChord> tonic = ParseChords(tune.tonicChord, &tonicUnits);
  if (std::fabs(melodyUnits - chordUnits) > 1e-9)
    throw std::runtime_error(tune.title + ": melody and chords differ in length");
  if (std::fmod(melodyUnits, tune.unitsPerBar) != 0)
    throw std::runtime_error(tune.title + ": the tune does not fill whole bars");
  if (tonic.size() != 1 || chords.empty() || melody.empty() || tune.sections.empty())
    throw std::runtime_error(tune.title + ": incomplete tune");
  if (pickupUnits > tune.introBars * tune.unitsPerBar)
    throw std::runtime_error(tune.title + ": the pickup is longer than the intro");

  const double u = tune.unitSeconds, bar = tune.unitsPerBar * u;
  const double introEnd = tune.introBars * bar;
  const double outroStart = introEnd + tune.sections.size() * melodyUnits * u;
  const double end = outroStart + tune.outroBars * bar;
  Mixer mix(end + kTailSeconds, tune.seed);
  Random& rnd = mix.rnd;
  auto jitter = [&] { return rnd.Range(-0.006, 0.006); };

  std::vector<int> voiced;
  auto pad = [&](const ScoreChord& c, double start, double dur, double level) {
    voiced = Voicing(c, voiced);
    for (int p : voiced) MixIn(mix.out, Pad(NoteHz(p), dur, 0.05 * level, rnd), start);
  };
  auto bassNote = [&](int pitch, double start, double dur, double vel) {
    MixIn(mix.out, Bass(NoteHz(pitch), dur, vel), start, 0.5);
  };

  // Intro: the tonic swells in the pad while the celesta falls through it.
  ScoreChord home = tonic[0];
  pad(home, 0.0, introEnd - 0.3, 0.8);
  std::vector<int> down = Spread(home, 72, 92);
  std::reverse(down.begin(), down.end());
  int steps = static_cast<int>((introEnd - pickupUnits * u) / (2 * u)) - 1;
  for (int k = 0; k < steps && k < static_cast<int>(down.size()); ++k)
    mix.Play(Voice::Celesta, 0.6 + k * 2 * u + jitter(), down[k], 2 * u, 0.16 * (1.0 - 0.04 * k), 0.35);

  for (size_t s = 0; s < tune.sections.size(); ++s) {
    const Section& sec = tune.sections[s];
    const double t0 = introEnd + s * melodyUnits * u;
    const double lead = MelodyLevel(sec.melody);
    for (const ScoreNote& n : pickup)
      mix.Play(sec.melody, t0 - (pickupUnits - n.at) * u + jitter(), n.pitch + sec.melodyShift, n.len * u, lead * 0.9,
               Pan(sec.melody));
    for (const ScoreNote& n : melody) {
      double accent = std::fmod(n.at, tune.unitsPerBar) == 0 ? 1.06 : 0.94;
      double vel = lead * accent * rnd.Range(0.93, 1.03);
      mix.Play(sec.melody, t0 + n.at * u + jitter(), n.pitch + sec.melodyShift, n.len * u, vel, Pan(sec.melody));
      if (sec.doubling != Voice::None)
        mix.Play(sec.doubling, t0 + n.at * u + jitter(), n.pitch + sec.melodyShift - 12, n.len * u,
                 MelodyLevel(sec.doubling) * 0.6 * accent, 0.62);
    }
    for (const ScoreChord& c : chords) {
      const double start = t0 + c.at * u;
      pad(c, start, c.len * u, sec.padLevel);
      if (sec.bass) {
        int k = 0;
        for (double x = 0; x < c.len - 1e-9; x += tune.bassStep, ++k) {
          int root = BassPitch(c.root), pitch = k % 2 == 0 ? root : root + 7;
          if (pitch > 52) pitch -= 12;
          double len = std::min(tune.bassStep, c.len - x);
          bassNote(pitch, start + x * u + jitter(), len * u * 0.92, k % 2 == 0 ? 0.3 : 0.24);
        }
      }
      if (sec.counter != Voice::None) {
        bool glock = sec.counter == Voice::Glockenspiel;
        std::vector<int> tones = glock ? Spread(c, 79, 93) : Spread(c, 67, 81);
        static const int kPattern[6] = {0, 1, 2, 3, 2, 1};
        int k = 0;
        for (double x = 0; x < c.len - 1e-9; x += sec.counterStep, ++k) {
          int idx = std::min<int>(kPattern[k % 6], static_cast<int>(tones.size()) - 1);
          double vel = (glock ? 0.09 : 0.12) * (k == 0 ? 1.1 : 1.0) * rnd.Range(0.9, 1.05);
          mix.Play(sec.counter, start + x * u + jitter(), tones[idx], sec.counterStep * u, vel, glock ? 0.7 : 0.3);
        }
      }
    }
  }

  // Ending: the tonic held, the bass on its root, the celesta rising to rest.
  pad(home, outroStart, end - outroStart, 0.9);
  bassNote(BassPitch(home.root), outroStart, end - outroStart, 0.3);
  std::vector<int> up = Spread(home, 67, 86);
  for (size_t k = 0; k < up.size(); ++k)
    mix.Play(Voice::Celesta, outroStart + k * u * 1.5 + jitter(), up[k], end - outroStart, 0.14, 0.35 + 0.05 * (k % 3));

  Stereo& out = mix.out;
  Stereo wet(out.Frames());
  Reverb hall(0.86, 0.3, 23);
  hall.Process(out, wet, 1.0);
  for (size_t i = 0; i < out.Frames(); ++i) {
    out.l[i] += wet.l[i];
    out.r[i] += wet.r[i];
  }
  FadeIn(out, 0.005);
  FadeOut(out, 2.5);
  Normalize(out, -2.0);
  return out;
}

}  // namespace soundgen
