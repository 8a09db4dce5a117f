// Direct3D 9 rules of vs.1.x and ps.1.x code that the translation must keep,
// through the real device: register range, address register rounding,
// projected texture reads, co-issued cnd, fog and point state with shaders,
// flat shading into a pixel shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DeviceFixture.h"

namespace {

using shtest::ColorNear;
using shtest::kSize;

DWORD F2DW(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}
// Opaque grey from a level held to [0, 1], rounded to the nearest step: 0.5 * 255 = 127.5 gives
// 0x80. Expected values above 1 thus come out as white, as a saturated output does.
D3DCOLOR Gray(float v) {
  const DWORD b = DWORD(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  return 0xFF000000u | b << 16 | b << 8 | b;
}

// The members must stay in the order and sizes that kTVertexFvf declares, since the device reads
// the array as raw bytes.
struct TVertex {  // pre-transformed, two colours
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
};
constexpr DWORD kTVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

struct ClipVertex {  // clip-space position for pass-through vertex shaders
  float x, y, z, w;
};

// Adds quads and points with fixed layouts to the device fixture, and undoes the render states
// these tests change. The helpers set the vertex format they need, except DrawPoint and
// PointWidth, whose callers must set one that matches the vertex type.
class ShaderRules : public shtest::DeviceShaders {
 protected:
  // Runs after a failed test too, and dev_ may be null if there was no device to set up. A test
  // that changes a state not covered here has to put it back itself.
  void TearDown() override {
    if (dev_) {
      const D3DRENDERSTATETYPE states[] = {D3DRS_FOGENABLE,   D3DRS_FOGTABLEMODE,     D3DRS_FOGVERTEXMODE,
                                           D3DRS_SHADEMODE,   D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE};
      // Paired with states by index, so a new entry needs its default at the same place.
      const DWORD defaults[] = {FALSE, D3DFOG_NONE, D3DFOG_NONE, D3DSHADE_GOURAUD, FALSE, FALSE};
      for (size_t i = 0; i < std::size(states); ++i) dev_->SetRenderState(states[i], defaults[i]);
      dev_->SetRenderState(D3DRS_POINTSIZE, F2DW(1));
      dev_->SetRenderState(D3DRS_POINTSIZE_MIN, F2DW(1));
      dev_->SetRenderState(D3DRS_POINTSIZE_MAX, F2DW(64));
      // The tests project stages 0 and 1; a flag left behind would make a later texture read
      // divide.
      for (DWORD s = 0; s < 4; ++s) dev_->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    shtest::DeviceShaders::TearDown();
  }

  // A whole-target quad of pre-transformed vertices, both colours white.
  D3DCOLOR DrawWhiteQuad(int x = kSize / 2, int y = kSize / 2) {
    // The pre-transformed format carries positions in target pixels, from 0 to kSize. Both colours
    // are 1, so in the pixel shader v0 and v1 are 1 in every component.
    dev_->SetFVF(kTVertexFvf);
    const float s = float(kSize);
    const TVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0xFFFFFFFF},
                             {s, 0, 0.5f, 1, 0xFFFFFFFF, 0xFFFFFFFF},
                             {0, s, 0.5f, 1, 0xFFFFFFFF, 0xFFFFFFFF},
                             {s, s, 0.5f, 1, 0xFFFFFFFF, 0xFFFFFFFF}};
    return Draw(quad, x, y);
  }
  // A clip-space quad over the target for `mov oPos, v0` shaders; z / w from
  // zTop (top edge, w 1) to zBottom (bottom edge, w wBottom).
  void DrawClipQuad(float zTop = 0.5f, float zBottom = 0.5f, float wBottom = 1) {
    // The bottom vertices are multiplied by their w, so after the divide the quad covers the same
    // area whatever w is: with wBottom 3 and zBottom 1, (-3, -3, 3, 3) lands on (-1, -1, 1). Only
    // the interpolation between the edges can then differ.
    dev_->SetFVF(D3DFVF_XYZW);
    const float b = wBottom;
    const ClipVertex quad[4] = {
        {-1, 1, zTop, 1}, {1, 1, zTop, 1}, {-b, -b, zBottom * b, b}, {b, -b, zBottom * b, b}};
    Draw(quad);
  }
  // One point at the target's centre; returns the lit width of its middle row.
  template <typename V>
  int PointWidth(const V& point) {
    DrawPoint(point);
    std::vector<uint32_t> px = qmgpu::ReadSurface(dev_);
    int n = 0;
    // Counts every pixel whose colour is not black and ignores alpha, which the clear sets to
    // 0xFF. The shader must therefore draw a visible colour. An empty readback counts as width 0,
    // which no case expects.
    for (UINT x = 0; x < kSize && !px.empty(); ++x) n += (px[kSize / 2 * kSize + x] & 0xFFFFFF) != 0;
    return n;
  }
  template <typename V>
  void DrawPoint(const V& point) {
    // Clears to black first, so that PointWidth and the probes see this point and nothing of an
    // earlier draw. V's size is also the stride, so V must hold exactly what the current vertex
    // format describes.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    dev_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(V));
    dev_->EndScene();
  }
};

// ---- ps.1.1-1.3 arithmetic range ---------------------------------------------------------
TEST_F(ShaderRules, Ps1xRegistersHoldEight) {
  // DrawWhiteQuad makes v0 and v1 equal to 1, so each sum starts at 2. In the second row the
  // doublings reach 16, held to 8, and 8 / 16 shows 0.5 where an unlimited register would show
  // white. In the third, -2 * 0.25 + 1 = 0.5, while a floor of -1 would give 0.75.
  const struct {
    const char* code;
    float expected;  // grey level, from the rule: registers hold [-8, 8], inputs [0, 1], output saturated
  } cases[] = {
      {"add r0, v0, v1\nmul r0, r0, c0", 2 * 0.25f},
      {"add r0, v0, v1\nadd r0, r0, r0\nadd r0, r0, r0\nadd r0, r0, r0\nmul r0, r0, c1", 8 * 0.0625f},  // 16 -> 8
      {"add r1, -v0, -v1\nmul r1, r1, c0\nadd r0, r1, v0", -2 * 0.25f + 1},
      {"add_x4 r1, v0, v1\nmul r0, r1, c1", 8 * 0.0625f},
      {"add r0, v0, v1", 1},  // the output saturates
      {"mul r0, c2, c0", 0.25f},  // constants still hold [-1, 1] (c2 is 3)
  };
  // Loads c0 = 0.25, c1 = 1 / 16 and c2 = 3 in the colour channels. The first argument selects the
  // pixel shader's registers; false selects the vertex shader's.
  Constants(true, 0, {0.25f, 0.25f, 0.25f, 1, 0.0625f, 0.0625f, 0.0625f, 1, 3, 3, 3, 1});
  for (const char* version : {"ps.1.1", "ps.1.2", "ps.1.3"})
    for (const auto& c : cases) {
      UsePixelShader(Assemble(std::string(version) + "\n" + c.code + "\n"));
      EXPECT_TRUE(ColorNear(DrawWhiteQuad(), Gray(c.expected), 1)) << version << "\n" << c.code;
    }
}

TEST_F(ShaderRules, Ps1xColourInputsArriveSaturated) {
  UseVertexShader(Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oD1, c0\n"));
  // Both output colours get 2. Held to 1 before the pixel shader they add to 2, and a quarter of
  // that is 0.5; passed on as they are they would give 4 * 0.25 = 1, white.
  Constants(false, 0, {2, 2, 2, 2});
  Constants(true, 0, {0.25f, 0.25f, 0.25f, 1});
  UsePixelShader(Assemble("ps.1.1\nadd r0, v0, v1\nmul r0, r0, c0\n"));
  DrawClipQuad();
  EXPECT_TRUE(ColorNear(Pixel(kSize / 2, kSize / 2), Gray(2 * 0.25f), 1));
}

// ---- vs.1.1 address register ----------------------------------------------------------
TEST_F(ShaderRules, MovToA0FloorsInVs11) {
  // The offset of 8 keeps the index inside the filled registers for the negative values too.
  UseVertexShader(Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov a0.x, c20.x\nmov oD0, c[a0.x + 8]\n"));
  UsePixelShader(Assemble("ps.1.1\nmov r0, v0\n"));
  // Register n holds n / 16 in red, so the colour of the quad tells which register was read.
  std::vector<float> regs;
  for (int i = 0; i < 16; ++i) regs.insert(regs.end(), {float(i) / 16, 0, 0, 1});
  Constants(false, 0, regs);
  // The values separate floor from rounding and from truncation: -2.4 must give -3 and so c5, red
  // 80, where both others give -2 and c6. 1.6 must give 1, where rounding gives 2.
  for (float v : {-2.4f, 1.6f, -0.5f, 0.999f, 2.0f, -1.0f}) {
    // c20 lies past the sixteen registers of the table, so changing the address leaves the table
    // alone.
    Constants(false, 20, {v, 0, 0, 0});
    DrawClipQuad();
    const int reg = 8 + int(std::floor(v));
    const DWORD red = DWORD(std::lround(float(reg) / 16 * 255));
    EXPECT_TRUE(ColorNear(Pixel(kSize / 2, kSize / 2), 0xFF000000u | red << 16, 1)) << "a0.x from " << v;
  }
}

// ---- Projected tex, texbem --------------------------------------------------------------
TEST_F(ShaderRules, ProjectedTexDividesByTheCountsLastComponent) {
  // Both coordinate sets have four components, matching the two TEXCOORDSIZE4 flags below, so that
  // one layout serves every COUNT flag.
  struct V {
    float x, y, z, rhw, t0[4], t1[4];
  };
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1));
  // All four corners get the same coordinates, which makes the read constant over the quad and the
  // checked pixel independent of position. The reference-to-array parameters fix the length at
  // four floats, the 16 bytes copied.
  auto draw = [&](const float (&t0)[4], const float (&t1)[4]) {
    const float s = float(kSize);
    V quad[4] = {{0, 0, 0.5f, 1, {}, {}}, {s, 0, 0.5f, 1, {}, {}}, {0, s, 0.5f, 1, {}, {}}, {s, s, 0.5f, 1, {}, {}}};
    for (V& v : quad) {
      std::memcpy(v.t0, t0, 16);
      std::memcpy(v.t1, t1, 16);
    }
    return Draw(quad);
  };
  const D3DCOLOR red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
  // The checker's texel (u, v): (0,0) red, (1,0) green, (0,1) blue, (1,1) white.
  const struct {
    DWORD flags;
    float coord[4];
    D3DCOLOR expected;
  } texCases[] = {
      {D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, {0.5f, 1.5f, 2, 4}, blue},   // (0.25, 0.75)
      {D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, {0.5f, 1.5f, 2, 4}, red},    // (0.125, 0.375)
      {D3DTTFF_COUNT2 | D3DTTFF_PROJECTED, {1.5f, 2, 9, 9}, green},     // (0.75, 1): v wraps to 0
      {D3DTTFF_COUNT3, {0.75f, 0.75f, 2, 4}, white},                    // not projected
  };
  UsePixelShader(Assemble("ps.1.1\ntex t0\nmov r0, t0\n"));
  Checker(0);
  const float none[4] = {};
  for (const auto& c : texCases) {
    dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    EXPECT_TRUE(ColorNear(draw(c.coord, none), c.expected)) << "flags " << c.flags;
  }
  dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

  // texbem on a projected stage divides before the perturbation (du 0.5;
  // blue 1 is texbeml's luminance, scale 1).
  Solid(0, 0xFF8000FF);
  // Stage 1 is the texture that texbem reads; stage 0 is the solid source of the offset. Its red
  // 0x80 is 128 / 255, about 0.5, and its green is 0, so only u moves.
  Checker(1);
  // Identity matrix, so the offset is added as it is. Luminance scale 1 and offset 0 leave the
  // texbeml colour unchanged for a blue of 1.
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, F2DW(1));
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, F2DW(0));
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, F2DW(0));
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, F2DW(1));
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, F2DW(1));
  dev_->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, F2DW(0));
  // These numbers show the order of the steps. Dividing first gives (0.125, 0.75) + (0.5, 0) =
  // (0.625, 0.75), white; adding first would give (0.75, 1.5) / 2 = (0.375, 0.75), blue.
  const float bumpCoord[4] = {0.25f, 1.5f, 2, 4};
  const struct {
    const char* op;
    DWORD flags;
    D3DCOLOR expected;
  } bemCases[] = {
      {"texbem", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, white},  // (0.125, 0.75) + (0.5, 0)
      {"texbem", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, green},  // (0.0625, 0.375) + (0.5, 0)
      {"texbeml", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, white},
  };
  // t0 may be all zeros, because stage 0 has one colour everywhere.
  for (const auto& c : bemCases) {
    UsePixelShader(Assemble(std::string("ps.1.1\ntex t0\n") + c.op + " t1, t0\nmov r0, t1\n"));
    dev_->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    EXPECT_TRUE(ColorNear(draw(none, bumpCoord), c.expected)) << c.op << " flags " << c.flags;
  }
}

// ---- Co-issued cnd --------------------------------------------------------------------
// With a vertex shader the coordinate comes from the shader whole: a
// projected read divides by its fourth component whatever the count says,
// in ps.1.x tex and in the fixed-function stages alike.
TEST_F(ShaderRules, ProjectedReadsWithAVertexShaderDivideByW) {
  // The coordinate comes from c1 and not from the vertices, so the quad needs positions only and
  // each case just loads a constant.
  UseVertexShader(Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oT0, c1\n"));
  dev_->SetFVF(D3DFVF_XYZW);
  Checker(0);
  // For the draws without a pixel shader: stage 0 passes its first argument on, without
  // multiplying in the diffuse colour.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  const ClipVertex quad[4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
  const D3DCOLOR red = 0xFFFF0000;
  // The checker's texel (u, v): (0,0) red, (1,0) green, (0,1) blue, (1,1) white.
  const struct {
    DWORD flags;
    float coord[4];
  } cases[] = {
      {D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, {0.5f, 1.5f, 2, 4}},  // (0.125, 0.375)
      {D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, {0.5f, 1.5f, 2, 4}},  // by z it would be blue
      {D3DTTFF_COUNT2 | D3DTTFF_PROJECTED, {1.5f, 2, 9, 5}},     // (0.3, 0.4); by y green
  };
  // Runs the same coordinates through a ps.1.1 tex and through the fixed-function stage, which
  // must agree.
  for (bool shader : {true, false}) {
    if (shader) UsePixelShader(Assemble("ps.1.1\ntex t0\nmov r0, t0\n"));
    else dev_->SetPixelShader(nullptr);
    for (const auto& c : cases) {
      Constants(false, 1, {c.coord[0], c.coord[1], c.coord[2], c.coord[3]});
      dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
      EXPECT_TRUE(ColorNear(Draw(quad), red)) << (shader ? "ps.1.1" : "fixed function") << " flags " << c.flags;
    }
  }
  // TearDown does not reset the stage operations, so they are set again here.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

TEST_F(ShaderRules, CoissuedCndOnAlphaChoosesByR0Alpha) {
  // c1.a is the condition (into r0.a), c2.a and c3.a the choices; the result's
  // alpha is shown as grey.
  const struct {
    // The programs end by copying r1.a to all of r0, so the choice made in alpha can be checked as
    // a grey level. The pairs put the cnd beside an unrelated mov, beside a second cnd on rgb, or
    // leave it on its own.
    const char* code;
    float c1;
    // A negative value means that c1 itself is the condition, so only the row that computes one
    // has to fill this in.
    float condition = -1;  // r0.a when the pair runs, when not c1 itself
  } cases[] = {
      {"mov r0, c1\nmov r1.rgb, c0\n+cnd r1.a, r0.a, c2, c3\nmov r0.rgb, r1.a\n+mov r0.a, r1.a", 0.75f},
      {"mov r0, c1\nmov r1.rgb, c0\n+cnd r1.a, r0.a, c2, c3\nmov r0.rgb, r1.a\n+mov r0.a, r1.a", 0.25f},
      {"mov r0, c1\ncnd r1.rgb, r0.a, c2, c3\n+cnd r1.a, r0.a, c2, c3\nmov r0.rgb, r1.a\n+mov r0.a, r1.a", 0.75f},
      {"mov r0, c1\ncnd r1.rgb, r0.a, c2, c3\n+cnd r1.a, r0.a, c2, c3\nmov r0.rgb, r1.a\n+mov r0.a, r1.a", 0.25f},
      {"mov r0, c1\ncnd r1.a, r0.a, c2, c3\nmov r0.rgb, r1.a\n+mov r0.a, r1.a", 0.25f},
      // The condition computed past 1 (4 x 0.4 - 1 = 0.6) before the pair.
      {"add r0.a, c1, c1\nadd r0.a, r0, r0\nsub r0.a, r0, c4\nmov r1.rgb, c0\n+cnd r1.a, r0.a, c2, c3\n"
       "mov r0.rgb, r1.a\n+mov r0.a, r1.a",
       0.4f, 4 * 0.4f - 1},
  };
  for (const char* version : {"ps.1.1", "ps.1.3"})
    for (const auto& c : cases) {
      // Only alpha matters: c1.a is the input, c2.a = 0.8 and c3.a = 0.4 are the two choices, and
      // c4.a = 1 is what the last row subtracts.
      Constants(true, 0, {0, 0, 0, 0, 0, 0, 0, c.c1, 0, 0, 0, 0.8f, 0, 0, 0, 0.4f, 0, 0, 0, 1});
      UsePixelShader(Assemble(std::string(version) + "\n" + c.code + "\n"));
      // Above 0.5 the first choice, 0.8, must win. In the last row 0.4 is doubled twice to 1.6,
      // less 1 is 0.6, so 0.8 shows; a register that stopped at 1 would leave 0 and pick 0.4.
      const float condition = c.condition < 0 ? c.c1 : c.condition;
      EXPECT_TRUE(ColorNear(DrawWhiteQuad(), Gray(condition > 0.5f ? 0.8f : 0.4f), 1))
          << version << "\n" << c.code << "\ncondition " << condition;
    }
}

// ---- Flat shading ---------------------------------------------------------------------
TEST_F(ShaderRules, FlatShadingTakesTheFirstVertexOfEachTriangle) {
  const float s = float(kSize);
  // Four different colours, so that interpolation or the wrong source vertex cannot match. The
  // strip's first triangle must show vertex 0, red, and its second vertex 1, green, hence the
  // lookup by triangle number.
  const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  const TVertex tquad[4] = {{0, 0, 0.5f, 1, colours[0], 0}, {s, 0, 0.5f, 1, colours[1], 0},
                            {0, s, 0.5f, 1, colours[2], 0}, {s, s, 0.5f, 1, colours[3], 0}};
  // Clip-space twin of TVertex with one colour, in the order position, diffuse that its vertex
  // format declares.
  struct CV {
    float x, y, z, w;
    D3DCOLOR diffuse;
  };
  const CV cquad[4] = {{-1, 1, 0.5f, 1, colours[0]}, {1, 1, 0.5f, 1, colours[1]}, {-1, -1, 0.5f, 1, colours[2]},
                       {1, -1, 0.5f, 1, colours[3]}};
  const std::vector<DWORD> vs = Assemble("vs.1.1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n");
  const std::vector<DWORD> ps = Assemble("ps.1.1\nmov r0, v0\n");
  dev_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // Makes the fixed-function pixel stage show the diffuse colour alone, as the ps.1.1 shader does,
  // so one expectation fits both.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // All four pairings of shader and fixed function, since flat shading has to hold whichever side
  // supplies or reads the colour.
  for (bool shaderVertex : {false, true})
    for (bool shaderPixel : {false, true}) {
      if (shaderVertex) UseVertexShader(vs);
      else dev_->SetVertexShader(nullptr);
      if (shaderPixel) UsePixelShader(ps);
      else dev_->SetPixelShader(nullptr);
      // Triangle 0 is vertices 0-2 (top left half), triangle 1 vertices 1-3.
      for (int tri = 0; tri < 2; ++tri) {
        // The two triangles meet along the diagonal from the top right to the bottom left corner.
        // The probes are near the top left and bottom right corners, one in each triangle.
        const int x = tri == 0 ? 4 : kSize - 5, y = tri == 0 ? 4 : kSize - 5;
        D3DCOLOR got;
        // Pre-transformed vertices skip the vertex shader, so the shader path needs the clip-space
        // quad and its own format.
        if (shaderVertex) {
          dev_->SetFVF(D3DFVF_XYZW | D3DFVF_DIFFUSE);
          got = Draw(cquad, x, y);
        } else {
          dev_->SetFVF(kTVertexFvf);
          got = Draw(tquad, x, y);
        }
        EXPECT_TRUE(ColorNear(got, colours[tri]))
            << (shaderVertex ? "vs.1.1" : "fixed-function vertex") << " into "
            << (shaderPixel ? "ps.1.1" : "fixed-function pixel") << ", triangle " << tri;
      }
    }
}

// ---- Fog with a vertex shader ---------------------------------------------------------
TEST_F(ShaderRules, VertexFogWithoutOFogIsFullyFogged) {
  const std::string hlsl =
      "float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION { c = float4(1, 1, 1, 1); return p; }\n";
  const std::string hlslFog =
      "float4 main(float4 p : POSITION, out float4 c : COLOR0, out float f : FOG) : POSITION {\n"
      "  c = float4(1, 1, 1, 1); f = 0.25; return p; }\n";
  // The object is white and the fog black, so the pixel's grey level is the fog factor itself: 0
  // is all fog, 0.25 shows a quarter of the white.
  const struct {
    std::vector<DWORD> vs;
    float factor;  // the fog factor the pixel must show (1 = unfogged)
    const char* what;
  } cases[] = {
      {Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n"), 0, "vs.1.1 without oFog"},
      {Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oFog, c1.x\n"), 0.25f, "vs.1.1 with oFog"},
      {Compile(hlsl, "vs_1_1"), 0, "vs_1_1 HLSL without FOG"},
      {Compile(hlsl, "vs_2_0"), 0, "vs_2_0 HLSL without FOG"},
      {Compile(hlslFog, "vs_2_0"), 0.25f, "vs_2_0 HLSL with FOG"},
  };
  // c0 is the white vertex colour and c1.x the 0.25 that the assembled shader writes to oFog. The
  // compiled shaders have both values as literals.
  Constants(false, 0, {1, 1, 1, 1, 0.25f, 0, 0, 0});
  dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev_->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
  // With table fog off, the factor is the one the vertex stage supplies. The mode is LINEAR, yet a
  // shader that writes no fog must still come out black.
  dev_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  for (bool shaderPixel : {false, true})
    for (const auto& c : cases) {
      UseVertexShader(c.vs);
      if (shaderPixel) UsePixelShader(Assemble("ps.1.1\nmov r0, v0\n"));
      else dev_->SetPixelShader(nullptr);
      // The pixel must be the vertex colour before fog in the fixed-function case too, so stage 0
      // passes diffuse through untouched.
      dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
      DrawClipQuad();
      EXPECT_TRUE(ColorNear(Pixel(kSize / 2, kSize / 2), Gray(c.factor), 1))
          << c.what << (shaderPixel ? " into ps.1.1" : "");
    }
}

TEST_F(ShaderRules, TableFogWithAVertexShaderUsesZOverW) {
  const std::string hlsl =
      "float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION { c = float4(1, 1, 1, 1); return p; }\n";
  // The first shader writes an oFog of 1, which would mean no fog. Table fog has to take its
  // factor from depth and ignore that value; the second shader writes no fog at all.
  const std::vector<DWORD> shaders[] = {
      Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oFog, c0.x\n"),
      Compile(hlsl, "vs_2_0"),
  };
  Constants(false, 0, {1, 1, 1, 1});
  dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev_->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
  // START 0 and END 1 reduce linear fog to 1 - z. The two exponential modes use only the density.
  dev_->SetRenderState(D3DRS_FOGSTART, F2DW(0));
  dev_->SetRenderState(D3DRS_FOGEND, F2DW(1));
  dev_->SetRenderState(D3DRS_FOGDENSITY, F2DW(1.5f));
  dev_->SetPixelShader(nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  for (const auto& vs : shaders)
    for (DWORD mode : {D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2})
      for (float wBottom : {1.0f, 3.0f}) {
        UseVertexShader(vs);
        dev_->SetRenderState(D3DRS_FOGTABLEMODE, mode);
        // z / w 0 at the top edge, 1 at the bottom; with w 3 at the bottom the
        // depth still runs linearly down the screen, as the rasteriser's does.
        DrawClipQuad(0, 1, wBottom);
        // Near the top, in the middle and near the bottom. The middle row has z = 0.5, which gives
        // 0.5 for LINEAR, exp(-0.75) = 0.47 for EXP and exp(-0.5625) = 0.57 for EXP2, so the modes
        // cannot be confused there.
        for (int y : {2, int(kSize) / 2, int(kSize) - 3}) {
          const float z = float(y) / float(kSize);  // Direct3D samples rows at their top edge
          // The expected value does not depend on wBottom: a factor based on w or on view distance
          // would fail the runs with w 3.
          const float f = mode == D3DFOG_LINEAR ? 1 - z
                          : mode == D3DFOG_EXP  ? std::exp(-1.5f * z)
                                                : std::exp(-(1.5f * z) * (1.5f * z));
          EXPECT_TRUE(ColorNear(Pixel(kSize / 2, y), Gray(f), 2))
              << (&vs == &shaders[0] ? "vs.1.1" : "vs_2_0") << " table mode " << mode << " w " << wBottom
              << " row " << y;
        }
      }
}

// ---- Points with shaders --------------------------------------------------------------
TEST_F(ShaderRules, PointSizeFromRenderStatesWithAVertexShader) {
  UseVertexShader(Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n"));
  UsePixelShader(Assemble("ps.1.1\nmov r0, v0\n"));
  Constants(false, 0, {1, 1, 1, 1});
  dev_->SetFVF(D3DFVF_XYZW);
  // The first three rows test the clamp from both sides: 8 is held to 4, 2 is raised to 6. The
  // others turn on scaling with factors that would change the width clearly if they were used.
  const struct {
    float size, min, max, w;
    bool scale;
    float a, c;
    int expected;  // POINTSIZE clamped to [min, max]: POINTSCALEENABLE does not apply to shaders
  } cases[] = {
      {8, 1, 64, 1, false, 0, 0, 8},
      {8, 1, 4, 1, false, 0, 0, 4},
      {2, 6, 64, 1, false, 0, 0, 6},
      {4, 1, 64, 1, true, 1, 0, 4},   // scaled it would be 32 * 4
      {4, 1, 64, 1, true, 4, 0, 4},   // scaled, 32 * 4 / 2
      {6, 1, 64, 2, true, 0, 1, 6},   // scaled by the clip w, 32 * 6 / 2
  };
  for (const auto& c : cases) {
    dev_->SetRenderState(D3DRS_POINTSIZE, F2DW(c.size));
    dev_->SetRenderState(D3DRS_POINTSIZE_MIN, F2DW(c.min));
    dev_->SetRenderState(D3DRS_POINTSIZE_MAX, F2DW(c.max));
    dev_->SetRenderState(D3DRS_POINTSCALEENABLE, c.scale);
    dev_->SetRenderState(D3DRS_POINTSCALE_A, F2DW(c.a));
    dev_->SetRenderState(D3DRS_POINTSCALE_B, F2DW(0));
    dev_->SetRenderState(D3DRS_POINTSCALE_C, F2DW(c.c));
    // The centre of the target, away from pixel centres, at clip w.
    const ClipVertex p{0.5f / kSize * c.w, -0.5f / kSize * c.w, 0.5f, c.w};
    // The width is in whole pixels and compared exactly, which works because the point's edges
    // stay clear of pixel centres.
    EXPECT_EQ(PointWidth(p), c.expected) << "size " << c.size << " min " << c.min << " max " << c.max << " scale "
                                         << c.scale << " A " << c.a << " C " << c.c;
  }
}

// A shader's own point size (oPts) is clamped to POINTSIZE_MIN and _MAX.
TEST_F(ShaderRules, ShaderPointSizeIsClampedToTheRenderStates) {
  // The size comes from c1.x, so the loop can change it without a new shader.
  UseVertexShader(Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oPts.x, c1.x\n"));
  UsePixelShader(Assemble("ps.1.1\nmov r0, v0\n"));
  Constants(false, 0, {1, 1, 1, 1});
  dev_->SetFVF(D3DFVF_XYZW);
  // A size of its own for the render state: if it were used in place of oPts, the first case would
  // measure 3 and not 8.
  dev_->SetRenderState(D3DRS_POINTSIZE, F2DW(3));
  // One size inside the range, one above it (40 to 16), one below it (2 to 6) and one equal to the
  // maximum.
  const struct { float shader, min, max; int expected; } cases[] = {
      {8, 1, 64, 8}, {40, 1, 16, 16}, {2, 6, 64, 6}, {10, 1, 10, 10}};
  for (const auto& c : cases) {
    Constants(false, 1, {c.shader, 0, 0, 0});
    dev_->SetRenderState(D3DRS_POINTSIZE_MIN, F2DW(c.min));
    dev_->SetRenderState(D3DRS_POINTSIZE_MAX, F2DW(c.max));
    // A pixel is 2 / kSize wide in clip space, so this is a quarter of a pixel right of and below
    // the centre. An even width then covers the same number of pixel centres without a tie at the
    // edges.
    const ClipVertex p{0.5f / kSize, -0.5f / kSize, 0.5f, 1};
    EXPECT_EQ(PointWidth(p), c.expected) << "shader " << c.shader << " min " << c.min << " max " << c.max;
  }
}

TEST_F(ShaderRules, PointSpritesFeedPs1xTextureCoordinates) {
  Checker(0);
  // The device now generates coordinates from 0 to 1 across the point, u to the right and v
  // downwards, in place of those the vertex stage supplies.
  dev_->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  dev_->SetRenderState(D3DRS_POINTSIZE, F2DW(16));
  // Leaves room for the size of 16, which a lower maximum would cut down and so move the quarters.
  dev_->SetRenderState(D3DRS_POINTSIZE_MAX, F2DW(64));
  const std::vector<DWORD> vs = Assemble("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oT0, c0\n");
  Constants(false, 0, {0.9f, 0.9f, 0, 1});  // a coordinate the sprite must replace (white texel)
  const struct {
    const char* ps;
    bool shaderVertex;
  } cases[] = {
      {"ps.1.1\ntex t0\nmov r0, t0\n", true},
      {"ps.1.1\ntex t0\nmov r0, t0\n", false},
      {"ps.1.4\ntexld r0, t0\n", true},
  };
  // Quarters of the 16-pixel sprite around the centre: the checker's texels.
  const struct {
    // The probes lie 4 pixels before and 3 after the centre, inside the 8 pixels the sprite
    // reaches each way. Their pixel centres are 3.5 from the middle, so the coordinates are about
    // 0.28 and 0.72, well within a texel.
    int x, y;
    D3DCOLOR expected;
  } probes[] = {{kSize / 2 - 4, kSize / 2 - 4, 0xFFFF0000},
                {kSize / 2 + 3, kSize / 2 - 4, 0xFF00FF00},
                {kSize / 2 - 4, kSize / 2 + 3, 0xFF0000FF},
                {kSize / 2 + 3, kSize / 2 + 3, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    UsePixelShader(Assemble(c.ps));
    // The sprite is centred on the target in both paths: clip (0, 0) here, kSize / 2 in pixels for
    // the pre-transformed vertex.
    if (c.shaderVertex) {
      UseVertexShader(vs);
      dev_->SetFVF(D3DFVF_XYZW);
      DrawPoint(ClipVertex{0, 0, 0.5f, 1});
    } else {
      dev_->SetVertexShader(nullptr);
      // Carries the same (0.9, 0.9) that c0 gives the vertex shader. If it were not replaced, all
      // four probes would read white.
      struct P {
        float x, y, z, rhw, u, v;
      };
      dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
      DrawPoint(P{kSize / 2.0f, kSize / 2.0f, 0.5f, 1, 0.9f, 0.9f});
    }
    for (const auto& p : probes)
      EXPECT_TRUE(ColorNear(Pixel(p.x, p.y), p.expected))
          << c.ps << (c.shaderVertex ? " after vs.1.1" : " after the fixed-function vertex stage") << " at " << p.x
          << "," << p.y;
  }
}

}  // namespace
