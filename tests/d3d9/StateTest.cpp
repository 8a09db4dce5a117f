// Documented initial states, and Get returning what Set stored.
#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cstring>
#include <functional>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

// Checks device state through its getters: initial values, values just set, reported capabilities,
// and what a recorded state block stores and restores. The defaults test sets nothing itself, so
// it relies on Harness::Get() handing over a device in its initial state. Render states carry
// floats as raw bits in a DWORD, and F makes such values for the table by copying the bytes, so
// F(1.0f) is 0x3F800000 and not 1.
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
    // None of the expected values equals this filler, so a getter that reports success without
    // writing is caught.
    DWORD v = 0xDEADBEEF;
    ASSERT_EQ(h.device->GetRenderState(c.rs, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "render state " << c.rs;
  }
  DWORD v;
  h.device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
  // Only stage 0 is active at first; the disabled stage 1 ends the chain of texture stages.
  h.device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
  // By default each stage reads the coordinate set with its own number, hence 3 for stage 3.
  h.device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 3u);
  h.device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, (DWORD)D3DTEXF_POINT);
  h.device->GetSamplerState(2, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, (DWORD)D3DTADDRESS_WRAP);
  D3DVIEWPORT9 vp;
  h.device->GetViewport(&vp);
  // The initial viewport covers the whole 32-pixel-wide target.
  EXPECT_EQ(vp.Width, 32u);
  EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST(State, GetReturnsWhatWasSet) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // Four different bytes would reveal a swapped channel order.
  d->SetRenderState(D3DRS_FOGCOLOR, 0x11223344);
  DWORD v;
  d->GetRenderState(D3DRS_FOGCOLOR, &v);
  EXPECT_EQ(v, 0x11223344u);
  D3DMATRIX m{};
  // Every element differs, so a transposed or shifted matrix fails the byte comparison.
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = (float)i;
  d->SetTransform(D3DTS_WORLD, &m);
  D3DMATRIX g{};
  d->GetTransform(D3DTS_WORLD, &g);
  EXPECT_EQ(std::memcmp(&m, &g, sizeof m), 0);
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Range = 5;
  // Light 3 is set without lights 0 to 2; light indices need not be contiguous.
  d->SetLight(3, &l);
  d->LightEnable(3, TRUE);
  D3DLIGHT9 lg{};
  d->GetLight(3, &lg);
  EXPECT_EQ(lg.Range, 5.0f);
  BOOL on = FALSE;
  d->GetLightEnable(3, &on);
  // A BOOL may report "on" with any nonzero value, so the test does not compare with TRUE.
  EXPECT_NE(on, FALSE);
  float plane[4] = {1, 2, 3, 4}, pg[4] = {};
  d->SetClipPlane(2, plane);
  d->GetClipPlane(2, pg);
  EXPECT_EQ(pg[3], 4.0f);
  float c[8] = {1, 2, 3, 4, 5, 6, 7, 8}, cg[8] = {};
  // Two registers of four floats, 10 and 11; cg[7] is the last component of register 11, which
  // shows that both arrived.
  d->SetVertexShaderConstantF(10, c, 2);
  d->GetVertexShaderConstantF(10, cg, 2);
  EXPECT_EQ(cg[7], 8.0f);
  // Two registers from 255 would also need 256, one past the last, so the whole call is refused.
  EXPECT_EQ(d->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  DWORD fvf = 0;
  d->GetFVF(&fvf);
  EXPECT_EQ(fvf, (DWORD)(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
  IDirect3DVertexDeclaration9* decl = nullptr;
  // Setting an FVF also gives the device a matching vertex declaration. The getter adds a
  // reference, released below.
  d->GetVertexDeclaration(&decl);
  ASSERT_NE(decl, nullptr);
  D3DVERTEXELEMENT9 e[MAXD3DDECLLENGTH];
  // Goes in as the room in e and comes back as the number of elements, the end marker included.
  UINT n = MAXD3DDECLLENGTH;
  decl->GetDeclaration(e, &n);
  EXPECT_EQ(n, 4u);  // position, normal, texcoord, end
  // The texture coordinates follow three floats of position and three of normal: 12 + 12 = 24
  // bytes.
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
  // With POW2 clear, texture sizes are not restricted to powers of two.
  EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
  // Pre-transformed vertices past the depth range are clamped, not clipped,
  // and the caps say so.
  EXPECT_FALSE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CLIPTLVERTS);
  // With the depth test off, a quad at depth 1.5 could only vanish by being clipped, so its colour
  // shows that it was not.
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
  // Compressed formats can be sampled, as the DXT5 query shows, but not drawn to.
  EXPECT_EQ(h.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  D3DDISPLAYMODE mode{};
  EXPECT_EQ(h.d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_GT(mode.Width, 0u);
}

// A recorded block holds exactly the states set while recording, also those
// set to the value they already had, and nothing else; Capture refreshes
// just those. Each case sets variant 0 or 1 of one state and reads a value
// that tells them apart.
TEST(State, RecordedStateBlockHoldsExactlyTheStatesSetWhileRecording) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9* tex[2] = {};
  // The two textures need no contents, as the test tells them apart by pointer.
  for (auto& t : tex) ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  const char kVs[] = "vs.1.1\ndcl_position v0\nmov oPos, v0\n";
  ID3DXBuffer* code = nullptr;
  // The length leaves out the string's terminating zero.
  ASSERT_EQ(D3DXAssembleShader(kVs, sizeof kVs - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
  const auto* vsCode = static_cast<const DWORD*>(code->GetBufferPointer());
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(d->CreateVertexShader(vsCode, &vs), D3D_OK);
  // The bytecode is needed only until the shader has been created.
  code->Release();
  using Set = std::function<void(int)>;
  using Read = std::function<DWORD()>;
  // set puts one state into variant 0 or 1, and read reduces it to a number; the viewport, for
  // example, reads as width 16 or 17. Getters that hand out an object add a reference, so those
  // readers release it before comparing pointers.
  struct Case { const char* what; Set set; Read read; } cases[] = {
      {"render state", [&](int v) { d->SetRenderState(D3DRS_ZENABLE, v ? D3DZB_FALSE : D3DZB_TRUE); },
       [&] { DWORD x = 0; d->GetRenderState(D3DRS_ZENABLE, &x); return x; }},
      {"stage state", [&](int v) { d->SetTextureStageState(1, D3DTSS_COLOROP, v ? D3DTOP_ADD : D3DTOP_DISABLE); },
       [&] { DWORD x = 0; d->GetTextureStageState(1, D3DTSS_COLOROP, &x); return x; }},
      {"sampler state", [&](int v) { d->SetSamplerState(2, D3DSAMP_ADDRESSU, v ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP); },
       [&] { DWORD x = 0; d->GetSamplerState(2, D3DSAMP_ADDRESSU, &x); return x; }},
      {"world", [&](int v) { D3DMATRIX m{}; m._11 = m._22 = m._33 = m._44 = 1; m._41 = (float)v; d->SetTransform(D3DTS_WORLD, &m); },
       [&] { D3DMATRIX m{}; d->GetTransform(D3DTS_WORLD, &m); return (DWORD)m._41; }},
      {"viewport", [&](int v) { D3DVIEWPORT9 vp{0, 0, 16u + v, 16, 0, 1}; d->SetViewport(&vp); },
       [&] { D3DVIEWPORT9 vp{}; d->GetViewport(&vp); return vp.Width; }},
      {"scissor", [&](int v) { RECT r{0, 0, 8 + v, 8}; d->SetScissorRect(&r); },
       [&] { RECT r{}; d->GetScissorRect(&r); return (DWORD)r.right; }},
      {"material", [&](int v) { D3DMATERIAL9 m{}; m.Power = (float)v; d->SetMaterial(&m); },
       [&] { D3DMATERIAL9 m{}; d->GetMaterial(&m); return (DWORD)m.Power; }},
      {"light enable", [&](int v) { d->LightEnable(3, v); },
       [&] { BOOL b = 0; d->GetLightEnable(3, &b); return (DWORD)(b != 0); }},
      {"clip plane", [&](int v) { float p[4] = {(float)v, 0, 0, 0}; d->SetClipPlane(1, p); },
       [&] { float p[4] = {}; d->GetClipPlane(1, p); return (DWORD)p[0]; }},
      {"texture", [&](int v) { d->SetTexture(0, tex[v]); },
       [&] { IDirect3DBaseTexture9* t = nullptr; d->GetTexture(0, &t); if (t) t->Release(); return (DWORD)(t == tex[1]); }},
      {"vertex shader", [&](int v) { d->SetVertexShader(v ? nullptr : vs); },
       [&] { IDirect3DVertexShader9* s = nullptr; d->GetVertexShader(&s); if (s) s->Release(); return (DWORD)(s == nullptr); }},
      {"vertex constant", [&](int v) { float c[4] = {(float)v, 0, 0, 0}; d->SetVertexShaderConstantF(5, c, 1); },
       [&] { float c[4] = {}; d->GetVertexShaderConstantF(5, c, 1); return (DWORD)c[0]; }},
      {"pixel constant", [&](int v) { float c[4] = {(float)v, 0, 0, 0}; d->SetPixelShaderConstantF(2, c, 1); },
       [&] { float c[4] = {}; d->GetPixelShaderConstantF(2, c, 1); return (DWORD)c[0]; }},
      {"fvf", [&](int v) { d->SetFVF(v ? D3DFVF_XYZ : D3DFVF_XYZRHW); },
       [&] { DWORD f = 0; d->GetFVF(&f); return (DWORD)(f == D3DFVF_XYZ); }},
  };
  auto setAll = [&](int v) {
    for (auto& c : cases) c.set(v);
  };
  // The values each variant reads back as.
  std::vector<DWORD> reads[2];
  for (int v = 0; v < 2; ++v) {
    setAll(v);
    for (auto& c : cases) reads[v].push_back(c.read());
  }
  // Variants that read alike would let the later checks pass whatever the block did, so this stops
  // the test first.
  for (size_t i = 0; i < std::size(cases); ++i) ASSERT_NE(reads[0][i], reads[1][i]) << cases[i].what;

  setAll(0);
  // Fog colour serves as the control: it changes later but is never set during the recording.
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
  d->AddRef();
  // Release returns the remaining count, so an AddRef and Release pair reads it without changing
  // it.
  const ULONG before = d->Release();
  ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
  d->AddRef();
  EXPECT_EQ(d->Release(), before + 1) << "the recording holds the device";
  // A recorder that skipped sets which change nothing would leave these states out, and Apply
  // could not bring variant 0 back.
  setAll(0);  // the values the device already has
  IDirect3DStateBlock9* sb = nullptr;
  ASSERT_EQ(d->EndStateBlock(&sb), D3D_OK);
  // Every state moves away from the recorded variant, so a match after Apply can only come from
  // the block.
  setAll(1);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF405060);
  ASSERT_EQ(sb->Apply(), D3D_OK);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].read(), reads[0][i]) << cases[i].what;
  DWORD fog = 0;
  d->GetRenderState(D3DRS_FOGCOLOR, &fog);
  EXPECT_EQ(fog, 0xFF405060u) << "a state not set while recording is not in the block";
  // Capture takes the device's current values of the block's states.
  setAll(1);
  ASSERT_EQ(sb->Capture(), D3D_OK);
  // The block now holds variant 1, so the device goes to 0 to make the second Apply visible.
  setAll(0);
  ASSERT_EQ(sb->Apply(), D3D_OK);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].read(), reads[1][i]) << cases[i].what << " captured";
  // A count of 0 means that the block is gone.
  EXPECT_EQ(sb->Release(), 0u);
  d->AddRef();
  // Neither the recording nor the block may still hold the device. The count is compared while the
  // textures and the shader are alive, as they were when it was first read.
  EXPECT_EQ(d->Release(), before);
  // The last Apply left tex[1] bound, so it is unbound before the textures are released.
  d->SetTexture(0, nullptr);
  d->SetVertexShader(nullptr);
  vs->Release();
  for (auto& t : tex) t->Release();
}

}  // namespace
