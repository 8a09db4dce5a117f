// What a geometry object does with its parts' materials.
#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

// Only the first part decides; the materials of later parts are not looked at.
bool GeomObject::QueryMaterialFlag() {
  if (m_Meshes.empty()) return false;
  Material* material = m_Meshes[0]->GetMaterial();
  return material && material->HasAlphaMap();
}

// Parts without a material are skipped, so an object with no parts, or with none that has a
// material, gives true.
bool GeomObject::AllPartsUsePerLightTechniques() {
  for (auto& mesh : m_Meshes)
    if (mesh->GetMaterial() && !mesh->GetMaterial()->IsOmni()) return false;
  return true;
}

// A null oldMaterial matches the parts that have no material, so this can also fill gaps.
void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial) {
  for (auto& mesh : m_Meshes) {
    if (mesh->GetMaterial() != oldMaterial) continue;
    // Clearing writes the field directly, so the part's transparent flag keeps its last value;
    // SetMaterial would derive it again.
    if (newMaterial)
      mesh->SetMaterial(newMaterial);
    else
      mesh->m_pMaterial = nullptr;
  }
}

void GeomObject::SetMaterialsAlphaRef(DWORD value) {
  for (auto& mesh : m_Meshes)
    if (mesh->GetMaterial()) mesh->GetMaterial()->SetAlphaRef(value);
}

// The rate is cut to a whole number before it reaches the material: 29.97 becomes 29.
void GeomObject::SetMapFrameRate(float framesPerSecond, int slot) {
  for (auto& mesh : m_Meshes)
    if (mesh->GetMaterial()) mesh->GetMaterial()->SetMapFrameRate((unsigned)framesPerSecond, slot);
}

GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* parentOverride, bool cloneMaterials,
                              bool shareMeshes, bool attach, bool recursive) {
  auto* copy = new GeomObject(*this, m_Name + suffix, shareMeshes);
  // A copied material must be owned by a scene's map, so without a scene the
  // parts keep the source's materials.
  if (cloneMaterials && scene) {
    for (auto& mesh : copy->m_Meshes) {
      Material* source = mesh->GetMaterial();
      if (!source) continue;
      const std::string name = source->GetName() + suffix;
      // Looking the name up first lets parts with one source material share one copy, and a second
      // clone with the same suffix reuses it.
      Material* material = scene->FindMaterial(name);
      if (!material) {
        material = new Material(*source, name);
        scene->GetMaterialMap()[name] = material;
      }
      mesh->SetMaterial(material);
    }
  }
  if (attach) {
    Object* parent = parentOverride ? parentOverride : m_pParent;
    if (parent) parent->AddChild(copy);
  }
  if (recursive) {
    // The loop walks a snapshot because AddChild may have put the copy, or may yet put more
    // clones, under this object. Skipping the copy keeps it from being cloned into itself, and the
    // type test guards the cast.
    for (Object* child : std::vector<Object*>(m_Children)) {
      if (child == copy || child->GetType() != 0) continue;
      static_cast<GeomObject*>(child)->Clone(suffix, scene, copy, cloneMaterials, shareMeshes, attach, true);
    }
  }
  if (scene && attach) scene->AddObject(copy);
  return copy;
}
