// A registry hive file of arbitrary content: the parser must report a damaged
// hive, never crash or read past its text. What was read is saved and read
// again: the saved text is whole, says the same (a second save gives it byte
// for byte) and is never much longer than the input (three bytes per escaped
// byte), so a save stays linear in the hive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem, saved, again;
  qmk::ParseHiveText(text, &problem, &saved);
  if (!qmk::ParseHiveText(saved, &problem, &again)) __builtin_trap();
  if (again != saved) __builtin_trap();
  if (saved.size() > 3 * size + 64) __builtin_trap();
  return 0;
}
