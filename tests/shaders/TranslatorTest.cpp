// The translator's checks on token streams and its cache.
#include <gtest/gtest.h>

#include "ShaderHarness.h"

namespace {

// Parsing and translating are checked separately, so a caller that goes straight to
// TranslateShader gets the same refusal as one that parses first.
TEST(Translator, RejectsMalformedStreams) {
  // Lengths matter as much as opcodes here. The comment row's token 0x7FFEFFFE claims 0x7FFE
  // further tokens while just one follows, so a reader that skipped ahead unchecked would leave
  // the array.
  const struct {
    std::vector<uint32_t> tokens;
    const char* why;
  } cases[] = {
      {{}, "empty"},
      {{0x12345678, 0x0000FFFF}, "not a version token"},
      {{0xFFFE0101, 0x00000001, 0x800F0000}, "no end token"},
      {{0xFFFE0101, 0x7FFE0000 | 0xFFFE, 0x0000FFFF}, "comment longer than the code"},
      {{0xFFFE0101, 0x00000001, 0x800F0000, 0x0000FFFF}, "mov with one parameter"},
      {{0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF}, "v0 read without dcl"},
      {{0xFFFF0101, 0x00000001, 0x800F0005, 0xA0E40000, 0x0000FFFF}, "ps.1.1 has r0-r1 only"},
      {{0xFFFF0104, 0x00000001, 0xB00F0000, 0xA0E40000, 0x0000FFFF}, "ps.1.4 texture registers are read-only"},
      {{0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40009, 0x0000FFFF}, "ps.1.x has c0-c7"},
      {{0xFFFE0101, 0x00000042, 0x800F0000, 0x0000FFFF}, "tex in a vertex shader"},
      {{0xFFFE0200, 0x0000FFFF}, "vs_2_0 tokens that are no compiled container"},
      {{0xFFFE0101, 0x000000FF, 0x0000FFFF}, "unknown opcode"},
  };
  for (const auto& c : cases) {
    qmsh::ShaderInfo info;
    std::string error;
    EXPECT_FALSE(qmsh::ParseShader(c.tokens.data(), c.tokens.size(), &info, &error)) << c.why;
    // Tested before TranslateShader gets the same string, so the message is known to come from
    // ParseShader.
    EXPECT_FALSE(error.empty()) << c.why;
    qmgl::StageSource out;
    EXPECT_FALSE(qmsh::TranslateShader(c.tokens.data(), c.tokens.size(), {}, &out, &error)) << c.why;
  }
}

TEST(Translator, DescribesInputsSamplersAndConstants) {
  std::vector<uint32_t> vs = shtest::Asm(
      "vs.1.1\ndcl_position v0\ndcl_normal v3\ndcl_texcoord2 v7\nm4x4 oPos, v0, c4\nmov oT0, v7\nmov oD0, c[a0.x + 2]");
  qmsh::ShaderInfo info;
  std::string error;
  ASSERT_TRUE(qmsh::ParseShader(vs.data(), vs.size(), &info, &error)) << error;
  ASSERT_EQ(info.inputs.size(), 3u);
  // Inputs keep the order of their dcl lines, not the register number as index: entry 1 is v3 and
  // entry 2 is v7.
  EXPECT_EQ(info.inputs[1].reg, 3);
  EXPECT_EQ(info.inputs[1].usage, 3);  // D3DDECLUSAGE_NORMAL
  EXPECT_EQ(info.inputs[2].usage, 5);  // D3DDECLUSAGE_TEXCOORD
  EXPECT_EQ(info.inputs[2].usageIndex, 2);
  EXPECT_EQ(qmsh::AttribLocation(info.inputs[2].usage, info.inputs[2].usageIndex), qmgl::kAttrTexCoord0 + 2);
  // m4x4 names c4 but reads four rows, c4 to c7. The relative read c[a0.x + 2] contributes its
  // base, 2, and the list comes out ascending although that read is last in the code.
  EXPECT_EQ(info.constantsRead, (std::vector<int>{2, 4, 5, 6, 7}));
  EXPECT_TRUE(info.readsRelative);
  // The shader writes oPos, oT0 and oD0, hence three bits: 0, 3 and 5.
  EXPECT_EQ(info.outputsWritten, 1u | (1u << 3) | (1u << 5));
  std::vector<uint32_t> ps = shtest::Asm("ps.1.1\ntex t0\ntex t2\ntexbem t3, t2\nmov r0, v1");
  ASSERT_TRUE(qmsh::ParseShader(ps.data(), ps.size(), &info, &error)) << error;
  // 0xD is binary 1101, stages 0, 2 and 3. texbem t3, t2 counts as a sample of stage 3 and a read
  // of its coordinates, while stage 1 stays clear.
  EXPECT_EQ(info.samplersUsed, 0xDu);
  EXPECT_EQ(info.texCoordsRead, 0xDu);
  // One bit per colour register: v1 alone gives 1 << 1.
  EXPECT_EQ(info.colorsRead, 2u);
  EXPECT_TRUE(info.usesBumpEnv);
}

// Compares the returned pointers: equal ones mean that a lookup hit the same cache entry,
// different ones that the options led to separate translations.
TEST(Translator, CacheKeysOnTokensAndTheOptionsTheCodeUses) {
  std::vector<uint32_t> ps = shtest::Asm("ps.1.1\ntex t1\nmov r0, t1");
  std::vector<uint32_t> vs = shtest::Asm("vs.1.1\ndcl_position v0\nmov oPos, v0");
  qmsh::TranslateOptions twoD, cube, other;
  twoD.samplerKinds[1] = qmgl::SamplerKind::Tex2D;
  cube.samplerKinds[1] = qmgl::SamplerKind::Cube;
  other = twoD;
  other.samplerKinds[5] = qmgl::SamplerKind::Volume;  // a stage the shader does not sample
  other.bumpEnv[1][0] = 2;                           // no bump instruction either
  std::string error;
  // The three results are held together and read after later lookups, so adding an entry must not
  // move or free the earlier ones.
  const qmgl::StageSource* a = qmsh::TranslateCached(ps.data(), ps.size(), twoD, &error);
  const qmgl::StageSource* b = qmsh::TranslateCached(ps.data(), ps.size(), cube, &error);
  const qmgl::StageSource* c = qmsh::TranslateCached(ps.data(), ps.size(), other, &error);
  ASSERT_TRUE(a && b && c) << error;
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(a->glsl.find("sampler2D qm_Sampler1"), std::string::npos);
  EXPECT_NE(b->glsl.find("samplerCube qm_Sampler1"), std::string::npos);
  EXPECT_EQ(a->samplersUsed, 2u);
  // A vertex shader with no samplers must share one entry whatever the sampler kinds say; keying
  // on the raw options would translate it twice.
  EXPECT_EQ(qmsh::TranslateCached(vs.data(), vs.size(), twoD, &error),
            qmsh::TranslateCached(vs.data(), vs.size(), cube, &error));
  // The sum is 0x00010000, so the stream has no end token. A failed translation yields null.
  std::vector<uint32_t> bad = {0xFFFE0101, 0x0000FFFF + 1};
  EXPECT_EQ(qmsh::TranslateCached(bad.data(), bad.size(), {}, &error), nullptr);
  // Runs after the last use of the returned pointers, which belong to the cache.
  qmsh::ClearTranslationCache();
}

}  // namespace
