// Culling and the sorted batch drawn headless through the shipped effects:
// the octree keeps a far box from being drawn at all, an occluder hides the
// box behind it but not one across its edge, and the batch blends
// interleaved triangles of two objects back to front, the same again after
// a device loss.
#include <gtest/gtest.h>

#include "Effects/EffectManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/GeomObject.h"
#include "Scene/Octree.h"
#include "Scene/Scene.h"
#include "Scene/SortedBatch.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "TestHome.h"

using qmtest::ScenePackBuilder;

namespace {

constexpr int kSize = 64;

class CullingDraw : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  // The effect manager keeps the main storage it was made over; each test
  // has a new one.
  ~CullingDraw() override {
    scene.reset();
    EffectManager::DestroyInstance();
  }
  void SetUp() override {
    // At y = -10 looking along +y, 90 degrees, planes 1 and 100.
    builder.AddCamera("Camera01", {0, -10, 0}, 1.5707964f, 1.0f, 1.0f, 100.0f);
  }
  void Load() {
    WritePack(builder, "Test.sss");
    scene->Load("Test.sss", nullptr);
  }
  void Clear() { device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0); }
  void DrawFrame() {
    Clear();
    device()->BeginScene();
    scene->Render();
    device()->EndScene();
    pixels = qmscenetest::Device().Read();
  }
  uint32_t Pixel(int x, int y) const { return pixels[(size_t)y * kSize + x] | 0xFF000000; }
  // A half-transparent material of one colour (emissive over a white map,
  // alpha from a half-grey map).
  void AddGlass(const std::string& name, qmtest::Rgba color) {
    ScenePack::Material* m = builder.AddDiffuseMaterial(name, "white.png", color, {0, 0, 0, 1});
    ScenePack::TextureMap* alpha = m->add_texturemap();
    alpha->set_typename_("Alpha");
    alpha->set_texcoordchannel(0);
    alpha->add_texture("half.png");
  }

  ScenePackBuilder builder;
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(device());
  std::vector<uint32_t> pixels;
};

TEST_F(CullingDraw, TheOctreeKeepsAFarBoxFromBeingDrawn) {
  builder.AddMaterial("Red", {1, 0, 0, 1});
  builder.AddBox("Near", {0, 0, 0}, {1, 1, 1}, "Red");
  builder.AddBox("Far", {0, 400, 0}, {1, 1, 1}, "Red");
  builder.AddBox("Aside", {300, 0, 0}, {1, 1, 1}, "Red");
  Load();
  // A quadtree: the boxes lie apart in x and y (in z they would straddle).
  scene->BuildOctree(2, 2);
  // Only the tree decides now.
  scene->GetOctreeManager()->SetStaticMeshFrustumTest(false);
  Mesh::ResetDrawCallCount();
  DrawFrame();
  EXPECT_EQ(scene->CountOctreeCulled(), 2);
  EXPECT_EQ(Mesh::GetDrawCallCount(), 1u);
  EXPECT_EQ(Pixel(kSize / 2, kSize / 2), 0xFFFF0000u);
  EXPECT_EQ(Pixel(2, 2), 0xFF000000u);
}

TEST_F(CullingDraw, AnOccluderHidesTheBoxBehindItButNotOneAcrossItsEdge) {
  builder.AddMaterial("Red", {1, 0, 0, 1});
  builder.AddMaterial("Green", {0, 1, 0, 1});
  qmviews::AddUprightRect(builder, "WallOccluder", -4, 4, -4, 4, 0, "Red");  // never drawn
  builder.AddBox("Hidden", {0, 10, 0}, {1, 1, 1}, "Green");
  builder.AddBox("Across", {8, 10, 0}, {1, 1, 1}, "Green");  // its shadow ends at x = 8
  Load();
  Mesh::ResetDrawCallCount();
  DrawFrame();
  qmscenetest::Device().Screenshot(qmviews::ShotPath("occluder.png"));
  EXPECT_EQ(Mesh::GetDrawCallCount(), 1u);
  EXPECT_EQ(Pixel(kSize / 2, kSize / 2), 0xFF000000u);  // neither wall nor hidden box
  // The box across the edge: x = 8 at y = 9 is pixel (8 / 19 + 1) x 32.
  EXPECT_EQ(Pixel((int)((8.0f / 19 + 1) * 32), kSize / 2), 0xFF00FF00u);
}

TEST_F(CullingDraw, TheBatchBlendsInterleavedTrianglesBackToFrontAndAgainAfterALoss) {
  builder.AddTextureImage("white.png", qmtest::MakeSolidPng(4, 4, 0xFFFFFFFF));
  builder.AddTextureImage("half.png", qmtest::MakeSolidPng(4, 4, 0x80808080));
  AddGlass("RedGlass", {1, 0, 0, 1});
  AddGlass("GreenGlass", {0, 1, 0, 1});
  // FirA: far and near quads; FirB: one between them.
  ScenePack::GeomObject* a = builder.AddQuad("FirA", {0, 10, 0}, 12, 12, "RedGlass");
  std::string vertices, indices;
  std::vector<qmviews::Vertex> nearQuad = {{-1, -8, -1, 0, -1, 0, 0, 0}, {1, -8, -1, 0, -1, 0, 1, 0},
                                           {1, -8, 1, 0, -1, 0, 1, 1}, {-1, -8, 1, 0, -1, 0, 0, 1}};
  builder.AddMesh(a, "RedGlass", 0x112, 4, qmviews::VertexBytes(nearQuad), 6, qmviews::IndexBytes({0, 2, 1, 0, 3, 2}));
  builder.AddQuad("FirB", {0, 5, 0}, 6, 6, "GreenGlass");
  Load();
  CSortedBatch batch(device());
  batch.AddParts(scene->FindGeomObject("FirA"));
  batch.AddParts(scene->FindGeomObject("FirB"));
  Camera* camera = scene->GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  auto draw = [&] {
    Clear();
    device()->BeginScene();
    scene->GetLightList()->BindToDevice();  // as the application does before its batch
    batch.Draw(camera);
    device()->EndScene();
    return qmscenetest::Device().Read();
  };
  std::vector<uint32_t> first = draw();
  pixels = first;
  qmscenetest::Device().Screenshot(qmviews::ShotPath("batch.png"));
  EXPECT_EQ(batch.GetDrawRanges().size(), 3u);  // A far, B, A near
  // Red over black, green over that, red over that, each at half.
  const int r1 = 0x80, g2 = 0x80, r2 = r1 / 2, r3 = 0x80 + r2 / 2, g3 = g2 / 2;
  const uint32_t centre = 0xFF000000 | (r3 << 16) | (g3 << 8);
  EXPECT_LE(qmgpu::ColorDistance(Pixel(kSize / 2, kSize / 2), centre), 4) << std::hex << Pixel(32, 32);
  const uint32_t twoLayers = 0xFF000000 | (r2 << 16) | (g2 << 8);
  EXPECT_LE(qmgpu::ColorDistance(Pixel(kSize / 2 + 12, kSize / 2), twoLayers), 4) << std::hex << Pixel(44, 32);
  // A forced loss: the batch's buffers go and come back at the next draw.
  ASSERT_TRUE(CDeviceStateManager::GetInstance().ResetDevice(&qmscenetest::Device().pp));
  EXPECT_EQ(batch.GetVertexBuffer(), nullptr);
  std::vector<uint32_t> again = draw();
  EXPECT_EQ(again, first);
}

}  // namespace
