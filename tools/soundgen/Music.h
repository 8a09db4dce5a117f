// The music tracks: a tune (melody and chords as text) arranged for a small
// ensemble of celesta, glockenspiel, flute-like lead, strings pad and bass.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Synth.h"

namespace soundgen {

enum class Voice { None, Celesta, Lead, Glockenspiel };

// How a track opens before its tune begins, so the three start apart.
enum class Opening {
  FallingCelesta,  // the pad swells while the celesta falls through the tonic
  BellPeal,        // the glockenspiel rings the tonic's notes in changes
  RisingOverBass,  // the bass walks from the start, the celesta climbs
};

// One pass through the tune and who plays what in it.
struct Section {
  Voice melody;
  int melodyShift;     // semitones added to the written melody
  Voice counter;       // arpeggios on the chords, or None
  double counterStep;  // units between arpeggio notes
  bool bass;
  double padLevel;
  Voice doubling = Voice::None;  // plays the melody again, an octave lower
};

struct TuneDef {
  std::string title;
  uint64_t seed;
  double unitSeconds;  // length of one score unit
  int unitsPerBar;
  std::string pickup;  // melody notes before each section's first bar
  std::string melody;
  std::string chords;
  std::string tonicChord;  // e.g. "G:6", held in the intro and the ending
  int introBars, outroBars;
  double bassStep;  // units between bass notes within a chord
  std::vector<Section> sections;
  Opening opening = Opening::FallingCelesta;
};

// The three tunes, in play order.
const std::vector<TuneDef>& Tunes();

// Renders the whole track, reverb and ending included, peak at -2 dBFS; it
// ends where its last notes have died away.
// Throws std::runtime_error when the tune's own data do not fit together.
Stereo RenderTune(const TuneDef& tune);

}  // namespace soundgen
