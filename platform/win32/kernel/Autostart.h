// The user's Run key mirrored into XDG autostart entries: nothing reads the
// emulated registry at log-on, while every XDG desktop starts that folder.
#pragma once

#include <string>

namespace qmk {

// The folder of the entries: $QUELLMOOR_HOME/config/autostart, else
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::string AutostartFolder();
// The Exec value of a desktop entry for a Windows command line
// `"<program>" arg ...`: every argument quoted by the desktop-entry rules,
// the program as a native path. Empty when the command cannot be expressed.
std::string DesktopEntryExec(const std::string& command);
// Called by the registry after a value of HKCU changed (`data` null: deleted).
void OnUserRegistryValue(const std::string& keyPath, const std::string& name, const std::string* data);

}  // namespace qmk
