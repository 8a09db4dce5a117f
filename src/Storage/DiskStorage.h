// Files of one disk folder.
#pragma once

#include <cstdio>

#include "Storage/Storage.h"

namespace Storage {

// Wraps an open stream, which it owns from construction on and closes in its destructor. The
// position lives in the stream itself, so Read, Seek and GetSize all work on that one position.
class CDiskFile : public IStorageFile {
 public:
  explicit CDiskFile(FILE* stream) : m_pStream(stream) {}
  ~CDiskFile() override;
  DWORD GetSize() override;
  DWORD Read(void* buffer, DWORD n) override;
  DWORD Tell() override;
  void Seek(DWORD position) override;
  const void* GetData(DWORD n) override;
  void ReleaseData() override;

 private:
  FILE* m_pStream;
  // The block from the last GetData, replaced by the next one and freed by ReleaseData or the
  // destructor.
  unsigned char* m_pData = nullptr;
};

class CDiskStorage : public IStorage {
 public:
  CDiskStorage() = default;
  // The folder always ends with a backslash afterwards.
  void SetDirectory(const std::string& folder);
  const std::string& GetDirectory() const { return m_Folder; }

  IStorageFile* OpenFile(const std::string& name) override;
  void CloseFile(IStorageFile* file) override;
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;
  int64_t GetFileTime(const std::string& name) override;

 private:
  std::string m_Folder;
};

}  // namespace Storage
