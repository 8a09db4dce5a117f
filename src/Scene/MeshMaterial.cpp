// What a mesh asks of its material.
#include <cstdio>

#include "Effects/Material.h"
#include "Graphics/DeviceStateDump.h"
#include "Graphics/Frustum.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

// Ties a mesh to its material and answers what drawing needs to know about it. AssignMaterial
// looks the record's name up in the scene and creates a material under that name when there is
// none; SetMaterial swaps one in directly. Both refresh m_Transparent, so the flag follows the
// pointer. For drawing, PreparePasses runs before ApplyMaterialPass, because it rebuilds a dirty
// effect and only then reads the technique. DumpPass records one pass in a folder of its own.
void Mesh::AssignMaterial(const ScenePack::Mesh& record, Scene* scene) {
  Material* material = scene ? scene->FindMaterial(record.materialname()) : nullptr;
  if (material) {
    FVFVertexLayout layout{};
    Map* lightMap = material->GetLightMap();
    if (material->IsMapPresent(MaterialEffect::kLight) && lightMap &&
        GetFVFVertexLayout(layout, m_FVF).textureCount == 1) {
      // The light map reads the only coordinate set there is.
      lightMap->ResetCoordIndex();
    }
  } else {
    material = new Material;
    material->SetName(record.materialname());
    // The scene owns it, although it is not entered under its name.
    if (scene) scene->AdoptMaterial(material);
  }
  m_pMaterial = material;
  m_Transparent = material->HasAlphaMap();
}

void Mesh::SetMaterial(Material* material) {
  m_pMaterial = material;
  // Null is accepted and makes the mesh count as opaque.
  m_Transparent = material && material->HasAlphaMap();
}

// Needs m_pMaterial to be set, which Render checks before calling. With no technique the count is
// 0, so Render draws nothing.
int Mesh::PreparePasses(Technique** outTechnique) {
  if (m_pMaterial->IsDirty()) m_pMaterial->RebuildEffect();
  Technique* technique = m_pMaterial->GetTechnique();
  *outTechnique = technique;
  return technique ? m_pMaterial->CountTechniquePasses() : 0;
}

bool Mesh::IsOmniTechnique(Technique* technique) { return technique && technique->GetName() == "OmniPass"; }

bool Mesh::MaterialNeedsTangents() { return m_pMaterial && m_pMaterial->NeedsTangents(); }

void Mesh::ApplyMaterialPass(IDirect3DDevice9* device, int pass) { m_pMaterial->ApplyPass(device, pass); }

void Mesh::DumpPass(int pass) {
  const std::string owner = m_pOwner ? m_pOwner->GetName() : std::string();
  LogPrintf(g_Log, "Out render information %u mesh of %s object\n", m_PartIndex, owner.c_str());
  // Owner Tower, part 3 and pass 0 give Tower_Mesh03_Pass00, so passes of one mesh do not
  // overwrite each other.
  const std::string folder = Format("%s_Mesh%02u_Pass%02u", owner.c_str(), m_PartIndex, (unsigned)pass);
  DumpDeviceState(folder);
  WriteMeshInfo(folder);
}

void Mesh::WriteMeshInfo(const std::string& folder) {
  // The result is ignored because the folder may already exist; fopen then decides whether
  // anything can be written.
  CreateDirectoryA(folder.c_str(), nullptr);
  FILE* file = std::fopen((folder + "/MeshInfo.txt").c_str(), "wb");
  if (!file) return;
  if (m_pMaterial) {
    if (m_pMaterial->GetEffectState().GetAmbientEffect()) {
      Technique& technique = m_pMaterial->GetEffectState().GetAmbientTechnique();
      std::fprintf(file, "Ambient effect: %s [%u]\n", technique.GetName().c_str(), (unsigned)technique.GetNumPasses());
    }
    Technique* technique = m_pMaterial->GetEffectState().GetTechnique();
    std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_pMaterial->GetEffectState().m_Effect.GetName().c_str(),
                 technique ? technique->GetName().c_str() : "", technique ? (unsigned)technique->GetNumPasses() : 0u);
  }
  std::fclose(file);
}
