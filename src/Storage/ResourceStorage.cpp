/*
 * Serves RT_RCDATA resources as memory files. OpenFile locks the resource and wraps its bytes
 * without copying them; FindFiles matches against m_Names, which the two enumeration callbacks
 * fill through the vector pointer in param.
 */
#include "Storage/ResourceStorage.h"

namespace Storage {

namespace {

std::string ResourceNameText(LPCSTR name) {
  // A numbered resource carries its id in the pointer value, so it must not be read as a string;
  // id 101 becomes "101".
  if (IS_INTRESOURCE(name)) return std::to_string(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
  return name;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  reinterpret_cast<std::vector<std::string>*>(param)->push_back(ResourceNameText(name));
  return TRUE;
}

BOOL CALLBACK CollectType(HMODULE module, LPSTR type, LONG_PTR param) {
  EnumResourceNamesA(module, type, CollectName, param);
  return TRUE;
}

}  // namespace

CResourceFile::~CResourceFile() {
  if (m_hResource) FreeResource(m_hResource);
}

IStorageFile* CResourceStorage::OpenFile(const std::string& name) {
  HRSRC found = FindResourceA(m_hModule, name.c_str(), RT_RCDATA);
  if (!found) return nullptr;
  DWORD size = SizeofResource(nullptr, found);
  HGLOBAL handle = LoadResource(nullptr, found);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) {
    if (handle) FreeResource(handle);
    return nullptr;
  }
  return new CResourceFile(handle, data, size);
}

void CResourceStorage::CloseFile(IStorageFile* file) { delete file; }

bool CResourceStorage::FindFiles(const std::string& pattern, std::vector<std::string>* list) {
  // The names are collected once and reused, since the resources of a loaded module do not change.
  if (m_Names.empty()) EnumResourceTypesA(m_hModule, CollectType, reinterpret_cast<LONG_PTR>(&m_Names));
  CNamePattern expression(pattern);
  bool found = false;
  for (const std::string& name : m_Names) {
    if (!expression.Matches(name)) continue;
    found = true;
    if (!list) break;
    list->push_back(name);
  }
  return found;
}

}  // namespace Storage
