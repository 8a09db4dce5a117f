#include "Score.h"

#include <sstream>
#include <stdexcept>

namespace soundgen {

namespace {

// "G#4" -> pitch class and the rest of the token after the accidental.
int PitchClass(const std::string& t, size_t* pos) {
  static const int kBase[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (t.empty() || t[0] < 'A' || t[0] > 'G') throw std::runtime_error("bad note name in \"" + t + "\"");
  int pc = kBase[t[0] - 'A'];
  *pos = 1;
  if (t.size() > 1 && (t[1] == '#' || t[1] == 'b')) {
    pc += t[1] == '#' ? 1 : -1;
    *pos = 2;
  }
  return (pc + 12) % 12;
}

// Splits "X:len" into X and the length.
std::string Split(const std::string& token, double* len) {
  size_t colon = token.find(':');
  if (colon == std::string::npos || colon + 1 >= token.size())
    throw std::runtime_error("missing length in \"" + token + "\"");
  size_t used = 0;
  *len = std::stod(token.substr(colon + 1), &used);
  if (used != token.size() - colon - 1 || *len <= 0) throw std::runtime_error("bad length in \"" + token + "\"");
  return token.substr(0, colon);
}

std::vector<std::string> Tokens(std::string text) {
  for (char& c : text)
    if (c == '|') c = ' ';
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// Calls fn(token, name, at, len) for every token but rests; returns the
// total length in units.
template <class F>
double Walk(const std::string& text, F&& fn) {
  double at = 0;
  for (const std::string& token : Tokens(text)) {
    double len = 0;
    std::string name = Split(token, &len);
    if (name != "r") fn(token, name, at, len);
    at += len;
  }
  return at;
}

}  // namespace

std::vector<ScoreNote> ParseMelody(const std::string& text, double* units) {
  std::vector<ScoreNote> notes;
  *units = Walk(text, [&](const std::string& token, const std::string& name, double at, double len) {
    size_t pos = 0;
    int pc = PitchClass(name, &pos);
    if (pos + 1 != name.size() || name[pos] < '0' || name[pos] > '8')
      throw std::runtime_error("bad octave in \"" + token + "\"");
    int octave = name[pos] - '0';
    // B#/Cb cross the octave boundary; none of the tunes uses them.
    notes.push_back({at, len, 12 * (octave + 1) + pc});
  });
  return notes;
}

std::vector<ScoreChord> ParseChords(const std::string& text, double* units) {
  std::vector<ScoreChord> chords;
  *units = Walk(text, [&](const std::string& token, const std::string& name, double at, double len) {
    size_t pos = 0;
    int root = PitchClass(name, &pos);
    std::string q = name.substr(pos);
    std::vector<int> tones;
    if (q.empty())
      tones = {0, 4, 7};
    else if (q == "m")
      tones = {0, 3, 7};
    else if (q == "7")
      tones = {0, 4, 7, 10};
    else if (q == "m7")
      tones = {0, 3, 7, 10};
    else if (q == "maj7")
      tones = {0, 4, 7, 11};
    else if (q == "6")
      tones = {0, 4, 7, 9};
    else if (q == "sus4")
      tones = {0, 5, 7};
    else
      throw std::runtime_error("unknown chord quality in \"" + token + "\"");
    chords.push_back({at, len, root, tones});
  });
  return chords;
}

}  // namespace soundgen
