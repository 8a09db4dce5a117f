// Depth beyond the usual: pre-transformed vertices outside 0..1 and the
// depth bias, read back through probe quads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

void SetFloat(IDirect3DDevice9* d, D3DRENDERSTATETYPE s, float v) { d->SetRenderState(s, std::bit_cast<DWORD>(v)); }

// Pre-transformed vertices are not clipped by z: they are drawn with their
// depth clamped to 0..1. Transformed vertices past the far or near plane are
// still clipped.
TEST(Depth, PretransformedVerticesAreClampedNotClipped) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  struct Case { float z; BOOL zenable; } cases[] = {{-0.5f, FALSE}, {1.5f, FALSE}, {-0.5f, TRUE}, {1.5f, TRUE}, {3.0f, TRUE}};
  for (const Case& c : cases) {
    h.ResetToDefaults();
    d->SetRenderState(D3DRS_ZENABLE, c.zenable);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    h.Quad(0, 0, 32, 32, 0xFFFF0000, c.z);
    EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, 0xFF0000u) << "z " << c.z << " zenable " << c.zenable;
    if (!c.zenable) continue;
    // The stored depth is the clamped one: a probe just in front of it passes
    // LESS, one just behind it does not.
    const float stored = c.z < 0 ? 0.0f : 1.0f;
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    if (stored > 0) h.Quad(0, 0, 16, 32, 0xFF00FF00, stored - 0.0004f);
    else h.Quad(16, 0, 32, 32, 0xFF0000FF, stored + 0.0004f);
    EXPECT_EQ(h.Pixel(8, 8) & 0xFFFFFF, stored > 0 ? 0x00FF00u : 0xFF0000u) << "z " << c.z;
    EXPECT_EQ(h.Pixel(24, 8) & 0xFFFFFF, 0xFF0000u) << "z " << c.z;
  }

  // Transformed geometry in front of the near or behind the far plane is clipped.
  struct V { float x, y, z; D3DCOLOR c; };
  for (float z : {-0.5f, 1.5f}) {
    h.ResetToDefaults();
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    const V tri[3] = {{-1, 1, z, 0xFFFFFFFF}, {3, 1, z, 0xFFFFFFFF}, {-1, -3, z, 0xFFFFFFFF}};
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
    EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, 0u) << "transformed z " << z;
  }
}

// Table fog of pre-transformed vertices uses their z as given, before the
// clamp: linear fog from -1 to 3 leaves (3 - z) / 4 of the white quad.
TEST(Depth, FogOfPretransformedVerticesUsesTheUnclampedDepth) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  for (float z : {-0.5f, 0.5f, 1.5f}) {
    h.ResetToDefaults();
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    SetFloat(d, D3DRS_FOGSTART, -1.0f);
    SetFloat(d, D3DRS_FOGEND, 3.0f);
    h.Quad(0, 0, 32, 32, 0xFFFFFFFF, z);
    const int expected = (int)std::lround((3.0f - z) / 4.0f * 255);
    const int got = (int)((h.Pixel(16, 16) >> 8) & 0xFF);
    EXPECT_LE(std::abs(got - expected), 3) << "z " << z << " got " << got << " expected " << expected;
  }
}

// A depth bias moves the stored depth by its value, in depth units, on every
// depth format: a quad at 0.5 with the bias, then probes just in front of and
// just behind 0.5 + bias (ZFUNC LESS, no bias): red where the front one
// passes, the quad's blue where the back one would.
struct BiasCase { D3DFORMAT format; float bias, margin; };

void QuadOn(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c, float z) {
  qmd3dtest::ScreenVertex v[4] = {{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x0, y1, z, 1, c}, {x1, y1, z, 1, c}};
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
}

void ExpectBiasMovesDepth(qmgpu::HeadlessDevice& h, const BiasCase& c) {
  IDirect3DDevice9* d = h.device;
  h.ResetToDefaults();
  IDirect3DSurface9* original = nullptr;
  d->GetDepthStencilSurface(&original);
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(d->CreateDepthStencilSurface(h.width, h.height, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr),
            D3D_OK);
  d->SetDepthStencilSurface(ds);
  d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  SetFloat(d, D3DRS_DEPTHBIAS, c.bias);
  QuadOn(d, 0, 0, 32, 32, 0xFF0000FF, 0.5f);
  SetFloat(d, D3DRS_DEPTHBIAS, 0.0f);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  const float expected = 0.5f + c.bias;
  QuadOn(d, 0, 0, 16, 32, 0xFFFF0000, expected - c.margin);   // in front: drawn
  QuadOn(d, 16, 0, 32, 32, 0xFF00FF00, expected + c.margin);  // behind: hidden
  std::vector<uint32_t> px = h.Read();
  ASSERT_EQ(px.size(), (size_t)h.width * h.height);
  EXPECT_EQ(px[8 * h.width + 8] & 0xFFFFFF, 0xFF0000u) << "format " << c.format << " bias " << c.bias;
  EXPECT_EQ(px[8 * h.width + 24] & 0xFFFFFF, 0x0000FFu) << "format " << c.format << " bias " << c.bias;
  d->SetDepthStencilSurface(original);
  ds->Release();
  original->Release();
}

TEST(Depth, DepthBiasMovesDepthByItsValue) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  const BiasCase cases[] = {
      {D3DFMT_D24S8, -0.00001f, 0.000004f}, {D3DFMT_D24S8, 0.001f, 0.0002f}, {D3DFMT_D24X8, 0.0003f, 0.0001f},
      {D3DFMT_D16, 0.004f, 0.001f},         {D3DFMT_D16, -0.002f, 0.0006f},  {D3DFMT_D32F_LOCKABLE, 0.0005f, 0.0001f}};
  for (const BiasCase& c : cases) ExpectBiasMovesDepth(h, c);
}

// The same when a format is first measured right after a biased draw into
// another (each format is measured once per device: this one is new).
TEST(Depth, DepthBiasMeasuredAfterABiasedDrawOfAnotherFormat) {
  qmgpu::HeadlessDevice h({32, 32, D3DFMT_X8R8G8B8, D3DFMT_D16, 0, D3DPRESENT_INTERVAL_IMMEDIATE, "QmDeviceTest"});
  ASSERT_TRUE(h.ok());
  const BiasCase cases[] = {{D3DFMT_D16, -0.002f, 0.0006f},
                            {D3DFMT_D24S8, -0.00001f, 0.000004f},
                            {D3DFMT_D24X8, 0.0003f, 0.0001f},
                            {D3DFMT_D32F_LOCKABLE, 0.0005f, 0.0001f}};
  for (const BiasCase& c : cases) ExpectBiasMovesDepth(h, c);
}

}  // namespace
