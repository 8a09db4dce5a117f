// Keys and uniform blocks of the fixed-function stages.
#include "d3d9ffp/FixedFunction.h"

#include <cmath>

#include "d3d9ffp/FFBlocks.h"
#include "d3d9ffp/FFKeys.h"

namespace qmffp {

using namespace detail;

namespace {

// Keys are hashed for every draw that changes them: eight bytes at a time.
size_t HashBytes(const uint8_t* p, size_t n) {
  // The seed and multipliers only spread bits. Equal bytes give equal hashes within one build, but
  // words are loaded in native byte order, so the value is not a portable identifier.
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t w;
    // The copy avoids an unaligned or aliasing read, since key bytes have no alignment beyond one.
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    // A multiplication carries bits only upwards, so the high half is folded back into the low
    // half. Otherwise the low bits, which the cast below keeps where size_t is 32 bits, would
    // ignore the high bytes of the word.
    h ^= h >> 32;
  }
  // Takes the bytes left after the last full word: for n = 20 it starts at 16. The keys are 96 and
  // 128 bytes long, so for them this loop has nothing to do.
  for (size_t i = n & ~size_t{7}; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return static_cast<size_t>(h);
}

uint8_t ValidOp(uint32_t op) { return (op >= kTopDisable && op <= kTopLerp) ? static_cast<uint8_t>(op) : static_cast<uint8_t>(kTopDisable); }

// Replaces an unknown selector but keeps the two modifier bits and drops all others. For example
// 0x1A has selector 0xA, which is above 6, so the result is CURRENT with COMPLEMENT, 0x11.
uint8_t ValidArg(uint32_t arg) {
  uint32_t sel = arg & kTaSelectMask;
  if (sel > kTaConstant) sel = kTaCurrent;
  return static_cast<uint8_t>(sel | (arg & (kTaComplement | kTaAlphaReplicate)));
}

// A material source counts only if the vertex supplies that colour, so states that would end up
// reading the material anyway give the same key byte. Unknown source values also become the
// material.
uint8_t ResolveSource(uint32_t src, bool colorVertex, const FFVertexLayout& l) {
  if (!colorVertex) return kMcsMaterial;
  if (src == kMcsColor1 && l.diffuse) return kMcsColor1;
  if (src == kMcsColor2 && l.specular) return kMcsColor2;
  return kMcsMaterial;
}

// Unpacks 0xAARRGGBB into r, g, b, a order: 0x80FF0000 gives (1, 0, 0, 0.502).
void ColorOf(uint32_t c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

void Copy(const FFColor& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// With row vectors the left factor applies first, so Mul(world, view) takes a point through world
// and then view. Swapping the arguments changes the result.
FFMatrix Mul(const FFMatrix& a, const FFMatrix& b) {
  FFMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Inverse of a general 4x4 (cofactors); identity when singular.
FFMatrix Inverse(const FFMatrix& in) {
  // Flat row-major view of the matrix: m[4 * row + column], so m[12] to m[14] hold the
  // translation. The array inv uses the same indexing.
  const float* m = &in.m[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first row of the input, reusing the cofactors already stored in the first
  // column of inv.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  FFMatrix r;
  // r is still the identity from its default initialiser here. Only an exact zero or a non-finite
  // determinant is caught; a tiny one still divides and gives very large entries.
  if (det == 0 || !std::isfinite(det)) return r;
  for (int i = 0; i < 16; ++i) (&r.m[0][0])[i] = inv[i] / det;
  return r;
}

void Store(const FFMatrix& m, float out[16]) { std::memcpy(out, &m.m[0][0], sizeof(float) * 16); }

}  // namespace

namespace detail {
bool UsesArg(uint8_t op, int slot) {
  // slot 0 = ARG0, 1 = ARG1, 2 = ARG2
  switch (op) {
    // The bump operations use the stage's texture without naming it in an argument, so
    // StageReadsTexture has to test for them separately.
    case kTopDisable:
    case kTopBumpEnvMap:
    case kTopBumpEnvMapLuminance: return false;
    case kTopSelectArg1: return slot == 1;
    case kTopSelectArg2: return slot == 2;
    case kTopMultiplyAdd:
    case kTopLerp: return true;
    // The remaining operations are treated as two-argument ones; ARG0 matters only to the
    // three-argument operations above.
    default: return slot != 0;
  }
}

bool StageReadsTexture(const PixelStageKey& k) {
  if (k.colorOp == kTopBumpEnvMap || k.colorOp == kTopBumpEnvMapLuminance) return true;
  if (k.colorOp == kTopBlendTextureAlpha || k.colorOp == kTopBlendTextureAlphaPM) return true;
  if (k.alphaOp == kTopBlendTextureAlpha || k.alphaOp == kTopBlendTextureAlphaPM) return true;
  // Masking drops the modifiers, so a complemented texture argument (0x12) still counts. An
  // argument in a slot its operation ignores does not, whatever it names.
  for (int s = 0; s < 3; ++s) {
    if (UsesArg(k.colorOp, s) && (k.colorArg[s] & kTaSelectMask) == kTaTexture) return true;
    if (UsesArg(k.alphaOp, s) && (k.alphaArg[s] & kTaSelectMask) == kTaTexture) return true;
  }
  return false;
}


// Both the size and the offsets of the transform block follow from this result, so the generated
// declaration and FillVertexTransformBlock must derive it from the same key. The matrix count is
// held to 1..4, which keeps the fill loop inside the world array.
TransformLayout TransformLayoutOf(const VertexKeyData& d) {
  TransformLayout t{d.blendMatrices < 1 ? 1 : d.blendMatrices > kMaxWorldMatrices ? kMaxWorldMatrices : d.blendMatrices, false};
  if (!d.normal || d.positionT) return t;
  t.normals = d.lighting != 0;
  // All eight stages are checked, because the vertex key does not record which of them the pixel
  // cascade uses. Camera-space positions need no normal and so do not set the flag.
  for (int i = 0; i < kMaxStages; ++i)
    if (d.tciMode[i] == kTciCameraSpaceNormal || d.tciMode[i] == kTciCameraSpaceReflectionVector ||
        d.tciMode[i] == kTciSphereMap)
      t.normals = true;
  return t;
}

// Packs the enabled lights without gaps: with lights 1 and 5 on, out starts {1, 5} and the result
// is 2. MakeKey and FillVertexBlock both number lights this way, so lightType[i] and lights[i]
// describe the same light; entries past the count are not written.
int EnabledLights(const FFVertexState& s, int out[kMaxLights]) {
  int n = 0;
  for (int i = 0; i < kMaxLights; ++i)
    if (s.lightEnabled[i]) out[n++] = i;
  return n;
}
}  // namespace detail

// The member initialisers leave every stage at DISABLE, so only the operations of stage 0 need
// changing.
FFPixelState::FFPixelState() {
  stages[0].colorOp = kTopModulate;
  stages[0].alphaOp = kTopSelectArg1;
}

FFVertexLayout LayoutFromFvf(uint32_t fvf) {
  FFVertexLayout l;
  const uint32_t pos = fvf & 0x400E;  // D3DFVF_POSITION_MASK
  l.positionT = pos == 0x4;           // D3DFVF_XYZRHW
  // Position codes from 0x6 to 0xE rise by 2 for each beta, so 0xC gives (0xC - 4) / 2 = 4. A code
  // with bit 0x4000 set lies above the range and gives none.
  int betas = (pos >= 0x6 && pos <= 0xE) ? static_cast<int>((pos - 0x4) / 2) : 0;  // XYZB1..XYZB5
  if (betas > 0 && (fvf & (0x1000 | 0x8000))) {  // LASTBETA_UBYTE4 / LASTBETA_D3DCOLOR
    l.blendIndices = true;
    // The last beta holds packed indices, not a weight: 0xC with 0x1000 leaves three weights.
    --betas;
  }
  // Five betas without an index flag would exceed the four floats a weight attribute can carry, so
  // the fifth is dropped.
  l.blendWeights = static_cast<uint8_t>(betas > 4 ? 4 : betas);
  l.normal = (fvf & 0x10) != 0;
  l.pointSize = (fvf & 0x20) != 0;
  l.diffuse = (fvf & 0x40) != 0;
  l.specular = (fvf & 0x80) != 0;
  // The four-bit field can say up to 15, more than texCoordSize has room for.
  uint32_t count = (fvf >> 8) & 0xF;
  l.texCoordCount = static_cast<uint8_t>(count > kMaxTexCoords ? kMaxTexCoords : count);
  for (int i = 0; i < kMaxTexCoords; ++i) {
    // The two-bit size codes are not in numerical order: code 0 means two components and code 3
    // means one.
    static const uint8_t kSize[4] = {2, 3, 4, 1};  // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
    // Set i has its code at bits 16 + 2i, so set 7 uses bits 30 and 31. Sizes are filled in for
    // absent sets as well; MakeKey clears those.
    l.texCoordSize[i] = kSize[(fvf >> (16 + 2 * i)) & 3];
  }
  return l;
}

size_t FFVertexKey::Hash() const { return HashBytes(bytes, sizeof bytes); }
size_t FFPixelKey::Hash() const { return HashBytes(bytes, sizeof bytes); }

FFVertexKey MakeKey(const FFVertexState& s) {
  VertexKeyData d;
  // Members that do not apply must stay zero, since keys are compared byte by byte. A setting
  // without effect would otherwise split one program into several cache entries.
  std::memset(&d, 0, sizeof d);
  const FFVertexLayout& l = s.layout;
  const bool pt = l.positionT;
  d.positionT = pt;
  d.normal = l.normal;
  d.diffuse = l.diffuse;
  d.specular = l.specular;
  d.pointSizeAttr = l.pointSize;
  d.blendWeightAttrs = l.blendWeights > 4 ? 4 : l.blendWeights;
  d.texCoordCount = l.texCoordCount > kMaxTexCoords ? kMaxTexCoords : l.texCoordCount;
  for (int i = 0; i < kMaxTexCoords; ++i) {
    uint8_t n = l.texCoordSize[i];
    // Absent sets get size 0, so leftover sizes in the layout cannot make two equivalent keys
    // differ.
    d.texCoordSize[i] = (i < d.texCoordCount) ? (n < 1 ? 1 : n > 4 ? 4 : n) : 0;
  }
  d.lighting = s.lighting && !pt;
  // With lighting off, light types, material sources and the normal options stay zero, so changing
  // them then does not select another program.
  if (d.lighting) {
    int idx[kMaxLights];
    d.lightCount = static_cast<uint8_t>(EnabledLights(s, idx));
    for (int i = 0; i < d.lightCount; ++i) {
      uint32_t t = s.lights[idx[i]].type;
      // Any type outside 1..3 is handled as a point light.
      d.lightType[i] = static_cast<uint8_t>((t >= kLightPoint && t <= kLightDirectional) ? t : kLightPoint);
    }
    d.diffuseSrc = ResolveSource(s.diffuseMaterialSource, s.colorVertex, l);
    d.specularSrc = ResolveSource(s.specularMaterialSource, s.colorVertex, l);
    d.ambientSrc = ResolveSource(s.ambientMaterialSource, s.colorVertex, l);
    d.emissiveSrc = ResolveSource(s.emissiveMaterialSource, s.colorVertex, l);
    // Render states are raw 32-bit values, so they are compared with zero rather than narrowed:
    // 256 cast to a byte would read as off.
    d.normalize = s.normalizeNormals != 0;
    d.localViewer = s.localViewer != 0;
    d.specularLighting = s.specularEnable != 0;
  }
  if (s.fogEnable) {
    // Table fog wins over vertex fog, and at most one of the three fog members is set.
    // Pre-transformed vertices skip the vertex modes, so without table fog they take the factor
    // supplied with the vertex.
    if (s.fogTableMode >= kFogExp && s.fogTableMode <= kFogLinear) {
      d.tableFog = 1;
    } else if (!pt && s.fogVertexMode >= kFogExp && s.fogVertexMode <= kFogLinear) {
      d.vertexFog = static_cast<uint8_t>(s.fogVertexMode);
      d.rangeFog = s.rangeFogEnable != 0;
    } else {
      d.fogOn = 1;
    }
  }
  if (!pt) {
    uint32_t vb = s.vertexBlend;
    // n weights mix n + 1 matrices, so 2WEIGHTS gives 3. Disabled, tweening and 0WEIGHTS all use
    // the first matrix alone.
    d.blendMatrices = (vb >= 1 && vb <= 3) ? static_cast<uint8_t>(vb + 1) : 1;
    d.clipMask = static_cast<uint8_t>(s.clipPlaneEnable & 0x3F);
  } else {
    d.blendMatrices = 1;
  }
  d.pointList = s.pointList;
  d.pointScale = s.pointList && s.pointScaleEnable && !pt;
  for (int i = 0; i < kMaxStages; ++i) {
    uint32_t tci = s.texCoordIndex[i];
    // The low half is the coordinate set and the high half the generation mode: 0x00020001 is
    // camera-space position with index 1.
    uint32_t index = tci & 0xFFFF;
    uint32_t mode = tci >> 16;
    d.tciIndex[i] = static_cast<uint8_t>(index < kMaxTexCoords ? index : 0);
    d.tciMode[i] = static_cast<uint8_t>((!pt && mode <= kTciSphereMap) ? mode : kTciPassThru);
    uint32_t count = s.textureTransformFlags[i] & 0xFF;
    // Pre-transformed vertices get neither generated coordinates nor a stage transform, but the
    // projected test below still applies to them.
    d.ttffCount[i] = static_cast<uint8_t>((!pt && count >= 1 && count <= 4) ? count : 0);
    // The flag value 256 alone has a count of 0, so it sets the bit here. One byte holds all eight
    // stages.
    if ((s.textureTransformFlags[i] & kTtffProjected) && (count == 0 || count > 4)) d.projectLast |= 1u << i;
  }
  FFVertexKey k;
  std::memcpy(k.bytes, &d, sizeof d);
  return k;
}

FFPixelKey MakeKey(const FFPixelState& s) {
  PixelKeyData d;
  std::memset(&d, 0, sizeof d);
  // Assumes a full cascade; the loop lowers the count at the first stage that ends it. Later
  // stages are left zero, so their settings do not affect the key.
  d.stageCount = kMaxStages;
  for (int i = 0; i < kMaxStages; ++i) {
    const FFStage& st = s.stages[i];
    uint8_t cop = ValidOp(st.colorOp);
    if (cop == kTopDisable) {
      d.stageCount = static_cast<uint8_t>(i);
      break;
    }
    // A stage whose colour reads a texture that is not bound ends the
    // cascade like DISABLE: the result of the stages before it stands.
    if (st.texture == qmgl::SamplerKind::None) {
      // Only arguments the colour operation really reads can end the cascade. A missing texture
      // named only by an alpha argument does not, and neither does a bump operation, because
      // UsesArg reports no arguments for it.
      const uint32_t args[3] = {st.colorArg0, st.colorArg1, st.colorArg2};
      bool readsMissing = false;
      for (int a = 0; a < 3; ++a)
        if (UsesArg(cop, a) && (args[a] & kTaSelectMask) == kTaTexture) readsMissing = true;
      if (readsMissing) {
        d.stageCount = static_cast<uint8_t>(i);
        break;
      }
    }
    PixelStageKey& k = d.stages[i];
    k.colorOp = cop;
    k.colorArg[0] = ValidArg(st.colorArg0);
    k.colorArg[1] = ValidArg(st.colorArg1);
    k.colorArg[2] = ValidArg(st.colorArg2);
    // An alpha DISABLE is simply stored; only the colour operation decides where the cascade
    // stops.
    k.alphaOp = ValidOp(st.alphaOp);
    k.alphaArg[0] = ValidArg(st.alphaArg0);
    k.alphaArg[1] = ValidArg(st.alphaArg1);
    k.alphaArg[2] = ValidArg(st.alphaArg2);
    // Anything but TEMP becomes CURRENT, the only other destination.
    k.resultArg = (st.resultArg & kTaSelectMask) == kTaTemp ? kTaTemp : kTaCurrent;
    k.texture = static_cast<uint8_t>(st.texture);
    uint32_t count = st.textureTransformFlags & 0xFF;
    // Without a usable count the vertex stage has moved the last supplied
    // component into w.
    if ((st.textureTransformFlags & kTtffProjected) && count >= 2 && count <= 4) k.projected = static_cast<uint8_t>(count);
    // The divisor is then the fourth component. A count of 1 matches neither test and leaves the
    // stage unprojected; 256 + 3 divides by the third component.
    if ((st.textureTransformFlags & kTtffProjected) && (count == 0 || count > 4)) k.projected = 4;
  }
  // A texture nothing samples changes no code: keep such stages' keys equal.
  for (int i = 0; i < d.stageCount && i < kMaxStages; ++i) {
    // This has to run after the stage is fully decoded, since the answer depends on both
    // operations and all their arguments.
    if (!StageReadsTexture(d.stages[i])) {
      d.stages[i].texture = 0;
      d.stages[i].projected = 0;
    }
  }
  d.specular = s.specularEnable != 0;
  d.flat = s.shadeMode == kShadeFlat;
  d.pointSprite = s.pointList && s.pointSpriteEnable;
  // Vertex fog and a factor supplied with the vertex look the same from here: both arrive as a
  // finished factor, so they share one pixel key value.
  if (s.fogEnable)
    d.fog = (s.fogTableMode >= kFogExp && s.fogTableMode <= kFogLinear) ? static_cast<uint8_t>(s.fogTableMode) : kFogFromVertex;
  // An unknown function passes everything, as ALWAYS does.
  if (s.alphaTestEnable && s.alphaFunc >= kCmpNever && s.alphaFunc < kCmpAlways) d.alphaFunc = static_cast<uint8_t>(s.alphaFunc);
  FFPixelKey k;
  std::memcpy(k.bytes, &d, sizeof d);
  return k;
}

// Builds the key again on each call; a caller that already has it can use the other overload.
void FillVertexTransformBlock(const FFVertexState& s, std::vector<uint8_t>& out) {
  FillVertexTransformBlock(s, MakeKey(s), out);
}

void FillVertexTransformBlock(const FFVertexState& s, const FFVertexKey& key, std::vector<uint8_t>& out) {
  const TransformLayout t = TransformLayoutOf(Decode(key));
  // Two matrices with normals take 4 * 16 * 2 * 2 = 256 bytes. Unused matrices take no space, so
  // the normal matrices start right after the last one in use, not at their offset in
  // VertexTransformBlock.
  out.resize(sizeof(float) * 16 * t.matrices * (t.normals ? 2 : 1));
  float* worldView = reinterpret_cast<float*>(out.data());
  // Without normals this points to the end of the buffer, and the loop moves on before writing
  // through it.
  float* normalMatrix = worldView + 16 * t.matrices;
  for (int i = 0; i < t.matrices; ++i) {
    FFMatrix wv = Mul(s.world[i], s.view);
    Store(wv, worldView + 16 * i);
    if (!t.normals) continue;
    // Normals go through the inverse transpose of the upper 3x3.
    FFMatrix inv = Inverse(wv);
    FFMatrix it;
    // Swapping r and c while copying does the transpose. The fourth row and column are set to
    // identity because the uniform is a mat4. If the product is singular, Inverse returns the
    // identity and normals pass through unrotated.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) it.m[r][c] = (r < 3 && c < 3) ? inv.m[c][r] : (r == c ? 1.0f : 0.0f);
    Store(it, normalMatrix + 16 * i);
  }
}

void FillVertexBlock(const FFVertexState& s, std::vector<uint8_t>& out) {
  VertexBlock b;
  // Clears the vec4 components and light slots that are not assigned below, so the uploaded bytes
  // are fully determined by the state.
  std::memset(&b, 0, sizeof b);
  Store(s.projection, b.projection);
  for (int i = 0; i < kMaxStages; ++i) Store(s.texture[i], b.texture[i]);

  int idx[kMaxLights];
  // Must be the same packing MakeKey used, or the generated code would apply one light's type to
  // another's parameters.
  int n = EnabledLights(s, idx);
  const FFMatrix& v = s.view;
  for (int i = 0; i < n; ++i) {
    const FFLight& L = s.lights[idx[i]];
    VertexBlock::Light& o = b.lights[i];
    Copy(L.diffuse, o.diffuse);
    Copy(L.specular, o.specular);
    Copy(L.ambient, o.ambient);
    const float p[3] = {L.position.x, L.position.y, L.position.z};
    const float dir[3] = {L.direction.x, L.direction.y, L.direction.z};
    for (int c = 0; c < 3; ++c) {
      // A position includes the translation row of the view; a direction, on the next line, must
      // leave it out or it would turn as the camera moves.
      o.position[c] = p[0] * v.m[0][c] + p[1] * v.m[1][c] + p[2] * v.m[2][c] + v.m[3][c];
      o.direction[c] = dir[0] * v.m[0][c] + dir[1] * v.m[1][c] + dir[2] * v.m[2][c];
    }
    o.position[3] = 1;
    // Normalised after the transform, so a scale in the view cannot change the length. A zero
    // direction is left as it is, since dividing would give NaN.
    float len = std::sqrt(o.direction[0] * o.direction[0] + o.direction[1] * o.direction[1] + o.direction[2] * o.direction[2]);
    if (len > 0)
      for (int c = 0; c < 3; ++c) o.direction[c] /= len;
    o.params0[0] = L.range;
    o.params0[1] = L.falloff;
    o.params0[2] = L.attenuation0;
    o.params0[3] = L.attenuation1;
    o.params1[0] = L.attenuation2;
    // theta and phi are full cone angles in radians, while the angle to the spot axis is measured
    // from the centre: a phi of 90 degrees stores cos(45) = 0.707.
    o.params1[1] = std::cos(L.theta * 0.5f);
    o.params1[2] = std::cos(L.phi * 0.5f);
  }
  Copy(s.material.diffuse, b.materialDiffuse);
  Copy(s.material.ambient, b.materialAmbient);
  Copy(s.material.specular, b.materialSpecular);
  Copy(s.material.emissive, b.materialEmissive);
  b.materialPower[0] = s.material.power;
  ColorOf(s.ambient, b.globalAmbient);
  b.fog[0] = s.fogStart;
  b.fog[1] = s.fogEnd;
  b.fog[2] = s.fogDensity;
  // Table fog runs on w unless the projection is affine (fourth column 0, 0, 0, 1).
  const FFMatrix& pr = s.projection;
  // A usual perspective matrix has the fourth column (0, 0, 1, 0) and so selects w. The comparison
  // is exact, so a value slightly off 1 counts as perspective.
  const bool affine = pr.m[0][3] == 0 && pr.m[1][3] == 0 && pr.m[2][3] == 0 && pr.m[3][3] == 1;
  b.fog[3] = affine ? 0.0f : 1.0f;
  // Clip planes move to eye space: p_world = p_eye * inverse(view).
  FFMatrix vinv = s.clipPlaneEnable ? Inverse(s.view) : FFMatrix{};
  // One enabled plane is enough to convert all six; with none enabled they stay zero.
  for (int i = 0; i < kMaxClipPlanes && s.clipPlaneEnable; ++i)
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      // The plane is multiplied as a column on the right of the inverse view. If the view adds 5
      // to z, the plane (0, 0, 1, 0) becomes (0, 0, 1, -5), and eye z - 5 is again world z.
      for (int c = 0; c < 4; ++c) sum += vinv.m[r][c] * s.clipPlanes[i][c];
      b.clipPlanes[i][r] = sum;
    }
  b.point[0] = s.pointSize;
  b.point[1] = s.pointSizeMin;
  b.point[2] = s.pointSizeMax;
  b.pointScale[0] = s.pointScaleA;
  b.pointScale[1] = s.pointScaleB;
  b.pointScale[2] = s.pointScaleC;
  // Unlike the transform block, this one has the same size for every key.
  out.resize(sizeof b);
  std::memcpy(out.data(), &b, sizeof b);
}

void FillPixelBlock(const FFPixelState& s, std::vector<uint8_t>& out) {
  PixelBlock b;
  std::memset(&b, 0, sizeof b);
  ColorOf(s.textureFactor, b.textureFactor);
  // Fills all eight stages, including those past the end of the cascade, so the block does not
  // depend on the pixel key.
  for (int i = 0; i < kMaxStages; ++i) {
    const FFStage& st = s.stages[i];
    ColorOf(st.constant, b.constant[i]);
    for (int c = 0; c < 4; ++c) b.bumpEnvMat[i][c] = st.bumpEnvMat[c];
    b.bumpEnvL[i][0] = st.bumpEnvLScale;
    b.bumpEnvL[i][1] = st.bumpEnvLOffset;
  }
  out.resize(sizeof b);
  std::memcpy(out.data(), &b, sizeof b);
}

}  // namespace qmffp
