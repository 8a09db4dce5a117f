// Token streams of hand-checked instructions against the documented encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3dx9shader/Assembler.h"

namespace {

// One instruction and the tokens it must assemble to. Both tests use it; the pixel test adds a
// version string to each row.
struct Case {
  const char* text;
  std::vector<uint32_t> tokens;  // without the version and end tokens
};

// Assembles the text, checks that the stream closes with the end token, and returns what lies
// between the version and that token. A failed assembly is only recorded, so the caller still goes
// on to its own comparison.
std::vector<uint32_t> Body(const std::string& text, uint32_t* version) {
  std::vector<uint32_t> t;
  std::string errors;
  EXPECT_TRUE(qmsh::Assemble(text.data(), text.size(), {}, "t", &t, &errors)) << errors;
  // With fewer than two tokens there is no body to cut out, and front() on an empty stream would
  // be undefined. *version is then left as it was, which is why callers start it at 0.
  if (t.size() < 2) return {};
  EXPECT_EQ(t.back(), 0x0000FFFFu);
  *version = t.front();
  return std::vector<uint32_t>(t.begin() + 1, t.end() - 1);
}

TEST(ShaderTokens, VertexInstructions) {
  // A short source swizzle repeats its last component: .zw reads as z, w, w, w, or 2, 3, 3, 3,
  // which packed two bits each from the low end gives the 0xFE in 0xA1FE2005.
  const Case cases[] = {
      {"dcl_position v0", {0x0000001F, 0x80000000, 0x900F0000}},
      {"dcl_texcoord1 v3", {0x0000001F, 0x80010005, 0x900F0003}},
      {"mov oPos, v0", {0x00000001, 0xC00F0000, 0x90E40000}},
      {"m4x4 oPos, v0, c0", {0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
      {"mov r0.xy, -c[a0.x + 5].zw", {0x00000001, 0x80030000, 0xA1FE2005}},
      {"mov a0.x, r1.y", {0x00000001, 0xB0010000, 0x80550001}},
      {"mov oD1, r11", {0x00000001, 0xD00F0001, 0x80E4000B}},
      {"mov oT7.xy, v2", {0x00000001, 0xE0030007, 0x90E40002}},
      {"mov oFog, r0.w", {0x00000001, 0xC00F0001, 0x80FF0000}},
      {"def c0, 1.0, 0.5, 0, -1", {0x00000051, 0xA00F0000, 0x3F800000, 0x3F000000, 0x00000000, 0xBF800000}},
  };
  for (const Case& c : cases) {
    uint32_t version = 0;
    // The header declares v0 and v2, the inputs that the mov and m4x4 rows read.
    std::string text = std::string("vs.1.1\ndcl_position v0\ndcl_texcoord0 v2\n") + c.text;
    std::vector<uint32_t> body = Body(text, &version);
    EXPECT_EQ(version, 0xFFFE0101u);
    // Must stop the test here, since begin() + 6 on a shorter body would run past its end.
    ASSERT_GE(body.size(), 6u) << c.text;
    // Skips the header's two dcl instructions, three tokens each, leaving those of the case alone.
    std::vector<uint32_t> tail(body.begin() + 6, body.end());
    EXPECT_EQ(tail, c.tokens) << c.text;
  }
}

TEST(ShaderTokens, PixelInstructions) {
  // The version belongs to the row because syntax depends on it: texld r1, t0 under ps.1.4 and tex
  // t0 under ps.1.1 share opcode 0x42 but differ in parameters.
  const struct {
    const char* version;
    Case c;
  } cases[] = {
      {"ps.1.4", {"texld r1, t0", {0x00000042, 0x800F0001, 0xB0E40000}}},
      {"ps.1.4", {"mul_x2_sat r0.rgb, r1_bx2, 1-c2.a", {0x00000005, 0x81170000, 0x84E40001, 0xA6FF0002}}},
      {"ps.1.4", {"texcrd r0.rgb, t1_dz.xyz", {0x00000040, 0x80070000, 0xB9A40001}}},
      {"ps.1.4", {"phase", {0x0000FFFD}}},
      {"ps.1.4", {"mov_d8 r0, -r1_x2", {0x00000001, 0x8D0F0000, 0x88E40001}}},
      {"ps.1.4", {"bem r2.rg, r1, r0", {0x00000059, 0x80030002, 0x80E40001, 0x80E40000}}},
      {"ps.1.1", {"tex t0", {0x00000042, 0xB00F0000}}},
      {"ps.1.1", {"texm3x3vspec t3, t0_bx2", {0x0000004D, 0xB00F0003, 0xB4E40000}}},
      {"ps.1.1", {"texm3x3spec t3, t0, c0", {0x0000004C, 0xB00F0003, 0xB0E40000, 0xA0E40000}}},
      {"ps.1.1", {"mad_d2 r0.a, -t0_bias, v0.b, c1", {0x00000004, 0x8F080000, 0xB3E40000, 0x90AA0000, 0xA0E40001}}},
      {"ps.1.1", {"cnd r0, r0.a, t1, t2", {0x00000050, 0x800F0000, 0x80FF0000, 0xB0E40001, 0xB0E40002}}},
      {"ps.1.3", {"texm3x2depth t1, t0", {0x00000054, 0xB00F0001, 0xB0E40000}}},
      {"ps.1.0", {"texcoord t2", {0x00000040, 0xB00F0002}}},
  };
  for (const auto& k : cases) {
    uint32_t version = 0;
    std::vector<uint32_t> body = Body(std::string(k.version) + "\n" + k.c.text, &version);
    // Compares the upper half only, as the rows mix versions: ps.1.4 gives 0xFFFF0104, which masks
    // to 0xFFFF0000.
    EXPECT_EQ(version & 0xFFFF0000u, 0xFFFF0000u);
    EXPECT_EQ(body, k.c.tokens) << k.version << " " << k.c.text;
  }
}

TEST(ShaderTokens, CoissueCommentsAndMacros) {
  std::string text =
      "ps_1_1 // version in the underscore form\n"
      "; a comment line\n"
      "/* a block\n comment */ mul r0.rgb, v0, FACTOR\n"
      "+mov r0.a, v0\n";
  std::vector<uint32_t> t;
  std::string errors;
  ASSERT_TRUE(qmsh::Assemble(text.data(), text.size(), {{"FACTOR", "c3"}}, "t", &t, &errors)) << errors;
  // Comments leave no tokens, FACTOR arrives as c3 (0xA0E40003), and the leading + turns mov's
  // 0x00000001 into 0x40000001.
  std::vector<uint32_t> expected = {0xFFFF0101, 0x00000005, 0x80070000, 0x90E40000, 0xA0E40003,
                                    0x40000001, 0x80080000, 0x90E40000, 0x0000FFFF};
  EXPECT_EQ(t, expected);
}

}  // namespace
