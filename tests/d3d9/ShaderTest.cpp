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

}  // namespace
