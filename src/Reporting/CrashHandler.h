// Crash reports: the minidump filter, the restart that offers the report in a
// fresh process once a day, and the record of a sent report.
#pragma once

#include <dbghelp.h>

#include <string>
#include <vector>

typedef void (*CrashCallback)();
extern CrashCallback g_CrashCallback;
extern CrashCallback g_ReportSentCallback;
// Names the registry key of the report day ("Software\\Brimwick\\" + name).
extern std::string g_ScreensaverName;

LONG WINAPI MiniDumpExceptionFilter(EXCEPTION_POINTERS* info);
[[noreturn]] void RestartForCrashReport();
void OnCrashReportSent();

// Works out, ahead of any crash, what the filter and the restart need (the
// dump writer, the dump file opened, the program's command line, today and
// whether a report went out today), so that the crash path, which runs in a
// signal handler, neither allocates nor takes a lock. Outside a crash,
// RestartForCrashReport prepares on its own when nobody did.
void PrepareCrashRestart();

// "minidump.dmp" in the temporary folder, or ".\minidump.dmp" without one.
std::string CrashDumpPath();

// The files a report attaches, log first: the log where it is really
// written (LogsRootDir honoured, as the log was opened), then the dump.
// `shortName` is the log's base name, without ".log".
std::vector<std::string> CrashReportFiles(const std::string& shortName);
