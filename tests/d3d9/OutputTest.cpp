// Where output lands: viewports past the target or with an empty depth
// range, and destination alpha on targets that store none.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

// Draws a full-target quad at depth z through a viewport [minZ, maxZ], then
// probes the stored depth with two quads just in front of and just behind
// `expected` (normal viewport, ZFUNC LESS): red where the front one passes,
// green where the back one would.
TEST(Output, EmptyOrReversedDepthRangeIsOneThousandthDeep) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  struct Case { float minZ, maxZ, z, expected; } cases[] = {
      {0.0f, 0.0f, 1.0f, 0.001f}, {0.5f, 0.0f, 1.0f, 0.501f}, {0.25f, 0.25f, 0.0f, 0.25f}, {0.2f, 0.6f, 0.5f, 0.4f}};
  for (const Case& c : cases) {
    h.ResetToDefaults();
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    D3DVIEWPORT9 vp{0, 0, h.width, h.height, c.minZ, c.maxZ};
    ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
    h.Quad(0, 0, 32, 32, 0xFF0000FF, c.z);
    vp.MinZ = 0;
    vp.MaxZ = 1;
    d->SetViewport(&vp);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    h.Quad(0, 0, 16, 32, 0xFFFF0000, c.expected - 0.0004f);   // in front: drawn
    h.Quad(16, 0, 32, 32, 0xFF00FF00, c.expected + 0.0004f);  // behind: hidden
    EXPECT_EQ(h.Pixel(8, 8) & 0xFFFFFF, 0xFF0000u) << c.minZ << ".." << c.maxZ;
    EXPECT_EQ(h.Pixel(24, 8) & 0xFFFFFF, 0x0000FFu) << c.minZ << ".." << c.maxZ;
  }
}

TEST(Output, ViewportPastTheTargetIsClipped) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  D3DVIEWPORT9 vp{16, 16, 64, 64, 0.0f, 1.0f};
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  EXPECT_EQ(h.Pixel(31, 31) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(h.Pixel(15, 15) & 0xFFFFFF, 0u);
  // Pre-transformed vertices are in target pixels whatever the viewport.
  h.Quad(20, 20, 40, 40, 0xFFFF0000);
  EXPECT_EQ(h.Pixel(25, 25) & 0xFFFFFF, 0xFF0000u);
}

// The green channel (0..255) of one pixel of a 16- or 32-bit target.
int GreenAt(IDirect3DDevice9* d, IDirect3DSurface9* rt, D3DFORMAT format, int x, int y) {
  IDirect3DSurface9* sys = nullptr;
  int green = -1;
  if (d->CreateOffscreenPlainSurface(32, 32, format, D3DPOOL_SYSTEMMEM, &sys, nullptr) != D3D_OK) return green;
  D3DLOCKED_RECT lr{};
  if (d->GetRenderTargetData(rt, sys) == D3D_OK && sys->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch;
    if (format == D3DFMT_X1R5G5B5) {
      uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
      green = ((v >> 5) & 31) * 255 / 31;
    } else if (format == D3DFMT_R5G6B5) {
      uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
      green = ((v >> 5) & 63) * 255 / 63;
    } else {
      green = (int)((reinterpret_cast<const uint32_t*>(row)[x] >> 8) & 0xFF);
    }
    sys->UnlockRect();
  }
  sys->Release();
  return green;
}

TEST(Output, DestinationAlphaOfTargetsWithoutAlphaIsOne) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // Source white; the destination was cleared with colour 0x202020 and alpha 0.
  struct Case { D3DFORMAT format; bool alpha; } formats[] = {
      {D3DFMT_X8R8G8B8, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R5G6B5, false}, {D3DFMT_A8R8G8B8, true}};
  struct Blend { D3DBLEND src, dst; } blends[] = {{D3DBLEND_DESTALPHA, D3DBLEND_ZERO},
                                                   {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE}};
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);
  for (const Case& c : formats) {
    IDirect3DSurface9* rt = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(32, 32, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
    for (const Blend& b : blends) {
      d->SetRenderTarget(0, rt);
      d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00202020, 1.0f, 0);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      d->SetRenderState(D3DRS_SRCBLEND, b.src);
      d->SetRenderState(D3DRS_DESTBLEND, b.dst);
      h.Quad(0, 0, 32, 32, 0xFFFFFFFF);
      double destAlpha = c.alpha ? 0.0 : 1.0;
      double factor = b.src == D3DBLEND_DESTALPHA ? destAlpha : 1.0 - destAlpha;
      double dstTerm = b.dst == D3DBLEND_ONE ? 0x20 / 255.0 : 0.0;
      int expected = (int)std::lround(std::min(1.0, factor + dstTerm) * 255);
      int got = GreenAt(d, rt, c.format, 16, 16);
      EXPECT_LE(std::abs(got - expected), 9)
          << "format " << c.format << " src " << b.src << " got " << std::hex << got;
    }
    d->SetRenderTarget(0, back);
    rt->Release();
  }
  back->Release();
}

// Linear fog with start = end: per vertex it fogs everything; per pixel
// (table fog) it is a step at end, clear before it and fogged from it on.
TEST(Output, LinearFogWithStartAtEndStepsInTableModeAndFogsEverythingPerVertex) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  struct V { float x, y, z; D3DCOLOR c; };
  // Vertex fog, table fog, and table fog on pre-transformed vertices.
  enum Kind { kVertex, kTable, kTableScreen };
  struct Case { Kind kind; float z; bool fogged; } cases[] = {
      {kVertex, 0.25f, true},       {kVertex, 0.75f, true},      {kTable, 0.25f, false},
      {kTable, 0.75f, true},        {kTableScreen, 0.25f, false}, {kTableScreen, 0.75f, true},
  };
  for (const Case& c : cases) {
    h.ResetToDefaults();
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    float edge = 0.5f;
    d->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(edge));
    d->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(edge));
    d->SetRenderState(c.kind == kVertex ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    if (c.kind == kTableScreen) {
      h.Quad(0, 0, 32, 32, 0xFFFFFFFF, c.z);
    } else {
      const float z = c.z;
      const V tri[6] = {{-1, 1, z, 0xFFFFFFFF}, {1, 1, z, 0xFFFFFFFF},  {-1, -1, z, 0xFFFFFFFF},
                        {1, 1, z, 0xFFFFFFFF},  {1, -1, z, 0xFFFFFFFF}, {-1, -1, z, 0xFFFFFFFF}};
      d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
      d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(V));
    }
    EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, c.fogged ? 0xFF0000u : 0xFFFFFFu) << "kind " << c.kind << " z " << c.z;
  }
}

}  // namespace
