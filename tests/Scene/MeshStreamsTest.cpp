// The extra vertex streams of a mesh: the "BoneInfo" stream and the
// "BoneMatrices" palette of a skinned part, and no tangent stream for a
// material that needs none.
#include <gtest/gtest.h>

#include <cstring>

#include "Effects/Effect.h"
#include "Effects/EffectManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "ScenePackBuilder.h"

namespace {

// Position, three weights, four indices, normal, one texture set.
struct SkinnedVertex {
  float x, y, z;
  float w[3];
  uint8_t index[4];
  float nx, ny, nz, u, v;
};
static_assert(sizeof(SkinnedVertex) == 48);
constexpr int kSkinnedFVF = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;

class MeshStreams : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  ~MeshStreams() override {
    scene.reset();
    EffectManager::DestroyInstance();
  }
  // "Body" at x = 1 with one skinned triangle bound to "Bone3" (index 3) and
  // to "Ghost" (index 1, no such object); "Bone3" is a box at x = 2.
  void LoadSkinned() {
    builder.AddMaterial("Skin", {1, 1, 1, 1});
    builder.AddBox("Bone3", {2, 0, 0}, {0.5f, 0.5f, 0.5f}, "Skin");
    ScenePack::GeomObject* body = builder.AddBox("Body", {1, 0, 0}, {1, 1, 1}, "Skin");
    body->mutable_meshframe(0)->clear_mesh();
    std::vector<SkinnedVertex> v = {{0, 0, 0, {1, 0.5f, 0.5f}, {3, 255, 255, 255}, 0, 0, 1, 0, 0},
                                    {1, 0, 0, {0.25f, 0.75f, 0}, {3, 1, 255, 255}, 0, 0, 1, 1, 0},
                                    {0, 1, 0, {1, 0, 0}, {1, 255, 255, 255}, 0, 0, 1, 0, 1}};
    const uint16_t idx[3] = {0, 1, 2};
    ScenePack::Mesh* mesh = builder.AddMesh(body, "Skin", kSkinnedFVF, 3,
                                            std::string((const char*)v.data(), v.size() * sizeof(SkinnedVertex)), 3,
                                            std::string((const char*)idx, 6));
    ScenePack::Bone* bone = mesh->add_bone();
    bone->set_name("Bone3");
    bone->set_index(3);
    bone = mesh->add_bone();
    bone->set_name("Ghost");
    bone->set_index(0x101);  // the low byte counts: 1
    WritePack(builder, "Skin.sss");
    scene->Load("Skin.sss", nullptr);
    bodyObject = scene->FindGeomObject("Body");
    boneObject = scene->FindObject("Bone3");
    ASSERT_NE(bodyObject, nullptr);
    ASSERT_NE(boneObject, nullptr);
    mesh_ = bodyObject->GetMesh(0);
    ASSERT_NE(mesh_, nullptr);
  }

  qmtest::ScenePackBuilder builder;
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(device());
  GeomObject* bodyObject = nullptr;
  Object* boneObject = nullptr;
  Mesh* mesh_ = nullptr;
};

TEST_F(MeshStreams, TheBoneInfoStreamDropsUnusedInfluences) {
  LoadSkinned();
  ASSERT_EQ(mesh_->GetBoneInfluences().size(), 3u);
  EXPECT_TRUE(mesh_->IsCullingEnabled());
  mesh_->SetSkinning(true);
  EXPECT_FALSE(mesh_->IsCullingEnabled());  // the box no longer bounds the vertices
  ASSERT_NE(mesh_->m_BoneInfoBuffer, nullptr);
  EXPECT_EQ(mesh_->m_BoneInfoBuffer->GetFormat(), (DWORD)(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  const auto* info = static_cast<const BoneInfluence*>(mesh_->m_BoneInfoBuffer->GetData(false));
  EXPECT_EQ(info[0].weights[0], 1.0f);
  EXPECT_EQ(info[0].weights[1], 0.0f);
  EXPECT_EQ(info[0].weights[2], 0.0f);
  EXPECT_EQ(std::memcmp(info[0].indices, "\x03\x00\x00\x00", 4), 0);
  EXPECT_EQ(info[1].weights[1], 0.75f);  // an index in use keeps its weight
  EXPECT_EQ(std::memcmp(info[1].indices, "\x03\x01\x00\x00", 4), 0);
}

TEST_F(MeshStreams, APaletteSlotPerIndexUpToTheLargestAndAMovedBoneMovesItsVertices) {
  LoadSkinned();
  mesh_->SetSkinning(true);
  D3DXMatrixTranslation(&boneObject->m_WorldMatrix, 2, 0, 0);  // where it started
  EXPECT_EQ(mesh_->ApplyBones(device(), 2), 3);
  // Indices 3 and 1: four slots; the slots without a bone or without an
  // object are the identity.
  ASSERT_EQ(mesh_->m_BoneObjects.size(), 4u);
  EXPECT_EQ(mesh_->m_BoneObjects[3], boneObject);
  EXPECT_EQ(mesh_->m_BoneObjects[1], nullptr);
  // The technique declares no "BoneMatrices": the variable is made empty
  // and the palette reaches no constant, but it is computed all the same.
  ASSERT_NE(mesh_->m_BoneMatricesVariable.lock(), nullptr);
  ASSERT_EQ(mesh_->m_BonePalette.size(), 12u);
  const D3DXVECTOR4* palette = mesh_->m_BonePalette.data();
  // Slot 3 at the bone's start: the owner's start matrix, a shift by x = 1.
  EXPECT_EQ(palette[9], D3DXVECTOR4(1, 0, 0, 1));
  EXPECT_EQ(palette[10], D3DXVECTOR4(0, 1, 0, 0));
  EXPECT_EQ(palette[3], D3DXVECTOR4(1, 0, 0, 0));  // slot 1: identity
  EXPECT_EQ(palette[4], D3DXVECTOR4(0, 1, 0, 0));
  EXPECT_EQ(palette[5], D3DXVECTOR4(0, 0, 1, 0));
  // The bone moves 5 along x: its vertices follow.
  D3DXMatrixTranslation(&boneObject->m_WorldMatrix, 7, 0, 0);
  mesh_->ApplyBones(device(), 2);
  palette = mesh_->m_BonePalette.data();
  const D3DXVECTOR4 vertex(0, 0, 0, 1);
  EXPECT_FLOAT_EQ(D3DXVec4Dot(&vertex, &palette[9]), 6.0f);
}

TEST_F(MeshStreams, AMaterialNeedingNoTangentsGetsNone) {
  builder.AddMaterial("Plain", {1, 0, 0, 1});
  builder.AddBox("Box01", {0, 0, 0}, {1, 1, 1}, "Plain");
  WritePack(builder, "Plain.sss");
  scene->Load("Plain.sss", nullptr);
  Mesh* mesh = scene->FindGeomObject("Box01")->GetMesh(0);
  const uint32_t vertices = mesh->GetVertexCount();
  mesh->EnsureTangents();
  EXPECT_EQ(mesh->m_TangentBuffer, nullptr);
  EXPECT_EQ(mesh->m_SmoothedTangentBuffer, nullptr);
  EXPECT_EQ(mesh->GetVertexCount(), vertices);
  EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), vertices * 32);  // the layout of the record
}

}  // namespace
