#include "Reporting/CrashHandler.h"

#include <windows.h>

#include <cstdlib>

#include <cstring>

#include "Reporting/CrashReportDialog.h"
#include "Reporting/ReportingSettings.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

CrashCallback g_CrashCallback = nullptr;
CrashCallback g_ReportSentCallback = nullptr;
std::string g_ScreensaverName;

namespace {

// What the crash path needs, worked out beforehand into fixed buffers: the
// filter and the restart run in a signal handler, where another thread (or
// the crashed one, inside malloc) may hold any lock, so they use no heap.
struct Prepared {
  bool ready = false;
  bool haveExe = false;
  char commandLine[MAX_PATH + 32] = "";
  char dumpPath[MAX_PATH + 16] = "";
  char storedDay[16] = "";  // LastErrorReportTime as read
  char today[16] = "";      // the day of the preparation, valid until
  ULONGLONG todayEnds = 0;  // this system time (FILETIME units)
} g_Prepared;

// Resolved and opened once for the process; the filter only writes.
MINIDUMPWRITEDUMP g_WriteDump = nullptr;
HANDLE g_DumpFile = INVALID_HANDLE_VALUE;
volatile bool g_InFilter = false;

// Today as "ddMMyy"; empty when the date cannot be had.
void Today(char (&text)[16], const SYSTEMTIME* day = nullptr) {
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, day, "ddMMyy", text, sizeof(text)) <= 0) text[0] = 0;
}

ULONGLONG Now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Whether LastErrorReportTime holds today. In the filter a day that began
// after the preparation cannot be formatted; the stored day is older then.
bool ReportSentToday() {
  char today[16];
  if (Now() < g_Prepared.todayEnds) {
    std::memcpy(today, g_Prepared.today, sizeof(today));
  } else if (g_InFilter) {
    return false;
  } else {
    Today(today);
  }
  return std::strcmp(g_Prepared.storedDay, today) == 0;
}

void LoadDumpWriter() {
  char exe[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  HMODULE dbghelp = nullptr;
  char* slash = n > 0 && n < MAX_PATH ? std::strrchr(exe, '\\') : nullptr;
  if (slash) {
    std::string own = std::string(exe, slash + 1) + "DBGHELP.DLL";
    dbghelp = LoadLibraryA(own.c_str());
  }
  if (!dbghelp) dbghelp = LoadLibraryA("DBGHELP.DLL");
  if (dbghelp)
    g_WriteDump = reinterpret_cast<MINIDUMPWRITEDUMP>(
        reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
}

std::string ReportKey() { return std::string(Reporting::kMakerKey) + "\\" + g_ScreensaverName; }

void Copy(char* to, size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = 0;
}

}  // namespace

std::string CrashDumpPath() {
  char temp[MAX_PATH + 1] = "";
  DWORD n = GetTempPathA(sizeof(temp), temp);
  std::string folder = (n == 0 || n > MAX_PATH) ? std::string(".\\") : std::string(temp, n);
  return folder + "minidump" + ".dmp";
}

std::vector<std::string> CrashReportFiles(const std::string& shortName) {
  std::string root;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, "LogsRootDir", &root, true))) root.clear();
  std::string log;
  if (!root.empty()) {
    if (root.back() != '\\') root += '\\';
    log = root + shortName + ".log";
  } else {
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof(system));
    log = std::string(system) + "\\" + shortName + ".log";
  }
  return {log, CrashDumpPath()};
}

void PrepareCrashRestart() {
  Prepared p;
  std::string stored;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, ReportKey(), "LastErrorReportTime", &stored, true)))
    stored.clear();
  Copy(p.storedDay, sizeof(p.storedDay), stored);
  SYSTEMTIME st;
  GetLocalTime(&st);
  Today(p.today, &st);
  ULONGLONG sinceMidnight = ((st.wHour * 60ULL + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
  p.todayEnds = Now() + (24ULL * 3600 * 1000 - sinceMidnight) * 10000;
  char exe[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  p.haveExe = n > 0 && n < MAX_PATH;
  if (p.haveExe) Copy(p.commandLine, sizeof(p.commandLine), std::string("\"") + exe + "\" /SHOWEXCEPTION");
  Copy(p.dumpPath, sizeof(p.dumpPath), CrashDumpPath());
  if (!g_WriteDump) LoadDumpWriter();
  // Opened without truncating: the last crash's dump stays until the next one.
  if (g_WriteDump && g_DumpFile == INVALID_HANDLE_VALUE)
    g_DumpFile = CreateFileA(p.dumpPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  p.ready = true;
  g_Prepared = p;
}

LONG WINAPI MiniDumpExceptionFilter(EXCEPTION_POINTERS* info) {
  g_InFilter = true;
  LONG result = 0;
  if (g_WriteDump && g_DumpFile != INVALID_HANDLE_VALUE && SetFilePointer(g_DumpFile, 0, nullptr, FILE_BEGIN) == 0 &&
      SetEndOfFile(g_DumpFile)) {
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = info;
    exception.ClientPointers = FALSE;
    result = g_WriteDump(GetCurrentProcess(), GetCurrentProcessId(), g_DumpFile, MiniDumpNormal, &exception, nullptr,
                         nullptr);
  }
  if (g_CrashCallback) g_CrashCallback();
  g_InFilter = false;
  return result;
}

void RestartForCrashReport() {
  // The crashed process ends at once (std::_Exit): nothing of it may run on.
  if (!g_Prepared.ready) {
    if (g_InFilter) std::_Exit(1);
    PrepareCrashRestart();
  }
  if (ReportSentToday()) std::_Exit(1);
  if (!g_Prepared.haveExe) std::_Exit(1);
  // The log is flushed line by line; closing it takes a lock the crashed
  // thread may hold.
  if (!g_InFilter) g_Log.Close();
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(nullptr, g_Prepared.commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::_Exit(1);
  }
  // The dialog needs the heap and the display: not from a signal handler.
  if (g_InFilter) std::_Exit(1);
  ShowCrashReportDialog({g_Log.GetFileName(), g_Prepared.dumpPath});
}

void OnCrashReportSent() {
  char today[16];
  Today(today);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ReportKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today),
                 static_cast<DWORD>(std::strlen(today) + 1));
  RegFlushKey(key);
  RegCloseKey(key);
  std::memcpy(g_Prepared.storedDay, today, sizeof(today));
}
