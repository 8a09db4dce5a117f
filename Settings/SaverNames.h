// Names the settings program shares with the player and the installer.
#pragma once

inline constexpr const char* kScreensaverName = "Quellmoor 3D Screensaver";
inline constexpr const char* kScreensaverKey = "Software\\Brimwick\\Quellmoor 3D Screensaver";
inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kPlayerFileName = "qmplayer";
inline constexpr const char* kSaverVersion = "1.2";
inline constexpr const char* kReloadMessageName = "BrimwickReloadRegInfoMessage";
inline constexpr const char* kPlayerWindowClass = "Direct3D Window";
