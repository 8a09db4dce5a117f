// The tuning text: every line of the input in each mode, then as one load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Utils/TuningControl.h"
#include "Utils/Log.h"

// The log keeps its text in memory; hold it back so that long runs stay small.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Log.SetLineLimit(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  TuningControl tree;
  for (int mode = 0; mode < 3; ++mode)
    for (const std::string& line : lines) tree.GetLoader().ParseLine(line, mode);
  tree.LoadLines(lines, 2);
  tree.FireAllBindings();
  return 0;
}
