// Storages chained into one name space, and the process-wide main storage.
#pragma once

#include <map>
#include <memory>

#include "Storage/ResourceStorage.h"

namespace Storage {

class CMetaStorage : public IStorage {
 public:
  CMetaStorage() = default;
  ~CMetaStorage() override = default;

  // The meta storage does not own the storages it asks.
  void AddStorage(IStorage* storage, bool atFront);
  // Closes what the storage opened through us, then takes it out of the list.
  void RemoveStorage(IStorage* storage);

  IStorageFile* OpenFile(const std::string& name) override;
  void CloseFile(IStorageFile* file) override;
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override;
  int64_t GetFileTime(const std::string& name) override;

 protected:
  std::vector<IStorage*> m_Storages;
  std::map<IStorageFile*, IStorage*> m_Owners;
};

class CMainStorage : public CMetaStorage {
 public:
  CMainStorage();

  // Created on the first call, destroyed at process exit.
  static CMainStorage& GetInstance();
  // Replaces the instance (the previous one is destroyed); null drops it.
  static void SetInstance(std::unique_ptr<CMainStorage> instance);
  // The instance when there is one, without creating it.
  static CMainStorage* PeekInstance();

 private:
  CResourceStorage m_Resources;
};

// The lines of a text file of the main storage; runs of "\r" and "\n" separate
// lines. A missing or empty file is logged and leaves the list as it was.
void LoadTextFileLines(const std::string& name, std::vector<std::string>& lines);

}  // namespace Storage
