// Entries of one scene-item archive (a directory, then data blocks) as files.
#pragma once

#include <map>

#include "Storage/Storage.h"

namespace Storage {

struct SSSEntry {
  std::string name;
  std::string type;
  DWORD offset = 0;
  DWORD second = 0;
};

// An independent copy of one entry's bytes.
class CSSSFile : public CMemoryFile {
 public:
  // Reads the data block at offset; an empty file when the block does not lie
  // inside the archive.
  CSSSFile(IStorageFile* archive, DWORD offset);
  ~CSSSFile() override;
  bool IsValid() const { return m_bValid; }

 private:
  unsigned char* m_pOwned = nullptr;
  bool m_bValid = false;
};

class CSSSFileStorage : public IStorage {
 public:
  CSSSFileStorage() = default;
  ~CSSSFileStorage() override;
  CSSSFileStorage(const CSSSFileStorage&) = delete;
  CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

  // True when the container has the archive file.
  bool Open(IStorage* container, const std::string& archiveName);

  IStorageFile* OpenFile(const std::string& key) override;
  void CloseFile(IStorageFile* file) override;
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;

  const std::map<std::string, SSSEntry>& GetDirectory() const { return m_Directory; }

 private:
  void ReadDirectory();

  IStorageFile* m_pArchive = nullptr;
  IStorage* m_pContainer = nullptr;
  std::map<std::string, SSSEntry> m_Directory;
};

}  // namespace Storage
