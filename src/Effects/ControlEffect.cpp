// The control-effect machinery: pass entries, variables, techniques, the
// technique text's tokenizer and parser, validation and selection, and the
// name tables the parser looks words up in.
#include "Effects/ControlEffect.h"

#include <dxerr.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

// ---- Pass entries ------------------------------------------------------------------------

namespace {

template <class Entry>
int Insert(std::vector<Entry>& list, const Entry& entry, int index) {
  if (index != -1 && index >= 0 && index < (int)list.size()) {
    list[index] = entry;
    return index;
  }
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == entry) {
      list[i] = entry;
      return (int)i;
    }
  list.push_back(entry);
  return (int)list.size() - 1;
}

}  // namespace

int CControlPass::SetRenderState(D3DRENDERSTATETYPE state, DWORD value, int index) {
  return Insert(m_RenderStates, {state, value}, index);
}
int CControlPass::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, int index) {
  return Insert(m_TextureStageStates, {stage, type, value}, index);
}
int CControlPass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Insert(m_SamplerStates, {sampler, type, value}, -1);
}
int CControlPass::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, int index) {
  return Insert(m_SamplerStates, {sampler, type, value}, index);
}
int CControlPass::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture, int index) {
  return Insert(m_Textures, {stage, texture}, index);
}

void CControlPass::Apply(IDirect3DDevice9* device) const {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  for (const RenderStateEntry& e : m_RenderStates) sm.SetRenderState(e.state, e.value);
  for (const TextureStageStateEntry& e : m_TextureStageStates) sm.SetTextureStageState(e.stage, e.type, e.value);
  for (const SamplerStateEntry& e : m_SamplerStates) sm.SetSamplerState(e.sampler, e.type, e.value);
  for (const TextureEntry& e : m_Textures) device->SetTexture(e.stage, e.texture);
}

void ClearStageTextures(IDirect3DDevice9* device) {
  for (DWORD stage = 0; stage < 4; ++stage) device->SetTexture(stage, nullptr);
}

CVariable* FindControlVariable(const std::string& name, const std::vector<CVariable*>& variables) {
  for (CVariable* v : variables)
    if (v->m_Name == name) return v;
  return nullptr;
}

// ---- Techniques --------------------------------------------------------------------------

CControlTechnique::CControlTechnique(const CControlTechnique& o)
    : m_Passes(o.m_Passes), m_Name(o.m_Name), m_Complete(o.m_Complete) {
  for (const CVariable* v : o.m_Variables) m_Variables.push_back(v->Clone());
}

CControlTechnique& CControlTechnique::operator=(const CControlTechnique& o) {
  if (this == &o) return *this;
  for (CVariable* v : m_Variables) delete v;
  m_Variables.clear();
  m_Passes = o.m_Passes;
  m_Name = o.m_Name;
  m_Complete = o.m_Complete;
  for (const CVariable* v : o.m_Variables) m_Variables.push_back(v->Clone());
  return *this;
}

CControlTechnique::~CControlTechnique() {
  for (CVariable* v : m_Variables) delete v;
}

bool CControlTechnique::Validate(IDirect3DDevice9* device) {
  D3DCAPS9 caps{};
  device->GetDeviceCaps(&caps);
  for (const CControlPass& pass : m_Passes) {
    if ((DWORD)pass.GetNumTextures() > caps.MaxSimultaneousTextures) {
      LogPrintf(g_Log, "Validation technique failed\n");
      return false;
    }
    pass.Apply(device);
    DWORD passes = 0;
    HRESULT hr = device->ValidateDevice(&passes);
    if (FAILED(hr)) {
      LogPrintf(g_Log, "ValidateDevice on tech %s failed(Error: %s)\n", m_Name.c_str(), DXGetErrorString(hr));
      return false;
    }
  }
  return true;
}

void CControlTechnique::ApplyPass(IDirect3DDevice9* device, int pass) const {
  if (pass >= 0 && pass < (int)m_Passes.size()) m_Passes[pass].Apply(device);
}

int CControlTechnique::GetVariableIndex(const std::string& name) const {
  for (size_t i = 0; i < m_Variables.size(); ++i)
    if (m_Variables[i]->m_Name == name) return (int)i;
  return (int)m_Variables.size();
}

CVariable* CControlTechnique::GetVariable(const std::string& name, int index) const {
  if (index == -1) return FindControlVariable(name, m_Variables);
  return index >= 0 && index < (int)m_Variables.size() ? m_Variables[index] : nullptr;
}

void CControlTechnique::SetVariableValue(int index, DWORD value) {
  if (index < 0 || index >= (int)m_Variables.size()) return;
  CVariable* v = m_Variables[index];
  CControlPass& pass = m_Passes[v->m_Pass];
  if (auto* t = dynamic_cast<CVariableTextureStageState*>(v)) {
    t->m_Value = value;
    pass.SetTextureStageState(t->m_Stage, t->m_Type, value, v->m_Entry);
  } else if (auto* s = dynamic_cast<CVariableSamplerState*>(v)) {
    s->m_Value = value;
    pass.SetSamplerState(s->m_Sampler, s->m_Type, value, v->m_Entry);
  } else if (auto* r = dynamic_cast<CVariableRenderState*>(v)) {
    r->m_Value = value;
    pass.SetRenderState(r->m_State, value, v->m_Entry);
  }
}

void CControlTechnique::SetVariableTexture(int index, IDirect3DBaseTexture9* texture) {
  if (index < 0 || index >= (int)m_Variables.size()) return;
  if (auto* t = dynamic_cast<CVariableTexture*>(m_Variables[index]))
    m_Passes[t->m_Pass].SetTexture(t->m_Stage, texture, t->m_Entry);
}

bool CControlTechnique::SetValueByName(const std::string& name, DWORD value) {
  const int index = GetVariableIndex(name);
  if (index >= (int)m_Variables.size() || m_Variables[index]->GetKind() == 0) return false;
  SetVariableValue(index, value);
  return true;
}

bool CControlTechnique::SetTextureByName(const std::string& name, IDirect3DBaseTexture9* texture) {
  const int index = GetVariableIndex(name);
  if (index >= (int)m_Variables.size() || m_Variables[index]->GetKind() != 0) return false;
  SetVariableTexture(index, texture);
  return true;
}

// ---- Text --------------------------------------------------------------------------------

int CompareNoCase(const std::string& a, const std::string& b) { return ToUpperCopy(a).compare(ToUpperCopy(b)); }

std::string ToUpperCopy(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = (char)std::toupper((unsigned char)c);
  return u;
}

std::string ReadControlToken(std::istream& text) {
  std::string token;
  for (;;) {
    int c = text.get();
    if (c == EOF || !text) {
      text.clear(text.rdstate() & ~std::ios::failbit);
      break;
    }
    if (std::isspace(c)) {
      if (token.empty()) continue;
      break;
    }
    if (std::isalnum(c)) {
      token += (char)c;
      continue;
    }
    if (!token.empty()) {
      text.unget();
      break;
    }
    token = (char)c;
    if (c == '/') {
      int next = text.get();
      if (next == '/') {
        // A comment runs to the end of the line (read into a line buffer).
        char line[2048];
        text.getline(line, sizeof line);
        if (text.fail() && !text.eof()) return std::string();
        text.clear(text.rdstate() & ~std::ios::failbit);
        return ReadControlToken(text);
      }
      if (next != EOF) text.unget();
      else text.clear(text.rdstate() & ~std::ios::failbit);
    }
    break;
  }
  return token;
}

namespace {

bool Expect(std::istream& text, const char* symbol, std::string* error) {
  if (ReadControlToken(text) == symbol) return true;
  *error = std::string("\"") + symbol + "\" not found";
  return false;
}

// A stage or sampler number the state cache can hold.
bool ReadStage(std::istream& text, DWORD* stage, std::string* error) {
  if (!Expect(text, "[", error)) return false;
  const std::string token = ReadControlToken(text);
  const int n = std::atoi(token.c_str());
  if (!Expect(text, "]", error)) return false;
  if (n < 0 || n >= CDeviceStateManager::kStages) {
    *error = "stage " + token + " out of range 0-7";
    return false;
  }
  *stage = (DWORD)n;
  return Expect(text, "=", error);
}

DWORD ResolveValue(const std::string& token, int state) {
  DWORD value;
  if (FindStateValue(ToUpperCopy(token), state, &value)) return value;
  return (DWORD)std::atoi(token.c_str());
}

}  // namespace

std::string ControlEffectTechniqueParser(CControlTechnique& technique, std::istream& text) {
  std::string error;
  technique.m_Name = ReadControlToken(text);
  if (!Expect(text, "{", &error)) return error;
  int depth = 1;
  for (;;) {
    const std::string token = ReadControlToken(text);
    if (token.empty()) return "unexpected end of text in technique " + technique.m_Name;
    if (token == "{") {
      ++depth;
      continue;
    }
    if (token == "}") {
      if (--depth == 0) {
        technique.m_Complete = true;
        return "";
      }
      continue;
    }
    const std::string upper = ToUpperCopy(token);
    if (upper == "PASS") {
      technique.m_Passes.emplace_back();
      continue;
    }
    const int renderState = FindRenderStateName(upper);
    const int stageState = renderState < 0 ? FindTextureStageStateName(upper) : -1;
    const int samplerState = renderState < 0 && stageState < 0 ? FindSamplerStateName(upper) : -1;
    const bool isTexture = upper == "TEXTURE";
    if (renderState < 0 && stageState < 0 && samplerState < 0 && !isTexture) continue;
    if (technique.m_Passes.empty()) return "statement " + token + " before the first pass";
    const int passIndex = (int)technique.m_Passes.size() - 1;
    CControlPass& pass = technique.m_Passes.back();

    if (renderState >= 0) {
      if (!Expect(text, "=", &error)) return error;
      const std::string value = ReadControlToken(text);
      const auto state = (D3DRENDERSTATETYPE)renderState;
      if (value == "<") {
        const std::string name = ReadControlToken(text);
        if (!Expect(text, ">", &error)) return error;
        const int entry = pass.SetRenderState(state, 0, -1);
        technique.m_Variables.push_back(new CVariableRenderState(name, passIndex, entry, state, 0));
      } else {
        pass.SetRenderState(state, ResolveValue(value, renderState), -1);
      }
      if (!Expect(text, ";", &error)) return error;
      continue;
    }

    DWORD stage = 0;
    if (!ReadStage(text, &stage, &error)) return error;
    const std::string value = ReadControlToken(text);
    std::string name;
    const bool variable = value == "<";
    if (variable) {
      name = ReadControlToken(text);
      if (!Expect(text, ">", &error)) return error;
    }
    if (stageState >= 0) {
      const auto type = (D3DTEXTURESTAGESTATETYPE)stageState;
      if (variable) {
        const int entry = pass.SetTextureStageState(stage, type, 0, -1);
        technique.m_Variables.push_back(new CVariableTextureStageState(name, passIndex, entry, type, stage, 0));
      } else {
        pass.SetTextureStageState(stage, type, ResolveValue(value, stageState), -1);
      }
    } else if (samplerState >= 0) {
      const auto type = (D3DSAMPLERSTATETYPE)samplerState;
      if (variable) {
        const int entry = pass.AddSamplerState(stage, type, 0);
        technique.m_Variables.push_back(new CVariableSamplerState(name, passIndex, entry, type, stage, 0));
      } else {
        pass.AddSamplerState(stage, type, ResolveValue(value, samplerState));
      }
    } else {
      const int entry = pass.SetTexture(stage, nullptr, -1);
      if (variable) technique.m_Variables.push_back(new CVariableTexture(name, passIndex, entry, stage));
    }
    if (!Expect(text, ";", &error)) return error;
  }
}

std::string CTechniqueList::Compile(std::istream& text) {
  std::string errors;
  for (;;) {
    const std::string token = ReadControlToken(text);
    if (token.empty()) break;
    if (ToUpperCopy(token) != "TECH") continue;
    m_Techniques.emplace_back();
    errors += ControlEffectTechniqueParser(m_Techniques.back(), text);
    if (!errors.empty()) errors += "\n";
  }
  return errors;
}

CControlTechnique CTechniqueList::SelectTechnique(IDirect3DDevice9* device) {
  for (CControlTechnique& t : m_Techniques) {
    // A technique whose text failed to parse would apply a part of itself.
    if (!t.IsComplete()) continue;
    if (!t.Validate(device)) continue;
    if (m_Excluded.count(t.GetName())) continue;
    return t;
  }
  return CControlTechnique();
}

// ---- Name tables -------------------------------------------------------------------------

namespace {

std::vector<StateNameEntry> Upper(std::initializer_list<StateNameEntry> list) {
  std::vector<StateNameEntry> out(list);
  for (StateNameEntry& e : out) e.name = ToUpperCopy(e.name);
  return out;
}

int FindIn(const std::vector<StateNameEntry>& table, const std::string& upperName) {
  for (const StateNameEntry& e : table)
    if (e.name == upperName) return e.state;
  return -1;
}

}  // namespace

const std::vector<StateNameEntry>& RenderStateNames() {
  static const std::vector<StateNameEntry> table = Upper({
      {"ZEnable", 7},          {"ZWriteEnable", 14},   {"AlphaTestEnable", 15}, {"SrcBlend", 19},
      {"DestBlend", 20},       {"CullMode", 22},       {"ZFunc", 23},           {"AlphaFunc", 25},
      {"AlphaBlendEnable", 27}, {"SpecularEnable", 29}, {"DepthBias", 195},      {"RangeFogEnable", 48},
      {"TextureFactor", 60},   {"Wrap0", 128},         {"Wrap1", 129},          {"Wrap2", 130},
      {"Clipping", 136},       {"Lighting", 137},      {"Ambient", 139},        {"BlendOp", 171},
  });
  return table;
}

const std::vector<StateNameEntry>& TextureStageStateNames() {
  static const std::vector<StateNameEntry> table = Upper({
      {"ColorOp", 1},
      {"ColorArg0", 26},
      {"ColorArg1", 2},
      {"ColorArg2", 3},
      {"AlphaOp", 4},
      {"AlphaArg1", 5},
      {"AlphaArg2", 6},
      {"TexCoordIndex", 11},
      {"TextureTransformFlags", 24},
  });
  return table;
}

int FindRenderStateName(const std::string& upperName) { return FindIn(RenderStateNames(), upperName); }
int FindTextureStageStateName(const std::string& upperName) { return FindIn(TextureStageStateNames(), upperName); }

int FindSamplerStateName(const std::string& upperName) {
  static const std::unordered_map<std::string, int> table = {
      {"ADDRESSU", 1},  {"ADDRESSV", 2},      {"ADDRESSW", 3},    {"BORDERCOLOR", 4},
      {"MAGFILTER", 5}, {"MINFILTER", 6},     {"MIPFILTER", 7},   {"MIPMAPLODBIAS", 8},
      {"MAXMIPLEVEL", 9}, {"MAXANISOTROPY", 10},
  };
  auto it = table.find(upperName);
  return it == table.end() ? -1 : it->second;
}

const std::vector<StateValueEntry>& StateValueNames() {
  static const std::vector<StateValueEntry> table = [] {
    std::vector<StateValueEntry> t;
    for (int filter : {14, 15, 16, 26, 27, 29, 136, 137, 7}) {
      t.push_back({"TRUE", filter, 1});
      t.push_back({"FALSE", filter, 0});
    }
    t.push_back({"USEW", 7, 2});
    static const char* const kBlends[13] = {"ZERO",         "ONE",         "SRCCOLOR",     "INVSRCCOLOR", "SRCALPHA",
                                            "INVSRCALPHA",  "DESTALPHA",   "INVDESTALPHA", "DESTCOLOR",   "INVDESTCOLOR",
                                            "SRCALPHASAT",  "BOTHSRCALPHA", "BOTHINVSRCALPHA"};
    for (int filter : {19, 20})
      for (int i = 0; i < 13; ++i) t.push_back({kBlends[i], filter, (DWORD)(i + 1)});
    t.push_back({"NONE", 22, 1});
    t.push_back({"CW", 22, 2});
    t.push_back({"CCW", 22, 3});
    const std::pair<const char*, DWORD> kFlags[7] = {{"DISABLE", 0}, {"COUNT1", 1},      {"COUNT2", 2},
                                                     {"COUNT3", 3},  {"COUNT4", 4},      {"PROJECTED", 256},
                                                     {"COUNT3PROJECTED", 259}};
    for (const auto& [n, v] : kFlags) t.push_back({n, 24, v});
    static const char* const kOps[24] = {"DISABLE",
                                         "SELECTARG1",
                                         "SELECTARG2",
                                         "MODULATE",
                                         "MODULATE2X",
                                         "MODULATE4X",
                                         "ADD",
                                         "ADDSIGNED",
                                         "ADDSIGNED2X",
                                         "SUBTRACT",
                                         "ADDSMOOTH",
                                         "BLENDDIFFUSEALPHA",
                                         "BLENDTEXTUREALPHA",
                                         "BLENDFACTORALPHA",
                                         "BLENDTEXTUREALPHAPM",
                                         "BLENDCURRENTALPHA",
                                         "PREMODULATE",
                                         "MODULATEALPHA_ADDCOLOR",
                                         "MODULATECOLOR_ADDALPHA",
                                         "MODULATEINVALPHA_ADDCOLOR",
                                         "MODULATEINVCOLOR_ADDALPHA",
                                         "DOTPRODUCT3",
                                         "MULTIPLYADD",
                                         "LERP"};
    for (int i = 0; i < 24; ++i) t.push_back({kOps[i], -1, (DWORD)(i < 21 ? i + 1 : i + 3)});
    const std::pair<const char*, DWORD> kArgs[8] = {{"CURRENT", 1}, {"DIFFUSE", 0}, {"SELECTMASK", 15},
                                                    {"SPECULAR", 4}, {"TEMP", 5},   {"TEXTURE", 2},
                                                    {"TFACTOR", 3}, {"TEXTURECOMPLEMENT", 18}};
    for (const auto& [n, v] : kArgs) t.push_back({n, -1, v});
    static const char* const kFilters[4] = {"NONE", "POINT", "LINEAR", "ANISOTROPIC"};
    for (int filter : {5, 6, 7})
      for (int i = 0; i < 4; ++i) t.push_back({kFilters[i], filter, (DWORD)i});
    const std::pair<const char*, DWORD> kCoords[4] = {{"PASSTHRU", 0},
                                                      {"CAMERASPACENORMAL", 65536},
                                                      {"CAMERASPACEPOSITION", 131072},
                                                      {"CAMERASPACEREFLECTIONVECTOR", 196608}};
    for (const auto& [n, v] : kCoords) t.push_back({n, 11, v});
    const std::pair<const char*, DWORD> kAddress[4] = {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}};
    for (const auto& [n, v] : kAddress) t.push_back({n, -1, v});
    return t;
  }();
  return table;
}

bool FindStateValue(const std::string& upperName, int state, DWORD* value) {
  for (const StateValueEntry& e : StateValueNames())
    if (e.name == upperName && (e.filter == -1 || e.filter == state)) {
      *value = e.value;
      return true;
    }
  return false;
}
