// The words of effect files: state names, value rules and the texts a failed
// lookup reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "Effects/EffectNames.h"
#include "EffectsTestSupport.h"

namespace {

using fxtest::Bits;

// One row of a value table. The state name goes to the name parser and the value text to the value
// parser of the same group, so one row checks both steps. A row passes in one of two ways, chosen
// by failureStart.
struct ValueCase {
  const char* state;
  const char* value;
  // Compared only when failureStart is null, so the 0 in a failing row is filler and says nothing
  // about what the parser returns.
  DWORD expected;
  const char* failureStart;  // null: must succeed
};

// Each case: the name is found, then the value parses to `expected` or
// fails with a text that begins with `failureStart`.
template <size_t N, class ParseType, class ParseValue>
void CheckValues(const ValueCase (&cases)[N], ParseType parseType, ParseValue parseValue) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.state) + "=" + c.value);
    std::string expected;
    auto type = parseType(c.state, expected);
    // An empty string means the name was found. The fatal check leaves the helper here, because a
    // value parsed for an unknown state would prove nothing; the rows after it are then skipped.
    ASSERT_TRUE(expected.empty());
    DWORD v = parseValue(type, c.value, expected);
    if (c.failureStart) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test. It lets a row give just the first few keys of a long list.
      EXPECT_EQ(expected.rfind(c.failureStart, 0), 0u) << expected;
    } else {
      EXPECT_TRUE(expected.empty()) << expected;
      EXPECT_EQ(v, c.expected);
    }
  }
}

// Render states: name found in any letter case, then the value by its rule.
TEST(EffectNames, RenderStateValues) {
  // Integer rows wrap into the DWORD, so "-1" becomes 0xFFFFFFFF. Float rows keep the bit pattern:
  // 0.5 is 2 to the power -1, its biased exponent is 126, and 126 shifted left by 23 gives
  // 0x3F000000.
  const ValueCase cases[] = {
      {"AlphaBlendEnable", "true", 1, nullptr},
      {"alphablendenable", "FALSE", 0, nullptr},
      {"ZWRITEENABLE", "yes", 0, "TRUE or FALSE"},
      {"TextureFactor", "0x00808080", 0x00808080, nullptr},
      {"AlphaRef", "010", 8, nullptr},  // "%i" reads a leading zero as octal
      {"AlphaRef", "-1", 0xFFFFFFFF, nullptr},
      {"AlphaRef", "twelve", 0, "dec or hex number"},
      {"FogStart", "0.5", 0x3F000000, nullptr},
      {"FogEnd", "250", Bits(250.0f), nullptr},
      {"FogDensity", "thick", 0, "float number"},
      {"PointSizeMin", "1.5", Bits(1.5f), nullptr},
      {"SrcBlend", "SrcAlpha", D3DBLEND_SRCALPHA, nullptr},
      {"SrcBlend", "BlendFactor", 0, "BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA, DESTCOLOR"},
      {"CullMode", "ccw", D3DCULL_CCW, nullptr},
      {"ZEnable", "UseW", D3DZB_USEW, nullptr},
      {"ZFunc", "LessEqual", D3DCMP_LESSEQUAL, nullptr},
      {"StencilPass", "IncrSat", D3DSTENCILOP_INCRSAT, nullptr},
      {"VertexBlend", "0Weights", 256, nullptr},
      {"BlendOp", "RevSubtract", D3DBLENDOP_REVSUBTRACT, nullptr},
      {"DiffuseMaterialSource", "Color1", D3DMCS_COLOR1, nullptr},
      {"DepthBias", "-0.25", Bits(-0.25f), nullptr},
  };
  CheckValues(cases, ParseRenderStateType, ParseRenderStateValue);
}

TEST(EffectNames, TextureStageAndSamplerValues) {
  // A combined flag is one key of the table: "count2|projected" gives 2 + 256 = 258, while the
  // same words with spaces around the bar match no key and fail. TexCoordIndex takes a number or a
  // name, so "0x10000" and "CameraSpaceNormal" must give the same value.
  const ValueCase stage[] = {
      {"ColorOp", "modulate2x", D3DTOP_MODULATE2X, nullptr},
      {"AlphaOp", "ModulateAlphaAddColor", D3DTOP_MODULATEALPHA_ADDCOLOR, nullptr},
      {"ColorArg1", "Texture", D3DTA_TEXTURE, nullptr},
      {"ResultArg", "Temp", D3DTA_TEMP, nullptr},
      {"ColorArg2", "Constant", 0, "CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR"},
      {"TexCoordIndex", "1", 1, nullptr},
      {"TexCoordIndex", "0x10000", 0x10000, nullptr},
      {"TexCoordIndex", "CameraSpaceNormal", 0x10000, nullptr},
      {"TexCoordIndex", "SphereMap", 0,
       "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
      {"TextureTransformFlags", "count2|projected", 258, nullptr},
      {"TextureTransformFlags", "Count2 | Projected", 0, "COUNT1, COUNT1|PROJECTED"},
      {"BumpEnvMat00", "0.5", 0x3F000000, nullptr},
  };
  CheckValues(stage, ParseTextureStageStateType, ParseTextureStageStateValue);
  const ValueCase sampler[] = {
      {"AddressU", "Clamp", D3DTADDRESS_CLAMP, nullptr},
      {"MinFilter", "Anisotropic", D3DTEXF_ANISOTROPIC, nullptr},
      {"MipFilter", "PyramidalQuad", 0, "ANISOTROPIC, LINEAR, NONE, POINT"},
      {"MaxAnisotropy", "0x8", 8, nullptr},
      {"MipMapLodBias", "-1", Bits(-1.0f), nullptr},
  };
  CheckValues(sampler, ParseSamplerStateType, ParseSamplerStateValue);
}

// A name that is not in a table lists the table's keys in byte order.
TEST(EffectNames, UnknownNamesListTheTable) {
  std::string expected;
  // The returned value is ignored, since only the list matters here. The table spells this name
  // without the underscore, so the lookup has to fail.
  ParseRenderStateType("PointSize_Min", expected);
  EXPECT_NE(expected.find("POINTSIZEMIN"), std::string::npos);
  EXPECT_EQ(expected.find("POINTSIZE_MIN"), std::string::npos);
  // 69 render-state names, sorted, each once.
  std::vector<std::string> names;
  // Cuts the list at each comma and space. The last name has no separator after it, so the loop
  // must leave before start is advanced: npos + 2 would wrap to 1 and the walk would start over.
  for (size_t start = 0; start <= expected.size();) {
    size_t comma = expected.find(", ", start);
    names.push_back(expected.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  EXPECT_EQ(names.size(), 69u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // is_sorted accepts equal neighbours, so the set is what catches a name listed twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // Every listed name parses back, to a state the cache holds.
  for (const std::string& n : names) {
    std::string e;
    EXPECT_LT((int)ParseRenderStateType(n, e), 210) << n;
    EXPECT_TRUE(e.empty()) << n;
  }
  EXPECT_EQ(ParseRenderStateType("SoftwareVertexProcessing", expected), 0);
  EXPECT_FALSE(expected.empty());

  EXPECT_EQ(ParseTextureStageStateType("Constant", expected), 0);
  EXPECT_EQ(expected.rfind("ALPHAARG0, ALPHAARG1", 0), 0u);
  EXPECT_EQ(ParseSamplerStateType("SrgbTexture", expected), 0);
  EXPECT_EQ(expected, "ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, MINFILTER, "
                      "MIPFILTER, MIPMAPLODBIAS");
  EXPECT_EQ(ParseTransformType("World", expected), 0);
  EXPECT_EQ(expected, "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW");
  // The string still holds the list from the failed lookup above, so the empty check after this
  // shows that a successful lookup clears it.
  EXPECT_EQ(ParseTransformType("texture3", expected), D3DTS_TEXTURE3);
  EXPECT_TRUE(expected.empty());
}

TEST(EffectNames, DeclarationTypesAndUsages) {
  // Sizes are in bytes: FLOAT3 is 3 * 4 = 12 and SHORT4 is 4 * 2 = 8. The rows mix letter cases,
  // because the lookup must ignore them.
  struct Case {
    const char* name;
    D3DDECLTYPE type;
    unsigned size;
  } types[] = {{"Float1", D3DDECLTYPE_FLOAT1, 4},  {"float2", D3DDECLTYPE_FLOAT2, 8}, {"FLOAT3", D3DDECLTYPE_FLOAT3, 12},
               {"Float4", D3DDECLTYPE_FLOAT4, 16}, {"Color", D3DDECLTYPE_D3DCOLOR, 4}, {"UByte4", D3DDECLTYPE_UBYTE4, 4},
               {"Short2", D3DDECLTYPE_SHORT2, 4},  {"Short4", D3DDECLTYPE_SHORT4, 8}};
  for (const Case& c : types) {
    std::string e;
    EXPECT_EQ(ParseDeclarationType(c.name, e), c.type) << c.name;
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(DeclarationTypeSize(c.type), c.size) << c.name;
  }
  std::string e;
  ParseDeclarationType("Float16_2", e);
  EXPECT_EQ(e, "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4");
  EXPECT_EQ(ParseDeclarationUsage("Tangent", e), D3DDECLUSAGE_TANGENT);
  EXPECT_EQ(ParseDeclarationUsage("color", e), D3DDECLUSAGE_COLOR);
  // Direct3D has a point size usage, but this table does not, so the lookup fails and gives the
  // full list.
  ParseDeclarationUsage("PSize", e);
  EXPECT_EQ(e, "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD");
}

}  // namespace
