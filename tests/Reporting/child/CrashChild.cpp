// A player stand-in for the crash tests: "crash" installs the crash handling
// as the player does and then writes through a bad pointer; "fatal" takes the
// fatal-error path; started with "/SHOWEXCEPTION" it records its command line
// in $QM_CHILD_MARKER and, with QM_CHILD_SHOW=1, offers the report.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Reporting/CrashHandler.h"
#include "Reporting/CrashReportDialog.h"

int main(int argc, char** argv) {
  g_ScreensaverName = "Quellmoor 3D Screensaver";
  g_ReportSentCallback = OnCrashReportSent;
  if (argc > 1 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0) {
    if (const char* marker = std::getenv("QM_CHILD_MARKER")) {
      if (FILE* f = std::fopen(marker, "w")) {
        std::fputs(GetCommandLineA(), f);
        std::fclose(f);
      }
    }
    const char* show = std::getenv("QM_CHILD_SHOW");
    if (show && std::strcmp(show, "1") == 0) ShowCrashReportDialog(CrashReportFiles(g_ScreensaverName));
    return 0;
  }
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(MiniDumpExceptionFilter);
  g_CrashCallback = RestartForCrashReport;
  PrepareCrashRestart();
  if (argc > 1 && std::strcmp(argv[1], "fatal") == 0) g_CrashCallback();
  volatile int* bad = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(0x10));
  *bad = 42;
  return 0;
}
