// Values of the Direct3D 9 shader token stream, shared by the assembler and
// the translator. Values as documented for the token format.
#pragma once

#include <cstdint>

namespace qmsh {

// Version tokens.
constexpr uint32_t kVertexVersionBase = 0xFFFE0000u;
constexpr uint32_t kPixelVersionBase = 0xFFFF0000u;
constexpr uint32_t VersionToken(bool pixel, int major, int minor) {
  return (pixel ? kPixelVersionBase : kVertexVersionBase) | (uint32_t(major) << 8) | uint32_t(minor);
}

// Instruction opcodes (bits 0-15 of an instruction token).
enum Opcode : uint32_t {
  OP_NOP = 0, OP_MOV = 1, OP_ADD = 2, OP_SUB = 3, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6,
  OP_RSQ = 7, OP_DP3 = 8, OP_DP4 = 9, OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_SGE = 13,
  OP_EXP = 14, OP_LOG = 15, OP_LIT = 16, OP_DST = 17, OP_LRP = 18, OP_FRC = 19,
  OP_M4x4 = 20, OP_M4x3 = 21, OP_M3x4 = 22, OP_M3x3 = 23, OP_M3x2 = 24,
  OP_DCL = 31, OP_POW = 32, OP_CRS = 33, OP_SGN = 34, OP_ABS = 35, OP_NRM = 36,
  OP_SINCOS = 37, OP_MOVA = 46,
  OP_TEXCOORD = 64, OP_TEXKILL = 65, OP_TEX = 66, OP_TEXBEM = 67, OP_TEXBEML = 68,
  OP_TEXREG2AR = 69, OP_TEXREG2GB = 70, OP_TEXM3x2PAD = 71, OP_TEXM3x2TEX = 72,
  OP_TEXM3x3PAD = 73, OP_TEXM3x3TEX = 74, OP_TEXM3x3SPEC = 76, OP_TEXM3x3VSPEC = 77,
  OP_EXPP = 78, OP_LOGP = 79, OP_CND = 80, OP_DEF = 81, OP_TEXREG2RGB = 82,
  OP_TEXDP3TEX = 83, OP_TEXM3x2DEPTH = 84, OP_TEXDP3 = 85, OP_TEXM3x3 = 86,
  OP_TEXDEPTH = 87, OP_CMP = 88, OP_BEM = 89, OP_DP2ADD = 90,
  OP_PHASE = 0xFFFD, OP_COMMENT = 0xFFFE, OP_END = 0xFFFF,
};

// The instructions of the 1.x versions: name, opcode, operands and the
// versions that have them. The assembler looks names up here, the
// translator operand counts and version rules; "dcl" and "def" take a form
// of their own and are not listed.
enum OpVersions : uint8_t {
  kVS1 = 1, kPS10 = 2, kPS11 = 4, kPS12 = 8, kPS13 = 16, kPS14 = 32,
  kPS10to13 = kPS10 | kPS11 | kPS12 | kPS13,
  kPSAll = kPS10to13 | kPS14,
};
struct OpEntry {
  const char* name;
  uint32_t opcode;
  uint8_t dsts, srcs;
  uint8_t versions;
};
inline constexpr OpEntry kOpTable[] = {
    {"nop", OP_NOP, 0, 0, kVS1 | kPSAll},   {"mov", OP_MOV, 1, 1, kVS1 | kPSAll},
    {"add", OP_ADD, 1, 2, kVS1 | kPSAll},   {"sub", OP_SUB, 1, 2, kVS1 | kPSAll},
    {"mad", OP_MAD, 1, 3, kVS1 | kPSAll},   {"mul", OP_MUL, 1, 2, kVS1 | kPSAll},
    {"dp3", OP_DP3, 1, 2, kVS1 | kPSAll},   {"dp4", OP_DP4, 1, 2, kVS1 | kPS12 | kPS13 | kPS14},
    {"rcp", OP_RCP, 1, 1, kVS1},            {"rsq", OP_RSQ, 1, 1, kVS1},
    {"min", OP_MIN, 1, 2, kVS1},            {"max", OP_MAX, 1, 2, kVS1},
    {"slt", OP_SLT, 1, 2, kVS1},            {"sge", OP_SGE, 1, 2, kVS1},
    {"exp", OP_EXP, 1, 1, kVS1},            {"expp", OP_EXPP, 1, 1, kVS1},
    {"log", OP_LOG, 1, 1, kVS1},            {"logp", OP_LOGP, 1, 1, kVS1},
    {"lit", OP_LIT, 1, 1, kVS1},            {"dst", OP_DST, 1, 2, kVS1},
    {"frc", OP_FRC, 1, 1, kVS1},            {"m4x4", OP_M4x4, 1, 2, kVS1},
    {"m4x3", OP_M4x3, 1, 2, kVS1},          {"m3x4", OP_M3x4, 1, 2, kVS1},
    {"m3x3", OP_M3x3, 1, 2, kVS1},          {"m3x2", OP_M3x2, 1, 2, kVS1},
    {"lrp", OP_LRP, 1, 3, kPSAll},          {"cnd", OP_CND, 1, 3, kPSAll},
    {"cmp", OP_CMP, 1, 3, kPS12 | kPS13 | kPS14},
    // ps.1.4 has texld/texcrd (with a source) for what earlier versions call tex/texcoord.
    {"texld", OP_TEX, 1, 1, kPS14},         {"texcrd", OP_TEXCOORD, 1, 1, kPS14},
    {"texkill", OP_TEXKILL, 1, 0, kPSAll},  {"texdepth", OP_TEXDEPTH, 1, 0, kPS14},
    {"bem", OP_BEM, 1, 2, kPS14},           {"phase", OP_PHASE, 0, 0, kPS14},
    {"tex", OP_TEX, 1, 0, kPS10to13},       {"texcoord", OP_TEXCOORD, 1, 0, kPS10to13},
    {"texbem", OP_TEXBEM, 1, 1, kPS10to13}, {"texbeml", OP_TEXBEML, 1, 1, kPS10to13},
    {"texreg2ar", OP_TEXREG2AR, 1, 1, kPS10to13},
    {"texreg2gb", OP_TEXREG2GB, 1, 1, kPS10to13},
    {"texm3x2pad", OP_TEXM3x2PAD, 1, 1, kPS10to13},
    {"texm3x2tex", OP_TEXM3x2TEX, 1, 1, kPS10to13},
    {"texm3x3pad", OP_TEXM3x3PAD, 1, 1, kPS10to13},
    {"texm3x3tex", OP_TEXM3x3TEX, 1, 1, kPS10to13},
    {"texm3x3spec", OP_TEXM3x3SPEC, 1, 2, kPS10to13},
    {"texm3x3vspec", OP_TEXM3x3VSPEC, 1, 1, kPS10to13},
    {"texreg2rgb", OP_TEXREG2RGB, 1, 1, kPS12 | kPS13},
    {"texdp3tex", OP_TEXDP3TEX, 1, 1, kPS12 | kPS13},
    {"texdp3", OP_TEXDP3, 1, 1, kPS12 | kPS13},
    {"texm3x3", OP_TEXM3x3, 1, 1, kPS12 | kPS13},
    {"texm3x2depth", OP_TEXM3x2DEPTH, 1, 1, kPS13},
};

// The version bit of a 1.x shader.
constexpr uint8_t VersionBit(bool pixel, int minor) {
  if (!pixel) return kVS1;
  return minor <= 0 ? kPS10 : minor == 1 ? kPS11 : minor == 2 ? kPS12 : minor == 3 ? kPS13 : kPS14;
}

// The entry of an opcode in a version, or null.
inline const OpEntry* FindOpcode(uint32_t opcode, bool pixel, int minor) {
  const uint8_t bit = VersionBit(pixel, minor);
  for (const OpEntry& e : kOpTable)
    if (e.opcode == opcode && (e.versions & bit)) return &e;
  return nullptr;
}

// Which kinds of shader have an opcode at all.
inline uint8_t OpcodeVersions(uint32_t opcode) {
  uint8_t v = 0;
  for (const OpEntry& e : kOpTable)
    if (e.opcode == opcode) v |= e.versions;
  return v;
}

constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCoissueBit = 0x40000000u;
constexpr uint32_t kParamBit = 0x80000000u;
constexpr uint32_t CommentToken(uint32_t sizeInDwords) { return (sizeInDwords << 16) | OP_COMMENT; }

// Register types (bits 28-30 and 11-12 of a parameter token).
enum RegType : uint32_t {
  REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_TEXTURE = 3,
  REG_RASTOUT = 4, REG_ATTROUT = 5, REG_TEXCRDOUT = 6, REG_OUTPUT = 6, REG_CONSTINT = 7,
  REG_COLOROUT = 8, REG_DEPTHOUT = 9, REG_SAMPLER = 10, REG_CONSTBOOL = 14,
};
enum RastOut : uint32_t { RAST_POSITION = 0, RAST_FOG = 1, RAST_POINTSIZE = 2 };

constexpr uint32_t RegTypeBits(uint32_t type) {
  return ((type & 7u) << 28) | (((type >> 3) & 3u) << 11);
}
constexpr uint32_t RegTypeOf(uint32_t param) { return ((param >> 28) & 7u) | (((param >> 11) & 3u) << 3); }
constexpr uint32_t RegNumOf(uint32_t param) { return param & 0x7FFu; }

constexpr uint32_t kRelativeBit = 1u << 13;

// Destination parameter fields.
constexpr uint32_t kWriteMaskShift = 16;
constexpr uint32_t kWriteMaskAll = 0xFu << kWriteMaskShift;
constexpr uint32_t kDstModShift = 20;
constexpr uint32_t kDstModSaturate = 1u << kDstModShift;
constexpr uint32_t kDstModPartialPrecision = 2u << kDstModShift;
constexpr uint32_t kDstModCentroid = 4u << kDstModShift;
constexpr uint32_t kShiftShift = 24;  // 4-bit signed: 1 = x2, 2 = x4, 3 = x8, 15 = d2, 14 = d4, 13 = d8

// Source parameter fields.
constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kSwizzleIdentity = 0xE4u << kSwizzleShift;
constexpr uint32_t kSrcModShift = 24;
enum SrcMod : uint32_t {
  SRCMOD_NONE = 0, SRCMOD_NEG = 1, SRCMOD_BIAS = 2, SRCMOD_BIASNEG = 3, SRCMOD_SIGN = 4,
  SRCMOD_SIGNNEG = 5, SRCMOD_COMP = 6, SRCMOD_X2 = 7, SRCMOD_X2NEG = 8, SRCMOD_DZ = 9,
  SRCMOD_DW = 10, SRCMOD_ABS = 11, SRCMOD_ABSNEG = 12, SRCMOD_NOT = 13,
};

// dcl usage token (vertex shaders): usage in bits 0-4, index in bits 16-19.
enum DeclUsage : uint32_t {
  USAGE_POSITION = 0, USAGE_BLENDWEIGHT = 1, USAGE_BLENDINDICES = 2, USAGE_NORMAL = 3,
  USAGE_PSIZE = 4, USAGE_TEXCOORD = 5, USAGE_TANGENT = 6, USAGE_BINORMAL = 7,
  USAGE_TESSFACTOR = 8, USAGE_POSITIONT = 9, USAGE_COLOR = 10, USAGE_FOG = 11,
  USAGE_DEPTH = 12, USAGE_SAMPLE = 13,
};
constexpr uint32_t DclToken(uint32_t usage, uint32_t index) {
  return kParamBit | (usage & 0x1Fu) | ((index & 0xFu) << 16);
}

}  // namespace qmsh
