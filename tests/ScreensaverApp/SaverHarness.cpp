/*
 * Sets up and observes the screensaver for the tests in two ways. In-process tests write registry
 * settings, clear the process-wide state and may hand one shared headless device to an application
 * object. Tests of a whole run spawn the program as a child, poll its log until an expected text
 * shows up, then collect its exit code or kill it. A child's pid is the state the process helpers
 * share: it is positive only while there is a process left to reap.
 */
#include "SaverHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "D3DApplication/LoadingScreenState.h"
#include "D3DApplication/TimedTextList.h"
#include "Graphics/DeviceStateManager.h"
#include "TestHome.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

extern char** environ;

namespace qmsaver {

const char kSettingsKey[] = "Software\\Brimwick\\SaverTest 3D Screensaver";
const char kMakerKey[] = "Software\\Brimwick";

void SetMaker(const std::string& name, const std::string& value) {
  WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true);
}
void SetSetting(const std::string& name, const std::string& value) {
  WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value, true);
}
namespace {
// A key that cannot be opened is passed over silently, so removing a value that was never set is
// harmless.
void RemoveValue(const char* key, const std::string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
    RegDeleteValueA(k, name.c_str());
    RegCloseKey(k);
  }
}
}  // namespace
void RemoveMaker(const std::string& name) { RemoveValue(kMakerKey, name); }
void RemoveSetting(const std::string& name) { RemoveValue(kSettingsKey, name); }

// The maker's key stays and only the listed values go, while the screensaver's own key is deleted.
// DisableAnalytics is written last because the loop removes it too.
void ResetRegistry() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
  for (const char* name : {"EnableShowFPS", "EnableVSync", "EnableVideoRecording", "CustomFPSLimit", "DisableLogging",
                           "LogsRootDir", "DisableAnalytics"})
    RemoveMaker(name);
  // Runs of the tests send no usage statistics unless a test asks for them.
  SetMaker("DisableAnalytics", "1");
}

std::string LogText() { return g_Log.GetText(); }

// The size counts only on the first call; later calls return the same device whatever they pass.
// It is never deleted, so it outlives every test.
qmgpu::HeadlessDevice& SharedDevice(UINT width, UINT height) {
  static qmgpu::HeadlessDevice* device = [&] {
    qmgpu::DeviceOptions options;
    options.width = width;
    options.height = height;
    options.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return new qmgpu::HeadlessDevice(options);
  }();
  return *device;
}

void AttachDevice(CScreensaverApp& app, qmgpu::HeadlessDevice& device) {
  app.m_pD3D = device.d3d;
  app.m_pd3dDevice = device.device;
  app.m_hWnd = device.window;
  app.m_hWndFocus = device.window;
  app.m_d3dpp = device.pp;
  app.m_pPresentParameters = &app.m_d3dpp;
  app.m_bWindowed = TRUE;
  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(device.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
    back->GetDesc(&app.m_d3dsdBackBuffer);
    back->Release();
  }
  // Scales are relative to 1024 x 768: an 800 x 600 back buffer gives 800 / 1024 = 0.78125 and 600
  // / 768 = 0.78125.
  app.m_fScreenScaleX = app.m_d3dsdBackBuffer.Width / 1024.0f;
  app.m_fScreenScaleY = app.m_d3dsdBackBuffer.Height / 768.0f;
  device.d3d->GetAdapterDisplayMode(0, &app.m_Adapters[0].d3ddmDesktop);
  app.m_dwNumAdapters = 1;
  CDeviceStateManager::GetInstance().SetDevice(device.device);
}

void ResetProcessState() {
  ResetLoadingScreenState();
  ResetRenderOverlayState();
  TimedTextList::SetInstance(nullptr);
}

Child StartSaver(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Child child;
  static int counter = 0;
  // The pid keeps test processes apart and the counter keeps the runs within one process apart.
  child.stderrPath = qmtest::HomeDir() + "/saver-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  std::vector<std::string> all = {QM_TESTSAVER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings, so the vector must be complete before this loop and
  // unchanged until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, child.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // If the spawn fails the pid stays -1, so WaitChild returns -1 at once and KillChild does
  // nothing.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) child.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

int WaitChild(Child& child, int timeoutMs) {
  if (child.pid <= 0) return -1;
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
      // Forgetting the reaped pid makes a later KillChild a no-op, so it cannot hit a process that
      // reuses the number.
      child.pid = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Death by a signal is told apart from a plain exit code: SIGKILL (9) gives 137.
      return 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a timeout the pid is kept, so the caller can still end the child with KillChild.
  return -1;
}

void KillChild(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
}

std::string ReadFile(const std::string& path) {
  // Through the layer, which maps Windows paths of the system folder.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  // A missing file reads as empty text, which lets WaitForText poll for a log not yet created.
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(f);
  return text;
}

// Only the sleeps count towards the timeout, not the time spent rereading the file; even a timeout
// of 0 checks once.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string SaverLogPath() {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  std::string path = std::string(system) + "\\SaverTest.log";
  return path;
}

}  // namespace qmsaver
