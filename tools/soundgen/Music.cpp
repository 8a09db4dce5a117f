/*
 * Renders a tune definition into a finished stereo track. The melody, pickup and chord strings are
 * parsed and checked against each other, then laid out as an opening, one pass of the tune per
 * section and a held ending. Positions stay in score units until Clock turns them into seconds.
 * The notes are summed into one buffer, and reverb, normalising and the final cut follow in that
 * order. One seeded generator feeds timing, loudness and some voices, so adding or moving a random
 * draw changes what comes after it.
 */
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
      // The % of a negative number is negative or zero in C++, hence the second wrap. Pitch class
      // 0 over low 53 gives -53 % 12 = -5, then 7, so p is 60.
      int pc = (c.root + t) % 12, p = low + ((pc - low) % 12 + 12) % 12;
      v.push_back(p);
    }
    std::sort(v.begin(), v.end());
    if (v.front() != low) continue;  // each inversion once, by its lowest note
    // Sums how far each note lies from the nearest note of the last voicing, or from 60 when there
    // is none. For a first chord with root 0 and tones 0, 4, 7, the voicing 55, 60, 64 costs 9 and
    // beats 60, 64, 67 at 11. On a tie the lower voicing stays.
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

// Joins neighbouring chords of equal root and tones that touch in time. Without it the pad would
// be struck again and the bass and counter patterns would restart in the middle of a held harmony.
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

// Score time (units from the start of the track) to seconds: steady, then
// slowing by a quarter over the last two bars of the tune into the ending.
struct Clock {
  double unit, ritStart, ritUnits;
  double operator()(double x) const {
    if (x <= ritStart) return x * unit;
    double d = std::min(x - ritStart, ritUnits);
    // The length of a unit grows linearly from 1 to 1.25 times its normal value, and this is the
    // integral. With unit 0.5, ritStart 100 and ritUnits 8, position 108 falls at 0.5 * (100 + 8 +
    // 1) = 54.5 s, not 54. Later units keep the slow tempo, so time has no jump at the join.
    double t = unit * (ritStart + d + 0.25 * d * d / (2 * ritUnits));
    if (x > ritStart + ritUnits) t += unit * 1.25 * (x - ritStart - ritUnits);
    return t;
  }
};

// Cuts the track where it has died away to -60 dBFS (a little after the last
// 10 ms that still sound louder) and fades the cut, so it ends on the decay
// of its last notes instead of seconds of silence.
void EndWithTheDecay(Stereo& out) {
  const size_t win = Samples(0.01);
  const double floor = DbToGain(-60.0);
  size_t end = 0;
  for (size_t at = 0; at + win <= out.Frames(); at += win) {
    double sum = 0;
    for (size_t i = at; i < at + win; ++i) sum += std::max(out.l[i] * out.l[i], out.r[i] * out.r[i]);
    if (std::sqrt(sum / win) > floor) end = at + win;
  }
  end = std::min(out.Frames(), end + Samples(0.15));
  out.l.resize(end);
  out.r.resize(end);
  FadeOut(out, 0.4);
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
  if (pickupUnits + 4 > tune.introBars * tune.unitsPerBar)
    throw std::runtime_error(tune.title + ": the intro has no room before the pickup");

  // Units from the track start: with 4-unit bars, two intro bars, a 32-unit melody, two sections
  // and two outro bars, the ending starts at 72, the score ends at 80 and the slowing runs from 64
  // to 72.
  const double bar = tune.unitsPerBar;
  const double introUnits = tune.introBars * bar;
  const double outroUnits = introUnits + tune.sections.size() * melodyUnits;
  const double endUnits = outroUnits + tune.outroBars * bar;
  const Clock clock{tune.unitSeconds, outroUnits - 2 * bar, 2 * bar};
  auto span = [&](double x, double len) { return clock(x + len) - clock(x); };
  Mixer mix(clock(endUnits) + kTailSeconds, tune.seed);
  Random& rnd = mix.rnd;
  auto when = [&](double x) { return clock(x) + rnd.Range(-0.006, 0.006); };

  // Carried from one pad chord to the next through intro, sections and ending, so the chords must
  // be played in score order for the voices to move by small steps.
  std::vector<int> voiced;
  auto pad = [&](const ScoreChord& c, double x, double len, double level) {
    voiced = Voicing(c, voiced);
    for (int p : voiced) MixIn(mix.out, Pad(NoteHz(p), span(x, len), 0.05 * level, rnd), clock(x));
  };
  auto bassNote = [&](int pitch, double x, double len, double vel) {
    MixIn(mix.out, Bass(NoteHz(pitch), span(x, len) * 0.92, vel), when(x), 0.5);
  };

  ScoreChord home = tonic[0];
  const double introEnd = introUnits - pickupUnits - 1;  // the intro's notes end before the pickup
  switch (tune.opening) {
    case Opening::FallingCelesta: {
      // The tonic swells in the pad while the celesta falls through it,
      // spread in whole units.
      pad(home, 0.0, introUnits - 0.5, 0.8);
      std::vector<int> down = Spread(home, 72, 92);
      std::reverse(down.begin(), down.end());
      const int count = static_cast<int>(down.size());
      const double first = 1.0, room = introUnits - pickupUnits - first - 2;
      // Whole units, at least 2 apart. With 16 intro units, a 1-unit pickup and six notes, room is
      // 12 and 12 / 5 rounds down to 2, giving notes at 1, 3, 5, 7, 9 and 11. In a shorter intro
      // the loop stops at introEnd and the lowest notes drop out.
      const double step = std::max(2.0, std::floor(room / std::max(1, count - 1)));
      for (int k = 0; k < count && first + k * step < introEnd; ++k)
        mix.Play(Voice::Celesta, when(first + k * step), down[k], span(first + k * step, step),
                 0.16 * (1.0 - 0.04 * k), 0.35);
      break;
    }
    case Opening::BellPeal: {
      // Four bells of the tonic rung in changes, one a unit, over a soft pad
      // that enters with the second round; the bass joins for the last bar.
      std::vector<int> bells = Spread(home, 79, 93);
      std::reverse(bells.begin(), bells.end());
      bells.resize(std::min<size_t>(bells.size(), 4));
      static const int kChanges[3][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {1, 3, 0, 2}};
      int k = 0;
      for (double x = 0.5; x < introEnd; x += 1.0, ++k) {
        // Each row is one round of four strokes, and the rows repeat after twelve. The clamp
        // repeats the lowest bell when the chord gives fewer than four.
        int idx = std::min<int>(kChanges[(k / 4) % 3][k % 4], static_cast<int>(bells.size()) - 1);
        mix.Play(Voice::Glockenspiel, when(x), bells[idx], span(x, 1.0), 0.15 * (k % 4 == 0 ? 1.1 : 1.0), 0.62);
      }
      pad(home, 4.0, introUnits - 4.5, 0.6);
      bassNote(BassPitch(home.root), introUnits - bar, bar, 0.26);
      break;
    }
    case Opening::RisingOverBass: {
      // The bass walks root and fifth from the first beat; the celesta climbs
      // the tonic above it and the pad comes in under the climb.
      for (double x = 0; x + bar / 2 <= introUnits - pickupUnits + 1e-9; x += bar / 2) {
        int root = BassPitch(home.root), pitch = std::fmod(x, bar) == 0 ? root : root + 7;
        // A fifth above 52 drops an octave to stay in the bass register: root 48 gives 55, played
        // as 43, while root 45 keeps 52.
        if (pitch > 52) pitch -= 12;
        bassNote(pitch, x, bar / 2, std::fmod(x, bar) == 0 ? 0.3 : 0.22);
      }
      std::vector<int> up = Spread(home, 67, 86);
      const double first = bar, step = std::max(1.0, std::floor((introEnd - first) / std::max<size_t>(1, up.size())));
      for (size_t k = 0; k < up.size() && first + k * step < introEnd; ++k)
        mix.Play(Voice::Celesta, when(first + k * step), up[k], span(first + k * step, step), 0.13 + 0.01 * k,
                 0.4);
      pad(home, bar, introUnits - bar - 0.5, 0.7);
      break;
    }
  }

  for (size_t s = 0; s < tune.sections.size(); ++s) {
    const Section& sec = tune.sections[s];
    const double x0 = introUnits + s * melodyUnits;
    const double lead = MelodyLevel(sec.melody);
    // The pickup sounds before x0, over the end of the previous section or, for the first section,
    // in the space the intro leaves free.
    for (const ScoreNote& n : pickup) {
      double x = x0 - pickupUnits + n.at;
      mix.Play(sec.melody, when(x), n.pitch + sec.melodyShift, span(x, n.len), lead * 0.9, Pan(sec.melody));
    }
    for (const ScoreNote& n : melody) {
      const double x = x0 + n.at, accent = std::fmod(n.at, tune.unitsPerBar) == 0 ? 1.06 : 0.94;
      // Each four-bar phrase swells a little towards its middle.
      const double phrase = std::fmod(n.at, 4 * bar) / (4 * bar);
      double vel = lead * accent * (0.92 + 0.12 * Sin(kPi * phrase)) * rnd.Range(0.95, 1.03);
      mix.Play(sec.melody, when(x), n.pitch + sec.melodyShift, span(x, n.len), vel, Pan(sec.melody));
      if (sec.doubling != Voice::None)
        mix.Play(sec.doubling, when(x), n.pitch + sec.melodyShift - 12, span(x, n.len),
                 MelodyLevel(sec.doubling) * 0.6 * accent, 0.62);
    }
    for (const ScoreChord& c : chords) {
      const double x = x0 + c.at;
      pad(c, x, c.len, sec.padLevel);
      if (sec.bass) {
        int k = 0;
        // k restarts with each chord, so its first bass note is the root. The last note is cut to
        // fit: a 4-unit chord with step 1.5 gets 1.5, 1.5 and 1. The step must be above zero or
        // the loop does not end.
        for (double d = 0; d < c.len - 1e-9; d += tune.bassStep, ++k) {
          int root = BassPitch(c.root), pitch = k % 2 == 0 ? root : root + 7;
          if (pitch > 52) pitch -= 12;
          bassNote(pitch, x + d, std::min(tune.bassStep, c.len - d), k % 2 == 0 ? 0.3 : 0.24);
        }
      }
      if (sec.counter != Voice::None) {
        bool glock = sec.counter == Voice::Glockenspiel;
        std::vector<int> tones = glock ? Spread(c, 79, 93) : Spread(c, 72, 86);  // above the lead
        static const int kPattern[6] = {0, 1, 2, 3, 2, 1};
        int k = 0;
        for (double d = 0; d < c.len - 1e-9; d += sec.counterStep, ++k) {
          // A chord with fewer than four tones in the range repeats its top tone here instead of
          // reading past the end.
          int idx = std::min<int>(kPattern[k % 6], static_cast<int>(tones.size()) - 1);
          double vel = (glock ? 0.09 : 0.12) * (k == 0 ? 1.1 : 1.0) * rnd.Range(0.9, 1.05);
          mix.Play(sec.counter, when(x + d), tones[idx], span(x + d, sec.counterStep), vel, glock ? 0.7 : 0.3);
        }
      }
    }
  }

  // Ending: the tonic held, the bass on its root, the celesta rising to rest.
  const double ending = endUnits - outroUnits;
  pad(home, outroUnits, ending, 0.9);
  bassNote(BassPitch(home.root), outroUnits, ending, 0.3);
  std::vector<int> up = Spread(home, 67, 86);
  // Each note enters 1.5 units after the one below and is held to endUnits, so they pile up into
  // the full chord.
  for (size_t k = 0; k < up.size(); ++k) {
    double x = outroUnits + k * 1.5;
    mix.Play(Voice::Celesta, when(x), up[k], span(x, endUnits - x), 0.14, 0.35 + 0.05 * (k % 3));
  }

  Stereo& out = mix.out;
  Stereo wet(out.Frames());
  Reverb hall(0.86, 0.2, 23);
  hall.Process(out, wet, 1.1);
  for (size_t i = 0; i < out.Frames(); ++i) {
    out.l[i] += wet.l[i];
    out.r[i] += wet.r[i];
  }
  FadeIn(out, 0.005);
  Normalize(out, -2.0);
  // Must follow Normalize: the -60 dB floor is absolute, so cutting first would end the track at a
  // point that depends on its raw level.
  EndWithTheDecay(out);
  return out;
}

}  // namespace soundgen
