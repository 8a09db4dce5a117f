// Lifetimes: every child the application holds keeps the device alive; the
// device's implicit swap chain, back buffer and depth buffer count from 0 and
// survive one Release too many; a back buffer's container is its swap chain.
// Each test has a device of its own, so the device's count can be read.
#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceHarness.h"

namespace {

// The 16 by 16 size is relied on by DrawAndRead, whose quad spans 16 pixels and whose read-back
// index assumes rows of 16. Change them together.
qmgpu::DeviceOptions Options() {
  return {16, 16, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0, D3DPRESENT_INTERVAL_IMMEDIATE, "QmDeviceTest"};
}

// COM has no call that just reads a count, so this takes a reference and gives it back: a count of
// 1 goes to 2, and Release returns 1. Use it on an object that is still referenced.
ULONG Count(IUnknown* u) {
  u->AddRef();
  return u->Release();
}

// Gives the shader's token stream as DWORDs. If assembly fails the result is empty and no test
// failure is raised here, so a bad shader text shows up later, at shader creation.
std::vector<DWORD> Assemble(const char* text) {
  ID3DXBuffer* code = nullptr;
  std::vector<DWORD> out;
  if (SUCCEEDED(D3DXAssembleShader(text, (UINT)std::strlen(text), nullptr, nullptr, 0, &code, nullptr))) {
    auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
    // The buffer's size is in bytes, so dividing by 4 gives the number of tokens. They are copied
    // out because the buffer is released next.
    out.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  return out;
}

// Draws a full-target quad: the device still works.
uint32_t DrawAndRead(IDirect3DDevice9* d, D3DCOLOR color) {
  // The vertices carry screen positions with rhw 1, so no transform has to be set up. The strip
  // order is top left, top right, bottom left, bottom right.
  qmd3dtest::ScreenVertex v[4] = {{0, 0, 0.5f, 1, color}, {16, 0, 0.5f, 1, color}, {0, 16, 0.5f, 1, color},
                                   {16, 16, 0.5f, 1, color}};
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  std::vector<uint32_t> px = qmgpu::ReadSurface(d);
  // Row 8, column 8 of a 16-wide image is element 136, near the middle of the target. An empty
  // read-back gives 0. Callers mask off the top byte, as the X8 part of the format carries no
  // colour.
  return px.empty() ? 0 : px[8 * 16 + 8];
}

using Make = std::function<IUnknown*(IDirect3DDevice9*)>;

// Pairs a name for failure messages with a function that makes one object on the device it is
// given, so that both tests using the list can run it on a device of their own. The result holds
// one reference, which the caller must release. The pointers start null, so a failed creation
// shows as null.
std::vector<std::pair<const char*, Make>> Children() {
  // Both shaders are assembled once here and captured by value below, since these locals are gone
  // by the time the returned functions run.
  const std::vector<DWORD> vs = Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
  const std::vector<DWORD> ps = Assemble("ps.1.1\nmov r0, v0\n");
  return {
      {"texture", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DTexture9* t = nullptr;
         // Zero levels asks for the whole mip chain, for an 8 by 8 texture the sizes 8, 4, 2 and
         // 1.
         d->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
         return t;
       }},
      {"cube texture", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DCubeTexture9* t = nullptr;
         // Render-target usage goes with the default pool; a managed render target is not allowed.
         d->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
         return t;
       }},
      {"vertex buffer", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DVertexBuffer9* b = nullptr;
         d->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &b, nullptr);
         return b;
       }},
      {"index buffer", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DIndexBuffer9* b = nullptr;
         d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b, nullptr);
         return b;
       }},
      {"render target", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
         return s;
       }},
      {"depth buffer", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
         return s;
       }},
      {"offscreen surface", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
         return s;
       }},
      {"declaration", [](IDirect3DDevice9* d) -> IUnknown* {
         const D3DVERTEXELEMENT9 e[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
         IDirect3DVertexDeclaration9* decl = nullptr;
         d->CreateVertexDeclaration(e, &decl);
         return decl;
       }},
      {"vertex shader", [vs](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DVertexShader9* s = nullptr;
         d->CreateVertexShader(vs.data(), &s);
         return s;
       }},
      {"pixel shader", [ps](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DPixelShader9* s = nullptr;
         d->CreatePixelShader(ps.data(), &s);
         return s;
       }},
      {"query", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DQuery9* q = nullptr;
         d->CreateQuery(D3DQUERYTYPE_EVENT, &q);
         return q;
       }},
      {"swap chain", [](IDirect3DDevice9* d) -> IUnknown* {
         // The fields left at zero name no window and give the back buffer format as
         // D3DFMT_UNKNOWN.
         D3DPRESENT_PARAMETERS pp{};
         pp.Windowed = TRUE;
         pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
         pp.BackBufferWidth = pp.BackBufferHeight = 8;
         IDirect3DSwapChain9* c = nullptr;
         d->CreateAdditionalSwapChain(&pp, &c);
         return c;
       }},
      {"state block", [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DStateBlock9* b = nullptr;
         d->CreateStateBlock(D3DSBT_ALL, &b);
         return b;
       }},
  };
}

// Runs each kind of child through the same cycle and reads the device's count at each stage: 1
// before, 2 while the child is held, 1 after.
TEST(Lifetime, EveryChildHoldsOneDeviceReference) {
  qmgpu::HeadlessDevice h(Options());
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // The counts below are absolute, so they mean something only if the fresh device starts with the
  // single reference that h holds.
  ASSERT_EQ(Count(d), 1u);
  for (auto& [what, make] : Children()) {
    IUnknown* child = make(d);
    ASSERT_NE(child, nullptr) << what;
    EXPECT_EQ(Count(d), 2u) << what;
    child->AddRef();
    EXPECT_EQ(Count(d), 2u) << what << ": one reference however many the child has";
    child->Release();
    // The extra reference is already given back, so this is the child's last one. Reaching 0 must
    // also return its reference on the device, which the next line checks.
    EXPECT_EQ(child->Release(), 0u) << what;
    EXPECT_EQ(Count(d), 1u) << what;
  }
  // A texture level counts as its texture.
  IDirect3DTexture9* t = nullptr;
  // Two levels, 8 by 8 and 4 by 4, so that level 1 exists to be asked for.
  ASSERT_EQ(d->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  t->GetSurfaceLevel(1, &level);
  // Gives up the texture pointer while the level is held. The device's count must stay at 2,
  // because the level now keeps the texture alive.
  t->Release();
  EXPECT_EQ(Count(d), 2u);
  // The surface and its texture share one count, so 0 here means that both are finished with, and
  // the device drops back to 1.
  EXPECT_EQ(level->Release(), 0u);
  EXPECT_EQ(Count(d), 1u);
}

// The device must outlive the application's own reference for as long as a child is held, and must
// still draw in that time. Creation results are gathered first and checked further down, before
// they are released.
TEST(Lifetime, DeviceReleasedFirstLivesUntilItsLastChildGoes) {
  qmgpu::HeadlessDevice h(Options());
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  std::vector<std::pair<const char*, IUnknown*>> children;
  for (auto& [what, make] : Children()) children.emplace_back(what, make(d));
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // The application lets go of the device first, as a shutdown may.
  const ULONG left = (ULONG)children.size() + 1;
  // The thirteen children and the back buffer hold one reference each, so of 15 references 14
  // remain after this Release.
  EXPECT_EQ(d->Release(), left);
  // The reference behind this pointer has been spent, so it is cleared before h is destroyed.
  h.device = nullptr;
  // Children still reach a working device.
  IDirect3DDevice9* again = nullptr;
  // GetDevice adds a reference of its own, which the Release after the drawing check gives back.
  // Without that Release the device would outlive the back buffer.
  ASSERT_EQ(back->GetDevice(&again), D3D_OK);
  EXPECT_EQ(again, d);
  EXPECT_EQ(DrawAndRead(again, 0xFF00FF00) & 0xFFFFFF, 0x00FF00u);
  again->Release();
  // A separate pass before the releases: a null child stops the test here instead of being called
  // through in the next loop.
  for (auto& [what, child] : children) ASSERT_NE(child, nullptr) << what;
  // Released in creation order; the back buffer last ends the device.
  for (auto& [what, child] : children) EXPECT_EQ(child->Release(), 0u) << what;
  // This drops the last reference on the device as well, so d must not be used after it.
  EXPECT_EQ(back->Release(), 0u);
}

// The implicit objects belong to the device and exist whether or not the application holds them.
// Their public count therefore runs between 0 and 1 here without the object being freed at 0.
TEST(Lifetime, ImplicitObjectsCountFromZeroAndSurviveAnExtraRelease) {
  qmgpu::HeadlessDevice h(Options());
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  using Get = std::function<IUnknown*()>;
  // Each entry fetches its object anew through the device, so the loop can ask twice and compare
  // the pointers.
  std::pair<const char*, Get> implicit[] = {
      {"swap chain", [&]() -> IUnknown* {
         IDirect3DSwapChain9* c = nullptr;
         d->GetSwapChain(0, &c);
         return c;
       }},
      {"back buffer", [&]() -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
         return s;
       }},
      {"render target 0", [&]() -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->GetRenderTarget(0, &s);
         return s;
       }},
      {"depth buffer", [&]() -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->GetDepthStencilSurface(&s);
         return s;
       }},
  };
  for (auto& [what, get] : implicit) {
    IUnknown* o = get();
    ASSERT_NE(o, nullptr) << what;
    // The getter's own reference is the only one counted. A count of 2 would mean that the
    // device's hold on the object leaks into the public count.
    EXPECT_EQ(Count(o), 1u) << what;
    EXPECT_EQ(Count(d), 2u) << what << " holds the device while referenced";
    EXPECT_EQ(o->Release(), 0u) << what;
    EXPECT_EQ(Count(d), 1u) << what;
    // The release too many must be absorbed: the object's count stays at 0, and the device must
    // not lose a second reference, or its own count would fall to 0 and end it.
    EXPECT_EQ(o->Release(), 0u) << what << ": never below 0";
    EXPECT_EQ(Count(d), 1u) << what;
    // Still the device's, and still working.
    IUnknown* same = get();
    EXPECT_EQ(same, o) << what;
    // Shows that the extra release left no debt. Had the count gone below 0, fetching the object
    // again would not bring it to 1.
    EXPECT_EQ(Count(same), 1u) << what;
    same->Release();
  }
  // Drawing and presenting use the back buffer, depth buffer and swap chain that have just been
  // released once too often.
  EXPECT_EQ(DrawAndRead(d, 0xFFFF0000) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Returning 0 proves that the rounds above neither left a device reference behind nor took one
  // away.
  EXPECT_EQ(d->Release(), 0u);
  h.device = nullptr;
}

// Covers three containers: the implicit chain for the device's back buffer, the device for a
// standalone surface, and an additional chain that only its back buffer still holds.
TEST(Lifetime, BackBufferContainerIsItsSwapChain) {
  qmgpu::HeadlessDevice h(Options());
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(d->GetSwapChain(0, &chain), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  void* container = nullptr;
  ASSERT_EQ(back->GetContainer(IID_IDirect3DSwapChain9, &container), D3D_OK);
  // GetContainer hands out the interface named by the IID as a void pointer, so it can be compared
  // directly with the chain fetched before.
  EXPECT_EQ(container, static_cast<void*>(chain));
  // GetContainer added a reference. It has to be returned here, as container is overwritten
  // further down.
  static_cast<IDirect3DSwapChain9*>(container)->Release();
  // A standalone surface's container stays the device.
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(rt->GetContainer(IID_IDirect3DDevice9, &container), D3D_OK);
  EXPECT_EQ(container, static_cast<void*>(d));
  static_cast<IDirect3DDevice9*>(container)->Release();
  rt->Release();
  back->Release();
  // The chain and back variables are used again below for the additional chain, so the implicit
  // objects must be let go first.
  chain->Release();

  // The back buffer of an additional chain keeps that chain while it is held.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = pp.BackBufferHeight = 8;
  ASSERT_EQ(d->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // The chain's count reaches 0 while its back buffer is still held. The calls that follow prove
  // that the chain was not destroyed.
  EXPECT_EQ(chain->Release(), 0u);
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 8u);
  // Asking for the container brings the chain's count from 0 back to 1, and its Release below
  // returns it to 0 with the back buffer still held.
  ASSERT_EQ(back->GetContainer(IID_IDirect3DSwapChain9, &container), D3D_OK);
  D3DPRESENT_PARAMETERS got{};
  EXPECT_EQ(static_cast<IDirect3DSwapChain9*>(container)->GetPresentParameters(&got), D3D_OK);
  EXPECT_EQ(got.BackBufferWidth, 8u);
  EXPECT_EQ(static_cast<IDirect3DSwapChain9*>(container)->Release(), 0u);
  // The last hold on the additional chain. The device count of 1 on the next line shows that the
  // chain has given up its device reference too.
  EXPECT_EQ(back->Release(), 0u);
  EXPECT_EQ(Count(d), 1u);
}

// Binding an object must not add to its public count or keep a reference on the device. Otherwise
// an application that leaves things bound at shutdown would have a device that is never freed.
TEST(Lifetime, BoundObjectsDoNotKeepTheDevice) {
  qmgpu::HeadlessDevice h(Options());
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  const std::vector<DWORD> vsCode = Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
  const std::vector<DWORD> psCode = Assemble("ps.1.1\nmov r0, v0\n");
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  const D3DVERTEXELEMENT9 e[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateVertexDeclaration(e, &decl), D3D_OK);
  ASSERT_EQ(d->CreateVertexShader(vsCode.data(), &vs), D3D_OK);
  ASSERT_EQ(d->CreatePixelShader(psCode.data(), &ps), D3D_OK);
  // The stride of 12 bytes is one FLOAT3 position, matching the declaration.
  d->SetStreamSource(0, vb, 0, 12);
  d->SetIndices(ib);
  d->SetTexture(0, tex);
  d->SetVertexDeclaration(decl);
  d->SetVertexShader(vs);
  d->SetPixelShader(ps);
  // Each pointer holds the one reference from its creation, so Release gives 0 although the device
  // still has the object bound and must keep it alive internally.
  for (IUnknown* u : std::initializer_list<IUnknown*>{vb, ib, tex, decl, vs, ps}) EXPECT_EQ(u->Release(), 0u);
  EXPECT_EQ(Count(d), 1u);
  // Bound objects can still be asked for, which references them again.
  IDirect3DVertexBuffer9* got = nullptr;
  UINT offset = 0, stride = 0;
  ASSERT_EQ(d->GetStreamSource(0, &got, &offset, &stride), D3D_OK);
  EXPECT_EQ(got, vb);
  // The buffer's count went from 0 to 1 again, so it once more holds the device, whose count goes
  // from 1 to 2. The Release below undoes both.
  EXPECT_EQ(Count(d), 2u);
  got->Release();
  // The last device release frees what is still bound (LeakSanitizer checks).
  d->SetFVF(D3DFVF_XYZ);
  // Nothing has been unbound for the buffers and the texture, yet the count must reach 0: a
  // binding is not a reference on the device.
  EXPECT_EQ(d->Release(), 0u);
  h.device = nullptr;
}

}  // namespace
