#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestChild.h"
#include "TestHome.h"

TEST(Process, CommandLineSplitsByWindowsRules) {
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
    std::string out = dir + "/args" + std::to_string(n++) + ".txt";
    EXPECT_EQ(qmtest::RunChild("args \"" + out + "\" " + c.line), 0u) << c.line;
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
  char line[] = "\"C:\\nowhere\\qm_no_such_program.exe\" /x";
  EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A program named by a path in another folder still resolves next to us.
  char other[] = "\"C:\\Somewhere\\Else\\QM_KERNEL_CHILD.scr\" exit 4";
  ASSERT_TRUE(CreateProcessA(nullptr, other, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 4u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Process, SnapshotListsThisProcessByBaseName) {
  HANDLE s = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 e = {};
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
  EXPECT_STREQ(QmWinMainCommandLine(), space == std::string::npos ? "" : cmd.c_str() + space + 1);
}

TEST(Process, OpenAndTerminateAnotherProcess) {
  HANDLE child = qmtest::StartChild("sleep 60000");
  ASSERT_NE(child, nullptr);
  HANDLE s = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e = {};
  e.dwSize = sizeof e;
  DWORD pid = 0;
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
  EXPECT_EQ(WaitForSingleObject(child, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 9u);
  CloseHandle(child);
}

TEST(Process, ShellRefusesWhatCannotBeOpened) {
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
