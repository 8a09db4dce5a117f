// Loading tuning text through the storage layer's line reader.
#include "Storage/MetaStorage.h"
#include "Utils/TuningControl.h"

bool TuningControl::LoadFromStorage(const std::string& name, int mode) {
  std::vector<std::string> lines;
  Storage::LoadTextFileLines(name, lines);
  return LoadLines(lines, mode);
}
