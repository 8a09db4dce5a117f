/*
 * Keeps an index of the effect files in a storage and hands out effects built from them. On the
 * first lookup each file is opened and just its name and condition textures are read; the full
 * effect is built when a search first picks that entry, and then kept there. Compiled effects live
 * in a separate map, as copies the manager owns, keyed by file name and values. A reload compares
 * disk times, empties that map, reads the changed files again and passes their new effects to the
 * registered observers. Pointers returned by the lookups are borrowed and do not outlive such a
 * reload.
 */
#include "Effects/EffectManager.h"

#include <pugixml.hpp>
#include <windows.h>

#include <algorithm>
#include <regex>

#include "Effects/EffectLoader.h"
#include "Storage/MetaStorage.h"
#include "Utils/Log.h"

EffectManager* EffectManager::s_pInstance = nullptr;

namespace {

// Longer names and patterns are never matched: the expression engine
// recurses per character and would overflow the stack on them.
constexpr size_t kMaxMatchedNameLength = 1024;

// The heading serves as the format string, so it must hold exactly one %s, for the file name.
// Messages go through "%s\n" instead, so percent signs in them print as they are.
void LogLoaderMessages(const char* heading, const std::string& fileName, const EffectLoader& loader) {
  if (loader.GetMessages().empty()) return;
  LogPrintf(g_Log, heading, fileName.c_str());
  for (const std::string& m : loader.GetMessages()) LogPrintf(g_Log, "%s\n", m.c_str());
}

}  // namespace

// ---- Observers --------------------------------------------------------------

EffectUpdateObserver::EffectUpdateObserver() { EffectManager::GetInstance()->AddObserver(this); }

// The list stores addresses, so a copy has to register itself; an implicit copy constructor would
// leave it without notifications.
EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) {
  EffectManager::GetInstance()->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver() { EffectManager::GetInstance()->RemoveObserver(this); }

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer) { observers.push_back(observer); }

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer) { std::erase(observers, observer); }

void EffectUpdateManager::NotifyObservers(std::weak_ptr<Effect> effect) {
  // By index: an observer may leave the list from inside its call.
  for (size_t i = 0; i < observers.size(); ++i) observers[i]->OnEffectUpdate(effect);
}

// ---- EffectFileEntry --------------------------------------------------------

EffectFileEntry::EffectFileEntry(const std::string& name_, Storage::IStorage* storage_, LuaEnvironment* lua_)
    : storage(storage_), lua(lua_), fileName(name_) {
  // The time is taken before the content is read. If the file is written in between, the stored
  // time is the older one and the next ReloadChangedFiles reads the file again.
  hasFileStatus = QueryFileStatus(fileStatus);
  ReadHeader();
}

// The file stays open for the life of the entry, because GetEffect reads it later; the storage
// must therefore outlive the entry.
EffectFileEntry::~EffectFileEntry() {
  if (file) storage->CloseFile(file);
}

bool EffectFileEntry::QueryFileStatus(long long& modificationTime) const {
  // A disk file of exactly this name; wildcard characters name no file.
  if (fileName.empty() || fileName.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(fileName.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // Joins the two 32-bit halves into one number: high 1 and low 5 give 4294967301. The cast comes
  // before the shift because shifting a 32-bit value by 32 is undefined.
  modificationTime =
      (long long)(((unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime);
  return true;
}

// Also runs on reload, so it drops the old state first. Resetting the effect makes the next
// GetEffect build a new one, and weak pointers to the old one expire unless somebody holds a lock
// on it.
void EffectFileEntry::ReadHeader() {
  if (file) storage->CloseFile(file);
  file = storage->OpenFile(fileName);
  document = std::make_shared<pugi::xml_document>();
  name.clear();
  conditionTextures.clear();
  effect.reset();
  // A file the storage cannot open (it listed it itself) is read as nothing.
  if (!file) return;
  DWORD size = file->GetSize();
  const void* data = size ? file->GetData(size) : nullptr;
  if (data) document->load_buffer(data, size);
  // load_buffer parses a copy of its own, so the data can be released while the document lives on.
  file->ReleaseData();
  pugi::xml_node root = document->first_child();
  // pugixml returns empty nodes and "" for missing elements, so a malformed file yields an entry
  // with an empty name and no textures, not a failure.
  name = root.child("Name").child_value();
  for (pugi::xml_node texture : root.child("Condition").children("Texture"))
    conditionTextures.push_back(texture.child_value());
}

std::weak_ptr<Effect> EffectFileEntry::GetEffect() {
  if (effect) return effect;
  effect = std::make_shared<Effect>();
  effect->GetMetaText().SetEnvironment(lua);
  effect->SetFileName(fileName);
  if (!file) return effect;  // an empty effect
  DWORD size = file->GetSize();
  const char* data = size ? static_cast<const char*>(file->GetData(size)) : nullptr;
  std::string content = data ? std::string(data, size) : std::string();
  file->ReleaseData();
  // The XML loader runs only when SetMetaText returns false; otherwise the effect is returned
  // without being parsed here.
  if (!effect->SetMetaText(content.data(), content.size())) {
    EffectLoader loader;
    loader.LoadFromText(content.data(), content.size(), effect.get());
    LogLoaderMessages("Messages on load effect file %s:\n", fileName, loader);
  }
  return effect;
}

// ---- EffectManager ----------------------------------------------------------

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage) {
  // The storage argument counts only in the call that creates the instance; later calls ignore it.
  if (!s_pInstance) s_pInstance = new EffectManager(storage ? storage : &Storage::CMainStorage::GetInstance());
  return s_pInstance;
}

EffectManager* EffectManager::PeekInstance() { return s_pInstance; }

void EffectManager::DestroyInstance() {
  EffectManager* manager = s_pInstance;
  s_pInstance = nullptr;
  delete manager;
}

EffectManager::EffectManager(Storage::IStorage* storage_) : storage(storage_) {
  lua.SetTableName("Variable");
  lua.RegisterFunction(LuaPrintToLog, "PrintToLog");
  lua.RegisterFunction(LoadLuaLibraries, "require");
  lua.RegisterFunction(LuaPrint, "print");
  SetLuaStorage(storage);
  // A manager made again after DestroyInstance finds the patterns in place.
  for (const char* pattern : {"?.lua", "?"})
    if (std::find(g_LuaRequirePatterns.begin(), g_LuaRequirePatterns.end(), pattern) == g_LuaRequirePatterns.end())
      AddLuaRequirePattern(pattern);
}

EffectManager::~EffectManager() {
  for (auto& [key, effect] : compiledEffects) delete effect;
  compiledEffects.clear();
  // Entries close their files through the storage and point to the lua member, so they go here,
  // while both still exist.
  effectFiles.clear();
  observers.clear();
  // Clears the global only if it still points to this manager's storage, so a storage set by
  // someone else stays.
  if (g_LuaStorage == storage) SetLuaStorage(nullptr);
}

void EffectManager::EnsureFileList() {
  if (fileListLoaded) return;
  LoadEffectFileList();
  fileListLoaded = true;
}

void EffectManager::LoadEffectFileList() {
  std::vector<std::string> names;
  if (!storage->FindFiles(".*\\.xml", &names)) return;
  for (const std::string& n : names) effectFiles.push_back(std::make_unique<EffectFileEntry>(n, storage, &lua));
}

Effect* EffectManager::FindEffectByTextures(const std::vector<std::string>& textures, const char* namePattern) {
  EnsureFileList();
  std::string pattern = namePattern ? namePattern : "";
  std::vector<std::string> patterns;
  // With set name "Gold" and pattern "Wood.*" this gives "Gold\.Wood.*", which matches
  // "Gold.Wood1". The bare pattern is tried only after no file matched the prefixed one.
  if (!materialSetName.empty()) patterns.push_back(materialSetName + "\\." + pattern);
  patterns.push_back(pattern);
  for (const std::string& p : patterns) {
    // Skips just this pattern: a set name of 1020 characters and a pattern of 10 make 1032, over
    // the limit, yet the bare pattern is still tried.
    if (p.size() > kMaxMatchedNameLength) {
      LogPrintf(g_Log, "Error: effect name pattern of %u characters is too long\n", (unsigned)p.size());
      continue;
    }
    std::regex expression;
    try {
      expression = std::regex(p, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      LogPrintf(g_Log, "Error: effect name pattern \"%s\" is not a regular expression\n", p.c_str());
      continue;
    }
    for (const auto& entry : effectFiles) {
      // Order does not matter: a request for a and b finds an entry listing b and a, while a
      // request for a alone does not.
      if (entry->conditionTextures.size() != textures.size()) continue;
      bool all = std::all_of(textures.begin(), textures.end(), [&](const std::string& t) {
        return std::find(entry->conditionTextures.begin(), entry->conditionTextures.end(), t) !=
               entry->conditionTextures.end();
      });
      if (!all || entry->name.size() > kMaxMatchedNameLength || !std::regex_match(entry->name, expression)) continue;
      // The locked pointer is gone after this statement; the entry's own reference keeps the
      // effect alive.
      return entry->GetEffect().lock().get();
    }
  }
  return nullptr;
}

Effect* EffectManager::FindEffectByName(const char* name) {
  EnsureFileList();
  std::string plain = name ? name : "";
  std::string preferred = materialSetName + "." + plain;
  for (const std::string& wanted : {preferred, plain})
    for (const auto& entry : effectFiles)
      if (entry->name == wanted) return entry->GetEffect().lock().get();
  return nullptr;
}

Effect* EffectManager::FindCompiledEffect(const std::string& fileName, const std::map<std::string, int>& values) {
  auto it = compiledEffects.find(CompiledEffectKey{fileName, values});
  return it == compiledEffects.end() ? nullptr : it->second;
}

void EffectManager::RegisterCompiledEffect(const std::string& fileName, const std::map<std::string, int>& values,
                                           const Effect& effect) {
  // A new key starts with a null slot, and deleting null does nothing, so first registration and
  // replacement share this path.
  Effect*& slot = compiledEffects[CompiledEffectKey{fileName, values}];
  delete slot;
  slot = new Effect(effect);
}

// Builds a separate effect on each call, outside the file list. A file that cannot be opened gives
// an empty effect; null means the loader found no "Effect" element.
std::shared_ptr<Effect> EffectManager::LoadEffectFile(const char* fileName) {
  auto effect = std::make_shared<Effect>();
  std::string name = fileName ? fileName : "";
  Storage::IStorageFile* file = storage->OpenFile(name);
  if (!file) return effect;
  DWORD size = file->GetSize();
  const char* data = size ? static_cast<const char*>(file->GetData(size)) : nullptr;
  std::string buffer = data ? std::string(data, size) : std::string();
  file->ReleaseData();
  buffer.push_back('\0');
  effect->GetMetaText().SetEnvironment(&lua);
  effect->SetFileName(name);
  bool ok = true;
  if (!effect->SetMetaText(buffer.data(), buffer.size())) {
    EffectLoader loader;
    ok = loader.LoadFromText(buffer.data(), buffer.size(), effect.get());
    LogLoaderMessages("Messages on load effect file %s:\n", name, loader);
  }
  storage->CloseFile(file);
  return ok ? effect : nullptr;
}

void EffectManager::SetMaterialSetName(const std::string& name) {
  if (!materialSetName.empty())
    LogPrintf(g_Log,
              "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials won't be "
              "changed.\n");
  materialSetName = name;
}

void EffectManager::ReloadChangedFiles() {
  std::vector<EffectFileEntry*> changed;
  for (const auto& entry : effectFiles) {
    if (!entry->hasFileStatus) continue;
    long long now = 0;
    // A file that can no longer be queried (deleted) counts as unchanged.
    if (!entry->QueryFileStatus(now) || now == entry->fileStatus) continue;
    // Stored before the reload, so one change is handled once.
    entry->fileStatus = now;
    LogPrintf(g_Log, "Update effect file: %s\n", entry->name.c_str());
    changed.push_back(entry.get());
  }
  if (changed.empty()) return;
  // Compiled effects of unchanged files go too, and before any observer is called, so observers
  // cannot look up a stale one.
  for (auto& [key, effect] : compiledEffects) delete effect;
  compiledEffects.clear();
  for (EffectFileEntry* entry : changed) {
    entry->ReadHeader();
    NotifyObservers(entry->GetEffect());
  }
}
