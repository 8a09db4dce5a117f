// A full runtime folder (a tiny tmpfs, filled, in a mount namespace of the
// child's own): the named objects cannot be made, which the layer says on
// stderr naming the folder, and the screensaver runs without them until it
// is asked to end, instead of dying of SIGBUS. Needs the right to make a
// mount namespace (root, as in CI); skipped without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SaverHarness.h"
#include "TestHome.h"

extern char** environ;

using namespace qmsaver;

namespace {

const int kNoNamespace = 90;

// Starts qmtestsaver with its runtime folder on a full 64 KiB tmpfs.
Child StartOnFullRuntimeFolder() {
  Child child;
  child.stderrPath = qmtest::HomeDir() + "/saver-stderr-fulldisk";
  const std::string run = qmtest::HomeDir() + "/run";
  const std::string fill = run + "/fill";
  ::mkdir(run.c_str(), 0700);
  char program[] = QM_TESTSAVER;
  char* argv[] = {program, nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("qmfull", run.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      _exit(kNoNamespace);
    int fd = open(fill.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static char block[4096];
    while (fd >= 0 && write(fd, block, sizeof block) > 0) {
    }
    int err = open(child.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    execve(program, argv, environ);
    _exit(127);
  }
  child.pid = pid;
  return child;
}

TEST(FullDisk, TheScreensaverRunsWithoutItsNamedObjects) {
  ResetRegistry();
  Child child = StartOnFullRuntimeFolder();
  ASSERT_GT(child.pid, 0);
  bool running = WaitForText(SaverLogPath(), "Total video memory used", 60000);
  if (!running) {
    int code = WaitChild(child, 1000);
    if (code == kNoNamespace) GTEST_SKIP() << "no mount namespace here";
    KillChild(child);
    FAIL() << "exit " << code << ": " << ReadFile(child.stderrPath);
  }
  kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitChild(child, 60000), 0) << ReadFile(child.stderrPath);
  KillChild(child);
  const std::string err = ReadFile(child.stderrPath);
  EXPECT_NE(err.find("no room for the named object \"Brimwick Screensaver mutex\" in " + qmtest::HomeDir() +
                     "/run/objects (disk full)"),
            std::string::npos)
      << err;
  ResetRegistry();
}

}  // namespace
