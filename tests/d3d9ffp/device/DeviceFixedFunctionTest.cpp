// The fixed-function pipeline end to end: state set on IDirect3DDevice9,
// drawn to a 16x16 back buffer, read back with GetRenderTargetData.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/HeadlessDevice.h"

namespace {

// Drives the fixed-function pipeline through a real device and compares single pixels of the back
// buffer with values worked out by hand. The tests share one static device, so state set in one
// test would carry into the next. SetUp therefore restores a baseline before each test, and a test
// that touches state outside that baseline puts it back itself. A test sets its states, draws
// inside BeginScene and EndScene, and then reads the result through Pixel. Small helpers build 2x2
// textures, a target-filling quad and a perspective projection whose w is the eye depth, which
// keeps the expected numbers simple.
constexpr int kSize = 16;

// SetRenderState takes a DWORD even for states that hold a float, so the bit pattern has to be
// passed and not a converted number: 2.0f goes in as 0x40000000, where a plain cast would give 2.
// The memcpy does this without breaking the aliasing rules.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Channels run from 0 to 255 as signed ints, which leaves -1 free to mark a pixel that could not
// be read.
struct Rgba { int r, g, b, a; };

class d3d9ffpDevice : public testing::Test {
 protected:
  // One device for the whole suite, alive until exit: tearing the GL
  // context down unloads the driver, whose leftovers LeakSanitizer then
  // cannot attribute.
  static void SetUpTestSuite() {
    // Test suite setup can run more than once in a process, for example when tests are repeated;
    // the device from the first run is kept.
    if (dev_) return;
    // Held by a static pointer and not deleted, so the device stays reachable until exit.
    static qmgpu::HeadlessDevice* gpu =
        new qmgpu::HeadlessDevice({kSize, kSize, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, D3DPRESENT_INTERVAL_DEFAULT});
    // dev_ only borrows the device from the HeadlessDevice; tests must not release it.
    dev_ = gpu->device;
  }

  // Runs before each test and covers only the states listed here. Texture coordinate index,
  // transform flags, sampler addressing, clip planes, point sprites and specular are not among
  // them, so a test that changes one of those has to restore it at its end.
  void SetUp() override {
    ASSERT_NE(dev_, nullptr) << "no device";
    // Back to the defaults the tests rely on.
    D3DMATRIX identity{};
    // The matrix starts zeroed, so setting the diagonal is enough to make it an identity.
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    dev_->SetTransform(D3DTS_WORLD, &identity);
    dev_->SetTransform(D3DTS_VIEW, &identity);
    dev_->SetTransform(D3DTS_PROJECTION, &identity);
    // The texture matrix is reset too because the sphere map test replaces it, and the cube
    // reflection test sends its vectors through it.
    dev_->SetTransform(D3DTS_TEXTURE0, &identity);
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // A failed ASSERT leaves a test before its own cleanup, so a texture may still be bound here.
    dev_->SetTexture(0, nullptr);
    // Stage 0 passes the vertex diffuse colour and alpha straight through. Tests that want a
    // texture or a blend override just the parts they need.
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // The cascade stops at the first disabled stage, so whatever a test left in later stages has
    // no effect.
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Clears to black with alpha 0. Tests that expect 0, 0, 0 outside their shape depend on this.
    // Depth is not cleared, which is fine while depth testing is off.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  }

  // Copies back the whole render target for each call and picks one pixel from it, so call it
  // after EndScene and keep the result when several channels are checked. Any failure yields -1 in
  // all channels.
  Rgba Pixel(int x, int y) {
    IDirect3DSurface9* rt = nullptr;
    Rgba out{-1, -1, -1, -1};
    if (dev_->GetRenderTarget(0, &rt) != D3D_OK) return out;
    std::vector<uint32_t> pixels = qmgpu::ReadSurface(dev_, rt);
    // GetRenderTarget added a reference to the surface; it has to be dropped on the empty-result
    // path as well, hence the release before that check.
    rt->Release();
    if (pixels.empty()) return out;
    // Rows are taken as tightly packed, kSize pixels each: pixel (8, 8) is element 8 * 16 + 8 =
    // 136.
    const uint32_t c = pixels[(size_t)y * kSize + x];
    // Unpacks A8R8G8B8: 0x402080C0 gives r 0x20, g 0x80, b 0xC0 and a 0x40.
    return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int(c >> 24)};
  }

  // A 2x2 A8R8G8B8 texture with the given texels (row-major from the top left).
  IDirect3DTexture9* Texture2x2(const DWORD texels[4]) {
    // The caller owns the one reference returned and must release it. A null result means that
    // creation failed.
    IDirect3DTexture9* tex = nullptr;
    if (dev_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr) != D3D_OK) return nullptr;
    D3DLOCKED_RECT lr;
    if (tex->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
      // Copied row by row because the pitch may be larger than the 8 bytes that two texels take.
      for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
      tex->UnlockRect(0);
    }
    // Point sampling makes a lookup return one exact texel and no mix. These settings belong to
    // sampler 0 on the device and not to the texture, so they outlast it and do not follow it to
    // another stage.
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    return tex;
  }

  // A quad over the whole target in world space at eye depth z (identity
  // world and view; the projection decides how z maps).
  void DrawWorldQuad(float z, DWORD diffuse, bool withNormal = false) {
    // Member order must match what the FVF codes below imply: position, then normal, then diffuse.
    struct V { float x, y, z, nx, ny, nz; DWORD c; };
    struct P { float x, y, z; DWORD c; };
    // With w = z the corners divide to -1 and 1: at z = 5 they lie at -5 and 5, and 5 / 5 = 1.
    // Under an identity projection the quad would have half-size z instead.
    const float s = z;  // keeps the quad filling the target under a perspective projection
    if (withNormal) {
      // The normals point along -z, towards the viewer, so a light shining along +z hits the quad
      // head on.
      V v[4] = {{-s, s, z, 0, 0, -1, diffuse}, {s, s, z, 0, 0, -1, diffuse}, {-s, -s, z, 0, 0, -1, diffuse}, {s, -s, z, 0, 0, -1, diffuse}};
      dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
      dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    } else {
      P v[4] = {{-s, s, z, diffuse}, {s, s, z, diffuse}, {-s, -s, z, diffuse}, {s, -s, z, diffuse}};
      dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
      dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(P));
    }
  }

  // Perspective with w = eye z, depth 0..1 between near 1 and far 100.
  void SetPerspective() {
    D3DMATRIX m{};
    // With zn = 1 and zf = 100, q is 100 / 99. Depth is (z * q - q) / z, which gives 0 at z = 1
    // and 99q / 100 = 1 at z = 100.
    const float zn = 1, zf = 100, q = zf / (zf - zn);
    m._11 = 1;
    m._22 = 1;
    m._33 = q;
    m._34 = 1;
    m._43 = -zn * q;
    dev_->SetTransform(D3DTS_PROJECTION, &m);
  }

  // Null until SetUpTestSuite has run; SetUp asserts on it before any test body uses it.
  static inline IDirect3DDevice9* dev_ = nullptr;
};

// Evaluates got once, which matters because Pixel reads back the whole target. Being a macro, it
// reports failures at the line of the calling test. Alpha is not compared; tests that care about
// it check it separately.
#define EXPECT_RGBA_NEAR(got, r_, g_, b_, tol)   \
  do {                                           \
    Rgba g__ = (got);                            \
    EXPECT_NEAR(g__.r, r_, tol) << "red";        \
    EXPECT_NEAR(g__.g, g_, tol) << "green";      \
    EXPECT_NEAR(g__.b, b_, tol) << "blue";       \
  } while (0)

// Draws a white quad at a known eye depth under red fog, once for each fog formula, with vertex
// fog and table fog each covered by two cases.
TEST_F(d3d9ffpDevice, FogColourAtKnownDepths) {
  struct Case { DWORD vertexMode, tableMode; float z; float f; };
  // f is the share of the quad's own colour that remains. Linear fog from 2 to 8 gives (8 - 5) / 6
  // = 0.5 at depth 5 and (8 - 6.5) / 6 = 0.25 at 6.5. With density 0.2 at depth 5 the product is
  // 1, so EXP and EXP2 both give exp(-1).
  const Case cases[] = {{D3DFOG_LINEAR, D3DFOG_NONE, 5, 0.5f}, {D3DFOG_EXP, D3DFOG_NONE, 5, std::exp(-1.0f)},
                        {D3DFOG_NONE, D3DFOG_LINEAR, 6.5f, 0.25f}, {D3DFOG_NONE, D3DFOG_EXP2, 5, std::exp(-1.0f)}};
  for (const Case& c : cases) {
    // Needed for the table modes: with this projection they measure fog in eye depth, the same
    // units as FOGSTART and FOGEND, and not in 0 to 1 device depth.
    SetPerspective();
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev_->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    dev_->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
    dev_->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
    dev_->SetRenderState(D3DRS_FOGSTART, FloatBits(2));
    dev_->SetRenderState(D3DRS_FOGEND, FloatBits(8));
    dev_->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.2f));
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    DrawWorldQuad(c.z, 0xFFFFFFFF);
    dev_->EndScene();
    // White blended towards red keeps red at 255, while green and blue fall to 255 * f: 128 for f
    // = 0.5, 94 for exp(-1) and 64 for 0.25.
    const int v = static_cast<int>(std::lround(255 * c.f));
    SCOPED_TRACE(testing::Message() << "modes " << c.vertexMode << "/" << c.tableMode);
    EXPECT_RGBA_NEAR(Pixel(8, 8), 255, v, v, 2);
  }
}

TEST_F(d3d9ffpDevice, LitColour) {
  SetPerspective();
  D3DMATERIAL9 mat{};
  // Multiplied by the light's (0.5, 1, 1), this diffuse gives (0.4, 0.4, 0.2). The halved red
  // shows that material and light are combined per channel.
  mat.Diffuse = {0.8f, 0.4f, 0.2f, 1};
  mat.Ambient = {1, 1, 1, 1};
  dev_->SetMaterial(&mat);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.5f, 1, 1, 1};
  // Points along +z against the quad's -z normal, so N.L is 1 and drops out of the expected
  // colour.
  light.Direction = {0, 0, 1};
  dev_->SetLight(0, &light);
  dev_->LightEnable(0, TRUE);
  dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  // Makes lighting take its colours from the material. The quad's vertices are bright green, so
  // using the vertex colour would show at once.
  dev_->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  DrawWorldQuad(5, 0xFF00FF00, true);
  dev_->EndScene();
  const float amb = 0x20 / 255.0f;
  // Ambient adds 32 to each channel, so the expected colour is (134, 134, 83).
  EXPECT_RGBA_NEAR(Pixel(8, 8), std::lround(255 * (0.4f + amb)), std::lround(255 * (0.4f + amb)),
                   std::lround(255 * (0.2f + amb)), 2);
}

TEST_F(d3d9ffpDevice, TextureModulateAndFactor) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) static_cast<DWORD*>(static_cast<void*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch))[x] = 0x80FF8040;
  tex->UnlockRect(0);
  dev_->SetTexture(0, tex);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
  // By channel, with 255 as one: texture times diffuse gives 64 * 255 / 255 = 64 in blue, texture
  // times factor gives 64 * 128 / 255 = 32. ADD saturates: red 255 + 128 and green 128 + 128 both
  // stop at 255, while blue reaches 64 + 128 = 192.
  struct Case { DWORD op, arg1, arg2; int r, g, b; };
  // Texel (255, 128, 64), diffuse (128, 255, 255), factor (128, 128, 128).
  const Case cases[] = {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 255, 128, 64},
                        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 128, 128, 64},
                        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, 128, 64, 32},
                        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, 255, 255, 192}};
  // With rhw the position is already in pixels and skips the transforms. The order of the members
  // follows the FVF: position, diffuse, texture coordinates.
  struct V { float x, y, z, rhw; DWORD c; float u, v; };
  const float s = kSize;
  V quad[4] = {{0, 0, 0.5f, 1, 0xFF80FFFF, 0, 0}, {s, 0, 0.5f, 1, 0xFF80FFFF, 1, 0},
               {0, s, 0.5f, 1, 0xFF80FFFF, 0, 1}, {s, s, 0.5f, 1, 0xFF80FFFF, 1, 1}};
  for (const Case& c : cases) {
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Each case starts from black, so a draw that failed could not pass on the previous case's
    // pixels.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev_->EndScene();
    SCOPED_TRACE(testing::Message() << "op " << c.op);
    EXPECT_RGBA_NEAR(Pixel(8, 8), c.r, c.g, c.b, 2);
  }
  // Unbind first, so the device no longer refers to the texture when the test drops its own
  // reference.
  dev_->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(d3d9ffpDevice, PretransformedRectCoversItsPixels) {
  // A rectangle from x 0 to 8 covers pixels 0..7 and not 8.
  struct V { float x, y, z, rhw; DWORD c; };
  // Direct3D 9 puts pixel centres at whole coordinates and fills by the top-left rule: centres on
  // the edges at 0 are inside, centres on the edges at 8 are outside.
  V quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {8, 0, 0.5f, 1, 0xFF00FF00}, {0, 8, 0.5f, 1, 0xFF00FF00}, {8, 8, 0.5f, 1, 0xFF00FF00}};
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  dev_->EndScene();
  EXPECT_RGBA_NEAR(Pixel(0, 0), 0, 255, 0, 0);
  EXPECT_RGBA_NEAR(Pixel(7, 7), 0, 255, 0, 0);
  // These two pixels sit just past the right and the bottom edge, one edge each.
  EXPECT_RGBA_NEAR(Pixel(8, 7), 0, 0, 0, 0);
  EXPECT_RGBA_NEAR(Pixel(7, 8), 0, 0, 0, 0);
}

TEST_F(d3d9ffpDevice, DiffuseEffectStagesWithFactorAlpha) {
  // Texture times diffuse in colour, texture alpha times the factor's alpha.
  const DWORD texels[4] = {0x80FF8040, 0x80FF8040, 0x80FF8040, 0x80FF8040};
  IDirect3DTexture9* tex = Texture2x2(texels);
  ASSERT_NE(tex, nullptr);
  dev_->SetTexture(0, tex);
  // The factor's colour is black and only its alpha is 0x80, so a colour stage reading the factor
  // by mistake would turn the quad black.
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80000000);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  struct V { float x, y, z, rhw; DWORD c; float u, v; };
  const float s = kSize;
  V quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFF80, 0, 0}, {s, 0, 0.5f, 1, 0xFFFFFF80, 1, 0},
               {0, s, 0.5f, 1, 0xFFFFFF80, 0, 1}, {s, s, 0.5f, 1, 0xFFFFFF80, 1, 1}};
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  dev_->EndScene();
  // Read once and kept, because alpha is checked apart from the colour. Blue is 64 * 128 / 255 =
  // 32 and alpha is 128 * 128 / 255 = 64.
  Rgba p = Pixel(8, 8);
  EXPECT_RGBA_NEAR(p, 255, 128, 32, 2);
  EXPECT_NEAR(p.a, 64, 2);
  dev_->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(d3d9ffpDevice, SphereMapFromCameraSpaceNormals) {
  // The environment effects' sphere-map matrix: u = 0.5 + 0.5 x, v = 0.5 - 0.5 y.
  const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // red green / blue white
  IDirect3DTexture9* tex = Texture2x2(texels);
  ASSERT_NE(tex, nullptr);
  dev_->SetTexture(0, tex);
  D3DMATRIX sphere{};
  // Vectors are rows multiplied from the left, so the fourth row holds the offsets. The negative
  // _22 turns v over, because y points up in camera space while v runs down the texture.
  sphere._11 = 0.5f;
  sphere._22 = -0.5f;
  sphere._33 = 1;
  sphere._41 = 0.5f;
  sphere._42 = 0.5f;
  sphere._44 = 1;
  dev_->SetTransform(D3DTS_TEXTURE0, &sphere);
  // The camera-space normal replaces the coordinates from the vertex, which is why the quad below
  // carries none.
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The normal (0.5, 0.5) maps to u 0.75, v 0.25, the top right texel, green. (-0.5, -0.5) maps to
  // (0.25, 0.75), the bottom left one, blue.
  struct Case { float nx, ny; int r, g, b; };
  // Normals tilted into each quadrant of the map.
  const Case cases[] = {{0.5f, 0.5f, 0, 255, 0}, {-0.5f, 0.5f, 255, 0, 0}, {-0.5f, -0.5f, 0, 0, 255}, {0.5f, -0.5f, 255, 255, 255}};
  for (const Case& c : cases) {
    // Completes a unit vector, about -0.707 for these cases, with the sign that faces the viewer.
    const float nz = -std::sqrt(1 - c.nx * c.nx - c.ny * c.ny);
    struct V { float x, y, z, nx, ny, nz; };
    V quad[4] = {{-1, 1, 0.5f, c.nx, c.ny, nz}, {1, 1, 0.5f, c.nx, c.ny, nz}, {-1, -1, 0.5f, c.nx, c.ny, nz}, {1, -1, 0.5f, c.nx, c.ny, nz}};
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev_->EndScene();
    SCOPED_TRACE(testing::Message() << "normal " << c.nx << ", " << c.ny);
    EXPECT_RGBA_NEAR(Pixel(8, 8), c.r, c.g, c.b, 1);
  }
  // SetUp does not reset these two states, and later textured tests expect plain vertex
  // coordinates.
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev_->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(d3d9ffpDevice, WorldSpaceClipPlaneCutsTheQuad) {
  // Keep x > 0.25 in world space; the view shifts everything by -0.5, so on
  // screen the kept part starts at clip x -0.25, pixel 6.
  D3DMATRIX view{};
  view._11 = view._22 = view._33 = view._44 = 1;
  // The shift tells world space from eye space: a plane applied after the view would cut at pixel
  // 10, and pixel 7 below would be black.
  view._41 = -0.5f;
  dev_->SetTransform(D3DTS_VIEW, &view);
  // A point is kept when its dot product with the plane is not negative, so here x - 0.25 >= 0.
  const float plane[4] = {1, 0, 0, -0.25f};
  dev_->SetClipPlane(0, plane);
  // A bit mask, not a flag: bit 0 switches on plane 0.
  dev_->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  struct P { float x, y, z; DWORD c; };
  // After the shift the quad runs from -2.5 to 1.5 and still covers the full width, so a black
  // pixel on the left can come only from the plane.
  P v[4] = {{-2, 1, 0.5f, 0xFFFFFFFF}, {2, 1, 0.5f, 0xFFFFFFFF}, {-2, -1, 0.5f, 0xFFFFFFFF}, {2, -1, 0.5f, 0xFFFFFFFF}};
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(P));
  dev_->EndScene();
  dev_->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  EXPECT_RGBA_NEAR(Pixel(4, 8), 0, 0, 0, 0);
  EXPECT_RGBA_NEAR(Pixel(7, 8), 255, 255, 255, 0);
  EXPECT_RGBA_NEAR(Pixel(15, 8), 255, 255, 255, 0);
}

TEST_F(d3d9ffpDevice, PointLightAndSpecularAdd) {
  // Lighting is per vertex: a small quad around the centre pixel (world
  // (0.3125, -0.3125, 5) under this projection) with the light 4 units in
  // front of that point sees the same light at all four corners.
  SetPerspective();
  // The quad spans 0 to 0.625 in x and 0 to -0.625 in y. Divided by w = 5 this is an eighth of
  // clip space, screen position 8 to 9 on both axes.
  const float px = 0.3125f, py = -0.3125f, z = 5, h = 0.3125f;
  D3DMATERIAL9 mat{};
  mat.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  mat.Specular = {1, 1, 1, 1};
  mat.Power = 8;
  dev_->SetMaterial(&mat);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 1, 1, 1};
  // Specular light is green alone, so green shows diffuse plus specular while red and blue show
  // the diffuse part by itself.
  light.Specular = {0, 0.5f, 0, 1};
  light.Position = {px, py, z - 4};
  light.Range = 100;
  // The other two attenuation factors stay 0 from the initialiser, leaving 1 / (0.5 d), about one
  // half at this distance.
  light.Attenuation1 = 0.5f;
  dev_->SetLight(0, &light);
  dev_->LightEnable(0, TRUE);
  dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev_->SetRenderState(D3DRS_AMBIENT, 0);
  dev_->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  // Puts the viewer at infinity, which the half vector in the expected value assumes.
  dev_->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  // Turns on both the specular term of the lighting and its addition after the texture stages.
  dev_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  struct V { float x, y, z, nx, ny, nz; };
  V quad[4] = {{px - h, py + h, z, 0, 0, -1}, {px + h, py + h, z, 0, 0, -1}, {px - h, py - h, z, 0, 0, -1}, {px + h, py - h, z, 0, 0, -1}};
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  dev_->EndScene();
  // SetUp resets neither the specular state nor the enabled light, so both are switched off here.
  dev_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev_->LightEnable(0, FALSE);
  // At a corner: distance d to the light, N.L = 4 / d, attenuation 1 / (0.5 d);
  // the viewer at infinity along -z gives H = norm(L + (0, 0, -1)).
  const float d = std::sqrt(2 * h * h + 16), att = 1 / (0.5f * d), ndotl = 4 / d;
  // L is the unit vector from a corner to the light. Only squares of its x and y parts are used,
  // so their signs do not matter and one result holds for all four corners.
  const float lz = -4 / d, lxy = h / d;
  // The normal is (0, 0, -1), so N.H is the negated z of the half vector, divided by its length.
  const float ndoth = -(lz - 1) / std::sqrt(2 * lxy * lxy + (lz - 1) * (lz - 1));
  // The first 0.5 is the material's diffuse, the second the light's green specular, and the
  // exponent 8 is the material's power. The results are about 0.247 and 0.246, so the pixel should
  // be near (63, 126, 63).
  const float diffuse = 0.5f * ndotl * att, spec = 0.5f * std::pow(ndoth, 8.0f) * att;
  const int dv = static_cast<int>(std::lround(255 * diffuse)), sv = static_cast<int>(std::lround(255 * (diffuse + spec)));
  EXPECT_RGBA_NEAR(Pixel(8, 8), dv, sv, dv, 2);
}

TEST_F(d3d9ffpDevice, CubeReflectionPicksTheMirroredFace) {
  // Faces +X, -X, +Y, -Y, +Z, -Z in distinct colours, one texel each.
  const DWORD faceColour[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev_->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  // The face enum counts from 0 in the order +X, -X, +Y, -Y, +Z, -Z, so the loop index serves for
  // both the face and its colour.
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
    std::memcpy(lr.pBits, &faceColour[f], 4);
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  dev_->SetTexture(0, cube);
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  // A cube lookup needs a direction, so three components must come through the texture transform.
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // With the viewer at infinity the reflection vector is the same over the whole quad, so its
  // centre pixel stands for all of it.
  dev_->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  // Sine and cosine of 45 degrees, which keeps the tilted normals at unit length. For (r, 0, -r)
  // the direction to the viewer (0, 0, -1) reflects to (1, 0, 0), face +X.
  const float r = std::sqrt(0.5f);
  struct Case { float nx, ny, nz; int face; };
  // Looking along +z: a mirror facing the viewer shows what is behind the
  // viewer (-Z); tilted 45 degrees it shows the side it faces.
  const Case cases[] = {{0, 0, -1, 5}, {r, 0, -r, 0}, {-r, 0, -r, 1}, {0, r, -r, 2}, {0, -r, -r, 3}};
  for (const Case& c : cases) {
    struct V { float x, y, z, nx, ny, nz; };
    V quad[4] = {{-1, 1, 0.5f, c.nx, c.ny, c.nz}, {1, 1, 0.5f, c.nx, c.ny, c.nz}, {-1, -1, 0.5f, c.nx, c.ny, c.nz}, {1, -1, 0.5f, c.nx, c.ny, c.nz}};
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev_->EndScene();
    const DWORD e = faceColour[c.face];
    SCOPED_TRACE(testing::Message() << "face " << c.face);
    EXPECT_RGBA_NEAR(Pixel(8, 8), static_cast<int>((e >> 16) & 255), static_cast<int>((e >> 8) & 255), static_cast<int>(e & 255), 1);
  }
  dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev_->SetTexture(0, nullptr);
  cube->Release();
}

TEST_F(d3d9ffpDevice, PointSpriteTexturedFromTheTopLeft) {
  const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // red green / blue white
  IDirect3DTexture9* tex = Texture2x2(texels);
  ASSERT_NE(tex, nullptr);
  dev_->SetTexture(0, tex);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  // Without scaling, the point size is taken directly in pixels.
  dev_->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  dev_->SetRenderState(D3DRS_POINTSIZE, FloatBits(8));
  struct P { float x, y, z; DWORD c; };
  // The vertex has no texture coordinates; the sprite generates them from 0 to 1 across its 8
  // pixels, so the texels meet at pixel 8.
  P point = {0, 0, 0.5f, 0xFFFFFFFF};  // the centre of the target: the sprite covers pixels 4..11
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(P));
  dev_->EndScene();
  // Restored before the checks because SetUp does not cover the point states.
  dev_->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  dev_->SetRenderState(D3DRS_POINTSIZE, FloatBits(1));
  EXPECT_RGBA_NEAR(Pixel(5, 5), 255, 0, 0, 1);
  EXPECT_RGBA_NEAR(Pixel(10, 5), 0, 255, 0, 1);
  EXPECT_RGBA_NEAR(Pixel(5, 10), 0, 0, 255, 1);
  EXPECT_RGBA_NEAR(Pixel(10, 10), 255, 255, 255, 1);
  EXPECT_RGBA_NEAR(Pixel(2, 2), 0, 0, 0, 0);
  dev_->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(d3d9ffpDevice, ScreenQuadMapsTexelsToPixelsExactly) {
  // The usual screen-space mapping: a quad from -0.5 to 3.5 puts texel
  // centres on pixel centres, so even linear filtering returns each texel.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Red encodes the column and green the row in steps of 80, so each texel is unique and a
      // swapped axis or a shift shows up.
      const DWORD c = 0xFF000000 | (x * 80) << 16 | (y * 80) << 8;
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + 4 * x, &c, 4);
    }
  tex->UnlockRect(0);
  dev_->SetTexture(0, tex);
  // Linear filtering makes the test sensitive: half a texel off, neighbours would blend and give
  // 40 between 0 and 80.
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct V { float x, y, z, rhw; DWORD c; float u, v; };
  // Pixel x has its centre at x, so u is (x + 0.5) / 4, the centre of texel x.
  V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
               {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  dev_->EndScene();
  dev_->SetTexture(0, nullptr);
  tex->Release();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      EXPECT_RGBA_NEAR(Pixel(x, y), x * 80, y * 80, 0, 1);
    }
  // The right edge at 3.5 lies before the centre of pixel 4, which keeps the clear colour.
  EXPECT_RGBA_NEAR(Pixel(4, 0), 0, 0, 0, 0);
}

// PROJECTED with COUNT 0 divides by the last component the vertex supplies
// (the third of a 3D set), for pre-transformed and transformed vertices:
// (0.6, 1.2, 2) lands at (0.3, 0.6) on the blue texel, undivided on white.
TEST_F(d3d9ffpDevice, ProjectedWithoutCountDividesByTheLastComponent) {
  const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // red green / blue white
  IDirect3DTexture9* tex = Texture2x2(texels);
  ASSERT_NE(tex, nullptr);
  dev_->SetTexture(0, tex);
  // Clamping holds an undivided v of 1.2 in the bottom row, on white. Wrapped, it would become 0.2
  // and land in the top row.
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The flag stands alone, without a count, which is the case under test.
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
  const float u = 0.6f, v = 1.2f, q = 2.0f, s = kSize;
  // T carries pixel positions with rhw, W positions that go through the transforms. Both end in
  // three texture floats, which the FVF must announce with TEXCOORDSIZE3.
  struct T { float x, y, z, rhw; DWORD c; float u, v, q; };
  struct W { float x, y, z; DWORD c; float u, v, q; };
  const T screen[4] = {{0, 0, 0.5f, 1, ~0u, u, v, q}, {s, 0, 0.5f, 1, ~0u, u, v, q},
                       {0, s, 0.5f, 1, ~0u, u, v, q}, {s, s, 0.5f, 1, ~0u, u, v, q}};
  const W world[4] = {{-1, 1, 0.5f, ~0u, u, v, q}, {1, 1, 0.5f, ~0u, u, v, q},
                      {-1, -1, 0.5f, ~0u, u, v, q}, {1, -1, 0.5f, ~0u, u, v, q}};
  for (bool pretransformed : {true, false}) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    if (pretransformed) {
      dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
      dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen, sizeof(T));
    } else {
      dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
      dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, world, sizeof(W));
    }
    dev_->EndScene();
    SCOPED_TRACE(testing::Message() << "pretransformed " << pretransformed);
    EXPECT_RGBA_NEAR(Pixel(8, 8), 0, 0, 255, 1);
  }
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  // SetUp leaves sampler addressing alone, so the default wrap mode is put back here.
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  dev_->SetTexture(0, nullptr);
  tex->Release();
}

// A BUMPENVMAP stage leaves the alpha alone: the factor's alpha chosen in
// stage 0 reaches the target although the bump stage's alpha operation
// selects its texture (a V8U8 map, which reads alpha 1).
TEST_F(d3d9ffpDevice, BumpStageKeepsTheCurrentAlpha) {
  IDirect3DTexture9* bump = nullptr;
  ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(bump->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Zero offsets leave the lookup of the next stage where it was, whatever the bump matrix holds.
  std::memset(lr.pBits, 0, 2);  // du = dv = 0
  bump->UnlockRect(0);
  const DWORD white[4] = {~0u, ~0u, ~0u, ~0u};
  IDirect3DTexture9* tex = Texture2x2(white);
  ASSERT_NE(tex, nullptr);
  dev_->SetTexture(1, bump);
  dev_->SetTexture(2, tex);
  // Alpha 0x40 differs from the vertex alpha 0xFF and from the bump map's 1, so the final alpha
  // tells which source survived.
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FFFFFF);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  // If this alpha operation took effect, the target's alpha would come out as 255 and not 0x40.
  dev_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // A stage defaults to the coordinate set with its own number, but these vertices have only set
  // 0.
  dev_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  // Multiplying by a white texel keeps the colour, so the diffuse 0x2080C0 should arrive
  // unchanged.
  dev_->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev_->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  dev_->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
  dev_->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
  struct V { float x, y, z, rhw; DWORD c; float u, v; };
  const float s = kSize;
  const V quad[4] = {{0, 0, 0.5f, 1, 0xFF2080C0, 0, 0}, {s, 0, 0.5f, 1, 0xFF2080C0, 1, 0},
                     {0, s, 0.5f, 1, 0xFF2080C0, 0, 1}, {s, s, 0.5f, 1, 0xFF2080C0, 1, 1}};
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  dev_->EndScene();
  const Rgba got = Pixel(8, 8);
  EXPECT_RGBA_NEAR(got, 0x20, 0x80, 0xC0, 1);
  EXPECT_NEAR(got.a, 0x40, 1);
  // Returns both stages to their defaults, including the coordinate set that matches the stage
  // number.
  for (int stage = 1; stage <= 2; ++stage) {
    dev_->SetTexture(stage, nullptr);
    dev_->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev_->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
  }
  dev_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev_->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  bump->Release();
  tex->Release();
}

}  // namespace
