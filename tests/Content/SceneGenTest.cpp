// scenegen is deterministic (two runs, same bytes) and fails cleanly when it
// cannot write, leaving nothing half-written behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "TestHome.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> ReadAll(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[e.path().filename().string()] = s.str();
  }
  return files;
}

int RunTool(const fs::path& out) {
  std::string cmd = std::string("\"") + QM_SCENEGEN + "\" \"" + out.string() + "\" > /dev/null 2>&1";
  return std::system(cmd.c_str());
}

// A path in a fresh folder of the test's own home (nothing there yet).
fs::path Scratch(const char* name) { return fs::path(qmtest::MakeTempDir("scenegen")) / name; }

TEST(SceneGen, TwoRunsWriteTheSameBytes) {
  fs::path a = Scratch("a"), b = Scratch("b");
  ASSERT_EQ(RunTool(a), 0);
  ASSERT_EQ(RunTool(b), 0);
  auto fa = ReadAll(a), fb = ReadAll(b);
  EXPECT_EQ(fa.size(), 21u);
  ASSERT_EQ(fa.size(), fb.size());
  for (const auto& [name, bytes] : fa) {
    ASSERT_TRUE(fb.count(name)) << name;
    EXPECT_TRUE(bytes == fb[name]) << name << " differs between runs";
    EXPECT_FALSE(bytes.empty()) << name;
  }
  EXPECT_TRUE(fa.count("Quellmoor.sss"));
  fs::remove_all(a);
  fs::remove_all(b);
}

TEST(SceneGen, AnUnwritableFolderFailsWithNothingLeft) {
  // A regular file where the output folder should be.
  fs::path blocker = Scratch("blocker");
  { std::ofstream(blocker) << "x"; }
  EXPECT_NE(RunTool(blocker / "scene"), 0);
  EXPECT_FALSE(fs::exists(blocker / "scene"));
  fs::remove(blocker);
  // A folder that exists but takes no files: nothing complete or partial remains.
  fs::path ro = Scratch("ro");
  fs::create_directories(ro);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  bool root = std::ofstream(ro / "probe").good();
  if (!root) {
    EXPECT_NE(RunTool(ro), 0);
    EXPECT_TRUE(fs::is_empty(ro));
  }
  fs::permissions(ro, fs::perms::owner_all);
  fs::remove_all(ro);
}

}  // namespace
