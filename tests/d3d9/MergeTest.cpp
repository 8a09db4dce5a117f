// Draws the device merges into one GL draw give what they give one by one.
#include <gtest/gtest.h>

#include <d3d9/TestHooks.h>

#include <functional>
#include <vector>

#include "DeviceHarness.h"

using qmd3dtest::Harness;
using qmd3dtest::ScreenVertex;

namespace {

// Eight overlapping half-transparent quads of different colours, blended:
// any change of order or a lost or doubled triangle shows in the pixels.
struct Scene {
  // Both pointers stay null until Make fills them, which lets the destructor clean up after a
  // partly failed Make.
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // Makes room for 8 quads of 4 vertices, 32 in all, and 6 indices each, 48 of two bytes. On
  // failure it returns false and leaves a buffer already made to the destructor.
  bool Make(IDirect3DDevice9* d) {
    if (FAILED(d->CreateVertexBuffer(32 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, qmd3dtest::kScreenFvf,
                                     D3DPOOL_MANAGED, &vb, nullptr)) ||
        FAILED(d->CreateIndexBuffer(48 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr)))
      return false;
    ScreenVertex* v = nullptr;
    vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    for (int q = 0; q < 8; ++q) {
      // Each quad is 10 by 12 and starts 3 right and 2 down from the one before. Quad 0 covers (2,
      // 1) to (12, 13) and quad 1 (5, 3) to (15, 15), so neighbours overlap and blending order
      // matters.
      const float x0 = 2.0f + 3.0f * q, y0 = 1.0f + 2.0f * q, x1 = x0 + 10, y1 = y0 + 12;
      // Alpha is 0x80 throughout, and blue differs for each quad. For q = 5, red is 0x40 * 1,
      // green is 0 and blue is 0xFF - 0xA0 = 0x5F, giving 0x8040005F.
      const D3DCOLOR c = 0x80000000u | (0x40u * (q & 3) << 16) | (0x30u * (q % 5) << 8) | (0xFFu - 0x20u * q);
      v[q * 4 + 0] = {x0, y0, 0.5f, 1, c};
      v[q * 4 + 1] = {x1, y0, 0.5f, 1, c};
      v[q * 4 + 2] = {x0, y1, 0.5f, 1, c};
      v[q * 4 + 3] = {x1, y1, 0.5f, 1, c};
    }
    vb->Unlock();
    WORD* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    for (int q = 0; q < 8; ++q) {
      // Quad 1 gets 4, 5, 6 and 5, 7, 6: two triangles with the same winding that share the edge
      // from 5 to 6.
      const WORD b = (WORD)(q * 4), quad[6] = {b, (WORD)(b + 1), (WORD)(b + 2), (WORD)(b + 1), (WORD)(b + 3), (WORD)(b + 2)};
      for (int k = 0; k < 6; ++k) idx[q * 6 + k] = quad[k];
    }
    ib->Unlock();
    return true;
  }
  ~Scene() {
    if (vb) vb->Release();
    if (ib) ib->Release();
  }
};

using Step = std::function<void(IDirect3DDevice9*)>;

// Quad q of the index buffer as an indexed list draw.
Step Quads(int first, int count, INT base = 0) {
  // The base is added to each index, so it shifts the drawn quad by base / 4. Quads(1, 1, 12)
  // reads indices 6 to 11, which name vertices 4 to 7, and so draws vertices 16 to 19, quad 4. The
  // vertex count shrinks by the base to stay within the 32 vertices.
  return [=](IDirect3DDevice9* d) { d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, 32 - base, first * 6, count * 2); };
}

// Runs each case twice from the same starting state. The first pass reads the target after every
// step, which forces separate draws; the second leaves the device free to merge. Pixels and sample
// counts must match, and the GL draw count of the second pass shows whether merging took place.
TEST(Merge, MergedDrawsGiveTheSamePixelsAndSamplesAsSeparateOnes) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  Scene scene;
  ASSERT_TRUE(scene.Make(d));
  IDirect3DQuery9* query = nullptr;
  ASSERT_EQ(d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint64_t glDraws;  // when merged
  } cases[] = {
      {"ranges that follow each other", {Quads(0, 2), Quads(2, 3), Quads(5, 3)}, 1},
      {"ranges that do not", {Quads(4, 2), Quads(0, 1), Quads(7, 1)}, 1},
      {"other base vertices", {Quads(0, 1), Quads(0, 1, 8), Quads(1, 1, 12)}, 1},
      {"a state change in between",
       {Quads(0, 2), [](IDirect3DDevice9* dev) { dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE); }, Quads(2, 2)},
       2},
      {"the same state set again in between",
       {Quads(0, 2), [](IDirect3DDevice9* dev) { dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA); },
        Quads(2, 2)},
       1},
      {"a different primitive type",
       {Quads(0, 2),
        [](IDirect3DDevice9* dev) { dev->DrawIndexedPrimitive(D3DPT_LINELIST, 0, 0, 32, 12, 6); }, Quads(3, 2)},
       3},
      {"strips, which would join their ends",
       {[](IDirect3DDevice9* dev) { dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); },
        [](IDirect3DDevice9* dev) { dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2); }},
       2},
      {"array lists that follow each other",
       {[](IDirect3DDevice9* dev) { dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3); },
        [](IDirect3DDevice9* dev) { dev->DrawPrimitive(D3DPT_TRIANGLELIST, 9, 4); }},
       1},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels[2];
    DWORD samples[2] = {};
    uint64_t draws[2] = {};
    for (int merged = 0; merged < 2; ++merged) {
      // State is set afresh for each pass because a step may change it: one case leaves the
      // destination blend at ONE, which would spoil the next pass.
      d->SetRenderState(D3DRS_LIGHTING, FALSE);
      d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      d->SetFVF(qmd3dtest::kScreenFvf);
      d->SetStreamSource(0, scene.vb, 0, sizeof(ScreenVertex));
      d->SetIndices(scene.ib);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
      // The query spans all steps of the pass, so a triangle lost or drawn twice changes the
      // sample count even where the pixels happen to agree.
      query->Issue(D3DISSUE_BEGIN);
      const uint64_t before = qmd3d::GlDrawCount(d);
      for (const Step& s : c.steps) {
        s(d);
        // Reading the target issues what the device held back: one GL draw per step.
        if (!merged) h.Read();
      }
      query->Issue(D3DISSUE_END);
      // Taken after the query has ended and before any read-back of the merged pass, so ending the
      // query must already have issued the draws held back.
      draws[merged] = qmd3d::GlDrawCount(d) - before;
      ASSERT_EQ(query->GetData(&samples[merged], sizeof(DWORD), D3DGETDATA_FLUSH), S_OK);
      pixels[merged] = h.Read();
    }
    EXPECT_EQ(pixels[1], pixels[0]) << c.what;
    EXPECT_EQ(samples[1], samples[0]) << c.what;
    // Guards against a case that draws nothing, in which both passes would agree for no good
    // reason.
    EXPECT_GT(samples[0], 0u) << c.what;
    EXPECT_EQ(draws[1], c.glDraws) << c.what;
  }
  // The harness device is shared and outlives the scene, so the buffers are unbound before the
  // scene's destructor releases them.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
  query->Release();
}

}  // namespace
