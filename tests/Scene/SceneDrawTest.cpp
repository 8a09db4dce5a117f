// A scene pack drawn headless through the shipped effects: emissive boxes in
// their projected rectangles, culling, the order of the render queue, the
// near-over-far blend of transparent parts, a keyframed box on the debug
// clock and a light excluded for one object.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "TestHome.h"
#include "Utils/Timer.h"

using qmtest::ScenePackBuilder;

namespace {

constexpr int kSize = 64;
// The camera: at y = −10 looking along +Y, 90 degrees, square, planes 1 and 100.
constexpr float kCameraY = -10.0f;

// Pixel coordinates of a world point for that camera (x right, y down).
float PixelX(float x, float y) { return (x / (y - kCameraY) + 1.0f) * kSize / 2; }
float PixelY(float z, float y) { return (1.0f - z / (y - kCameraY)) * kSize / 2; }

struct Rect {
  int x0, y0, x1, y1;  // pixels whose centres lie inside, inclusive
};

// Direct3D 9 samples pixel (x, y) at exactly x, y.
int FirstInside(float edge) { return (int)std::floor(edge) + 1; }
int LastInside(float edge) { return (int)std::ceil(edge) - 1; }

// The pixels inside the front face (y = centre − half) of a box.
Rect FrontFace(float cx, float cy, float cz, float h) {
  const float y = cy - h;
  const float left = PixelX(cx - h, y), right = PixelX(cx + h, y);
  const float top = PixelY(cz + h, y), bottom = PixelY(cz - h, y);
  return {FirstInside(left), FirstInside(top), LastInside(right), LastInside(bottom)};
}

class SceneDraw : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  void SetUp() override {
    builder.AddCamera("Camera01", {0, kCameraY, 0}, 1.5707964f, 1.0f, 1.0f, 100.0f);
  }
  void Load() {
    WritePack(builder, "Test.sss");
    scene->Load("Test.sss", nullptr);
  }
  void DrawFrame() {
    device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device()->BeginScene();
    scene->Render();
    device()->EndScene();
    pixels = qmscenetest::Device().Read();
  }
  uint32_t Pixel(int x, int y) const { return pixels[(size_t)y * kSize + x] | 0xFF000000; }
  // Every pixel of the rectangle within `tolerance` of the colour.
  void ExpectFilled(const Rect& r, uint32_t color, int tolerance = 3) {
    ASSERT_LE(r.x0, r.x1);
    ASSERT_LE(r.y0, r.y1);
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x)
        ASSERT_LE(qmgpu::ColorDistance(Pixel(x, y), color), tolerance)
            << "pixel " << x << "," << y << " is " << std::hex << Pixel(x, y);
  }
  void Save(const std::string& name) { qmscenetest::Device().Screenshot(qmtest::HomeDir() + "/" + name + ".png"); }

  ScenePackBuilder builder;
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(device());
  std::vector<uint32_t> pixels;
};

TEST_F(SceneDraw, EmissiveBoxesFillTheirRectanglesAndCulledBoxesCostNothing) {
  builder.AddMaterial("Red", {1, 0, 0, 1});
  builder.AddMaterial("Green", {0, 1, 0, 1});
  builder.AddBox("Left", {-4, 0, 0}, {1, 1, 1}, "Red");
  builder.AddBox("Right", {4, 0, 0}, {1, 1, 1}, "Green");
  builder.AddBox("Behind", {0, -20, 0}, {1, 1, 1}, "Red");
  builder.AddBox("TooFar", {0, 200, 0}, {1, 1, 1}, "Green");
  Load();
  DrawFrame();
  Save("EmissiveBoxes");
  ExpectFilled(FrontFace(-4, 0, 0, 1), 0xFFFF0000);
  ExpectFilled(FrontFace(4, 0, 0, 1), 0xFF00FF00);
  EXPECT_EQ(Pixel(kSize / 2, kSize / 2), 0xFF000000u);
  EXPECT_EQ(Pixel(kSize / 2, 5), 0xFF000000u);
  EXPECT_EQ(Mesh::GetDrawCallCount(), 2u);
  EXPECT_EQ(Mesh::GetDrawnTriangleCount(), 24u);
}

TEST_F(SceneDraw, ADiffuseMapOverAPngShowsItsColourAndIsLoadedOnce) {
  builder.AddTextureImage("blue.png", qmtest::MakeSolidPng(8, 8, 0xFF3366CC));
  // White emissive: the lit colour is white, so the pixels are the texture's.
  builder.AddDiffuseMaterial("Tex1", "blue.png", {1, 1, 1, 1}, {0, 0, 0, 1});
  builder.AddDiffuseMaterial("Tex2", "blue.png", {1, 1, 1, 1}, {0, 0, 0, 1});
  builder.AddBox("Left", {-4, 0, 0}, {1, 1, 1}, "Tex1");
  builder.AddBox("Right", {4, 0, 0}, {1, 1, 1}, "Tex2");
  Load();
  DrawFrame();
  Save("Textured");
  ExpectFilled(FrontFace(-4, 0, 0, 1), 0xFF3366CC);
  ExpectFilled(FrontFace(4, 0, 0, 1), 0xFF3366CC);
  // One texture per (name, kind) in the scene's cache, shared by both materials.
  EXPECT_EQ(scene->GetTextureCache().size(), 1u);
  EXPECT_TRUE(scene->FindCachedTexture("blue.png", 0));
}

TEST_F(SceneDraw, AChildSitsAtLocalTimesParentWorld) {
  builder.AddMaterial("Red", {1, 0, 0, 1});
  builder.AddMaterial("Blue", {0, 0, 1, 1});
  builder.AddBox("Parent", {0, 20, 6}, {1, 1, 1}, "Blue");
  // Local (−4, −20, −6) under a parent at (0, 20, 6), scaled 1: world (−4, 0, 0).
  builder.AddBox("Child", {-4, -20, -6}, {1, 1, 1}, "Red", "Parent");
  Load();
  DrawFrame();
  ExpectFilled(FrontFace(-4, 0, 0, 1), 0xFFFF0000);
  ExpectFilled(FrontFace(0, 20, 6, 1), 0xFF0000FF);
}

TEST_F(SceneDraw, OpaquePartsGoNearToFarPerBufferThenTransparentFarToNear) {
  builder.AddMaterial("Red", {1, 0, 0, 1});
  builder.AddBox("Far", {0, 0, 0}, {1, 1, 1}, "Red");    // distance 10
  builder.AddBox("Near", {0, -5, 0}, {1, 1, 1}, "Red");  // distance 5
  // A part in another vertex format lives in another device buffer.
  ScenePack::GeomObject* other = builder.Pack().add_geomobject();
  ScenePackBuilder::AddKeyframe(other->mutable_object(), 0, qmtest::Translation(0, 30, 0));
  other->mutable_object()->set_name("Other");
  std::string vertices(3 * 24, '\0'), indices("\x00\x00\x01\x00\x02\x00", 6);
  builder.AddMesh(other, "Red", 0x12, 3, vertices, 3, indices);
  builder.AddTextureImage("white.png", qmtest::MakeSolidPng(4, 4, 0xFFFFFFFF));
  builder.AddTextureImage("half.png", qmtest::MakeSolidPng(4, 4, 0x80808080));
  ScenePack::Material* glass = builder.AddDiffuseMaterial("Glass", "white.png", {1, 1, 1, 1});
  ScenePack::TextureMap* alpha = glass->add_texturemap();
  alpha->set_typename_("Alpha");
  alpha->set_texcoordchannel(0);
  alpha->add_texture("half.png");
  builder.AddQuad("GlassFar", {0, 40, 0}, 1, 1, "Glass");
  builder.AddQuad("GlassNear", {0, 1, 0}, 1, 1, "Glass");
  const bool freshBuckets = GetVertexBufferBuckets().empty();
  Load();
  DrawFrame();
  std::vector<std::string> order;
  std::vector<int32_t> buckets;
  for (RenderQueueObjectPart* part : scene->GetRenderQueue()) {
    auto* p = static_cast<GeomObjectPart*>(part);
    order.push_back(p->GetOwner()->GetName());
    buckets.push_back(p->GetBucket());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Near", "Far", "Other", "GlassFar", "GlassNear"}));
  // Ids go to device buffers in the order the keys first meet them, for the
  // whole process; a fresh process starts at 100000.
  if (freshBuckets) {
    EXPECT_EQ(buckets, (std::vector<int32_t>{100000, 100000, 100001, 200000, 200000}));
  }
  EXPECT_EQ(buckets[0], buckets[1]);
  EXPECT_NE(buckets[0], buckets[2]);
  auto* otherPart = static_cast<GeomObjectPart*>(scene->GetRenderQueue()[2]);
  EXPECT_EQ(buckets[2], 100000 + GetVertexBufferBuckets()[otherPart->GetMesh()->GetVertexBuffer()->GetBuffer()]);
}

TEST_F(SceneDraw, HalfTransparentQuadsBlendNearOverFar) {
  builder.AddTextureImage("white.png", qmtest::MakeSolidPng(4, 4, 0xFFFFFFFF));
  builder.AddTextureImage("half.png", qmtest::MakeSolidPng(4, 4, 0x80808080));
  for (auto [name, color] : {std::pair<const char*, qmtest::Rgba>{"RedGlass", {1, 0, 0, 1}},
                             std::pair<const char*, qmtest::Rgba>{"GreenGlass", {0, 1, 0, 1}}}) {
    ScenePack::Material* m = builder.AddDiffuseMaterial(name, "white.png", color, {0, 0, 0, 1});
    ScenePack::TextureMap* alpha = m->add_texturemap();
    alpha->set_typename_("Alpha");
    alpha->set_texcoordchannel(0);
    alpha->add_texture("half.png");
  }
  // Listed near first: the queue, not the pack, decides the order.
  builder.AddQuad("Near", {0, 0, 0}, 3, 3, "GreenGlass");
  builder.AddQuad("Far", {0, 5, 0}, 6, 6, "RedGlass");
  Load();
  DrawFrame();
  Save("Glass");
  // Red at half over black, then green at half over that.
  const uint32_t blended = 0xFF000000 | (0x40 << 16) | (0x80 << 8);
  EXPECT_LE(qmgpu::ColorDistance(Pixel(kSize / 2, kSize / 2), blended), 4) << std::hex << Pixel(32, 32);
  // Only the far quad at the edge of its rectangle.
  const int x = (int)PixelX(5.0f, 5.0f);
  EXPECT_LE(qmgpu::ColorDistance(Pixel(x, kSize / 2), 0xFF800000), 4) << std::hex << Pixel(x, 32);
}

TEST_F(SceneDraw, AKeyframedBoxIsHalfWayAtHalfTheTime) {
  builder.AddMaterial("Red", {1, 0, 0, 1});
  ScenePack::GeomObject* box = builder.AddBox("Mover", {0, 0, 0}, {1, 1, 1}, "Red");
  ScenePackBuilder::AddKeyframe(box->mutable_object(), 1000, qmtest::Translation(10, 0, 0));
  ScenePackBuilder::SetAnimationRange(box->mutable_object(), 0, 1000);
  Load();
  Object* mover = scene->FindObject("Mover");
  ASSERT_TRUE(mover);
  mover->PlayAnimation(0, 1000, 1.0f, -1, false, false, 0.0f);
  CTimer* clock = GetGlobalTimer();
  clock->SetSpeed(0.25f);  // the fixed step
  clock->Update();
  clock->Update();
  DrawFrame();
  EXPECT_FLOAT_EQ(mover->GetWorldPosition()[0], 5.0f);
  ExpectFilled(FrontFace(5, 0, 0, 1), 0xFFFF0000);
  EXPECT_EQ(Pixel((int)PixelX(0.5f, -1.0f), kSize / 2), 0xFF000000u);
}

TEST_F(SceneDraw, AnExcludedLightIsOffOnlyWhileItsObjectDraws) {
  builder.AddMaterial("White", {0, 0, 0, 1}, {1, 1, 1, 1});
  builder.AddBox("Lit", {-4, 0, 0}, {1, 1, 1}, "White");
  builder.AddBox("Unlit", {4, 0, 0}, {1, 1, 1}, "White");
  builder.AddLight("Lamp", ScenePack::Light::POINT, {0, kCameraY, 0}, {1, 1, 1, 1}, 1000.0f, {"Unlit"});
  Load();
  DrawFrame();
  Save("ExcludedLight");
  const Rect lit = FrontFace(-4, 0, 0, 1), unlit = FrontFace(4, 0, 0, 1);
  const uint32_t litPixel = Pixel((lit.x0 + lit.x1) / 2, (lit.y0 + lit.y1) / 2);
  EXPECT_GT(qmgpu::ColorDistance(litPixel, 0xFF000000), 100) << std::hex << litPixel;
  ExpectFilled(unlit, 0xFF000000);
  // Afterwards the cache holds what the device holds.
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  for (DWORD slot = 0; slot < 8; ++slot) {
    BOOL enabled = FALSE;
    device()->GetLightEnable(slot, &enabled);
    EXPECT_EQ(enabled != FALSE, manager.IsLightEnabled(slot)) << slot;
  }
  EXPECT_TRUE(manager.IsLightEnabled(0));
  EXPECT_EQ(manager.GetEnabledLightCount(), 1);
}

}  // namespace
