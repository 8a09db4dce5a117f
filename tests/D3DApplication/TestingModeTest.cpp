// Testing-mode switches and the screenshot function's errors.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "D3DApplication/Screenshot.h"
#include "D3DApplication/d3dapp.h"
#include "gpu/HeadlessDevice.h"
#include "TestHome.h"
#include "Utils/Log.h"

namespace {

struct App : CD3DApplication {
  explicit App(const std::string& line) : CD3DApplication(line) {}
};

// A file that cannot be opened gives an empty string, which then fails the search for a log line.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns the exception into a text that can be compared; an empty result means that no error was
// raised. Exceptions of other types pass through.
std::string ScreenshotMessage(IDirect3DDevice9* device, const char* path) {
  try {
    Screenshot(0, FALSE, device, "Base", path);
  } catch (const ScreenshotError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(TestingMode, CommandLineSwitch) {
  // The switch needs all three numbers, is case-sensitive and may stand among other arguments.
  // 2147483647 is the largest value kept, while 99999999999 becomes 0 and still turns the mode on.
  const struct {
    const char* line;
    bool testing;
    int shots, first, between;
  } cases[] = {
      {"/TESTINGMODE=3,10,5", true, 3, 10, 5},
      {"qmplayer /w /TESTINGMODE=1,40,0 /x", true, 1, 40, 0},
      {"/TESTINGMODE=2147483647,0,7", true, INT_MAX, 0, 7},
      {"/TESTINGMODE=99999999999,1,2", true, 0, 1, 2},  // out of the 32-bit range: 0
      {"/TESTINGMODE=", false, 0, 0, 0},
      {"/TESTINGMODE=3,10", false, 0, 0, 0},
      {"/TESTINGMODE=-1,2,3", false, 0, 0, 0},
      {"/testingmode=1,2,3", false, 0, 0, 0},
  };
  // Opened before the loop, because the out-of-range message of the fourth case is looked up in
  // this file at the end.
  const std::string log = qmtest::MakeTempDir("testing") + "/t.log";
  ASSERT_TRUE(OpenLogFile(log.c_str()));
  for (const auto& c : cases) {
    // A fresh object per case, so a rejected line is seen to leave zeros and not the numbers of
    // the case before.
    App app("");
    app.ParseTestingMode(c.line);
    EXPECT_EQ(app.m_bTestingMode, c.testing) << c.line;
    EXPECT_EQ(app.m_nTestShotCount, c.shots) << c.line;
    EXPECT_EQ(app.m_nTestFirstShotDelay, c.first) << c.line;
    EXPECT_EQ(app.m_nTestShotInterval, c.between) << c.line;
  }
  EXPECT_NE(ReadAll(log).find("Testing mode number out of range, using 0: 99999999999"), std::string::npos);
}

TEST(Screenshot, ErrorsAreRaisedWithTheirMessages) {
  EXPECT_EQ(ScreenshotMessage(nullptr, "x.jpg"), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
  qmgpu::HeadlessDevice gpu(qmgpu::DeviceOptions{});
  ASSERT_TRUE(gpu.ok());
  gpu.device->Present(nullptr, nullptr, nullptr, nullptr);
  const std::string dir = qmtest::MakeTempDir("shot");
  // The whole name must fit the system's path limit.
  std::string longName = dir + "/" + std::string(MAX_PATH, 'a') + ".jpg";
  EXPECT_EQ(ScreenshotMessage(gpu.device, longName.c_str()),
            "Function \"Screenshot\": The file \"" + longName + "\" could not be created.");
  // The folders in this path do not exist; the function has to report that and not create them.
  std::string missing = dir + "/no/such/folder/shot.jpg";
  EXPECT_EQ(ScreenshotMessage(gpu.device, missing.c_str()),
            "Function \"Screenshot\": The file \"" + missing + "\" could not be created.");
  std::string good = dir + "/shot.jpg";
  EXPECT_EQ(ScreenshotMessage(gpu.device, good.c_str()), "");
  EXPECT_GT(std::filesystem::file_size(good), 0u);
}

TEST(Screenshot, HotkeyNamesTakeTheFirstFreeNumber) {
  char folder[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, TRUE));
  const std::string prefix = std::string(folder) + "\\Quellmoor";
  std::string path;
  MakeScreenshotPath(&path, "Quellmoor");
  EXPECT_EQ(path, prefix + " Screenshot 01.jpg");
  // Occupies 01 to 04 with empty files, since a name counts as taken once its file exists. The
  // next free number is then 05. The width of two digits has to match the names MakeScreenshotPath
  // builds.
  for (int n = 1; n <= 4; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, " Screenshot %02i.jpg", n);
    HANDLE f = CreateFileA((prefix + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
  }
  MakeScreenshotPath(&path, "Quellmoor");
  EXPECT_EQ(path, prefix + " Screenshot 05.jpg");
}
