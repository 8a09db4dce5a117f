// Helpers of the screensaver-layer tests: registry values of the maker's and
// the test screensaver's keys, the log text, a headless device handed to an
// application as its framework would, and child runs of qmtestsaver.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSaverApp.h"
#include "gpu/HeadlessDevice.h"

namespace qmsaver {

extern const char kSettingsKey[];  // "Software\\Brimwick\\SaverTest 3D Screensaver"
extern const char kMakerKey[];     // "Software\\Brimwick"

void SetMaker(const std::string& name, const std::string& value);
void SetSetting(const std::string& name, const std::string& value);
void RemoveMaker(const std::string& name);
void RemoveSetting(const std::string& name);
// Deletes the test screensaver's key and the maker values the tests write;
// leaves DisableAnalytics set, so no run sends statistics by accident.
void ResetRegistry();
std::string LogText();

// One headless device for the whole process (see tests/support/gpu).
qmgpu::HeadlessDevice& SharedDevice(UINT width = 800, UINT height = 600);
// What CD3DApplication::Create and InitializeDevice leave in the application.
void AttachDevice(CScreensaverApp& app, qmgpu::HeadlessDevice& device);
// Clears the process-wide state of the loading screen, help and overlays.
void ResetProcessState();

// A started qmtestsaver with its own stderr file.
struct Child {
  int pid = -1;
  std::string stderrPath;
};
Child StartSaver(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Exit code, or -1 when the child did not end within `timeoutMs`.
int WaitChild(Child& child, int timeoutMs);
void KillChild(Child& child);
// True once `text` appears in the file (checked every 20 ms up to `timeoutMs`).
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs);
std::string ReadFile(const std::string& path);
// The log file of the test screensaver in the system folder.
std::string SaverLogPath();

}  // namespace qmsaver
