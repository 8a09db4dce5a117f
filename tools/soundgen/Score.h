// Tunes written as text: notes "G4:3" (pitch and length in units), rests
// "r:2", chords "G7:6" (root, quality, length); "|" marks bars.
#pragma once
#include <string>
#include <vector>

namespace soundgen {

struct ScoreNote {
  double at, len;  // units from the start of the line
  int pitch;       // MIDI number
};

struct ScoreChord {
  double at, len;
  int root;                // pitch class 0..11 (0 = C)
  std::vector<int> tones;  // semitones above the root
};

// Both throw std::runtime_error naming the bad token.
std::vector<ScoreNote> ParseMelody(const std::string& text, double* units);
std::vector<ScoreChord> ParseChords(const std::string& text, double* units);

}  // namespace soundgen
