// Readable monitor names for the settings dialog's monitor list: the model
// id from the monitor's device id, looked up in the management
// instrumentation's monitor ids.
#pragma once

#include <windows.h>

#include <string>

// The friendly name of the monitor whose display device this is, or "".
// COM must be initialised.
std::string GetMonitorFriendlyNames(const DISPLAY_DEVICEA& monitor);
// The second backslash-separated piece of `text` (empty pieces skipped, as
// wcstok skips them), or "".
std::u16string SecondPathComponentW(const std::u16string& text);
