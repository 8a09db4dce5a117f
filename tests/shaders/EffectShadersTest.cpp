// Hand-written shaders of the kinds the shipped effects use, assembled and
// translated, drawn over a quad: tangent-space bump lighting, cube-map
// reflection through texm3x3vspec, a two-phase ps.1.4 shader and the
// wallpaper's RGB-to-YUV overlay.
#include <gtest/gtest.h>

#include "OverlayShader.h"
#include "ShaderHarness.h"

namespace {

using qmgl::SamplerKind;
using shtest::Vec4;

// Runs pairs of assembly shaders and compares one pixel, as floats, with a value worked out by
// hand. Each test starts from the Setup that Surface returns, adds its constants and textures and
// gives it with both texts to Draw, which assembles, translates and runs them. The Setup is local
// to its test, but cases within a test share it and replace only what differs. Tests skip
// themselves when HaveGl reports no usable GL. The six face colours differ, so a result tells
// which cube face was read.
const Vec4 kFaces[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}};

void ExpectNear(const Vec4& got, const Vec4& want, float tol, const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

// Identity world-view-projection in c0..c3, a flat quad facing +Z with its
// tangent frame, texture coordinates 0.3.
shtest::Setup Surface() {
  shtest::Setup s;
  s.vsConst = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Extends the registers to c11, since the tests assign c8, c10 and c11 by index.
  s.vsConst.resize(12, Vec4{0, 0, 0, 0});
  // The attributes have one value for the whole quad, so the tangent frame does not vary between
  // pixels.
  s.attribs[qmgl::kAttrNormal0] = {0, 0, 1, 0};
  s.attribs[qmgl::kAttrTangent0] = {1, 0, 0, 0};
  s.attribs[qmgl::kAttrBinormal0] = {0, 1, 0, 0};
  s.attribs[qmgl::kAttrTexCoord0] = {0.3f, 0.3f, 0, 1};
  return s;
}

shtest::Texture Solid(const Vec4& c) { return {SamplerKind::Tex2D, 1, 1, {c}}; }

Vec4 Draw(const std::string& vsText, const std::string& psText, const shtest::Setup& s) {
  qmsh::TranslateOptions o;
  // ps.1.x text does not say whether a stage holds a 2D or a cube texture, so the kind is taken
  // from the bound textures; they must be in the Setup before Draw is called.
  for (const auto& [unit, t] : s.textures) o.samplerKinds[unit] = t.kind;
  std::string vs = shtest::Stage(shtest::Asm(vsText));
  std::string ps = shtest::Stage(shtest::Asm(psText), o);
  std::string log;
  Vec4 c = shtest::Run(vs, ps, s, 4, 4, &log);
  // Any logged message fails the test, even if the pixel is right.
  EXPECT_TRUE(log.empty()) << log;
  return c;
}

// r1.w first holds the squared length, then its reciprocal root: (3, 0, 4) gives 25, then 0.2, and
// the vector becomes (0.6, 0, 0.8). The caller supplies c0 to c3, the light position in c8 and its
// colour in c10.
const char* kBumpVS = R"(vs.1.1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_tangent v3
dcl_binormal v4
def c9, 0.5, 0, 0, 0
m4x4 oPos, v0, c0
sub r0, c8, v0          ; light vector
dp3 r1.x, v3, r0        ; into tangent space
dp3 r1.y, v4, r0
dp3 r1.z, v1, r0
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
mad oT1.xyz, r1, c9.x, c9.x   ; packed to [0, 1]
mov oT0.xy, v2
mov oD0, c10            ; light colour
)";

// dp3 writes its scalar to all four components, alpha included, which is why the unlit case
// expects alpha 0. _sat keeps light from behind at zero instead of negative.
const char* kBumpPS = R"(ps.1.1
tex t0                  ; normal map
texcoord t1             ; light vector
dp3_sat r0, t0_bx2, t1_bx2
mul r0, r0, v0
)";

TEST(EffectShaders, TangentSpaceBumpLighting) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  shtest::Setup s = Surface();
  s.vsConst[10] = {1, 0.5f, 0.25f, 1};
  const struct {
    Vec4 light;
    Vec4 normalTexel;
    Vec4 expected;
    const char* what;
  } cases[] = {
      {{0, 0, 10.5f, 1}, {0.5f, 0.5f, 1, 1}, {1, 0.5f, 0.25f, 1}, "light in front, flat normal"},
      {{0, 0, 10.5f, 1}, {1, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, "normal map tilted to +X, light in front"},
      {{10, 0, 0.5f, 1}, {1, 0.5f, 0.5f, 1}, {1, 0.5f, 0.25f, 1}, "light at +X, normal tilted to +X"},
  };
  for (const auto& c : cases) {
    s.vsConst[8] = c.light;
    s.textures[0] = Solid(c.normalTexel);
    // The light vector is normalised at the corners and interpolated between them, which shortens
    // it slightly; hence the wider tolerance.
    ExpectNear(Draw(kBumpVS, kBumpPS, s), c.expected, 0.02f, c.what);
  }
}

TEST(EffectShaders, CubeReflectionThroughTexm3x3vspec) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  const char* vs = R"(vs.1.1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_tangent v3
dcl_binormal v4
m4x4 oPos, v0, c0
mov oT0.xy, v2
sub r0, c8, v0          ; eye vector
mov oT1.x, v3.x         ; tangent-to-world rows, eye vector in w
mov oT1.y, v4.x
mov oT1.z, v1.x
mov oT1.w, r0.x
mov oT2.x, v3.y
mov oT2.y, v4.y
mov oT2.z, v1.y
mov oT2.w, r0.y
mov oT3.x, v3.z
mov oT3.y, v4.z
mov oT3.z, v1.z
mov oT3.w, r0.z
)";
  // The two pad instructions supply the first two dot products and vspec the third, before it
  // reflects and samples with t3.
  const char* ps = R"(ps.1.0
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3vspec t3, t0_bx2
mov r0, t3
)";
  shtest::Setup s = Surface();
  s.vsConst[8] = {0, 0, 10, 1};
  s.textures[3] = {SamplerKind::Cube, 1, 1, {kFaces, kFaces + 6}};
  s.textures[0] = Solid({0.5f, 0.5f, 1, 1});
  ExpectNear(Draw(vs, ps, s), kFaces[4], 1e-3f, "flat normal reflects the eye ray back: +Z");
  // N unpacks to (1, 0, 1). For an eye vector (0, 0, e), N.E is e and N.N is 2, so the reflection
  // is e * (1, 0, 1) - (0, 0, e) = (e, 0, 0).
  s.textures[0] = Solid({1, 0.5f, 1, 1});
  ExpectNear(Draw(vs, ps, s), kFaces[0], 1e-3f, "normal tilted 45 degrees to +X: +X");
}

TEST(EffectShaders, TwoPhasePixelShader14) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  const char* vs = R"(vs.1.1
dcl_position v0
dcl_texcoord0 v2
m4x4 oPos, v0, c0
mov oT0.xy, v2
mov oT1.xy, v2
mov oD0, c11
)";
  const char* ps = R"(ps.1.4
def c0, 0.25, 0.25, 0, 0
texld r1, t0                ; bump offsets
texcrd r2.rgb, t1
mad r2.rg, r1_bx2, c0, r2   ; shifted coordinates
phase
texld r3, r2                ; dependent read on stage 3
mul r0, r3, v0
)";
  shtest::Setup s = Surface();
  // Alpha 0.5 comes back in every expected colour, which shows that v0 is multiplied in.
  s.vsConst[11] = {1, 1, 1, 0.5f};
  s.textures[3] = {SamplerKind::Tex2D, 2, 2, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}}};
  s.textures[1] = Solid({0.5f, 0.5f, 0, 1});
  ExpectNear(Draw(vs, ps, s), {1, 0, 0, 0.5f}, 1e-3f, "no offset: texel (0,0)");
  // 0.3 + 0.25 * (2 * 1 - 1) = 0.55 crosses from the first texel to the second, while the 0.5 in
  // green unpacks to 0 and leaves v alone.
  s.textures[1] = Solid({1, 0.5f, 0, 1});
  ExpectNear(Draw(vs, ps, s), {0, 1, 0, 0.5f}, 1e-3f, "offset +0.25 in u: texel (1,0)");
  s.textures[1] = Solid({0.5f, 1, 0, 1});
  ExpectNear(Draw(vs, ps, s), {0, 0, 1, 0.5f}, 1e-3f, "offset +0.25 in v: texel (0,1)");
}

TEST(EffectShaders, OverlayRgbToYuv) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  const char* vs = "vs.1.1\ndcl_position v0\ndcl_texcoord0 v2\nmov oPos, v0\nmov oT0, v2\n";
  // Y in red, V in green, U in blue (chroma offset by one half).
  const char* ps = shtest::kOverlayRgbToYuvPs;
  shtest::Setup s = Surface();
  s.textures[0] = Solid({1, 0.5f, 0.25f, 1});
  // Weights of 0.299, 0.587 and 0.114 give this Y: 0.299 + 0.2935 + 0.0285 = 0.621.
  ExpectNear(Draw(vs, ps, s), {0.621f, 0.77035f, 0.29065f, 1}, 2e-3f, "YUV of (1, 0.5, 0.25)");
}

}  // namespace
