// The texture-stage cascade: each operation on a known texel, diffuse and
// factor, drawn as a screen quad of pre-transformed vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "FFDraw.h"

using namespace qmffp;
using namespace fftest;

namespace {

constexpr float kTol = 3e-3f;

// D3DTA_* and D3DTOP_* values used below.
enum : uint32_t { DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, SPECULAR = 4, TEMP = 5, CONSTANT = 6, COMPLEMENT = 0x10, ALPHAREPLICATE = 0x20 };
enum : uint32_t {
  DISABLE = 1, SELECTARG1, SELECTARG2, MODULATE, MODULATE2X, MODULATE4X, ADD, ADDSIGNED, ADDSIGNED2X, SUBTRACT, ADDSMOOTH,
  BLENDDIFFUSEALPHA, BLENDTEXTUREALPHA, BLENDFACTORALPHA, BLENDTEXTUREALPHAPM, BLENDCURRENTALPHA, PREMODULATE,
  MODULATEALPHA_ADDCOLOR, MODULATECOLOR_ADDALPHA, MODULATEINVALPHA_ADDCOLOR, MODULATEINVCOLOR_ADDALPHA, BUMPENVMAP,
  BUMPENVMAPLUMINANCE, DOTPRODUCT3, MULTIPLYADD, LERP
};

const Color kTex = {0.6f, 0.2f, 0.4f, 0.25f};
const Color kDiffuse = {0.5f, 0.8f, 0.1f, 0.75f};
const Color kFactor = {0.2f, 0.4f, 0.6f, 0.5f};  // exactly representable in 8 bits? close enough for kTol

Color Quantised(const Color& c) {
  Color q;
  for (int i = 0; i < 4; ++i) q[i] = std::round(c[i] * 255) / 255;
  return q;
}

Color Sat(Color c) {
  for (float& v : c) v = std::clamp(v, 0.0f, 1.0f);
  return c;
}

Color RunStages(const FFPixelState& ps, const Color& tex = kTex) {
  GlHarness* gl = GlHarness::Get();
  if (!gl) {
    ADD_FAILURE() << "no GL";
    return {};
  }
  gl->UnbindTextures();
  gl->BindSolidTexture(0, tex);
  FFVertexState vs;
  vs.layout.texCoordCount = 1;
  std::vector<Attribute> tc = {{qmgl::kAttrTexCoord0, 2, {0, 0, 1, 0, 0, 1, 1, 1}}};
  Color c = RenderScreenQuad(vs, ps, kDiffuse, tc);
  gl->UnbindTextures();
  return c;
}

FFPixelState Stage0(uint32_t op, uint32_t a1, uint32_t a2, uint32_t a0 = CURRENT) {
  FFPixelState ps;
  FFStage& s = ps.stages[0];
  s.colorOp = op;
  s.colorArg1 = a1;
  s.colorArg2 = a2;
  s.colorArg0 = a0;
  s.alphaOp = op;
  s.alphaArg1 = a1;
  s.alphaArg2 = a2;
  s.alphaArg0 = a0;
  s.texture = qmgl::SamplerKind::Tex2D;
  ps.textureFactor = Argb(kFactor[0], kFactor[1], kFactor[2], kFactor[3]);
  return ps;
}

}  // namespace

TEST(d3d9ffpTextureOps, EachOperationOnTextureAndDiffuse) {
  const Color t = kTex, d = kDiffuse, f = Quantised(kFactor);
  using F = std::function<float(float, float, int)>;  // (arg1, arg2, channel) -> result
  struct Case { uint32_t op; F fn; };
  const Case cases[] = {
      {SELECTARG1, [](float a, float, int) { return a; }},
      {SELECTARG2, [](float, float b, int) { return b; }},
      {MODULATE, [](float a, float b, int) { return a * b; }},
      {MODULATE2X, [](float a, float b, int) { return 2 * a * b; }},
      {MODULATE4X, [](float a, float b, int) { return 4 * a * b; }},
      {ADD, [](float a, float b, int) { return a + b; }},
      {ADDSIGNED, [](float a, float b, int) { return a + b - 0.5f; }},
      {ADDSIGNED2X, [](float a, float b, int) { return 2 * (a + b - 0.5f); }},
      {SUBTRACT, [](float a, float b, int) { return a - b; }},
      {ADDSMOOTH, [](float a, float b, int) { return a + b - a * b; }},
      {BLENDDIFFUSEALPHA, [&](float a, float b, int) { return a * d[3] + b * (1 - d[3]); }},
      {BLENDTEXTUREALPHA, [&](float a, float b, int) { return a * t[3] + b * (1 - t[3]); }},
      {BLENDFACTORALPHA, [&](float a, float b, int) { return a * f[3] + b * (1 - f[3]); }},
      {BLENDCURRENTALPHA, [&](float a, float b, int) { return a * d[3] + b * (1 - d[3]); }},  // stage 0: current = diffuse
      {BLENDTEXTUREALPHAPM, [&](float a, float b, int) { return a + b * (1 - t[3]); }},
  };
  for (const Case& c : cases) {
    Color expected;
    for (int i = 0; i < 4; ++i) expected[i] = c.fn(t[i], d[i], i);
    EXPECT_COLOR_NEAR(RunStages(Stage0(c.op, TEXTURE, DIFFUSE)), Sat(expected), kTol) << "op " << c.op;
  }
}

TEST(d3d9ffpTextureOps, ColourOnlyOperations) {
  const Color t = kTex, d = kDiffuse;
  struct Case { uint32_t op; Color rgb; };
  const Case cases[] = {
      {MODULATEALPHA_ADDCOLOR, {t[0] + t[3] * d[0], t[1] + t[3] * d[1], t[2] + t[3] * d[2]}},
      {MODULATECOLOR_ADDALPHA, {t[0] * d[0] + t[3], t[1] * d[1] + t[3], t[2] * d[2] + t[3]}},
      {MODULATEINVALPHA_ADDCOLOR, {(1 - t[3]) * d[0] + t[0], (1 - t[3]) * d[1] + t[1], (1 - t[3]) * d[2] + t[2]}},
      {MODULATEINVCOLOR_ADDALPHA, {(1 - t[0]) * d[0] + t[3], (1 - t[1]) * d[1] + t[3], (1 - t[2]) * d[2] + t[3]}},
  };
  for (const Case& c : cases) {
    FFPixelState ps = Stage0(c.op, TEXTURE, DIFFUSE);
    ps.stages[0].alphaOp = SELECTARG1;  // these are colour operations; alpha from the texture
    Color expected = Sat({c.rgb[0], c.rgb[1], c.rgb[2], t[3]});
    EXPECT_COLOR_NEAR(RunStages(ps), expected, kTol) << "op " << c.op;
  }
}

TEST(d3d9ffpTextureOps, ThreeArgumentOperationsAndDot3) {
  const Color t = kTex, d = kDiffuse, f = Quantised(kFactor);
  Color mad, lerp;
  for (int i = 0; i < 4; ++i) {
    mad[i] = f[i] + t[i] * d[i];
    lerp[i] = f[i] * t[i] + (1 - f[i]) * d[i];
  }
  EXPECT_COLOR_NEAR(RunStages(Stage0(MULTIPLYADD, TEXTURE, DIFFUSE, TFACTOR)), Sat(mad), kTol);
  EXPECT_COLOR_NEAR(RunStages(Stage0(LERP, TEXTURE, DIFFUSE, TFACTOR)), Sat(lerp), kTol);
  // DOTPRODUCT3 goes to all four channels.
  float dp = 4 * ((t[0] - 0.5f) * (d[0] - 0.5f) + (t[1] - 0.5f) * (d[1] - 0.5f) + (t[2] - 0.5f) * (d[2] - 0.5f));
  const Color bright = {0.9f, 0.9f, 0.5f, 0.0f};
  float dp2 = 4 * ((bright[0] - 0.5f) * (d[0] - 0.5f) + (bright[1] - 0.5f) * (d[1] - 0.5f) + (bright[2] - 0.5f) * (d[2] - 0.5f));
  dp = std::clamp(dp, 0.0f, 1.0f);
  dp2 = std::clamp(dp2, 0.0f, 1.0f);
  EXPECT_COLOR_NEAR(RunStages(Stage0(DOTPRODUCT3, TEXTURE, DIFFUSE)), (Color{dp, dp, dp, dp}), kTol);
  EXPECT_COLOR_NEAR(RunStages(Stage0(DOTPRODUCT3, TEXTURE, DIFFUSE), bright), (Color{dp2, dp2, dp2, dp2}), kTol);
}

TEST(d3d9ffpTextureOps, ArgumentSourcesAndModifiers) {
  const Color t = kTex, d = kDiffuse, f = Quantised(kFactor);
  const Color constant = Quantised({0.1f, 0.3f, 0.7f, 0.9f});
  struct Case { uint32_t arg; Color expected; };
  const Case cases[] = {
      {TEXTURE, t},
      {DIFFUSE, d},
      {CURRENT, d},  // stage 0: current is the diffuse colour
      {TFACTOR, f},
      {SPECULAR, {0, 0, 0, 0}},  // the quad has no specular colour
      {TEMP, {0, 0, 0, 0}},
      {CONSTANT, constant},
      {TEXTURE | COMPLEMENT, {1 - t[0], 1 - t[1], 1 - t[2], 1 - t[3]}},
      {TEXTURE | ALPHAREPLICATE, {t[3], t[3], t[3], t[3]}},
      {TEXTURE | ALPHAREPLICATE | COMPLEMENT, {1 - t[3], 1 - t[3], 1 - t[3], 1 - t[3]}},
  };
  for (const Case& c : cases) {
    FFPixelState ps = Stage0(SELECTARG1, c.arg, DIFFUSE);
    ps.stages[0].constant = Argb(constant[0], constant[1], constant[2], constant[3]);
    EXPECT_COLOR_NEAR(RunStages(ps), c.expected, kTol) << "arg " << c.arg;
  }
}

TEST(d3d9ffpTextureOps, CascadeTempAndDisable) {
  const Color t = kTex, d = kDiffuse, f = Quantised(kFactor);
  // Stage 0 writes texture*diffuse to TEMP; stage 1 selects the factor into
  // CURRENT; stage 2 adds TEMP to CURRENT; stage 3 is disabled and so is
  // everything after it.
  FFPixelState ps = Stage0(MODULATE, TEXTURE, DIFFUSE);
  ps.stages[0].resultArg = TEMP;
  ps.stages[1].colorOp = ps.stages[1].alphaOp = SELECTARG1;
  ps.stages[1].colorArg1 = ps.stages[1].alphaArg1 = TFACTOR;
  ps.stages[2].colorOp = ps.stages[2].alphaOp = ADD;
  ps.stages[2].colorArg1 = ps.stages[2].alphaArg1 = TEMP;
  ps.stages[2].colorArg2 = ps.stages[2].alphaArg2 = CURRENT;
  ps.stages[4].colorOp = SELECTARG1;  // behind the disabled stage 3
  ps.stages[4].colorArg1 = DIFFUSE;
  Color expected;
  for (int i = 0; i < 4; ++i) expected[i] = t[i] * d[i] + f[i];
  EXPECT_COLOR_NEAR(RunStages(ps), Sat(expected), kTol);

  // Stage 0 disabled: the diffuse colour comes through.
  FFPixelState off;
  off.stages[0].colorOp = DISABLE;
  EXPECT_COLOR_NEAR(RunStages(off), d, kTol);

  // Alpha disabled in an active stage keeps the current alpha.
  FFPixelState a = Stage0(SELECTARG1, TEXTURE, DIFFUSE);
  a.stages[0].alphaOp = DISABLE;
  EXPECT_COLOR_NEAR(RunStages(a), (Color{t[0], t[1], t[2], d[3]}), kTol);
}

TEST(d3d9ffpTextureOps, SpecularAddedAfterTheStages) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  for (int enable = 0; enable < 2; ++enable) {
    FFPixelState ps = Stage0(SELECTARG1, DIFFUSE, DIFFUSE);
    ps.specularEnable = enable;
    FFVertexState vs;
    vs.layout.specular = true;
    std::vector<Attribute> spec = {{qmgl::kAttrColor1, 4, {0.25f, 0.5f, 0.0f, 0.3f, 0.25f, 0.5f, 0.0f, 0.3f, 0.25f, 0.5f, 0.0f, 0.3f, 0.25f, 0.5f, 0.0f, 0.3f}}};
    Color got = RenderScreenQuad(vs, ps, kDiffuse, spec);
    const Color d = kDiffuse;
    Color expected = enable ? Sat({d[0] + 0.25f, d[1] + 0.5f, d[2], d[3]}) : d;
    EXPECT_COLOR_NEAR(got, expected, kTol) << "enable " << enable;
  }
}

TEST(d3d9ffpTextureOps, MissingTextureEndsTheCascade) {
  const Color d = kDiffuse, f = Quantised(kFactor);
  // Stage 1 reads a texture that is not bound: stage 0's result stands and
  // stage 2 never runs.
  FFPixelState ps = Stage0(SELECTARG1, TFACTOR, DIFFUSE);
  ps.stages[1].colorOp = ps.stages[1].alphaOp = SELECTARG1;
  ps.stages[1].colorArg1 = ps.stages[1].alphaArg1 = TEXTURE;
  ps.stages[1].texture = qmgl::SamplerKind::None;
  ps.stages[2].colorOp = ps.stages[2].alphaOp = SELECTARG1;
  ps.stages[2].colorArg1 = ps.stages[2].alphaArg1 = DIFFUSE;
  EXPECT_COLOR_NEAR(RunStages(ps), f, kTol);
  // In stage 0 that leaves the diffuse colour.
  FFPixelState first = Stage0(SELECTARG1, TEXTURE, DIFFUSE);
  first.stages[0].texture = qmgl::SamplerKind::None;
  EXPECT_COLOR_NEAR(RunStages(first), d, kTol);
  // Only the alpha reads it: the stage runs and the texture reads as white.
  FFPixelState alpha = Stage0(SELECTARG1, DIFFUSE, DIFFUSE);
  alpha.stages[0].alphaArg1 = TEXTURE;
  alpha.stages[0].texture = qmgl::SamplerKind::None;
  EXPECT_COLOR_NEAR(RunStages(alpha), (Color{d[0], d[1], d[2], 1}), kTol);
}

TEST(d3d9ffpTextureOps, BumpEnvMapPerturbsTheNextStage) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  gl->UnbindTextures();
  // Stage 0 holds (du, dv) = (0.5, 0); the matrix turns du into a shift of
  // +0.5 in u, so stage 1 reads the right half of the checker at u 0.25.
  gl->BindSolidTexture(0, {0.5f, 0.0f, 0.5f, 1});
  gl->BindCheckerTexture(1);
  for (uint32_t op : {BUMPENVMAP, BUMPENVMAPLUMINANCE}) {
    FFPixelState ps;
    ps.stages[0].colorOp = op;
    ps.stages[0].texture = qmgl::SamplerKind::Tex2D;
    ps.stages[0].bumpEnvMat[0] = 1;  // 00
    ps.stages[0].bumpEnvLScale = 1;
    ps.stages[0].bumpEnvLOffset = 0;
    ps.stages[0].alphaOp = SELECTARG1;
    ps.stages[0].alphaArg1 = DIFFUSE;
    ps.stages[1].colorOp = SELECTARG1;
    ps.stages[1].colorArg1 = TEXTURE;
    ps.stages[1].alphaOp = SELECTARG1;
    ps.stages[1].alphaArg1 = TEXTURE;
    ps.stages[1].texture = qmgl::SamplerKind::Tex2D;
    FFVertexState vs;
    vs.layout.texCoordCount = 1;
    // The same coordinates for both stages, constant 0.25, 0.25 (texel 0,0: red).
    std::vector<Attribute> tc = {{qmgl::kAttrTexCoord0, 2, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}}};
    vs.texCoordIndex[1] = 0;
    Color got = RenderScreenQuad(vs, ps, kDiffuse, tc);
    // Texel (1, 0) is green; the luminance variant scales it by 0.5 * 1 + 0.
    const float l = op == BUMPENVMAPLUMINANCE ? 0.5f : 1.0f;
    EXPECT_COLOR_NEAR(got, (Color{0, l, 0, 1}), kTol) << "op " << op;
  }
  gl->UnbindTextures();
}

TEST(d3d9ffpTextureOps, ProjectedCoordinatesDivide) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  gl->UnbindTextures();
  gl->BindCheckerTexture(0);
  // (1.5, 0.5, 2): divided by the third element that is (0.75, 0.25), texel (1, 0) green;
  // undivided it would clamp at u = 1.5 to the same column but v = 0.5 hits row 1.
  for (int projected = 0; projected < 2; ++projected) {
    FFPixelState ps = Stage0(SELECTARG1, TEXTURE, DIFFUSE);
    ps.stages[0].textureTransformFlags = projected ? (256 | 3) : 0;
    FFVertexState vs;
    vs.layout.texCoordCount = 1;
    vs.layout.texCoordSize[0] = 3;
    std::vector<float> coords;
    for (int i = 0; i < 4; ++i) coords.insert(coords.end(), {1.5f, 0.55f, 2.0f});
    std::vector<Attribute> tc = {{qmgl::kAttrTexCoord0, 3, coords}};
    Color got = RenderScreenQuad(vs, ps, kDiffuse, tc);
    EXPECT_COLOR_NEAR(got, projected ? (Color{0, 1, 0, 1}) : (Color{1, 1, 1, 1}), kTol) << "projected " << projected;
  }
  gl->UnbindTextures();
}

// PROJECTED without a usable count (COUNT 0, or past 4) divides by the last
// component the vertex supplies. Checker texels: (0,0) red, (1,0) green,
// (0,1) blue, (1,1) white; each set's coordinates land on blue once divided
// by their last component and elsewhere otherwise.
TEST(d3d9ffpTextureOps, ProjectedWithoutCountDividesByTheLastSuppliedComponent) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  gl->UnbindTextures();
  gl->BindCheckerTexture(0);
  struct Set { int size; std::vector<float> coords; } sets[] = {
      {2, {0.6f, 2.0f}},               // (0.3, 1):  undivided (0.6, 2) is white
      {3, {0.6f, 1.2f, 2.0f}},         // (0.3, 0.6): undivided white, by w (1) white
      {4, {0.6f, 1.2f, 5.0f, 2.0f}}};  // (0.3, 0.6): by the third red, undivided white
  for (const Set& set : sets) {
    for (uint32_t flags : {256u | 0u, 256u | 5u, 256u | 255u}) {
      FFPixelState ps = Stage0(SELECTARG1, TEXTURE, DIFFUSE);
      ps.stages[0].textureTransformFlags = flags;
      FFVertexState vs;
      vs.textureTransformFlags[0] = flags;
      vs.layout.texCoordCount = 1;
      vs.layout.texCoordSize[0] = static_cast<uint8_t>(set.size);
      std::vector<float> coords;
      for (int i = 0; i < 4; ++i) coords.insert(coords.end(), set.coords.begin(), set.coords.end());
      std::vector<Attribute> tc = {{qmgl::kAttrTexCoord0, set.size, coords}};
      Color got = RenderScreenQuad(vs, ps, kDiffuse, tc);
      EXPECT_COLOR_NEAR(got, (Color{0, 0, 1, 1}), kTol) << "size " << set.size << " flags " << flags;
    }
  }
  gl->UnbindTextures();
}

// The alpha half of a bump-mapping stage does nothing: the current alpha
// and a TEMP value pass that stage untouched, whatever its alpha operation
// and result register.
TEST(d3d9ffpTextureOps, BumpStagesLeaveAlphaAndTempAlone) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  const Color d = kDiffuse, f = Quantised(kFactor);
  for (uint32_t op : {BUMPENVMAP, BUMPENVMAPLUMINANCE}) {
    for (bool toTemp : {false, true}) {
      gl->UnbindTextures();
      gl->BindSolidTexture(1, {0.0f, 0.0f, 1.0f, 0.125f});  // du = dv = 0, luminance 1, alpha 1/8
      gl->BindSolidTexture(2, {1, 1, 1, 1});
      FFPixelState ps;
      // Stage 0: colour diffuse, alpha the factor's, into CURRENT; or the
      // factor into TEMP.
      ps.stages[0].colorOp = ps.stages[0].alphaOp = SELECTARG1;
      ps.stages[0].colorArg1 = toTemp ? TFACTOR : DIFFUSE;
      ps.stages[0].alphaArg1 = TFACTOR;
      ps.stages[0].resultArg = toTemp ? TEMP : CURRENT;
      // Stage 1: the bump stage, with an alpha operation that would read its texel.
      FFStage& b = ps.stages[1];
      b.colorOp = op;
      b.alphaOp = SELECTARG1;
      b.alphaArg1 = TEXTURE;
      b.resultArg = toTemp ? TEMP : CURRENT;
      b.texture = qmgl::SamplerKind::Tex2D;
      b.bumpEnvLScale = 1;
      // Stage 2: the perturbed white texture times what came through.
      ps.stages[2].colorOp = ps.stages[2].alphaOp = MODULATE;
      ps.stages[2].colorArg1 = ps.stages[2].alphaArg1 = TEXTURE;
      ps.stages[2].colorArg2 = ps.stages[2].alphaArg2 = toTemp ? TEMP : CURRENT;
      ps.stages[2].texture = qmgl::SamplerKind::Tex2D;
      ps.textureFactor = Argb(kFactor[0], kFactor[1], kFactor[2], kFactor[3]);
      FFVertexState vs;
      vs.layout.texCoordCount = 1;
      vs.texCoordIndex[1] = vs.texCoordIndex[2] = 0;
      std::vector<Attribute> tc = {{qmgl::kAttrTexCoord0, 2, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}};
      Color got = RenderScreenQuad(vs, ps, kDiffuse, tc);
      Color expected = toTemp ? f : Color{d[0], d[1], d[2], f[3]};
      EXPECT_COLOR_NEAR(got, expected, kTol) << "op " << op << " temp " << toTemp;
    }
  }
  gl->UnbindTextures();
}
