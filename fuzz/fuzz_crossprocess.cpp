// What other processes of the user hand over: a message datagram and a window
// list file. The first byte chooses the datagram's flags (truncated, same
// user); the rest is both the datagram and the list text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/user/WindowInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  UINT message = 0;
  uint64_t target = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  if (!qmuser::CheckDatagram(data + 1, size - 1, data[0] & 1, data[0] & 2, &message, &target, &wParam, &lParam) &&
      qmuser::CarriesPointer(message) && !(message == WM_SETTINGCHANGE && lParam == 0))
    __builtin_trap();  // a pointer of another process got through
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  unsigned long long start = 0;
  std::vector<qmuser::ForeignListEntry> windows;
  qmuser::DecodeWindowList(text, 4242, &start, &windows);
  for (const auto& w : windows)
    if (!w.remote) __builtin_trap();
  return 0;
}
