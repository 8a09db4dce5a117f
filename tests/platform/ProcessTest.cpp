/*
 * Exercises process creation, exit codes, snapshots, termination and ShellExecute with real
 * processes. Most cases start the helper program through RunChild or StartChild and judge it by
 * its exit code or by a file it writes. The snapshot tests look processes up by id, name or parent
 * and then try to open them for termination. The test about players forks its own children
 * instead, because it has to choose their program name, home folder and user. Those children must
 * be reaped here with waitpid.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestChild.h"
#include "TestHome.h"

TEST(Process, CommandLineSplitsByWindowsRules) {
  // Backslashes are literal unless a quote follows them. Then each pair gives one backslash, and
  // an odd one left over makes the quote literal: three and a quote give \", while four and a
  // quote give two backslashes and open a quoted part. A doubled quote inside quotes gives one
  // quote. The last row shows that no shell interprets the line.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"\"with blank\" /w", {"with blank", "/w"}},
      {"a\\\\b \\\\\\\"x", {"a\\\\b", "\\\"x"}},
      {"\"C:\\Program Files\\\\\" next", {"C:\\Program Files\\", "next"}},
      {"ab\"c d\"e", {"abc de"}},
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
      {"\\\\\\\\\"two\"", {"\\\\two"}},
      {"  spaced   out  ", {"spaced", "out"}},
      {"semi;colon $(no) `shell`", {"semi;colon", "$(no)", "`shell`"}},
  };
  std::string dir = qmtest::MakeTempDir("args");
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own file, so a child that writes nothing cannot pass on the output of the
    // case before.
    std::string out = dir + "/args" + std::to_string(n++) + ".txt";
    EXPECT_EQ(qmtest::RunChild("args \"" + out + "\" " + c.line), 0u) << c.line;
    // The child's file holds one argument per line, which works because no expected argument
    // contains a line break.
    std::ifstream in(out);
    std::vector<std::string> got;
    std::string line;
    while (std::getline(in, line)) got.push_back(line);
    EXPECT_EQ(got, c.args) << c.line;
  }
}

TEST(Process, ExitCodesAndMissingPrograms) {
  EXPECT_EQ(qmtest::RunChild("exit 3"), 3u);
  EXPECT_EQ(qmtest::RunChild("exit 0"), 0u);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA takes the command line as a non-const pointer, hence an array and not a
  // literal.
  char line[] = "\"C:\\nowhere\\qm_no_such_program.exe\" /x";
  EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A program named by a path in another folder still resolves next to us.
  char other[] = "\"C:\\Somewhere\\Else\\QM_KERNEL_CHILD.scr\" exit 4";
  // The folder, the upper case and the .scr ending all differ from the helper's real name, and it
  // is found all the same. ASSERT is used because the handles below are only filled in on success.
  ASSERT_TRUE(CreateProcessA(nullptr, other, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Starts at a value other than the expected 4, so a call that leaves it untouched is noticed.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 4u);
  // The caller owns both the thread and the process handle and has to close each.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Process, SnapshotListsThisProcessByBaseName) {
  HANDLE s = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 e = {};
  // Win32 wants the structure size filled in before the first Process32First call.
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL ok = Process32First(s, &e); ok; ok = Process32Next(s, &e)) {
    if (e.th32ProcessID == GetCurrentProcessId()) {
      found = true;
      EXPECT_STREQ(e.szExeFile, "test_platform_Process");
      EXPECT_NE(e.th32ParentProcessID, 0u);
    }
  }
  EXPECT_TRUE(found);
  CloseHandle(s);
  std::string cmd = GetCommandLineA();
  EXPECT_NE(cmd.find("test_platform_Process"), std::string::npos);
  // WinMain's text: what follows the program name (ctest passes a filter).
  const size_t space = cmd.find(' ');
  // Splits at the first blank, so the path of the test program itself must not contain one.
  EXPECT_STREQ(QmWinMainCommandLine(), space == std::string::npos ? "" : cmd.c_str() + space + 1);
}

TEST(Process, OpenAndTerminateAnotherProcess) {
  // Sleeps for longer than the waits below, so a wait that succeeds comes from the termination and
  // not from the child's normal end.
  HANDLE child = qmtest::StartChild("sleep 60000");
  ASSERT_NE(child, nullptr);
  HANDLE s = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e = {};
  e.dwSize = sizeof e;
  DWORD pid = 0;
  // The name alone could match a helper started by another test run at the same time; the parent
  // id narrows it to this process's child.
  for (BOOL ok = Process32First(s, &e); ok; ok = Process32Next(s, &e))
    if (std::string(e.szExeFile).find("qm_kernel_child") != std::string::npos &&
        e.th32ParentProcessID == GetCurrentProcessId())
      pid = e.th32ProcessID;
  CloseHandle(s);
  ASSERT_NE(pid, 0u);
  HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(TerminateProcess(p, 9));
  EXPECT_EQ(WaitForSingleObject(p, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(p);
  // The kill went through p, a second handle to the same process. The handle from StartChild must
  // be signalled too and must report the exit code 9 passed to TerminateProcess.
  EXPECT_EQ(WaitForSingleObject(child, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 9u);
  CloseHandle(child);
}

namespace {
// `program 600` with QUELLMOOR_HOME=`home`, as user `uid` when given (root only).
pid_t StartAs(const std::string& program, const std::string& home, uid_t uid = (uid_t)-1) {
  // Returns the child's id at once, before the child has reached execl; the caller has to allow
  // for that. A failed fork is returned as -1.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QUELLMOOR_HOME", home.c_str(), 1);
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. An id of -1 means to keep the current user.
    if (uid != (uid_t)-1 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(127);
    execl(program.c_str(), program.c_str(), "600", (char*)nullptr);
    // Reached only when execl fails. _exit leaves without running the exit handlers and buffer
    // flushes inherited from the test process.
    _exit(127);
  }
  return pid;
}
}  // namespace

// The single-instance start-up ends "qmplayer" processes from the snapshot
// that it may open for termination: only the user's own, and only those of
// the same QUELLMOOR_HOME; another user's are not even listed.
TEST(Process, OnlyTheUsersOwnPlayersOfTheSameHomeCanBeEnded) {
  namespace fs = std::filesystem;
  const fs::path dir = qmtest::MakeTempDir("players");
  // A copy of sleep under this name gives a harmless long-running process that shows up as a
  // player.
  fs::copy_file("/bin/sleep", dir / "qmplayer");
  fs::permissions(dir / "qmplayer", fs::perms::owner_all);
  const char* mine = std::getenv("QUELLMOOR_HOME");
  ASSERT_NE(mine, nullptr);
  // listed says whether the snapshot shows the process, openable whether OpenProcess grants the
  // right to terminate it. The second home is the case that separates the two: visible, but not to
  // be ended.
  struct Case {
    const char* what;
    pid_t pid;
    bool listed, openable;
  };
  std::vector<Case> cases = {{"same home", StartAs((dir / "qmplayer").string(), mine), true, true},
                             {"second home", StartAs((dir / "qmplayer").string(), (dir / "home2").string()), true,
                              false}};
  // Root can start a process as another user; otherwise init is another user's.
  if (geteuid() == 0)
    cases.push_back({"other user", StartAs("/bin/sleep", mine, 65534), false, false});
  else
    cases.push_back({"other user (init)", 1, false, false});
  // Until execl has run, a child is still an image of this test and not yet the program under its
  // new home.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the children have exec'd

  HANDLE s = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  std::vector<DWORD> listed;
  PROCESSENTRY32 e = {};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32First(s, &e); ok; ok = Process32Next(s, &e)) listed.push_back(e.th32ProcessID);
  CloseHandle(s);
  for (const Case& c : cases) {
    // A failed fork left -1 here, and the kill further down would take that as every process the
    // user may signal. This loop checks all cases before that one starts.
    ASSERT_GT(c.pid, 0) << c.what;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), (DWORD)c.pid) != listed.end(), c.listed) << c.what;
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)c.pid);
    EXPECT_EQ(p != nullptr, c.openable) << c.what;
    if (p) {
      EXPECT_TRUE(TerminateProcess(p, 9));
      CloseHandle(p);
    } else {
      // The process exists, so the refusal has to read as denied access and not as an unknown id.
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << c.what;
    }
  }
  for (const Case& c : cases) {
    // Init is not a child of this process, so it can be neither killed nor waited for here.
    if (c.pid == 1) continue;
    int status = 0;
    // The openable ones were already ended through TerminateProcess. The others are killed
    // directly, so every child is reaped and shows the same SIGKILL status.
    if (!c.openable) kill(c.pid, SIGKILL);
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what;
  }
}

TEST(Process, ShellRefusesWhatCannotBeOpened) {
  // ShellExecute reports success with a value above 32; anything up to 32 is an error code.
  EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "C:\\no\\such\\file.html", nullptr, nullptr,
                                                    SW_SHOWNORMAL)),
            32);
  EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "print", "https://brimwick.example/", nullptr, nullptr,
                                                    SW_SHOWNORMAL)),
            32);
  // A program starts directly with its parameters.
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "qm_kernel_child.exe", "exit 0", nullptr,
                                                    SW_SHOWNORMAL)),
            32);
}
