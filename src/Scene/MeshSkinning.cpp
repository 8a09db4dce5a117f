// Bone influences of skinned meshes: the "BoneInfo" stream and the
// "BoneMatrices" palette the material's vertex shader blends with.
#include <algorithm>

#include "Effects/Effect.h"
#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"

// Switching off only clears the flag: the influence buffer stays, and the frustum test that
// switching on disabled is not restored.
void Mesh::SetSkinning(bool on) {
  m_Skinning = on;
  if (on) {
    if (!m_BoneInfluences.empty() && !m_BoneInfoBuffer) {
      CreateBoneInfoBuffer();
      m_BonesBound = false;
    }
    // The object-space box no longer bounds the moving vertices.
    m_FrustumTest = false;
  }
}

void Mesh::CreateBoneInfoBuffer() {
  // Each entry is 16 bytes, three float weights (12) and four byte indices (4). ApplyBones binds
  // the stream with the same stride, so the two must change together.
  VertexBufferManager::GetInstance().CreateManagedBuffer(m_BoneInfoBuffer, m_NumVertices * 16,
                                                         D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, D3DPOOL_DEFAULT, false,
                                                         "BoneInfo");
  if (!m_BoneInfoBuffer) return;
  auto* out = static_cast<BoneInfluence*>(m_BoneInfoBuffer->GetData(true));
  if (!out) return;
  uint32_t count = std::min<uint32_t>(m_NumVertices, (uint32_t)m_BoneInfluences.size());
  for (uint32_t v = 0; v < count; ++v) {
    const BoneInfluence& in = m_BoneInfluences[v];
    // Index 255 marks an unused influence. It is written as weight 0 and index 0, so the entry
    // adds nothing and its index still points into the palette.
    for (int k = 0; k < 3; ++k) out[v].weights[k] = in.indices[k] == 255 ? 0.0f : in.weights[k];
    for (int k = 0; k < 4; ++k) out[v].indices[k] = in.indices[k] == 255 ? 0 : in.indices[k];
  }
}

void Mesh::BindBones() {
  // Sized by the largest index, so every index of the list has its slot; a
  // slot without a bone, or a bone without an object, is the identity.
  size_t slots = m_Bones.size();
  // Bones with indices 0 and 5 give 6 slots; slots 1 to 4 then stay at a null object and an
  // identity offset.
  for (const MeshBone& bone : m_Bones) slots = std::max<size_t>(slots, (size_t)bone.index + 1);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  m_BoneObjects.assign(slots, nullptr);
  m_BoneOffsets.assign(slots, identity);
  for (const MeshBone& bone : m_Bones) {
    Object* object = m_pScene ? m_pScene->FindObject(bone.name) : nullptr;
    m_BoneObjects[bone.index] = object;
    if (!object || !m_pOwner) continue;
    D3DXMATRIX owner = Object::GetInitialWorldMatrix(m_pOwner);
    // Owner's initial world times the inverse of the bone's takes a vertex from mesh space into
    // the bone's space at the initial pose. ApplyBones appends the bone's current world matrix, so
    // a bone still in its initial pose yields just the owner's initial world matrix.
    D3DXMATRIX boneInitial = Object::GetInitialWorldMatrix(object), inverse;
    D3DXMatrixInverse(&inverse, nullptr, &boneInitial);
    D3DXMatrixMultiply(&m_BoneOffsets[bone.index], &owner, &inverse);
  }
  m_BonesBound = true;
}

int Mesh::ApplyBones(IDirect3DDevice9* device, int stream) {
  if (!m_BonesBound) BindBones();
  // The variable is held weakly, so it is looked up again after a material change and also once
  // its owner has released it.
  if (m_pMaterial != m_pPaletteMaterial || m_BoneMatricesVariable.expired()) {
    m_pPaletteMaterial = m_pMaterial;
    m_BoneMatricesVariable.reset();
    if (m_pMaterial) {
      if (m_pMaterial->IsDirty()) m_pMaterial->RebuildEffect();
      if (Technique* technique = m_pMaterial->GetTechnique())
        m_BoneMatricesVariable = technique->GetVariable("BoneMatrices").variable;
    }
  }
  if (EffectVariablePtr variable = m_BoneMatricesVariable.lock()) {
    m_BonePalette.resize(3 * m_BoneObjects.size());
    for (size_t i = 0; i < m_BoneObjects.size(); ++i) {
      D3DXMATRIX m = m_BoneOffsets[i];
      if (m_BoneObjects[i]) D3DXMatrixMultiply(&m, &m_BoneOffsets[i], &m_BoneObjects[i]->m_WorldMatrix);
      // Each vector is one matrix column with the translation in its fourth component; the
      // constant last column is dropped. Slot 2, for example, fills vectors 6 to 8.
      m_BonePalette[3 * i] = D3DXVECTOR4(m._11, m._21, m._31, m._41);
      m_BonePalette[3 * i + 1] = D3DXVECTOR4(m._12, m._22, m._32, m._42);
      m_BonePalette[3 * i + 2] = D3DXVECTOR4(m._13, m._23, m._33, m._43);
    }
    variable->SetVectorArray(m_BonePalette.data(), (unsigned)m_BonePalette.size());
    if (m_BoneInfoBuffer) {
      IDirect3DVertexBuffer9* buffer = m_BoneInfoBuffer->GetBuffer();
      if (buffer) device->SetStreamSource(stream, buffer, m_BoneInfoBuffer->GetOffset(), 16);
    }
  }
  // The stream number is consumed even when nothing was bound, so the numbering of later streams
  // does not depend on the outcome.
  return stream + 1;
}

void Mesh::AppendBoneNameSuffix(const std::string& suffix) {
  for (MeshBone& bone : m_Bones) bone.name += suffix;
  m_BonesBound = false;
}

// Only the first bone with the old name changes. Clearing m_BonesBound makes the next ApplyBones
// look the objects up again by name.
void Mesh::RenameBone(const std::string& oldName, const std::string& newName) {
  for (MeshBone& bone : m_Bones) {
    if (bone.name == oldName) {
      bone.name = newName;
      break;
    }
  }
  m_BonesBound = false;
}

// Climbs the parents and multiplies their first-frame matrices on the right, child first, as row
// vectors require. The current world matrices are not used, so the result does not depend on how
// far an animation has run. The object must not be null.
D3DXMATRIX Object::GetInitialWorldMatrix(Object* object) {
  D3DXMATRIX m = object->GetFirstMatrixFrame()->matrix;
  for (Object* p = object->GetParent(); p; p = p->GetParent()) {
    D3DXMATRIX first = p->GetFirstMatrixFrame()->matrix;
    D3DXMatrixMultiply(&m, &m, &first);
  }
  return m;
}
