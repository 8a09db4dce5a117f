// Command lines of both programs: the layer's text WinMain receives (each
// argument quoted by the Windows rules must split back into itself), the
// player's switches and testing mode, and qmsaver's mode and window number.
// The input's zero bytes separate the arguments.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "SaverCommandLine.h"
#include "Utils/Log.h"
#include "Internal.h"

namespace {
CD3DApplication* g_App = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Log.SetLineLimit(0);
  g_App = new CD3DApplication("");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  // A program name is a file's path: no quote, no backslash at its end
  // (Windows reads it without the escape rules).
  std::erase(args[0], '"');
  while (!args[0].empty() && args[0].back() == '\\') args[0].pop_back();
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + qmk::QuoteArgument(a);
  if (qmk::SplitCommandLine(text.c_str()) != args) __builtin_trap();

  g_App->ParseTestingMode(text);
  SaverCommandLine saver = ParseSaverCommandLine(text);
  (void)saver;
  return 0;
}
