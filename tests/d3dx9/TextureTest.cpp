// D3DX textures and surfaces on a device that keeps everything in memory:
// what gets created (size, levels, format, pool) and which texels land where.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <stb_image.h>

#include "ImageFixtures.h"
#include "MemoryDevice.h"
#include "Pixels.h"
#include "TestHome.h"
#include "windows.h"

using namespace d3dxtest;

namespace {

// 3 x 2 RGBA: red, green, blue / white, black, opaque white.
const uint8_t kImage[24] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                            255, 255, 255, 128, 0, 0, 0, 255, 255, 255, 255, 255};

// Gives each test its own in-memory device, so counters, caps and refused formats set by one test
// do not reach the next. The tests go through the public D3DX calls and then look straight at the
// texels the fake objects store. Png() supplies the shared 3 x 2 picture as an encoded file.
class D3dxTexture : public ::testing::Test {
 protected:
  void SetUp() override { device = new MemoryDevice(); }
  void TearDown() override { device->Release(); }

  // An unchecked downcast: it holds only for textures this fixture's MemoryDevice made.
  static MemoryTexture* Mem(IDirect3DTexture9* t) { return static_cast<MemoryTexture*>(t); }
  // Texel (x, y) of a 32-bit level as 0xAARRGGBB.
  static uint32_t Texel(MemorySurface* s, UINT x, UINT y) {
    uint32_t v;
    // Rows are pitch bytes apart, which may exceed width x 4. Copying 4 bytes avoids an unaligned
    // read, and on a little-endian machine the stored B, G, R, A bytes come out as 0xAARRGGBB.
    std::memcpy(&v, &s->bits[y * s->pitch + x * 4], 4);
    return v;
  }

  Bytes Png() { return EncodeImage(D3DXIFF_PNG, 3, 2, 4, kImage); }

  MemoryDevice* device = nullptr;
};

TEST_F(D3dxTexture, FileInMemoryKeepsTheImageAtItsOwnSize) {
  Bytes png = Png();
  IDirect3DTexture9* tex = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), (UINT)png.size(), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(info.Width, 3u);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
  MemoryTexture* t = Mem(tex);
  ASSERT_EQ(t->levels.size(), 1u);
  MemorySurface* s = t->levels[0];
  EXPECT_EQ(s->desc.Width, 3u);
  EXPECT_EQ(s->desc.Height, 2u);
  EXPECT_EQ(s->desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(s->desc.Pool, D3DPOOL_MANAGED);
  // kImage is in R, G, B, A order, so the half-transparent white {255, 255, 255, 128} becomes
  // 0x80FFFFFF with alpha on top.
  const uint32_t expect[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF000000, 0xFFFFFFFF};
  for (UINT i = 0; i < 6; ++i) EXPECT_EQ(Texel(s, i % 3, i / 3), expect[i]) << i;
  tex->Release();
}

// The short form of the call rounds 3 up to 4 and leaves 2 alone, then halves down to 1 x 1 with
// neither side dropping below 1.
TEST_F(D3dxTexture, DefaultSizeRoundsUpToPowersOfTwoWithAFullChain) {
  Bytes png = Png();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, png.data(), (UINT)png.size(), &tex), D3D_OK);
  MemoryTexture* t = Mem(tex);
  ASSERT_EQ(t->levels.size(), 3u);  // 4x2, 2x1, 1x1
  EXPECT_EQ(t->levels[0]->desc.Width, 4u);
  EXPECT_EQ(t->levels[0]->desc.Height, 2u);
  EXPECT_EQ(t->levels[2]->desc.Width, 1u);
  // The last level is a blend of everything: no channel is 0 or 255.
  uint32_t last = Texel(t->levels[2], 0, 0);
  for (int shift : {0, 8, 16})
    EXPECT_TRUE(((last >> shift) & 0xff) > 0x20 && ((last >> shift) & 0xff) < 0xe0) << std::hex << last;
  tex->Release();
}

TEST_F(D3dxTexture, ScalingConversionAndColourKey) {
  Bytes png = Png();
  IDirect3DTexture9* tex = nullptr;
  // Point-scaled to 6 x 4: every source texel becomes a 2 x 2 square.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), (UINT)png.size(), 6, 4, 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0xFFFFFFFF,
                                                nullptr, nullptr, &tex),
            D3D_OK);
  // Source columns are x / 2 and rows y / 2, so (3, 1) reads (1, 0), green, and (1, 3) reads (0,
  // 1), the half-transparent white. The key 0xFFFFFFFF includes alpha, which is why that white
  // survives it.
  MemorySurface* s = Mem(tex)->levels[0];
  EXPECT_EQ(Texel(s, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(s, 3, 1), 0xFF00FF00u);
  EXPECT_EQ(Texel(s, 1, 3), 0x80FFFFFFu);  // half-transparent white is not the key
  EXPECT_EQ(Texel(s, 5, 3), 0x00000000u);  // opaque white is: transparent black
  tex->Release();

  // Converted to 16-bit 565 on the way in.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), (UINT)png.size(), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  s = Mem(tex)->levels[0];
  EXPECT_EQ(s->desc.Format, D3DFMT_R5G6B5);
  uint16_t px[3];
  // 6 bytes are the three 16-bit texels of the first row. Red is 31 << 11 = 0xF800, green 63 << 5
  // = 0x07E0 and blue 31 = 0x001F.
  std::memcpy(px, s->bits.data(), 6);
  EXPECT_EQ(px[0], 0xF800);
  EXPECT_EQ(px[1], 0x07E0);
  EXPECT_EQ(px[2], 0x001F);
  tex->Release();
}

// DXT1 packs 4 x 4 texels into 8 bytes: two little-endian 565 end colours, then 2-bit selectors.
// Here both ends are equal and the selectors are 0, so 0x00, 0xF8 reads as 0xF800 and the whole
// block is red.
TEST_F(D3dxTexture, DdsLevelsAreCopiedAndMissingOnesMade) {
  // 8 x 8 DXT1 with two levels: level 0 all red, level 1 all blue.
  const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}, blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
  Bytes data;
  // The 8 x 8 level needs 2 x 2 blocks, 32 bytes; the 4 x 4 level needs one block of 8.
  for (int i = 0; i < 4; ++i) data.insert(data.end(), red, red + 8);
  data.insert(data.end(), blue, blue + 8);
  Bytes dds = MakeDds({.width = 8, .height = 8, .mipCount = 2, .fourcc = MAKEFOURCC('D', 'X', 'T', '1')}, data);
  IDirect3DTexture9* tex = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), (UINT)dds.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(info.MipLevels, 2u);
  MemoryTexture* t = Mem(tex);
  // D3DX_DEFAULT asks for the full chain 8, 4, 2, 1, so two levels come from the file and two are
  // generated.
  ASSERT_EQ(t->levels.size(), 4u);
  EXPECT_EQ(t->levels[0]->desc.Format, D3DFMT_DXT1);
  EXPECT_EQ(std::memcmp(t->levels[0]->bits.data(), red, 8), 0);
  EXPECT_EQ(std::memcmp(t->levels[1]->bits.data(), blue, 8), 0);
  qmdx::Rgba last;
  // A 1 x 1 DXT1 level still occupies a whole block, so it is decoded before looking at the
  // colour; [2] is blue and [0] red.
  ASSERT_TRUE(qmdx::DecodeSurface(D3DFMT_DXT1, t->levels[3]->bits.data(), t->levels[3]->pitch, 1, 1, &last));
  EXPECT_EQ(last.At(0, 0)[2], 255);  // made from the blue level above
  EXPECT_EQ(last.At(0, 0)[0], 0);
  tex->Release();

  // Skipping the first level of the file: the texture starts at blue.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), (UINT)dds.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_SKIP_DDS_MIP_LEVELS(1, D3DX_DEFAULT), 0, nullptr, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(Mem(tex)->levels[0]->desc.Width, 4u);
  EXPECT_EQ(std::memcmp(Mem(tex)->levels[0]->bits.data(), blue, 8), 0);
  tex->Release();
}

TEST_F(D3dxTexture, CubeFromDdsAndFacesFilledFromImages) {
  Bytes faces;
  for (uint32_t f = 0; f < 6; ++f) {
    // One level of 16 texels per face, with green telling faces apart: face 4 gets 4 x 40 = 160,
    // or 0xA0.
    Bytes face = Fill32(0xFF000000u | ((f * 40u) << 8), 16);
    faces.insert(faces.end(), face.begin(), face.end());
  }
  Bytes dds = MakeDds({.width = 4, .height = 4, .cube = true}, faces);
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, dds.data(), (UINT)dds.size(), &cube), D3D_OK);
  auto* c = static_cast<MemoryCubeTexture*>(cube);
  EXPECT_EQ(c->levelCount, 3u);
  // Surfaces are indexed as face x level count + level, so 4 x 3 + 0 is the top level of +Z.
  EXPECT_EQ(Texel(c->surfaces[4 * 3], 1, 1), 0xFF00A000u);  // face +Z, level 0
  cube->Release();

  Bytes png = Png();
  // A plain 2D image is refused for a cube. The pointer still holds the cube released above, so
  // finding null afterwards shows that the failing call cleared it.
  EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, png.data(), (UINT)png.size(), &cube), D3DXERR_INVALIDDATA);
  EXPECT_EQ(cube, nullptr);

  // A face filled from a 3 x 2 picture scaled to its 6 x 6.
  ASSERT_EQ(D3DXCreateCubeTexture(device, 6, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  IDirect3DSurface9* face = nullptr;
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(face, nullptr, nullptr, png.data(), (UINT)png.size(), nullptr,
                                            D3DX_FILTER_POINT, 0, nullptr),
            D3D_OK);
  auto* s = static_cast<MemorySurface*>(face);
  // Scaling is 2 across and 3 down: (5, 5) reads source (2, 1), white, and (2, 4) reads (1, 1),
  // black.
  EXPECT_EQ(Texel(s, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(s, 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Texel(s, 2, 4), 0xFF000000u);
  face->Release();
  cube->Release();
}

TEST_F(D3dxTexture, CreateTextureFitsTheDeviceCaps) {
  // w, h, levels and format are the request; the fields starting with e are what should come back.
  // Level count 0 or D3DX_DEFAULT asks for a full chain: 256 gives 9 levels, and 8192 cut to 4096
  // gives 13. Block formats round up to multiples of 4, so 10 x 6 becomes 12 x 8.
  struct Case {
    const char* what;
    DWORD caps;
    UINT w, h, levels;
    D3DFORMAT format;
    UINT ew, eh, elevels;
    D3DFORMAT eformat;
  } cases[] = {
      {"non-power-of-two kept", 0, 1000, 700, 1, D3DFMT_X8R8G8B8, 1000, 700, 1, D3DFMT_X8R8G8B8},
      {"power of two required", D3DPTEXTURECAPS_POW2, 1000, 700, 1, D3DFMT_X8R8G8B8, 1024, 1024, 1, D3DFMT_X8R8G8B8},
      {"conditional allows one level", D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 1000, 700, 1,
       D3DFMT_X8R8G8B8, 1000, 700, 1, D3DFMT_X8R8G8B8},
      {"square only", D3DPTEXTURECAPS_SQUAREONLY, 64, 16, 1, D3DFMT_A8R8G8B8, 64, 64, 1, D3DFMT_A8R8G8B8},
      {"defaults", 0, D3DX_DEFAULT, 0, D3DX_DEFAULT, D3DFMT_UNKNOWN, 256, 256, 9, D3DFMT_A8R8G8B8},
      {"too big", 0, 8192, 16, 0, D3DFMT_A8R8G8B8, 4096, 16, 13, D3DFMT_A8R8G8B8},
      {"refused format", 0, 16, 16, 2, D3DFMT_A4R4G4B4, 16, 16, 2, D3DFMT_A8R8G8B8},
      {"blocks", 0, 10, 6, 1, D3DFMT_DXT5, 12, 8, 1, D3DFMT_DXT5},
  };
  device->refused = {D3DFMT_A4R4G4B4};
  for (const Case& c : cases) {
    // Assigned afresh rather than OR-ed in, so caps from one case do not carry over.
    device->caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP | c.caps;
    // The check rewrites its arguments in place, so it works on copies; the create call below gets
    // the original request and must reach the same result by itself.
    UINT w = c.w, h = c.h, levels = c.levels;
    D3DFORMAT f = c.format;
    ASSERT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &f, D3DPOOL_MANAGED), D3D_OK) << c.what;
    EXPECT_EQ(w, c.ew) << c.what;
    EXPECT_EQ(h, c.eh) << c.what;
    EXPECT_EQ(levels, c.elevels) << c.what;
    EXPECT_EQ(f, c.eformat) << c.what;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, c.w, c.h, c.levels, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK) << c.what;
    EXPECT_EQ(Mem(tex)->levels[0]->desc.Width, c.ew) << c.what;
    EXPECT_EQ(Mem(tex)->levels.size(), c.elevels) << c.what;
    tex->Release();
  }
}

TEST_F(D3dxTexture, DefaultPoolIsFilledThroughASystemCopy) {
  Bytes png = Png();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), (UINT)png.size(), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(device->updates, 1);
  EXPECT_EQ(Mem(tex)->levels[0]->desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(Texel(Mem(tex)->levels[0], 2, 0), 0xFF0000FFu);
  tex->Release();
}

TEST_F(D3dxTexture, BadInputFailsCleanly) {
  const uint8_t junk[] = "this is no picture at all";
  // A non-null start value makes the later null check meaningful; it is overwritten by the call
  // and never dereferenced here.
  IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, junk, sizeof junk, &tex), D3DXERR_INVALIDDATA);
  EXPECT_EQ(tex, nullptr);
  Bytes png = Png();
  // A zero size and a missing device are caller errors, reported as D3DERR_INVALIDCALL, whereas
  // data that cannot be recognised gives D3DXERR_INVALIDDATA and a missing file D3DERR_NOTFOUND.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, png.data(), 0, &tex), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(nullptr, png.data(), (UINT)png.size(), &tex), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextureFromFileA(device, "no\\such\\file.png", &tex), D3DERR_NOTFOUND);
  EXPECT_EQ(D3DXCreateTextureFromResourceA(device, nullptr, "NOSUCHRESOURCE", &tex), D3DXERR_INVALIDDATA);
  EXPECT_EQ(tex, nullptr);
}

TEST_F(D3dxTexture, SurfacesLoadFromMemoryAndFilterDown) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(device, 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  IDirect3DSurface9* top = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(0, &top), D3D_OK);
  // Fill the whole level, then a 2 x 1 patch from the middle of a source.
  const uint32_t grey[16] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080,
                             0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080,
                             0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
  // RECT right and bottom are exclusive, so this covers all 4 x 4 texels; the pitch of 16 passed
  // below is 4 texels of 4 bytes.
  RECT all = {0, 0, 4, 4};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(top, nullptr, nullptr, grey, D3DFMT_X8R8G8B8, 16, nullptr, &all,
                                      D3DX_FILTER_NONE, 0),
            D3D_OK);
  const uint32_t src[6] = {0, 0xFF102030, 0xFF405060, 0, 0, 0};
  // Takes texels 1 and 2 of row 0 in a source 3 wide (pitch 12) and puts them at x = 2 and 3 of
  // row 3. Both rectangles are 2 x 1, so nothing has to be scaled.
  RECT from = {1, 0, 3, 1}, to = {2, 3, 4, 4};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(top, nullptr, &to, src, D3DFMT_A8R8G8B8, 12, nullptr, &from,
                                      D3DX_FILTER_NONE, 0),
            D3D_OK);
  MemorySurface* s = Mem(tex)->levels[0];
  EXPECT_EQ(Texel(s, 2, 3), 0xFF102030u);
  EXPECT_EQ(Texel(s, 3, 3), 0xFF405060u);
  EXPECT_EQ(Texel(s, 1, 3), 0xFF808080u);
  // Right edge 5 lies past the 4-wide surface, so the call must fail instead of clipping.
  RECT outside = {3, 3, 5, 4};
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(top, nullptr, &outside, src, D3DFMT_A8R8G8B8, 12, nullptr, &from,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  top->Release();

  ASSERT_EQ(D3DXFilterTexture(tex, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  // Level 1, texel (1, 1) averages grey, grey, 102030 and 405060.
  uint32_t t = Texel(Mem(tex)->levels[1], 1, 1);
  // Red works out as (128 + 128 + 16 + 64) / 4 = 84, with 1 allowed for rounding.
  EXPECT_NEAR((int)((t >> 16) & 0xff), (0x80 * 2 + 0x10 + 0x40) / 4, 1);
  EXPECT_EQ(Texel(Mem(tex)->levels[1], 0, 0), 0xFF808080u);
  tex->Release();
}

TEST_F(D3dxTexture, SurfaceFromARenderTargetIsScaledAndKeyed) {
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  auto* s = static_cast<MemorySurface*>(rt);
  const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF};
  // i / 2 is the row and i % 2 the column, so i = 3 lands at (1, 1), the magenta that the colour
  // key removes.
  for (UINT i = 0; i < 4; ++i) std::memcpy(&s->bits[(i / 2) * s->pitch + (i % 2) * 4], &px[i], 4);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  IDirect3DSurface9* dest = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(0, &dest), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, rt, nullptr, nullptr, D3DX_FILTER_POINT, 0xFFFF00FF),
            D3D_OK);
  MemorySurface* d = Mem(tex)->levels[0];
  EXPECT_EQ(Texel(d, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Texel(d, 2, 0), 0xFF00FF00u);
  EXPECT_EQ(Texel(d, 0, 3), 0xFF0000FFu);
  EXPECT_EQ(Texel(d, 3, 3), 0x00000000u);  // magenta was the key
  dest->Release();
  tex->Release();
  rt->Release();
}

TEST_F(D3dxTexture, SavedSurfacesReadBackAsTheSamePicture) {
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(3, 2, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  auto* s = static_cast<MemorySurface*>(rt);
  const uint32_t px[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456, 0xFF000000, 0xFFFFFFFF};
  for (UINT i = 0; i < 6; ++i) std::memcpy(&s->bits[(i / 3) * s->pitch + (i % 3) * 4], &px[i], 4);

  std::string dir = qmtest::MakeTempDir("d3dxsave");
  // Saved through a backslash path and read back with a forward slash, so both spellings must
  // reach the same file.
  std::string winPath = dir + "\\shot.png";
  ASSERT_EQ(D3DXSaveSurfaceToFileA(winPath.c_str(), D3DXIFF_PNG, rt, nullptr, nullptr), D3D_OK);
  int w = 0, h = 0, comp = 0;
  // Asking for 4 channels fixes the stride at 4 bytes per pixel whatever the file holds; comp only
  // reports the file's own count.
  stbi_uc* png = stbi_load((dir + "/shot.png").c_str(), &w, &h, &comp, 4);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  for (int i = 0; i < 6; ++i) {
    uint32_t argb = 0xFF000000u | (png[i * 4] << 16) | (png[i * 4 + 1] << 8) | png[i * 4 + 2];
    EXPECT_EQ(argb, px[i]) << i;
  }
  stbi_image_free(png);

  struct Case {
    D3DXIMAGE_FILEFORMAT kind;
    // Largest allowed difference per channel; a negative value skips the colour checks, leaving
    // only the size check for JPEG.
    int tol;
  } kinds[] = {{D3DXIFF_BMP, 0}, {D3DXIFF_TGA, 0}, {D3DXIFF_JPG, -1}};  // JPEG: 2 x 2 colours blur
  for (const Case& k : kinds) {
    LPD3DXBUFFER buf = nullptr;
    // Columns 1 and 2 of both rows, a 2 x 2 cut: its first pixel is source (1, 0) and its fourth
    // is (2, 1).
    RECT right = {1, 0, 3, 2};
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&buf, k.kind, rt, nullptr, &right), D3D_OK);
    stbi_uc* img = stbi_load_from_memory(static_cast<stbi_uc*>(buf->GetBufferPointer()), (int)buf->GetBufferSize(),
                                         &w, &h, &comp, 4);
    ASSERT_NE(img, nullptr) << k.kind;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    if (k.tol >= 0) {
      EXPECT_NEAR(img[0], 0x00, k.tol);  // (1, 0) is green
      EXPECT_NEAR(img[1], 0xFF, k.tol);
      EXPECT_NEAR(img[4 * 3 + 0], 0xFF, k.tol);  // (2, 1) is white
    }
    stbi_image_free(img);
    buf->Release();
  }
  EXPECT_EQ(D3DXSaveSurfaceToFileA((dir + "/x.hdr").c_str(), D3DXIFF_HDR, rt, nullptr, nullptr), D3DERR_INVALIDCALL);
  rt->Release();
}

TEST_F(D3dxTexture, TexturesFromTheProgramsResources) {
  Bytes png = Png();
  // The entry points into png and ends one past its last byte, so png must outlive the lookups
  // below.
  QmResourceEntry entry{nullptr, 10, "LOGO", 0, png.data(), png.data() + png.size()};  // RT_RCDATA
  QmResourceTable table{&entry, 1, 0, 0, 0};
  const QmResourceTable* previous = qm_resource_table;
  // Lookups go through this global, so the test's one-entry table serves them until the old one is
  // put back at the end. Asking for "logo" and "Logo" shows that names match without regard to
  // case.
  qm_resource_table = &table;
  D3DXIMAGE_INFO info{};
  EXPECT_EQ(D3DXGetImageInfoFromResourceA(nullptr, "logo", &info), D3D_OK);
  EXPECT_EQ(info.Width, 3u);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromResourceExA(device, nullptr, "Logo", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                             D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(Mem(tex)->levels[0]->desc.Width, 4u);
  tex->Release();
  EXPECT_EQ(D3DXCreateTextureFromResourceA(device, nullptr, "OTHER", &tex), D3DXERR_INVALIDDATA);
  qm_resource_table = previous;
}

// The file is written as Logo.png and asked for as \LOGO.PNG, so the lookup has to cope with both
// the backslash and the different case.
TEST_F(D3dxTexture, FilesAreFoundWithWindowsPaths) {
  std::string dir = qmtest::MakeTempDir("d3dxfile");
  Bytes png = Png();
  FILE* f = std::fopen((dir + "/Logo.png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  std::string winPath = dir + "\\LOGO.PNG";
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileA(winPath.c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Height, 2u);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device, winPath.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                         nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(Texel(Mem(tex)->levels[0], 1, 0), 0xFF00FF00u);
  tex->Release();
}

}  // namespace
