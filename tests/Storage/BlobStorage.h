// Test helpers: a storage over byte blobs held in memory, and a resource table
// installed for the length of one test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Storage/Storage.h"

class BlobStorage : public Storage::IStorage {
 public:
  std::map<std::string, std::string> blobs;
  int open = 0;

  Storage::IStorageFile* OpenFile(const std::string& name) override {
    auto it = blobs.find(name);
    if (it == blobs.end()) return nullptr;
    ++open;
    return new Storage::CMemoryFile(reinterpret_cast<const unsigned char*>(it->second.data()),
                                    static_cast<DWORD>(it->second.size()));
  }
  void CloseFile(Storage::IStorageFile* file) override {
    if (!file) return;
    --open;
    delete file;
  }
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override {
    Storage::CNamePattern p(pattern);
    bool found = false;
    for (auto& [name, data] : blobs) {
      if (!p.Matches(name)) continue;
      found = true;
      if (!list) break;
      list->push_back(name);
    }
    return found;
  }
};

struct TestResource {
  const char* type;  // null: RT_RCDATA
  unsigned typeId;
  const char* name;  // null: numbered
  unsigned id;
  std::string data;
};

// Makes the given resources the program's own until destroyed.
class ScopedResources {
 public:
  explicit ScopedResources(std::vector<TestResource> resources);
  ~ScopedResources();

 private:
  std::vector<TestResource> m_Resources;
  struct Impl;
  Impl* m_pImpl;
};
