// Textures, render targets, copies, presentation and device loss.
#include <gtest/gtest.h>

#include <d3d9/TestHooks.h>

#include <cstring>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

// Creates textures, surfaces, buffers, queries and swap chains on a Direct3D 9 device, draws or
// copies with them, and checks what comes back. The tests take the device from Harness::Get() and
// stop at once if it is not ok. Results are read as pixels through h.Pixel, by locking a resource,
// or as return codes. A test that binds a texture or buffer unbinds it before the final Release,
// because the device keeps a reference to what is bound and a live default-pool resource makes
// Reset fail.
TEST(Resources, LockPitchesFollowTheFormat) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  // The expected pitch is the row's bytes rounded up to a multiple of 4: five R5G6B5 pixels take
  // 10 bytes and give 12, six A8 pixels give 8. Block formats count 4x4 blocks instead: 16 pixels
  // of DXT1 are 4 blocks of 8 bytes, so 32, and of DXT5 4 blocks of 16, so 64.
  struct Case { D3DFORMAT f; UINT w; INT pitch; } cases[] = {
      // Rows of uncompressed formats are padded to whole DWORDs.
      {D3DFMT_A8R8G8B8, 10, 40}, {D3DFMT_X8R8G8B8, 3, 12}, {D3DFMT_R5G6B5, 10, 20}, {D3DFMT_R5G6B5, 5, 12},
      {D3DFMT_A8, 6, 8},         {D3DFMT_L8, 5, 8},        {D3DFMT_A8L8, 5, 12},   {D3DFMT_A8, 8, 8},
      {D3DFMT_DXT1, 16, 32},     {D3DFMT_DXT5, 16, 64},
      {D3DFMT_DXT3, 4, 16},      {D3DFMT_A4R4G4B4, 8, 16}, {D3DFMT_A16B16G16R16F, 2, 16}};
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    // Zero levels asks for the whole mip chain; only level 0 is locked. The managed pool allows
    // the lock without a dynamic usage flag.
    ASSERT_EQ(h.device->CreateTexture(c.w, 8, 0, 0, c.f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK) << c.f;
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, c.pitch) << "format " << c.f;
    t->UnlockRect(0);
    t->Release();
  }
}

TEST(Resources, RenderToTextureAndStretchRect) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  // GetSurfaceLevel and GetRenderTarget each add a reference, so both surfaces are released at the
  // end along with the texture.
  tex->GetSurfaceLevel(0, &level);
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);
  d->SetRenderTarget(0, level);
  // With no depth surface bound, depth values left by earlier drawing cannot reject the quad.
  d->SetDepthStencilSurface(nullptr);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // SetRenderTarget has set the viewport to the whole 16x16 texture, so this clear covers all of
  // it. The quad then overwrites columns 0 to 7.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  h.Quad(0, 0, 8, 16, 0xFFFF0000);  // left half red, right half blue
  // Copy the texture's left column block onto the back buffer, scaled 2x.
  d->SetRenderTarget(0, back);
  // Black marks what the copy does not touch; the check at x = 16 relies on it.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // The source spans columns 4 to 11, four red and four blue. Doubled, the red ones fill columns 0
  // to 7 of the destination and the blue ones 8 to 15.
  RECT src{4, 0, 12, 8}, dst{0, 0, 16, 16};
  // Point filtering keeps the colour edge sharp, so columns 7 and 8 can be compared exactly; a
  // linear filter could blend them.
  ASSERT_EQ(d->StretchRect(level, &src, back, &dst, D3DTEXF_POINT), D3D_OK);
  EXPECT_EQ(h.Pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(h.Pixel(7, 15) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(h.Pixel(8, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(h.Pixel(15, 15) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(h.Pixel(16, 0) & 0xFFFFFF, 0u);
  // The texture samples with the same row order it was drawn in.
  d->SetTexture(0, tex);
  // SELECTARG1 passes on the first argument alone, which is the texture by default, so no vertex
  // colour enters the result.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Coordinates 0 to 1 over 32 pixels stretch the 16 texels twofold, which puts the edge between
  // red and blue at x = 16.
  struct V { float x, y, z, rhw, u, v; } q[4] = {
      {0, 0, 0.5f, 1, 0, 0}, {32, 0, 0.5f, 1, 1, 0}, {0, 32, 0.5f, 1, 0, 1}, {32, 32, 0.5f, 1, 1, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  EXPECT_EQ(h.Pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(h.Pixel(29, 29) & 0xFFFFFF, 0x0000FFu);
  // The device references a bound texture, so it is unbound first; otherwise the Release below
  // would not free it.
  d->SetTexture(0, nullptr);
  back->Release();
  level->Release();
  tex->Release();
}

TEST(Resources, LossAndResetKeepManagedDropDefault) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9* managed = nullptr;
  IDirect3DTexture9* deflt = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  // This one exists to stand in the way of Reset: default-pool resources must be gone before a
  // device can be reset, managed ones may stay.
  ASSERT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &deflt, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Four 4-byte texels make a 16-byte row with no padding, so the 16 texels can be written as one
  // run. Each gets its own low byte, which shows later whether the contents came back in place.
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.pBits)[i] = 0xFF00FF00u + (uint32_t)i;
  managed->UnlockRect(0);

  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  // After the forced loss the device reports that it is ready for a Reset, while Present still
  // fails as lost.
  qmd3d::ForceDeviceLoss(d);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Reset may write to the structure it is given, so each attempt gets a fresh copy and h.pp stays
  // as it was.
  D3DPRESENT_PARAMETERS pp = h.pp;
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool texture is still alive";
  // This is the last reference, so the texture goes away and the same Reset can now succeed.
  deflt->Release();
  pp = h.pp;
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Element 5 is row 1, column 1 of the 4x4 texture and was written as 0xFF00FF00 + 5.
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[5], 0xFF00FF05u);
  managed->UnlockRect(0);
  // The kept texture still draws.
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Reset returns the device states to their defaults, so lighting, texture and stage operation
  // are set up again for this draw.
  d->SetTexture(0, managed);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  struct V { float x, y, z, rhw, u, v; } q[4] = {
      {0, 0, 0.5f, 1, 0, 0}, {32, 0, 0.5f, 1, 1, 0}, {0, 32, 0.5f, 1, 0, 1}, {32, 32, 0.5f, 1, 1, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  // Each texel covers 8x8 pixels, so pixel (1, 1) shows texel 0, the one whose low byte is 0.
  EXPECT_EQ(h.Pixel(1, 1) & 0xFFFFFF, 0x00FF00u);
  d->SetTexture(0, nullptr);
  managed->Release();
}

TEST(Resources, FrontBufferHoldsWhatWasPresentedWithGammaLeftToTheScreen) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  D3DGAMMARAMP ramp;
  // An inverted ramp makes any use of it on the pixels obvious. Multiplying by 257 spreads 8 bits
  // over 16, so entry 0 is 65535 and entry 255 is 0. Were the ramp applied to the stored image,
  // 0x204060 would read back as 0xDFBF9F.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)((255 - i) * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  D3DGAMMARAMP back;
  d->GetGammaRamp(0, &back);
  EXPECT_EQ(std::memcmp(&ramp, &back, sizeof ramp), 0);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The next frame, a draw first, does not change the front.
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Green and then white go to the back buffer without a Present, so neither may show up in the
  // front buffer data.
  h.Quad(0, 0, 32, 32, 0xFF00FF00);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  IDirect3DSurface9* s = nullptr;
  // GetFrontBufferData needs an A8R8G8B8 destination, and system memory lets the test lock and
  // read it.
  ASSERT_EQ(d->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
  ASSERT_EQ(d->GetFrontBufferData(0, s), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Element 33 is row 1, column 1 of a 32-pixel row. It holds the cleared colour as presented,
  // untouched by the ramp.
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[33], 0xFF204060u);
  s->UnlockRect();
  s->Release();
  // The straight ramp, from 0 to 255 * 257 = 65535, goes back so that the inverted one does not
  // stay on the device.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(i * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

TEST(Resources, BuffersAndIndexedDrawsWithBaseVertex) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Without culling, the winding of the triangles cannot decide whether they appear.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(8 * sizeof(qmd3dtest::ScreenVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                  qmd3dtest::kScreenFvf, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(d->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  qmd3dtest::ScreenVertex* v = nullptr;
  // Offset and size 0 lock the whole buffer. D3DLOCK_DISCARD is allowed because the buffer was
  // created dynamic, and all eight vertices are written afresh.
  ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD), D3D_OK);
  // Vertices 0..3: a quad on the left (red); 4..7: on the right (green).
  for (int q = 0; q < 2; ++q) {
    float x0 = q ? 16.f : 0.f;
    D3DCOLOR c = q ? 0xFF00FF00 : 0xFFFF0000;
    v[q * 4 + 0] = {x0, 0, 0.5f, 1, c};
    v[q * 4 + 1] = {x0 + 16, 0, 0.5f, 1, c};
    v[q * 4 + 2] = {x0, 32, 0.5f, 1, c};
    v[q * 4 + 3] = {x0 + 16, 32, 0.5f, 1, c};
  }
  vb->Unlock();
  WORD* idx = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
  // Two triangles share the diagonal from vertex 1 to vertex 2. The indices name only 0 to 3, so
  // it takes the base vertex to reach the second quad.
  const WORD quad[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(idx, quad, sizeof quad);
  ib->Unlock();
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->SetStreamSource(0, vb, 0, sizeof(qmd3dtest::ScreenVertex));
  d->SetIndices(ib);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Base vertex 4 is added to every index, turning 0..3 into 4..7. The right half becomes green,
  // and the left stays black because the red quad is not read.
  ASSERT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(h.Pixel(4, 4) & 0xFFFFFF, 0u);
  EXPECT_EQ(h.Pixel(20, 4) & 0xFFFFFF, 0x00FF00u);
  // A stream offset picks the same vertices without a base vertex.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // The stream now starts four vertices in, so the strip's vertices 0..3 are again the buffer's
  // 4..7.
  d->SetStreamSource(0, vb, 4 * sizeof(qmd3dtest::ScreenVertex), sizeof(qmd3dtest::ScreenVertex));
  ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(h.Pixel(20, 4) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(h.Pixel(4, 4) & 0xFFFFFF, 0u);
  // Unbinding drops the device's references, so the releases below really free both buffers.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

TEST(Resources, OcclusionQueryCountsSamples) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  q->Issue(D3DISSUE_BEGIN);
  // The quad covers 10 by 5 pixels, which is the 50 samples expected below.
  h.Quad(0, 0, 10, 5, 0xFFFFFFFF);
  q->Issue(D3DISSUE_END);
  // FLUSH waits for the answer: the first call has it, so a caller's poll loop never spins.
  DWORD samples = 0;
  EXPECT_EQ(q->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), S_OK);
  EXPECT_EQ(samples, 50u);
  // The same for an event after a draw.
  IDirect3DQuery9* e = nullptr;
  ASSERT_EQ(d->CreateQuery(D3DQUERYTYPE_EVENT, &e), D3D_OK);
  h.Quad(0, 0, 32, 32, 0xFFFFFFFF);
  // An event query has no beginning; issuing its end marks the point in the command stream that it
  // waits for.
  e->Issue(D3DISSUE_END);
  BOOL done = FALSE;
  EXPECT_EQ(e->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_OK);
  EXPECT_TRUE(done);
  e->Release();
  q->Release();
}

}  // namespace

namespace {

TEST(Resources, DxtTexturesUploadAsS3tcBlocks) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9* t = nullptr;
  // An 8x8 DXT1 level is two by two blocks of 8 bytes each.
  ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Four blocks: red, green / blue, white (both end colours equal, every index 0).
  const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (int b = 0; b < 4; ++b) {
    // The pitch spans one row of blocks, not of pixels. Block 3 lies in block row 1, column 1, at
    // one pitch plus 8 bytes.
    uint8_t* block = static_cast<uint8_t*>(lr.pBits) + (b / 2) * lr.Pitch + (b % 2) * 8;
    // A DXT1 block starts with two 16-bit 5-6-5 colours, followed by 4 bytes of 2-bit indices.
    // Index 0 picks the first colour in either block mode, so equal end colours do no harm.
    std::memcpy(block, &colours[b], 2);
    std::memcpy(block + 2, &colours[b], 2);
    std::memset(block + 4, 0, 4);
  }
  t->UnlockRect(0);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetTexture(0, t);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  struct V { float x, y, z, rhw, u, v; } q[4] = {
      {0, 0, 0.5f, 1, 0, 0}, {32, 0, 0.5f, 1, 1, 0}, {0, 32, 0.5f, 1, 0, 1}, {32, 32, 0.5f, 1, 1, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  // Each block fills a 16x16 quarter of the target. The probes lie well inside the quarters, away
  // from the edges between blocks.
  EXPECT_EQ(h.Pixel(4, 4) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(h.Pixel(28, 4) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(h.Pixel(4, 28) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(h.Pixel(28, 28) & 0xFFFFFF, 0xFFFFFFu);
  d->SetTexture(0, nullptr);
  t->Release();
}

// A lock of part of a default-pool texture reads back and writes only its
// rows: what lies outside the rectangle keeps its earlier contents.
TEST(Resources, PartialLocksOfDefaultPoolTexturesKeepTheRest) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  // The pixel case covers 6 columns and 2 rows; the DXT1 case covers 2 blocks in a single block
  // row.
  struct Case {
    D3DFORMAT format;
    UINT bytes;  // per pixel, or per 4x4 block
    RECT rect;   // block-aligned for DXT
  } cases[] = {
      {D3DFMT_A8R8G8B8, 4, {3, 5, 9, 7}},
      {D3DFMT_DXT1, 8, {4, 8, 12, 12}},
  };
  for (const Case& c : cases) {
    const bool dxt = c.format == D3DFMT_DXT1;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(h.device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, c.format, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    const UINT units = dxt ? 4 : 16;  // rows and columns of pixels or blocks
    // Fills the whole level, or just the rectangle, with one byte value. A failed ASSERT in here
    // leaves only the lambda, not the test.
    auto fill = [&](const RECT* r, uint8_t value, DWORD flags) {
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(t->LockRect(0, &lr, r, flags), D3D_OK);
      UINT w = r ? (UINT)(r->right - r->left) / (dxt ? 4 : 1) : units;
      UINT hgt = r ? (UINT)(r->bottom - r->top) / (dxt ? 4 : 1) : units;
      // pBits points at the top left of the locked rectangle, so rows count from 0 there. Only the
      // row's own bytes are set: for the DXT1 rectangle 2 blocks * 8 = 16, never the rest of the
      // pitch.
      for (UINT y = 0; y < hgt; ++y) std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, value, w * c.bytes);
      t->UnlockRect(0);
    };
    // Discarding is fine here because everything is rewritten. The partial fill passes no flag,
    // since the 0x11 bytes around it must survive.
    fill(nullptr, 0x11, D3DLOCK_DISCARD);
    fill(&c.rect, 0x22, 0);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int wrong = 0;
    for (UINT y = 0; y < units; ++y)
      for (UINT x = 0; x < units * c.bytes; ++x) {
        // Turns a byte position back into a pixel position. For DXT1, byte 8 of block row 2 gives
        // px = 8 / 8 * 4 = 4 and py = 8, the rectangle's top left corner.
        const UINT px = x / c.bytes * (dxt ? 4 : 1), py = y * (dxt ? 4 : 1);
        const bool inside = (LONG)px >= c.rect.left && (LONG)px < c.rect.right && (LONG)py >= c.rect.top &&
                            (LONG)py < c.rect.bottom;
        // Mismatches are counted so that a failure gives one message per format instead of one per
        // byte.
        wrong += static_cast<uint8_t*>(lr.pBits)[y * lr.Pitch + x] != (inside ? 0x22 : 0x11);
      }
    t->UnlockRect(0);
    EXPECT_EQ(wrong, 0) << "format " << c.format;
    t->Release();
  }
}

TEST(Resources, AdditionalSwapChainPresentsItsOwnImage) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // A popup without a border has a client area as large as the window, 16x8.
  HWND other = CreateWindowExA(0, "QmDeviceTest", "second", WS_POPUP, 40, 0, 16, 8, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(other, nullptr);
  // The back buffer size is left at 0, so it comes from the client area of the window, and
  // creation writes it back into pp.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = other;
  IDirect3DSwapChain9* sc = nullptr;
  ASSERT_EQ(d->CreateAdditionalSwapChain(&pp, &sc), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 16u);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(sc->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  // The device's own target is kept so that it can be put back before the chain goes away.
  IDirect3DSurface9* main = nullptr;
  d->GetRenderTarget(0, &main);
  d->SetRenderTarget(0, bb);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  EXPECT_EQ(sc->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  IDirect3DSurface9* front = nullptr;
  ASSERT_EQ(d->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
  ASSERT_EQ(sc->GetFrontBufferData(front), D3D_OK);
  D3DLOCKED_RECT lr;
  front->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[3], 0xFF00FF00u);
  front->UnlockRect();
  front->Release();
  // Restoring the target makes the device let go of bb. The chain is then released before its
  // window is destroyed.
  d->SetRenderTarget(0, main);
  main->Release();
  bb->Release();
  sc->Release();
  DestroyWindow(other);
}

}  // namespace

namespace {

TEST(Resources, DrawsPastTheEndOfABufferAreRefused) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DVertexBuffer9* vb = nullptr;
  // Six vertices hold exactly two triangles, so one vertex more in any draw is past the end.
  ASSERT_EQ(d->CreateVertexBuffer(6 * sizeof(qmd3dtest::ScreenVertex), 0, qmd3dtest::kScreenFvf, D3DPOOL_MANAGED,
                                  &vb, nullptr),
            D3D_OK);
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->SetStreamSource(0, vb, 0, sizeof(qmd3dtest::ScreenVertex));
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  // Starting at vertex 1, two triangles need vertices 1 to 6, but the last one is 5.
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3DERR_INVALIDCALL);
  // An offset of one vertex leaves five in the stream, so even a draw from 0 no longer fits.
  d->SetStreamSource(0, vb, sizeof(qmd3dtest::ScreenVertex), sizeof(qmd3dtest::ScreenVertex));
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  d->SetIndices(ib);
  d->SetStreamSource(0, vb, 0, sizeof(qmd3dtest::ScreenVertex));
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);
  // Base vertex 3 moves the stated range of 6 vertices to 3..8. In the next call the vertices fit,
  // but indices 3..8 run past the 6 in the index buffer.
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 0, 6, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 3, 2), D3DERR_INVALIDCALL);
  d->SetStreamSource(0, nullptr, 0, 0);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);  // no stream: nothing drawn, no error
  d->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}

}  // namespace
