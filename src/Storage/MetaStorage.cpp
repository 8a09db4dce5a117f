/*
 * Answers name lookups from a list of storages, asked from front to back. The first storage to
 * open a file wins and is noted in m_Owners, so that CloseFile can hand the file back to it.
 * CMainStorage starts the list with the program's resources, and LoadTextFileLines reads through
 * its single instance.
 */
#include "Storage/MetaStorage.h"

#include <algorithm>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "Utils/Log.h"

namespace Storage {

// A storage put in front hides files of the same name in those behind it.
void CMetaStorage::AddStorage(IStorage* storage, bool atFront) {
  if (atFront)
    m_Storages.insert(m_Storages.begin(), storage);
  else
    m_Storages.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage) {
  std::vector<IStorageFile*> closed;
  for (auto& [file, owner] : m_Owners) {
    if (owner == storage) {
      storage->CloseFile(file);
      closed.push_back(file);
    }
  }
  // Erased after the loop, since erasing inside it would invalidate the iterator of the range-for.
  for (IStorageFile* file : closed) m_Owners.erase(file);
  auto it = std::find(m_Storages.begin(), m_Storages.end(), storage);
  if (it != m_Storages.end()) m_Storages.erase(it);
}

IStorageFile* CMetaStorage::OpenFile(const std::string& name) {
  for (IStorage* storage : m_Storages) {
    if (IStorageFile* file = storage->OpenFile(name)) {
      m_Owners[file] = storage;
      return file;
    }
  }
  return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file) {
  auto it = m_Owners.find(file);
  // Also covers null, which LoadTextFileLines passes when the open failed.
  if (it == m_Owners.end()) return;
  it->second->CloseFile(file);
  m_Owners.erase(it);
}

bool CMetaStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list) {
  bool found = false;
  // Asks every storage, so a name held by two of them can be listed twice.
  for (IStorage* storage : m_Storages)
    if (storage->FindFiles(pattern, list)) found = true;
  return found;
}

int64_t CMetaStorage::GetFileTime(const std::string& name) {
  // A time of 0 means unknown and passes the question on to the next storage.
  for (IStorage* storage : m_Storages)
    if (int64_t t = storage->GetFileTime(name)) return t;
  return 0;
}

CMainStorage::CMainStorage() { m_Storages.push_back(&m_Resources); }

namespace {
std::unique_ptr<CMainStorage>& Instance() {
  static std::unique_ptr<CMainStorage> instance;
  return instance;
}
}  // namespace

CMainStorage& CMainStorage::GetInstance() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<CMainStorage>();
  return *instance;
}

void CMainStorage::SetInstance(std::unique_ptr<CMainStorage> instance) { Instance() = std::move(instance); }

CMainStorage* CMainStorage::PeekInstance() { return Instance().get(); }

void LoadTextFileLines(const std::string& name, std::vector<std::string>& lines) {
  CMainStorage& storage = CMainStorage::GetInstance();
  IStorageFile* file = storage.OpenFile(name);
  DWORD size = file ? file->GetSize() : 0;
  if (size == 0) {
    LogPrintf(g_Log, "Error: Failed to open strings file name \"%s\".\n", name.c_str());
    storage.CloseFile(file);
    return;
  }
  std::string text(size, '\0');
  file->Read(text.data(), size);
  storage.CloseFile(file);
  std::vector<std::string> result;
  boost::algorithm::split(result, text, boost::algorithm::is_any_of("\r\n"), boost::algorithm::token_compress_on);
  // Replaced only now, so that the error path keeps the caller's list.
  lines = std::move(result);
}

}  // namespace Storage
