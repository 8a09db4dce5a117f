// The sorted transparent batch: components copied by vertex format, draw
// ranges per run of owner/part/material, far-to-near order, buffers made
// through the state manager and made again after a device loss.
#include <gtest/gtest.h>

#include <memory>

#include "Effects/EffectManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/SortedBatch.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "ScenePackBuilder.h"

namespace {

using qmviews::Vertex;

IDirect3DDevice9* Dev() { return qmscenetest::Device().device; }

// Triangles facing the camera at the given depths (y), each a small
// triangle around x = 0, z = 0.
void AddLayers(qmtest::ScenePackBuilder& pack, ScenePack::GeomObject* object, const std::vector<float>& depths, const std::string& material = "none") {
  std::vector<Vertex> v;
  std::vector<uint16_t> idx;
  for (float y : depths) {
    // Index of the triangle's first vertex, taken before its three are added: the second layer
    // gets b = 3 and the indices 3, 4, 5.
    uint16_t b = (uint16_t)v.size();
    v.push_back({-1, y, -1, 0, -1, 0, 0, 0});
    v.push_back({1, y, -1, 0, -1, 0, 1, 0});
    v.push_back({0, y, 1, 0, -1, 0, 0.5f, 1});
    idx.insert(idx.end(), {b, (uint16_t)(b + 1), (uint16_t)(b + 2)});
  }
  // Format 0x112 is position, normal and one texture coordinate pair, the eight values pushed for
  // each vertex above.
  pack.AddMesh(object, material, 0x112, (int)v.size(), qmviews::VertexBytes(v), (int)idx.size(),
                                     qmviews::IndexBytes(idx));
}

class SortedBatchTest : public ::testing::Test {
 protected:
  // The effect manager keeps the main storage it was made over; each test
  // has a new one.
  ~SortedBatchTest() override {
    // Members are destroyed after this body, so without the reset the scene would outlive the
    // effect manager destroyed on the next line.
    scene.reset();
    EffectManager::DestroyInstance();
  }
  void SetUp() override {
    // The tests count vertices and rely on their order, so the meshes have to stay as recorded.
    Mesh::SetOptimizeMeshes(false);
    scene = std::make_unique<Scene>(fixture.device());
    camera = std::make_unique<Camera>("Camera01");
    // Both matrices are set by hand, since the camera is in no scene that would derive one from
    // the other. It looks along y from the origin, so a layer's y is its distance.
    camera->m_LocalMatrix = camera->m_WorldMatrix = qmviews::LookAlongY({0, 0, 0});
  }
  // An object whose one part holds triangles at the given depths.
  GeomObject* Object(const std::string& name, const std::vector<float>& depths) {
    ScenePack::GeomObject* record = pack.AddBox(name, {0, 0, 0}, {1, 1, 1}, "none");
    // The box serves just as a record to fill: its own mesh is removed, which leaves the layers as
    // the object's single part.
    record->mutable_meshframe(0)->clear_mesh();
    AddLayers(pack, record, depths);
    return qmviews::MakeObject(*record, scene.get());
  }
  qmscenetest::SceneFixture fixture;
  qmtest::ScenePackBuilder pack;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<Camera> camera;
};

// Draw has to return before it makes buffers when no part was added; an empty batch must not ask
// for buffers of size 0.
TEST_F(SortedBatchTest, AnEmptyBatchDrawsNothingAndMakesNoBuffers) {
  CSortedBatch batch(Dev());
  Dev()->BeginScene();
  batch.Draw(camera.get());
  Dev()->EndScene();
  EXPECT_EQ(batch.GetVertexBuffer(), nullptr);
  EXPECT_EQ(batch.GetIndexBuffer(), nullptr);
}

// Offsets follow the fixed order of a Direct3D vertex format, and an absent component takes no
// space. With a normal the first texture pair is at 12 + 12 = 24; with two colours and no normal
// the pairs are at 20 and 28.
TEST_F(SortedBatchTest, ComponentsAreCopiedByTheSourceFormat) {
  VertexFormatInfo one(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  EXPECT_EQ(one.normalOffset, 12);
  EXPECT_EQ(one.texCount, 1);
  EXPECT_EQ(one.texOffset[0], 24);
  VertexFormatInfo colours(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  EXPECT_FALSE(colours.hasNormal);
  EXPECT_EQ(colours.diffuseOffset, 12);
  EXPECT_EQ(colours.specularOffset, 16);
  EXPECT_EQ(colours.texOffset[1], 28);
  struct {
    // Laid out without gaps to match the format above: position at 0, colours at 12 and 16,
    // texture pairs at 20 and 28.
    float p[3];
    DWORD d, s;
    float t[4];
  } source = {{1, 2, 3}, 0x11223344, 0x55667788, {5, 6, 7, 8}};
  BatchVertex out;
  // Convert must also write the components the source lacks: the normal and the texture pairs 2
  // and 3 come out as 0, not as whatever the output held.
  colours.Convert((const uint8_t*)&source, &out);
  EXPECT_EQ(out.position[2], 3);
  EXPECT_EQ(out.normal[0], 0);
  EXPECT_EQ(out.diffuse, 0x11223344u);
  EXPECT_EQ(out.specular, 0x55667788u);
  EXPECT_EQ(out.tex[1][1], 8);
  EXPECT_EQ(out.tex[2][0], 0);
  EXPECT_EQ(out.tex[3][1], 0);
}

// The depths of the two objects alternate, so after sorting no two neighbours share an owner and
// no triangles can be joined into one range.
TEST_F(SortedBatchTest, InterleavedTrianglesOfTwoObjectsGiveOneRangePerRunFarFirst) {
  GeomObject* a = Object("FirA", {10, 30});
  GeomObject* b = Object("FirB", {20, 40});
  CSortedBatch batch(Dev());
  batch.AddParts(a);
  batch.AddParts(b);
  ASSERT_EQ(batch.GetVertices().size(), 12u);
  ASSERT_EQ(batch.GetTriangles().size(), 4u);
  // Before Draw the triangles are in the order they were added. FirA's two take vertices 0 to 5,
  // so FirB's first one starts at 6.
  EXPECT_EQ(batch.GetTriangles()[2].firstVertex, 6);
  Dev()->BeginScene();
  batch.Draw(camera.get());
  Dev()->EndScene();
  // Read again after Draw, which has sorted the triangles and filled in their distances.
  const auto& t = batch.GetTriangles();
  EXPECT_EQ(t[0].owner, b);  // 40
  EXPECT_EQ(t[1].owner, a);  // 30
  EXPECT_EQ(t[2].owner, b);  // 20
  EXPECT_EQ(t[3].owner, a);  // 10
  for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i - 1].distance, t[i].distance);
  const auto& ranges = batch.GetDrawRanges();
  ASSERT_EQ(ranges.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // A range holds its first index and its triangle count. With three indices to a triangle the
    // four ranges start at 0, 3, 6 and 9.
    EXPECT_EQ(ranges[i].first, 3 * i);
    EXPECT_EQ(ranges[i].second, 1);
  }
}

// Follows the state manager's memory counters through draw, loss and the next draw.
TEST_F(SortedBatchTest, BuffersComeFromTheStateManagerAndReturnAfterADeviceLoss) {
  GeomObject* a = Object("FirA", {10, 20, 30});
  CSortedBatch batch(Dev());
  batch.AddParts(a);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The manager may hold buffers of others, so the test works with differences from these two
  // values.
  UINT before = sm.GetVertexBufferMemory(), indexBefore = sm.GetIndexBufferMemory();
  Dev()->BeginScene();
  batch.Draw(camera.get());
  Dev()->EndScene();
  ASSERT_NE(batch.GetVertexBuffer(), nullptr);
  // Three triangles have nine vertices. A batch vertex takes 64 bytes: position and normal 24, two
  // colours 8, four texture pairs 32.
  EXPECT_EQ(sm.GetVertexBufferMemory() - before, 9u * 64);
  // Three 16-bit indices, 6 bytes, for each of the three triangles.
  EXPECT_EQ(sm.GetIndexBufferMemory() - indexBefore, 3u * 6);
  // One owner, part and material throughout, so the three sorted triangles form a single run.
  EXPECT_EQ(batch.GetDrawRanges().size(), 1u);
  // Gives back the buffers but keeps the collected triangles, so the next Draw makes new buffers
  // without another AddParts.
  batch.OnLostDevice();
  EXPECT_EQ(batch.GetVertexBuffer(), nullptr);
  EXPECT_EQ(batch.GetIndexBuffer(), nullptr);
  EXPECT_EQ(sm.GetVertexBufferMemory(), before);
  EXPECT_EQ(sm.GetIndexBufferMemory(), indexBefore);
  Dev()->BeginScene();
  batch.Draw(camera.get());
  Dev()->EndScene();
  EXPECT_NE(batch.GetVertexBuffer(), nullptr);
  EXPECT_EQ(batch.GetDrawRanges().size(), 1u);
}

}  // namespace
