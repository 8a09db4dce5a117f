// Synthesises the player's sound effects and music tracks and writes them as
// Ogg Vorbis files into one folder: soundgen <output folder>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Effects.h"
#include "Music.h"
#include "OggWriter.h"
#include "SoundFigures.h"

namespace fs = std::filesystem;
using namespace soundgen;

namespace {

// One file to produce. Nothing is rendered until make is called, and both length bounds are
// inclusive.
struct Output {
  int id;
  const char* file;
  double minSeconds, maxSeconds;
  float quality;
  std::function<Stereo()> make;  // an empty right channel means mono
};

Stereo AsMono(Mono m) {
  Stereo s;
  s.l = std::move(m);
  return s;
}

// Decoded peaks stay under -1 dBFS (29204) with a margin for the codec.
constexpr int kPeakLimit = 28500;

struct Encoded {
  std::vector<uint8_t> bytes;
  SoundFigures figures;
};

// Renders the sound, checks it, then encodes and decodes it until the decoded peak fits under the
// limit. The returned figures are measured on the decoded samples, so they describe what a
// listener gets.
Encoded Encode(const Output& o, const std::string& title) {
  Stereo sound = o.make();
  const bool mono = sound.r.empty();
  const double seconds = static_cast<double>(sound.l.size()) / kRate;
  if (seconds < o.minSeconds || seconds > o.maxSeconds)
    throw std::runtime_error(std::string(o.file) + " is " + std::to_string(seconds) + " s long, outside its range");
  if (Peak(sound) <= 0) throw std::runtime_error(std::string(o.file) + " came out silent");
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<const Mono*> channels = {&sound.l};
    if (!mono) channels.push_back(&sound.r);
    // Adding the id gives each file its own number, the same on every run: 220 makes 0x514D00DC.
    std::vector<uint8_t> bytes = EncodeVorbis(channels, o.quality, 0x514D0000 + o.id, title);
    DecodedSound d = DecodeVorbis(bytes);
    if (d.channels != (mono ? 1 : 2) || d.rate != kRate || d.frames != static_cast<int64_t>(sound.l.size()))
      throw std::runtime_error(std::string(o.file) + " does not decode to what was encoded");
    if (d.peak <= kPeakLimit) return {std::move(bytes), MeasureSound(d.samples, d.channels, d.rate)};
    // Scales the rendered sound, not the decoded one, so codec losses do not pile up over the
    // attempts. A decoded peak of 30000 gives 0.98 * 28500 / 30000 = 0.931; the extra 2 % allows
    // for the next encoding overshooting a little differently.
    Scale(sound, 0.98 * kPeakLimit / d.peak);  // the codec overshot: a little quieter
  }
  throw std::runtime_error(std::string(o.file) + " keeps peaking above -1 dBFS");
}

// Writes beside the target and renames, so no half-written file is left.
void WriteAtomically(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::path tmp = path;
  // Appends to the whole name, as in bells01.ogg.part, so the temporary file shares the target's
  // folder and the rename need not cross file systems.
  tmp += ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream has to be tested
    // after this and before the rename.
    f.close();
    if (!f) {
      fs::remove(tmp);
      throw std::runtime_error("cannot write " + tmp.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp);
    throw std::runtime_error("cannot rename " + tmp.string() + ": " + ec.message());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen <output folder>\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const std::vector<TuneDef>& tunes = Tunes();
  // The index is copied because the parameter is gone when the inner lambda runs; the tune list
  // can be held by reference.
  auto music = [&](size_t k) { return [&tunes, k] { return RenderTune(tunes[k]); }; };
  const std::vector<Output> outputs = {
      {220, "bells01.ogg", 8, 20, 0.4f, [] { return AsMono(MakeBells()); }},
      {221, "push01.ogg", 0.1, 0.6, 0.5f, [] { return AsMono(MakeSwitchClick()); }},
      {222, "sparkles03.ogg", 0.5, 1.5, 0.5f, [] { return AsMono(MakeSparkCrackle()); }},
      {223, "hlopushka01.ogg", 1.0, 1.5, 0.5f, [] { return AsMono(MakeCrackerBang()); }},
      {224, "gramophone01.ogg", 3.0, 4.0, 0.4f, [] { return AsMono(MakeGramophoneStart()); }},
      {225, "footstep1.ogg", 0.2, 0.45, 0.5f, [] { return AsMono(MakeFootstep(1)); }},
      {226, "footstep2.ogg", 0.2, 0.45, 0.5f, [] { return AsMono(MakeFootstep(2)); }},
      {227, "qlem1.ogg", 90, 180, 0.45f, music(0)},
      {228, "qlem2.ogg", 90, 180, 0.45f, music(1)},
      {229, "qlem3.ogg", 90, 180, 0.45f, music(2)},
  };
  try {
    std::error_code ec;
    // The error code is not looked at, as the folder check that follows settles the matter,
    // whether the folder is new or was there before.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw std::runtime_error("cannot create the folder " + dir.string());
    // The first failure ends the run with exit code 1, and files finished before it stay in place.
    for (const Output& o : outputs) {
      // Ids from 227 on are music and take the title of the tune at id - 227, so 229 gets
      // tunes[2]. This has to agree with the music(k) in the same row. Effects are titled with
      // their file name without the extension.
      std::string title = o.id >= 227 ? tunes[o.id - 227].title : fs::path(o.file).stem().string();
      Encoded e = Encode(o, title);
      WriteAtomically(dir / o.file, e.bytes);
      std::printf("%s\n", FormatFigures(o.file, e.figures).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
