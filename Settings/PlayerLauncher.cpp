/*
 * Finds the player program, starts it and stays until it ends. FindPlayerFolder gathers possible
 * paths from this program's own folder, the registry, the program files folder and the current
 * directory, and takes the first that exists. RunPlayer starts that path with a working folder
 * also taken from the registry where possible. A job object ties the player's life to this
 * process, which is why the handles stay open until the wait is over.
 */
#include "PlayerLauncher.h"

#include <windows.h>
#include <shlobj.h>
#include <win32jobs.h>

#include <vector>

#include "SaverNames.h"
#include "Utils/Helpers.h"
#include "Utils/Localization.h"
#include "Utils/Registry.h"

namespace {
// A failed read gives "", which the callers treat the same as an empty value: they move on to the
// next source.
std::string ReadValue(const std::string& key, const char* name, bool use64BitView) {
  std::string value;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, &value, use64BitView))) value.clear();
  return value;
}

std::string ProductUninstallKey() { return std::string(kUninstallKey) + kScreensaverName + "_is1"; }
std::string EditionUninstallKey() {
  return std::string(kUninstallKey) + kScreensaverName + " and Animated Wallpaper_is1";
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
}  // namespace

std::string GetDirectoryPart(const std::string& path) {
  size_t slash = path.rfind('\\');
  // Keeps the backslash, so "C:\a\b.exe" gives "C:\a\" and a file name can be appended directly.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindPlayerFolder(const std::string& fileName) {
  std::vector<std::string> candidates;
  char module[260] = {};
  GetModuleFileNameA(nullptr, module, sizeof(module));
  // The order of the pushes is the order of preference: a player next to this program wins over an
  // installed one.
  candidates.push_back(GetDirectoryPart(module) + fileName);
  for (const std::string& folder : {ReadValue(kScreensaverKey, "AppPath", true),
                                    ReadValue(ProductUninstallKey(), "InstallLocation", false),
                                    ReadValue(EditionUninstallKey(), "InstallLocation", false)}) {
    // An empty folder is left out, as it would otherwise turn into a path at the root of the
    // current drive.
    if (!folder.empty()) candidates.push_back(folder + "\\" + fileName);
  }
  char programFiles[260] = {};
  if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
    candidates.push_back(std::string(programFiles) + "\\" + kScreensaverName + "\\" + fileName);
  char current[2048] = {};
  if (GetCurrentDirectoryA(sizeof(current), current)) candidates.push_back(std::string(current) + "\\" + fileName);
  for (const std::string& c : candidates)
    if (Exists(c)) return c;
  return std::string();
}

void RunPlayer() {
  std::string path = FindPlayerFolder(kPlayerFileName);
  if (path.empty() || !Exists(path)) {
    MessageBoxA(nullptr, Translate("Can't find the main file! Please reinstall screensaver.").c_str(),
                Translate("Error!").c_str(), MB_ICONERROR);
    return;
  }
  std::string folder = ReadValue(kScreensaverKey, "AppPath", true);
  if (folder.empty()) folder = ReadValue(ProductUninstallKey(), "InstallLocation", true);
  if (folder.empty()) folder = GetDirectoryPart(path);

  // The quotes keep a path with blanks together as one program name, since no separate application
  // name is passed.
  std::string commandLine = "\"" + path + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    // Read at once, before Translate, Format or the message box can make calls that change the
    // last error.
    DWORD error = GetLastError();
    std::string text =
        Format(Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer."), error);
    MessageBoxA(nullptr, text.c_str(), Translate("Error!").c_str(), MB_ICONERROR);
    return;
  }
  // The player goes when this program is ended (XScreenSaver ends its hacks).
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // With this limit the system ends the player when the job's last handle closes, which also
    // happens when this process is killed.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    AssignProcessToJobObject(job, process.hProcess);
  }
  // The job handle must stay open during this wait; closing it earlier would end the player at
  // once.
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job) CloseHandle(job);
}
