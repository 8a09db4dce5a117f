// The generated sounds, found through the player's manifest and decoded by
// the Ogg reader the player uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Sound/SoundRead.h"
#include "SoundFigures.h"

namespace {

struct SoundCase {
  unsigned id;
  const char* name;
  int channels;  // positional effects are mono, music is stereo
  double minSeconds, maxSeconds;
};

// Both the parameterised test and OneShotsAndTracksStartAndEndQuietly run over this table, so a
// new row is covered by the two at once. The id must match a line of the manifest, and the name
// must be the end of the path given there.
const SoundCase kSounds[] = {
    {220, "bells01.ogg", 1, 8, 20},       {221, "push01.ogg", 1, 0.15, 0.5},  {222, "sparkles03.ogg", 1, 0.6, 1.5},
    {223, "hlopushka01.ogg", 1, 1, 1.5},  {224, "gramophone01.ogg", 1, 3, 4}, {225, "footstep1.ogg", 1, 0.15, 0.5},
    {226, "footstep2.ogg", 1, 0.15, 0.5}, {227, "qlem1.ogg", 2, 90, 180},     {228, "qlem2.ogg", 2, 90, 180},
    {229, "qlem3.ogg", 2, 90, 180},
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints as "220
// bells01.ogg" and not as raw bytes.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.id << " " << c.name; }

constexpr int kMinusOneDb = 29204;  // 32768 * 10^(-1/20)

struct Pcm {
  WAVEFORMATEX format{};
  std::vector<int16_t> samples;  // interleaved
  // Samples are interleaved, so 176400 of them in stereo at 44100 Hz are 2 s. A Pcm that failed to
  // decode has a zero format and gives no usable number; check that samples is not empty first.
  double Seconds() const { return double(samples.size()) / format.nChannels / format.nSamplesPerSec; }
};

// The file the manifest line "RCDATA <id> build:<path>" names, or "".
std::string ManifestPath(unsigned id) {
  std::ifstream in(QM_PLAYER_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string type, name, file;
    // The id is compared as text and lines with fewer than three words are passed over. The first
    // matching line decides.
    if (!(words >> type >> name >> file) || type != "RCDATA" || name != std::to_string(id)) continue;
    // A matching id whose file is not a build product ends the search with "", which the callers
    // see as no path.
    if (file.rfind("build:", 0) != 0) return "";
    // 6 is the length of "build:", so "build:sounds/a.ogg" becomes the build root followed by
    // "/sounds/a.ogg".
    return std::string(QM_BUILD_ROOT) + "/" + file.substr(6);
  }
  return "";
}

Pcm Decode(const std::string& path) {
  Pcm pcm;
  COggSoundRead r;
  // A file that does not open gives an empty Pcm with a zero format, not an error, so each test
  // needs a check that stops it there.
  if (r.Open(0, path.c_str()) != S_OK) return pcm;
  r.GetFormat(&pcm.format);
  // GetSize counts bytes and a sample takes two.
  pcm.samples.resize(r.GetSize() / 2);
  unsigned got = 0;
  r.Read(r.GetSize(), reinterpret_cast<BYTE*>(pcm.samples.data()), &got);
  // Trims the buffer to what was really read, so a short read does not leave zeros that would pass
  // for silence.
  pcm.samples.resize(got / 2);
  return pcm;
}

// n counts the values summed, not the length of the array: with stride 2 it covers 2 * n samples
// of one channel. An n of zero gives 0 and not a division by zero.
double Rms(const int16_t* s, size_t n, size_t stride = 1) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(s[i * stride]) * s[i * stride];
  return std::sqrt(sum / std::max<size_t>(n, 1));
}

// Decibels against full scale: 16384 gives about -6. The floor of 1e-9 keeps the logarithm finite
// for pure silence, which comes out near -270.
double Db(double v) { return 20 * std::log10(std::max(v, 1e-9) / 32768); }

class SoundFiles : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundFiles, ManifestNamesADecodableSoundOfTheRightShape) {
  const SoundCase& c = GetParam();
  std::string path = ManifestPath(c.id);
  ASSERT_FALSE(path.empty()) << "no manifest line for " << c.id;
  EXPECT_EQ(path.substr(path.size() - std::string(c.name).size()), c.name);
  Pcm pcm = Decode(path);
  ASSERT_FALSE(pcm.samples.empty()) << path;
  EXPECT_EQ(pcm.format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(pcm.format.nChannels, c.channels);
  EXPECT_EQ(pcm.format.nSamplesPerSec, 44100u);
  EXPECT_EQ(pcm.format.wBitsPerSample, 16);
  EXPECT_GE(pcm.Seconds(), c.minSeconds);
  EXPECT_LE(pcm.Seconds(), c.maxSeconds);
  int peak = 0;
  for (int16_t s : pcm.samples) peak = std::max(peak, std::abs(int(s)));
  EXPECT_LT(peak, kMinusOneDb) << "peak " << Db(peak) << " dBFS";
  // -40 dB is an RMS of about 328 out of 32768.
  EXPECT_GT(Db(Rms(pcm.samples.data(), pcm.samples.size())), -40.0) << "nearly silent";
}

// The suffix is built from the id because test names may not hold the dot of a file name. Ids must
// therefore stay unique in the table.
INSTANTIATE_TEST_SUITE_P(Generated, SoundFiles, testing::ValuesIn(kSounds),
                         [](const auto& info) { return "id" + std::to_string(info.param.id); });

TEST(SoundFiles, BellsLoopJoinsWithoutAClick) {
  Pcm pcm = Decode(ManifestPath(220));
  const std::vector<int16_t>& s = pcm.samples;
  ASSERT_GT(s.size(), 44100u);
  // Integer division makes this 220 samples. The file is mono, so samples and frames are the same
  // here.
  const size_t n = 44100 * 5 / 1000;  // 5 ms
  const int16_t* tail = s.data() + s.size() - n;
  // The level carries on across the join...
  double ratio = Rms(tail, n) / Rms(s.data(), n);
  EXPECT_GT(ratio, 0.5);
  EXPECT_LT(ratio, 2.0);
  // ...and the step from the last sample to the first is of the size of the
  // steps within the 5 ms on either side of it (a click is many times larger).
  int largest = 0;
  for (size_t i = 1; i < n; ++i) {
    largest = std::max(largest, std::abs(tail[i] - tail[i - 1]));
    largest = std::max(largest, std::abs(s[i] - s[i - 1]));
  }
  EXPECT_LE(std::abs(s.front() - s.back()), 1.5 * largest);
}

TEST(SoundFiles, OneShotsAndTracksStartAndEndQuietly) {
  for (const SoundCase& c : kSounds) {
    if (c.id == 220) continue;  // the loop runs on instead
    Pcm pcm = Decode(ManifestPath(c.id));
    ASSERT_GT(pcm.samples.size(), 1000u) << c.name;
    // 32 frames at each end, which is 64 values in stereo, so both channels are checked. The size
    // check above keeps the indexes in range.
    const size_t ch = pcm.format.nChannels, edge = 32 * ch;
    for (size_t i = 0; i < edge; ++i) {
      EXPECT_LT(std::abs(pcm.samples[i]), 300) << c.name << " starts with a click";
      EXPECT_LT(std::abs(pcm.samples[pcm.samples.size() - 1 - i]), 300) << c.name << " ends with a click";
    }
  }
}

TEST(SoundFiles, MusicIsRealStereoAndRingsOutToSilence) {
  for (unsigned id : {227u, 228u, 229u}) {
    Pcm pcm = Decode(ManifestPath(id));
    ASSERT_EQ(pcm.format.nChannels, 2);
    const size_t frames = pcm.samples.size() / 2;
    double diff = 0;
    for (size_t i = 0; i < frames; ++i) diff += std::abs(pcm.samples[2 * i] - pcm.samples[2 * i + 1]);
    EXPECT_GT(diff / frames, 30.0) << id << ": left and right are the same";
    const size_t last = 44100 / 2;  // the last half second
    // The count covers both channels: 22050 frames are 44100 interleaved values. -50 dB is an RMS
    // of about 104.
    EXPECT_LT(Db(Rms(pcm.samples.data() + pcm.samples.size() - 2 * last, 2 * last)), -50.0) << id;
  }
}

TEST(SoundFiles, TheTwoFootstepsSoundDifferent) {
  Pcm a = Decode(ManifestPath(225)), b = Decode(ManifestPath(226));
  size_t n = std::min(a.samples.size(), b.samples.size());
  ASSERT_GT(n, 0u);
  double diff = 0, level = 0;
  for (size_t i = 0; i < n; ++i) {
    diff += std::abs(a.samples[i] - b.samples[i]);
    level += std::abs(a.samples[i]) + std::abs(b.samples[i]);
  }
  // level / 2 is the mean level of the two files, so with a summed level of 1000 the difference
  // must exceed 250. Identical files give 0 and fail.
  EXPECT_GT(diff, 0.5 * level / 2);
}

// With firstSeconds at 0 the whole file is measured. Otherwise it is cut first: 6 s of stereo
// keeps 264600 frames, or 529200 samples, and a shorter file stays whole.
soundgen::SoundFigures Figures(unsigned id, double firstSeconds = 0) {
  Pcm pcm = Decode(ManifestPath(id));
  if (firstSeconds > 0)
    pcm.samples.resize(std::min(pcm.samples.size(), size_t(firstSeconds * 44100) * pcm.format.nChannels));
  return soundgen::MeasureSound(pcm.samples, pcm.format.nChannels, pcm.format.nSamplesPerSec);
}

// The sleigh bells jingle: bright, and shaken several times a second.
TEST(SoundFiles, BellsJingleHighAndOften) {
  soundgen::SoundFigures f = Figures(220);
  EXPECT_GT(f.above2kHz, 0.5) << soundgen::FormatFigures("bells01.ogg", f);
  EXPECT_LT(f.below500Hz, 0.15);
  EXPECT_GE(f.onsetsPerSecond, 4.0);
  EXPECT_LE(f.onsetsPerSecond, 8.0);
}

// The tracks have upper harmonics and end on their last notes' decay.
TEST(SoundFiles, MusicIsBrightAndEndsOnItsDecay) {
  for (unsigned id : {227u, 228u, 229u}) {
    soundgen::SoundFigures f = Figures(id);
    EXPECT_GT(f.above2kHz, 0.025) << soundgen::FormatFigures(std::to_string(id), f);
    EXPECT_LT(f.below500Hz, 0.6) << id;
    EXPECT_LE(f.trailingSilence, 0.5) << id;
  }
}

// Each track opens its own way: the first seconds of any two differ clearly
// in brightness, bass or attacks.
TEST(SoundFiles, TheThreeTracksOpenDifferently) {
  const unsigned ids[3] = {227, 228, 229};
  soundgen::SoundFigures open[3];
  for (int k = 0; k < 3; ++k) open[k] = Figures(ids[k], 6.0);
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      // One clear difference is enough; two tracks may agree in the other two figures.
      bool apart = std::fabs(open[a].above2kHz - open[b].above2kHz) > 0.04 ||
                   std::fabs(open[a].below500Hz - open[b].below500Hz) > 0.15 ||
                   std::fabs(open[a].onsetsPerSecond - open[b].onsetsPerSecond) > 0.4;
      EXPECT_TRUE(apart) << soundgen::FormatFigures(std::to_string(ids[a]), open[a]) << "\n"
                         << soundgen::FormatFigures(std::to_string(ids[b]), open[b]);
    }
}

}  // namespace
