// How a vertex or pixel stage, generated or translated, plugs into the
// device's GL programs. The fixed-function generator, the shader translators
// and the device all follow this; keep it the one place that says it.
//
// A stage is a GLSL 4.50 core *body*: declarations plus `void qm_stage()`.
// The device wraps it with its prelude (version line, the shared blocks
// below) and its own main(), which calls qm_stage() and then does what
// Direct3D 9 does after the stage:
//   vertex:   gl_Position = qm_Position with the half-pixel shift of the
//             current viewport applied in clip space; outputs clamped where
//             Direct3D clamps them (vertex colours to [0,1]).
//   fragment: qm_FragColor = qm_Color, then fixed-function fog (unless the
//             pixel stage is ps_3_0), alpha test at 8-bit precision, and the
//             write to the render target; a stage generated for the fog and
//             alpha-test state of its draw does the first two itself
//             (StageSource::fogAndAlphaTestDone), with no branches on them.
// The fragment prelude also declares `layout(location = 12) in vec4 qm_Fog;`
// (not for ps_3_0): pixel stages must not declare qm_Fog themselves.
// The prelude declares the globals the stage writes: `vec4 qm_Position;`
// (vertex, Direct3D clip space: depth 0..1, y up) and `vec4 qm_Color;`
// (fragment). A vertex stage may also write gl_PointSize. The stage never
// writes gl_Position or the fragment output itself.
#pragma once

#include <cstdint>
#include <string>

namespace qmgl {

// ---- Vertex inputs: attribute location per (D3DDECLUSAGE, usage index) ----
// FVF and vertex declarations both bind through this table. Pre-transformed
// positions (POSITIONT) use the POSITION slot.
enum AttribLocation : int {
  kAttrPosition0 = 0,
  kAttrBlendWeight0 = 1,
  kAttrBlendIndices0 = 2,
  kAttrNormal0 = 3,
  kAttrPSize0 = 4,
  kAttrColor0 = 5,  // D3DCOLOR arrives as BGRA bytes, normalised: the device swizzles to RGBA
  kAttrColor1 = 6,
  kAttrTangent0 = 7,
  kAttrBinormal0 = 8,
  kAttrFog0 = 9,
  kAttrTexCoord0 = 10,  // TEXCOORD0..5 -> 10..15
  // llvmpipe offers 16 attributes (the GL minimum), so these have no slot.
  kAttrPosition1 = -1,
  kAttrNormal1 = -1,
  kAttrCount = 16
};
constexpr int kAttrTexCoordSets = 6;
// The attribute location of a D3DDECLUSAGE value and usage index (the
// documented usage numbers); -1 for a pair the table does not place.
inline int AttribLocationFor(int d3dDeclUsage, int usageIndex) {
  const int i = usageIndex;
  switch (d3dDeclUsage) {
    case 0:  // POSITION
    case 9:  // POSITIONT
      return i == 0 ? kAttrPosition0 : i == 1 ? kAttrPosition1 : -1;
    case 1: return i == 0 ? kAttrBlendWeight0 : -1;   // BLENDWEIGHT
    case 2: return i == 0 ? kAttrBlendIndices0 : -1;  // BLENDINDICES
    case 3: return i == 0 ? kAttrNormal0 : i == 1 ? kAttrNormal1 : -1;  // NORMAL
    case 4: return i == 0 ? kAttrPSize0 : -1;         // PSIZE
    case 10: return i == 0 ? kAttrColor0 : i == 1 ? kAttrColor1 : -1;   // COLOR
    case 6: return i == 0 ? kAttrTangent0 : -1;       // TANGENT
    case 7: return i == 0 ? kAttrBinormal0 : -1;      // BINORMAL
    case 11: return i == 0 ? kAttrFog0 : -1;          // FOG
    case 5: return i >= 0 && i < kAttrTexCoordSets ? kAttrTexCoord0 + i : -1;  // TEXCOORD
    default: return -1;
  }
}

// ---- Varyings: vertex outputs and pixel inputs, linked by semantic -------
// Written in the stage as `layout(location = N) out/in vec4 qm_<name>;`,
// each declaration on a line of its own: the device turns the outputs its
// pixel stage does not declare into plain globals when it links the pair.
enum VaryingLocation : int {
  kVarColor0 = 0,     // qm_Color0 / qm_Color1 (diffuse / specular)
  kVarColor1 = 1,
  kVarTexCoord0 = 2,  // qm_TexCoord0..9 -> 2..11
  kVarFog = 12,       // qm_Fog: x = fog factor (vertex fog) or fog depth (table fog)
                      //   factor: 1 = unfogged, 0 = fog colour; used when the table mode is NONE
                      //   depth: table mode not NONE; fixed-function: eye depth (clip w) unless the
                      //   projection's fourth column is (0,0,0,1), then z in 0..1, with w = 1;
                      //   shaders: x = clip z, w = clip w (the depth is x / w, linear on screen);
                      //   the fragment main turns it into a factor
                      //   per pixel with qm_FogParams and qm_FogMode.y
  kVarExtra0 = 13,    // further vs_3_0/ps_3_0 semantics: qm_Extra0..7 -> 13..20
  kVarCount = 21
};

// ---- Uniform blocks (std140) and their binding points ---------------------
// QmFixed (binding 0), filled by the device from its state for every draw:
//   vec4 qm_Viewport;     // x, y, width, height in pixels
//   vec4 qm_HalfPixel;    // clip-space shift per unit w: (+1/width, -(1 - 1/128)/height, 0, 0):
//                         // half a pixel right and (1/256 pixel short of) half a pixel down
//   vec4 qm_FogColor;     // D3DRS_FOGCOLOR as RGBA floats
//   vec4 qm_FogParams;    // start, end, density, 0
//   ivec4 qm_FogMode;     // x = vertex fog mode, y = table fog mode (D3DFOG_*), z = range fog, w = fog enabled
//   vec4 qm_AlphaTest;    // x = reference/255, y = D3DCMP_* as float, z = enabled
//   vec4 qm_PointSize;    // D3DRS_POINTSIZE, _MIN, _MAX, POINTSCALEENABLE (0/1); the vertex main
//                         // clamps every size to _MIN.._MAX, POINTSIZE for stages without gl_PointSize
//   vec4 qm_PointScale;   // D3DRS_POINTSCALE_A, _B, _C, 0 (the scale rule is fixed-function only)
//   vec4 qm_Target;       // gl_FragCoord.y * x + y is the row from the top: (1, 0) in a texture,
//                         // (-1, height) in the window; pixel stages read qm_FragCoord(), which applies it
constexpr int kBindFixed = 0;
// Fixed-function vertex and pixel state of the generator (its own layout).
constexpr int kBindFFVertex = 1;
constexpr int kBindFFPixel = 2;
// The per-draw part of the vertex state: world-view and normal matrices.
constexpr int kBindFFTransform = 9;
// Shader constant register files, laid out as the registers: float register
// N is the vec4 at byte offset 16*N; integer registers as ivec4; booleans as
// one int per register padded to ivec4 each.
constexpr int kBindVSFloat = 3;  // 256 registers
constexpr int kBindVSInt = 4;    // 16
constexpr int kBindVSBool = 5;   // 16
constexpr int kBindPSFloat = 6;  // 224
constexpr int kBindPSInt = 7;    // 16
constexpr int kBindPSBool = 8;   // 16
constexpr int kVSFloatRegisters = 256;
constexpr int kPSFloatRegisters = 224;

// ---- Samplers ---------------------------------------------------------------
// Stage/sampler N is texture unit N: `layout(binding = N) uniform samplerXX qm_Sampler<N>;`
// Vertex-texture samplers D3DVERTEXTEXTURESAMPLER0..3 use units 16..19.
// The kind of each sampler comes from the texture bound at that stage (or the
// shader's declaration), so stage sources are generated per kind.
enum class SamplerKind : uint8_t { None = 0, Tex2D = 1, Cube = 2, Volume = 3 };
constexpr int kMaxSamplers = 16;
constexpr int kVertexSamplerBase = 16;

// What a generated or translated stage hands the device.
struct StageSource {
  std::string glsl;            // the body described above
  bool isPixelShader30 = false;  // a ps_3_0 stage: no fixed-function fog after it
  bool fogAndAlphaTestDone = false;  // the stage applies fog and the alpha test itself
  uint32_t samplersUsed = 0;   // bit N set when qm_Sampler<N> is declared
};

}  // namespace qmgl
