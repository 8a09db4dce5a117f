// ps.1.x instructions on the GPU: arithmetic, modifiers, fixed-point ranges,
// co-issue and the texture-addressing instructions, against the reference.
#include <gtest/gtest.h>

#include <cmath>

#include "ShaderHarness.h"

namespace {

using qmgl::SamplerKind;
using shtest::Vec4;

// These serve both as texel values and as expected results, so a sampling case passes when the
// read lands on the texel of that colour.
const Vec4 kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};
// One colour per cube face, in the order +X, -X, +Y, -Y, +Z, -Z in which Run uploads them, so the
// sampled colour tells which face a direction hit.
const Vec4 kFaces[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}};
// Indexes kFaces and must keep its order: kFaces[NegZ] is entry 5, {0, 1, 1, 1}.
enum Face { PosX, NegX, PosY, NegY, PosZ, NegZ };

// Run samples nearest, so each quadrant of the texture gives one flat colour: (0.75, 0.25) falls
// in texel (1, 0) and reads green.
shtest::Texture Checker() {  // texel (0,0) red, (1,0) green, (0,1) blue, (1,1) white
  return {SamplerKind::Tex2D, 2, 2, {kRed, kGreen, kBlue, kWhite}};
}
// With a single texel the coordinate does not matter, so t0 becomes a known vector for the
// instruction under test. Run stores it as 32-bit floats, which keeps 0.1 or 0.4 free of 8-bit
// rounding.
shtest::Texture Solid(const Vec4& c) { return {SamplerKind::Tex2D, 1, 1, {c}}; }
shtest::Texture Cube() { return {SamplerKind::Cube, 1, 1, {kFaces, kFaces + 6}}; }

// expected is the colour found in the target, so it already includes the saturation of the output
// to [0, 1].
struct Case {
  const char* version;
  const char* code;
  Vec4 expected;
  std::map<int, shtest::Texture> textures = {};
  std::map<int, Vec4> coords = {};  // texture coordinate set -> value
};

// Assembles, translates and draws each case, then compares one pixel. The skip and the ASSERT
// return from this function alone, so a caller should do nothing after it that relies on the cases
// having run. A harness error ends the whole list, while a wrong colour lets the next case go on.
void RunCases(const std::vector<Case>& cases, const qmsh::TranslateOptions& base = {}) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  for (const Case& c : cases) {
    shtest::Setup s;
    // c0 to c2, shared by all cases unless a shader overrides one with def. c2 reaches beyond [-1,
    // 1] and has both signs, which the cmp and constant range cases depend on.
    s.psConst = {{0.25f, 0.5f, 0.75f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, 1, 2, -2}};
    s.attribs[qmgl::kAttrColor0] = {0.2f, 0.4f, 0.6f, 0.8f};
    s.attribs[qmgl::kAttrColor1] = {1, 0, 0.5f, 0.25f};
    // Sets 0 to 5 are usable, since PassThroughVertex forwards no more than those.
    for (const auto& [set, v] : c.coords) s.attribs[qmgl::kAttrTexCoord0 + set] = v;
    s.textures = c.textures;
    qmsh::TranslateOptions o = base;
    // The translator has to know the sampler type of a unit before it writes the GLSL, so the
    // kinds come from the same map as the textures. They go into a copy of base, so one case's
    // kinds do not carry over to the next.
    for (const auto& [unit, t] : c.textures) o.samplerKinds[unit] = t.kind;
    std::string ps = shtest::Stage(shtest::Asm(std::string(c.version) + "\n" + c.code), o);
    std::string log;
    Vec4 got = shtest::Run(shtest::PassThroughVertex(), ps, s, 3, 3, &log);
    ASSERT_TRUE(log.empty()) << log;
    // 2e-3 is about half of one 8-bit step (1 / 255 = 0.0039).
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 2e-3f) << c.version << "\n" << c.code << "\ncomponent " << k;
  }
}

// Most rows are plain arithmetic on c0, c1, v0 and v1. cnd takes its second source where r0.a is
// above 0.5: v1.a is 0.25 and gives v0, c0.a is 1 and gives c1. cmp decides per component by >= 0,
// so c2 = (-0.5, 1, 2, -2) picks c1, c0, c0, c1.
TEST(PixelOps, ArithmeticAndModifiers) {
  // Negation applies after the other modifier: -c0_bias + c1 in red is -(0.25 - 0.5) + 0.5 = 0.75.
  // The last row needs the saturation of the intermediate: c1 - c0 is -0.25 in blue, held to 0, so
  // adding c1 gives 0.5 and not 0.25.
  RunCases({
      {"ps.1.1", "mov r0, c0", {0.25f, 0.5f, 0.75f, 1}},
      {"ps.1.1", "add r0, c0, c1", {0.75f, 1, 1, 1}},
      {"ps.1.1", "sub r0, c0, c1", {0, 0, 0.25f, 0.5f}},
      {"ps.1.1", "mul r0, c0, v0", {0.05f, 0.2f, 0.45f, 0.8f}},
      {"ps.1.1", "mad r0, c0, c1, c1", {0.625f, 0.75f, 0.875f, 1}},
      {"ps.1.1", "lrp r0, c1, c0, v0", {0.225f, 0.45f, 0.675f, 0.9f}},
      {"ps.1.1", "dp3 r0, c0, c1", {0.75f, 0.75f, 0.75f, 0.75f}},
      {"ps.1.2", "dp4 r0, c1, v1", {0.875f, 0.875f, 0.875f, 0.875f}},
      {"ps.1.1", "mov r0, v1\ncnd r0, r0.a, c1, v0", {0.2f, 0.4f, 0.6f, 0.8f}},
      {"ps.1.1", "mov r0, c0\ncnd r0, r0.a, c1, v0", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"ps.1.2", "cmp r0, c2, c0, c1", {0.5f, 0.5f, 0.75f, 0.5f}},
      {"ps.1.1", "mov r0, c0_bx2", {0, 0, 0.5f, 1}},
      {"ps.1.1", "mov r0, 1-c0", {0.75f, 0.5f, 0.25f, 0}},
      {"ps.1.1", "add r0, -c0, c1", {0.25f, 0, 0, 0}},
      {"ps.1.1", "mov r0, c0_bias", {0, 0, 0.25f, 0.5f}},
      {"ps.1.1", "add r0, -c0_bias, c1", {0.75f, 0.5f, 0.25f, 0}},
      {"ps.1.1", "add r0, -c0_bx2, c1", {1, 0.5f, 0, 0}},
      {"ps.1.4", "mov r0, c0_x2", {0.5f, 1, 1, 1}},
      {"ps.1.4", "add r0, -c0_x2, c1.a", {0, 0, 0, 0}},
      {"ps.1.4", "mov r0, c0.g", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"ps.1.1", "mov r0, c1\nmov r0.a, c0.b", {0.5f, 0.5f, 0.5f, 0.75f}},
      {"ps.1.1", "mov r0, c1\nmov r0.rgb, c0", {0.25f, 0.5f, 0.75f, 0.5f}},
      {"ps.1.1", "mul_x2 r0, c0, c1", {0.25f, 0.5f, 0.75f, 1}},
      {"ps.1.1", "mul_x4 r0, c0, c1", {0.5f, 1, 1, 1}},
      {"ps.1.1", "mul_d2 r0, c0, c1", {0.0625f, 0.125f, 0.1875f, 0.25f}},
      {"ps.1.4", "mul_d8 r0, c1, c1", {0.03125f, 0.03125f, 0.03125f, 0.03125f}},
      {"ps.1.4", "mul_x8 r0, c0, c1", {1, 1, 1, 1}},
      {"ps.1.1", "add_sat r0, c0, c0", {0.5f, 1, 1, 1}},
      {"ps.1.1", "sub_sat r1, c1, c0\nadd r0, r1, c1", {0.75f, 0.5f, 0.5f, 0.5f}},
  });
}

// The numbers tell a wide register from one held to [-1, 1]: green of 3 * c0 - c1 is 1.5 - 0.5 =
// 1, but would be 0.5 had the sum stopped at 1. In the co-issued pair alpha takes the old red,
// 0.25; run one after the other it would take the new red, 1.
TEST(PixelOps, RangesAndCoissue) {
  RunCases({
      // Registers hold [-8, 8] in every 1.x version.
      {"ps.1.1", "add r1, c0, c0\nadd r1, r1, c0\nsub r0, r1, c1", {0.25f, 1, 1, 1}},
      {"ps.1.4", "add r1, c0, c0\nadd r1, r1, c0\nsub r0, r1, c1", {0.25f, 1, 1, 1}},
      {"ps.1.4", "mul_x8 r1, c0, c0\nmul_d8 r0, r1, c1", {0.03125f, 0.125f, 0.28125f, 0.5f}},
      // Constants hold [-1, 1] as well (c2.z is 2).
      {"ps.1.1", "mul r0, c2, c1", {0, 0.5f, 0.5f, 0}},
      // A co-issued pair reads its sources before either writes.
      {"ps.1.1", "mov r0, c0\nmov r0.rgb, r0.a\n+mov r0.a, r0.r", {1, 1, 1, 0.25f}},
  });
}

TEST(PixelOps, TextureAddressing) {
  // Entries 0 to 3 are the 2 x 2 matrix and entry 4 is the luminance scale. With the identity,
  // texbem reads at (0.1, 0.1) + (0.5, 0.25) = (0.6, 0.35), green, where the unperturbed
  // coordinate would be red. texbeml then multiplies by blue 1 * 0.5, alpha included.
  qmsh::TranslateOptions bump;
  bump.bumpEnv[1][0] = 1;  // identity bump matrix on stage 1, luminance scale 0.5
  bump.bumpEnv[1][3] = 1;
  bump.bumpEnv[1][4] = 0.5f;
  // Stage 2 is for the ps.1.4 bem case, whose destination is r2.
  bump.bumpEnv[2][0] = 1;
  bump.bumpEnv[2][3] = 1;
  // The matrix cases build one coordinate per row by a dot product with t0. texm3x2tex gets u = 1
  // * 0.2 and v = 2 * 0.4, so (0.2, 0.8), blue. For texm3x3tex t0_bx2 is (0, 0, 1), and the rows
  // turn it into (0, 0, -1). texkill looks at x, y and z but not w, and a killed pixel keeps the
  // zero clear colour.
  RunCases(
      {
          {"ps.1.1", "tex t0\nmov r0, t0", kGreen, {{0, Checker()}}, {{0, {0.75f, 0.25f, 0, 1}}}},
          {"ps.1.1", "tex t1\nmov r0, t1", {0, 0, 0, 1}, {}, {{1, {0.75f, 0.25f, 0, 1}}}},  // no texture bound
          {"ps.1.1", "texcoord t1\nmov r0, t1", {0.5f, 1, 0, 1}, {}, {{1, {0.5f, 1.5f, -0.5f, 7}}}},
          {"ps.1.0", "texcoord t1\nmov r0, t1", {0.5f, 1, 0, 1}, {}, {{1, {0.5f, 1.5f, -0.5f, 7}}}},
          {"ps.1.1", "texkill t2\nmov r0, c0", {0, 0, 0, 0}, {}, {{2, {0.5f, -0.1f, 0, 0}}}},
          {"ps.1.1", "texkill t2\nmov r0, c0", {0.25f, 0.5f, 0.75f, 1}, {}, {{2, {0.5f, 0.1f, 0, -1}}}},
          {"ps.1.1", "tex t0\ntexbem t1, t0\nmov r0, t1", kGreen, {{0, Solid({0.5f, 0.25f, 0, 1})}, {1, Checker()}},
           {{1, {0.1f, 0.1f, 0, 1}}}},
          {"ps.1.1", "tex t0\ntexbeml t1, t0\nmov r0, t1", {0, 0.5f, 0, 0.5f},
           {{0, Solid({0.5f, 0.25f, 1, 1})}, {1, Checker()}}, {{1, {0.1f, 0.1f, 0, 1}}}},
          {"ps.1.1", "tex t0\ntexreg2ar t1, t0\nmov r0, t1", kGreen, {{0, Solid({0.1f, 0, 0, 0.9f})}, {1, Checker()}}},
          {"ps.1.1", "tex t0\ntexreg2gb t1, t0\nmov r0, t1", kBlue, {{0, Solid({0, 0.1f, 0.9f, 0})}, {1, Checker()}}},
          {"ps.1.2", "tex t0\ntexreg2rgb t1, t0\nmov r0, t1", kWhite, {{0, Solid({0.9f, 0.9f, 0, 0})}, {1, Checker()}}},
          {"ps.1.1", "tex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", kBlue,
           {{0, Solid({0.2f, 0.4f, 0, 1})}, {2, Checker()}}, {{1, {1, 0, 0, 0}}, {2, {0, 2, 0, 0}}}},
          {"ps.1.1", "tex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3",
           kFaces[NegZ], {{0, Solid({0.5f, 0.5f, 1, 1})}, {3, Cube()}},
           {{1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 0, -1, 0}}}},
          {"ps.1.2", "tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3", {0.5f, 0.25f, 0.75f, 1},
           {{0, Solid({0.5f, 0.25f, 0.75f, 1})}}, {{1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 0, 1, 0}}}},
          // Reflection of the eye ray (0.5, 0, 1) about the normal (1, 0, 0) points to -Z.
          {"ps.1.1",
           "def c0, 0.5, 0, 1, 0\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\nmov r0, t3",
           kFaces[NegZ], {{0, Solid({1, 0.5f, 0.5f, 1})}, {3, Cube()}},
           {{1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 0, 1, 0}}}},
          {"ps.1.1", "tex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmov r0, t3",
           kFaces[NegZ], {{0, Solid({1, 0.5f, 0.5f, 1})}, {3, Cube()}},
           {{1, {1, 0, 0, 0.5f}}, {2, {0, 1, 0, 0}}, {3, {0, 0, 1, 1}}}},
          {"ps.1.2", "tex t0\ntexdp3tex t1, t0\nmov r0, t1", kGreen, {{0, Solid({0.2f, 0.4f, 0, 1})}, {1, Checker()}},
           {{1, {1, 1, 0, 0}}}},
          {"ps.1.2", "tex t0\ntexdp3 t1, t0\nmov r0, t1", {0.6f, 0.6f, 0.6f, 0.6f}, {{0, Solid({0.2f, 0.4f, 0, 1})}},
           {{1, {1, 1, 0, 0}}}},
          {"ps.1.4", "texld r0, t2", kGreen, {{0, Checker()}}, {{2, {0.75f, 0.25f, 0, 1}}}},
          {"ps.1.4", "texcrd r0.rgb, t1\nmov r0.a, c0.a", {0.5f, 0.25f, 0.75f, 1}, {}, {{1, {0.5f, 0.25f, 0.75f, 3}}}},
          {"ps.1.4", "texcrd r0.rgb, t1_dw.xyw\nmov r0.a, c0.a", {0.25f, 0.125f, 1, 1}, {}, {{1, {0.5f, 0.25f, 0.75f, 2}}}},
          {"ps.1.4", "texld r0, t1_dz", kBlue, {{0, Checker()}}, {{1, {0.5f, 1.5f, 2, 1}}}},
          {"ps.1.4", "texcrd r1.rgb, t1\nphase\ntexld r0, r1", kWhite, {{0, Checker()}}, {{1, {0.75f, 0.75f, 0, 1}}}},
          {"ps.1.4", "texcrd r0.rgb, t0\ntexcrd r1.rgb, t1\nbem r2.rg, r0, r1\nphase\ntexld r2, r2\nmov r0, r2", kGreen,
           {{2, Checker()}}, {{0, {0.1f, 0.1f, 0, 1}}, {1, {0.5f, 0.25f, 0, 1}}}},
          {"ps.1.4", "texcrd r0.rgb, t0\ntexkill r0\nmov r0, c0", {0, 0, 0, 0}, {}, {{0, {0.5f, -0.25f, 0, 1}}}},
      },
      bump);
}

TEST(PixelOps, DepthInstructions) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  // Here the code includes the version line, unlike in Case. texdepth writes r / g: 0.25 / 0.5 =
  // 0.5.
  const struct {
    const char* code;
    std::map<int, Vec4> coords;
    float depth;
  } cases[] = {
      {"ps.1.4\ntexcrd r5.rgb, t0\ntexdepth r5\nmov r0, c0", {{0, {0.25f, 0.5f, 0, 1}}}, 0.5f},
      {"ps.1.4\ntexcrd r5.rgb, t0\ntexdepth r5\nmov r0, c0", {{0, {0.25f, 0, 0, 1}}}, 1.0f},  // g of 0: far
      {"ps.1.3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, c0",
       {{1, {0.25f, 0, 0, 0}}, {2, {0, 1, 0, 0}}}, 0.5f},
      {"ps.1.1\nmov r0, c0", {}, 0.5f},  // the rasterised depth when no instruction writes it
  };
  for (const auto& c : cases) {
    shtest::Setup s;
    s.psConst = {{1, 1, 1, 1}};
    for (const auto& [set, v] : c.coords) s.attribs[qmgl::kAttrTexCoord0 + set] = v;
    // Bound for every case though only the ps.1.3 one reads it. Its rows give 0.25 * 1 = 0.25 and
    // 1 * 0.5 = 0.5, and the depth is their quotient, 0.5.
    s.textures[0] = {SamplerKind::Tex2D, 1, 1, {{1, 0.5f, 0, 1}}};
    qmsh::TranslateOptions o;
    o.samplerKinds[0] = SamplerKind::Tex2D;
    std::string log;
    // Run leaves depth alone when it returns early; -1 lies outside the depth range and cannot
    // match an expected value.
    float depth = -1;
    shtest::Run(shtest::PassThroughVertex(), shtest::Stage(shtest::Asm(c.code), o), s, 3, 3, &log, &depth);
    ASSERT_TRUE(log.empty()) << log;
    EXPECT_NEAR(depth, c.depth, 1e-5f) << c.code;
  }
}

TEST(PixelOps, ProjectedStagesDivideByW) {
  qmsh::TranslateOptions o;
  // One bit per stage: bit 0 makes the read of t0 divide by w, so 1.5 / 2 = 0.75 on both axes.
  o.projectedStages = 1u << 0;
  RunCases({{"ps.1.1", "tex t0\nmov r0, t0", kWhite, {{0, Checker()}}, {{0, {1.5f, 1.5f, 0, 2}}}}}, o);
}

}  // namespace
