#include "Reporting/CrashHandler.h"

#include <windows.h>

#include <unistd.h>

#include <cstring>

#include "Reporting/CrashReportDialog.h"
#include "Reporting/ReportingSettings.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

CrashCallback g_CrashCallback = nullptr;
CrashCallback g_ReportSentCallback = nullptr;
std::string g_ScreensaverName;

namespace {

struct Prepared {
  bool ready = false;
  char exePath[MAX_PATH] = "";
  bool haveExe = false;
  char commandLine[MAX_PATH + 32] = "";
  std::string storedDay;  // LastErrorReportTime as read
  std::string dumpPath;
} g_Prepared;

std::string Today() {
  char text[16] = "";
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", text, sizeof(text)) <= 0) return std::string();
  return text;
}

std::string ReportKey() { return std::string(Reporting::kMakerKey) + "\\" + g_ScreensaverName; }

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
  p.storedDay = stored;
  DWORD n = GetModuleFileNameA(nullptr, p.exePath, MAX_PATH);
  p.haveExe = n > 0 && n < MAX_PATH;
  if (p.haveExe) {
    std::string line = std::string("\"") + p.exePath + "\" /SHOWEXCEPTION";
    std::strncpy(p.commandLine, line.c_str(), sizeof(p.commandLine) - 1);
  }
  p.dumpPath = CrashDumpPath();
  p.ready = true;
  g_Prepared = p;
}

LONG WINAPI MiniDumpExceptionFilter(EXCEPTION_POINTERS* info) {
  HMODULE dbghelp = nullptr;
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    if (char* slash = std::strrchr(path, '\\')) {
      std::strcpy(slash + 1, "DBGHELP.DLL");
      dbghelp = LoadLibraryA(path);
    }
  }
  if (!dbghelp) dbghelp = LoadLibraryA("DBGHELP.DLL");

  LONG result = 0;
  auto writeDump = dbghelp ? reinterpret_cast<MINIDUMPWRITEDUMP>(
                               reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                           : nullptr;
  if (writeDump) {
    std::string dumpPath = g_Prepared.ready ? g_Prepared.dumpPath : CrashDumpPath();
    HANDLE file = CreateFileA(dumpPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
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
  // The crashed process ends at once: nothing of it may run on.
  std::string today = Today();
  if (g_Prepared.storedDay.size() == today.size() && g_Prepared.storedDay == today) _exit(1);
  if (!g_Prepared.haveExe) _exit(1);
  g_Log.Close();
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(nullptr, g_Prepared.commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    _exit(1);
  }
  std::vector<std::string> files{g_Log.GetFileName(), g_Prepared.dumpPath};
  ShowCrashReportDialog(files);
}

void OnCrashReportSent() {
  std::string today = Today();
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ReportKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                 static_cast<DWORD>(today.size() + 1));
  RegFlushKey(key);
  RegCloseKey(key);
  g_Prepared.storedDay = today;
}
