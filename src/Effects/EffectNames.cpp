/*
 * Turns the words of effect files into the numbers Direct3D 9 takes, and a word it does not know
 * into the text for a message. Parsing a state takes two steps: a Parse...Type function finds the
 * state's number from its name, then the matching Parse...Value function finds the row of that
 * number and reads the value by the row's Rule. The tables are function-local statics, built on
 * first use and only read afterwards. Since 0 is also the proper number of several words, callers
 * must tell failure by a non-empty "expected", not by the result.
 */
#include "Effects/EffectNames.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// How a state's value is written in an effect file.
enum class Rule { Table, Float, Integer, Boolean, TexCoordIndex };

// One row of a state table. The name must be upper case, because LookupName upper-cases the text
// before it searches. A value table is required for Rule::Table and for Rule::TexCoordIndex, since
// ParseByRule dereferences it for both; the other rules do not touch it, so their rows carry
// nullptr.
struct StateName {
  const char* name;
  DWORD state;
  Rule rule;
  const EffectNameTable* values;  // for Rule::Table
};

// ---- Value tables -----------------------------------------------------------

const EffectNameTable& TextureOps() {
  // The keys drop the inner underscore of constants such as D3DTOP_MODULATEALPHA_ADDCOLOR, so a
  // file writes MODULATEALPHAADDCOLOR. As a static, the table lives until exit, which keeps the
  // pointers that the state rows take to it valid.
  static const EffectNameTable t = {
      {"DISABLE", D3DTOP_DISABLE},
      {"SELECTARG1", D3DTOP_SELECTARG1},
      {"SELECTARG2", D3DTOP_SELECTARG2},
      {"MODULATE", D3DTOP_MODULATE},
      {"MODULATE2X", D3DTOP_MODULATE2X},
      {"MODULATE4X", D3DTOP_MODULATE4X},
      {"ADD", D3DTOP_ADD},
      {"ADDSIGNED", D3DTOP_ADDSIGNED},
      {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
      {"SUBTRACT", D3DTOP_SUBTRACT},
      {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
      {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
      {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
      {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
      {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
      {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
      {"PREMODULATE", D3DTOP_PREMODULATE},
      {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
      {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
      {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
      {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
      {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
      {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
      {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
      {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
      {"LERP", D3DTOP_LERP},
  };
  return t;
}

const EffectNameTable& TextureArgs() {
  // DIFFUSE is 0 in Direct3D, the same number a failed lookup returns, so here the result alone
  // cannot show an error. The modifier flags D3DTA_COMPLEMENT and D3DTA_ALPHAREPLICATE have no
  // word and do not parse.
  static const EffectNameTable t = {
      {"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT}, {"TEXTURE", D3DTA_TEXTURE},       {"TFACTOR", D3DTA_TFACTOR},
      {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},     {"SELECTMASK", D3DTA_SELECTMASK},
  };
  return t;
}

const EffectNameTable& TexCoordGeneration() {
  // These flags lie above the low 16 bits, which hold the number of the coordinate set. A word
  // gives the flag alone and so means set 0; a flag with another set must be written as a number,
  // such as 0x10001 for CAMERASPACENORMAL with set 1.
  static const EffectNameTable t = {
      {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
      {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
      {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
  };
  return t;
}

const EffectNameTable& TransformFlags() {
  // A lookup compares the whole key and does not split at "|", so each accepted combination is a
  // key of its own. "COUNT2|PROJECTED" gives 2 | 256 = 258, but "PROJECTED|COUNT2" or a form with
  // spaces around the bar fails.
  static const EffectNameTable t = {
      {"DISABLE", D3DTTFF_DISABLE},
      {"COUNT1", D3DTTFF_COUNT1},
      {"COUNT2", D3DTTFF_COUNT2},
      {"COUNT3", D3DTTFF_COUNT3},
      {"COUNT4", D3DTTFF_COUNT4},
      {"PROJECTED", D3DTTFF_PROJECTED},
      {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
      {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
      {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
      {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
  };
  return t;
}

const EffectNameTable& AddressModes() {
  static const EffectNameTable t = {
      {"WRAP", D3DTADDRESS_WRAP},     {"MIRROR", D3DTADDRESS_MIRROR},         {"CLAMP", D3DTADDRESS_CLAMP},
      {"BORDER", D3DTADDRESS_BORDER}, {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
  };
  return t;
}

const EffectNameTable& Filters() {
  // NONE matters most for MIPFILTER, where it turns mipmapping off. The three filter states share
  // this table, so the word parses for MAGFILTER and MINFILTER as well.
  static const EffectNameTable t = {
      {"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR}, {"ANISOTROPIC", D3DTEXF_ANISOTROPIC}};
  return t;
}

const EffectNameTable& ZBufferTypes() {
  // ZENABLE has a third setting, USEW, and therefore needs a table instead of Rule::Boolean. FALSE
  // and TRUE keep the numbers 0 and 1.
  static const EffectNameTable t = {{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
  return t;
}
const EffectNameTable& FillModes() {
  static const EffectNameTable t = {{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
  return t;
}
const EffectNameTable& ShadeModes() {
  static const EffectNameTable t = {{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG}};
  return t;
}
const EffectNameTable& Blends() {
  // Read for SRCBLEND and DESTBLEND alike; nothing here checks that a factor suits the side it is
  // used on.
  static const EffectNameTable t = {
      {"ZERO", D3DBLEND_ZERO},
      {"ONE", D3DBLEND_ONE},
      {"SRCCOLOR", D3DBLEND_SRCCOLOR},
      {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
      {"SRCALPHA", D3DBLEND_SRCALPHA},
      {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
      {"DESTALPHA", D3DBLEND_DESTALPHA},
      {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
      {"DESTCOLOR", D3DBLEND_DESTCOLOR},
      {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
      {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
      {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
      {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
  };
  return t;
}
const EffectNameTable& CullModes() {
  static const EffectNameTable t = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
  return t;
}
const EffectNameTable& CompareFunctions() {
  // Shared by ZFUNC, ALPHAFUNC and STENCILFUNC. Direct3D counts these from 1 (NEVER), so a 0 from
  // a failed lookup is not a comparison function.
  static const EffectNameTable t = {
      {"NEVER", D3DCMP_NEVER},     {"LESS", D3DCMP_LESS},         {"EQUAL", D3DCMP_EQUAL},
      {"LESSEQUAL", D3DCMP_LESSEQUAL}, {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL},
      {"GREATEREQUAL", D3DCMP_GREATEREQUAL}, {"ALWAYS", D3DCMP_ALWAYS},
  };
  return t;
}
const EffectNameTable& FogModes() {
  // Shared by table fog and vertex fog. The numbers NONE 0, EXP 1, EXP2 2 and LINEAR 3 also reach
  // shaders, because the engine value FogParams passes the vertex fog mode on as a float.
  static const EffectNameTable t = {
      {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2}, {"LINEAR", D3DFOG_LINEAR}};
  return t;
}
const EffectNameTable& StencilOps() {
  // INCRSAT and DECRSAT stop at the ends of the stencil range while INCR and DECR wrap around, so
  // the two pairs are not interchangeable.
  static const EffectNameTable t = {
      {"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},       {"REPLACE", D3DSTENCILOP_REPLACE},
      {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
      {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR},
  };
  return t;
}
const EffectNameTable& MaterialSources() {
  static const EffectNameTable t = {{"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
  return t;
}
const EffectNameTable& VertexBlends() {
  // Some keys start with a digit, but Rule::Table does not try to read a number: "1WEIGHTS" is
  // found as a key, while a bare "1" fails.
  static const EffectNameTable t = {
      {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
      {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
  };
  return t;
}
const EffectNameTable& PatchEdgeStyles() {
  static const EffectNameTable t = {{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
  return t;
}
const EffectNameTable& DebugMonitorTokens() {
  // Direct3D numbers these the other way round from a boolean: ENABLE is 0 and DISABLE is 1.
  // Rule::Boolean would therefore turn TRUE into "disable", which is why the state has its own
  // words.
  static const EffectNameTable t = {{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
  return t;
}
const EffectNameTable& BlendOps() {
  static const EffectNameTable t = {
      {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
      {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},
  };
  return t;
}

// ---- State tables -----------------------------------------------------------

// One list per kind drives both the name lookup and the value rule.
const std::vector<StateName>& TextureStageStates() {
  // The bump matrix, scale and offset rows use Rule::Float because SetTextureStageState expects
  // the bit pattern of a float in its DWORD, not a converted integer. The value tables are
  // finished before this list is, as their addresses are taken while it is built.
  static const std::vector<StateName> t = {
      {"COLOROP", D3DTSS_COLOROP, Rule::Table, &TextureOps()},
      {"COLORARG1", D3DTSS_COLORARG1, Rule::Table, &TextureArgs()},
      {"COLORARG2", D3DTSS_COLORARG2, Rule::Table, &TextureArgs()},
      {"ALPHAOP", D3DTSS_ALPHAOP, Rule::Table, &TextureOps()},
      {"ALPHAARG1", D3DTSS_ALPHAARG1, Rule::Table, &TextureArgs()},
      {"ALPHAARG2", D3DTSS_ALPHAARG2, Rule::Table, &TextureArgs()},
      {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00, Rule::Float, nullptr},
      {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01, Rule::Float, nullptr},
      {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10, Rule::Float, nullptr},
      {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11, Rule::Float, nullptr},
      {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX, Rule::TexCoordIndex, &TexCoordGeneration()},
      {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE, Rule::Float, nullptr},
      {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET, Rule::Float, nullptr},
      {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS, Rule::Table, &TransformFlags()},
      {"COLORARG0", D3DTSS_COLORARG0, Rule::Table, &TextureArgs()},
      {"ALPHAARG0", D3DTSS_ALPHAARG0, Rule::Table, &TextureArgs()},
      {"RESULTARG", D3DTSS_RESULTARG, Rule::Table, &TextureArgs()},
  };
  return t;
}

const std::vector<StateName>& SamplerStates() {
  // MIPMAPLODBIAS is the one float among the sampler states: -1.0 has to arrive as 0xBF800000.
  // BORDERCOLOR is a packed ARGB number, so red without alpha is written 0x00FF0000.
  static const std::vector<StateName> t = {
      {"ADDRESSU", D3DSAMP_ADDRESSU, Rule::Table, &AddressModes()},
      {"ADDRESSV", D3DSAMP_ADDRESSV, Rule::Table, &AddressModes()},
      {"ADDRESSW", D3DSAMP_ADDRESSW, Rule::Table, &AddressModes()},
      {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, Rule::Integer, nullptr},
      {"MAGFILTER", D3DSAMP_MAGFILTER, Rule::Table, &Filters()},
      {"MINFILTER", D3DSAMP_MINFILTER, Rule::Table, &Filters()},
      {"MIPFILTER", D3DSAMP_MIPFILTER, Rule::Table, &Filters()},
      {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, Rule::Float, nullptr},
      {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, Rule::Integer, nullptr},
      {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, Rule::Integer, nullptr},
  };
  return t;
}

// Builds a row from one word, so that the text in the file and the constant cannot drift apart:
// QM_RS(ZENABLE, Table, &ZBufferTypes()) becomes {"ZENABLE", D3DRS_ZENABLE, Rule::Table,
// &ZBufferTypes()}. It fits only states whose word equals the constant's name after D3DRS_.
#define QM_RS(name, rule, values) {#name, D3DRS_##name, Rule::rule, values}
const std::vector<StateName>& RenderStates() {
  // States such as D3DRS_POINTSIZE_MIN are written out in full because their word has no
  // underscore, which QM_RS cannot produce. A state without a row, such as SCISSORTESTENABLE, is
  // rejected by ParseRenderStateType. COLORWRITEENABLE is a bit mask given as a number: 7 writes
  // red, green and blue but leaves alpha.
  static const std::vector<StateName> t = {
      QM_RS(ZENABLE, Table, &ZBufferTypes()),
      QM_RS(FILLMODE, Table, &FillModes()),
      QM_RS(SHADEMODE, Table, &ShadeModes()),
      QM_RS(ZWRITEENABLE, Boolean, nullptr),
      QM_RS(ALPHATESTENABLE, Boolean, nullptr),
      QM_RS(LASTPIXEL, Boolean, nullptr),
      QM_RS(SRCBLEND, Table, &Blends()),
      QM_RS(DESTBLEND, Table, &Blends()),
      QM_RS(CULLMODE, Table, &CullModes()),
      QM_RS(ZFUNC, Table, &CompareFunctions()),
      QM_RS(ALPHAREF, Integer, nullptr),
      QM_RS(ALPHAFUNC, Table, &CompareFunctions()),
      QM_RS(DITHERENABLE, Boolean, nullptr),
      QM_RS(ALPHABLENDENABLE, Boolean, nullptr),
      QM_RS(FOGENABLE, Boolean, nullptr),
      QM_RS(SPECULARENABLE, Boolean, nullptr),
      QM_RS(FOGCOLOR, Integer, nullptr),
      QM_RS(FOGTABLEMODE, Table, &FogModes()),
      QM_RS(FOGSTART, Float, nullptr),
      QM_RS(FOGEND, Float, nullptr),
      QM_RS(FOGDENSITY, Float, nullptr),
      QM_RS(DEPTHBIAS, Float, nullptr),
      QM_RS(RANGEFOGENABLE, Boolean, nullptr),
      QM_RS(STENCILENABLE, Boolean, nullptr),
      QM_RS(STENCILFAIL, Table, &StencilOps()),
      QM_RS(STENCILZFAIL, Table, &StencilOps()),
      QM_RS(STENCILPASS, Table, &StencilOps()),
      QM_RS(STENCILFUNC, Table, &CompareFunctions()),
      QM_RS(STENCILREF, Integer, nullptr),
      QM_RS(STENCILMASK, Integer, nullptr),
      QM_RS(STENCILWRITEMASK, Integer, nullptr),
      QM_RS(TEXTUREFACTOR, Integer, nullptr),
      QM_RS(WRAP0, Integer, nullptr),
      QM_RS(WRAP1, Integer, nullptr),
      QM_RS(WRAP2, Integer, nullptr),
      QM_RS(WRAP3, Integer, nullptr),
      QM_RS(WRAP4, Integer, nullptr),
      QM_RS(WRAP5, Integer, nullptr),
      QM_RS(WRAP6, Integer, nullptr),
      QM_RS(WRAP7, Integer, nullptr),
      QM_RS(CLIPPING, Boolean, nullptr),
      QM_RS(LIGHTING, Boolean, nullptr),
      QM_RS(AMBIENT, Integer, nullptr),
      QM_RS(FOGVERTEXMODE, Table, &FogModes()),
      QM_RS(COLORVERTEX, Boolean, nullptr),
      QM_RS(LOCALVIEWER, Boolean, nullptr),
      QM_RS(NORMALIZENORMALS, Boolean, nullptr),
      QM_RS(DIFFUSEMATERIALSOURCE, Table, &MaterialSources()),
      QM_RS(SPECULARMATERIALSOURCE, Table, &MaterialSources()),
      QM_RS(AMBIENTMATERIALSOURCE, Table, &MaterialSources()),
      QM_RS(EMISSIVEMATERIALSOURCE, Table, &MaterialSources()),
      QM_RS(VERTEXBLEND, Table, &VertexBlends()),
      QM_RS(CLIPPLANEENABLE, Integer, nullptr),
      QM_RS(POINTSIZE, Float, nullptr),
      {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN, Rule::Float, nullptr},
      QM_RS(POINTSPRITEENABLE, Boolean, nullptr),
      QM_RS(POINTSCALEENABLE, Boolean, nullptr),
      {"POINTSCALEA", D3DRS_POINTSCALE_A, Rule::Float, nullptr},
      {"POINTSCALEB", D3DRS_POINTSCALE_B, Rule::Float, nullptr},
      {"POINTSCALEC", D3DRS_POINTSCALE_C, Rule::Float, nullptr},
      QM_RS(MULTISAMPLEANTIALIAS, Boolean, nullptr),
      QM_RS(MULTISAMPLEMASK, Integer, nullptr),
      QM_RS(PATCHEDGESTYLE, Table, &PatchEdgeStyles()),
      QM_RS(DEBUGMONITORTOKEN, Table, &DebugMonitorTokens()),
      {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX, Rule::Float, nullptr},
      QM_RS(INDEXEDVERTEXBLENDENABLE, Boolean, nullptr),
      QM_RS(COLORWRITEENABLE, Integer, nullptr),
      QM_RS(TWEENFACTOR, Float, nullptr),
      QM_RS(BLENDOP, Table, &BlendOps()),
  };
  return t;
}
#undef QM_RS

EffectNameTable NamesOf(const std::vector<StateName>& states) {
  // Sorting into a map is what gives the messages their byte order. If a name stood twice in the
  // list, emplace would keep the first row, which is also the row FindState would return for a
  // repeated state number.
  EffectNameTable t;
  for (const StateName& s : states) t.emplace(s.name, s.state);
  return t;
}

// Searches by state number, where NamesOf serves the search by name. The returned row belongs to
// the static list, so the pointer stays valid; null means the number has no row.
const StateName* FindState(const std::vector<StateName>& states, DWORD state) {
  for (const StateName& s : states)
    if (s.state == state) return &s;
  return nullptr;
}

// Lists the keys in map order, not in the order they were written: CullModes gives "CCW, CW,
// NONE". An empty table gives an empty string, which callers would take for success.
std::string JoinKeys(const EffectNameTable& table) {
  std::string out;
  for (const auto& [key, value] : table) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

// Reads a value by the rule of its state's row. The row must come from a successful name lookup:
// for a null row the result is 0 with "expected" empty, which a caller cannot tell from a parsed
// 0.
DWORD ParseByRule(const StateName* s, const std::string& text, std::string& expected) {
  expected.clear();
  if (!s) return 0;
  switch (s->rule) {
    case Rule::Table:
      return LookupName(*s->values, text, expected);
    case Rule::Float:
      return ParseFloatValue(text, expected);
    case Rule::Integer:
      return ParseIntegerValue(text, expected);
    case Rule::Boolean:
      return ParseBooleanValue(text, expected);
    case Rule::TexCoordIndex: {
      // Numbers are tried before words. That is unambiguous because the generation words start
      // with a letter, which "%i" does not accept, so CAMERASPACENORMAL falls through to the table
      // while "2" returns 2.
      int i = 0;
      unsigned x = 0;
      if (std::sscanf(text.c_str(), "%i", &i) == 1) return (DWORD)i;
      if (std::sscanf(text.c_str(), "0x%x", &x) == 1) return x;
      std::string names;
      DWORD v = LookupName(*s->values, text, names);
      // The number forms go in front of the names only on failure. Writing to "expected" after a
      // successful lookup would make the caller report an error.
      if (!names.empty()) expected = "Dec or Hex number or " + names;
      return v;
    }
  }
  return 0;
}

}  // namespace

// Changes the letters a to z alone and does not depend on the locale. Bytes outside ASCII stay as
// they are, and the arithmetic avoids passing a negative char to toupper.
std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return out;
}

// Clears "expected" before it reads the text, so the two arguments must not be the same string.
// The match is exact apart from case: surrounding spaces make it fail.
DWORD LookupName(const EffectNameTable& table, const std::string& text, std::string& expected) {
  expected.clear();
  auto it = table.find(UpperCase(text));
  if (it != table.end()) return it->second;
  expected = JoinKeys(table);
  return 0;
}

DWORD ParseFloatValue(const std::string& text, std::string& expected) {
  expected.clear();
  float f = 0;
  if (std::sscanf(text.c_str(), "%f", &f) != 1) {
    expected = "float number";
    return 0;
  }
  // Direct3D takes float states in a DWORD, so the bits are copied rather than the value
  // converted: "1.0" gives 0x3F800000, where a cast would give 1. Using memcpy avoids reading a
  // float through a DWORD pointer.
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

DWORD ParseIntegerValue(const std::string& text, std::string& expected) {
  expected.clear();
  int i = 0;
  unsigned x = 0;
  // "%i" picks the base from the prefix: "255" and "0xFF" both give 255, but "010" is octal and
  // gives 8. A negative number keeps its bits in the cast, so "-1" becomes 0xFFFFFFFF.
  if (std::sscanf(text.c_str(), "%i", &i) == 1) return (DWORD)i;
  if (std::sscanf(text.c_str(), "0x%x", &x) == 1) return x;
  expected = "dec or hex number";
  return 0;
}

// Accepts the two words in either case and nothing else; "1" and "0" fail. FALSE returns 0 just as
// an error does, so "expected" decides.
DWORD ParseBooleanValue(const std::string& text, std::string& expected) {
  expected.clear();
  std::string upper = UpperCase(text);
  if (upper == "FALSE") return 0;
  if (upper == "TRUE") return 1;
  expected = "TRUE or FALSE";
  return 0;
}

D3DTEXTURESTAGESTATETYPE ParseTextureStageStateType(const std::string& text, std::string& expected) {
  // Built from the state list on the first call and reused later. A failed lookup yields 0, which
  // is no texture stage state, as Direct3D counts them from 1.
  static const EffectNameTable names = NamesOf(TextureStageStates());
  return (D3DTEXTURESTAGESTATETYPE)LookupName(names, text, expected);
}

// Takes the type that ParseTextureStageStateType returned, and should be called only if that call
// left "expected" empty. With COLOROP the text "modulate" is looked up in TextureOps; with
// BUMPENVMAT00 it would be read as a float.
DWORD ParseTextureStageStateValue(D3DTEXTURESTAGESTATETYPE type, const std::string& text, std::string& expected) {
  return ParseByRule(FindState(TextureStageStates(), type), text, expected);
}

D3DSAMPLERSTATETYPE ParseSamplerStateType(const std::string& text, std::string& expected) {
  static const EffectNameTable names = NamesOf(SamplerStates());
  return (D3DSAMPLERSTATETYPE)LookupName(names, text, expected);
}

DWORD ParseSamplerStateValue(D3DSAMPLERSTATETYPE type, const std::string& text, std::string& expected) {
  return ParseByRule(FindState(SamplerStates(), type), text, expected);
}

D3DRENDERSTATETYPE ParseRenderStateType(const std::string& text, std::string& expected) {
  static const EffectNameTable names = NamesOf(RenderStates());
  return (D3DRENDERSTATETYPE)LookupName(names, text, expected);
}

// The type selects both the rule and the words allowed, so the same text can pass for one state
// and fail for another: "TRUE" is valid for ZENABLE and LIGHTING, but not for ALPHAREF.
DWORD ParseRenderStateValue(D3DRENDERSTATETYPE type, const std::string& text, std::string& expected) {
  return ParseByRule(FindState(RenderStates(), type), text, expected);
}

D3DTRANSFORMSTATETYPE ParseTransformType(const std::string& text, std::string& expected) {
  // The world matrix has no word here, so WORLD is refused and the message lists the view,
  // projection and eight texture transforms.
  static const EffectNameTable names = {
      {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
      {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
      {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
      {"TEXTURE7", D3DTS_TEXTURE7},
  };
  return (D3DTRANSFORMSTATETYPE)LookupName(names, text, expected);
}

D3DDECLTYPE ParseDeclarationType(const std::string& text, std::string& expected) {
  // COLOR stands for D3DDECLTYPE_D3DCOLOR, a packed four-byte colour. FLOAT1 is 0, the same as the
  // error result, so "expected" must be checked. The words cover just the types for which
  // DeclarationTypeSize has a size.
  static const EffectNameTable names = {
      {"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2}, {"FLOAT3", D3DDECLTYPE_FLOAT3},
      {"FLOAT4", D3DDECLTYPE_FLOAT4}, {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
      {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4},
  };
  return (D3DDECLTYPE)LookupName(names, text, expected);
}

D3DDECLUSAGE ParseDeclarationUsage(const std::string& text, std::string& expected) {
  // POSITION is 0 in Direct3D, so a failed lookup looks like a position unless "expected" is
  // checked. COLOR is a usage here and a type in ParseDeclarationType; the two are unrelated
  // numbers.
  static const EffectNameTable names = {
      {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
      {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
      {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
      {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
  };
  return (D3DDECLUSAGE)LookupName(names, text, expected);
}

unsigned DeclarationTypeSize(D3DDECLTYPE type) {
  // Indexed by the enum value, so the order must follow D3DDECLTYPE from FLOAT1 (0) to SHORT4 (7):
  // FLOAT3 is 2 and gives 12 bytes. The unsigned cast also sends a negative value to the 0 result.
  static const unsigned kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
  return (unsigned)type < 8 ? kSizes[type] : 0;
}
