// The sound tool itself: same bytes on every run, and a clean failure when
// it cannot write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "TestHome.h"

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"bells01.ogg",   "push01.ogg",    "sparkles03.ogg", "hlopushka01.ogg", "gramophone01.ogg",
                              "footstep1.ogg", "footstep2.ogg", "qlem1.ogg",      "qlem2.ogg",       "qlem3.ogg"};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the tool on `out`; its exit status, and its error text in *err.
int RunSoundgen(const fs::path& out, std::string* err) {
  fs::path log = fs::path(qmtest::MakeTempDir("soundgen-log")) / "stderr.txt";
  std::string cmd = std::string("\"") + QM_SOUNDGEN + "\" \"" + out.string() + "\" 2>\"" + log.string() + "\"";
  int status = std::system(cmd.c_str());
  *err = Slurp(log);
  return status;
}

TEST(SoundGen, TwoRunsWriteTheSameBytesAsTheBuild) {
  fs::path a = fs::path(qmtest::MakeTempDir("sounds-a")) / "out";
  fs::path b = fs::path(qmtest::MakeTempDir("sounds-b")) / "out";
  // Both runs at once: it halves the wait, and they must not disturb each other.
  std::string errA, errB;
  auto first = std::async(std::launch::async, [&] { return RunSoundgen(a, &errA); });
  int second = RunSoundgen(b, &errB);
  ASSERT_EQ(first.get(), 0) << errA;
  ASSERT_EQ(second, 0) << errB;
  for (const char* f : kFiles) {
    std::string bytes = Slurp(a / f);
    ASSERT_FALSE(bytes.empty()) << f;
    EXPECT_TRUE(bytes == Slurp(b / f)) << f << " differs between two runs";
    EXPECT_TRUE(bytes == Slurp(fs::path(QM_BUILD_ROOT) / "sounds" / f)) << f << " differs from the build's copy";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(a), fs::directory_iterator()), 10) << "stray files";
}

TEST(SoundGen, AFileInPlaceOfTheFolderFailsWithTheReason) {
  fs::path blocker = fs::path(qmtest::MakeTempDir("sounds-file")) / "sounds";
  std::ofstream(blocker) << "not a folder";
  std::string err;
  EXPECT_NE(RunSoundgen(blocker, &err), 0);
  EXPECT_NE(err.find("cannot create the folder"), std::string::npos) << err;
}

TEST(SoundGen, AnUnwritableTargetStopsWithoutLeavingPartFiles) {
  fs::path dir = qmtest::MakeTempDir("sounds-blocked");
  fs::create_directory(dir / "bells01.ogg");  // a folder where the file must go
  fs::create_directory(dir / "bells01.ogg" / "keep");
  std::string err;
  EXPECT_NE(RunSoundgen(dir, &err), 0);
  EXPECT_NE(err.find("bells01.ogg"), std::string::npos) << err;
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".part") << e.path() << " was left behind";
  EXPECT_FALSE(fs::exists(dir / "push01.ogg")) << "went on after the failure";
}

}  // namespace
