// Dropping the top levels of a DDS file of arbitrary content: whatever comes
// back must lie inside the input or the new buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Graphics/TexMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int levels = data[0] % 16;
  std::vector<uint8_t> storage;
  FileBytes out = SkipDdsMipLevels(FileBytes{data + 1, static_cast<UINT>(size - 1)}, levels, storage);
  const uint8_t* end = out.data + out.size;
  bool inInput = out.data >= data + 1 && end <= data + size;
  bool inStorage = !storage.empty() && out.data >= storage.data() && end <= storage.data() + storage.size();
  if (out.size && !inInput && !inStorage) std::abort();
  volatile uint8_t sink = 0;
  for (UINT i = 0; i < out.size; i += 97) sink = sink + out.data[i];
  return 0;
}
