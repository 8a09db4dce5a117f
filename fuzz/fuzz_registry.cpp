// A registry hive file of arbitrary content: the parser must report a damaged
// hive, never crash or read past its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  qmk::ParseHiveText(text, &problem);
  return 0;
}
