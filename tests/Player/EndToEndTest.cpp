// qmplayer as a user starts it in testing mode: in an empty folder
// "/TESTINGMODE=3,2,13" writes Quellmoor01.jpg to Quellmoor03.jpg (at 2, 15
// and 28 seconds of the fixed-step clock) and exits 0. The shots at 2 s and
// 28 s are scenes from two cameras, the one at 15 s falls on the cut; a
// second run gives the same pixels; the log is clean; the audio plays; the
// scenes keep the art direction's night (figures of tools/scenegen/preview).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ArtFigures.h"
#include "TestHome.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

bool Decode(const std::string& path, Picture* out) {
  std::vector<unsigned char> bytes = ReadAll(path);
  if (bytes.empty()) return false;
  tjhandle h = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  bool ok = tjDecompressHeader3(h, bytes.data(), bytes.size(), &out->width, &out->height, &subsampling,
                                &colourspace) == 0;
  if (ok) {
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    ok = tjDecompress2(h, bytes.data(), bytes.size(), out->rgb.data(), out->width, 0, out->height, TJPF_RGB, 0) == 0;
  }
  tjDestroy(h);
  return ok;
}

struct Stats {
  size_t distinctColours = 0;  // of colours quantised to 5 bits a channel
  double meanLuma = 0, lumaSpread = 0;
  size_t warmPixels = 0;  // clearly more red than blue and bright
};

Stats Measure(const Picture& p) {
  Stats s;
  std::set<int> colours;
  double sum = 0, sum2 = 0;
  const size_t n = p.rgb.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    const int r = p.rgb[3 * i], g = p.rgb[3 * i + 1], b = p.rgb[3 * i + 2];
    colours.insert(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    sum += y, sum2 += y * y;
    if (r > 150 && r > b + 40) ++s.warmPixels;
  }
  s.distinctColours = colours.size();
  s.meanLuma = sum / n;
  s.lumaSpread = std::sqrt(std::max(0.0, sum2 / n - s.meanLuma * s.meanLuma));
  return s;
}

double MeanAbsoluteDifference(const Picture& a, const Picture& b) {
  double d = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) d += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return d / a.rgb.size();
}

// Runs the player in `dir` with its own home; returns the exit code.
int RunPlayer(const std::string& dir, const std::string& arguments, const std::string& extraEnv) {
  const std::string cmd = "cd '" + dir + "' && env QUELLMOOR_HOME='" + dir + "/home' " + extraEnv + " '" +
                          QM_PLAYER_PATH + "' " + arguments + " > player.out 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::vector<unsigned char> b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

TEST(EndToEnd, TestingModeWritesTheThreeShots) {
  const std::string dir = qmtest::MakeTempDir("player");
  ASSERT_EQ(RunPlayer(dir, "/TESTINGMODE=3,2,13",
                      "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir + "/audio.raw'"),
            0)
      << ReadText(dir + "/player.out");
  Picture shot[3];
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(Decode(dir + "/Quellmoor0" + std::to_string(i + 1) + ".jpg", &shot[i])) << "shot " << i + 1;
  const Stats early = Measure(shot[0]), cut = Measure(shot[1]), late = Measure(shot[2]);
  for (const Stats* s : {&early, &late}) {
    EXPECT_GT(s->distinctColours, 500u);
    EXPECT_GT(s->lumaSpread, 15.0);
    EXPECT_GT(s->meanLuma, 40.0);
  }
  EXPECT_GT(early.warmPixels + late.warmPixels, 20u) << "no warm lamp light in either scene";
  EXPECT_GT(MeanAbsoluteDifference(shot[0], shot[2]), 20.0) << "the two scenes look alike: one camera?";
  EXPECT_LT(cut.meanLuma, 8.0) << "the shot on the cut is not dark";

  // The art direction's figures: a deep night-blue sky (zenith about
  // #0B1633, not a royal blue) lighter towards the horizon, no clipped white
  // beyond the lamps' and the star's small cores; in a scene with lights (at
  // least one of the two) the brightest glows are amber and there is warm
  // light.
  double bestHue = 360, mostWarm = 0;
  for (int i : {0, 2}) {
    const artfigures::Figures f = artfigures::Measure(shot[i].rgb.data(), shot[i].width, shot[i].height);
    SCOPED_TRACE("shot " + std::to_string(i + 1));
    EXPECT_LE(f.zenith.r, 40);
    EXPECT_LE(f.zenith.g, 50);
    EXPECT_LE(f.zenith.b, 90);
    EXPECT_GT(f.zenith.b, f.zenith.r);
    if (f.hasHorizon) {
      EXPECT_LE(f.horizon.b, 190);
      EXPECT_GT(f.horizon.b + f.horizon.g + f.horizon.r, f.zenith.b + f.zenith.g + f.zenith.r) << "no gradient";
    }
    EXPECT_LT(f.clippedPerMille, 1.0) << "clipped white beyond the light cores";
    if (f.haloHue >= 0 && std::fabs(f.haloHue - 35) < std::fabs(bestHue - 35)) bestHue = f.haloHue;
    mostWarm = std::max(mostWarm, f.warmPerMille);
  }
  EXPECT_GE(bestHue, 12.0) << "the brightest glows are not amber in either scene";
  EXPECT_LE(bestHue, 65.0) << "the brightest glows are not amber in either scene";
  EXPECT_GT(mostWarm, 0.2) << "no warm light in either scene";

  // The log: loading completed, no error line, the clean-up ran.
  const std::string log = ReadText(dir + "/home/state/Quellmoor.log");
  EXPECT_NE(log.find("Loading scene completed"), std::string::npos);
  EXPECT_NE(log.find("Delete sounds"), std::string::npos);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
  }

  // Bells fading in and music: the audio after the first second is not
  // silence. The disk driver writes in real time from the opening of the
  // device, before the (slow, sanitized) loading ends; look at a minute.
  std::ifstream audio(dir + "/audio.raw", std::ios::binary);
  const size_t second = 44100 * 4;  // at most 4 bytes a frame
  std::vector<char> mix(60 * second);
  audio.read(mix.data(), static_cast<std::streamsize>(mix.size()));
  const size_t got = static_cast<size_t>(audio.gcount());
  ASSERT_GT(got, 2 * second) << "the disk audio driver wrote too little";
  int soundingSeconds = 0;
  for (size_t at = second; at + second <= got; at += second)
    if (std::count_if(mix.begin() + static_cast<long>(at), mix.begin() + static_cast<long>(at + second),
                      [](char c) { return c != 0; }) > static_cast<long>(second / 4))
      ++soundingSeconds;
  EXPECT_GE(soundingSeconds, 3) << "audio is (nearly) silent";

  // Fixed step and the default seed: a second run draws the same first shot.
  const std::string again = qmtest::MakeTempDir("player-again");
  ASSERT_EQ(RunPlayer(again, "/TESTINGMODE=1,2,0", ""), 0) << ReadText(again + "/player.out");
  Picture repeat;
  ASSERT_TRUE(Decode(again + "/Quellmoor01.jpg", &repeat));
  ASSERT_EQ(repeat.width, shot[0].width);
  EXPECT_TRUE(repeat.rgb == shot[0].rgb) << "mean difference " << MeanAbsoluteDifference(repeat, shot[0]);

  // The shots stay for a look when asked.
  if (const char* keep = std::getenv("QM_SCREENSHOT_DIR"))
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "/Quellmoor0" + std::to_string(i) + ".jpg";
      std::ofstream(std::string(keep) + name, std::ios::binary) << ReadText(dir + name);
    }
}

}  // namespace
