// Reads the streams of a minidump file for the tests.
#pragma once

#include <dbghelp.h>

#include <cstring>
#include <map>
#include <string>

namespace qmtest {

// A small reader of the minidump streams the writer fills.
struct Dump {
  // The whole file; it must be filled before Parse or any read.
  std::string bytes;
  // Filled by Parse, keyed by stream type. If a type occurs twice, the later entry wins.
  std::map<uint32_t, MINIDUMP_LOCATION_DESCRIPTOR> streams;

  template <class T>
  bool At(uint32_t rva, T* out) const {
    // Copies instead of casting because file offsets need not be aligned for T.
    if (rva + sizeof(T) > bytes.size()) return false;
    std::memcpy(out, bytes.data() + rva, sizeof(T));
    return true;
  }
  bool Parse() {
    MINIDUMP_HEADER h;
    if (!At(0, &h) || h.Signature != MINIDUMP_SIGNATURE || (h.Version & 0xFFFF) != MINIDUMP_VERSION) return false;
    for (uint32_t i = 0; i < h.NumberOfStreams; ++i) {
      MINIDUMP_DIRECTORY d;
      if (!At(h.StreamDirectoryRva + i * sizeof(d), &d)) return false;
      // Widened to 64 bits so that offset plus size cannot wrap around and pass the check.
      if (d.Location.Rva + uint64_t(d.Location.DataSize) > bytes.size()) return false;
      streams[d.StreamType] = d.Location;
    }
    return true;
  }
  std::string String(uint32_t rva) const {
    uint32_t length = 0;
    // The length counts bytes, not characters: 10 means five UTF-16 units. An unreadable string
    // comes back empty.
    if (!At(rva, &length) || rva + 4 + uint64_t(length) > bytes.size()) return "";
    std::string out;
    for (uint32_t i = 0; i < length; i += 2) {
      char16_t c;
      std::memcpy(&c, bytes.data() + rva + 4 + i, 2);
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
  }
};

}  // namespace qmtest
