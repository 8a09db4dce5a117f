/*
 * Runs Windows and C runtime file calls against a POSIX file system and compares the outcome with
 * what native calls see. Most file tests make a temporary folder of their own, fill it under exact
 * names, and then reach the entries through backslashes, a drive letter or another case. The
 * per-user folder tests follow the home setting instead; one of them changes the environment and
 * stderr for a while and must put both back. Failures are checked through GetLastError straight
 * after the call, before another call can replace the code. The last tests cover the standard
 * library names and the runtime's random numbers and string functions.
 */
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "TestHome.h"

namespace {

// Only the separators change: "/tmp/a" becomes "\tmp\a", without a drive letter.
std::string Win(const std::string& p) {
  std::string s = p;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The temporary stream closes at the end of the statement, so the text is in the file on return.
// The folder must exist already.
void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

}  // namespace

TEST(Files, PathsTakeBothSeparatorsDriveAndAnyCase) {
  std::string dir = qmtest::MakeTempDir("paths");
  std::filesystem::create_directories(dir + "/Data/Fonts");
  Touch(dir + "/Data/Fonts/NewFont.fnt", "font");
  const std::string cases[] = {
      dir + "/Data/Fonts/NewFont.fnt",       Win(dir) + "\\Data\\Fonts\\NewFont.fnt",
      "C:" + Win(dir) + "\\data\\FONTS\\newfont.fnt", dir + "\\data/fonts\\\\newfont.FNT",
  };
  for (const std::string& c : cases) {
    EXPECT_EQ(GetFileAttributesA(c.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << c;
    FILE* f = fopen(c.c_str(), "rb");
    ASSERT_NE(f, nullptr) << c;
    char buf[8] = {};
    // The read asks for 8 bytes and gets the file's 4; the zeroed rest of buf ends the string.
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "font");
  }
  EXPECT_EQ(GetFileAttributesA((Win(dir) + "\\data").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA((dir + "/Data/missing.fnt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A new file in a folder written in the wrong case lands in that folder.
  FILE* f = fopen((Win(dir) + "\\DATA\\fonts\\Made.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(dir + "/Data/Fonts/Made.txt"));
  // The source is found whatever its case. In the target only the existing folder is matched that
  // way; the new name keeps its case as written.
  EXPECT_EQ(rename((dir + "\\data\\fonts\\made.txt").c_str(), (dir + "\\DATA\\Renamed.txt").c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "/Data/Renamed.txt"));
  EXPECT_EQ(remove((dir + "\\data\\RENAMED.TXT").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/Data/Renamed.txt"));
  struct stat st;
  EXPECT_EQ(stat((Win(dir) + "\\DATA\\FONTS\\NEWFONT.FNT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
}

TEST(Files, FullPathOfMissingFileAndCurrentFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char buf[65535];
  LPSTR part = nullptr;
  // "." is dropped and "x\.." cancels out by text alone, so none of these folders needs to exist.
  DWORD n = GetFullPathNameA("logs\\.\\x\\..\\Quellmoor.log", sizeof buf, buf, &part);
  std::string expected = Win(cwd) + "\\logs\\Quellmoor.log";
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(std::string(buf), expected);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "Quellmoor.log");
  char small[4];
  // When the buffer is too small the result is the size needed with the final zero; on success it
  // is the length without it.
  EXPECT_EQ(GetFullPathNameA("C:\\a\\b", sizeof small, small, nullptr), 5u);  // "\a\b" + zero
  n = GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_EQ(std::string(buf, n), Win(cwd));
}

TEST(Files, ListingHasDotEntriesAndMatchesMasks) {
  std::string dir = qmtest::MakeTempDir("find");
  Touch(dir + "/Diffuse.XML");
  Touch(dir + "/notes.txt");
  std::filesystem::create_directory(dir + "/sub");
  // Collects names into a set because the order of a listing is not fixed. A failed search gives
  // an empty set.
  auto list = [&](const std::string& pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already delivered the first entry, so it is stored before the next one is
    // asked for.
    do names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    // Checked before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  // The doubled separator before the mask is accepted.
  EXPECT_EQ(list(Win(dir) + "\\\\*"), (std::set<std::string>{".", "..", "Diffuse.XML", "notes.txt", "sub"}));
  EXPECT_EQ(list(dir + "/*.xml"), (std::set<std::string>{"Diffuse.XML"}));
  EXPECT_EQ(list(dir + "/NOTES.TXT"), (std::set<std::string>{"notes.txt"}));
  WIN32_FIND_DATAA fd;
  EXPECT_EQ(FindFirstFileA((dir + "/*.none").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA((dir + "/nofolder/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  // A folder without a match and a missing folder give different codes: file not found above, path
  // not found here.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Files, CreateReadWriteAndFolders) {
  std::string dir = Win(qmtest::MakeTempDir("rw"));
  std::string sub = dir + "\\Tangents";
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  std::string file = sub + "\\dump.bin";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_TRUE(CloseHandle(h));
  // A closed handle is recognised, so the second close fails.
  EXPECT_FALSE(CloseHandle(h));
  h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  // ReadFile adds no terminator and n is 5 although 16 bytes were asked for, so the string is
  // built from n.
  EXPECT_EQ(std::string(buf, n), "hello");
  CloseHandle(h);
  EXPECT_EQ(CreateFileA((sub + "\\none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileA("\\\\.\\LCD", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(DeleteFileA(file.c_str()));
}

TEST(Files, PerUserFoldersLiveUnderTheHome) {
  std::string home = Win(qmtest::HomeDir());
  char buf[MAX_PATH];
  UINT n = GetSystemDirectoryA(buf, sizeof buf);
  ASSERT_GT(n, 0u);
  // rfind with position 0 can match only at the start, so a result of 0 means that the path begins
  // with the home folder.
  EXPECT_EQ(std::string(buf).rfind(home, 0), 0u) << buf;
  EXPECT_EQ(GetFileAttributesA(buf), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  n = GetTempPathA(sizeof buf, buf);
  std::string temp(buf, n);
  EXPECT_EQ(temp.rfind(home, 0), 0u);
  EXPECT_EQ(temp.back(), '\\');
  char native[4096];
  // buf still holds the temporary folder here. Its native form is needed because lstat, called
  // directly, does not know Windows paths.
  ASSERT_NE(QmNativePath(buf, native, sizeof native), nullptr);
  struct stat st;
  ASSERT_EQ(::lstat(std::string(native).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file made in the temporary folder is private and never follows a link.
  FILE* f = fopen((temp + "minidump.dmp").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(::lstat((std::string(native) + "minidump.dmp").c_str(), &st), 0);
  // Owner read and write only, whatever a wider default would have given.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The link leads out of the folder. Both ways of opening below would empty an existing target,
  // so both must fail at the link.
  ASSERT_EQ(symlink("/etc/hostname", (std::string(native) + "link.dmp").c_str()), 0);
  EXPECT_EQ(fopen((temp + "link.dmp").c_str(), "wb"), nullptr);
  EXPECT_EQ(CreateFileA((temp + "link.dmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_MYPICTURES, TRUE));
  EXPECT_EQ(std::string(buf).rfind(home, 0), 0u);
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_PROGRAM_FILES, FALSE));
  n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::string(buf).find("test_platform_Files"), std::string::npos);
  EXPECT_EQ(GetFileAttributesA(buf), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  char fs[32];
  ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs));
  EXPECT_GT(std::strlen(fs), 0u);
}

// A per-user folder that is not private is not used: it is named once on
// stderr with the reason, nothing is read from or written into it, and the
// program goes on without it (here: the log file cannot be made).
TEST(Files, AFolderThatIsNotPrivateIsNotUsed) {
  const char* saved = std::getenv("QUELLMOOR_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* what;
    const char* reason;
  } cases[] = {
      {"file", "it is not a folder"},
      {"link", "it is not a folder"},
      {"read-only", "it is read-only"},
      {"foreign", "it belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string home = qmtest::MakeTempDir(std::string("private-") + c.what);
    const std::string state = home + "/state", elsewhere = home + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // The folder under test is "state" inside the home. Each case prepares it differently;
    // "elsewhere" is the link's target and shows whether anything was written through it.
    if (std::string(c.what) == "file") Touch(state);
    if (std::string(c.what) == "link") ASSERT_EQ(::symlink(elsewhere.c_str(), state.c_str()), 0);
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    if (std::string(c.what) == "read-only") ASSERT_EQ(::mkdir(state.c_str(), 0500), 0);
    if (std::string(c.what) == "foreign") {
      ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
      // Leaving here is harmless because neither the environment nor stderr has been changed yet.
      if (geteuid() != 0) continue;  // only root can give a folder away
      ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    }
    ::setenv("QUELLMOOR_HOME", home.c_str(), 1);
    const std::string err = home + "/stderr";
    // Keeps the real stderr while descriptor 2 points at the file. No fatal assertion may stand
    // between here and the restore, or the early return would leave stderr and the home setting
    // changed for later tests.
    int saved2 = ::dup(2);
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    FILE* log = fopen((std::string(system) + "\\SaverTest.log").c_str(), "w");
    GetSystemDirectoryA(system, sizeof system);  // named once only
    ::dup2(saved2, 2);
    ::close(saved2);
    ::close(fd);
    ::setenv("QUELLMOOR_HOME", keep.c_str(), 1);
    // The checks wait until stderr is back, so that a failure message does not end up in the
    // captured text.
    EXPECT_EQ(log, nullptr);
    if (log) std::fclose(log);
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/SaverTest.log"));
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole text is compared, so a second message from the later calls would fail the test as
    // well.
    EXPECT_EQ(text, "quellmoor: the folder " + state + " is not used (" + c.reason + "); the program runs without it\n");
    ::chmod(state.c_str(), 0700);
  }
}

TEST(Files, StandardNamesStillReachTheStandardLibrary) {
  std::vector<int> v{1, 2, 1, 3};
  // This remove is the algorithm on iterators, not the file function of the same name: {1, 2, 1,
  // 3} is compacted and the tail erased.
  v.erase(std::remove(v.begin(), v.end(), 1), v.end());
  EXPECT_EQ(v, (std::vector<int>{2, 3}));
  std::string dir = qmtest::MakeTempDir("std");
  Touch(dir + "/a");
  std::filesystem::rename(dir + "/a", dir + "/b");
  EXPECT_TRUE(std::filesystem::remove(dir + "/b"));
  // The std:: spelling takes Windows separators too, and the removal below finds "c" under the
  // name "C".
  FILE* f = std::fopen((dir + "\\c").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::remove((dir + "\\C").c_str()), 0);
}

TEST(Crt, RandFollowsTheWindowsSequence) {
  srand(1);
  // These are the first values of the Microsoft runtime's generator for seed 1. The state becomes
  // 1 * 214013 + 2531011 = 2745024, and shifted right by 16 bits it gives 41.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int e : expected) EXPECT_EQ(rand(), e);
  EXPECT_EQ(RAND_MAX, 32767);
  // Seeding again restarts the sequence.
  srand(1);
  EXPECT_EQ(rand(), 41);
  EXPECT_EQ(_stricmp("NewFont.fnt", "newfont.FNT"), 0);
  // An array and not a pointer to the literal, because _strupr changes the text in place.
  char up[] = "diffuse.xml";
  EXPECT_STREQ(_strupr(up), "DIFFUSE.XML");
  char small[4];
  // Six characters do not fit in four bytes. The Windows function then returns -1 and writes no
  // final zero, where the standard snprintf would return 6, so small is not read as a string until
  // sprintf_s has filled it.
  EXPECT_EQ(_snprintf(small, sizeof small, "%s", "abcdef"), -1);
  EXPECT_EQ(sprintf_s(small, "%d", 12), 2);
  EXPECT_STREQ(small, "12");
}
