// Documented initial states, and Get returning what Set stored.
#include <gtest/gtest.h>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

DWORD F(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

TEST(State, DefaultsAreDirect3DOnes) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  struct Case { D3DRENDERSTATETYPE rs; DWORD value; } cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},           {D3DRS_CULLMODE, D3DCULL_CCW},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},        {D3DRS_DESTBLEND, D3DBLEND_ZERO},    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_LIGHTING, TRUE},                {D3DRS_FOGEND, F(1.0f)},             {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_STENCILMASK, 0xFFFFFFFF},       {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},   {D3DRS_POINTSIZE_MAX, F(64.0f)},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},   {D3DRS_MULTISAMPLEANTIALIAS, TRUE}};
  for (const Case& c : cases) {
    DWORD v = 0xDEADBEEF;
    ASSERT_EQ(h.device->GetRenderState(c.rs, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "render state " << c.rs;
  }
  DWORD v;
  h.device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
  h.device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
  h.device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 3u);
  h.device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, (DWORD)D3DTEXF_POINT);
  h.device->GetSamplerState(2, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, (DWORD)D3DTADDRESS_WRAP);
  D3DVIEWPORT9 vp;
  h.device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 32u);
  EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST(State, GetReturnsWhatWasSet) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_FOGCOLOR, 0x11223344);
  DWORD v;
  d->GetRenderState(D3DRS_FOGCOLOR, &v);
  EXPECT_EQ(v, 0x11223344u);
  D3DMATRIX m{};
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = (float)i;
  d->SetTransform(D3DTS_WORLD, &m);
  D3DMATRIX g{};
  d->GetTransform(D3DTS_WORLD, &g);
  EXPECT_EQ(std::memcmp(&m, &g, sizeof m), 0);
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Range = 5;
  d->SetLight(3, &l);
  d->LightEnable(3, TRUE);
  D3DLIGHT9 lg{};
  d->GetLight(3, &lg);
  EXPECT_EQ(lg.Range, 5.0f);
  BOOL on = FALSE;
  d->GetLightEnable(3, &on);
  EXPECT_NE(on, FALSE);
  float plane[4] = {1, 2, 3, 4}, pg[4] = {};
  d->SetClipPlane(2, plane);
  d->GetClipPlane(2, pg);
  EXPECT_EQ(pg[3], 4.0f);
  float c[8] = {1, 2, 3, 4, 5, 6, 7, 8}, cg[8] = {};
  d->SetVertexShaderConstantF(10, c, 2);
  d->GetVertexShaderConstantF(10, cg, 2);
  EXPECT_EQ(cg[7], 8.0f);
  EXPECT_EQ(d->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  DWORD fvf = 0;
  d->GetFVF(&fvf);
  EXPECT_EQ(fvf, (DWORD)(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
  IDirect3DVertexDeclaration9* decl = nullptr;
  d->GetVertexDeclaration(&decl);
  ASSERT_NE(decl, nullptr);
  D3DVERTEXELEMENT9 e[MAXD3DDECLLENGTH];
  UINT n = MAXD3DDECLLENGTH;
  decl->GetDeclaration(e, &n);
  EXPECT_EQ(n, 4u);  // position, normal, texcoord, end
  EXPECT_EQ(e[2].Offset, 24);
  decl->Release();
}

TEST(State, CapsDescribeAShaderModel3Device) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  D3DCAPS9 caps{};
  ASSERT_EQ(h.device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_GE(caps.MaxSimultaneousTextures, 8u);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_WFOG);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
  EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
  EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  // Pre-transformed vertices past the depth range are clamped, not clipped,
  // and the caps say so.
  EXPECT_FALSE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CLIPTLVERTS);
  h.device->SetRenderState(D3DRS_ZENABLE, FALSE);
  h.Quad(0, 0, 32, 32, 0xFF00FF00, 1.5f);
  EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, 0x00FF00u);
  D3DADAPTER_IDENTIFIER9 id{};
  ASSERT_EQ(h.d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  for (DWORD vendor : {0x10DEu, 0x1002u, 0x8086u, 0x5333u, 0x102Bu, 0x121Au})  // no vendor quirk applies
    EXPECT_NE(id.VendorId, vendor);
  EXPECT_EQ(h.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A8R8G8B8),
            D3D_OK);
  EXPECT_EQ(h.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
  EXPECT_EQ(h.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  D3DDISPLAYMODE mode{};
  EXPECT_EQ(h.d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_GT(mode.Width, 0u);
}

}  // namespace
