// Shared by the settings program's tests.
#pragma once

#include <string>

namespace qmsettings {
// Switches the usage statistics off for this test's home.
void DisableStatistics();
// An integer value of the screensaver key as the registry holds it, else -12345.
int StoredSetting(const char* name);
// The bytes of this test's HKEY_LOCAL_MACHINE hive file.
std::string ReadHive();
}  // namespace qmsettings
