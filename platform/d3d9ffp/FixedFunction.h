// The Direct3D 9 fixed-function pipeline as generated GLSL stages.
//
// The device gathers its raw state into FFVertexState / FFPixelState, turns
// them into keys with MakeKey() (the part of the state that changes the
// generated code), looks the key up in its program cache and, on a miss,
// calls GenerateVertexStage / GeneratePixelStage. For every draw it then calls
// FillVertexBlock / FillPixelBlock and binds the bytes as std140 uniform
// buffers at qmgl::kBindFFVertex / qmgl::kBindFFPixel. Colours, matrices and
// light parameters live only in the blocks, so changing them never
// recompiles. The stages follow d3d9/GlslStage.h (prelude, varyings,
// samplers, qm_Fog meaning).
//
// All enumerated values are the Direct3D 9 ones (D3DTOP_*, D3DTA_*, D3DFOG_*,
// D3DMCS_*, D3DTSS_TCI_*, D3DTTFF_*, D3DLIGHT_*, D3DSHADE_*, D3DVBF_*), stored
// raw as the device keeps them, so the device copies its caches field by
// field. FFMatrix, FFLight and FFMaterial have the memory layout of
// D3DMATRIX, D3DLIGHT9 and D3DMATERIAL9: a memcpy from those is fine.
//
// What the vertex stage writes:
//   qm_Position            clip space (pre-transformed vertices: from pixels
//                          through qm_Viewport, w = 1/rhw)
//   qm_Color0, qm_Color1   diffuse and specular, clamped to [0,1]
//   qm_TexCoord<N>         coordinates for texture stage N, after
//                          TEXCOORDINDEX, generation and the stage transform
//                          (not yet divided for D3DTTFF_PROJECTED: the pixel
//                          stage divides per pixel; without a usable count w
//                          holds the last component supplied)
//   qm_Fog.x               see GlslStage.h
//   gl_ClipDistance[i]     for each plane enabled in CLIPPLANEENABLE
//   gl_PointSize           when the device draws points (pointList)
// The pixel stage reads qm_Color0/1, qm_TexCoord<N> and qm_Fog, writes
// qm_Color and applies fog and the alpha test itself (fogAndAlphaTestDone);
// it pairs with any vertex stage that writes those varyings.
//
// What the device does around the stages:
//   - glEnable(GL_CLIP_DISTANCE0 + i) for each bit i of CLIPPLANEENABLE
//     (fixed-function vertex stage only), GL_PROGRAM_POINT_SIZE for points;
//   - glProvokingVertex(GL_FIRST_VERTEX_CONVENTION): D3DSHADE_FLAT takes the
//     first vertex's colours;
//   - GL_POINT_SPRITE_COORD_ORIGIN = GL_LOWER_LEFT, which with the top-left
//     clip origin makes gl_PointCoord run from the sprite's top left
//     (GL_UPPER_LEFT in the window, whose rows count from the bottom);
//   - bump-map textures (D3DFMT_V8U8 and friends) as signed-normalised
//     formats, so BUMPENVMAP reads du, dv in -1..1;
//   - FFStage::texture is SamplerKind::None where no texture is bound: a
//     stage whose colour arguments read it ends the cascade there (as
//     DISABLE would); elsewhere the missing texture reads (1,1,1,1);
//   - TEXCOORD sets 6 and 7 have no attribute slot (qmgl::kAttrTexCoordSets):
//     the stage treats them as absent;
//   - pre-transformed z goes to depth unchanged (with a 0..1 depth range).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "d3d9/GlslStage.h"

namespace qmffp {

constexpr int kMaxLights = 8;       // lights the pipeline evaluates at once
constexpr int kMaxStages = 8;       // texture stages
constexpr int kMaxTexCoords = 8;    // texture-coordinate sets in a vertex
constexpr int kMaxClipPlanes = 6;
constexpr int kMaxWorldMatrices = 4;  // D3DTS_WORLD .. D3DTS_WORLD3 (non-indexed blending)

struct FFColor { float r = 0, g = 0, b = 0, a = 0; };   // D3DCOLORVALUE
struct FFVector { float x = 0, y = 0, z = 0; };         // D3DVECTOR
// D3DMATRIX: m[row][col], row vectors (v' = v * M), _41.._43 = translation.
struct FFMatrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
struct FFLight {           // D3DLIGHT9
  uint32_t type = 3;       // D3DLIGHT_POINT 1, SPOT 2, DIRECTIONAL 3
  FFColor diffuse, specular, ambient;
  FFVector position, direction;
  float range = 0, falloff = 0;
  float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};
struct FFMaterial {        // D3DMATERIAL9
  FFColor diffuse, ambient, specular, emissive;
  float power = 0;
};

// What the bound vertex data provides (from the FVF or the declaration).
struct FFVertexLayout {
  bool positionT = false;     // D3DFVF_XYZRHW / D3DDECLUSAGE_POSITIONT: x, y in pixels, z, rhw
  bool normal = false;
  bool diffuse = false;       // COLOR0
  bool specular = false;      // COLOR1
  bool pointSize = false;     // PSIZE
  uint8_t blendWeights = 0;   // floats of BLENDWEIGHT present (0..4)
  bool blendIndices = false;  // BLENDINDICES (D3DFVF_LASTBETA_UBYTE4 and similar)
  uint8_t texCoordCount = 0;  // sets present, 0..8
  uint8_t texCoordSize[kMaxTexCoords] = {2, 2, 2, 2, 2, 2, 2, 2};  // components per set, 1..4
};

// The layout an FVF code describes (D3DFVF_* bits): positions, blend
// weights (the last beta is indices with LASTBETA_UBYTE4 / LASTBETA_D3DCOLOR),
// normal, point size, colours and texture-coordinate sets with their sizes.
FFVertexLayout LayoutFromFvf(uint32_t fvf);

struct FFVertexState {
  FFVertexLayout layout;

  // Transforms (D3DTS_*).
  FFMatrix world[kMaxWorldMatrices];  // WORLD, WORLD1..3
  FFMatrix view, projection;
  FFMatrix texture[kMaxStages];       // D3DTS_TEXTURE0..7

  // Lights as set with SetLight / LightEnable. Only enabled lights are
  // evaluated (the first kMaxLights of them, in index order).
  FFLight lights[kMaxLights];
  bool lightEnabled[kMaxLights] = {};
  FFMaterial material;

  // Render states (D3DRS_*), raw values. Floats are the float values (the
  // device converts the DWORD bits of FOGSTART and friends).
  uint32_t lighting = 1;
  uint32_t ambient = 0;                // D3DCOLOR
  uint32_t colorVertex = 1;
  uint32_t diffuseMaterialSource = 1;  // D3DMCS_COLOR1
  uint32_t specularMaterialSource = 2; // D3DMCS_COLOR2
  uint32_t ambientMaterialSource = 0;  // D3DMCS_MATERIAL
  uint32_t emissiveMaterialSource = 0;
  uint32_t normalizeNormals = 0;
  uint32_t localViewer = 1;
  uint32_t specularEnable = 0;
  uint32_t fogEnable = 0;
  uint32_t fogVertexMode = 0;          // D3DFOG_*
  uint32_t fogTableMode = 0;
  uint32_t rangeFogEnable = 0;
  float fogStart = 0, fogEnd = 1, fogDensity = 1;
  uint32_t vertexBlend = 0;            // D3DVBF_DISABLE, 1/2/3WEIGHTS, TWEENING, 0WEIGHTS
  uint32_t indexedVertexBlendEnable = 0;  // not reproduced: treated as non-indexed
  uint32_t clipPlaneEnable = 0;        // bit i: plane i
  float clipPlanes[kMaxClipPlanes][4] = {};  // SetClipPlane, world space (a, b, c, d)
  // Points: only meaningful when the device draws D3DPT_POINTLIST.
  bool pointList = false;
  float pointSize = 1, pointSizeMin = 1, pointSizeMax = 64;
  uint32_t pointScaleEnable = 0;
  float pointScaleA = 1, pointScaleB = 0, pointScaleC = 0;

  // Texture stages (D3DTSS_*).
  uint32_t texCoordIndex[kMaxStages] = {0, 1, 2, 3, 4, 5, 6, 7};  // index | D3DTSS_TCI_*
  uint32_t textureTransformFlags[kMaxStages] = {};                // D3DTTFF_COUNTn | PROJECTED
};

struct FFStage {
  uint32_t colorOp = 1, colorArg0 = 1, colorArg1 = 2, colorArg2 = 1;  // DISABLE, CURRENT, TEXTURE, CURRENT
  uint32_t alphaOp = 1, alphaArg0 = 1, alphaArg1 = 2, alphaArg2 = 1;
  uint32_t resultArg = 1;              // D3DTA_CURRENT or D3DTA_TEMP
  float bumpEnvMat[4] = {};            // 00, 01, 10, 11
  float bumpEnvLScale = 0, bumpEnvLOffset = 0;
  uint32_t constant = 0;               // D3DTSS_CONSTANT, D3DCOLOR
  uint32_t textureTransformFlags = 0;  // only D3DTTFF_PROJECTED and the count matter here
  qmgl::SamplerKind texture = qmgl::SamplerKind::None;  // kind of texture bound at this stage
};

struct FFPixelState {
  // Device defaults are stage 0 MODULATE/SELECTARG1, others DISABLE; the
  // device copies its own values, these are only a convenient start.
  FFStage stages[kMaxStages];
  uint32_t textureFactor = 0xFFFFFFFFu;  // D3DRS_TEXTUREFACTOR, D3DCOLOR
  uint32_t specularEnable = 0;
  uint32_t shadeMode = 2;                // D3DSHADE_FLAT 1, GOURAUD 2
  uint32_t pointSpriteEnable = 0;        // with pointList: coordinates from the sprite
  bool pointList = false;
  // Fog and the alpha test after the cascade: the stage applies them itself,
  // specialised on these; their values (fog colour and range, the alpha
  // reference) stay in QmFixed.
  uint32_t fogEnable = 0;
  uint32_t fogTableMode = 0;             // D3DFOG_*
  uint32_t alphaTestEnable = 0;
  uint32_t alphaFunc = 8;                // D3DCMP_*, ALWAYS
  FFPixelState();
};

// Keys: plain bytes, zero-initialised, so equality and hashing are bytewise.
struct FFVertexKey {
  uint8_t bytes[96] = {};
  bool operator==(const FFVertexKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
  bool operator!=(const FFVertexKey& o) const { return !(*this == o); }
  size_t Hash() const;
};
struct FFPixelKey {
  uint8_t bytes[128] = {};
  bool operator==(const FFPixelKey& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
  bool operator!=(const FFPixelKey& o) const { return !(*this == o); }
  size_t Hash() const;
};
struct FFVertexKeyHash { size_t operator()(const FFVertexKey& k) const { return k.Hash(); } };
struct FFPixelKeyHash { size_t operator()(const FFPixelKey& k) const { return k.Hash(); } };

FFVertexKey MakeKey(const FFVertexState& state);
FFPixelKey MakeKey(const FFPixelState& state);

// GLSL bodies per GlslStage.h. Never fail: unknown values fall back to the
// documented default behaviour (an unknown op acts as DISABLE, an unknown
// argument as CURRENT).
qmgl::StageSource GenerateVertexStage(const FFVertexKey& key);
qmgl::StageSource GeneratePixelStage(const FFPixelKey& key);

// Uniform block contents (std140) for the stages generated from the key of
// the same state; `out` is resized and overwritten.
// The vertex state is two blocks: the transforms (kBindFFTransform), which
// change with every draw, and the rest (kBindFFVertex). The transform block
// has the layout of the stage of `key` (MakeKey(state) when not given).
void FillVertexTransformBlock(const FFVertexState& state, std::vector<uint8_t>& out);
void FillVertexTransformBlock(const FFVertexState& state, const FFVertexKey& key, std::vector<uint8_t>& out);
void FillVertexBlock(const FFVertexState& state, std::vector<uint8_t>& out);
void FillPixelBlock(const FFPixelState& state, std::vector<uint8_t>& out);

}  // namespace qmffp

template <> struct std::hash<qmffp::FFVertexKey> : qmffp::FFVertexKeyHash {};
template <> struct std::hash<qmffp::FFPixelKey> : qmffp::FFPixelKeyHash {};
