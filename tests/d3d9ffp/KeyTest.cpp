// Keys hold what changes the code and nothing else.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>
#include <vector>

#include "d3d9ffp/FixedFunction.h"

using namespace qmffp;

// Lighting, specular and fog are switched on first, so that the values changed in b belong to
// features in use. They may alter uniforms but not the generated code, and equal keys let such
// states share one program.
TEST(d3d9ffpKey, UniformValuesDoNotChangeTheKey) {
  FFVertexState a;
  a.layout.normal = true;
  a.lightEnabled[0] = true;
  a.specularEnable = 1;
  a.fogEnable = 1;
  a.fogVertexMode = 3;
  FFVertexState b = a;
  b.lights[0].diffuse = {0.3f, 0.2f, 0.1f, 1};
  b.lights[0].range = 17;
  b.material.power = 12;
  b.world[0].m[3][0] = 5;
  b.fogStart = 3;
  b.ambient = 0xFF102030;
  b.texture[2].m[0][0] = 9;
  EXPECT_EQ(MakeKey(a), MakeKey(b));
  // Equal keys must also hash alike, or a hashed container would miss the entry.
  EXPECT_EQ(MakeKey(a).Hash(), MakeKey(b).Hash());

  FFPixelState p;
  FFPixelState q = p;
  q.textureFactor = 0x12345678;
  q.stages[0].constant = 0xFF00FF00;
  q.stages[0].bumpEnvMat[1] = 0.5f;
  EXPECT_EQ(MakeKey(p), MakeKey(q));
}

// Every change is made to a fresh copy of the base, and its key goes into one set. An insert fails
// when the key equals the base's or that of an earlier entry, so the keys are proved different
// from each other and not just from the base.
TEST(d3d9ffpKey, CodeStateChangesTheKey) {
  const std::function<void(FFVertexState&)> vertexChanges[] = {
      [](FFVertexState& s) { s.lightEnabled[1] = true; },
      [](FFVertexState& s) { s.lighting = 0; },
      [](FFVertexState& s) { s.fogEnable = 1; s.fogVertexMode = 1; },
      [](FFVertexState& s) { s.layout.positionT = true; },
      [](FFVertexState& s) { s.texCoordIndex[3] = 0x10000; },
      [](FFVertexState& s) { s.textureTransformFlags[0] = 2; },
      [](FFVertexState& s) { s.clipPlaneEnable = 1; },
      [](FFVertexState& s) { s.specularEnable = 1; },
  };
  FFVertexState base;
  base.lightEnabled[0] = true;
  std::unordered_set<FFVertexKey> keys{MakeKey(base)};
  for (const auto& change : vertexChanges) {
    FFVertexState s = base;
    change(s);
    EXPECT_TRUE(keys.insert(MakeKey(s)).second);
  }
  // Some entries differ in a single field on purpose: the two fog entries only in table mode, and
  // the two alpha test entries only in the compare function.
  const std::function<void(FFPixelState&)> pixelChanges[] = {
      [](FFPixelState& s) { s.stages[0].colorOp = 7; },
      [](FFPixelState& s) { s.stages[0].colorArg1 = 0x12; },
      [](FFPixelState& s) { s.stages[1].colorOp = 4; },
      [](FFPixelState& s) { s.stages[0].texture = qmgl::SamplerKind::Cube; },
      [](FFPixelState& s) { s.specularEnable = 1; },
      [](FFPixelState& s) { s.shadeMode = 1; },
      [](FFPixelState& s) { s.stages[0].resultArg = 5; },
      [](FFPixelState& s) { s.fogEnable = 1; },
      [](FFPixelState& s) { s.fogEnable = 1, s.fogTableMode = 3; },
      [](FFPixelState& s) { s.alphaTestEnable = 1, s.alphaFunc = 5; },
      [](FFPixelState& s) { s.alphaTestEnable = 1, s.alphaFunc = 7; },
  };
  FFPixelState pbase;
  // Both stages have a 2D texture, so the entries that change a sampler kind or turn stage 1 on
  // start from a bound texture.
  pbase.stages[0].texture = pbase.stages[1].texture = qmgl::SamplerKind::Tex2D;
  std::unordered_set<FFPixelKey> pkeys{MakeKey(pbase)};
  for (const auto& change : pixelChanges) {
    FFPixelState s = pbase;
    change(s);
    EXPECT_TRUE(pkeys.insert(MakeKey(s)).second);
  }
}

// Settings left behind a disabled stage must not lead to another program with the same code.
TEST(d3d9ffpKey, StagesAfterTheFirstDisableAreIgnored) {
  FFPixelState a;
  FFPixelState b;
  b.stages[2].colorOp = 4;  // behind the disabled stage 1
  b.stages[3].texture = qmgl::SamplerKind::Tex2D;
  EXPECT_EQ(MakeKey(a), MakeKey(b));
  // A texture that no argument of its stage reads changes nothing either.
  FFPixelState c;
  // Colour and alpha both have to read diffuse here. If either still read the texture, its sampler
  // kind would matter and the keys would rightly differ.
  c.stages[0].colorOp = 2;
  c.stages[0].colorArg1 = 0;  // SELECTARG1 DIFFUSE
  c.stages[0].alphaArg1 = 0;
  FFPixelState d = c;
  d.stages[0].texture = qmgl::SamplerKind::Cube;
  EXPECT_EQ(MakeKey(c), MakeKey(d));
}

// The counterpart of CodeStateChangesTheKey: table mode 3 and function 5 change the key there
// because fog or the alpha test is enabled with them, and do nothing here on their own.
TEST(d3d9ffpKey, StatesThatChangeNoPixelGiveTheSameKey) {
  // Table mode without fog, a function without the test, ALWAYS and an
  // unknown function (which passes everything) all emit nothing.
  const FFPixelState base;
  std::vector<std::function<void(FFPixelState&)>> same = {
      [](FFPixelState& s) { s.fogTableMode = 3; },
      [](FFPixelState& s) { s.alphaFunc = 5; },
      [](FFPixelState& s) { s.alphaTestEnable = 1, s.alphaFunc = 8; },
      [](FFPixelState& s) { s.alphaTestEnable = 1, s.alphaFunc = 99; },
  };
  for (const auto& change : same) {
    FFPixelState s = base;
    change(s);
    EXPECT_EQ(MakeKey(s), MakeKey(base));
  }
}

// Bits 8 to 11 of an FVF count the texture sets, and two bits per set from bit 16 give its size.
// In the third case 0x200 means two sets, and the 1 at bit 18 gives set 1 three floats. In the
// fourth, XYZB4 carries four blend values, the last of them holding indices, which leaves three
// weights. size1 is checked even where set 1 is absent, and is 2 then.
TEST(d3d9ffpKey, LayoutFromFvf) {
  struct Case { uint32_t fvf; bool t, n, d, s; int weights; bool indices; int sets; int size1; };
  const Case cases[] = {
      {0x1C4, true, false, true, true, 0, false, 1, 2},   // XYZRHW | DIFFUSE | SPECULAR | TEX1
      {0x112, false, true, false, false, 0, false, 1, 2}, // XYZ | NORMAL | TEX1
      {0x212 | (1u << 18), false, true, false, false, 0, false, 2, 3},  // TEX2, set 1 three floats
      {0x100C | 0x10, false, true, false, false, 3, true, 0, 2},        // XYZB5-style: XYZB4 with UBYTE4 indices
      {0x42, false, false, true, false, 0, false, 0, 2},
  };
  for (const Case& c : cases) {
    FFVertexLayout l = LayoutFromFvf(c.fvf);
    EXPECT_EQ(l.positionT, c.t) << std::hex << c.fvf;
    EXPECT_EQ(l.normal, c.n) << std::hex << c.fvf;
    EXPECT_EQ(l.diffuse, c.d) << std::hex << c.fvf;
    EXPECT_EQ(l.specular, c.s) << std::hex << c.fvf;
    EXPECT_EQ(l.blendWeights, c.weights) << std::hex << c.fvf;
    EXPECT_EQ(l.blendIndices, c.indices) << std::hex << c.fvf;
    EXPECT_EQ(l.texCoordCount, c.sets) << std::hex << c.fvf;
    EXPECT_EQ(l.texCoordSize[1], c.size1) << std::hex << c.fvf;
  }
}
