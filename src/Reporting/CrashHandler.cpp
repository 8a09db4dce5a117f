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
// filter and the restart run in a signal handler and allocate nothing here.
struct Prepared {
  bool ready = false;
  bool haveExe = false;
  char dbghelpPath[MAX_PATH] = "";  // next to the program, empty without one
  char commandLine[MAX_PATH + 32] = "";
  char dumpPath[MAX_PATH + 16] = "";
  char storedDay[16] = "";  // LastErrorReportTime as read
} g_Prepared;

// Today as "ddMMyy"; empty when the date cannot be had.
void Today(char (&text)[16]) {
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", text, sizeof(text)) <= 0) text[0] = 0;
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
  char exe[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  p.haveExe = n > 0 && n < MAX_PATH;
  if (p.haveExe) {
    Copy(p.commandLine, sizeof(p.commandLine), std::string("\"") + exe + "\" /SHOWEXCEPTION");
    if (char* slash = std::strrchr(exe, '\\')) {
      *(slash + 1) = 0;
      Copy(p.dbghelpPath, sizeof(p.dbghelpPath), std::string(exe) + "DBGHELP.DLL");
    }
  }
  Copy(p.dumpPath, sizeof(p.dumpPath), CrashDumpPath());
  p.ready = true;
  g_Prepared = p;
}

LONG WINAPI MiniDumpExceptionFilter(EXCEPTION_POINTERS* info) {
  if (!g_Prepared.ready) PrepareCrashRestart();
  HMODULE dbghelp = g_Prepared.dbghelpPath[0] ? LoadLibraryA(g_Prepared.dbghelpPath) : nullptr;
  if (!dbghelp) dbghelp = LoadLibraryA("DBGHELP.DLL");

  LONG result = 0;
  auto writeDump = dbghelp ? reinterpret_cast<MINIDUMPWRITEDUMP>(
                               reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                           : nullptr;
  if (writeDump) {
    HANDLE file = CreateFileA(g_Prepared.dumpPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION exception{};
      exception.ThreadId = GetCurrentThreadId();
      exception.ExceptionPointers = info;
      exception.ClientPointers = FALSE;
      result = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr,
                         nullptr);
      CloseHandle(file);
    }
  }
  if (g_CrashCallback) g_CrashCallback();
  return result;
}

void RestartForCrashReport() {
  if (!g_Prepared.ready) PrepareCrashRestart();
  // The crashed process ends at once (std::_Exit): nothing of it may run on.
  char today[16];
  Today(today);
  if (std::strcmp(g_Prepared.storedDay, today) == 0) std::_Exit(1);
  if (!g_Prepared.haveExe) std::_Exit(1);
  g_Log.Close();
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
