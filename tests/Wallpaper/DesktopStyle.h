// The user's desktop style value (HKCU "Control Panel\Desktop"
// WallpaperStyle) as the wallpaper tests set it.
#pragma once

namespace wallpapertest {

// Writes `text` as the style (REG_SZ with its zero); null deletes the value.
void SetStyle(const char* text);

}  // namespace wallpapertest
