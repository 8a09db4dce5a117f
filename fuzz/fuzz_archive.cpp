// The scene-item archive: directory and every entry of an arbitrary file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Storage/SSSFileStorage.h"
#include "Utils/Log.h"

namespace {

class OneFile : public Storage::IStorage {
 public:
  OneFile(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}
  Storage::IStorageFile* OpenFile(const std::string&) override {
    return new Storage::CMemoryFile(m_pData, static_cast<DWORD>(m_Size));
  }
  void CloseFile(Storage::IStorageFile* file) override { delete file; }
  bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

 private:
  const uint8_t* m_pData;
  size_t m_Size;
};

}  // namespace

// The log keeps its text in memory; hold it back so that long runs stay small.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Log.SetLineLimit(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OneFile container(data, size);
  Storage::CSSSFileStorage archive;
  if (!archive.Open(&container, "a.sss")) return 0;
  std::vector<std::string> keys;
  archive.FindFiles(".*", &keys);
  for (const std::string& key : keys) {
    Storage::IStorageFile* f = archive.OpenFile(key);
    if (!f) continue;
    std::string bytes(f->GetSize(), '\0');
    f->Read(bytes.data(), f->GetSize());
    archive.CloseFile(f);
  }
  return 0;
}
