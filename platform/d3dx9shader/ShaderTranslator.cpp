// Direct3D 9 shader tokens to the GLSL stages of the device.
//
// Sections: Token stream; Description of a shader; GLSL of the stages; Entry
//   points; Translation cache and HLSL container.
#include "ShaderTranslator.h"

#include <bit>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "ShaderTokens.h"

namespace qmsh {
namespace {

// One decoded instruction. params holds the raw parameter tokens in stream order, so the
// destination, where there is one, is params[0]. A def keeps just its register there, with the
// four values in the def array.
struct Instr {
  uint32_t opcode = 0;
  bool coissue = false;
  std::vector<uint32_t> params;
  float def[4] = {};
  size_t index = 0;  // position in the stream, for messages
};

// Result of ParseTokens, completed by Describe. For compiled HLSL, instrs stays empty and info
// comes from the container, so code that walks instrs must check info.fromHlsl first.
struct Parsed {
  ShaderInfo info;
  std::vector<Instr> instrs;
  int phaseAt = -1;  // instruction index of ps.1.4's phase
};

// ---- Token stream ----------------------------------------------------------------

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

void AddUnique(std::vector<int>* v, int x) {
  if (std::find(v->begin(), v->end(), x) == v->end()) v->push_back(x);
}

// Splits the stream into instructions without judging opcodes or registers, which is left to
// Describe. Returns false with *error set for a short, unknown, truncated or unterminated stream.
bool ParseTokens(const uint32_t* tokens, size_t count, Parsed* out, std::string* error) {
  if (!tokens || count < 2) {
    *error = "shader code too short";
    return false;
  }
  uint32_t version = tokens[0];
  uint32_t kind = version & 0xFFFF0000u;
  if (kind != kVertexVersionBase && kind != kPixelVersionBase) {
    *error = "not a shader version token: " + Hex(version);
    return false;
  }
  ShaderInfo& info = out->info;
  info.pixel = kind == kPixelVersionBase;
  info.major = int((version >> 8) & 0xFF);
  info.minor = int(version & 0xFF);
  // The container is tried before the version check because compiled HLSL may carry a version of
  // 2.0 or 3.0, which the check below would refuse. Its GLSL is complete, so no instructions are
  // decoded.
  HlslContainer c;
  if (ReadContainer(tokens, count, &c)) {
    info.fromHlsl = true;
    info.inputs = c.inputs;
    info.samplersUsed = c.samplersUsed;
    return true;
  }
  if (info.major != 1 || (info.pixel ? info.minor > 4 : info.minor > 1)) {
    *error = "unsupported shader version " + Hex(version) +
             " (shader model 2 and 3 code is accepted only as compiled by D3DXCompileShader)";
    return false;
  }
  size_t pos = 1;
  bool ended = false;
  while (pos < count) {
    uint32_t tok = tokens[pos];
    uint32_t op = tok & 0xFFFFu;
    // The end and comment tests apply at instruction positions: parameters are consumed further
    // down, so their low 16 bits are not looked at here.
    if (op == OP_END) {
      ended = true;
      break;
    }
    if (op == OP_COMMENT) {
      // Bits 16-30 hold the comment's length in dwords, not counting the comment token itself,
      // hence the extra 1.
      pos += 1 + ((tok >> 16) & 0x7FFFu);
      continue;
    }
    if (tok & kParamBit) {
      *error = "parameter token without instruction at " + std::to_string(pos);
      return false;
    }
    Instr in;
    in.opcode = op;
    in.coissue = (tok & kCoissueBit) != 0;
    in.index = pos;
    ++pos;
    // The four values of a def are raw floats, so the parameter bit cannot delimit them: -1.0 is
    // 0xBF800000 with the top bit set, 1.0 is 0x3F800000 without it. They are taken by count: one
    // register and four values, five tokens.
    if (op == OP_DEF) {
      if (pos + 5 > count) {
        *error = "truncated def";
        return false;
      }
      in.params.push_back(tokens[pos]);
      std::memcpy(in.def, tokens + pos + 1, 16);
      pos += 5;
    } else {
      while (pos < count && (tokens[pos] & kParamBit)) in.params.push_back(tokens[pos++]);
    }
    if (op == OP_PHASE) out->phaseAt = int(out->instrs.size());
    out->instrs.push_back(std::move(in));
  }
  if (!ended) {
    *error = "shader code has no end token";
    return false;
  }
  return true;
}

// Parameter counts (destination + sources) per opcode for the 1.x versions;
// -1 for an opcode the version does not have.
int ParamCount(uint32_t op, bool pixel, int minor) {
  if (op == OP_DCL) return 2;  // the usage token and the register
  if (op == OP_DEF) return 1;  // the register; four values follow
  // The version's own form first (tex and texcoord take a source in ps.1.4),
  // else any form of the same kind of shader; the kind is checked apart.
  const OpEntry* e = FindOpcode(op, pixel, minor);
  // Example: cmp has no entry for ps.1.1, so the search goes up to ps.1.2 and gives 1 + 3 = 4. The
  // second loop finds counts of the other shader kind, which Describe then refuses through
  // wrongKind.
  for (int m = 0; !e && m <= 4; ++m) e = FindOpcode(op, pixel, m);
  for (int m = 0; !e && m <= 4; ++m) e = FindOpcode(op, !pixel, m);
  return e ? e->dsts + e->srcs : -1;
}

// An opcode missing from kOpTable has no version bits and yields false here; ParamCount's -1 is
// what rejects it. def is handled by both kinds and also yields false.
bool IsPixelOnly(uint32_t op) {
  const uint8_t v = OpcodeVersions(op);
  return v && !(v & kVS1);
}
// dcl is not listed in kOpTable, so it has to be named here to be refused in pixel shaders.
bool IsVertexOnly(uint32_t op) { return op == OP_DCL || OpcodeVersions(op) == kVS1; }

// Registers a 1.x shader may name, so that a stream never makes the
// generated GLSL refer to something undeclared.
bool RegisterValid(const ShaderInfo& info, uint32_t type, uint32_t num, bool dst) {
  // Register type 3 means a texture register in pixel shaders and the address register in vertex
  // shaders, so the shader kind must be settled before the type is looked at.
  if (info.pixel) {
    bool v14 = info.minor == 4;
    switch (type) {
      case REG_TEMP: return num < (v14 ? 6u : 2u);
      // In ps.1.4 the t registers are read-only coordinates; in earlier versions they are also the
      // destinations of the texture instructions, and there are four of them.
      case REG_TEXTURE: return num < (v14 ? 6u : 4u) && !(dst && v14);
      case REG_CONST: return num < 8 && !dst;
      case REG_INPUT: return num < 2 && !dst;
      default: return false;
    }
  }
  switch (type) {
    case REG_TEMP: return num < 12;
    case REG_INPUT: return num < 16;
    // Constants are not writable by instructions. A def does name one as its target, but Describe
    // handles def before it gets to this check.
    case REG_CONST: return !dst && num < uint32_t(qmgl::kVSFloatRegisters);
    // a0 can be written but not named as a source: reading it happens through the relative bit on
    // a constant parameter, which Reg turns into a qm_ConstRel call.
    case REG_ADDR: return dst && num == 0;
    case REG_RASTOUT: return dst && num < 3;
    case REG_ATTROUT: return dst && num < 2;
    case REG_TEXCRDOUT: return dst && num < 8;
    default: return false;
  }
}

// ---- Description of a shader -----------------------------------------------------

bool Describe(Parsed* p, std::string* error) {
  // Validates the decoded instructions and fills the usage masks and lists of info. The Generator
  // declares registers, samplers and inputs from these, so a new kind of register use must be
  // recorded here or the GLSL will name something undeclared.
  ShaderInfo& info = p->info;
  std::set<int> consts;
  for (const Instr& in : p->instrs) {
    int n = ParamCount(in.opcode, info.pixel, info.minor);
    bool wrongKind = info.pixel ? IsVertexOnly(in.opcode) : IsPixelOnly(in.opcode);
    if (n < 0 || wrongKind) {
      *error = "unsupported instruction " + std::to_string(in.opcode) + " at token " + std::to_string(in.index);
      return false;
    }
    // The count must match exactly before the operands are read: the code below and
    // Generator::Emit index params by position without further checks.
    if (int(in.params.size()) != n) {
      *error = "instruction " + std::to_string(in.opcode) + " at token " + std::to_string(in.index) +
               " has " + std::to_string(in.params.size()) + " parameters, expected " + std::to_string(n);
      return false;
    }
    if (in.opcode == OP_DCL) {
      uint32_t reg = in.params[1];
      if (RegTypeOf(reg) != REG_INPUT) {
        *error = "dcl of a register other than v#";
        return false;
      }
      ShaderInfo::Input input;
      input.reg = int(RegNumOf(reg));
      input.usage = int(in.params[0] & 0x1F);
      input.usageIndex = int((in.params[0] >> 16) & 0xF);
      info.inputs.push_back(input);
      continue;
    }
    // The defined register is noted and the operand checks are skipped, since RegisterValid would
    // refuse a constant as destination.
    if (in.opcode == OP_DEF) {
      AddUnique(&info.constantsDefined, int(RegNumOf(in.params[0])));
      continue;
    }
    for (size_t i = 0; i < in.params.size(); ++i) {
      uint32_t t = in.params[i];
      uint32_t type = RegTypeOf(t);
      uint32_t num = RegNumOf(t);
      bool dst = i == 0 && in.opcode != OP_TEXKILL;  // texkill's operand is only read
      if (in.opcode != OP_NOP && in.opcode != OP_PHASE && !RegisterValid(info, type, num, dst)) {
        *error = "register type " + std::to_string(type) + " number " + std::to_string(num) + " not valid as " +
                 (dst ? "destination" : "source") + " at token " + std::to_string(in.index);
        return false;
      }
      // Layout of outputsWritten: bits 0-2 are position, fog and point size, bits 3-4 the two
      // colors, bits 5-12 the eight texture coordinates. Writing oT2 sets bit 5 + 2 = 7.
      if (!info.pixel && dst) {
        if (type == REG_RASTOUT) info.outputsWritten |= 1u << std::min(num, 2u);
        if (type == REG_ATTROUT && num < 2) info.outputsWritten |= 1u << (3 + num);
        if (type == REG_TEXCRDOUT && num < 8) info.outputsWritten |= 1u << (5 + num);
      }
      if (!dst && type == REG_CONST) {
        if (t & kRelativeBit) info.readsRelative = true;
        // A matrix operand names its first row and the following registers hold the others, so
        // m4x4 with c4 records c4 to c7.
        int rows = 1;
        if (in.opcode == OP_M4x4 || in.opcode == OP_M3x4) rows = 4;
        if (in.opcode == OP_M4x3 || in.opcode == OP_M3x3) rows = 3;
        if (in.opcode == OP_M3x2) rows = 2;
        // Only params[2], the second source, is the matrix; the vector operand of the same
        // instruction reads a single register.
        if (i != 2) rows = 1;
        for (int r = 0; r < rows; ++r) consts.insert(int(num) + r);
      }
      if (info.pixel && !dst && type == REG_INPUT) info.colorsRead |= 1u << (num & 1);
      // In ps.1.4 a t register read as a source is the interpolated coordinate itself, so reading
      // it requires the matching input to be declared.
      if (info.pixel && info.minor == 4 && !dst && type == REG_TEXTURE) info.texCoordsRead |= 1u << num;
    }
    if (info.pixel) {
      // For the texture instructions the number of the destination register is also the sampler
      // stage and, before ps.1.4, the coordinate set.
      uint32_t d = in.params.empty() ? 0 : RegNumOf(in.params[0]);
      switch (in.opcode) {
        case OP_TEX:
          info.samplersUsed |= 1u << d;
          // The texld of ps.1.4 shares this opcode but takes its coordinate from the source
          // operand, so the destination number says nothing about coordinate sets there.
          if (info.minor < 4) info.texCoordsRead |= 1u << d;
          break;
        case OP_TEXBEM: case OP_TEXBEML:
          info.usesBumpEnv = true;
          info.samplersUsed |= 1u << d;
          info.texCoordsRead |= 1u << d;
          break;
        // These sample at components of another texture register, so no interpolated coordinate
        // set is marked.
        case OP_TEXREG2AR: case OP_TEXREG2GB: case OP_TEXREG2RGB:
          info.samplersUsed |= 1u << d;
          break;
        case OP_TEXM3x2TEX: case OP_TEXM3x3TEX: case OP_TEXM3x3SPEC: case OP_TEXM3x3VSPEC:
        case OP_TEXDP3TEX:
          info.samplersUsed |= 1u << d;
          info.texCoordsRead |= 1u << d;
          break;
        case OP_TEXCOORD: case OP_TEXKILL: case OP_TEXM3x2PAD: case OP_TEXM3x3PAD: case OP_TEXDP3:
        case OP_TEXM3x3: case OP_TEXM3x2DEPTH:
          if (info.minor < 4) info.texCoordsRead |= 1u << d;
          break;
        case OP_BEM:
          info.usesBumpEnv = true;
          break;
        default:
          break;
      }
      if (in.opcode == OP_TEXM3x2DEPTH || in.opcode == OP_TEXDEPTH) info.writesDepth = true;
      if (in.opcode == OP_TEXM3x3SPEC || in.opcode == OP_TEXM3x3VSPEC) {
        // The 3x3 rows read the two coordinate sets before this one.
        if (d >= 2) info.texCoordsRead |= 7u << (d - 2);
      }
      if (in.opcode == OP_TEXM3x3TEX || in.opcode == OP_TEXM3x3) {
        if (d >= 2) info.texCoordsRead |= 7u << (d - 2);
      }
      // A 3x2 matrix has one pad row before the final one: for d = 1 this is 3 << 0, sets 0 and 1.
      if (in.opcode == OP_TEXM3x2TEX && d >= 1) info.texCoordsRead |= 3u << (d - 1);
      if (in.opcode == OP_TEXM3x2DEPTH && d >= 1) info.texCoordsRead |= 3u << (d - 1);
      if (in.opcode == OP_TEX && info.minor == 4) {
        // texld's stage is the destination register; coordinates come from the source.
        uint32_t s = in.params[1];
        if (RegTypeOf(s) == REG_TEXTURE) info.texCoordsRead |= 1u << RegNumOf(s);
      }
    }
  }
  // The set has removed duplicates and sorted the numbers, so Prologue declares each constant
  // local once.
  for (int c : consts) info.constantsRead.push_back(c);
  // Vertex inputs become GLSL variables through their dcl, so a read without one is an error. The
  // scan starts at parameter 1 because 0 is the destination; pixel shaders need no dcl for v0 and
  // v1.
  if (!info.pixel) {
    for (const Instr& in : p->instrs) {
      for (size_t i = 1; i < in.params.size(); ++i) {
        if (in.opcode == OP_DCL || in.opcode == OP_DEF) break;
        uint32_t t = in.params[i];
        if (RegTypeOf(t) != REG_INPUT) continue;
        int reg = int(RegNumOf(t));
        bool declared = false;
        for (const auto& inp : info.inputs) declared = declared || inp.reg == reg;
        if (!declared) {
          *error = "input register v" + std::to_string(reg) + " is read but not declared (dcl_*)";
          return false;
        }
      }
    }
  }
  return true;
}

// ---- GLSL of the stages ----------------------------------------------------------

std::string Float(float f) {
  // Writes a float as a GLSL literal. NaN and infinity have no literal form, so they go through
  // their bit pattern; f - f is NaN for an infinity, which makes the second test true.
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  if (f != f || f - f != 0.0f) return "uintBitsToFloat(" + std::to_string(bits) + "u)";
  char b[48];
  // Nine significant digits are enough to restore a 32-bit float exactly, so 0.1f is written as
  // 0.100000001.
  std::snprintf(b, sizeof b, "%.9g", double(f));
  std::string s = b;
  // A whole number prints without a point, and "1" would be an integer in GLSL, so it becomes
  // "1.0". A form such as "1e+20" is already a float literal.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string Vec4(const float v[4]) {
  return "vec4(" + Float(v[0]) + ", " + Float(v[1]) + ", " + Float(v[2]) + ", " + Float(v[3]) + ")";
}

// Direct3D 9 arithmetic takes zero times anything as zero, while IEEE rules give NaN for zero
// times infinity. The products of mul, mad, the dot products and the matrix instructions go
// through qm_mul for this, which matters once rcp of 0 has produced an infinity.
const char* kHelpers = R"(
float qm_mul1(float a, float b) { return (a == 0.0 || b == 0.0) ? 0.0 : a * b; }
vec4 qm_mul(vec4 a, vec4 b) { return vec4(qm_mul1(a.x, b.x), qm_mul1(a.y, b.y), qm_mul1(a.z, b.z), qm_mul1(a.w, b.w)); }
float qm_dp3(vec4 a, vec4 b) { vec4 p = qm_mul(a, b); return p.x + p.y + p.z; }
float qm_dp4(vec4 a, vec4 b) { vec4 p = qm_mul(a, b); return p.x + p.y + p.z + p.w; }
)";

// Fixes the results at the edges: rcp and rsq of 0 give infinity, log of 0 gives the most negative
// float. Examples: qm_expp(2.5) is (4, 0.5, 5.657, 1), and qm_logp(10) is (3, 1.25, 3.32, 1) since
// 10 = 1.25 * 2^3. In qm_lit the test on s.y keeps pow away from a base of zero or less, where
// GLSL leaves it undefined.
const char* kVertexHelpers = R"(
const float qm_Inf = uintBitsToFloat(0x7F800000u);
const float qm_FltMax = uintBitsToFloat(0x7F7FFFFFu);
float qm_rcp(float f) { return f == 1.0 ? 1.0 : (f == 0.0 ? qm_Inf : 1.0 / f); }
float qm_rsq(float f) { float v = abs(f); return v == 1.0 ? 1.0 : (v == 0.0 ? qm_Inf : inversesqrt(v)); }
float qm_log(float f) { float v = abs(f); return v != 0.0 ? log2(v) : -qm_FltMax; }
vec4 qm_expp(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }
vec4 qm_logp(float f) {
  float v = abs(f);
  if (v == 0.0) return vec4(-qm_FltMax, 1.0, -qm_FltMax, 1.0);
  float e = floor(log2(v));
  return vec4(e, v / exp2(e), log2(v), 1.0);
}
vec4 qm_lit(vec4 s) {
  vec4 d = vec4(1.0, 0.0, 0.0, 1.0);
  float power = clamp(s.w, -128.0, 128.0);
  if (s.x > 0.0) {
    d.y = s.x;
    if (s.y > 0.0) d.z = pow(s.y, power);
  }
  return d;
}
vec4 qm_dst(vec4 a, vec4 b) { return vec4(1.0, qm_mul1(a.y, b.y), a.z, b.w); }
)";

const char kComp[] = "xyzw";

// Bit 0 stands for x and bit 3 for w, so mask 0x5 gives ".xz". A full mask needs no suffix, which
// leaves the plain register name.
std::string MaskSuffix(uint32_t mask) {
  if (mask == 0xF) return "";
  std::string s = ".";
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i)) s += kComp[i];
  return s;
}

// Writes one GLSL stage from a stream that Describe has accepted. It keeps references to the
// Parsed and the options, so both must outlive it, and its counters and masks accumulate, so an
// object serves one Run.
class Generator {
 public:
  Generator(const Parsed& p, const TranslateOptions& o) : p_(p), info_(p.info), opt_(o) {}

  bool Run(qmgl::StageSource* out, std::string* error) {
    error_ = error;
    // Definitions are collected before any code is written, so a def counts wherever it stands in
    // the stream; if a register is defined twice, the later one wins.
    for (const Instr& in : p_.instrs)
      if (in.opcode == OP_DEF) defs_[int(RegNumOf(in.params[0]))] = &in;
    std::string body;
    for (size_t i = 0; i < p_.instrs.size(); ++i) {
      const Instr& in = p_.instrs[i];
      if (in.opcode == OP_DEF || in.opcode == OP_DCL || in.opcode == OP_NOP) continue;
      if (in.opcode == OP_PHASE) {
        body += "  // phase\n";
        continue;
      }
      // A co-issued pair reads its sources before either writes.
      if (i + 1 < p_.instrs.size() && p_.instrs[i + 1].coissue) {
        std::string w1, w2;
        // Emit puts the evaluation into body and the register write into its last argument.
        // Holding back both writes until both evaluations are in body lets the second instruction
        // still see the old value of a register the first one changes.
        if (!Emit(in, &body, &w1) || !Emit(p_.instrs[i + 1], &body, &w2)) return false;
        body += w1 + w2;
        // The partner has been translated with this instruction, so the loop must step over it.
        ++i;
        continue;
      }
      std::string w;
      if (!Emit(in, &body, &w)) return false;
      body += w;
    }
    // Declarations also fills samplersDeclared_, so samplersUsed below has to be copied after this
    // line.
    out->glsl = Declarations() + "void qm_stage() {\n" + Prologue() + body + Epilogue() + "}\n";
    out->isPixelShader30 = false;
    out->samplersUsed = samplersDeclared_;
    return true;
  }

 private:
  bool Fail(const std::string& m) {
    *error_ = m;
    return false;
  }

  int Temps() const { return info_.pixel ? (info_.minor == 4 ? 6 : 2) : 12; }

  std::string Declarations() {
    std::string d;
    d += kHelpers;
    if (!info_.pixel) {
      d += kVertexHelpers;
      d += "layout(std140, binding = " + std::to_string(qmgl::kBindVSFloat) +
           ") uniform QmVSFloatRegisters { vec4 qm_VSC[" + std::to_string(qmgl::kVSFloatRegisters) + "]; };\n";
      // An input whose usage maps to no attribute location gets no declaration here; Prologue
      // creates a local with the same name and the default value instead, so the body can name it
      // either way.
      for (const auto& inp : info_.inputs) {
        int loc = AttribLocation(inp.usage, inp.usageIndex);
        if (loc >= 0)
          d += "layout(location = " + std::to_string(loc) + ") in vec4 qm_v" + std::to_string(inp.reg) + ";\n";
      }
      d += "layout(location = " + std::to_string(qmgl::kVarColor0) + ") out vec4 qm_Color0;\n";
      d += "layout(location = " + std::to_string(qmgl::kVarColor1) + ") out vec4 qm_Color1;\n";
      for (int i = 0; i < 8; ++i)
        d += "layout(location = " + std::to_string(qmgl::kVarTexCoord0 + i) + ") out vec4 qm_TexCoord" +
             std::to_string(i) + ";\n";
      d += "layout(location = " + std::to_string(qmgl::kVarFog) + ") out vec4 qm_Fog;\n";
      // With relative addressing the index is known at run time only. The helper returns zero
      // outside the register range and tests the def values first, because a defined constant
      // takes precedence over the uniform.
      if (info_.readsRelative) {
        d += "vec4 qm_ConstRel(int i) {\n  if (i < 0 || i >= " + std::to_string(qmgl::kVSFloatRegisters) +
             ") return vec4(0.0);\n";
        for (const auto& [reg, in] : defs_)
          d += "  if (i == " + std::to_string(reg) + ") return " + Vec4(in->def) + ";\n";
        d += "  return qm_VSC[i];\n}\n";
      }
    } else {
      d += "layout(std140, binding = " + std::to_string(qmgl::kBindPSFloat) +
           ") uniform QmPSFloatRegisters { vec4 qm_PSC[" + std::to_string(qmgl::kPSFloatRegisters) + "]; };\n";
      // Only the two colors follow the flat shading option; the texture coordinates keep their
      // normal interpolation.
      const std::string interp = opt_.flatShading ? "flat " : "";
      if (info_.colorsRead & 1)
        d += "layout(location = " + std::to_string(qmgl::kVarColor0) + ") " + interp + "in vec4 qm_Color0;\n";
      if (info_.colorsRead & 2)
        d += "layout(location = " + std::to_string(qmgl::kVarColor1) + ") " + interp + "in vec4 qm_Color1;\n";
      // For point sprites Coord returns gl_PointCoord in place of the interpolated sets, so none
      // are declared.
      for (int i = 0; i < 8; ++i)
        if ((info_.texCoordsRead & (1u << i)) && !opt_.pointSprite)
          d += "layout(location = " + std::to_string(qmgl::kVarTexCoord0 + i) + ") in vec4 qm_TexCoord" +
               std::to_string(i) + ";\n";
      for (int s = 0; s < 8; ++s) {
        if (!(info_.samplersUsed & (1u << s))) continue;
        const char* type = nullptr;
        switch (opt_.samplerKinds[s]) {
          case qmgl::SamplerKind::Tex2D: type = "sampler2D"; break;
          case qmgl::SamplerKind::Cube: type = "samplerCube"; break;
          case qmgl::SamplerKind::Volume: type = "sampler3D"; break;
          default: break;
        }
        // A used stage without a known sampler kind gets no declaration. Sample returns a constant
        // for the same kinds, so a kind added to one switch must be added to the other.
        if (!type) continue;
        d += "layout(binding = " + std::to_string(s) + ") uniform " + type + " qm_Sampler" + std::to_string(s) + ";\n";
        samplersDeclared_ |= 1u << s;
      }
    }
    return d;
  }

  // Declares the registers as locals and gives them and the outputs starting values, so that a
  // shader which reads a temporary or leaves an output before writing it still has a defined
  // value.
  std::string Prologue() {
    std::string p;
    for (int i = 0; i < Temps(); ++i) p += "  vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    if (!info_.pixel) {
      p += "  ivec4 a0 = ivec4(0);\n";
      p += "  qm_Position = vec4(0.0, 0.0, 0.0, 1.0);\n";
      p += "  qm_Color0 = vec4(0.0, 0.0, 0.0, 1.0);\n  qm_Color1 = vec4(0.0, 0.0, 0.0, 1.0);\n";
      for (int i = 0; i < 8; ++i) p += "  qm_TexCoord" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
      p += "  qm_Fog = vec4(0.0, 0.0, 0.0, 0.0);\n";  // without oFog the vertex is fully fogged
      for (const auto& inp : info_.inputs)
        if (AttribLocation(inp.usage, inp.usageIndex) < 0)
          p += "  vec4 qm_v" + std::to_string(inp.reg) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
      for (const auto& [reg, in] : defs_) p += "  vec4 qm_def" + std::to_string(reg) + " = " + Vec4(in->def) + ";\n";
    } else {
      // In ps.1.0 to 1.3 the t registers hold results of texture instructions and need locals. In
      // ps.1.4 Reg goes directly to the coordinate input.
      if (info_.minor < 4)
        for (int i = 0; i < 4; ++i) p += "  vec4 t" + std::to_string(i) + " = vec4(0.0);\n";
      if (info_.colorsRead & 1) p += "  vec4 v0 = clamp(qm_Color0, 0.0, 1.0);\n";
      if (info_.colorsRead & 2) p += "  vec4 v1 = clamp(qm_Color1, 0.0, 1.0);\n";
      // Pixel shader 1.x constants hold [-1, 1].
      for (int c : info_.constantsRead) {
        // A def in the shader replaces the value from the uniform block. The clamp applies to
        // either, so a constant of 2.5 is read as 1.0.
        auto it = defs_.find(c);
        std::string v = it != defs_.end() ? Vec4(it->second->def) : "qm_PSC[" + std::to_string(c) + "]";
        p += "  vec4 c" + std::to_string(c) + " = clamp(" + v + ", -1.0, 1.0);\n";
      }
      // Row results of the texm3x2 and texm3x3 instructions: the pad instructions leave them here
      // for the final instruction of the group.
      p += "  float qm_u = 0.0, qm_v = 0.0, qm_w = 0.0;\n";
    }
    return p;
  }

  std::string Epilogue() {
    // With table fog Direct3D ignores oFog and fogs by the rasterised depth z / w;
    // z and w go apart, the fragment main divides (QmFixed is in the prelude).
    if (!info_.pixel) return "  if (qm_FogMode.y != 0) qm_Fog = vec4(qm_Position.z, 0.0, 0.0, qm_Position.w);\n";
    // Pixel shader 1.x has no output register of its own: what r0 holds at the end is the color.
    return "  qm_Color = clamp(r0, 0.0, 1.0);\n";
  }

  // Register as a vec4 expression, before swizzle and modifiers.
  std::string Reg(uint32_t t, int rowOffset = 0) {
    // rowOffset selects the following registers for matrix operands. A row past the last temporary
    // or constant reads as zero, so the GLSL does not name a missing variable.
    uint32_t type = RegTypeOf(t);
    int num = int(RegNumOf(t)) + rowOffset;
    std::string n = std::to_string(num);
    switch (type) {
      case REG_TEMP: return num < Temps() ? "r" + n : "vec4(0.0)";
      case REG_INPUT:
        if (info_.pixel) return "v" + n;
        // Matrix rows may run past the declared inputs.
        for (const auto& inp : info_.inputs)
          if (inp.reg == num) return "qm_v" + n;
        return "vec4(0.0, 0.0, 0.0, 1.0)";
      case REG_CONST:
        if (info_.pixel) return "c" + n;
        // The relative case comes before the def lookup, because n is only the base here and the
        // register really read depends on a0.
        if (t & kRelativeBit) return "qm_ConstRel(a0.x + " + n + ")";
        if (defs_.count(num)) return "qm_def" + n;
        if (num >= qmgl::kVSFloatRegisters) return "vec4(0.0)";
        return "qm_VSC[" + n + "]";
      case REG_TEXTURE:
        if (!info_.pixel) return "vec4(a0)";
        // The shared type value 3 reaches this line for pixel shaders: an input coordinate in
        // ps.1.4, a local filled by an earlier instruction before that.
        return info_.minor == 4 ? Coord(num) : "t" + n;
      default:
        return "vec4(0.0)";
    }
  }

  std::string Src(uint32_t t, int rowOffset = 0) {
    std::string r = Reg(t, rowOffset);
    // Two bits per component, lowest pair for x. 0xE4 is the identity and is left out; 0xFF gives
    // ".wwww" and 0x1B gives ".wzyx".
    uint32_t sw = (t >> kSwizzleShift) & 0xFF;
    if (sw != 0xE4) {
      r += ".";
      for (int i = 0; i < 4; ++i) r += kComp[(sw >> (2 * i)) & 3];
    }
    // Modifiers wrap the already swizzled value. That matters for qm_dz and qm_dw, which divide by
    // the z or w the swizzle has put there.
    switch ((t >> kSrcModShift) & 0xF) {
      case SRCMOD_NEG: return "(-" + r + ")";
      case SRCMOD_BIAS: return "(" + r + " - 0.5)";
      case SRCMOD_BIASNEG: return "(0.5 - " + r + ")";
      case SRCMOD_SIGN: return "(2.0 * " + r + " - 1.0)";
      case SRCMOD_SIGNNEG: return "(1.0 - 2.0 * " + r + ")";
      case SRCMOD_COMP: return "(1.0 - " + r + ")";
      case SRCMOD_X2: return "(2.0 * " + r + ")";
      case SRCMOD_X2NEG: return "(-2.0 * " + r + ")";
      case SRCMOD_DZ: return "qm_dz(" + r + ")";
      case SRCMOD_DW: return "qm_dw(" + r + ")";
      case SRCMOD_ABS: return "abs(" + r + ")";
      case SRCMOD_ABSNEG: return "(-abs(" + r + "))";
      default: return r;
    }
  }

  std::string Coord(int set) {
    if (opt_.pointSprite) return "vec4(gl_PointCoord, 0.0, 1.0)";  // every set reads the sprite's (u, v)
    return "qm_TexCoord" + std::to_string(set);
  }

  // Sampling of stage `s` at a vec4 coordinate expression.
  std::string Sample(int s, const std::string& coord) {
    // Opaque black stands in for a stage without a usable sampler, matching the stages that
    // Declarations leaves out.
    if (s < 0 || s >= 8) return "vec4(0.0, 0.0, 0.0, 1.0)";
    std::string sampler = "qm_Sampler" + std::to_string(s);
    switch (opt_.samplerKinds[s]) {
      case qmgl::SamplerKind::Tex2D: return "texture(" + sampler + ", (" + coord + ").xy)";
      case qmgl::SamplerKind::Cube:
      case qmgl::SamplerKind::Volume: return "texture(" + sampler + ", (" + coord + ").xyz)";
      default: return "vec4(0.0, 0.0, 0.0, 1.0)";
    }
  }
  std::string Projected(int stage, const std::string& coord) {
    // Divides the coordinate by one of its own components for a projected stage. With
    // projectedComponent 2, set 0 becomes "((qm_TexCoord0) / (qm_TexCoord0).z)". ps.1.4 is left
    // out, as its shaders divide through the dz and dw source modifiers.
    if (info_.minor < 4 && (opt_.projectedStages & (1u << stage))) {
      const int last = stage < 8 ? std::clamp<int>(opt_.projectedComponent[stage], 0, 3) : 3;
      return "((" + coord + ") / (" + coord + ")." + kComp[last] + ")";
    }
    return coord;
  }

  // Destination write of a vec4 value `v` (a temporary name).
  std::string Write(uint32_t d, const std::string& v) {
    uint32_t type = RegTypeOf(d);
    uint32_t num = RegNumOf(d);
    uint32_t mask = (d >> kWriteMaskShift) & 0xF;
    // The order is scale, saturate, range clamp: with x2 and saturate a value of 0.7 becomes 1.4
    // and then 1.0. Clamping before scaling would give a different result.
    std::string val = v;
    uint32_t shift = (d >> kShiftShift) & 0xF;
    static const char* const scale[16] = {nullptr, "2.0", "4.0", "8.0", nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, "0.125", "0.25", "0.5"};
    if (scale[shift]) val = "(" + val + " * " + scale[shift] + ")";
    if (d & kDstModSaturate) val = "clamp(" + val + ", 0.0, 1.0)";
    if (info_.pixel) {
      // Registers of pixel shader 1.x hold [-8, 8] (the caps' PixelShader1xMaxValue).
      val = "clamp(" + val + ", -8.0, 8.0)";
    }
    std::string m = MaskSuffix(mask);
    std::string target;
    switch (type) {
      case REG_TEMP: target = "r" + std::to_string(num); break;
      case REG_TEXTURE:
        // Type 3 in a vertex shader is a0. The floor differs from a plain int conversion below
        // zero: -0.5 becomes -1, not 0.
        if (!info_.pixel) return "  a0.x = int(floor((" + val + ").x));\n";  // vs.1.1 mov floors
        target = "t" + std::to_string(num);
        break;
      case REG_RASTOUT:
        if (num == RAST_POSITION) target = "qm_Position";
        else if (num == RAST_FOG) return "  qm_Fog.x = (" + val + ").x;\n";
        else return "  gl_PointSize = (" + val + ").x;\n";
        break;
      case REG_ATTROUT: target = "qm_Color" + std::to_string(num & 1); break;
      case REG_TEXCRDOUT: target = "qm_TexCoord" + std::to_string(num & 7); break;
      default: return "";
    }
    // The same suffix stands on both sides, so components outside the mask keep their old value:
    // mask 0x9 gives "r0.xw = (qm_t0).xw".
    return "  " + target + m + " = (" + val + ")" + m + ";\n";
  }

  std::string NewTemp() { return "qm_t" + std::to_string(tempCounter_++); }

  // Appends the evaluation of one instruction to *body and its register write to *write.
  // Instructions without a destination value, such as texkill and the pad rows, add their
  // statements to *body and leave *write alone.
  bool Emit(const Instr& in, std::string* body, std::string* write) {
    const auto& P = in.params;
    // S(0) is the first source, which is parameter 1 because parameter 0 is the destination.
    auto S = [&](int i) { return Src(P[size_t(i) + 1]); };
    std::string e;
    int dnum = P.empty() ? 0 : int(RegNumOf(P[0]));
    // Builds one dot product per row, taking the matrix register plus i for row i: m4x3 with v0
    // and c4 uses c4, c5 and c6 and sets w to 0. The write mask in Write then picks the components
    // that are kept.
    auto matrix = [&](int rows, bool four) {
      std::string r = "vec4(";
      for (int i = 0; i < 4; ++i) {
        if (i) r += ", ";
        if (i < rows)
          r += std::string(four ? "qm_dp4(" : "qm_dp3(") + S(0) + ", " + Src(P[2], i) + ")";
        else
          r += "0.0";
      }
      return r + ")";
    };
    switch (in.opcode) {
      case OP_MOV: e = S(0); break;
      case OP_ADD: e = "(" + S(0) + " + " + S(1) + ")"; break;
      case OP_SUB: e = "(" + S(0) + " - " + S(1) + ")"; break;
      case OP_MUL: e = "qm_mul(" + S(0) + ", " + S(1) + ")"; break;
      case OP_MAD: e = "(qm_mul(" + S(0) + ", " + S(1) + ") + " + S(2) + ")"; break;
      case OP_DP3: e = "vec4(qm_dp3(" + S(0) + ", " + S(1) + "))"; break;
      case OP_DP4: e = "vec4(qm_dp4(" + S(0) + ", " + S(1) + "))"; break;
      case OP_MIN: e = "min(" + S(0) + ", " + S(1) + ")"; break;
      case OP_MAX: e = "max(" + S(0) + ", " + S(1) + ")"; break;
      case OP_SLT: e = "vec4(lessThan(" + S(0) + ", " + S(1) + "))"; break;
      case OP_SGE: e = "vec4(greaterThanEqual(" + S(0) + ", " + S(1) + "))"; break;
      case OP_RCP: e = "vec4(qm_rcp(" + S(0) + ".w))"; break;
      case OP_RSQ: e = "vec4(qm_rsq(" + S(0) + ".w))"; break;
      case OP_EXP: e = "vec4(exp2(" + S(0) + ".w))"; break;
      case OP_LOG: e = "vec4(qm_log(" + S(0) + ".w))"; break;
      case OP_EXPP: e = "qm_expp(" + S(0) + ".w)"; break;
      case OP_LOGP: e = "qm_logp(" + S(0) + ".w)"; break;
      case OP_LIT: e = "qm_lit(" + S(0) + ")"; break;
      case OP_DST: e = "qm_dst(" + S(0) + ", " + S(1) + ")"; break;
      case OP_FRC: e = "fract(" + S(0) + ")"; break;
      case OP_M4x4: e = matrix(4, true); break;
      case OP_M4x3: e = matrix(3, true); break;
      case OP_M3x4: e = matrix(4, false); break;
      case OP_M3x3: e = matrix(3, false); break;
      case OP_M3x2: e = matrix(2, false); break;
      // mix(a, b, t) is a at t = 0, so the third operand goes first: the result is S0 * S1 + (1 -
      // S0) * S2.
      case OP_LRP: e = "mix(" + S(2) + ", " + S(1) + ", " + S(0) + ")"; break;
      // With a boolean selector mix picks components instead of blending, taking S1 where the test
      // holds and S2 elsewhere. cmp works the same way with a test against zero, where 0 itself
      // selects S1.
      case OP_CND: e = "mix(" + S(2) + ", " + S(1) + ", greaterThan(" + S(0) + ", vec4(0.5)))"; break;
      case OP_CMP: e = "mix(" + S(2) + ", " + S(1) + ", greaterThanEqual(" + S(0) + ", vec4(0.0)))"; break;
      case OP_BEM: {
        // The matrix values are written into the GLSL as literals. OptionKey therefore adds them
        // to the cache key when usesBumpEnv is set. Entries 0 and 2 affect the first coordinate, 1
        // and 3 the second.
        const float* m = opt_.bumpEnv[dnum & 7];
        std::string s0 = S(0), s1 = S(1);
        e = "vec4(" + s0 + ".x + " + Float(m[0]) + " * " + s1 + ".x + " + Float(m[2]) + " * " + s1 + ".y, " + s0 +
            ".y + " + Float(m[1]) + " * " + s1 + ".x + " + Float(m[3]) + " * " + s1 + ".y, 0.0, 0.0)";
        break;
      }
      case OP_TEX:
        if (info_.minor == 4) {
          e = Sample(dnum, S(0));
        } else {
          e = Sample(dnum, Projected(dnum, Coord(dnum)));
        }
        break;
      case OP_TEXCOORD:
        if (info_.minor == 4) {
          e = S(0);
        } else {
          e = "vec4(clamp(" + Coord(dnum) + ".xyz, 0.0, 1.0), 1.0)";
        }
        break;
      case OP_TEXKILL: {
        // texkill has a single operand, stored in the destination slot but read here. The pixel is
        // dropped if x, y or z is negative; w is not tested.
        std::string v = info_.minor == 4 ? Reg(P[0]) : Coord(dnum);
        *body += "  if (any(lessThan((" + v + ").xyz, vec3(0.0)))) discard;\n";
        return true;
      }
      case OP_TEXDEPTH:
        *body += "  gl_FragDepth = (r" + std::to_string(dnum) + ".y == 0.0) ? 1.0 : clamp(r" +
                 std::to_string(dnum) + ".x / r" + std::to_string(dnum) + ".y, 0.0, 1.0);\n";
        return true;
      case OP_TEXBEM:
      case OP_TEXBEML: {
        const float* m = opt_.bumpEnv[dnum & 7];
        std::string s = S(0);
        std::string c = Projected(dnum, Coord(dnum));
        std::string coord = "vec4((" + c + ").x + " + Float(m[0]) + " * " + s + ".x + " + Float(m[2]) + " * " + s +
                            ".y, (" + c + ").y + " + Float(m[1]) + " * " + s + ".x + " + Float(m[3]) + " * " + s +
                            ".y, 0.0, 1.0)";
        e = Sample(dnum, coord);
        // texbeml scales the sampled color by a luminance from the source's z, using entry 4 as
        // scale and entry 5 as offset, clamped to [0, 1].
        if (in.opcode == OP_TEXBEML)
          e = "(" + e + " * clamp(" + s + ".z * " + Float(m[4]) + " + " + Float(m[5]) + ", 0.0, 1.0))";
        break;
      }
      case OP_TEXREG2AR: e = Sample(dnum, "vec4(" + S(0) + ".w, " + S(0) + ".x, 0.0, 1.0)"); break;
      case OP_TEXREG2GB: e = Sample(dnum, "vec4(" + S(0) + ".y, " + S(0) + ".z, 0.0, 1.0)"); break;
      case OP_TEXREG2RGB: e = Sample(dnum, "vec4(" + S(0) + ".xyz, 1.0)"); break;
      case OP_TEXM3x2PAD:
        *body += "  qm_u = dot(" + Coord(dnum) + ".xyz, " + S(0) + ".xyz);\n";
        return true;
      case OP_TEXM3x3PAD:
        *body += std::string("  ") + (padCount_++ % 2 == 0 ? "qm_u" : "qm_v") + " = dot(" + Coord(dnum) + ".xyz, " +
                 S(0) + ".xyz);\n";
        return true;
      case OP_TEXM3x2TEX:
        *body += "  qm_v = dot(" + Coord(dnum) + ".xyz, " + S(0) + ".xyz);\n";
        e = Sample(dnum, "vec4(qm_u, qm_v, 0.0, 1.0)");
        break;
      case OP_TEXM3x2DEPTH:
        *body += "  qm_v = dot(" + Coord(dnum) + ".xyz, " + S(0) + ".xyz);\n";
        *body += "  gl_FragDepth = (qm_v == 0.0) ? 1.0 : clamp(qm_u / qm_v, 0.0, 1.0);\n";
        return true;
      case OP_TEXM3x3TEX:
      case OP_TEXM3x3:
      case OP_TEXM3x3SPEC:
      case OP_TEXM3x3VSPEC: {
        padCount_ = 0;
        *body += "  qm_w = dot(" + Coord(dnum) + ".xyz, " + S(0) + ".xyz);\n";
        std::string n = "vec3(qm_u, qm_v, qm_w)";
        if (in.opcode == OP_TEXM3x3) {
          e = "vec4(" + n + ", 1.0)";
        } else if (in.opcode == OP_TEXM3x3TEX) {
          e = Sample(dnum, "vec4(" + n + ", 1.0)");
        } else {
          // texm3x3spec takes the eye vector from its second source; texm3x3vspec assembles it
          // from the w components of the three coordinate sets of the group.
          std::string eye = in.opcode == OP_TEXM3x3SPEC
                                ? S(1) + ".xyz"
                                : "vec3(" + Coord(dnum - 2) + ".w, " + Coord(dnum - 1) + ".w, " + Coord(dnum) + ".w)";
          std::string t = NewTemp();
          *body += "  vec3 " + t + "n = " + n + ";\n  vec3 " + t + "e = " + eye + ";\n";
          // Reflects the eye vector about the normal. Dividing by dot(n, n) removes the need to
          // normalize: n = (0, 0, 2) and e = (1, 0, 1) give 2 * n * 2 / 4 - e = (-1, 0, 1).
          e = Sample(dnum, "vec4(2.0 * " + t + "n * dot(" + t + "n, " + t + "e) / dot(" + t + "n, " + t + "n) - " + t +
                               "e, 1.0)");
        }
        break;
      }
      case OP_TEXDP3TEX:
        e = Sample(dnum, "vec4(dot(" + Coord(dnum) + ".xyz, " + S(0) + ".xyz), 0.0, 0.0, 1.0)");
        break;
      case OP_TEXDP3: e = "vec4(dot(" + Coord(dnum) + ".xyz, " + S(0) + ".xyz))"; break;
      // An opcode added to kOpTable passes Describe and ends up here until it has a case of its
      // own.
      default:
        return Fail("instruction " + std::to_string(in.opcode) + " cannot be translated");
    }
    // The result goes into a fresh temporary before the write, so the value is complete before the
    // destination changes, and a co-issued pair can delay both writes.
    std::string t = NewTemp();
    *body += "  vec4 " + t + " = " + e + ";\n";
    *write += Write(P[0], t);
    return true;
  }

  const Parsed& p_;
  const ShaderInfo& info_;
  const TranslateOptions& opt_;
  std::string* error_ = nullptr;
  std::map<int, const Instr*> defs_;
  uint32_t samplersDeclared_ = 0;
  int tempCounter_ = 0;
  int padCount_ = 0;
};

// ---- Entry points ----------------------------------------------------------------

// Helpers used by ps.1.4's projective source modifiers.
const char* kProjectiveHelpers = R"(
vec4 qm_dz(vec4 v) { return vec4(v.xy / v.z, 1.0, 1.0); }
vec4 qm_dw(vec4 v) { return vec4(v.xy / v.w, 1.0, 1.0); }
)";

// 64-bit FNV-1a. It only chooses the cache bucket; TranslateCached compares the tokens themselves,
// so a collision costs time and not correctness.
uint64_t Fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

// Returns the length in tokens including the end token, or 0 if none is found within maxCount.
size_t ShaderCodeSize(const uint32_t* tokens, size_t maxCount) {
  if (!tokens || maxCount == 0) return 0;
  size_t pos = 1;
  while (pos < maxCount) {
    uint32_t tok = tokens[pos];
    uint32_t op = tok & 0xFFFFu;
    // This walk also passes over parameter tokens, so the top bit must be clear before the low 16
    // bits count as an opcode.
    if (op == OP_END && !(tok & kParamBit)) return pos + 1;
    if (op == OP_COMMENT && !(tok & kParamBit)) {
      pos += 1 + ((tok >> 16) & 0x7FFFu);
      continue;
    }
    // Steps over the instruction, its register and four raw floats, 6 tokens in all, because a
    // float's bits could look like an end or comment token.
    if (op == OP_DEF && !(tok & kParamBit)) {
      pos += 6;
      continue;
    }
    ++pos;
  }
  return 0;
}

bool ParseShader(const uint32_t* tokens, size_t count, ShaderInfo* info, std::string* error) {
  Parsed p;
  std::string err;
  // Compiled HLSL skips Describe, as it has no instructions and its container already supplied the
  // inputs and samplers. *info is written only on success.
  bool ok = ParseTokens(tokens, count, &p, &err) && (p.info.fromHlsl || Describe(&p, &err));
  if (!ok) {
    if (error) *error = err;
    return false;
  }
  *info = p.info;
  return true;
}

bool TranslateShader(const uint32_t* tokens, size_t count, const TranslateOptions& options,
                     qmgl::StageSource* out, std::string* error) {
  Parsed p;
  std::string err;
  if (!ParseTokens(tokens, count, &p, &err)) {
    if (error) *error = err;
    return false;
  }
  // The stored GLSL is handed out unchanged, so the options have no effect here; OptionKey returns
  // an empty key for the same reason. ParseTokens has already read this container successfully.
  if (p.info.fromHlsl) {
    HlslContainer c;
    ReadContainer(tokens, count, &c);
    out->glsl = c.glsl;
    out->isPixelShader30 = c.pixelShader30;
    out->samplersUsed = c.samplersUsed;
    return true;
  }
  if (!Describe(&p, &err)) {
    if (error) *error = err;
    return false;
  }
  Generator g(p, options);
  if (!g.Run(out, &err)) {
    if (error) *error = err;
    return false;
  }
  // The helpers go in front because GLSL functions must be declared before the code that calls
  // them.
  if (p.info.pixel && p.info.minor == 4) out->glsl = kProjectiveHelpers + out->glsl;
  return true;
}

namespace {
// ---- Translation cache and HLSL container ----------------------------------------

// Per distinct code: its description (parsed once) and its stages by options.
struct CodeEntry {
  std::vector<uint32_t> tokens;
  bool valid = false;
  std::string error;
  ShaderInfo info;
  // The stages are held by pointer, so the addresses given out by TranslateCached stay the same
  // when this vector grows.
  std::vector<std::pair<std::vector<uint32_t>, std::unique_ptr<qmgl::StageSource>>> stages;
};
struct CacheState {
  std::mutex mutex;
  // Maps a hash to the entries that share it; different codes with the same hash sit side by side
  // in the vector.
  std::unordered_map<uint64_t, std::vector<std::unique_ptr<CodeEntry>>> entries;
};
CacheState& Cache() {
  static CacheState* c = new CacheState;  // lives for the process: stages are referenced until exit
  return *c;
}

// The options a translation of this code depends on.
std::vector<uint32_t> OptionKey(const ShaderInfo& info, const TranslateOptions& options) {
  // Vertex shaders and compiled HLSL do not depend on the options: their key is empty and they
  // have one stage per code. An option that the Generator begins to use must be added here, or
  // stages made for other settings would be returned.
  std::vector<uint32_t> key;
  if (!info.pixel || info.fromHlsl) return key;
  // Kinds of unused stages are entered as 0, so a change of texture on a stage the shader does not
  // sample causes no new translation.
  for (int s = 0; s < 8; ++s) key.push_back((info.samplersUsed >> s) & 1 ? uint32_t(options.samplerKinds[s]) : 0u);
  const uint32_t projected = info.minor < 4 ? (options.projectedStages & info.samplersUsed) : 0u;
  // The mask precedes the components, so it tells how many follow: mask 0b101 is followed by those
  // of stages 0 and 2. Two different settings cannot give the same sequence.
  key.push_back(projected);
  for (int s = 0; s < 8; ++s)
    if (projected & (1u << s)) key.push_back(options.projectedComponent[s]);
  key.push_back((options.flatShading && info.colorsRead ? 1u : 0u) | (options.pointSprite ? 2u : 0u));
  if (info.usesBumpEnv) {
    for (const auto& stage : options.bumpEnv)
      for (float f : stage) {
        // Comparing bits rather than floats keeps 0.0 and -0.0 apart and lets a NaN match itself,
        // so the same matrix finds its stage again.
        const uint32_t b = std::bit_cast<uint32_t>(f);
        key.push_back(b);
      }
  }
  return key;
}
}  // namespace

const qmgl::StageSource* TranslateCached(const uint32_t* tokens, size_t count, const TranslateOptions& options,
                                         std::string* error) {
  // Hash and comparison cover the code up to its end token, so whatever follows in the caller's
  // buffer does not matter.
  size_t size = ShaderCodeSize(tokens, count);
  if (size == 0) {
    if (error) *error = "shader code has no end token";
    return nullptr;
  }
  uint64_t h = Fnv(tokens, size * 4);
  CacheState& c = Cache();
  // The lock is held through parsing and translation, so two threads asking for the same new code
  // do not translate it twice.
  std::lock_guard<std::mutex> lock(c.mutex);
  auto& bucket = c.entries[h];
  CodeEntry* entry = nullptr;
  for (auto& e : bucket)
    if (e->tokens.size() == size && std::memcmp(e->tokens.data(), tokens, size * 4) == 0) entry = e.get();
  if (!entry) {
    auto e = std::make_unique<CodeEntry>();
    e->tokens.assign(tokens, tokens + size);
    // A failed parse is stored as well, with its message, and later calls with the same code
    // return it without parsing again.
    e->valid = ParseShader(tokens, size, &e->info, &e->error);
    entry = e.get();
    bucket.push_back(std::move(e));
  }
  if (!entry->valid) {
    if (error) *error = entry->error;
    return nullptr;
  }
  std::vector<uint32_t> key = OptionKey(entry->info, options);
  for (auto& st : entry->stages)
    if (st.first == key) return st.second.get();
  auto stage = std::make_unique<qmgl::StageSource>();
  // A failed translation is not stored; the new stage is dropped and the next call tries again.
  if (!TranslateShader(tokens, size, options, stage.get(), error)) return nullptr;
  entry->stages.emplace_back(std::move(key), std::move(stage));
  // The cache keeps ownership of the stage: the caller must not delete it, and the pointer is
  // valid until ClearTranslationCache.
  return entry->stages.back().second.get();
}

// Destroys the entries with their stages, so pointers obtained from TranslateCached earlier must
// no longer be in use.
void ClearTranslationCache() {
  CacheState& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.entries.clear();
}

// Packs the GLSL and its description into a comment token between a version and an end token, so
// that ShaderCodeSize can walk the result like ordinary shader code. The word order must match
// ReadContainer. The register number of an input is not stored.
std::vector<uint32_t> BuildContainer(const HlslContainer& c) {
  std::vector<uint32_t> block;
  block.push_back(kContainerFourCC);
  block.push_back(1);
  block.push_back(c.pixelShader30 ? 1u : 0u);
  block.push_back(c.samplersUsed);
  block.push_back(uint32_t(c.inputs.size()));
  for (const auto& i : c.inputs) {
    block.push_back(uint32_t(i.usage));
    block.push_back(uint32_t(i.usageIndex));
  }
  block.push_back(uint32_t(c.glsl.size()));
  // The text is padded with zero bytes to whole words: 10 bytes take (10 + 3) / 4 = 3 words. The
  // exact byte count is stored before it, so the reader can leave the padding out.
  size_t words = (c.glsl.size() + 3) / 4;
  size_t at = block.size();
  block.resize(at + words, 0);
  std::memcpy(block.data() + at, c.glsl.data(), c.glsl.size());
  std::vector<uint32_t> out;
  out.push_back(VersionToken(c.pixel, c.major, c.minor));
  out.push_back(CommentToken(uint32_t(block.size())));
  out.insert(out.end(), block.begin(), block.end());
  out.push_back(kEndToken);
  return out;
}

// Returns false without a message for code that is not a container, which is how ParseTokens tells
// the two apart. *out may be partly filled when a later check fails, so use it only after true.
bool ReadContainer(const uint32_t* tokens, size_t count, HlslContainer* out) {
  if (!tokens || count < 3) return false;
  uint32_t kind = tokens[0] & 0xFFFF0000u;
  if (kind != kVertexVersionBase && kind != kPixelVersionBase) return false;
  if ((tokens[1] & 0xFFFFu) != OP_COMMENT) return false;
  size_t len = (tokens[1] >> 16) & 0x7FFFu;
  // Six words are the least possible: five of header and the text length, with no inputs. The end
  // token must directly follow the block.
  if (len < 6 || 2 + len >= count || tokens[2 + len] != kEndToken) return false;
  const uint32_t* b = tokens + 2;
  if (b[0] != kContainerFourCC || b[1] != 1) return false;
  out->pixel = kind == kPixelVersionBase;
  out->major = int((tokens[0] >> 8) & 0xFF);
  out->minor = int(tokens[0] & 0xFF);
  out->pixelShader30 = (b[2] & 1) != 0;
  out->samplersUsed = b[3];
  size_t n = b[4];
  size_t pos = 5;
  // The bound on n comes before the sum that uses it. With n = 2 the pairs take words 5 to 8 and
  // the text length word 9, so len must be at least 10.
  if (n > 64 || pos + 2 * n + 1 > len) return false;
  out->inputs.clear();
  for (size_t i = 0; i < n; ++i, pos += 2) {
    ShaderInfo::Input in;
    in.usage = int(b[pos]);
    in.usageIndex = int(b[pos + 1]);
    out->inputs.push_back(in);
  }
  size_t bytes = b[pos++];
  // pos is now past the length word, so the text has to fit in the words that remain in the block.
  if (bytes > (len - pos) * 4) return false;
  out->glsl.assign(reinterpret_cast<const char*>(b + pos), bytes);
  return true;
}

}  // namespace qmsh
