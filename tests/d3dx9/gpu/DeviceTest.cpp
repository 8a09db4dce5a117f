// D3DX textures and saved surfaces through the real device, rendered
// headless: texels of a loaded texture, drawn and read back, and a cleared
// back buffer saved as PNG.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3dx9.h>

#include <cstring>
#include <string>

#include <stb_image.h>

#include "ImageFixtures.h"
#include "gpu/HeadlessDevice.h"
#include "TestHome.h"

namespace {

// The back buffer is 16 x 16, so each quadrant of the drawn texture covers 8 x 8 pixels; the probe
// points and clear rectangles below are chosen for this size.
constexpr int kSize = 16;

// The GL driver's own start-up allocations are recognised as the system
// library's only with full stacks.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer takes one pattern per line and drops a leak when a frame of its allocation stack
  // matches by function, source or module name.
  return "leak:libEGL\nleak:libGLX\nleak:libGL.so\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libSDL2\n";
}

// The tests share one device, so render and sampler states set by one test stay set for the next;
// each test clears the target itself before it reads pixels.
class D3dxDevice : public testing::Test {
 protected:
  // One device for the suite, alive until exit: tearing the GL context down
  // unloads the driver, whose leftovers LeakSanitizer cannot attribute.
  static void SetUpTestSuite() {
    // With --gtest_repeat the suite set-up runs again, and this keeps the device that is already
    // there.
    if (dev_) return;
    // The object is never deleted. The static pointer keeps it reachable, so it does not count as
    // a leak itself.
    static qmgpu::HeadlessDevice* gpu =
        new qmgpu::HeadlessDevice({kSize, kSize, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 1, D3DPRESENT_INTERVAL_DEFAULT});
    dev_ = gpu->device;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so the tests use dev_ without
  // checking it.
  void SetUp() override { ASSERT_NE(dev_, nullptr) << "no device"; }

  static inline IDirect3DDevice9* dev_ = nullptr;
};

// 2 x 2: red, green / blue, white.
const uint8_t kQuad[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// Checks the same four texels twice: first by locking the loaded texture, then by drawing it,
// saving the render target as PNG and decoding that with stb_image.
TEST_F(D3dxDevice, TextureFromFileInMemoryHasTheFileTexels) {
  d3dxtest::Bytes png = d3dxtest::EncodeImage(D3DXIFF_PNG, 2, 2, 4, kQuad);
  IDirect3DTexture9* tex = nullptr;
  // D3DX_DEFAULT and D3DFMT_UNKNOWN take size and format from the file. The managed pool matters
  // because a plain texture in the default pool could not be locked below.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, png.data(), (UINT)png.size(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &tex),
            D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // A8R8G8B8 is a 32-bit value with alpha on top, so the file's bytes 255, 0, 0, 255 must arrive
  // as 0xFFFF0000.
  const uint32_t expect[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int i = 0; i < 4; ++i) {
    uint32_t v;
    // Rows are Pitch bytes apart, which may be more than the 8 bytes of two texels. For i = 3 the
    // offset is one Pitch plus 4: second row, second texel.
    std::memcpy(&v, static_cast<const uint8_t*>(lr.pBits) + (i / 2) * lr.Pitch + (i % 2) * 4, 4);
    EXPECT_EQ(v, expect[i]) << i;
  }
  tex->UnlockRect(0);

  // Drawn over the whole target with point sampling: one colour per quadrant.
  struct V {
    // The field order must match the FVF set below: a pre-transformed position in pixels with rhw,
    // then one texture coordinate pair. The corners run top left, top right, bottom left, bottom
    // right, as a strip of two triangles needs.
    float x, y, z, rhw, u, v;
  } quad[4] = {{0, 0, 0, 1, 0, 0}, {kSize, 0, 0, 1, 1, 0}, {0, kSize, 0, 1, 0, 1}, {kSize, kSize, 0, 1, 1, 1}};
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Only the texture's colour is passed on; the vertices carry no diffuse colour to mix in.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTexture(0, tex);
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // None of the expected colours is black, so a quad that was not drawn fails at every probe.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  dev_->EndScene();
  // The device holds a reference to a bound texture, so it is unbound before the test gives up its
  // own.
  dev_->SetTexture(0, nullptr);
  tex->Release();

  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev_->GetRenderTarget(0, &rt), D3D_OK);
  LPD3DXBUFFER buf = nullptr;
  ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&buf, D3DXIFF_PNG, rt, nullptr, nullptr), D3D_OK);
  rt->Release();
  int w = 0, h = 0, comp = 0;
  // Asking for 4 components gives RGBA whatever the file holds. The pixels are a separate
  // allocation, so the PNG buffer can be released before they are read.
  stbi_uc* px = stbi_load_from_memory(static_cast<stbi_uc*>(buf->GetBufferPointer()), (int)buf->GetBufferSize(), &w,
                                      &h, &comp, 4);
  buf->Release();
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, kSize);
  struct Probe {
    int x, y;
    // The probes lie well inside their quadrants, away from the border at 8, where half a pixel of
    // sampling offset could pick the neighbouring texel.
    uint8_t r, g, b;
  } probes[] = {{3, 3, 255, 0, 0}, {12, 3, 0, 255, 0}, {3, 12, 0, 0, 255}, {12, 12, 255, 255, 255}};
  for (const Probe& p : probes) {
    const stbi_uc* q = px + (p.y * w + p.x) * 4;
    EXPECT_EQ(q[0], p.r) << p.x << "," << p.y;
    EXPECT_EQ(q[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(q[2], p.b) << p.x << "," << p.y;
  }
  stbi_image_free(px);
}

TEST_F(D3dxDevice, CompressedAndCubeFilesAndFittedRenderTargets) {
  // 8 x 8 DXT1, one red level: the blocks arrive unchanged.
  const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  d3dxtest::Bytes blocks;
  // DXT1 stores each 4 x 4 block in 8 bytes, so 8 x 8 pixels take four blocks, 32 bytes.
  for (int i = 0; i < 4; ++i) blocks.insert(blocks.end(), red, red + 8);
  d3dxtest::Bytes dds = d3dxtest::MakeDds({.width = 8, .height = 8, .fourcc = MAKEFOURCC('D', 'X', 'T', '1')}, blocks);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, dds.data(), (UINT)dds.size(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &tex),
            D3D_OK);
  D3DSURFACE_DESC desc{};
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_DXT1);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Compares the first block byte for byte, so a decode to another format would show.
  EXPECT_EQ(std::memcmp(lr.pBits, red, 8), 0);
  tex->UnlockRect(0);
  tex->Release();

  d3dxtest::Bytes faces;
  // Each 4 x 4 face has 16 texels of its own blue value, f * 40, so a mix-up of faces changes the
  // colour read back.
  for (uint32_t f = 0; f < 6; ++f) {
    d3dxtest::Bytes face = d3dxtest::Fill32(0xFF000000u | (f * 40u), 16);
    faces.insert(faces.end(), face.begin(), face.end());
  }
  d3dxtest::Bytes cubeFile = d3dxtest::MakeDds({.width = 4, .height = 4, .cube = true}, faces);
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(dev_, cubeFile.data(), (UINT)cubeFile.size(), &cube), D3D_OK);
  IDirect3DSurface9* face = nullptr;
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &face), D3D_OK);
  ASSERT_EQ(face->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t texel;
  // One Pitch plus 4 bytes is the texel at column 1, row 1.
  std::memcpy(&texel, static_cast<const uint8_t*>(lr.pBits) + lr.Pitch + 4, 4);
  // Positive Z is face 4 in DDS order, counting from 0: 4 * 40 = 160 = 0xA0.
  EXPECT_EQ(texel, 0xFF0000A0u);
  face->UnlockRect();
  face->Release();
  cube->Release();

  IDirect3DTexture9* target = nullptr;
  // Direct3D 9 allows render target textures only in the default pool.
  ASSERT_EQ(D3DXCreateTexture(dev_, 300, 200, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  target->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 300u);  // the device takes sizes that are no powers of two
  EXPECT_EQ(desc.Height, 200u);
  EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
  target->Release();
}

TEST_F(D3dxDevice, ClearedBackBufferSavesAsThePngItShows) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0);
  D3DRECT corner = {0, 0, 4, 4};
  // A clear with a rectangle touches only that area, here columns and rows 0 to 3. A flipped image
  // would move the yellow corner away from the pixel at (1, 1).
  dev_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFF00, 1.0f, 0);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::string dir = qmtest::MakeTempDir("d3dxgpu");
  // The path is written with a backslash and read back with a slash, so both spellings have to
  // reach the same file.
  ASSERT_EQ(D3DXSaveSurfaceToFileA((dir + "\\back.png").c_str(), D3DXIFF_PNG, back, nullptr, nullptr), D3D_OK);
  back->Release();
  int w = 0, h = 0, comp = 0;
  stbi_uc* px = stbi_load((dir + "/back.png").c_str(), &w, &h, &comp, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, kSize);
  EXPECT_EQ(h, kSize);
  const stbi_uc* in = px + (1 * w + 1) * 4;
  const stbi_uc* out = px + (10 * w + 10) * 4;
  EXPECT_EQ(in[0], 0xFF);
  EXPECT_EQ(in[1], 0xFF);
  EXPECT_EQ(in[2], 0x00);
  // 0xFF204080 is ARGB. Its red and blue differ, so swapped channels would fail here.
  EXPECT_EQ(out[0], 0x20);
  EXPECT_EQ(out[1], 0x40);
  EXPECT_EQ(out[2], 0x80);
  stbi_image_free(px);
}

}  // namespace
