// The scene's materials: built from the pack records and owned by the scene.
#include "Effects/Material.h"
#include "Scene/Scene.h"

void Scene::LoadMaterials(const ScenePack::Scene& pack,
                          const std::map<std::string, const ScenePack::TextureImage*>& images,
                          const std::function<void()>& progress) {
  for (const ScenePack::Material& record : pack.material()) {
    NotifyObjectLoading(record.name(), true);
    auto* material = new Material(record, images, this);
    Material*& slot = m_Materials[material->GetName()];
    // Parts of earlier loads may still draw with the material it replaces.
    if (slot) m_OrphanMaterials.push_back(slot);
    slot = material;
    NotifyObjectLoading(record.name(), false);
    progress();
  }
}

void Scene::DeleteMaterials() {
  for (auto& [name, material] : m_Materials) delete material;
  m_Materials.clear();
  for (Material* material : m_OrphanMaterials) delete material;
  m_OrphanMaterials.clear();
}
