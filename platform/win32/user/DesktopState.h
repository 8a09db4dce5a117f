// Desktop wallpaper state behind SystemParametersInfoA.
#pragma once

#include <windows.h>

namespace qmuser {

// Answers SPI_GETDESKWALLPAPER / SPI_SETDESKWALLPAPER into `result`; false
// for any other action.
bool DesktopSystemParameter(UINT action, UINT uiParam, PVOID pvParam, UINT winIni, BOOL* result);
// Creates HKCU "Control Panel\Desktop" when missing.
void EnsureDesktopSettingsKey();

}  // namespace qmuser
