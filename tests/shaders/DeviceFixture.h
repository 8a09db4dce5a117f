// The device fixture of the shader suites: one headless device for the
// process, shader creation from assembly or HLSL through D3DX, small textures,
// constants, a quad draw and the pixel read back.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9shader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/HeadlessDevice.h"

namespace shtest {

// Drives shader tests through one device shared by the process. Assemble and Compile turn source
// into tokens by way of Code, the Use functions create objects from tokens or elements and bind
// them, and Draw clears the target, draws a quad and returns one pixel for ColorNear. Keep records
// each created object so that TearDown can release it after unbinding. Shader constants, sampler
// states and texture stage states are not reset between tests, so a test sets those it depends on.
// The target is kSize pixels square, and Draw reads its centre by default.
constexpr UINT kSize = 32;

// One window and device for the whole process: destroying the GL context
// unloads Mesa's driver, whose own allocations the leak check then cannot
// attribute to it any more.
inline qmgpu::HeadlessDevice* Shared() {
  // Built on the first call and deliberately never deleted, so no destructor runs at exit.
  static qmgpu::HeadlessDevice* s =
      new qmgpu::HeadlessDevice({kSize, kSize, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, 0, D3DPRESENT_INTERVAL_DEFAULT});
  return s;
}

class DeviceShaders : public testing::Test {
 protected:
  void SetUp() override {
    dev_ = Shared()->device;
    // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
    // TearDown checks dev_ again.
    ASSERT_NE(dev_, nullptr);
    // Without culling the quads show whatever the winding of their vertices.
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  void TearDown() override {
    if (dev_) {
      // Unbinding comes before the releases below, so the shared device has none of this test's
      // textures, shaders or declarations bound when their references are dropped.
      for (DWORD i = 0; i < 8; ++i) dev_->SetTexture(i, nullptr);
      dev_->SetVertexShader(nullptr);
      dev_->SetPixelShader(nullptr);
      dev_->SetVertexDeclaration(nullptr);
    }
    for (IUnknown* o : objects_) o->Release();
  }

  // Takes over the reference that the creating call returned and gives back the same pointer, so
  // it can wrap the argument of a Set call. Null is passed through unrecorded.
  template <typename T>
  T* Keep(T* o) {
    if (o) objects_.push_back(o);
    return o;
  }

  // Consumes both buffers. The error text is copied before its release because the failure message
  // needs it, and the check is an EXPECT since gtest's ASSERT cannot be used in a function that
  // returns a value.
  std::vector<DWORD> Code(HRESULT hr, LPD3DXBUFFER code, LPD3DXBUFFER errors, const std::string& src) {
    std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    EXPECT_EQ(hr, S_OK) << text << "\n" << src;
    std::vector<DWORD> out;
    if (code) {
      out.resize(code->GetBufferSize() / 4);
      std::memcpy(out.data(), code->GetBufferPointer(), out.size() * 4);
      code->Release();
    }
    return out;
  }
  std::vector<DWORD> Assemble(const std::string& src) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXAssembleShader(src.c_str(), UINT(src.size()), nullptr, nullptr, 0, &code, &errors);
    return Code(hr, code, errors, src);
  }
  std::vector<DWORD> Compile(const std::string& src, const char* profile) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXCompileShader(src.c_str(), UINT(src.size()), nullptr, nullptr, "main", profile, 0, &code, &errors,
                                   nullptr);
    return Code(hr, code, errors, src);
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
  // shader bound before.
  void UseVertexShader(const std::vector<DWORD>& code) {
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(dev_->CreateVertexShader(code.data(), &vs), D3D_OK);
    dev_->SetVertexShader(Keep(vs));
  }
  void UsePixelShader(const std::vector<DWORD>& code) {
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev_->CreatePixelShader(code.data(), &ps), D3D_OK);
    dev_->SetPixelShader(Keep(ps));
  }
  // The element array carries no length and must end with D3DDECL_END.
  void UseDeclaration(const D3DVERTEXELEMENT9* elements) {
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(elements, &decl), D3D_OK);
    dev_->SetVertexDeclaration(Keep(decl));
  }
  void Solid(DWORD stage, D3DCOLOR color) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(lr.pBits) = color;
    t->UnlockRect(0);
    dev_->SetTexture(stage, Keep(t));
  }
  void Checker(DWORD stage) {  // texel (0,0) red, (1,0) green, (0,1) blue, (1,1) white
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const D3DCOLOR texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Copied row by row because Pitch may be larger than the 8 bytes that two texels take.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
    t->UnlockRect(0);
    dev_->SetTexture(stage, Keep(t));
    // Linear filtering would mix neighbouring texels, and the tests expect one pure colour.
    dev_->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  // The index follows D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z.
  void Cube(DWORD stage, const D3DCOLOR faces[6]) {
    IDirect3DCubeTexture9* t = nullptr;
    ASSERT_EQ(dev_->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    for (int f = 0; f < 6; ++f) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0), D3D_OK);
      *static_cast<D3DCOLOR*>(lr.pBits) = faces[f];
      t->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    dev_->SetTexture(stage, Keep(t));
  }
  // Counts in registers of four floats: the 16 floats of a matrix fill four registers, and a
  // remainder of fewer than four floats is not uploaded.
  void Constants(bool pixel, UINT start, const std::vector<float>& v) {
    if (pixel)
      dev_->SetPixelShaderConstantF(start, v.data(), UINT(v.size() / 4));
    else
      dev_->SetVertexShaderConstantF(start, v.data(), UINT(v.size() / 4));
  }
  // The vertex type supplies the stride, so V must match the bound declaration or FVF. The four
  // vertices form a strip of two triangles; a pixel they miss returns the black of the clear.
  template <typename V>
  D3DCOLOR Draw(const V (&quad)[4], int x = kSize / 2, int y = kSize / 2) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev_->EndScene();
    return Pixel(x, y);
  }
  D3DCOLOR Pixel(int x, int y) {
    std::vector<uint32_t> pixels = qmgpu::ReadSurface(dev_);
    // Rows lie one after another, so (16, 16) is element 16 * 32 + 16 = 528. The odd colour marks
    // a failed read back.
    return pixels.empty() ? 0xDEADBEEF : pixels[(size_t)y * kSize + x];
  }

  IDirect3DDevice9* dev_ = nullptr;
  std::vector<IUnknown*> objects_;
};

inline testing::AssertionResult ColorNear(D3DCOLOR got, D3DCOLOR want, int tol = 3) {
  // Shifts 0, 8 and 16 cover blue, green and red; alpha is not compared.
  for (int shift = 0; shift < 24; shift += 8) {
    int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tol) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "got %06X, want %06X", got & 0xFFFFFF, want & 0xFFFFFF);
      return testing::AssertionFailure() << buf;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace shtest
