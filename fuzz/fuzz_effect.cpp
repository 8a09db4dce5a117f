// Effect XML: the loader over the whole schema (shader blocks assembled or
// compiled for real, created on a device without GL), copies and application
// of what it built, and the effect manager's header read of the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Effects/EffectLoader.h"
#include "Effects/EffectManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "fuzz_effect_device.h"

namespace {

// One file, "fuzz.xml", over the input.
class OneFileStorage : public Storage::IStorage {
 public:
  OneFileStorage(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}
  Storage::IStorageFile* OpenFile(const std::string& name) override {
    return name == "fuzz.xml" ? new Storage::CMemoryFile(m_pData, (DWORD)m_Size) : nullptr;
  }
  void CloseFile(Storage::IStorageFile* file) override { delete file; }
  bool FindFiles(const std::string&, std::vector<std::string>* list) override {
    if (list) list->push_back("fuzz.xml");
    return true;
  }

 private:
  const uint8_t* m_pData;
  size_t m_Size;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzfx::StartWithoutGl();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Effect effect;
  EffectLoader loader;
  loader.LoadFromText(reinterpret_cast<const char*>(data), size, &effect);
  Effect copy = effect;
  for (int t = 0; t < copy.GetNumTechniques(); ++t)
    for (int p = 0; p < copy.GetTechnique(t).GetNumPasses(); ++p) copy.GetTechnique(t).ApplyPass(p);

  OneFileStorage storage(data, size);
  EffectFileEntry entry("fuzz.xml", &storage, nullptr);
  entry.GetEffect();
  return 0;
}
