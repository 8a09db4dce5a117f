// vs.1.x instructions run on the GPU over known constants; results read back
// through a float target and compared with the instruction reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ShaderHarness.h"

namespace {

using shtest::Vec4;

// A row may omit the location and then shows oT0. The code must write the varying that the
// location names.
struct Case {
  const char* code;  // after the common header
  Vec4 expected;
  int location = qmgl::kVarTexCoord0;  // varying shown
};

// Inputs common to the table-driven tests. It fills c0 to c9 only, so cases that need c10 or c20
// bring their own def.
shtest::Setup Constants() {
  shtest::Setup s;
  s.vsConst = {
      {1, 2, 3, 4},       // c0
      {0.5f, -1, 0, 2},   // c1
      {-1e37f, 0, 0, 0},  // c2
      {0, 0, 0, 0},       // c3
      {1, 0, 0, 0},       // c4..c7: a matrix
      {0, 2, 0, 0},
      {0, 0, 3, 0},
      {1, 1, 1, 1},
      {1.4f, 1.6f, -0.6f, 0},  // c8: address values
      {0.5f, 0.25f, 0, 2},     // c9: lit input
  };
  // Reaches the shader as v2, which the header in RunCases declares as texcoord0.
  s.attribs[qmgl::kAttrTexCoord0] = {3, 4, 5, 6};
  return s;
}

// Builds a separate program for each case, draws it with the chosen varying as the colour and
// compares the value read back. It has to return void, because the skip and the ASSERT below leave
// through a plain return.
void RunCases(const Case* cases, size_t n) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  for (size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    std::string text = std::string("vs.1.1\ndcl_position v0\ndcl_texcoord0 v2\nmov oPos, v0\n") + c.code;
    std::string vs = shtest::Stage(shtest::Asm(text));
    std::string log;
    Vec4 got = shtest::Run(vs, shtest::ShowVarying(c.location), Constants(), 3, 3, &log);
    // A non-empty log ends the whole table, as the pixel would mean nothing after a failed build.
    ASSERT_TRUE(log.empty()) << log;
    // The tolerance is relative above magnitude 1 and absolute below it: an expected 12 allows
    // 0.0012, an expected 0.0625 allows 0.0001.
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], c.expected[k], 1e-4f * std::max(1.0f, std::fabs(c.expected[k])))
          << c.code << " component " << k;
  }
}

TEST(VertexOps, Arithmetic) {
  // Scalar results fill all four components: dp3 gives 0.5 - 2 + 0 = -1.5 in each. frc subtracts
  // the floor, so -0.25 becomes 0.75, not 0.25.
  const Case cases[] = {
      {"mov oT0, c0", {1, 2, 3, 4}},
      {"add oT0, c0, c1", {1.5f, 1, 3, 6}},
      {"sub oT0, c0, c1", {0.5f, 3, 3, 2}},
      {"mul oT0, c0, c1", {0.5f, -2, 0, 8}},
      {"mad oT0, c0, c1, c0", {1.5f, 0, 3, 12}},
      {"dp3 oT0, c0, c1", {-1.5f, -1.5f, -1.5f, -1.5f}},
      {"dp4 oT0, c0, c1", {6.5f, 6.5f, 6.5f, 6.5f}},
      {"min oT0, c0, c1", {0.5f, -1, 0, 2}},
      {"max oT0, c0, c1", {1, 2, 3, 4}},
      {"slt oT0, c0, c1.w", {1, 0, 0, 0}},
      {"sge oT0, c0, c1.w", {0, 1, 1, 1}},
      {"frc oT0, c10", {0.25f, 0.75f, 0.5f, 0}},
      {"dst oT0, c0, c1", {1, -2, 3, 2}},
      {"mov oT0, -c0.yx", {-2, -1, -1, -1}},
      {"mov oT0.yw, c0", {0, 2, 0, 4}},
      {"mov oT0, v2.wzyx", {6, 5, 4, 3}},
  };
  // c10 comes from def, overriding the register file.
  std::vector<Case> withDef;
  for (const Case& c : cases) withDef.push_back(c);
  // Case holds bare pointers, so the joined strings need an owner that lives until RunCases is
  // done. Being static, it is cleared first in case the test runs again in the same process.
  static std::vector<std::string> texts;
  texts.clear();
  for (auto& c : withDef) texts.push_back(std::string("def c10, 1.25, -0.25, 3.5, 0\n") + c.code);
  // A second loop is needed: push_back may reallocate and move the strings, which would leave
  // pointers taken earlier dangling.
  for (size_t i = 0; i < withDef.size(); ++i) withDef[i].code = texts[i].c_str();
  RunCases(withDef.data(), withDef.size());
}

TEST(VertexOps, ScalarFunctions) {
  // expp of 2.5 gives 2^2 = 4, the fraction 0.5, 2^2.5 = 5.656854 and 1. lit on c9 passes x = 0.5
  // through and raises y to the power w, 0.25^2 = 0.0625; negating c9 makes x negative, which
  // zeroes both terms.
  const Case cases[] = {
      {"rcp oT0, c1.w", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"rsq oT0, c0.w", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"rsq oT0, c1.y", {1, 1, 1, 1}},  // of |x|
      {"exp oT0, c1.w", {4, 4, 4, 4}},
      {"log oT0, c0.w", {2, 2, 2, 2}},
      {"def c10, 2.5, 0.5, 8, 0\nexpp oT0, c10.x", {4, 0.5f, 5.656854f, 1}},
      {"def c10, 2.5, 0.5, 8, 0\nlogp oT0, c10.z", {3, 1, 3, 1}},
      {"lit oT0, c9", {1, 0.5f, 0.0625f, 1}},
      {"lit oT0, -c9", {1, 0, 0, 1}},
      // log of 0 is -FLT_MAX, below any finite constant.
      {"log r0, c1.z\nslt oT0, r0, c2.x", {1, 1, 1, 1}},
      // rcp of 0 is +infinity; times 0 it gives 0 as Direct3D does, not NaN.
      {"rcp r0, c1.z\nmul oT0, r0, c1.z", {0, 0, 0, 0}},
      {"rcp r0, c1.z\nmad oT0, r0, c1.z, c0", {1, 2, 3, 4}},
      {"rcp r0, c1.z\ndp4 oT0, r0, c3", {0, 0, 0, 0}},
      {"rcp r0, c1.z\nsge oT0, r0, c0.w", {1, 1, 1, 1}},
  };
  RunCases(cases, std::size(cases));
}

TEST(VertexOps, MatricesAddressingAndOutputs) {
  // The rows c4 to c7 turn c0 into 1, 2*2, 3*3 and 1+2+3+4 = 10; m3x4 leaves w out of the last sum
  // and gets 6. For addressing, 1.6 floors to 1 and selects c5, where rounding would select c6.
  // -0.6 floors to -1, so c[5 + a0.x] is c4 and c[a0.x] falls below the file.
  const Case cases[] = {
      {"m4x4 oT0, c0, c4", {1, 4, 9, 10}},
      {"m4x3 oT0.xyz, c0, c4", {1, 4, 9, 1}},
      {"m3x4 oT0, c0, c4", {1, 4, 9, 6}},
      {"m3x3 oT0.xyz, c0, c4", {1, 4, 9, 1}},
      {"m3x2 oT0.xy, c0, c4", {1, 4, 0, 1}},
      // vs.1.1's mov to a0.x floors.
      {"mov a0.x, c8.x\nmov oT0, c[a0.x + 4]", {0, 2, 0, 0}},
      {"mov a0.x, c8.y\nmov oT0, c[a0.x + 4]", {0, 2, 0, 0}},
      {"mov a0.x, c8.z\nmov oT0, c[5 + a0.x]", {1, 0, 0, 0}},
      // Outside the register file reads 0.
      {"mov a0.x, c8.z\nmov oT0, c[a0.x]", {0, 0, 0, 0}},
      {"def c20, 7, 7, 7, 7\nmov a0.x, c0.x\nmov oT0, c[a0.x + 19]", {7, 7, 7, 7}},
      {"mov oD0, c1", {0.5f, -1, 0, 2}, qmgl::kVarColor0},
      {"mov oD1, c0.w", {4, 4, 4, 4}, qmgl::kVarColor1},
      {"mov oT5, c0.z", {3, 3, 3, 3}, qmgl::kVarTexCoord0 + 5},
      {"mov oFog, c0.z", {3, 0, 0, 0}, qmgl::kVarFog},
      {"mov oT1.xy, c0", {1, 2, 0, 1}, qmgl::kVarTexCoord0 + 1},  // unwritten components keep (0, 0, 0, 1)
  };
  RunCases(cases, std::size(cases));
}

}  // namespace

namespace {

// Draws the same vertex shader twice, changing only the fog mode in the setup, so the change in
// the fog varying cannot come from the shader text.
TEST(VertexOps, TableFogReplacesOFogByDepth) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  std::string vs = shtest::Stage(shtest::Asm("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oFog, c0.z"));
  shtest::Setup s;
  s.vsConst = {{1, 2, 3, 4}};
  // With w = 2 the corners at -2 and 2 land on -1 and 1 after the divide and cover the target. It
  // also separates z = 1 from z / w = 0.5.
  s.cornerAttribs[qmgl::kAttrPosition0] = {{{-2, 2, 1, 2}, {2, 2, 1, 2}, {-2, -2, 1, 2}, {2, -2, 1, 2}}};
  std::string log;
  shtest::Vec4 vertexFog = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarFog), s, 3, 3, &log);
  ASSERT_TRUE(log.empty()) << log;
  // With no table fog set, the shader's own oFog value, c0.z = 3, comes through unclamped.
  EXPECT_FLOAT_EQ(vertexFog[0], 3);
  s.tableFogMode = 3;  // D3DFOG_LINEAR
  shtest::Vec4 tableFog = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarFog), s, 3, 3, &log);
  EXPECT_FLOAT_EQ(tableFog[0] / tableFog[3], 0.5f);  // z / w
}

}  // namespace
