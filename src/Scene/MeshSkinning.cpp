// Bone influences of skinned meshes.
#include "Scene/Mesh.h"
#include "Scene/Object.h"

void Mesh::SetSkinning(bool on) {
  m_Skinning = on;
  if (on) m_FrustumTest = false;
}

void Mesh::CreateBoneInfoBuffer() {}

void Mesh::BindBones() { m_BonesBound = true; }

int Mesh::ApplyBones(IDirect3DDevice9*, int stream) { return stream + 1; }

void Mesh::AppendBoneNameSuffix(const std::string& suffix) {
  for (MeshBone& bone : m_Bones) bone.name += suffix;
  m_BonesBound = false;
}

void Mesh::RenameBone(const std::string& oldName, const std::string& newName) {
  for (MeshBone& bone : m_Bones) {
    if (bone.name == oldName) {
      bone.name = newName;
      break;
    }
  }
  m_BonesBound = false;
}

D3DXMATRIX Object::GetInitialWorldMatrix(Object* object) {
  D3DXMATRIX m = object->GetFirstMatrixFrame()->matrix;
  for (Object* p = object->GetParent(); p; p = p->GetParent()) {
    D3DXMATRIX first = p->GetFirstMatrixFrame()->matrix;
    D3DXMatrixMultiply(&m, &m, &first);
  }
  return m;
}
