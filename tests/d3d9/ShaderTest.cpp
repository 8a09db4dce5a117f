// Programmable stages replace the generated ones, each on its own, and
// fixed-function fog follows ps.1.x but not ps_3_0.
#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cstring>
#include <string>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

std::vector<DWORD> Assemble(const std::string& text) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  std::vector<DWORD> out;
  if (SUCCEEDED(D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 0, &code, &errors))) {
    auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
    out.assign(p, p + code->GetBufferSize() / 4);
  } else if (errors) {
    ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
  }
  if (code) code->Release();
  if (errors) errors->Release();
  return out;
}

std::vector<DWORD> Compile(const std::string& text, const char* profile) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  std::vector<DWORD> out;
  if (SUCCEEDED(D3DXCompileShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, "main", profile, 0, &code,
                                  &errors, nullptr))) {
    auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
    out.assign(p, p + code->GetBufferSize() / 4);
  } else if (errors) {
    ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
  }
  if (code) code->Release();
  if (errors) errors->Release();
  return out;
}

struct ClipVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE, positions already in clip space
  float x, y, z;
  D3DCOLOR color;
};

void ClipQuad(IDirect3DDevice9* d, D3DCOLOR c) {
  ClipVertex v[4] = {{-1, 1, 0.5f, c}, {1, 1, 0.5f, c}, {-1, -1, 0.5f, c}, {1, -1, 0.5f, c}};
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ClipVertex));
}

TEST(Shaders, EachStageReplacesTheGeneratedOneOnItsOwn) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  auto vsCode = Assemble("vs.1.1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n");
  auto psCode = Assemble("ps.1.1\nmov r0, c0\n");
  ASSERT_FALSE(vsCode.empty());
  ASSERT_FALSE(psCode.empty());
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(d->CreateVertexShader(vsCode.data(), &vs), D3D_OK);
  ASSERT_EQ(d->CreatePixelShader(psCode.data(), &ps), D3D_OK);
  const DWORD bad[] = {0x12345678, 0x0000FFFF};  // no known version, then the end token
  IDirect3DVertexShader9* none = nullptr;
  EXPECT_EQ(d->CreateVertexShader(bad, &none), D3DERR_INVALIDCALL);

  // Vertex shader with the generated pixel stage: the diffuse colour.
  d->SetVertexShader(vs);
  ClipQuad(d, 0xFF3060C0);
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(5, 5), 0xFF3060C0), 1);
  // Both shaders: the constant.
  const float red[4] = {1, 0, 0, 1};
  d->SetPixelShaderConstantF(0, red, 1);
  d->SetPixelShader(ps);
  ClipQuad(d, 0xFF3060C0);
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(5, 5), 0xFFFF0000), 1);
  // The pixel shader behind the generated vertex stage.
  d->SetVertexShader(nullptr);
  const float green[4] = {0, 1, 0, 1};
  d->SetPixelShaderConstantF(0, green, 1);
  h.Quad(0, 0, 32, 32, 0xFF808080);
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(5, 5), 0xFF00FF00), 1);
  d->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
}

TEST(Shaders, FogFollowsPs1xButNotPs30) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  // Pre-transformed vertices carry their fog factor in the specular alpha: 0 is all fog.
  struct V { float x, y, z, rhw; D3DCOLOR diffuse, specular; } q[4] = {
      {0, 0, 0.5f, 1, 0xFFFF0000, 0x00000000}, {32, 0, 0.5f, 1, 0xFFFF0000, 0x00000000},
      {0, 32, 0.5f, 1, 0xFFFF0000, 0x00000000}, {32, 32, 0.5f, 1, 0xFFFF0000, 0x00000000}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(3, 3), 0xFF0000FF), 2) << "fixed function is fogged";

  auto ps11 = Assemble("ps.1.1\nmov r0, v0\n");
  auto ps30 = Compile("float4 main(float4 c : COLOR0) : COLOR { return c; }\n", "ps_3_0");
  ASSERT_FALSE(ps11.empty());
  ASSERT_FALSE(ps30.empty());
  IDirect3DPixelShader9* a = nullptr;
  IDirect3DPixelShader9* b = nullptr;
  ASSERT_EQ(d->CreatePixelShader(ps11.data(), &a), D3D_OK);
  ASSERT_EQ(d->CreatePixelShader(ps30.data(), &b), D3D_OK);
  d->SetPixelShader(a);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(3, 3), 0xFF0000FF), 2) << "ps.1.1 is fogged";
  d->SetPixelShader(b);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(3, 3), 0xFFFF0000), 2) << "ps_3_0 is not";
  d->SetPixelShader(nullptr);
  a->Release();
  b->Release();
}

// Constants are device state: whatever was drawn in between (fixed-function
// draws, other shaders), a shader draw sees the last values set. Steps: 'r'
// and 'g' set c0 red or green, 'A' and 'B' bind one of two shaders (c0 starts white), '0'
// unbinds, 'd' draws (the constant with a shader, the vertex colour without).
TEST(Shaders, ConstantsReachTheNextShaderDrawWhateverCameBetween) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const std::vector<DWORD> vsCode[2] = {
      Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n"),
      Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov r0, c0\nmov oD0, r0\n")};
  const std::vector<DWORD> psCode[2] = {Assemble("ps.1.1\nmov r0, c0\n"),
                                        Assemble("ps.1.1\nmov r1, c0\nmov r0, r1\n")};
  IDirect3DVertexShader9* vs[2] = {};
  IDirect3DPixelShader9* ps[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(d->CreateVertexShader(vsCode[i].data(), &vs[i]), D3D_OK);
    ASSERT_EQ(d->CreatePixelShader(psCode[i].data(), &ps[i]), D3D_OK);
  }
  const char* sequences[] = {
      "rdAd",      // set before any shader, a fixed-function draw, then the shader
      "Adg0dAd",   // set while unbound, after a fixed-function draw
      "AdgBd",     // set, then another shader
      "rAd0dgdBd", // set between two fixed-function draws, then the other shader
  };
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  for (bool pixel : {false, true}) {
    for (const char* seq : sequences) {
      d->SetVertexShader(nullptr);
      d->SetPixelShader(nullptr);
      const float white[4] = {1, 1, 1, 1};
      if (pixel) d->SetPixelShaderConstantF(0, white, 1);
      else d->SetVertexShaderConstantF(0, white, 1);
      bool bound = false;
      D3DCOLOR constant = 0xFFFFFFFF;
      for (const char* c = seq; *c; ++c) {
        const float* value = *c == 'r' ? red : *c == 'g' ? green : nullptr;
        if (value) {
          constant = *c == 'r' ? 0xFFFF0000 : 0xFF00FF00;
          if (pixel) d->SetPixelShaderConstantF(0, value, 1);
          else d->SetVertexShaderConstantF(0, value, 1);
        } else if (*c == 'd') {
          d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
          ClipQuad(d, 0xFF0000FF);
          EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(5, 5), bound ? constant : 0xFF0000FF), 1)
              << (pixel ? "pixel" : "vertex") << " shader, " << seq << " at step " << (c - seq);
        } else {
          bound = *c != '0';
          const int which = *c == 'B' ? 1 : 0;
          if (pixel) d->SetPixelShader(bound ? ps[which] : nullptr);
          else d->SetVertexShader(bound ? vs[which] : nullptr);
        }
      }
    }
  }
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  for (int i = 0; i < 2; ++i) {
    vs[i]->Release();
    ps[i]->Release();
  }
}

}  // namespace
