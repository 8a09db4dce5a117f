// Direct3D 9 shader code to GLSL stages of the device (see d3d9/GlslStage.h).
//
// Accepts two kinds of code, both as the DWORD stream CreateVertexShader and
// CreatePixelShader receive:
//  - vs.1.0/1.1 and ps.1.0-1.4 token streams (what D3DXAssembleShader makes);
//  - the container D3DXCompileShader makes for HLSL: the version token of the
//    profile (vs_2_0 = 0xFFFE0200, ps_3_0 = 0xFFFF0300, ...), one comment token
//    whose block holds the ready GLSL stage and its reflection, the end token.
//    Block layout (DWORDs): 'QMGL' (0x4C474D51), container version 1, flags
//    (bit 0: ps_3_0), samplersUsed, input count n, n pairs {usage, usage index}
//    (vertex inputs, D3DDECLUSAGE values), GLSL byte count b, b bytes of GLSL
//    padded with zeros to a whole DWORD.
//
// What the device calls:
//  1. CreateVertexShader/CreatePixelShader: ParseShader(tokens, count, &info,
//     &error) to validate the code and keep `info` (the tokens are copied by
//     the device; ShaderCodeSize gives their length). A failure means
//     D3DERR_INVALIDCALL.
//  2. At draw time: fill TranslateOptions (for a pixel shader the sampler kind
//     of the texture bound on every stage, the projected-coordinate stages and
//     the bump-environment matrices of the stages; vertex shaders need none)
//     and call TranslateCached(tokens, count, options, &error). The returned
//     stage (owned by the cache, valid until ClearTranslationCache) goes into
//     the program as GlslStage.h describes. Options that the shader does not
//     depend on are ignored for the cache key, so binding other textures does
//     not retranslate a vertex shader.
//  3. Vertex inputs: a vertex shader reads attribute locations
//     AttribLocation(usage, usageIndex) (the table of GlslStage.h) for each
//     entry of info.inputs; the vertex declaration's elements bind to those
//     locations.
//
// What a translated stage expects of the prelude and of the device:
//  - vertex stages write qm_Position and every varying of the contract
//    (colours, texture coordinates 0-7, qm_Fog), so they pair with any pixel
//    stage; unwritten ones hold (0, 0, 0, 1), qm_Fog (0, 0, 0, 0): fully
//    fogged without oFog. With a table fog mode (qm_FogMode.y of QmFixed)
//    qm_Fog is (z, 0, 0, w) of the position, the depth x / w, as Direct3D ignores oFog then. Without
//    oPts the device's main sets the point size from the render states.
//  - pixel stages of ps.1.x read only the varyings they use and write qm_Color
//    (saturated); texdepth and texm3x2depth write gl_FragDepth.
//  - constant registers come from the blocks at kBindVSFloat / kBindPSFloat
//    (def values override the register file inside the shader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/GlslStage.h"

namespace qmsh {

struct ShaderInfo {
  bool pixel = false;
  int major = 0;
  int minor = 0;
  bool fromHlsl = false;  // the HLSL container
  struct Input {
    int reg = -1;  // v# of an assembled vertex shader; -1 for HLSL
    int usage = 0;  // D3DDECLUSAGE
    int usageIndex = 0;
  };
  std::vector<Input> inputs;        // vertex shaders: declared inputs
  uint32_t samplersUsed = 0;        // bit N: stage N is sampled
  uint32_t texCoordsRead = 0;       // pixel shaders: bit N: texture coordinate set N is read
  uint32_t colorsRead = 0;          // pixel shaders: bit 0 v0, bit 1 v1
  uint32_t outputsWritten = 0;      // vertex shaders: bit 0 oPos, 1 oFog, 2 oPts, 3-4 oD0-1, 5-12 oT0-7
  std::vector<int> constantsRead;   // float registers read (relative reads: see readsRelative)
  bool readsRelative = false;       // c[a0.x + n] present: any register may be read
  std::vector<int> constantsDefined;  // registers given by def
  bool usesBumpEnv = false;         // bem, texbem or texbeml
  bool writesDepth = false;         // texdepth, texm3x2depth
};

// Checks the code and describes it. Returns false with a message on error.
bool ParseShader(const uint32_t* tokens, size_t count, ShaderInfo* info, std::string* error);

// Number of DWORDs of the code up to and including the end token; 0 when the
// end token is missing within `maxCount`.
size_t ShaderCodeSize(const uint32_t* tokens, size_t maxCount);

struct TranslateOptions {
  // Kind of the texture bound at each stage (pixel shaders). None samples as
  // opaque black (0, 0, 0, 1), as Direct3D does without a texture.
  qmgl::SamplerKind samplerKinds[qmgl::kMaxSamplers] = {};
  // ps.1.0-1.3: bit N set when D3DTSS_TEXTURETRANSFORMFLAGS of stage N has
  // D3DTTFF_PROJECTED: tex, texbem and texbeml divide the coordinate by the
  // component projectedComponent[N] (0 = x .. 3 = w), the last one the
  // flags' count gives, before any perturbation.
  uint32_t projectedStages = 0;
  uint8_t projectedComponent[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  // D3DSHADE_FLAT: the colour inputs take the first vertex of the triangle.
  bool flatShading = false;
  // A point list with D3DRS_POINTSPRITEENABLE: every texture-coordinate
  // register reads the sprite coordinates, (0, 0) to (1, 1) across the point.
  bool pointSprite = false;
  // Bump-environment values per stage: m00, m01, m10, m11, luminance scale, offset.
  float bumpEnv[8][6] = {};
};

// The attribute location table of GlslStage.h.
inline int AttribLocation(int d3dDeclUsage, int usageIndex) { return qmgl::AttribLocationFor(d3dDeclUsage, usageIndex); }

// Translates the code into a stage. Returns false with a message on error.
bool TranslateShader(const uint32_t* tokens, size_t count, const TranslateOptions& options,
                     qmgl::StageSource* out, std::string* error);

// As TranslateShader, cached by hash of the tokens and the options the code
// depends on; the code is parsed once, so a call per draw is a lookup.
// Thread-safe. Returns null on error.
const qmgl::StageSource* TranslateCached(const uint32_t* tokens, size_t count, const TranslateOptions& options,
                                         std::string* error);
void ClearTranslationCache();

// The HLSL container (see above).
constexpr uint32_t kContainerFourCC = 0x4C474D51u;  // "QMGL"
struct HlslContainer {
  bool pixel = false;
  int major = 0;
  int minor = 0;
  bool pixelShader30 = false;
  uint32_t samplersUsed = 0;
  std::vector<ShaderInfo::Input> inputs;
  std::string glsl;
};
std::vector<uint32_t> BuildContainer(const HlslContainer& c);
// Returns false when the code is not a well-formed container.
bool ReadContainer(const uint32_t* tokens, size_t count, HlslContainer* out);

}  // namespace qmsh
