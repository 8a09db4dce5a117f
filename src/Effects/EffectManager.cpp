#include "Effects/EffectManager.h"

EffectManager* EffectManager::s_pInstance = nullptr;

EffectUpdateObserver::EffectUpdateObserver() { EffectManager::GetInstance()->AddObserver(this); }
EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) { EffectManager::GetInstance()->AddObserver(this); }
EffectUpdateObserver::~EffectUpdateObserver() { EffectManager::GetInstance()->RemoveObserver(this); }
void EffectUpdateManager::AddObserver(EffectUpdateObserver* o) { observers.push_back(o); }
void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* o) { std::erase(observers, o); }
void EffectUpdateManager::NotifyObservers(std::weak_ptr<Effect> e) { for (auto* o : observers) o->OnEffectUpdate(e); }

EffectFileEntry::EffectFileEntry(const std::string& f, Storage::IStorage* s, LuaEnvironment* l) : storage(s), lua(l), fileName(f) {}
EffectFileEntry::~EffectFileEntry() {}
void EffectFileEntry::ReadHeader() {}
std::weak_ptr<Effect> EffectFileEntry::GetEffect() { return effect; }
bool EffectFileEntry::QueryFileStatus(long long&) const { return false; }

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage) {
  if (!s_pInstance) s_pInstance = new EffectManager(storage);
  return s_pInstance;
}
EffectManager* EffectManager::PeekInstance() { return s_pInstance; }
void EffectManager::DestroyInstance() { delete s_pInstance; s_pInstance = nullptr; }
EffectManager::EffectManager(Storage::IStorage* s) : storage(s) {}
EffectManager::~EffectManager() {}
Effect* EffectManager::FindEffectByTextures(const std::vector<std::string>&, const char*) { return nullptr; }
Effect* EffectManager::FindEffectByName(const char*) { return nullptr; }
Effect* EffectManager::FindCompiledEffect(const std::string&, const std::map<std::string, int>&) { return nullptr; }
void EffectManager::RegisterCompiledEffect(const std::string&, const std::map<std::string, int>&, const Effect&) {}
void EffectManager::LoadEffectFileList() {}
std::shared_ptr<Effect> EffectManager::LoadEffectFile(const char*) { return nullptr; }
void EffectManager::SetMaterialSetName(const std::string& n) { materialSetName = n; }
void EffectManager::ReloadChangedFiles() {}
void EffectManager::EnsureFileList() {}
