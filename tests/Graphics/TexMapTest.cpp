/*
 * Tests texture maps from timing to loading. Frame choice and UV movement run on a global clock
 * that the test sets by hand. The loading tests use a fixture with a device, a scene and a pack of
 * images made in memory: Record describes a map, LoadTextures finds its files in the pack or in
 * storage, and the scene's cache shares the result by name and kind. Size hooks and mip settings
 * are globals, so they are put back after use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Graphics/TextureFormats.h"
#include "GraphicsHarness.h"
#include "Scene/Scene.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"
#include "Utils/Timer.h"

using qmgfxtest::Harness;

namespace {

// Needs a 2D texture with 32-bit pixels. A failed lock returns a fixed value that no test here
// expects.
uint32_t ReadPixel(IDirect3DBaseTexture9* base, UINT x, UINT y, DWORD level = 0) {
  auto* t = static_cast<IDirect3DTexture9*>(base);
  D3DLOCKED_RECT lr;
  if (FAILED(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
  uint32_t v = ((uint32_t*)((uint8_t*)lr.pBits + (size_t)y * lr.Pitch))[x];
  t->UnlockRect(level);
  return v;
}

UINT Width(IDirect3DBaseTexture9* base, DWORD level = 0) {
  // Zeroed first, so a failed GetLevelDesc gives width 0.
  D3DSURFACE_DESC d{};
  static_cast<IDirect3DTexture9*>(base)->GetLevelDesc(level, &d);
  return d.Width;
}

// Stands in for the application's size hook: an image of 16 loads at 8.
struct Halving : Map::CTextureSizeModifier {
  void ModifyTextureSize(const char*, UINT& w, UINT& h) override { w >>= 1, h >>= 1; }
};

// Describes a square map on texture coordinate channel 1; with no files the record stays valid but
// has no frames.
ScenePack::TextureMap Record(std::initializer_list<const char*> files, int size = 16, int addressModes = 0) {
  ScenePack::TextureMap r;
  r.set_typename_("Diffuse");
  r.set_texcoordchannel(1);
  r.set_addressmodes(addressModes);
  r.set_width(size);
  r.set_height(size);
  for (const char* f : files) r.add_texture(f);
  return r;
}

class TextureLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.ok());
  }
  void TearDown() override {
    // Runs before the members are destroyed, so named textures go while the device still exists.
    ReleaseNamedTextures();
    // The hook is a local object of the test that set it and is gone by now.
    g_TextureSizeModifier = nullptr;
  }
  void AddImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto* image = pack.add_textureimage();
    image->set_name(name);
    image->set_data(bytes.data(), bytes.size());
    // The table gets a pointer to the entry inside pack, so pack must live as long as the table is
    // used.
    images[name] = image;
  }

  // The order matters: scene is built from h.device, and members are destroyed in reverse, so the
  // device goes last.
  Harness h;
  Scene scene{h.device};
  ScenePack::Scene pack;
  TextureImageTable images;
};

uint32_t Red(UINT, UINT) { return 0xFF0000; }
uint32_t Grey100(UINT, UINT) { return 0x646464; }
// Black where x + y is even, white where it is odd.
uint32_t Checker(UINT x, UINT y) { return ((x ^ y) & 1) ? 0xFFFFFF : 0x000000; }

}  // namespace

TEST(TexMap, FrameIndexUVAnimationAndChangedFlag) {
  // Puts the clock under the test's control; reset at the end so that later tests are not
  // affected.
  g_DebugTimeMode = 1;
  CTimer* clock = GetGlobalTimer();
  clock->SetTime(0);
  DiffuseMap map;
  auto* a = reinterpret_cast<IDirect3DBaseTexture9*>(0x10);  // frames are only pointed at
  EXPECT_EQ(map.GetCurrentTexture(), nullptr);
  EXPECT_EQ(map.GetTransformFlags(), (DWORD)D3DTTFF_DISABLE);
  // Clears the flag first, so the next reading can only come from AddTexture.
  map.TakeChanged();
  map.AddTexture(a), map.AddTexture(a + 1), map.AddTexture(a + 2);
  EXPECT_TRUE(map.TakeChanged());
  EXPECT_FALSE(map.TakeChanged());

  map.SetFrameRate(10);
  clock->SetTime(0.25f);
  // 0.25 s at 10 frames a second is 2.5, so frame 2 of three.
  EXPECT_EQ(map.GetFrameIndex(), 2);
  map.ChangeFrameRate(20);  // the frame shown does not jump
  EXPECT_EQ(map.GetFrameIndex(), 2);
  map.SetFrameRate(10);
  // SetFrameRate, unlike ChangeFrameRate, counts from the present time again, back at frame 0.
  EXPECT_EQ(map.GetFrameIndex(), 0);
  // As a 32-bit unsigned number -5 is 4294967291, which leaves 2 when divided by 3; a signed
  // remainder would be negative and no valid index.
  map.SetAnimationTime(0.5f);  // n = -5, taken as unsigned: frame 2
  EXPECT_EQ(map.GetFrameIndex(), 2);
  map.SetFixedFrame(1);
  clock->SetTime(7.0f);
  // The fixed frame holds although the clock has moved on.
  EXPECT_EQ(map.GetCurrentTexture(), a + 1);
  EXPECT_TRUE(map.TakeChanged());  // animated maps always report a change

  UVAnimation uv;
  uv.offsetSpeedU = 0.5f;
  map.SetUVAnimation(uv, 0.0f);
  clock->SetTime(9.0f);
  map.UpdateTextureTransform();
  // The movement counts from the call at 7 s: 2 s at 0.5 a second is 1. For two-component
  // coordinates the offset sits in the matrix's third row.
  EXPECT_FLOAT_EQ(map.GetTextureMatrix()->_31, 1.0f);
  EXPECT_EQ(map.GetTransformFlags(), (DWORD)D3DTTFF_COUNT2);

  DiffuseMap empty;
  empty.SetUVAnimation(uv, 0.0f);
  clock->SetTime(20.0f);
  empty.UpdateTextureTransform();
  // With no frames the transform is not advanced, even after 11 s.
  EXPECT_FLOAT_EQ(empty.GetTextureMatrix()->_31, 0.0f);
  g_DebugTimeMode = 0;
}

TEST(TexMap, DdsTopLevelsDropWithinTheBytesGiven) {
  struct Case {
    bool dxt5;
    uint64_t shorter;
  } cases[] = {{true, 262144}, {false, 131072}};
  // The dropped 512 x 512 level has 128 * 128 blocks: at 16 bytes each 262144, at 8 bytes 131072.
  for (const auto& c : cases) {
    std::vector<uint8_t> dds = qmgfxtest::MakeDxtDds(512, 512, 10, c.dxt5), copy;
    FileBytes out = SkipDdsMipLevels({dds.data(), (UINT)dds.size()}, 1, copy);
    EXPECT_EQ(dds.size() - out.size, c.shorter);
    uint32_t h, w, m;
    // Height, width and level count are read from the new header, which must match the shortened
    // data.
    std::memcpy(&h, out.data + 12, 4), std::memcpy(&w, out.data + 16, 4), std::memcpy(&m, out.data + 28, 4);
    EXPECT_EQ(h, 256u);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(m, 9u);
  }
  // Files that are not DXT, are cut short or claim more than they hold pass unchanged.
  std::vector<uint8_t> storage;
  std::vector<uint8_t> plain = qmgfxtest::MakeDxtDds(64, 64, 3, false);
  // Overwrites the format code, so the file no longer counts as DXT.
  std::memcpy(&plain[84], "RGBA", 4);
  // The signature is right, but 100 bytes cannot hold the 128-byte header.
  std::vector<uint8_t> shortFile(100, 0);
  std::memcpy(shortFile.data(), "DDS ", 4);
  std::vector<uint8_t> liar = qmgfxtest::MakeDxtDds(4, 4, 1, true);
  uint32_t huge = 65536, levels = 12;
  // Claims 65536 x 65536 with 12 levels while holding one block; trusting the header would skip
  // far past the end.
  std::memcpy(&liar[12], &huge, 4), std::memcpy(&liar[16], &huge, 4), std::memcpy(&liar[28], &levels, 4);
  for (auto* file : {&plain, &shortFile, &liar}) {
    FileBytes out = SkipDdsMipLevels({file->data(), (UINT)file->size()}, 2, storage);
    // The same pointer as passed in: the caller's bytes are handed back, not a copy.
    EXPECT_EQ(out.data, file->data());
    EXPECT_EQ(out.size, file->size());
  }
  EXPECT_EQ(LevelsToDrop(512, 256), 1);
  // Two halvings lead from 512 to 128; a wanted width at or above the actual one drops nothing.
  EXPECT_EQ(LevelsToDrop(512, 128), 2);
  EXPECT_EQ(LevelsToDrop(512, 512), 0);
  EXPECT_EQ(LevelsToDrop(256, 512), 0);
  EXPECT_EQ(LevelsToDrop(1, 0), 0);  // a wanted width of 0 drops nothing
}

TEST_F(TextureLoadTest, PackImagesAtTheHookSizeSharedByNameAndKind) {
  AddImage("a.bmp", qmgfxtest::MakeBmp(16, 16, Red));
  Halving halving;
  SetTextureSizeModifier(&halving);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  UINT loadedBefore = sm.GetLoadedTextureMemory();

  DiffuseMap first, second;
  AlphaMap alpha;
  // The packed address modes value 40 unpacks to mode 3 for both U and V, checked below.
  first.LoadTextures(Record({"a.bmp"}, 16, 40), images, &scene, "");
  ASSERT_EQ(first.GetFrameCount(), 1u);
  EXPECT_TRUE(first.IsFreshlyLoaded());
  EXPECT_EQ(Width(first.GetTextures()[0]), 8u);
  EXPECT_EQ(first.GetAddressU(), 3u);
  EXPECT_EQ(first.GetAddressV(), 3u);
  EXPECT_EQ(first.GetCoordIndex(), 1u);
  EXPECT_EQ(first.GetName(), "a.bmp");

  second.LoadTextures(Record({"a.bmp"}), images, &scene, "");
  // The same name and kind come from the scene's cache, so the texture is shared and not reported
  // as freshly loaded.
  EXPECT_EQ(second.GetTextures()[0], first.GetTextures()[0]);
  EXPECT_FALSE(second.IsFreshlyLoaded());
  alpha.LoadTextures(Record({"a.bmp"}), images, &scene, "");
  EXPECT_NE(alpha.GetTextures()[0], first.GetTextures()[0]);  // another kind: loaded again
  EXPECT_EQ(scene.GetTextureCache().size(), 2u);
  // Three maps were loaded but only two textures made, so the memory counter grows by two.
  EXPECT_EQ(sm.GetLoadedTextureMemory() - loadedBefore,
            GetTextureMemorySize(static_cast<IDirect3DTexture9*>(first.GetTextures()[0])) +
                GetTextureMemorySize(static_cast<IDirect3DTexture9*>(alpha.GetTextures()[0])));

  DiffuseMap none;
  none.LoadTextures(Record({}), images, &scene, "");
  EXPECT_EQ(none.GetName(), "Unloaded");
  EXPECT_EQ(none.GetFrameCount(), 0u);
}

TEST_F(TextureLoadTest, DiskFilesMissingFilesAndDroppedDdsLevels) {
  std::string folder = qmtest::MakeTempDir("textures");
  std::vector<uint8_t> bmp = qmgfxtest::MakeBmp(16, 16, Grey100);
  std::vector<uint8_t> dds = qmgfxtest::MakeDxtDds(16, 16, 5, false);
  for (auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>*>{"disk.bmp", &bmp}, {"small.dds", &dds}}) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes->data(), 1, bytes->size(), f);
    std::fclose(f);
  }
  Storage::CDiskStorage disk;
  disk.SetDirectory(folder);
  // The storage is registered by address and must be removed before disk goes out of scope.
  Storage::CMainStorage::GetInstance().AddStorage(&disk, false);

  AlphaMap alpha;  // a BMP alpha map takes its alpha from its colour
  alpha.LoadTextures(Record({"disk.bmp", "missing.bmp"}), images, &scene, "");
  // The missing file is logged and skipped; it leaves no empty frame.
  ASSERT_EQ(alpha.GetFrameCount(), 1u);
  EXPECT_EQ(ReadPixel(alpha.GetTextures()[0], 5, 5), 0x64646464u);
  EXPECT_NE(qmgfxtest::LogText().find("FAILED to find and load texture: missing.bmp\n"), std::string::npos);

  Halving halving;
  SetTextureSizeModifier(&halving);
  g_DiffuseMipLevels = 0;
  DiffuseMap compressed;
  compressed.LoadTextures(Record({"small.dds"}), images, &scene, "");
  ASSERT_EQ(compressed.GetFrameCount(), 1u);
  auto* t = static_cast<IDirect3DTexture9*>(compressed.GetTextures()[0]);
  EXPECT_EQ(Width(t), 8u);
  // The file's levels are 16, 8, 4, 2 and 1; dropping the top one leaves four.
  EXPECT_EQ(t->GetLevelCount(), 4u);
  g_DiffuseMipLevels = 1;
  Storage::CMainStorage::GetInstance().RemoveStorage(&disk);
}

TEST_F(TextureLoadTest, AlphaMapTakesTheColourOfItsDiffusePartner) {
  AddImage("wood.bmp", qmgfxtest::MakeBmp(16, 16, Red));
  AddImage("mask.bmp", qmgfxtest::MakeBmp(16, 16, Checker));
  DiffuseMap diffuse;
  DiffuseAlphaMap alpha;
  // The diffuse map must be loaded first, as the alpha map copies colour from its frames.
  diffuse.LoadTextures(Record({"wood.bmp"}), images, &scene, "");
  alpha.LoadTexturesWithAlpha(Record({"mask.bmp"}), images, &scene, &diffuse);
  ASSERT_EQ(alpha.GetFrameCount(), 1u);
  EXPECT_EQ(alpha.GetName(), "wood.bmpmask.bmp");
  IDirect3DBaseTexture9* t = alpha.GetTextures()[0];
  // The mask is black at (0, 0) and white at (1, 0), so alpha is 0 and then 0xFF, while the colour
  // in both is the red of wood.bmp.
  EXPECT_EQ(ReadPixel(t, 0, 0), 0x00FF0000u);
  EXPECT_EQ(ReadPixel(t, 1, 0), 0xFFFF0000u);
  // The combined texture is cached under both names joined, so it cannot be mistaken for the plain
  // mask.
  EXPECT_EQ(scene.GetTextureCache().count({"wood.bmpmask.bmp", 7}), 1u);

  // Frames of other sizes are reported and left as they are.
  AddImage("big.bmp", qmgfxtest::MakeBmp(32, 32, Red));
  DiffuseMap big;
  big.LoadTextures(Record({"big.bmp"}, 32), images, &scene, "");
  alpha.CombineWithAlpha(&big);
  EXPECT_NE(qmgfxtest::LogText().find("There are have different sizes: (16, 16) and (32, 32)."), std::string::npos);
}

namespace {
uint32_t Sphere(UINT, UINT) { return 0x808080; }
// A different red for each face, 0x100010 for face 0 up to 0x600010 for face 5, so swapped faces
// would show.
uint32_t FaceColour(int face) { return 0x100000u * (face + 1) + 0x10; }
// MakeBmp takes a plain function pointer, which cannot carry a face number; the template argument
// supplies it.
template <int F>
uint32_t Face(UINT, UINT) {
  return FaceColour(F);
}
}  // namespace

TEST_F(TextureLoadTest, EnvironmentCubeFromSixFacesIsRegisteredAndShared) {
  AddImage("sky.bmp", qmgfxtest::MakeBmp(8, 8, Sphere));
  const char* faces[6] = {"px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"};
  uint32_t (*makers[6])(UINT, UINT) = {Face<0>, Face<1>, Face<2>, Face<3>, Face<4>, Face<5>};
  for (int i = 0; i < 6; ++i) AddImage(faces[i], qmgfxtest::MakeBmp(8, 8, makers[i]));
  // The sphere image comes first, then the faces in Direct3D's order +x, -x, +y, -y, +z, -z, which
  // lets the loop below cast its index to a face.
  ScenePack::TextureMap record = Record({"sky.bmp", "px.bmp", "nx.bmp", "py.bmp", "ny.bmp", "pz.bmp", "nz.bmp"}, 8);

  EnvironmentMap first;
  first.LoadTextures(record, images, &scene, "");
  ASSERT_NE(first.GetCubeTexture(), nullptr);
  EXPECT_TRUE(first.IsComplete());
  EXPECT_EQ(first.GetFrameCount(), 1u);  // the sphere image
  // The cube is registered under the sphere image's name; the second map finds it there instead of
  // building another.
  EXPECT_EQ(FindNamedTexture("sky.bmp"), first.GetCubeTexture());
  EXPECT_EQ(first.GetCoordIndex(), (DWORD)D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  EXPECT_EQ(first.GetTransformFlags(), (DWORD)D3DTTFF_COUNT3);
  for (int face = 0; face < 6; ++face) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(first.GetCubeTexture()->LockRect((D3DCUBEMAP_FACES)face, 0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
    // The alpha byte is masked off, since a 24-bit BMP has none to compare.
    EXPECT_EQ(((uint32_t*)lr.pBits)[0] & 0xFFFFFF, FaceColour(face)) << face;
    first.GetCubeTexture()->UnlockRect((D3DCUBEMAP_FACES)face, 0);
  }

  EnvironmentMap second;
  second.LoadTextures(record, images, &scene, "");
  EXPECT_EQ(second.GetCubeTexture(), first.GetCubeTexture());
  EXPECT_EQ(second.GetFrameCount(), 1u);
  EnvironmentMap copy(second);
  // Copying a map shares the cube texture rather than duplicating it.
  EXPECT_EQ(copy.GetCubeTexture(), first.GetCubeTexture());
}
