// The process-wide owner of the effect files: an index of every effect XML of
// the storage by Name and Condition, finds by texture kinds and name pattern
// or by name, the cache of compiled meta effects, the Lua environment of all
// meta texts, and the observers told when an effect file on disk changed.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/LuaMetaText.h"

namespace Storage {
class IStorage;
class IStorageFile;
}  // namespace Storage
namespace pugi {
class xml_document;
}

class Effect;

// Base of everything told about reloaded effects; registers itself with the
// manager (EffectManager::GetInstance) on construction, leaves on destruction.
class EffectUpdateObserver {
 public:
  EffectUpdateObserver();
  // A copy is an observer of its own.
  EffectUpdateObserver(const EffectUpdateObserver&);
  EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
  virtual ~EffectUpdateObserver();
  // The effect that was reloaded.
  virtual void OnEffectUpdate(std::weak_ptr<Effect> effect) = 0;
};

class EffectUpdateManager {
 public:
  // Appends to the list (registration order).
  virtual void AddObserver(EffectUpdateObserver* observer);
  // Removes every occurrence.
  virtual void RemoveObserver(EffectUpdateObserver* observer);
  // Calls OnEffectUpdate on each observer in list order.
  virtual void NotifyObservers(std::weak_ptr<Effect> effect);
  const std::vector<EffectUpdateObserver*>& GetObservers() const { return observers; }

 protected:
  ~EffectUpdateManager() = default;
  std::vector<EffectUpdateObserver*> observers;
};

// The integer values of the variables a meta effect's Lua reads, with its file.
struct CompiledEffectKey {
  std::string fileName;
  std::map<std::string, int> values;
  bool operator<(const CompiledEffectKey& o) const {
    if (fileName != o.fileName) return fileName < o.fileName;
    return values < o.values;
  }
};

// One effect file of the index.
class EffectFileEntry {
 public:
  // Keeps the names, queries the disk status of `fileName`, then ReadHeader.
  EffectFileEntry(const std::string& fileName, Storage::IStorage* storage, LuaEnvironment* lua);
  ~EffectFileEntry();
  EffectFileEntry(const EffectFileEntry&) = delete;
  EffectFileEntry& operator=(const EffectFileEntry&) = delete;

  // (Re)opens the file, reads Name and Condition with pugixml, drops the loaded effect.
  void ReadHeader();
  // The entry's effect, loaded on first request (plain effects through the loader).
  std::weak_ptr<Effect> GetEffect();
  // The disk file's modification time now; false when there is no such disk file.
  bool QueryFileStatus(long long& modificationTime) const;

  Storage::IStorage* storage;
  Storage::IStorageFile* file = nullptr;
  LuaEnvironment* lua;
  std::string fileName;
  std::string name;
  std::vector<std::string> conditionTextures;
  std::shared_ptr<Effect> effect;
  std::shared_ptr<pugi::xml_document> document;
  long long fileStatus = 0;  // modification time of the disk file (100 ns units)
  bool hasFileStatus = false;
};

class EffectManager final : public EffectUpdateManager {
 public:
  // Creates the manager over `storage` (null: the main storage) on the first call; later calls ignore it.
  static EffectManager* GetInstance(Storage::IStorage* storage = nullptr);
  // The manager when it exists, without creating it.
  static EffectManager* PeekInstance();
  // Destroys the manager (effects, cache, Lua state); the next GetInstance makes a new one.
  static void DestroyInstance();

  // The effect whose Name matches `namePattern` whole (set-name variant first)
  // and whose Condition equals `textures` as a set; null when none. Owned by its entry.
  Effect* FindEffectByTextures(const std::vector<std::string>& textures, const char* namePattern);
  // The effect named set name + "." + name, else `name`; null when neither.
  Effect* FindEffectByName(const char* name);
  // The cached compiled effect of (fileName, values), or null.
  Effect* FindCompiledEffect(const std::string& fileName, const std::map<std::string, int>& values);
  // Caches a copy of `effect` under (fileName, values).
  void RegisterCompiledEffect(const std::string& fileName, const std::map<std::string, int>& values,
                              const Effect& effect);
  // Lists every ".xml" file of the storage into the index (called by the first find).
  void LoadEffectFileList();
  // Reads one file outside the index; empty effect when it cannot be opened, empty pointer when a plain effect fails.
  std::shared_ptr<Effect> LoadEffectFile(const char* fileName);
  // Selects a variant set of effects ("S." + name); a second set name is logged.
  void SetMaterialSetName(const std::string& name);
  const std::string& GetMaterialSetName() const { return materialSetName; }
  // Re-reads effect files whose disk copy changed and tells the observers.
  void ReloadChangedFiles();
  LuaEnvironment& GetLuaEnvironment() { return lua; }

  // Test hooks.
  const std::vector<std::unique_ptr<EffectFileEntry>>& GetEffectFiles() const { return effectFiles; }
  size_t GetCompiledEffectCount() const { return compiledEffects.size(); }

 private:
  explicit EffectManager(Storage::IStorage* storage);
  ~EffectManager();
  void EnsureFileList();

  std::vector<std::unique_ptr<EffectFileEntry>> effectFiles;
  bool fileListLoaded = false;
  Storage::IStorage* storage;
  LuaEnvironment lua;
  std::map<CompiledEffectKey, Effect*> compiledEffects;
  std::string materialSetName;

  static EffectManager* s_pInstance;
};
