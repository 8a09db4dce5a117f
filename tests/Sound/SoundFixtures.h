// Sound files made by the tests: Ogg Vorbis tones, Wave files, decoding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

// Interleaved 16-bit samples of a tone: a cosine of `hz` with a slow
// amplitude swell, so that no two stretches look alike.
std::vector<int16_t> Tone(int frames, int channels, int rate, float hz, float amplitude = 0.5f);

// Encodes interleaved 16-bit samples as Ogg Vorbis.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate);

// Decodes an Ogg Vorbis file with vorbisfile, as 16-bit little-endian samples.
std::vector<int16_t> DecodeOgg(const std::string& path);

// A RIFF WAVE file: header with a "fmt " chunk of `fmtBytes` and a data chunk.
std::vector<uint8_t> MakeWave(const std::vector<int16_t>& samples, int channels, int rate);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes an Ogg tone file and returns its path.
std::string WriteOggTone(const std::string& dir, const std::string& name, int frames, int channels, int rate,
                         float hz);

// Whether the log holds `text`.
bool LogHas(const std::string& text);
int LogCount(const std::string& text);

// Waits up to `seconds` for `cond`, polling.
template <class F>
bool WaitFor(F&& cond, double seconds);

}  // namespace soundtest

#include <chrono>
#include <thread>
template <class F>
bool soundtest::WaitFor(F&& cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}
