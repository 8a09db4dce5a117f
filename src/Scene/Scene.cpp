#include "Scene/Scene.h"

#include "Scene/ScenePackReader.h"
#include "Storage/MetaStorage.h"
#include "Utils/Log.h"

Scene::Scene() = default;
Scene::~Scene() = default;

int Scene::ParseSceneFile(const std::string& packName) {
  Storage::CMainStorage& storage = Storage::CMainStorage::GetInstance();
  Storage::IStorageFile* file = storage.OpenFile(packName);
  if (!file) return 0;
  auto pack = std::make_unique<ScenePack::Scene>();
  if (!ScenePackReader::Parse(file, *pack)) LogPrintf(g_Log, "FAILED to parse scene file: %s\n", packName.c_str());
  storage.CloseFile(file);
  int count = pack->textureimage_size() + pack->material_size() + pack->geomobject_size() + pack->camera_size() +
              pack->light_size();
  m_ParsedPacks[packName] = std::move(pack);
  return count;
}

ScenePack::Scene* Scene::FindParsedPack(const std::string& packName) const {
  auto it = m_ParsedPacks.find(packName);
  return it == m_ParsedPacks.end() ? nullptr : it->second.get();
}

void Scene::DropParsedPack(const std::string& packName) { m_ParsedPacks.erase(packName); }
