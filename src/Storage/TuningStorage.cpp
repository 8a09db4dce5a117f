// TuningControl::LoadFromStorage lives with the storage library, which it reads
// through, so that the utilities never depend on storage.
#include "Storage/MetaStorage.h"
#include "Utils/TuningControl.h"

bool TuningControl::LoadFromStorage(const std::string& name, int mode) {
  std::vector<std::string> lines;
  Storage::LoadTextFileLines(name, lines);
  return LoadLines(lines, mode);
}
