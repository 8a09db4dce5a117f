// Ogg Vorbis encoding with libvorbisenc (fixed stream serial, no clock),
// and decoding back with vorbisfile to check what was written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Synth.h"

namespace soundgen {

// channels: one buffer per channel, all of equal length, samples in [-1, 1].
// Throws std::runtime_error when the encoder refuses.
std::vector<uint8_t> EncodeVorbis(const std::vector<const Mono*>& channels, float quality, int serial,
                                  const std::string& title);

struct DecodedSound {
  int channels = 0;
  long rate = 0;
  int64_t frames = 0;
  int peak = 0;  // largest absolute 16-bit sample
  std::vector<int16_t> samples;  // interleaved
};

// Throws std::runtime_error when the bytes are not a readable Vorbis stream.
DecodedSound DecodeVorbis(const std::vector<uint8_t>& bytes);

}  // namespace soundgen
