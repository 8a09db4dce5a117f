/*
 * Compiles an HLSL vertex or pixel shader into a token container that holds GLSL text. The source
 * is scrubbed of effect syntax and turned into SPIR-V, SPIRV-Cross writes that as GLSL, and the
 * GLSL's names, locations and declarations are then reworked to the qm_ names both stages share.
 * CompileHlsl runs the steps of HlslCompilation in a fixed order, because they share its members:
 * the semantics need the SPIR-V words, the mapping steps need the resource list, and Finish needs
 * the names those steps gave. The first step that fails adds to the error text and ends the run.
 */
#include "HlslCompiler.h"

#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "ShaderTokens.h"
#include "ShaderTranslator.h"

namespace qmsh {
namespace {

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for the negative values a plain char can hold.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A semantic split into its upper-case name and its trailing number; without a number the index is
// 0, so COLOR and COLOR0 are the same.
struct Semantic {
  std::string base;
  int index = 0;
};
// Walks back over the trailing digits to find where the number starts: "TexCoord12" gives base
// TEXCOORD and index 12. Later comparisons rely on the base being upper case.
Semantic SplitSemantic(const std::string& s) {
  std::string u = Upper(s);
  size_t d = u.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(u[d - 1]))) --d;
  Semantic r;
  r.base = u.substr(0, d);
  r.index = d < u.size() ? std::atoi(u.c_str() + d) : 0;
  return r;
}

int UsageOf(const std::string& base) {
  static const std::map<std::string, int> usages = {
      {"POSITION", USAGE_POSITION}, {"BLENDWEIGHT", USAGE_BLENDWEIGHT}, {"BLENDINDICES", USAGE_BLENDINDICES},
      {"NORMAL", USAGE_NORMAL},     {"PSIZE", USAGE_PSIZE},             {"TEXCOORD", USAGE_TEXCOORD},
      {"TANGENT", USAGE_TANGENT},   {"BINORMAL", USAGE_BINORMAL},       {"POSITIONT", USAGE_POSITIONT},
      {"COLOR", USAGE_COLOR},       {"FOG", USAGE_FOG},                 {"DEPTH", USAGE_DEPTH},
  };
  // An unknown name gives -1, which MapInputs turns into an error.
  auto it = usages.find(base);
  return it == usages.end() ? -1 : it->second;
}

// Varying of a semantic between a vertex and a pixel stage: location and
// name of the contract, or -1.
int VaryingFor(const Semantic& s, std::string* name) {
  // The index limits keep each group inside its own run of locations. TEXCOORD3, for example,
  // gives qm_TexCoord3 at kVarTexCoord0 + 3. *name is written only when a location is found.
  if (s.base == "COLOR" && s.index < 2) {
    *name = "qm_Color" + std::to_string(s.index);
    return qmgl::kVarColor0 + s.index;
  }
  if (s.base == "TEXCOORD" && s.index < 10) {
    *name = "qm_TexCoord" + std::to_string(s.index);
    return qmgl::kVarTexCoord0 + s.index;
  }
  if (s.base == "FOG" && s.index == 0) {
    *name = "qm_Fog";
    return qmgl::kVarFog;
  }
  // Further semantics of shader model 3: a fixed table so both stages agree.
  int extra = -1;
  // The slots must not overlap: NORMAL0-3 take 0-3, TANGENT0-1 take 4-5, BINORMAL0 takes 6 and
  // POSITION1 takes 7. Changing a number here changes the match between both stages at once.
  if (s.base == "NORMAL" && s.index < 4) extra = s.index;
  else if (s.base == "TANGENT" && s.index < 2) extra = 4 + s.index;
  else if (s.base == "BINORMAL" && s.index == 0) extra = 6;
  else if (s.base == "POSITION" && s.index == 1) extra = 7;
  if (extra < 0) return -1;
  *name = "qm_Extra" + std::to_string(extra);
  return qmgl::kVarExtra0 + extra;
}

// glslang reports "ERROR: name:line: 'token' : text"; Direct3D tools report
// "name(line,col): error X3000: text". The column is where the token first
// appears on that line (1 when unknown).
std::string FormatGlslangLog(const std::string& log, const std::string& name, const std::string& source) {
  // The source is split into lines so that the column of a reported token can be searched for; the
  // last line counts even without a line break.
  std::vector<std::string> srcLines;
  {
    std::string cur;
    for (char c : source) {
      if (c == '\n') {
        srcLines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    srcLines.push_back(cur);
  }
  static const std::regex located(R"(^(?:ERROR|WARNING): ([^:]*):(\d+): (.*)$)");
  static const std::regex parseFailed(R"(^.*\((\d+)\): error at column (\d+), (.*)$)");
  static const std::regex token(R"('([^']*)' : (.*))");
  std::string out;
  std::istringstream in(log);
  std::string line;
  // Holds the entries already written, so a message repeated in the log comes out once, at its
  // first place.
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    std::smatch m;
    int ln = 0, col = 1;
    std::string text;
    if (std::regex_match(line, m, located)) {
      ln = std::atoi(m[2].str().c_str());
      text = m[3].str();
      std::smatch t;
      // The search needs a non-empty token and a line number inside the source. Token 'foo' on the
      // line "  x = foo;" is found at offset 6, which gives column 7.
      if (std::regex_match(text, t, token) && !t[1].str().empty() && ln >= 1 && size_t(ln) <= srcLines.size()) {
        size_t at = srcLines[size_t(ln) - 1].find(t[1].str());
        if (at != std::string::npos) col = int(at) + 1;
      }
    } else if (std::regex_match(line, m, parseFailed)) {
      ln = std::atoi(m[1].str().c_str());
      col = std::atoi(m[2].str().c_str());
      text = m[3].str();
    } else if (line.rfind("ERROR: ", 0) == 0 && line.find("compilation errors") == std::string::npos &&
               line.find("Linking") == std::string::npos) {
      text = line.substr(7);
      ln = 1;
    } else {
      // Other lines are dropped. If that leaves nothing, ToSpirv falls back to the raw log.
      continue;
    }
    std::string entry = name + "(" + std::to_string(ln) + "," + std::to_string(col) + "): error X3000: " + text + "\n";
    if (seen.insert(entry).second) out += entry;
  }
  return out;
}

// One input or output that Finish copies between the stage's own variable and the outside. Either
// special names a builtin, or contractName and location name a varying; if all are unset, as for a
// further render target, Finish writes no copy.
struct Varying {
  std::string privateName;  // the stage's own variable, now a plain global
  std::string contractName;  // qm_TexCoord1, ...
  int location = -1;
  int components = 4;
  std::string special;  // "vpos", "vface", "depth", "psize"
};

// Widens a value to vec4, filling the missing y and z with 0 and w with 1: a two-component v
// becomes vec4(v, 0.0, 1.0).
std::string Pad(const std::string& v, int comps) {
  switch (comps) {
    case 1: return "vec4(" + v + ", 0.0, 0.0, 1.0)";
    case 2: return "vec4(" + v + ", 0.0, 1.0)";
    case 3: return "vec4(" + v + ", 1.0)";
    default: return v;
  }
}
// The reverse of Pad for inputs: cuts a vec4 down to the width the stage declared, so 2 gives
// v.xy.
std::string Narrow(const std::string& v, int comps) {
  switch (comps) {
    case 1: return v + ".x";
    case 2: return v + ".xy";
    case 3: return v + ".xyz";
    default: return v;
  }
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Effect-framework syntax that the front end does not take: `texture`
// declarations and `= sampler_state { ... }` initialisers. Sampler states come
// from the device, so both are blanked out (line breaks kept, so error
// positions still match the source as given).
std::string ScrubEffectSyntax(std::string s) {
  auto blank = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < s.size(); ++i)
      if (s[i] != '\n') s[i] = ' ';
  };
  // Matches whole words only, so "mytexture" and "texture2" are not taken for "texture". Case
  // counts as well.
  auto wordAt = [&](size_t i, const char* w) {
    size_t n = std::strlen(w);
    return s.compare(i, n, w) == 0 && (i == 0 || !IsWordChar(s[i - 1])) && (i + n >= s.size() || !IsWordChar(s[i + n]));
  };
  // Comments are stepped over first, so that words inside them don't start a match. The branches
  // leave i on the last character they consumed, since the loop adds one more.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      // An unterminated comment runs to the end of the text; otherwise i stops on the closing
      // slash.
      i = e == std::string::npos ? s.size() : e + 1;
      continue;
    }
    if (wordAt(i, "sampler_state")) {
      size_t eq = i;
      while (eq > 0 && std::isspace(static_cast<unsigned char>(s[eq - 1]))) --eq;
      // Only an initialiser is blanked, so the word must follow an equals sign, with nothing but
      // white space between.
      if (eq == 0 || s[eq - 1] != '=') continue;
      size_t open = s.find('{', i);
      size_t close = open == std::string::npos ? std::string::npos : s.find('}', open);
      if (close == std::string::npos) continue;
      // Blanks from the equals sign through the first closing brace: "sampler s = sampler_state {
      // ... };" keeps "sampler s" and its semicolon, which is still a valid declaration.
      blank(eq - 1, close + 1);
      i = close;
      continue;
    }
    if (wordAt(i, "texture")) {
      size_t prev = i;
      while (prev > 0 && std::isspace(static_cast<unsigned char>(s[prev - 1]))) --prev;
      // A declaration can only start the text or follow a semicolon or closing brace. Elsewhere,
      // as in a parameter list, the word is left alone.
      if (prev > 0 && s[prev - 1] != ';' && s[prev - 1] != '}') continue;
      size_t semi = s.find(';', i);
      if (semi == std::string::npos) continue;
      // The semicolon goes too, so the whole statement disappears.
      blank(i, semi + 1);
      i = semi;
    }
  }
  return s;
}

// register(cN) of each global as written in the source.
std::map<std::string, int> ExplicitRegisters(const std::string& src) {
  // Captures the name and the register number and skips an optional array size: "world[2] :
  // register(c4)" gives world = 4. It works on the source text, so a register written through a
  // macro isn't seen. A name found twice keeps the last number.
  static const std::regex reg(R"(\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?:\s*register\s*\(\s*c(\d+)\s*\))");
  std::map<std::string, int> out;
  for (auto it = std::sregex_iterator(src.begin(), src.end(), reg); it != std::sregex_iterator(); ++it)
    out[(*it)[1].str()] = std::atoi((*it)[2].str().c_str());
  return out;
}

// One compilation: the profile, the SPIR-V from glslang, then SPIRV-Cross's
// GLSL reworked into a stage of the device's contract, step by step.
class HlslCompilation {
 public:
  HlslCompilation(const std::string& name, std::string* errors) : name_(name), errors_(errors) {}
  ~HlslCompilation() {
    // Destroying the context also frees what was allocated from it, including comp, res and the
    // resource lists, so none of them is released on its own.
    if (ctx) spvc_context_destroy(ctx);
  }

  bool Fail(const std::string& text, int line = 1, int col = 1) {
    *errors_ += name_ + "(" + std::to_string(line) + "," + std::to_string(col) + "): error X3000: " + text + "\n";
    return false;
  }

  // The profile's kind and version, and an entry point to compile.
  bool ReadProfile(const std::string& profileText, const std::string& entry) {
    // The profile is compared in lower case, so "VS_2_0" works too, while the error message
    // repeats it as given.
    std::string profile = profileText;
    for (char& c : profile) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (profile == "vs_1_1") { pixel = false; major = 1; minor = 1; }
    else if (profile == "vs_2_0") { pixel = false; major = 2; minor = 0; }
    else if (profile == "vs_3_0") { pixel = false; major = 3; minor = 0; }
    else if (profile == "ps_2_0") { pixel = true; major = 2; minor = 0; }
    else if (profile == "ps_3_0") { pixel = true; major = 3; minor = 0; }
    else return Fail("unsupported profile '" + profileText + "' (vs_1_1, vs_2_0, vs_3_0, ps_2_0, ps_3_0)");
    if (entry.empty()) return Fail("no entry point given");
    container.pixel = pixel;
    container.major = major;
    container.minor = minor;
    // Finish reads this flag to decide whether it must declare the fog input itself.
    container.pixelShader30 = pixel && major == 3;
    return true;
  }

  // glslang's HLSL front end on the source with the macros in front.
  bool ToSpirv(const char* source, size_t length, const std::vector<AsmMacro>& macros, HlslIncludeHandler* includes,
               const std::string& entry) {
    // A null source counts as empty, whatever the length says.
    src.assign(source ? source : "", source ? length : 0);
    // D3DX accepts a terminating NUL inside the length.
    while (!src.empty() && src.back() == '\0') src.pop_back();
    // The scrubbed text replaces src, which is used again for the error columns and for the
    // register numbers. It keeps its line breaks, so line numbers still hold.
    src = ScrubEffectSyntax(src);
    std::string preamble;
    // The macros travel apart from the source, so their lines don't shift the line numbers in
    // errors. An empty value still defines the name.
    for (const AsmMacro& m : macros) preamble += "#define " + m.name + " " + m.value + "\n";
    std::string log;
    if (!HlslToSpirvIsolated(src, preamble, includes, entry, pixel, name_, &spirv, &log)) {
      if (log.find("Entry point not found") != std::string::npos) return Fail("entry point '" + entry + "' not found");
      std::string formatted = FormatGlslangLog(log, name_, src);
      // A failure must leave some message, so the raw log, or a general text when that is empty,
      // stands in when no line could be formatted.
      if (formatted.empty()) return Fail(log.empty() ? "compilation failed" : log);
      *errors_ += formatted;
      return false;
    }
    // The SPIR-V header alone is 5 words, and ReadSemantics starts right after it.
    if (spirv.size() < 5) return Fail("no code generated");
    return true;
  }

  // Walks the SPIR-V instructions and stores each semantic name under the id it decorates.
  // MapInputs and MapOutputs look the names up through SemanticOf, so this has to run before them.
  void ReadSemantics() {
    // Semantic names kept by glslang as UserSemantic decorations.
    for (size_t i = 5; i < spirv.size();) {
      // The first word of an instruction holds the opcode in its low half and the length in words
      // in its high half: 0x00061600 is opcode 5632 with 6 words.
      unsigned op = spirv[i] & 0xFFFFu;
      unsigned wc = spirv[i] >> 16;
      // A length of zero would loop for ever, and one past the end would read outside the vector,
      // so the walk stops at either.
      if (wc == 0 || i + wc > spirv.size()) break;
      const unsigned kOpDecorateString = 5632, kUserSemantic = 5635;
      if (op == kOpDecorateString && wc >= 4 && spirv[i + 2] == kUserSemantic) {
        // The text follows the instruction word, the target id and the decoration, so at most (wc
        // - 3) * 4 bytes belong to it. With 6 words that is 12 bytes, enough for "TEXCOORD1" and
        // its NUL. strnlen keeps to that limit if no NUL is there.
        const char* s = reinterpret_cast<const char*>(&spirv[i + 3]);
        semantics[spirv[i + 1]] = std::string(s, strnlen(s, (wc - 3) * 4));
      }
      i += wc;
    }
  }

  // SPIRV-Cross set up for GLSL 4.50 and the shader's resources listed.
  bool CreateGenerator() {
    if (spvc_context_create(&ctx) != SPVC_SUCCESS) return Fail("cannot create the GLSL generator");
    // The compiler takes ownership of the parsed module, so ir needs no release of its own.
    spvc_parsed_ir ir = nullptr;
    if (spvc_context_parse_spirv(ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
            SPVC_SUCCESS)
      return Fail(std::string("GLSL generation failed: ") + spvc_context_get_last_error_string(ctx));
    spvc_compiler_options opts = nullptr;
    spvc_compiler_create_compiler_options(comp, &opts);
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_install_compiler_options(comp, opts);

    // The steps that follow take their lists from this one snapshot, and the ids in it are the
    // keys for names and decorations.
    spvc_compiler_create_shader_resources(comp, &res);
    return true;
  }

  // Gives each member of the constant block a run of registers and writes its place as a byte
  // offset. Sizes and explicit registers are collected first, then explicit runs are marked, then
  // the rest are placed. A shader without constants has n = 0 and passes through.
  bool PlaceConstants() {
    // The global constants: one block laid out as the register file.
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &n);
    if (n > 1) return Fail("cbuffer blocks are not supported; declare constants at global scope with register(cN)");
    for (size_t i = 0; i < n; ++i) {
      spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding,
                                   unsigned(pixel ? qmgl::kBindPSFloat : qmgl::kBindVSFloat));
      // SortConstantMembers searches the generated text for this type name, so the two places must
      // agree.
      spvc_compiler_set_name(comp, list[i].base_type_id, pixel ? "QmHlslPSConstants" : "QmHlslVSConstants");
      // Constants sit at their register(cN); the others take the first free
      // registers in declaration order, one register at least each.
      std::map<std::string, int> explicitRegs = ExplicitRegisters(src);
      spvc_type block = spvc_compiler_get_type_handle(comp, list[i].base_type_id);
      unsigned members = spvc_type_get_num_member_types(block);
      int limit = pixel ? qmgl::kPSFloatRegisters : qmgl::kVSFloatRegisters;
      std::vector<bool> taken(size_t(limit), false);
      std::vector<std::pair<int, int>> placed(members, {-1, 0});  // first register, count
      for (unsigned m = 0; m < members; ++m) {
        spvc_type mt = spvc_compiler_get_type_handle(comp, spvc_type_get_member_type(block, m));
        std::string mname = spvc_compiler_get_member_name(comp, list[i].base_type_id, m);
        if (spvc_type_get_basetype(mt) != SPVC_BASETYPE_FP32)
          return Fail("constant '" + mname + "': only float constants are supported (no int or bool registers)");
        size_t size = 0;
        spvc_compiler_get_declared_struct_member_size(comp, block, m, &size);
        // Bytes are rounded up to whole registers of 16: a float of 4 bytes takes (4 + 15) / 16 =
        // 1, a float4x4 of 64 bytes takes 4.
        placed[m].second = std::max(1, int((size + 15) / 16));
        auto e = explicitRegs.find(mname);
        if (e != explicitRegs.end()) placed[m].first = e->second;
      }
      // All explicit runs are marked before any other constant is placed, so one declared late
      // still keeps its registers. The check against limit keeps the index inside taken; a run
      // that is too long is reported further down.
      for (unsigned m = 0; m < members; ++m)
        if (placed[m].first >= 0)
          for (int r = placed[m].first; r < placed[m].first + placed[m].second && r < limit; ++r) taken[size_t(r)] = true;
      for (unsigned m = 0; m < members; ++m) {
        if (placed[m].first >= 0) continue;
        // Looks for the lowest free run that is long enough. With c0 and c2 taken, a constant of 2
        // registers can't start at 0, 1 or 2 and goes to c3.
        for (int r = 0; r + placed[m].second <= limit; ++r) {
          bool free = true;
          for (int k = 0; k < placed[m].second && free; ++k) free = !taken[size_t(r + k)];
          if (!free) continue;
          placed[m].first = r;
          for (int k = 0; k < placed[m].second; ++k) taken[size_t(r + k)] = true;
          break;
        }
      }
      for (unsigned m = 0; m < members; ++m) {
        std::string mname = spvc_compiler_get_member_name(comp, list[i].base_type_id, m);
        // Catches both cases: no free run was found, so first is still -1, or an explicit register
        // puts the end past the last one.
        if (placed[m].first < 0 || placed[m].first + placed[m].second > limit)
          return Fail("constant '" + mname + "' does not fit in the constant registers");
        // A register is 16 bytes, so a constant at c4 gets offset 64.
        spvc_compiler_set_member_decoration(comp, list[i].base_type_id, m, SpvDecorationOffset,
                                            unsigned(placed[m].first * 16));
      }
      spvc_compiler_set_name(comp, list[i].id, pixel ? "qm_hlslPSC" : "qm_hlslVSC");
    }
    return true;
  }

  bool BindSamplers() {
    // Samplers: register(sN) is texture unit N (vertex textures: 16 + N).
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &n);
    for (size_t i = 0; i < n; ++i) {
      // The binding still holds the number from register(sN) and is replaced below by the unit.
      unsigned b = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
      unsigned unit = pixel ? b : qmgl::kVertexSamplerBase + b;
      // The range is checked before the shift that builds samplersUsed, which therefore gets a
      // valid unit. A vertex shader has s0 to s3.
      if (b >= unsigned(pixel ? qmgl::kMaxSamplers : 4)) return Fail("sampler register s" + std::to_string(b) + " out of range");
      spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding, unit);
      // The binding alone selects the unit, so a location left on the sampler is removed.
      spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
      spvc_compiler_set_name(comp, list[i].id, ("qm_Sampler" + std::to_string(unit)).c_str());
      samplersUsed |= 1u << unit;
    }
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &n);
    if (n) return Fail("separate texture objects are not supported; use sampler, sampler2D or samplerCUBE");
    return true;
  }

  // Vertex inputs become attribute locations; pixel inputs contract varyings.
  bool MapInputs() {
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &n);
    for (size_t i = 0; i < n; ++i) {
      std::string semText = SemanticOf(list[i]);
      Semantic s = SplitSemantic(semText);
      if (semText.empty()) return Fail(std::string("input '") + list[i].name + "' has no semantic");
      if (!pixel) {
        int usage = UsageOf(s.base);
        // An unknown usage skips the lookup, so both kinds of failure end in the same error.
        int loc = usage < 0 ? -1 : AttribLocation(usage, s.index);
        if (loc < 0) return Fail("unsupported vertex input semantic " + semText);
        spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, unsigned(loc));
        // The qm_in_ prefix tells ReworkDeclarations to leave this declaration as a real stage
        // input.
        spvc_compiler_set_name(comp, list[i].id, ("qm_in_" + Upper(semText)).c_str());
        ShaderInfo::Input in;
        in.usage = usage;
        in.usageIndex = s.index;
        container.inputs.push_back(in);
        continue;
      }
      Varying v;
      // Pixel inputs are named qm_i0, qm_i1 and so on. That prefix makes ReworkDeclarations turn
      // them into plain globals, which Finish fills before the stage's code runs.
      v.privateName = "qm_i" + std::to_string(counter++);
      v.components = Components(list[i]);
      if (s.base == "VPOS" || (s.base == "SV_POSITION")) {
        v.special = "vpos";
      } else if (s.base == "VFACE" || s.base == "SV_ISFRONTFACE") {
        v.special = "vface";
      } else {
        // VaryingFor also fills contractName, so the name and the location always belong together.
        v.location = VaryingFor(s, &v.contractName);
        if (v.location < 0) return Fail("unsupported pixel input semantic " + semText);
      }
      spvc_compiler_set_name(comp, list[i].id, v.privateName.c_str());
      ins.push_back(v);
    }
    return true;
  }

  // Outputs become the stage's position or colour, or contract varyings.
  bool MapOutputs() {
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &n);
    for (size_t i = 0; i < n; ++i) {
      std::string semText = SemanticOf(list[i]);
      Semantic s = SplitSemantic(semText);
      if (semText.empty()) return Fail(std::string("output '") + list[i].name + "' has no semantic");
      if (pixel) {
        if ((s.base == "COLOR" || s.base == "SV_TARGET") && s.index == 0) {
          if (Components(list[i]) != 4) return Fail("the colour output must be a float4");
          spvc_compiler_set_name(comp, list[i].id, "qm_Color");
          // The stage writes straight to qm_Color, so its own declaration is struck from the text
          // to avoid a second one.
          removeDecl.insert("qm_Color");
          continue;
        }
        Varying v;
        v.privateName = "qm_o" + std::to_string(counter++);
        v.components = Components(list[i]);
        // Depth needs a copy at the end of the stage. Only colour outputs may pass on without a
        // contract name; anything else is refused.
        if (s.base == "DEPTH" || s.base == "SV_DEPTH") v.special = "depth";
        else if (s.base != "COLOR" && s.base != "SV_TARGET") return Fail("unsupported pixel output semantic " + semText);
        // Further render targets are not offered: their values are dropped.
        spvc_compiler_set_name(comp, list[i].id, v.privateName.c_str());
        outs.push_back(v);
        continue;
      }
      // Only index 0 is the position. POSITION1 goes on to VaryingFor and becomes an ordinary
      // varying.
      if ((s.base == "POSITION" || s.base == "SV_POSITION") && s.index == 0) {
        if (Components(list[i]) != 4) return Fail("the position output must be a float4");
        spvc_compiler_set_name(comp, list[i].id, "qm_Position");
        removeDecl.insert("qm_Position");
        continue;
      }
      Varying v;
      v.privateName = "qm_o" + std::to_string(counter++);
      v.components = Components(list[i]);
      if (s.base == "PSIZE") {
        v.special = "psize";
      } else {
        v.location = VaryingFor(s, &v.contractName);
        if (v.location < 0) return Fail("unsupported vertex output semantic " + semText);
      }
      spvc_compiler_set_name(comp, list[i].id, v.privateName.c_str());
      outs.push_back(v);
    }
    return true;
  }

  // Generates the GLSL, reworks its declarations and wraps the entry function with copies: inputs
  // are read at its start, outputs are written at its end. The result goes into the container
  // together with the mask of sampler units.
  bool Finish(std::vector<uint32_t>* code) {
    const char* glslOut = nullptr;
    if (spvc_compiler_compile(comp, &glslOut) != SPVC_SUCCESS)
      return Fail(std::string("GLSL generation failed: ") + spvc_context_get_last_error_string(ctx));
    std::string glsl = glslOut;

    std::string body = ReworkDeclarations(glsl);
    SortConstantMembers(&body);
    size_t mainAt = body.find("void main()");
    if (mainAt == std::string::npos) return Fail("no entry function generated");
    // The entry function becomes qm_stage. The replacement starts at mainAt, so the brace search
    // below can still begin there.
    body.replace(mainAt, std::strlen("void main()"), "void qm_stage()");
    size_t open = body.find('{', mainAt);
    // The last brace of the text is taken as the end of the entry function, which holds as long as
    // that function comes last.
    size_t close = body.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return Fail("no entry function generated");
    std::string decls, start, end;
    std::set<int> usedLocations;
    for (const Varying& v : ins) {
      if (v.special == "vpos") {
        // Fragment coordinates lie at pixel centres and VPOS counts whole pixels, so half a pixel
        // is taken off: 10.5 becomes 10.
        start += "  " + v.privateName + " = " + Narrow("(qm_FragCoord() - vec4(0.5, 0.5, 0.0, 0.0))", v.components) + ";\n";
      } else if (v.special == "vface") {
        start += "  " + v.privateName + " = gl_FrontFacing ? 1.0 : -1.0;\n";
      } else {
        // Below ps_3_0 the device's prelude declares qm_Fog itself (for its fog).
        bool preludeHasIt = v.contractName == "qm_Fog" && !container.pixelShader30;
        // Two inputs with the same semantic share a location; it is declared once and both copies
        // read from it.
        if (usedLocations.insert(v.location).second && !preludeHasIt)
          decls += "layout(location = " + std::to_string(v.location) + ") in vec4 " + v.contractName + ";\n";
        start += "  " + v.privateName + " = " + Narrow(v.contractName, v.components) + ";\n";
      }
    }
    for (const Varying& v : outs) {
      if (v.special == "depth") {
        end += "  gl_FragDepth = " + v.privateName + (v.components > 1 ? ".x" : "") + ";\n";
      } else if (v.special == "psize") {
        end += "  gl_PointSize = " + v.privateName + (v.components > 1 ? ".x" : "") + ";\n";
      } else if (!v.contractName.empty()) {
        // Unlike inputs, two outputs at one location would overwrite each other, so this is an
        // error. The set holds no input locations here, because only a vertex stage has outputs
        // with a contract name and it leaves ins empty.
        if (!usedLocations.insert(v.location).second) return Fail("two outputs share the semantic of " + v.contractName);
        decls += "layout(location = " + std::to_string(v.location) + ") out vec4 " + v.contractName + ";\n";
        end += "  " + v.contractName + " = " + Pad(v.privateName, v.components) + ";\n";
      }
    }
    if (!pixel) {
      // Every vertex stage writes the whole varying set, so it pairs with any pixel stage.
      auto standard = [&](int loc, const std::string& nm, const char* init) {
        // A varying the shader writes itself is left alone. The others are declared and given
        // their default at the start of the stage.
        if (!usedLocations.insert(loc).second) return;
        decls += "layout(location = " + std::to_string(loc) + ") out vec4 " + nm + ";\n";
        start += "  " + nm + " = " + init + ";\n";
      };
      standard(qmgl::kVarColor0, "qm_Color0", "vec4(0.0, 0.0, 0.0, 1.0)");
      standard(qmgl::kVarColor1, "qm_Color1", "vec4(0.0, 0.0, 0.0, 1.0)");
      // Only the first eight texture coordinates are filled in; TEXCOORD8 and 9 and the extra
      // slots exist only when the shader writes them.
      for (int i = 0; i < 8; ++i)
        standard(qmgl::kVarTexCoord0 + i, "qm_TexCoord" + std::to_string(i), "vec4(0.0, 0.0, 0.0, 1.0)");
      standard(qmgl::kVarFog, "qm_Fog", "vec4(0.0, 0.0, 0.0, 0.0)");  // no FOG output: fully fogged
    }
    // Table fog ignores the FOG output and fogs by the rasterised depth z / w.
    if (!pixel) end += "  if (qm_FogMode.y != 0) qm_Fog = vec4(qm_Position.z, 0.0, 0.0, qm_Position.w);\n";
    // The end goes in first: inserting at close leaves open where it was, while the other order
    // would shift close.
    body.insert(close, end);
    body.insert(open + 1, "\n" + start);
    // A builtin position output (SV_Position) is the prelude's qm_Position too.
    for (size_t at = 0; (at = body.find("gl_Position", at)) != std::string::npos;) body.replace(at, 11, "qm_Position");
    // The varyings are declared ahead of the body, since GLSL needs a name declared before its
    // use.
    container.glsl = decls + body;
    container.samplersUsed = samplersUsed;
    *code = BuildContainer(container);
    return true;
  }

  // The version line goes (the device writes it), stage outputs the contract
  // owns become globals of the prelude, the stage's own in/out variables
  // become plain globals copied at the ends.
  std::string ReworkDeclarations(const std::string& glsl) const {
    std::string body;
    std::istringstream lines(glsl);
    std::string line;
    // Matches a whole declaration line with its optional layout and interpolation qualifiers and
    // captures the type and the qm_ name.
    static const std::regex io(R"(^(?:layout\([^)]*\)\s+)?(?:(?:flat|noperspective|centroid|smooth)\s+)*(?:in|out)\s+(\w+)\s+(qm_\w+);\s*$)");
    while (std::getline(lines, line)) {
      if (line.rfind("#version", 0) == 0) continue;
      std::smatch m;
      if (std::regex_match(line, m, io)) {
        std::string var = m[2].str();
        // These are the outputs renamed to qm_Color or qm_Position.
        if (removeDecl.count(var)) continue;
        // "qm_in_" also begins with "qm_i", so vertex attributes have to be ruled out by name. For
        // a pixel input, "layout(location = 0) in vec2 qm_i0;" becomes "vec2 qm_i0;".
        if (var.rfind("qm_i", 0) == 0 && var.rfind("qm_in_", 0) != 0) {
          body += m[1].str() + " " + var + ";\n";
          continue;
        }
        if (var.rfind("qm_o", 0) == 0) {
          body += m[1].str() + " " + var + ";\n";
          continue;
        }
      }
      // Lines that match nothing above, vertex attributes among them, are kept as they are.
      body += line + "\n";
    }
    return body;
  }

  // GLSL wants block members in increasing offset order.
  void SortConstantMembers(std::string* bodyOut) const {
    std::string& body = *bodyOut;
    // The text must match the generated block opening exactly, line breaks included. If it isn't
    // found, as in a shader without constants, the body stays unchanged.
    std::string head = std::string("uniform ") + (pixel ? "QmHlslPSConstants" : "QmHlslVSConstants") + "\n{\n";
    size_t b = body.find(head);
    size_t e = b == std::string::npos ? b : body.find("\n}", b + head.size());
    if (e != std::string::npos) {
      size_t from = b + head.size();
      std::vector<std::pair<long, std::string>> members;
      std::istringstream ml(body.substr(from, e - from));
      static const std::regex offset(R"(offset\s*=\s*(\d+))");
      for (std::string line; std::getline(ml, line);) {
        std::smatch m;
        // Offsets are compared as numbers, so 64 comes before 128. A line without an offset gets
        // -1 and moves to the front.
        long at = std::regex_search(line, m, offset) ? std::atol(m[1].str().c_str()) : -1;
        members.emplace_back(at, line);
      }
      // The stable sort keeps the order of lines with equal keys.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      std::string sorted;
      // Line breaks go only between members, because the one before the closing brace was left in
      // the body.
      for (size_t k = 0; k < members.size(); ++k) sorted += (k ? "\n" : "") + members[k].second;
      body.replace(from, e - from, sorted);
    }
  }

 private:
  // The vector width of the type: 1 for a float, 4 for a float4. It drives Pad and Narrow.
  int Components(const spvc_reflected_resource& r) {
    spvc_type t = spvc_compiler_get_type_handle(comp, r.type_id);
    return int(spvc_type_get_vector_size(t));
  }
  // An id without a recorded semantic gives an empty string, which both mapping steps report as an
  // error.
  std::string SemanticOf(const spvc_reflected_resource& r) {
    auto it = semantics.find(r.id);
    return it == semantics.end() ? std::string() : it->second;
  }

  std::string name_;
  // Belongs to the caller and is only appended to.
  std::string* errors_;
  bool pixel = false;
  int major = 0, minor = 0;
  std::string src;
  std::vector<unsigned> spirv;
  // Semantic text by SPIR-V id, as ReadSemantics found it.
  std::map<unsigned, std::string> semantics;
  spvc_context ctx = nullptr;
  spvc_compiler comp = nullptr;
  spvc_resources res = nullptr;
  // The current step's resource list and its length in n. Each step overwrites both, so nothing
  // may be kept in them from one step to the next.
  const spvc_reflected_resource* list = nullptr;
  size_t n = 0;
  uint32_t samplersUsed = 0;
  HlslContainer container;
  std::vector<Varying> ins, outs;
  // Names whose declarations ReworkDeclarations drops; MapOutputs fills it.
  std::set<std::string> removeDecl;
  // Numbers the private names of inputs and outputs alike, so no number is used twice.
  int counter = 0;
};

}  // namespace

bool CompileHlsl(const char* source, size_t length, const std::vector<AsmMacro>& macros,
                 HlslIncludeHandler* includes, const std::string& entry, const std::string& profileText,
                 const std::string& name, std::vector<uint32_t>* code, std::string* errors) {
  // Cleared first, so a failed compilation leaves no old code behind.
  code->clear();
  HlslCompilation c(name, errors);
  if (!c.ReadProfile(profileText, entry) || !c.ToSpirv(source, length, macros, includes, entry)) return false;
  c.ReadSemantics();
  // The chain stops at the first step that returns false, and code is filled only by Finish at its
  // very end.
  return c.CreateGenerator() && c.PlaceConstants() && c.BindSamplers() && c.MapInputs() && c.MapOutputs() &&
         c.Finish(code);
}

}  // namespace qmsh
