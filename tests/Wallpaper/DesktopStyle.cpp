/*
 * Puts the current user's wallpaper style into a known state for the tests.
 */
#include "DesktopStyle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace wallpapertest {

void SetStyle(const char* text) {
  HKEY key = nullptr;
  // Creating opens the key when it already exists, so a fresh profile works too.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  if (text) RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), strlen(text) + 1);
  else RegDeleteValueA(key, "WallpaperStyle");
  RegCloseKey(key);
}

}  // namespace wallpapertest
