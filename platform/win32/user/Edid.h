// Internal: what a monitor's EDID block tells about it (Edid.cpp), for the
// monitor's device id and the management queries' friendly name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmdisplay {

struct EdidInfo {
  std::string model;  // manufacturer letters and product code, as "BRW1234"
  std::string name;   // the monitor name descriptor; empty when there is none
};

// False for a block that is not an EDID (header, size, checksum).
bool ParseEdid(const uint8_t* data, size_t size, EdidInfo* out);

// Display `index`'s EDID: the RandR "EDID" property of the X output that
// shows it (the video driver is X11). False when there is none.
bool DisplayEdid(int index, EdidInfo* out);

}  // namespace qmdisplay
