// The instruments of the music and the bells: each renders one note into a
// buffer of its own length, which the caller mixes in at the note's time.
#pragma once
#include <vector>

#include "Random.h"
#include "Synth.h"

namespace soundgen {

// A decaying sine partial of a struck tone.
struct Partial {
  double ratio;  // of the fundamental
  double amp;
  double decay;  // seconds to 1/e
  double detuneHz = 0;
};

// A struck tone from partials; after `holdSeconds` the tone is damped with
// time constant `dampSeconds` (a negative hold lets it ring out).
Mono Struck(double hz, const std::vector<Partial>& partials, double gain, double holdSeconds, double dampSeconds,
            double attackSeconds);

// Celesta: soft hammer on a bar over a resonator, nearly harmonic.
Mono Celesta(double hz, double dur, double vel);
// Glockenspiel: bright steel bar, inharmonic partials, short.
Mono Glockenspiel(double hz, double dur, double vel);
// Tuned church bell (hum, prime, tierce, quint, nominal), beating slightly.
Mono ChurchBell(double hz, double vel, Random& rnd);
// Soft round bass with a short pluck.
Mono Bass(double hz, double dur, double vel);
// Breathy flute-like lead with a delayed vibrato.
Mono Lead(double hz, double dur, double vel, Random& rnd);
// Strings pad: three detuned band-limited saws through a low pass, spread
// across the stereo field.
Stereo Pad(double hz, double dur, double vel, Random& rnd);

// Mixes `note` into `out` from `start` seconds, panned (0 left .. 1 right).
void MixIn(Stereo& out, const Mono& note, double start, double pan);
void MixIn(Stereo& out, const Stereo& note, double start);
void MixIn(Mono& out, const Mono& note, double start, double gain = 1.0);

}  // namespace soundgen
