// Device API behaviour that applications rely on: queries that always
// finish, lifetimes of bound and released objects, failed calls, a device
// that outlives its window.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>

#include "DeviceHarness.h"

using qmd3dtest::Harness;
using qmd3dtest::ScreenVertex;

namespace {

// Polls as the halo manager does; false when it had to give up.
bool PollEnds(IDirect3DQuery9* q, DWORD* result) {
  // The bound turns a query that never finishes into a failed test instead of a hang.
  for (int i = 0; i < 1000000; ++i) {
    HRESULT hr = q->GetData(result, sizeof *result, D3DGETDATA_FLUSH);
    // S_FALSE means the result is not ready yet. Any other code ends the loop, and only S_OK
    // counts as finished.
    if (hr != S_FALSE) return hr == S_OK;
  }
  return false;
}

TEST(Api, QueryPollLoopsEndInEveryState) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  enum How { kNeverIssued, kBeginOnly, kEndOnly, kBeginEnd };
  // Event queries appear without a begin state because Direct3D lets them be issued with
  // D3DISSUE_END only.
  struct Case { D3DQUERYTYPE type; How how; } cases[] = {
      {D3DQUERYTYPE_OCCLUSION, kNeverIssued}, {D3DQUERYTYPE_OCCLUSION, kBeginOnly},
      {D3DQUERYTYPE_OCCLUSION, kEndOnly},     {D3DQUERYTYPE_OCCLUSION, kBeginEnd},
      {D3DQUERYTYPE_EVENT, kNeverIssued},     {D3DQUERYTYPE_EVENT, kEndOnly}};
  for (const Case& c : cases) {
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(d->CreateQuery(c.type, &q), D3D_OK);
    if (c.how == kBeginOnly || c.how == kBeginEnd) {
      EXPECT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
    }
    if (c.how == kBeginEnd) h.Quad(0, 0, 4, 4, 0xFFFFFFFF);
    if (c.how == kEndOnly || c.how == kBeginEnd) {
      EXPECT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    }
    // A start value that no case expects: the zeros required for the unfinished occlusion states
    // must have been written by GetData.
    DWORD result = 0xDEADBEEF;
    EXPECT_TRUE(PollEnds(q, &result)) << "type " << c.type << " state " << c.how;
    if (c.type == D3DQUERYTYPE_OCCLUSION) {
      EXPECT_EQ(result, c.how == kBeginEnd ? 16u : 0u) << "state " << c.how;  // 4x4 pixels
    }
    q->Release();
  }
  // After Reset a query made again finishes the same way.
  h.ResetToDefaults();
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  DWORD result = 0;
  EXPECT_TRUE(PollEnds(q, &result));
  q->Issue(D3DISSUE_BEGIN);
  q->Issue(D3DISSUE_END);
  // Begin and end without a draw between them must finish too, on the same query object that was
  // already polled before it was issued.
  EXPECT_TRUE(PollEnds(q, &result));
  q->Release();
}

TEST(Api, ShortQueryBufferReceivesTheLowBytes) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(h.device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  q->Issue(D3DISSUE_BEGIN);
  h.Quad(0, 0, 20, 15, 0xFFFFFFFF);  // 300 samples: 0x012C
  q->Issue(D3DISSUE_END);
  // Only one byte is asked for. Of 0x012C the low byte 0x2C must arrive, and the second element
  // must keep its 0xAA to show that nothing is written past the given size.
  uint8_t low[2] = {0xAA, 0xAA};
  HRESULT hr;
  while ((hr = q->GetData(low, 1, D3DGETDATA_FLUSH)) == S_FALSE) {
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(low[0], 0x2C);
  EXPECT_EQ(low[1], 0xAA);
  q->Release();
}

TEST(Api, ClearWithAnEmptyRectangleListClearsNothing) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  h.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
  D3DRECT r{0, 0, 32, 32};
  // The pointer is valid but the count is 0, which clears nothing and still succeeds. The call
  // above, with a null pointer and count 0, clears the whole viewport.
  EXPECT_EQ(h.device->Clear(0, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  EXPECT_EQ(h.Pixel(5, 5) & 0xFFFFFF, 0x102030u);
  // The same rectangle with count 1 does clear, so the untouched pixel before was due to the count
  // and not to the rectangle.
  EXPECT_EQ(h.device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  EXPECT_EQ(h.Pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
}

// Clear reaches each bound surface wherever the viewport covers it, also
// surfaces larger than the first target: a 16x16 first target, a second
// target and a depth buffer of 32x32, and a viewport of the given size.
TEST(Api, ClearReachesEveryBoundSurfaceInsideTheViewport) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // Two points are probed. (8, 8) lies inside both viewports, while (24, 24) lies only inside the
  // one of 32, which is larger than the first target.
  struct Case { DWORD viewport; bool reaches24; } cases[] = {{32, true}, {16, false}};
  for (const Case& c : cases) {
    IDirect3DSurface9 *small = nullptr, *big = nullptr, *depth = nullptr, *back = nullptr, *oldDepth = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &big, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    // Both getters add a reference, so these two surfaces are released at the end of the pass
    // along with the three created here.
    d->GetRenderTarget(0, &back);
    d->GetDepthStencilSurface(&oldDepth);
    // Known contents first: the big target blue, depth 1.
    d->SetRenderTarget(0, big);
    d->SetDepthStencilSurface(depth);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    d->SetRenderTarget(0, small);
    d->SetRenderTarget(1, big);
    // The viewport has to be set after the targets, because binding render target 0 resets it to
    // that target's full size.
    D3DVIEWPORT9 vp{0, 0, c.viewport, c.viewport, 0, 1};
    d->SetViewport(&vp);
    EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 0.25f, 0), D3D_OK);
    d->SetRenderTarget(1, nullptr);
    // Binding the big surface as target 0 also resets the viewport to 32x32. Without that, the
    // depth quad below could not reach (24, 24) in the case with the small viewport. Slot 1 is
    // emptied first so that the surface is not bound twice.
    d->SetRenderTarget(0, big);
    std::vector<uint32_t> px = h.Read(big);
    ASSERT_EQ(px.size(), 32u * 32u);
    EXPECT_EQ(px[8 * 32 + 8] & 0xFFFFFF, 0xFF0000u) << "viewport " << c.viewport;
    EXPECT_EQ(px[24 * 32 + 24] & 0xFFFFFF, c.reaches24 ? 0xFF0000u : 0x0000FFu) << "viewport " << c.viewport;
    // Depth: a quad at 0.5 passes only where the clear did not reach.
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    // With LESS, the quad at 0.5 fails against the cleared 0.25 and leaves red, but passes against
    // the old 1.0 and paints green. At (24, 24) the small viewport therefore gives green and the
    // large one red.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    h.Quad(0, 0, 32, 32, 0xFF00FF00, 0.5f);
    px = h.Read(big);
    EXPECT_EQ(px[8 * 32 + 8] & 0xFFFFFF, 0xFF0000u) << "viewport " << c.viewport;
    EXPECT_EQ(px[24 * 32 + 24] & 0xFFFFFF, c.reaches24 ? 0xFF0000u : 0x00FF00u) << "viewport " << c.viewport;
    d->SetRenderTarget(0, back);
    d->SetDepthStencilSurface(oldDepth);
    for (IDirect3DSurface9* s : {small, big, depth, back, oldDepth}) s->Release();
    h.ResetToDefaults();
  }
}

// Returns a 16x16 quad in one colour, or null if the buffer cannot be created. The corners run top
// left, top right, bottom left, bottom right, which suits a strip of two triangles. The caller
// owns the one reference.
IDirect3DVertexBuffer9* QuadBuffer(IDirect3DDevice9* d, D3DCOLOR color) {
  IDirect3DVertexBuffer9* vb = nullptr;
  if (d->CreateVertexBuffer(4 * sizeof(ScreenVertex), 0, qmd3dtest::kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr) != D3D_OK)
    return nullptr;
  ScreenVertex v[4] = {{0, 0, 0.5f, 1, color}, {16, 0, 0.5f, 1, color}, {0, 16, 0.5f, 1, color},
                       {16, 16, 0.5f, 1, color}};
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, v, sizeof v);
  vb->Unlock();
  return vb;
}

TEST(Api, BoundBuffersOutliveTheirLastPublicRelease) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DVertexBuffer9* vb = QuadBuffer(d, 0xFF00FF00);
  ASSERT_NE(vb, nullptr);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* p = nullptr;
  ib->Lock(0, 0, &p, 0);
  // The second triangle is listed as 1, 3, 2 so that it winds the same way as the first, since a
  // triangle list does not alternate its winding as a strip does.
  const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(p, idx, sizeof idx);
  ib->Unlock();
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  d->SetIndices(ib);
  // These releases give up the test's only references, so from here on just the device's bindings
  // keep the two buffers usable for the draw.
  vb->Release();
  ib->Release();
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(h.Pixel(8, 8) & 0xFFFFFF, 0x00FF00u);
  // Unbinding lets them go.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
}

TEST(Api, DrawsWithAMissingStreamDrawNothing) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DVertexBuffer9* vb = QuadBuffer(d, 0xFFFF0000);
  ASSERT_NE(vb, nullptr);
  d->SetFVF(qmd3dtest::kScreenFvf);
  // The offset 4 and stride 20 are both non-zero, so they can be told apart from the zeros passed
  // when the stream is unset.
  d->SetStreamSource(0, vb, 4, 20);
  // Unsetting keeps the offset and stride.
  EXPECT_EQ(d->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
  IDirect3DVertexBuffer9* got = nullptr;
  UINT offset = 0, stride = 0;
  EXPECT_EQ(d->GetStreamSource(0, &got, &offset, &stride), D3D_OK);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(offset, 4u);
  EXPECT_EQ(stride, 20u);
  // A draw without a vertex buffer must report success and leave the target alone.
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // A declaration naming stream 1, which has no buffer.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(elements, &decl), D3D_OK);
  d->SetVertexDeclaration(decl);
  // Stream 0 now has a complete buffer, so the only thing missing is the colour in stream 1. Had
  // the quad been drawn with the buffer's own colour, the pixel below would be red.
  d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(h.Pixel(8, 8) & 0xFFFFFF, 0u);
  // The bindings are cleared before the releases so that the shared device does not hold on to
  // this test's objects.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetVertexDeclaration(nullptr);
  decl->Release();
  vb->Release();
}

// Failed calls leave their out pointer as Direct3D does: cleared by the
// creation calls and most getters, untouched by CreateQuery with a type the
// device does not have and GetBackBuffer past the chain's buffers.
TEST(Api, FailedCallsClearOrKeepTheirOutPointersAsDirect3DDoes) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(d->GetSwapChain(0, &chain), D3D_OK);
  // The first word is no shader version, so creating a pixel shader from it has to fail.
  const DWORD notAShader[] = {0x12345678, 0x0000FFFF};
  using Call = std::function<HRESULT(void**)>;
  // Each call is given something the device must refuse, such as a zero size, a colour format for
  // indices, a depth format for a render target, level 4 of a texture with one level, or back
  // buffer 5. Taking the out pointer as void** lets one loop check all the interfaces.
  struct Case { const char* what; Call call; bool cleared; } cases[] = {
      {"CreateTexture", [&](void** p) {
         return d->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, (IDirect3DTexture9**)p, nullptr);
       }, true},
      {"CreateVertexBuffer", [&](void** p) {
         return d->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, (IDirect3DVertexBuffer9**)p, nullptr);
       }, true},
      {"CreateIndexBuffer", [&](void** p) {
         return d->CreateIndexBuffer(16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, (IDirect3DIndexBuffer9**)p, nullptr);
       }, true},
      {"CreateRenderTarget", [&](void** p) {
         return d->CreateRenderTarget(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, (IDirect3DSurface9**)p,
                                      nullptr);
       }, true},
      {"CreatePixelShader", [&](void** p) { return d->CreatePixelShader(notAShader, (IDirect3DPixelShader9**)p); },
       true},
      {"GetRenderTarget", [&](void** p) { return d->GetRenderTarget(2, (IDirect3DSurface9**)p); }, true},
      {"GetSwapChain", [&](void** p) { return d->GetSwapChain(3, (IDirect3DSwapChain9**)p); }, true},
      {"GetTexture", [&](void** p) { return d->GetTexture(99, (IDirect3DBaseTexture9**)p); }, true},
      {"GetSurfaceLevel", [&](void** p) { return tex->GetSurfaceLevel(4, (IDirect3DSurface9**)p); }, true},
      {"CreateQuery", [&](void** p) { return d->CreateQuery(D3DQUERYTYPE_TIMESTAMPDISJOINT, (IDirect3DQuery9**)p); },
       false},
      {"GetBackBuffer", [&](void** p) {
         return d->GetBackBuffer(0, 5, D3DBACKBUFFER_TYPE_MONO, (IDirect3DSurface9**)p);
       }, false},
      {"IDirect3DSwapChain9::GetBackBuffer", [&](void** p) {
         return chain->GetBackBuffer(5, D3DBACKBUFFER_TYPE_MONO, (IDirect3DSurface9**)p);
       }, false},
  };
  for (const Case& c : cases) {
    // A marker that is only compared, never dereferenced. Starting from null would hide the
    // difference between a cleared pointer and an untouched one.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_NE(c.call(&out), D3D_OK) << c.what;
    EXPECT_EQ(out, c.cleared ? nullptr : reinterpret_cast<void*>(0x1234)) << c.what;
  }
  chain->Release();
  tex->Release();
}

TEST(Api, PaddedRowsSurviveTheTripThroughTheTexture) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  // A default-pool texture keeps no memory copy: the second lock reads GL back.
  struct Case { D3DFORMAT f; UINT bpp; } cases[] = {{D3DFMT_L8, 1}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A8L8, 2}};
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    // A width of 5 makes the rows end off a four-byte boundary, so each row has padding that an
    // upload or read-back could mistake for pixels.
    ASSERT_EQ(h.device->CreateTexture(5, 3, 1, D3DUSAGE_DYNAMIC, c.f, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are rounded up to four bytes: 5 bytes give a pitch of 8 in the one-byte format, and 10
    // bytes give 12 in the two-byte ones.
    ASSERT_EQ(lr.Pitch, (INT)((5 * c.bpp + 3) & ~3u));
    // The pattern gives each byte its own value: rows start 40 apart and hold at most 10 bytes,
    // and the largest value is 2 * 40 + 9 + 1 = 90. A shifted or swapped row therefore cannot
    // compare equal.
    for (UINT y = 0; y < 3; ++y)
      for (UINT b = 0; b < 5 * c.bpp; ++b) static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + b] = (uint8_t)(y * 40 + b + 1);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);  // a second unlock is harmless
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < 3; ++y)
      for (UINT b = 0; b < 5 * c.bpp; ++b)
        EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + b], (uint8_t)(y * 40 + b + 1))
            << "format " << c.f << " row " << y << " byte " << b;
    t->UnlockRect(0);
    t->Release();
  }
}

TEST(Api, BackBuffersLockOnlyWhenMadeLockable) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // Tries a read-only lock and undoes it at once, so the surface is left unlocked whatever the
  // answer.
  auto locks = [](IDirect3DSurface9* s) {
    D3DLOCKED_RECT lr{};
    if (s->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return false;
    s->UnlockRect();
    return true;
  };
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_FALSE(locks(back));
  back->Release();
  // Read-back and screenshots go through GetRenderTargetData instead.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3060C0, 1.0f, 0);
  EXPECT_EQ(h.Pixel(3, 3), 0xFF3060C0u);
  const std::string shot = ::testing::TempDir() + "/lockable-back-buffer.png";
  EXPECT_TRUE(h.Screenshot(shot));
  // D3DX writes into it through a copy as well, keeping what lies outside.
  const uint32_t green[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  // Copies a 2x2 block to (4, 4) up to but not including (6, 6). The source pitch of 8 is two
  // pixels of four bytes. Pixel (3, 3) lies just outside and must keep the clear colour.
  RECT from{0, 0, 2, 2}, to{4, 4, 6, 6};
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(back, nullptr, &to, green, D3DFMT_A8R8G8B8, 8, nullptr, &from, D3DX_FILTER_NONE, 0),
            D3D_OK);
  // The reference has to go before the Reset further down, since Direct3D refuses to reset a
  // device while the application still holds a back buffer.
  back->Release();
  EXPECT_EQ(h.Pixel(4, 4) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(h.Pixel(3, 3), 0xFF3060C0u);

  // Works on a copy, so the harness keeps its own parameters and the second half of the test can
  // start from them again.
  D3DPRESENT_PARAMETERS pp = h.pp;
  pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_TRUE(locks(back));
  back->Release();
  // An additional swap chain follows its own parameters.
  for (bool lockable : {false, true}) {
    D3DPRESENT_PARAMETERS cp = h.pp;
    // The device itself is lockable at this point, so the false case shows that an additional
    // chain does not take the flag over from it.
    cp.Flags = lockable ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(d->CreateAdditionalSwapChain(&cp, &chain), D3D_OK);
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(locks(back), lockable);
    back->Release();
    chain->Release();
  }
  // Undoes the lockable back buffer, because the device is shared with the other tests.
  h.ResetToDefaults();
}

TEST(Api, DeviceCursorNeedsAPowerOfTwoImage) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  EXPECT_EQ(d->ShowCursor(TRUE), FALSE);  // nothing set: stays invisible
  // Returns what the call before it asked for, although no cursor image has been set.
  EXPECT_EQ(d->ShowCursor(FALSE), TRUE);
  // Each side is judged by itself: 16x8 passes without being square, 24x32 fails on its width and
  // 32x3 on its height.
  struct Case { UINT w, h; bool ok; } cases[] = {{32, 32, true}, {16, 8, true}, {24, 32, false}, {32, 3, false}};
  for (const Case& c : cases) {
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(c.w, c.h, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &s, nullptr), D3D_OK);
    EXPECT_EQ(d->SetCursorProperties(0, 0, s) == D3D_OK, c.ok) << c.w << "x" << c.h;
    s->Release();
  }
}

TEST(Api, DeviceCarriesOnAfterItsWindowIsDestroyed) {
  // Uses a device of its own, because destroying the window of the shared one would affect the
  // other tests.
  qmgpu::HeadlessDevice h({16, 16, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0, D3DPRESENT_INTERVAL_IMMEDIATE, "QmDeviceTest"});
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(DestroyWindow(h.window));
  // The window no longer exists, so the harness object must not keep its handle.
  h.window = nullptr;
  IDirect3DDevice9* d = h.device;
  EXPECT_EQ(d->BeginScene(), D3D_OK);
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
  // The triangle covers the upper left half of the 16x16 target. Pixel (1, 1) lies inside it and
  // turns white, while (15, 15) lies beyond the diagonal and keeps the blue of the clear.
  ScreenVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {16, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 16, 0.5f, 1, 0xFFFFFFFF}};
  d->SetFVF(qmd3dtest::kScreenFvf);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
  EXPECT_EQ(d->EndScene(), D3D_OK);
  // Presenting must succeed as well, even though there is no window left to show the image.
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> pixels = h.Read();
  // 16 * 16 pixels. The size is asserted first because the lines below index up to 15 * 16 + 15 =
  // 255.
  ASSERT_EQ(pixels.size(), 256u);
  EXPECT_EQ(pixels[1 * 16 + 1] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixels[15 * 16 + 15] & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
