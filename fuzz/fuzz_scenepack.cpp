// The scene pack: a whole-message parse through the storage input stream.
#include <cstddef>
#include <cstdint>

#include <google/protobuf/stubs/logging.h>

#include "Scene/ScenePackReader.h"
#include "Utils/Log.h"

// The log keeps its text in memory; hold it back so that long runs stay small.
// Protobuf writes a line to stderr for every bad input, which slows the run to a crawl.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Log.SetLineLimit(0);
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Storage::CMemoryFile file(data, static_cast<DWORD>(size));
  ScenePack::Scene pack;
  ScenePackReader::Parse(&file, pack);
  // Walk what was parsed the way the readers do.
  size_t bytes = 0;
  for (const auto& m : pack.material())
    for (const auto& t : m.texturemap()) bytes += t.texture_size();
  for (const auto& g : pack.geomobject())
    for (const auto& f : g.meshframe())
      for (const auto& mesh : f.mesh()) bytes += mesh.vertices().size() + mesh.indices().size();
  return bytes == static_cast<size_t>(-1);
}
