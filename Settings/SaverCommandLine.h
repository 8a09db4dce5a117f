// The screensaver command line: which mode this run is and the window number.
#pragma once

#include <cstdint>
#include <string>

enum class SaverMode { Settings, Preview, Run, End, Password };

struct SaverCommandLine {
  SaverMode mode = SaverMode::Settings;
  uint32_t number = 0;  // a window handle in decimal, 0 when none is given
};

// Parses the whole command line, program name included.
SaverCommandLine ParseSaverCommandLine(const std::string& text);
