// Internal: what the key bytes hold, and the Direct3D 9 values the generator
// needs (kept here so the generator builds without the device headers).
#pragma once

#include <cstdint>
#include <cstring>

#include "d3d9ffp/FixedFunction.h"

namespace qmffp::detail {

// D3DTOP_*
enum : uint8_t {
  kTopDisable = 1, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopModulate2x, kTopModulate4x,
  kTopAdd, kTopAddSigned, kTopAddSigned2x, kTopSubtract, kTopAddSmooth, kTopBlendDiffuseAlpha,
  kTopBlendTextureAlpha, kTopBlendFactorAlpha, kTopBlendTextureAlphaPM, kTopBlendCurrentAlpha,
  kTopPremodulate, kTopModulateAlphaAddColor, kTopModulateColorAddAlpha,
  kTopModulateInvAlphaAddColor, kTopModulateInvColorAddAlpha, kTopBumpEnvMap,
  kTopBumpEnvMapLuminance, kTopDotProduct3, kTopMultiplyAdd, kTopLerp
};
// D3DTA_*
enum : uint32_t {
  kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4, kTaTemp = 5,
  kTaConstant = 6, kTaSelectMask = 0xF, kTaComplement = 0x10, kTaAlphaReplicate = 0x20
};
// D3DFOG_*, D3DMCS_*, D3DLIGHT_*, D3DTSS_TCI_*, D3DTTFF_*
enum : uint32_t { kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3 };
enum : uint32_t { kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2 };
enum : uint32_t { kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3 };
enum : uint32_t {
  kTciPassThru = 0, kTciCameraSpaceNormal = 1, kTciCameraSpacePosition = 2,
  kTciCameraSpaceReflectionVector = 3, kTciSphereMap = 4
};
constexpr uint32_t kTtffProjected = 256;
constexpr uint32_t kShadeFlat = 1;
// D3DCMP_*
enum : uint8_t { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways };
constexpr uint32_t kVbfTweening = 255, kVbf0Weights = 256;

struct VertexKeyData {
  uint8_t positionT, normal, diffuse, specular, pointSizeAttr, blendWeightAttrs, texCoordCount;
  uint8_t texCoordSize[kMaxTexCoords];
  uint8_t lighting, lightCount;
  uint8_t lightType[kMaxLights];
  uint8_t diffuseSrc, specularSrc, ambientSrc, emissiveSrc;  // resolved: material if absent
  uint8_t normalize, localViewer, specularLighting;  // specularLighting: SPECULARENABLE
  uint8_t vertexFog;   // D3DFOG_* computed per vertex, or NONE
  uint8_t tableFog;    // table fog on: qm_Fog.x is a depth
  uint8_t fogOn;       // fog enabled with both modes NONE: factor from the vertex
  uint8_t rangeFog;
  uint8_t blendMatrices;  // 1 = no blending, 2..4 = matrices mixed
  uint8_t clipMask;
  uint8_t pointList, pointScale;
  uint8_t tciMode[kMaxStages];
  uint8_t tciIndex[kMaxStages];
  uint8_t ttffCount[kMaxStages];   // 0 = no transform
  uint8_t projectLast;  // stages PROJECTED without a usable count: w takes the last supplied component
};
static_assert(sizeof(VertexKeyData) <= sizeof(FFVertexKey::bytes));

struct PixelStageKey {
  uint8_t colorOp, colorArg[3], alphaOp, alphaArg[3], resultArg;
  uint8_t texture;    // SamplerKind
  uint8_t projected;  // component count to divide by (0 = not projected)
  uint8_t pad;
};
struct PixelKeyData {
  PixelStageKey stages[kMaxStages];
  uint8_t stageCount;  // stages before the first DISABLE
  uint8_t specular, flat, pointSprite;
  uint8_t fog;        // 0 = off, D3DFOG_EXP..LINEAR = table fog, kFogFromVertex
  uint8_t alphaFunc;  // D3DCMP_NEVER..NOTEQUAL, GREATEREQUAL; 0 = no test (off or ALWAYS)
};
constexpr uint8_t kFogFromVertex = 4;  // table mode NONE: the factor the vertex stage wrote
static_assert(sizeof(PixelKeyData) <= sizeof(FFPixelKey::bytes));

inline VertexKeyData Decode(const FFVertexKey& k) {
  VertexKeyData d;
  std::memcpy(&d, k.bytes, sizeof d);
  return d;
}
inline PixelKeyData Decode(const FFPixelKey& k) {
  PixelKeyData d;
  std::memcpy(&d, k.bytes, sizeof d);
  return d;
}

// Whether an active stage samples its texture: an argument names it, the
// operation blends with its alpha, or it is a bump-mapping stage.
bool StageReadsTexture(const PixelStageKey& k);
// Whether an operation reads argument slot 0 (ARG0), 1 or 2.
bool UsesArg(uint8_t op, int slot);

// What the transform block (QmFFTransform) of a stage holds: the world-view
// matrices it blends with, then their normal matrices when anything reads
// the eye-space normal (lighting, or generated coordinates from normals).
struct TransformLayout {
  int matrices;
  bool normals;
};
TransformLayout TransformLayoutOf(const VertexKeyData& d);

// Lights evaluated by the generated code, in the order the block holds them.
int EnabledLights(const FFVertexState& s, int out[kMaxLights]);

}  // namespace qmffp::detail
