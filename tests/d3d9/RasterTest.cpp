// Pixel coverage, winding, depth, stencil, clear: Direct3D's rules on GL.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceHarness.h"

using qmd3dtest::Harness;
using qmd3dtest::ScreenVertex;

namespace {

// The colours are opaque, but the tests mask with 0xFFFFFF before comparing, so the alpha byte a
// target stores doesn't matter.
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlack = 0xFF000000;

// The right and bottom edges are exclusive: 1,1 to 5,4 holds x 1..4 and y 1..3, which is 12
// pixels.
bool Inside(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

TEST(Raster, PreTransformedQuadCoversExactlyItsPixels) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The second case fills the whole target and the third is a single pixel, (7, 3), where an error
  // of half a pixel would lose or move everything.
  struct Case { float x0, y0, x1, y1; } cases[] = {{1, 1, 5, 4}, {0, 0, 32, 32}, {7, 3, 8, 4}, {10, 20, 31, 29}};
  for (const Case& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    d->BeginScene();
    h.Quad(c.x0, c.y0, c.x1, c.y1, kRed);
    d->EndScene();
    auto px = h.Read();
    ASSERT_EQ(px.size(), 32u * 32u);
    // Wrong pixels are counted and reported once per quad; checking each pixel on its own could
    // print 1024 failures.
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint32_t want = Inside(x, y, (int)c.x0, (int)c.y0, (int)c.x1, (int)c.y1) ? kRed : kBlack;
        if ((px[y * 32 + x] & 0xFFFFFF) != (want & 0xFFFFFF)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "quad " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
  }
}

TEST(Raster, TopRowIsRowZeroOfTheImage) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  h.device->SetRenderState(D3DRS_LIGHTING, FALSE);
  h.device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  // The quad is one row high, so an upside-down image would put green in row 31 and black in row
  // 0, failing both checks.
  h.Quad(0, 0, 32, 1, kGreen);
  EXPECT_EQ(h.Pixel(5, 0) & 0xFFFFFF, kGreen & 0xFFFFFF);
  EXPECT_EQ(h.Pixel(5, 31) & 0xFFFFFF, 0u);
}

TEST(Raster, CullModesFollowScreenWinding) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetFVF(qmd3dtest::kScreenFvf);
  // Clockwise on screen (y grows downwards), then the same triangle counter-clockwise.
  ScreenVertex cw[3] = {{0, 0, 0.5f, 1, kRed}, {32, 0, 0.5f, 1, kRed}, {0, 32, 0.5f, 1, kRed}};
  // Swapping the last two corners reverses the winding and keeps the area, so both triangles cover
  // (2, 2) and can differ through culling alone.
  ScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
  // The mode names the winding that is thrown away: D3DCULL_CCW leaves the clockwise triangle
  // visible.
  struct Case { DWORD cull; bool cwVisible, ccwVisible; } cases[] = {
      {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
  for (const Case& c : cases) {
    d->SetRenderState(D3DRS_CULLMODE, c.cull);
    for (int which = 0; which < 2; ++which) {
      // Cleared before each draw, or red left by the previous triangle would pass for a visible
      // one.
      d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
      d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, which == 0 ? cw : ccw, sizeof(ScreenVertex));
      bool visible = (h.Pixel(2, 2) & 0xFFFFFF) == (kRed & 0xFFFFFF);
      EXPECT_EQ(visible, which == 0 ? c.cwVisible : c.ccwVisible) << "cull " << c.cull << " winding " << which;
    }
  }
}

TEST(Raster, DepthTestKeepsTheNearerQuad) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The z values are tested against the 0.5 stored by the red quad: 0.3 passes LESSEQUAL, 0.7
  // fails it but passes GREATER. EQUAL needs both quads at 0.5 to yield the same stored depth.
  struct Case { DWORD func; float z; bool secondWins; } cases[] = {
      {D3DCMP_LESSEQUAL, 0.3f, true}, {D3DCMP_LESSEQUAL, 0.7f, false}, {D3DCMP_GREATER, 0.7f, true},
      {D3DCMP_ALWAYS, 0.9f, true}, {D3DCMP_NEVER, 0.1f, false}, {D3DCMP_EQUAL, 0.5f, true}};
  for (const Case& c : cases) {
    // Red must be written whatever function the previous case left behind; after NEVER, for
    // instance, it would otherwise be rejected.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    h.Quad(0, 0, 32, 32, kRed, 0.5f);
    d->SetRenderState(D3DRS_ZFUNC, c.func);
    h.Quad(0, 0, 32, 32, kGreen, c.z);
    EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, (c.secondWins ? kGreen : kRed) & 0xFFFFFF) << "func " << c.func;
  }
}

TEST(Raster, StencilMasksTheSecondDraw) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // With the depth test off, the stencil alone decides which pixels of the second quad appear.
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, kBlack, 1.0f, 0);
  d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // Where the first quad lands, the cleared stencil value 0 is replaced by the reference, 1.
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  d->SetRenderState(D3DRS_STENCILREF, 1);
  // Colour writes are off for the marking pass, so the left half gets a stencil value and no red.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  h.Quad(0, 0, 16, 32, kRed);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // The reference is still 1, so the full-size quad passes in columns 0..15 and fails on the
  // right, where the stencil is 0 and the target stays black.
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  h.Quad(0, 0, 32, 32, kGreen);
  EXPECT_EQ(h.Pixel(4, 4) & 0xFFFFFF, kGreen & 0xFFFFFF);
  EXPECT_EQ(h.Pixel(20, 4) & 0xFFFFFF, 0u);
}

TEST(Raster, ClearStaysInTheViewportAndIgnoresWriteMasks) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  // The viewport covers x 8..17 and y 4..9. The checks below take its first and last pixel and
  // then neighbours just outside its left, right and bottom edges.
  D3DVIEWPORT9 vp{8, 4, 10, 6, 0, 1};
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  EXPECT_EQ(h.Pixel(8, 4) & 0xFFFFFF, kGreen & 0xFFFFFF);
  EXPECT_EQ(h.Pixel(17, 9) & 0xFFFFFF, kGreen & 0xFFFFFF);
  EXPECT_EQ(h.Pixel(7, 4) & 0xFFFFFF, 0u);
  EXPECT_EQ(h.Pixel(18, 9) & 0xFFFFFF, 0u);
  EXPECT_EQ(h.Pixel(8, 10) & 0xFFFFFF, 0u);
  // Scissor narrows it further when enabled; rectangles are clipped to both.
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // The red clear is left with x 10..11 inside the viewport's rows, though its rectangle spans the
  // whole target. (9, 5) is in the viewport but outside the scissor, so it keeps the green of the
  // previous clear.
  RECT sc{10, 0, 12, 32};
  d->SetScissorRect(&sc);
  D3DRECT r{0, 0, 32, 32};
  d->Clear(1, &r, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  EXPECT_EQ(h.Pixel(10, 5) & 0xFFFFFF, kRed & 0xFFFFFF);
  EXPECT_EQ(h.Pixel(9, 5) & 0xFFFFFF, kGreen & 0xFFFFFF);
}

TEST(Raster, MissingDiffuseReadsWhiteAndColoursAreBgra) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  // These vertices carry no colour, and the format set below says so; the triangle has to come out
  // white, not black.
  struct V { float x, y, z, rhw; } v[3] = {{0, 0, 0.5f, 1}, {32, 0, 0.5f, 1}, {0, 32, 0.5f, 1}};
  d->SetFVF(D3DFVF_XYZRHW);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V));
  EXPECT_EQ(h.Pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
  // Three different channel values expose a swapped order: with red and blue exchanged this would
  // read 0x563412.
  h.Quad(0, 0, 32, 32, 0xFF123456);
  EXPECT_LE(qmd3dtest::ColorDistance(h.Pixel(1, 1), 0xFF123456), 1);
}

}  // namespace

namespace {

TEST(Raster, HalfPixelRuleHoldsInsideASubViewport) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The odd width and height put the centre of the viewport at half a pixel, so a rounding error
  // in the mapping would shift the quad's edges.
  D3DVIEWPORT9 vp{8, 6, 17, 13, 0, 1};
  d->SetViewport(&vp);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  h.Quad(10, 9, 14, 12, kRed);  // pre-transformed: screen pixels, not viewport ones
  auto px = h.Read();
  // Both directions count as errors: a red pixel outside the 4x3 block and one missing inside it.
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (((px[y * 32 + x] & 0xFFFFFF) == (kRed & 0xFFFFFF)) != Inside(x, y, 10, 9, 14, 12)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST(Raster, DepthBiasMovesByDepthUnits) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  // Both quads lie at 0.5 and LESS rejects equal depths, so without bias red stays. A bias of
  // -0.001 brings green to about 0.499 and it wins; +0.001 pushes it behind.
  struct Case { float bias; bool secondWins; } cases[] = {{0.0f, false}, {-0.001f, true}, {0.001f, false}};
  for (const Case& c : cases) {
    // The bias is zeroed before the red quad, or the value from the previous case would move the
    // reference depth too.
    d->SetRenderState(D3DRS_DEPTHBIAS, 0);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    h.Quad(0, 0, 32, 32, kRed, 0.5f);
    DWORD bits;
    // The state takes the float's bit pattern in a DWORD; memcpy moves it without breaking the
    // aliasing rules.
    std::memcpy(&bits, &c.bias, 4);
    d->SetRenderState(D3DRS_DEPTHBIAS, bits);
    h.Quad(0, 0, 32, 32, kGreen, 0.5f);
    EXPECT_EQ(h.Pixel(9, 9) & 0xFFFFFF, (c.secondWins ? kGreen : kRed) & 0xFFFFFF) << "bias " << c.bias;
  }
  // A bias smaller than one step of the 24-bit buffer cannot win, a bias of two steps does.
  d->SetRenderState(D3DRS_DEPTHBIAS, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
  h.Quad(0, 0, 32, 32, kRed, 0.5f);
  // 16777216 is 2 to the 24th, so one step is about 0.00000006 and the bias moves green nearer by
  // twice that.
  float twoSteps = -2.0f / 16777216.0f;
  DWORD bits;
  std::memcpy(&bits, &twoSteps, 4);
  d->SetRenderState(D3DRS_DEPTHBIAS, bits);
  h.Quad(0, 0, 32, 32, kGreen, 0.5f);
  EXPECT_EQ(h.Pixel(9, 9) & 0xFFFFFF, kGreen & 0xFFFFFF);
}

}  // namespace

namespace {

// Thousands of draws that each upload their transform: the uniform ring
// moves through its segments on the way, and blocks bound earlier (here the
// alpha test and the texture factor) must survive that.
TEST(Raster, ManyDrawsKeepEveryUniformBlock) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  // Alpha is 0x40 and the colour green. Stage 0 takes both from this factor, so any pixel that
  // gets past the alpha test turns the red target green.
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x4000FF00);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAREF, 0x80);
  // 0x40 is not greater than the reference 0x80. Should the alpha test's values be lost during the
  // loop, a draw could get through and leave green behind.
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);  // every draw is rejected
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  struct V { float x, y, z; } quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  d->SetFVF(D3DFVF_XYZ);
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  // Past a whole lap of the uniform ring (in segments, each entered again
  // only when its last draws are done): the blocks set before the loop must
  // hold after it.
  for (int i = 0; i < 20000; ++i) {
    // The quad alternates between depths 0.5 and 0.75, both within the clip range, so a draw is
    // never dropped for its position.
    m._43 = (i & 1) ? 0.25f : 0.0f;  // a new transform every draw
    d->SetTransform(D3DTS_WORLD, &m);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  }
  EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, kRed & 0xFFFFFF);
  // 0x40 is less than 0x80, so the same quad now passes. Its green also shows that the texture
  // factor set before the loop still reaches the shader.
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);  // now every draw passes
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  EXPECT_EQ(h.Pixel(16, 16) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace

TEST(Raster, PointFillDrawsTheCornersAtThePointSizeAndSolidFillsAgain) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  const float four = 4.0f;
  DWORD size;
  std::memcpy(&size, &four, 4);
  d->SetRenderState(D3DRS_POINTSIZE, size);
  // One program for both fills would leave the points without a size.
  struct Case { DWORD fill; bool inside; } cases[] = {
      {D3DFILL_SOLID, true}, {D3DFILL_POINT, false}, {D3DFILL_SOLID, true}};
  for (const Case& c : cases) {
    d->SetRenderState(D3DRS_FILLMODE, c.fill);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // The solid quad covers pixels 8..23, which leaves (7, 7) out. A 4-pixel point centred on the
    // corner at 8 reaches about two pixels each way and covers it, while (16, 16) is too far from
    // any corner.
    h.Quad(8, 8, 24, 24, kGreen);
    const bool corner = (h.Pixel(7, 7) & 0xFFFFFF) == (kGreen & 0xFFFFFF);  // a 4-pixel point reaches out of the quad
    const bool inside = (h.Pixel(16, 16) & 0xFFFFFF) == (kGreen & 0xFFFFFF);
    EXPECT_EQ(corner, c.fill == D3DFILL_POINT) << "fill " << c.fill;
    EXPECT_EQ(inside, c.inside) << "fill " << c.fill;
  }
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  // 0x3F800000 is the bit pattern of 1.0f, the default point size.
  d->SetRenderState(D3DRS_POINTSIZE, 0x3F800000);
}
