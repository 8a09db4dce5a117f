/*
 * Checks the crash report dialog and the files a report would attach, all inside the test process
 * and without mailing anything. The dialog is parsed from its template file and answered through a
 * hook instead of a user. The attachment test changes LogsRootDir in the registry and empties it
 * again on its way.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Reporting/CrashHandler.h"
#include "Reporting/CrashReportDialog.h"
#include "Reporting/ReportingSettings.h"
#include "Utils/Registry.h"

namespace {

// A parse error is reported as a test failure, but the template is returned all the same.
QmDialogTemplate CrashTemplate() {
  std::ifstream in(QM_CRASH_DIALOG_FILE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  QmDialogTemplate t;
  std::string error;
  EXPECT_TRUE(QmParseDialogTemplate(s.str(), &t, &error)) << error;
  return t;
}

// The hook is a plain function without a context argument, so the answer has to travel through a
// global.
int g_Answer = 0;
int Answer(const char*, bool) { return g_Answer; }

TEST(CrashDialog, SendIsTheDefaultAndEveryOtherWayOutIsDontSend) {
  QmSetDialogAnswerHook(Answer);
  // Pairs of answer and dialog result. Answer 0 picks the default button, 202; IDCANCEL and the
  // unknown 999 both end as 200.
  const std::pair<int, INT_PTR> cases[] = {{0, 202}, {202, 202}, {200, 200}, {IDCANCEL, 200}, {999, 200}};
  for (const auto& [answer, result] : cases) {
    g_Answer = answer;
    EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, CrashReportDialogProc, 0), result) << answer;
  }
  // Removes the hook so that dialogs in later tests are not answered by it.
  QmSetDialogAnswerHook(nullptr);
}

TEST(CrashDialog, AttachmentNamesTurnOnlyALowerCaseLogIntoTxt) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\logs\\Quellmoor 3D Screensaver.log", "Quellmoor 3D Screensaver.txt"},
      {"\\tmp\\minidump.dmp", "minidump.dmp"},
      {"\\state\\Player.LOG", "Player.LOG"},
      {"\\state\\noextension", "noextension"},
      {"a.log.dmp", "a.log.dmp"},
      {"/home/u/x.log", "x.txt"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(CrashAttachmentName(path), name);
}

TEST(CrashDialog, TheReportAttachesTheLogWhereItIsWritten) {
  ASSERT_TRUE(SUCCEEDED(
      WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "LogsRootDir", "\\var\\logs", true)));
  std::vector<std::string> files = CrashReportFiles("Quellmoor 3D Screensaver");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "\\var\\logs\\Quellmoor 3D Screensaver.log");
  EXPECT_EQ(files[1], CrashDumpPath());
  ASSERT_TRUE(SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "LogsRootDir", "", true)));
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(CrashReportFiles("Quellmoor 3D Screensaver")[0], std::string(system) + "\\Quellmoor 3D Screensaver.log");
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // GetTempPathA returns a path that already ends in a backslash, unlike GetSystemDirectoryA, so
  // no separator is added.
  EXPECT_EQ(CrashDumpPath(), std::string(temp) + "minidump.dmp");
}

}  // namespace
