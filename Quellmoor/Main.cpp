// qmplayer's process entry: hands the command-line text to WinMain.
#include <windows.h>

#include <string>

#include "Quellmoor.h"

namespace {
// The command line without the program name, as WinMain receives it.
std::string ArgumentText() {
  std::string line = GetCommandLineA();
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    i = line.find('"', 1);
    i = i == std::string::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}
}  // namespace

int main() {
  std::string text = ArgumentText();
  return WinMain(GetModuleHandleA(nullptr), nullptr, text.data(), SW_SHOWNORMAL);
}
