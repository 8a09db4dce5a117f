// Figures of a finished sound, measured on its decoded 16-bit samples: what
// the tool prints for each file and what the content tests hold in range.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

struct SoundFigures {
  double seconds = 0;
  double peakDb = -120;          // dBFS of the largest sample
  double rmsDb = -120;           // dBFS over the whole file
  double above2kHz = 0;          // share of the energy above 2 kHz, 0..1
  double below500Hz = 0;         // share of the energy below 500 Hz, 0..1
  double trailingSilence = 0;    // seconds at the end under -60 dBFS
  double onsetsPerSecond = 0;    // attacks in the part above 2 kHz
};

// samples: interleaved, `channels` per frame, at `rate` frames a second.
SoundFigures MeasureSound(const std::vector<int16_t>& samples, int channels, long rate);

// One line: "<name>: 12.0 s, peak -2.0 dBFS, RMS -18.3 dBFS, ...".
std::string FormatFigures(const std::string& name, const SoundFigures& f);

}  // namespace soundgen
