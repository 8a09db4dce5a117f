// Every generated variant compiles and links with its partner stage.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FFDraw.h"
#include "d3d9ffp/FFBlocks.h"

using namespace qmffp;
using fftest::GlHarness;

namespace {

// Turns both states into keys, generates the two GLSL stages and links them in the harness's
// context. The linked program is thrown away, so this checks the generated text and the interface
// between the stages, not what they draw. A failure prints the variant's name and the GL log.
void ExpectLinks(const FFVertexState& vs, const FFPixelState& ps, const std::string& what) {
  GlHarness* gl = GlHarness::Get();
  // ASSERT leaves only this helper, so a caller's loop goes on and reports each of its variants.
  ASSERT_NE(gl, nullptr) << "no GL context";
  std::string log;
  GLuint p = gl->Program(GenerateVertexStage(MakeKey(vs)).glsl, GeneratePixelStage(MakeKey(ps)).glsl, &log);
  EXPECT_NE(p, 0u) << what << "\n" << log;
  if (p) glDeleteProgram(p);
}

// One named edit to a default vertex state. Each variant starts from a fresh state, so an entry
// lists only what differs and nothing carries over to the next.
struct VertexVariant {
  const char* name;
  std::function<void(FFVertexState&)> set;
};

}  // namespace

TEST(d3d9ffpCompile, VertexVariants) {
  const std::vector<VertexVariant> variants = {
      {"plain", [](FFVertexState&) {}},
      {"pretransformed", [](FFVertexState& s) { s.layout.positionT = true; s.layout.diffuse = s.layout.specular = true; }},
      {"pretransformed fog", [](FFVertexState& s) { s.layout.positionT = true; s.layout.specular = true; s.fogEnable = 1; s.fogVertexMode = 3; }},
      {"lit all types", [](FFVertexState& s) {
         s.layout.normal = true;
         // 1 + i % 3 gives types 1, 2, 3, 1, 2, 3, 1, 2, so every light type appears at least
         // twice among the eight.
         for (int i = 0; i < 8; ++i) { s.lightEnabled[i] = true; s.lights[i].type = 1 + i % 3; }
         s.specularEnable = 1; s.normalizeNormals = 1;
       }},
      {"lit vertex colours", [](FFVertexState& s) {
         s.layout.normal = s.layout.diffuse = s.layout.specular = true;
         s.lightEnabled[0] = true; s.specularEnable = 1; s.localViewer = 0;
         s.ambientMaterialSource = 1; s.emissiveMaterialSource = 2;
       }},
      {"lit without normal", [](FFVertexState& s) { s.lightEnabled[2] = true; s.lights[2].type = 2; }},
      {"fog linear", [](FFVertexState& s) { s.fogEnable = 1; s.fogVertexMode = 3; }},
      {"fog exp range", [](FFVertexState& s) { s.fogEnable = 1; s.fogVertexMode = 1; s.rangeFogEnable = 1; }},
      {"fog exp2", [](FFVertexState& s) { s.fogEnable = 1; s.fogVertexMode = 2; }},
      {"table fog", [](FFVertexState& s) { s.fogEnable = 1; s.fogTableMode = 3; }},
      {"texgen", [](FFVertexState& s) {
         s.layout.normal = true; s.layout.texCoordCount = 2; s.layout.texCoordSize[1] = 3;
         // The high half holds the generation mode and the low half the coordinate set. Stage 5
         // gets mode 0 with set 2, which is past the two sets this layout has, so the missing-set
         // path is generated too. Odd stages add 256, the projected flag.
         for (int i = 0; i < 8; ++i) { s.texCoordIndex[i] = (i % 5) << 16 | (i % 3); s.textureTransformFlags[i] = (i % 5) | (i & 1 ? 256 : 0); }
       }},
      {"texture sizes", [](FFVertexState& s) {
         s.layout.texCoordCount = 4;
         // Set sizes rise 1 to 4 while transform counts fall 4 to 1: stage 0 transforms a
         // one-component set to four, stage 3 a four-component set to one.
         for (int i = 0; i < 4; ++i) { s.layout.texCoordSize[i] = static_cast<uint8_t>(i + 1); s.texCoordIndex[i] = i; s.textureTransformFlags[i] = 4 - i; }
       }},
      {"blend 3 weights", [](FFVertexState& s) { s.layout.normal = true; s.layout.blendWeights = 3; s.vertexBlend = 3; s.lightEnabled[0] = true; }},
      {"blend missing weights", [](FFVertexState& s) { s.vertexBlend = 2; }},
      {"clip planes", [](FFVertexState& s) { s.clipPlaneEnable = 0x3F; }},
      {"points scaled", [](FFVertexState& s) { s.pointList = true; s.pointScaleEnable = 1; s.layout.pointSize = true; }},
      {"garbage values", [](FFVertexState& s) {
         // None of these values is a sensible setting (0x90009 puts 9 in both halves), yet the
         // generator must still give a stage that links.
         s.fogEnable = 1; s.fogVertexMode = 77; s.vertexBlend = 999; s.texCoordIndex[0] = 0x90009; s.textureTransformFlags[0] = 9;
         s.lightEnabled[0] = true; s.lights[0].type = 42; s.layout.texCoordCount = 200; s.layout.blendWeights = 99;
       }},
  };
  for (const auto& v : variants) {
    FFVertexState vs;
    v.set(vs);
    FFPixelState ps;
    ExpectLinks(vs, ps, v.name);
  }
}

TEST(d3d9ffpCompile, EveryOperationForColourAndAlpha) {
  // 1 to 26 is the whole D3DTEXTUREOP range, from DISABLE to LERP. Three stages in a row use the
  // same operation for colour and alpha.
  for (uint32_t op = 1; op <= 26; ++op) {
    FFPixelState ps;
    ps.stages[0].texture = qmgl::SamplerKind::Tex2D;
    for (int i = 0; i < 3; ++i) {
      ps.stages[i].colorOp = op;
      ps.stages[i].alphaOp = op;
      ps.stages[i].colorArg0 = 3;
      // The arguments mix sources with modifiers: 0x10 complements and 0x20 replicates alpha, so 2
      // | 0x10 is the complemented texture and 0x31 is the current value with both modifiers.
      ps.stages[i].colorArg1 = 2 | 0x10;
      ps.stages[i].colorArg2 = 4 | 0x20;
      ps.stages[i].alphaArg0 = 6;
      ps.stages[i].alphaArg1 = 5;
      ps.stages[i].alphaArg2 = 0x31;
      // The middle stage writes the temporary register (5) and the others the current value (1).
      // alphaArg1 reads 5 in all three, so the register is read both before and after it is
      // written.
      ps.stages[i].resultArg = i == 1 ? 5 : 1;
      ps.stages[i].texture = i == 2 ? qmgl::SamplerKind::Cube : qmgl::SamplerKind::Tex2D;
      // Projected transforms with counts 2, 3 and 4 for stages 0, 1 and 2.
      ps.stages[i].textureTransformFlags = 256 | (2 + i);
    }
    ps.specularEnable = 1;
    ExpectLinks(FFVertexState{}, ps, "op " + std::to_string(op));
  }
}

TEST(d3d9ffpCompile, PixelVariants) {
  FFPixelState flat;
  flat.shadeMode = 1;
  FFPixelState sprite;
  sprite.pointList = true;
  sprite.pointSpriteEnable = 1;
  sprite.stages[0].texture = qmgl::SamplerKind::Tex2D;
  FFPixelState volume;
  volume.stages[0].texture = qmgl::SamplerKind::Volume;
  FFPixelState disabled;
  disabled.stages[0].colorOp = 1;
  FFPixelState bump;
  bump.stages[0].colorOp = 22;
  bump.stages[0].texture = qmgl::SamplerKind::Tex2D;
  bump.stages[1].colorOp = 4;
  bump.stages[1].texture = qmgl::SamplerKind::Tex2D;
  // Copied once bump is complete, so the two cases differ only in the operation of stage 0.
  FFPixelState bumpL = bump;
  bumpL.stages[0].colorOp = 23;
  FFPixelState garbage;
  garbage.stages[0].colorOp = 1000;
  garbage.stages[1].colorOp = 4;
  FFPixelState garbageArgs;
  garbageArgs.stages[0].colorArg1 = 0xFFFF;
  garbageArgs.stages[0].alphaOp = 0;
  // The table holds pointers to the locals above, so any change to a state has to come before the
  // loop that follows.
  const std::pair<const char*, FFPixelState*> cases[] = {{"flat", &flat}, {"sprite", &sprite}, {"volume", &volume},
                                                         {"disabled", &disabled}, {"bump", &bump}, {"bump luminance", &bumpL},
                                                         {"garbage op", &garbage}, {"garbage args", &garbageArgs}};
  for (const auto& c : cases) ExpectLinks(FFVertexState{}, *c.second, c.first);
  // Every fog mode with every alpha-test comparison.
  for (uint32_t fog = 0; fog <= 4; ++fog)
    for (uint32_t func = 1; func <= 8; ++func) {
      FFPixelState ps;
      ps.fogEnable = fog != 0;
      // fog 0 is fog off, 1 to 3 are the table modes, and 4 is fog on without a table mode. With
      // eight comparisons that makes 40 programs.
      ps.fogTableMode = fog == 4 ? 0 : fog;
      ps.alphaTestEnable = 1;
      ps.alphaFunc = func;
      ExpectLinks(FFVertexState{}, ps, "fog " + std::to_string(fog) + " alpha func " + std::to_string(func));
    }
}

TEST(d3d9ffpCompile, RandomStatesAlwaysLink) {
  // Any mix of raw values, sensible or not, gives stages that link.
  std::mt19937 rng(1234);
  // The distribution includes both of its bounds, hence size() - 1. The list must not be empty, or
  // the subtraction wraps around.
  auto pick = [&](std::initializer_list<uint32_t> values) {
    std::uniform_int_distribution<size_t> d(0, values.size() - 1);
    return *(values.begin() + d(rng));
  };
  // Includes n itself: any(1) is 0 or 1, and any(3) == 0 holds about one time in four. The seed is
  // fixed and all draws share one generator, so adding, removing or moving a call changes every
  // state after it.
  auto any = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n)(rng); };
  for (int round = 0; round < 60; ++round) {
    FFVertexState vs;
    vs.layout = LayoutFromFvf(any(0xFFFFF));
    vs.lighting = any(1);
    for (int i = 0; i < 8; ++i) {
      vs.lightEnabled[i] = any(3) == 0;
      vs.lights[i].type = any(4);
    }
    vs.colorVertex = any(1);
    vs.diffuseMaterialSource = any(3);
    vs.specularMaterialSource = any(3);
    vs.ambientMaterialSource = any(3);
    vs.emissiveMaterialSource = any(3);
    vs.normalizeNormals = any(1);
    vs.localViewer = any(1);
    vs.specularEnable = any(1);
    vs.fogEnable = any(1);
    vs.fogVertexMode = any(4);
    vs.fogTableMode = any(4);
    vs.rangeFogEnable = any(1);
    vs.vertexBlend = pick({0, 1, 2, 3, 255, 256, 7});
    vs.clipPlaneEnable = any(0xFF);
    vs.pointList = any(1);
    vs.pointScaleEnable = any(1);
    for (int i = 0; i < 8; ++i) {
      // Set numbers run to 9 and modes to 5, so some rounds name sets beyond the eight stages.
      vs.texCoordIndex[i] = (any(5) << 16) | any(9);
      vs.textureTransformFlags[i] = any(5) | (any(1) << 8);
    }
    FFPixelState ps;
    for (int i = 0; i < 8; ++i) {
      FFStage& st = ps.stages[i];
      st.colorOp = any(28);
      st.alphaOp = any(28);
      st.colorArg0 = any(0x3F);
      st.colorArg1 = any(0x3F);
      st.colorArg2 = any(0x3F);
      st.alphaArg0 = any(0x3F);
      st.alphaArg1 = any(0x3F);
      st.alphaArg2 = any(0x3F);
      st.resultArg = any(6);
      st.textureTransformFlags = any(5) | (any(1) << 8);
      st.texture = static_cast<qmgl::SamplerKind>(any(3));
    }
    ps.specularEnable = any(1);
    ps.shadeMode = any(3);
    // The only pixel setting taken from the vertex state: both stages have to agree on whether
    // points are drawn. The rest is drawn independently.
    ps.pointList = vs.pointList;
    ps.pointSpriteEnable = any(1);
    ps.fogEnable = any(1);
    ps.fogTableMode = any(4);
    ps.alphaTestEnable = any(1);
    ps.alphaFunc = any(9);
    std::vector<uint8_t> vb, pb;
    // The bytes are not compared here; the calls only run the fillers over the same raw values.
    FillVertexBlock(vs, vb);
    FillPixelBlock(ps, pb);
    ExpectLinks(vs, ps, "round " + std::to_string(round));
  }
}

// The block structs in C++ and the blocks in the generated GLSL are declared separately. This asks
// GL for the sizes and offsets it gave the linked program and compares them with the filled bytes
// and offsetof.
TEST(d3d9ffpCompile, BlockLayoutsMatchTheFilledBytes) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  // Stages that use every member, so none is optimised away.
  FFVertexState vs;
  vs.layout.normal = true;
  for (int i = 0; i < 8; ++i) {
    vs.lightEnabled[i] = true;
    vs.lights[i].type = 2;
    vs.textureTransformFlags[i] = 4;
  }
  vs.specularEnable = 1;
  vs.fogEnable = 1;
  vs.fogVertexMode = 1;
  vs.clipPlaneEnable = 0x3F;
  vs.pointList = true;
  vs.pointScaleEnable = 1;
  vs.vertexBlend = 3;
  // Source 0 is the material, so the stage reads the material colours from the block instead of
  // from vertex colours.
  vs.ambientMaterialSource = vs.emissiveMaterialSource = vs.diffuseMaterialSource = vs.specularMaterialSource = 0;
  FFPixelState ps;
  for (int i = 0; i < 8; ++i) {
    ps.stages[i].colorOp = i == 0 ? 22 : 25;  // bump, then MULTIPLYADD (factor, constant)
    ps.stages[i].colorArg0 = 3;
    ps.stages[i].colorArg1 = 6;
    ps.stages[i].colorArg2 = 1;
    ps.stages[i].texture = qmgl::SamplerKind::Tex2D;
  }
  // Replaces the 25 set by the loop. Operation 23 is the bump mapping with luminance, which keeps
  // ff_BumpEnvL in use; stage 0 stays on 22 and stages 2 to 7 on 25.
  ps.stages[1].colorOp = 23;
  std::string log;
  GLuint p = gl->Program(GenerateVertexStage(MakeKey(vs)).glsl, GeneratePixelStage(MakeKey(ps)).glsl, &log);
  ASSERT_NE(p, 0u) << log;
  std::vector<uint8_t> tb, vb, pb;
  FillVertexTransformBlock(vs, tb);
  FillVertexBlock(vs, vb);
  FillPixelBlock(ps, pb);
  // Gives -1 for a block that is not active, which no vector size equals, so a lost block fails
  // the comparison.
  auto blockSize = [&](const char* name) {
    GLuint index = glGetUniformBlockIndex(p, name);
    GLint size = -1;
    if (index != GL_INVALID_INDEX) glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
  };
  // Gives -1 for a member that is not active. GL lists an array under its first element, hence the
  // [0] in the names below.
  auto offsetOf = [&](const char* name) {
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(p, 1, &name, &index);
    GLint offset = -1;
    if (index != GL_INVALID_INDEX) glGetActiveUniformsiv(p, 1, &index, GL_UNIFORM_OFFSET, &offset);
    return offset;
  };
  EXPECT_EQ(blockSize("QmFFTransform"), static_cast<GLint>(tb.size()));
  EXPECT_EQ(blockSize("QmFFVertex"), static_cast<GLint>(vb.size()));
  EXPECT_EQ(blockSize("QmFFPixel"), static_cast<GLint>(pb.size()));
  using detail::PixelBlock;
  using detail::VertexBlock;
  using detail::VertexTransformBlock;
  EXPECT_EQ(offsetOf("ff_NormalMatrix[0]"), static_cast<GLint>(offsetof(VertexTransformBlock, normalMatrix)));
  EXPECT_EQ(offsetOf("ff_Projection"), static_cast<GLint>(offsetof(VertexBlock, projection)));
  // The last light shows a wrong stride best, as the error adds up: a Light 16 bytes too long
  // would put this member 112 bytes off.
  EXPECT_EQ(offsetOf("ff_Lights[7].params1"), static_cast<GLint>(offsetof(VertexBlock, lights) + 7 * sizeof(VertexBlock::Light) + offsetof(VertexBlock::Light, params1)));
  EXPECT_EQ(offsetOf("ff_GlobalAmbient"), static_cast<GLint>(offsetof(VertexBlock, globalAmbient)));
  EXPECT_EQ(offsetOf("ff_PointScale"), static_cast<GLint>(offsetof(VertexBlock, pointScale)));
  EXPECT_EQ(offsetOf("ff_Constant[0]"), static_cast<GLint>(offsetof(PixelBlock, constant)));
  EXPECT_EQ(offsetOf("ff_BumpEnvL[0]"), static_cast<GLint>(offsetof(PixelBlock, bumpEnvL)));
  glDeleteProgram(p);
}

TEST(d3d9ffpCompile, TransformBlockHoldsWhatTheStageReads) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr);
  // The block shrinks to the matrices a stage reads; the filled bytes must
  // follow, or the stage reads past them or the wrong matrix.
  struct Case {
    const char* name;
    bool normal, lighting;
    uint32_t vertexBlend, tci;
    // Expected size at 64 bytes per matrix. vertexBlend n uses n + 1 world matrices, and each gets
    // a normal matrix only if the stage reads the normal. Three lit matrices make 3 * 64 + 3 * 64
    // = 384; a normal that neither lighting nor a reflection vector (0x30000) uses adds nothing.
    size_t bytes;
  } cases[] = {
      {"one matrix, unlit", false, false, 0, 0, 64},
      {"normals, unlit", true, false, 0, 0, 64},
      {"normals, lit", true, true, 0, 0, 128},
      {"normals for a reflection vector", true, false, 0, 0x30000, 128},
      {"three matrices, lit", true, true, 2, 0, 384},
      {"four matrices, no normals", false, true, 3, 0, 256},
  };
  for (const Case& c : cases) {
    FFVertexState vs;
    vs.layout.normal = c.normal;
    vs.layout.texCoordCount = 1;
    vs.lighting = c.lighting;
    vs.lightEnabled[0] = c.lighting;
    vs.vertexBlend = c.vertexBlend;
    vs.texCoordIndex[0] = c.tci;
    std::string log;
    GLuint p = gl->Program(GenerateVertexStage(MakeKey(vs)).glsl, GeneratePixelStage(MakeKey(FFPixelState{})).glsl, &log);
    ASSERT_NE(p, 0u) << c.name << ": " << log;
    std::vector<uint8_t> tb;
    FillVertexTransformBlock(vs, tb);
    GLint size = -1;
    GLuint index = glGetUniformBlockIndex(p, "QmFFTransform");
    if (index != GL_INVALID_INDEX) glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // Both checks are needed: the first ties the filled bytes to GL's block, the second catches
    // the two growing together.
    EXPECT_EQ(size, static_cast<GLint>(tb.size())) << c.name;
    EXPECT_EQ(tb.size(), c.bytes) << c.name;
    glDeleteProgram(p);
  }
}
