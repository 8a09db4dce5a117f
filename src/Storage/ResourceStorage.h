// RT_RCDATA resources of the running executable.
#pragma once

#include "Storage/Storage.h"

namespace Storage {

// Reads straight from the loaded resource; the destructor releases the handle, so the bytes must
// not be used after the file is closed.
class CResourceFile : public CMemoryFile {
 public:
  CResourceFile(HGLOBAL handle, const void* data, DWORD size)
      : CMemoryFile(static_cast<const unsigned char*>(data), size), m_hResource(handle) {}
  ~CResourceFile() override;

 private:
  HGLOBAL m_hResource;
};

class CResourceStorage : public IStorage {
 public:
  CResourceStorage() = default;
  IStorageFile* OpenFile(const std::string& name) override;
  void CloseFile(IStorageFile* file) override;
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;

 private:
  // Null stands for the executable of the process.
  HMODULE m_hModule = nullptr;
  // Filled by the first FindFiles.
  std::vector<std::string> m_Names;
};

}  // namespace Storage
