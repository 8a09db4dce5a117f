/*
 * Gives the settings tests direct access to the registry in their own home, so stored values can
 * be checked without trusting the dialog. ReadHive returns the raw file, which lets two states be
 * compared byte for byte.
 */
#include "SettingsFixtures.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "SaverNames.h"
#include "TestHome.h"
#include "Utils/Registry.h"
#include "Utils/Settings.h"

namespace qmsettings {
void DisableStatistics() { WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brimwick", "DisableAnalytics", "1", true); }

int StoredSetting(const char* name) {
  Node n;
  n.m_bUse64BitView = true;
  n.LoadFromRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey);
  return n.Has(name, SettingValue::kInteger) ? n.Get(name).GetInt() : -12345;
}

std::string ReadHive() {
  std::ifstream in(qmtest::HomeDir() + "/config/registry/HKEY_LOCAL_MACHINE.reg", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace qmsettings
