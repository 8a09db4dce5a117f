// Every generated variant compiles and links with its partner stage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FFDraw.h"

using namespace qmffp;
using fftest::GlHarness;

namespace {

void ExpectLinks(const FFVertexState& vs, const FFPixelState& ps, const std::string& what) {
  GlHarness* gl = GlHarness::Get();
  ASSERT_NE(gl, nullptr) << "no GL context";
  std::string log;
  GLuint p = gl->Program(GenerateVertexStage(MakeKey(vs)).glsl, GeneratePixelStage(MakeKey(ps)).glsl, &log);
  EXPECT_NE(p, 0u) << what << "\n" << log;
  if (p) glDeleteProgram(p);
}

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
         for (int i = 0; i < 8; ++i) { s.texCoordIndex[i] = (i % 5) << 16 | (i % 3); s.textureTransformFlags[i] = (i % 5) | (i & 1 ? 256 : 0); }
       }},
      {"texture sizes", [](FFVertexState& s) {
         s.layout.texCoordCount = 4;
         for (int i = 0; i < 4; ++i) { s.layout.texCoordSize[i] = static_cast<uint8_t>(i + 1); s.texCoordIndex[i] = i; s.textureTransformFlags[i] = 4 - i; }
       }},
      {"blend 3 weights", [](FFVertexState& s) { s.layout.normal = true; s.layout.blendWeights = 3; s.vertexBlend = 3; s.lightEnabled[0] = true; }},
      {"blend missing weights", [](FFVertexState& s) { s.vertexBlend = 2; }},
      {"clip planes", [](FFVertexState& s) { s.clipPlaneEnable = 0x3F; }},
      {"points scaled", [](FFVertexState& s) { s.pointList = true; s.pointScaleEnable = 1; s.layout.pointSize = true; }},
      {"garbage values", [](FFVertexState& s) {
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
  for (uint32_t op = 1; op <= 26; ++op) {
    FFPixelState ps;
    ps.stages[0].texture = qmgl::SamplerKind::Tex2D;
    for (int i = 0; i < 3; ++i) {
      ps.stages[i].colorOp = op;
      ps.stages[i].alphaOp = op;
      ps.stages[i].colorArg0 = 3;
      ps.stages[i].colorArg1 = 2 | 0x10;
      ps.stages[i].colorArg2 = 4 | 0x20;
      ps.stages[i].alphaArg0 = 6;
      ps.stages[i].alphaArg1 = 5;
      ps.stages[i].alphaArg2 = 0x31;
      ps.stages[i].resultArg = i == 1 ? 5 : 1;
      ps.stages[i].texture = i == 2 ? qmgl::SamplerKind::Cube : qmgl::SamplerKind::Tex2D;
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
  FFPixelState bumpL = bump;
  bumpL.stages[0].colorOp = 23;
  FFPixelState garbage;
  garbage.stages[0].colorOp = 1000;
  garbage.stages[1].colorOp = 4;
  FFPixelState garbageArgs;
  garbageArgs.stages[0].colorArg1 = 0xFFFF;
  garbageArgs.stages[0].alphaOp = 0;
  const std::pair<const char*, FFPixelState*> cases[] = {{"flat", &flat}, {"sprite", &sprite}, {"volume", &volume},
                                                         {"disabled", &disabled}, {"bump", &bump}, {"bump luminance", &bumpL},
                                                         {"garbage op", &garbage}, {"garbage args", &garbageArgs}};
  for (const auto& c : cases) ExpectLinks(FFVertexState{}, *c.second, c.first);
}
