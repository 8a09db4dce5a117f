// Run mode with the real qmsaver copied into scratch folders and a stub player
// that records its arguments and working folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SaverNames.h"
#include "TestHome.h"
#include "Utils/Registry.h"

namespace fs = std::filesystem;

namespace {
// A file that can't be opened gives an empty string, so a record the stub never wrote shows up as
// a failed comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A player that writes "<argument count>|<arguments>|<working folder>".
void WriteStub(const fs::path& folder, const std::string& record) {
  // Both the folder and the script are made here; `record` must be an absolute path, because the
  // stub runs in whatever working folder the saver gives it.
  fs::create_directories(folder);
  fs::path p = folder / kPlayerFileName;
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before anything runs it. Started without arguments in /tmp/a it writes "0||/tmp/a".
  std::ofstream(p) << "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$*\" \"$(pwd)\" > '" << record << "'\n";
  // The stub needs the execute bit, or the saver could find it but not start it.
  fs::permissions(p, fs::perms::owner_all);
}

// `status` is the raw result of std::system, 0 only when the command exited normally with code 0;
// -1 stands until the run is over.
struct Saver {
  fs::path folder;
  std::string err;
  int status = -1;
};

// Copies qmsaver into `folder` and runs it there with /s from `cwd`.
Saver RunSaver(const fs::path& folder, const fs::path& cwd) {
  Saver s;
  s.folder = folder;
  fs::create_directories(folder);
  // The program is copied, not run in place, so that its own folder is one whose contents the test
  // controls.
  fs::copy_file(QM_QMSAVER, folder / "qmsaver", fs::copy_options::overwrite_existing);
  std::string errFile = (folder / "stderr.txt").string();
  // The variable is set for this one command only. Standard error goes to a file because the tests
  // read the texts of message boxes from there.
  std::string cmd = "cd '" + cwd.string() + "' && QUELLMOOR_HEADLESS=1 '" + (folder / "qmsaver").string() +
                    "' /s 2> '" + errFile + "'";
  s.status = std::system(cmd.c_str());
  s.err = ReadAll(errFile);
  return s;
}

void SetValue(const std::string& key, const char* name, const std::string& value, bool use64) {
  // A failed ASSERT leaves only this helper: the test is marked as failed but carries on.
  ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, value, use64), S_OK);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

const std::string kProductKey = std::string(kUninstallKey) + kScreensaverName + "_is1";
}  // namespace

TEST(RunMode, OwnFolderFirstEvenWhenAppPathNamesAnother) {
  fs::path root = qmtest::MakeTempDir("own");
  std::string record = (root / "record.txt").string();
  WriteStub(root / "saver", record);
  // Each stub has a record file of its own, so the file that appears tells which player was
  // started.
  WriteStub(root / "elsewhere", (root / "wrong.txt").string());
  SetValue(kScreensaverKey, "AppPath", (root / "elsewhere").string(), true);
  Saver s = RunSaver(root / "saver", root);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_FALSE(fs::exists(root / "wrong.txt"));
  // No arguments; the working folder comes from AppPath.
  EXPECT_EQ(ReadAll(record), "0||" + (root / "elsewhere").string());
}

// No AppPath is written here, so the folder in which the player was found has to serve as its
// working folder.
TEST(RunMode, WorkingFolderFallsBackToTheFoundFolder) {
  fs::path root = qmtest::MakeTempDir("folder");
  std::string record = (root / "record.txt").string();
  WriteStub(root / "saver", record);
  Saver s = RunSaver(root / "saver", root);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(ReadAll(record), "0||" + (root / "saver").string());
}

TEST(RunMode, InstallLocationAndCurrentFolderAreCandidates) {
  fs::path root = qmtest::MakeTempDir("install");
  std::string record = (root / "record.txt").string();
  WriteStub(root / "installed", record);
  SetValue(kProductKey, "InstallLocation", (root / "installed").string(), false);
  // RunSaver creates root/saver with qmsaver alone in it, so the search has to go past the
  // program's own folder.
  Saver s = RunSaver(root / "saver", root);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(fs::exists(record)) << s.err;

  fs::path root2 = qmtest::MakeTempDir("current");
  // The InstallLocation of the first half has to be replaced, since it still names a folder that
  // holds a player.
  SetValue(kProductKey, "InstallLocation", "", false);
  std::string record2 = (root2 / "record.txt").string();
  WriteStub(root2 / "cwd", record2);
  Saver s2 = RunSaver(root2 / "saver", root2 / "cwd");
  EXPECT_EQ(s2.status, 0) << s2.err;
  EXPECT_EQ(ReadAll(record2), "0||" + (root2 / "cwd").string());
}

TEST(RunMode, NothingFoundShowsTheFirstBoxOnce) {
  fs::path root = qmtest::MakeTempDir("none");
  Saver s = RunSaver(root / "saver", root);
  // Finding no player is reported in a box only; the exit code stays 0.
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(Count(s.err, "Can't find the main file! Please reinstall screensaver."), 1) << s.err;
  EXPECT_EQ(Count(s.err, "MessageBox \"Error!\" answered"), 1) << s.err;
}

TEST(RunMode, AFolderCountsThenTheStartFails) {
  fs::path root = qmtest::MakeTempDir("dir");
  // A folder under the player's name passes the search but can't be executed, so the failure comes
  // from the start and not from the search.
  fs::create_directories(root / "saver" / kPlayerFileName);
  Saver s = RunSaver(root / "saver", root);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(Count(s.err, "Can't find the main file!"), 0) << s.err;
  EXPECT_NE(s.err.find("Can't start the screensaver! Error code: "), std::string::npos) << s.err;
}

// XScreenSaver ends a hack with SIGTERM, the end of the session sends
// SIGHUP: the player is asked to end too and qmsaver exits with 0.
TEST(RunMode, TerminatingTheSaverEndsThePlayer) {
  for (const char* signal : {"TERM", "HUP"}) {
    fs::path root = qmtest::MakeTempDir(std::string("term-") + signal);
    fs::path folder = root / "saver";
    fs::create_directories(folder);
    fs::path p = folder / kPlayerFileName;
    std::string mark = (root / "ended.txt").string();
    std::string started = (root / "started.txt").string();
    // The trap is set before the pid is written, so once started.txt has content the script is
    // ready for the signal. It traps TERM alone: in the HUP round, too, the mark appears only if
    // TERM reaches the player.
    std::ofstream(p) << "#!/bin/sh\ntrap \"echo ended > '" << mark << "'; exit 0\" TERM\necho $$ > '" << started
                     << "'\nwhile :; do sleep 0.05; done\n";
    fs::permissions(p, fs::perms::owner_all);
    fs::copy_file(QM_QMSAVER, folder / "qmsaver", fs::copy_options::overwrite_existing);
    // The shell starts the saver in the background, waits for a non-empty started.txt, signals the
    // saver and then waits for it, which makes the saver's exit code that of the whole command.
    std::string cmd = "cd '" + root.string() + "' && QUELLMOOR_HEADLESS=1 '" + (folder / "qmsaver").string() +
                      "' -root 2>/dev/null & pid=$!; while [ ! -s '" + started + "' ]; do sleep 0.05; done; kill -" +
                      signal + " $pid; wait $pid";
    int status = std::system(cmd.c_str());
    // A saver killed by the signal itself would give 128 plus its number here, 143 for TERM or 129
    // for HUP, so 0 shows that it handled the signal and exited.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal << " " << status;
    // The player's trap runs once its sleep ends; wait for its mark.
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::system("sleep 0.05");
    EXPECT_TRUE(fs::exists(mark)) << signal;
  }
}
