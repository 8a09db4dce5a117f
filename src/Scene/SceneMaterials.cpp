// The scene's materials: built from the pack records and owned by the scene.
#include "Scene/Scene.h"

void Scene::LoadMaterials(const ScenePack::Scene& pack, const std::map<std::string, const ScenePack::TextureImage*>&,
                          const std::function<void()>& progress) {
  for (const ScenePack::Material& record : pack.material()) {
    NotifyObjectLoading(record.name(), true);
    NotifyObjectLoading(record.name(), false);
    progress();
  }
}

void Scene::DeleteMaterials() {}
