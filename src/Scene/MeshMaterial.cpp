// What a mesh asks of its material.
#include "Scene/Mesh.h"

void Mesh::AssignMaterial(const ScenePack::Mesh&, Scene*) {
  m_pMaterial = nullptr;
  m_Transparent = false;
}

void Mesh::SetMaterial(Material* material) { m_pMaterial = material; }

int Mesh::PreparePasses(Technique** outTechnique) {
  *outTechnique = nullptr;
  return 1;
}

bool Mesh::IsOmniTechnique(Technique*) { return false; }

bool Mesh::MaterialNeedsTangents() { return false; }

void Mesh::ApplyMaterialPass(IDirect3DDevice9*, int) {}

void Mesh::DumpPass(int) {}

void Mesh::WriteMeshInfo(const std::string&) {}
