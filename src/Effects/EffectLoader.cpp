// Index:
//   ---- Helpers ----
//   ---- Document, effect, technique, pass, stage ----
//   ---- States, textures, transforms ----
//   ---- Shader constants ----
//   ---- Shader elements ----
//   ---- HLSL declarations and compiler errors ----
#include "Effects/EffectLoader.h"

#include <d3dx9.h>
#include <dxerr.h>
#include <tinyxml.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Effects/EffectNames.h"
#include "Graphics/DeviceStateManager.h"
#include "Utils/Helpers.h"
#include "Utils/XmlText.h"

// ---- Helpers ----------------------------------------------------------------

namespace {

// Element names compare without regard to case, so an element written as "pass" is read like one
// written as "Pass".
bool Is(const TiXmlElement* e, const char* name) { return _stricmp(e->Value(), name) == 0; }

std::string Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

// Visits the direct child elements in document order. A return inside the callback only moves on
// to the next child, so readers that must stop at a Disabled element use a plain loop instead.
template <class F>
void ForEachChild(const TiXmlNode* parent, F f) {
  for (const TiXmlElement* c = parent->FirstChildElement(); c; c = c->NextSiblingElement()) f(c);
}

// Holds the buffers D3DX hands back.
struct BufferRef {
  // D3DX writes straight into this pointer and the destructor releases what is there. A holder
  // takes one result: passing it to a second call would overwrite the first pointer without
  // releasing it.
  ID3DXBuffer* p = nullptr;
  ~BufferRef() {
    if (p) p->Release();
  }
  std::string Text() const {
    // The length is bounded by the buffer size and ends at the first zero byte, so the terminator
    // D3DX puts after its messages does not end up in the string.
    if (!p || !p->GetBufferPointer()) return {};
    const char* s = static_cast<const char*>(p->GetBufferPointer());
    return std::string(s, strnlen(s, p->GetBufferSize()));
  }
};

int ClampToInt(long long v) { return (int)std::clamp(v, (long long)INT_MIN, (long long)INT_MAX); }

// The position of a name here is the numeric value of its ShaderConstantType, because
// ParseConstantType casts the loop index. A new type needs the same place in both lists and a
// larger loop bound.
const char* const kConstantTypeNames[] = {"Float4", "Matrix", "MatrixArray", "MatrixArray4x3", "Float4Array"};

bool ParseConstantType(const std::string& text, ShaderConstantType& out) {
  for (int i = 0; i < 5; ++i)
    if (_stricmp(text.c_str(), kConstantTypeNames[i]) == 0) {
      out = (ShaderConstantType)i;
      return true;
    }
  return false;
}

}  // namespace

// Looks at the first child only. Text that follows a nested element or an XML comment is not
// found, and the result is then empty, as it is for a null element.
std::string GetElementText(const TiXmlElement* element) {
  if (!element) return {};
  const TiXmlNode* child = element->FirstChild();
  if (child && child->ToText()) return child->Value();
  return {};
}

// The prefix matches in any case and the rest is taken unchanged: "variable:Diffuse" gives the
// name "Diffuse". The bare prefix still counts as a reference, with an empty name. On false,
// `name` is left untouched.
bool ParseVariableReference(const char* text, std::string& name) {
  static const char kPrefix[] = "Variable:";
  if (!text || _strnicmp(text, kPrefix, sizeof kPrefix - 1) != 0) return false;
  name = text + (sizeof kPrefix - 1);
  return true;
}

EffectLoader::EffectLoader() = default;
EffectLoader::~EffectLoader() = default;

IDirect3DDevice9* EffectLoader::Device() const { return CDeviceStateManager::GetInstance().GetDevice(); }

// The declaration comes first because it records that the current pass uses the variable;
// GetVariable alone would create the entry without that record. The returned pointer is shared
// with the technique's table, so values set there by name reach the pass entry bound to it.
EffectVariablePtr EffectLoader::BindVariable(const std::string& name) {
  m_Technique.DeclareVariable(name, m_PassIndex);
  return m_Technique.GetVariable(name).variable;
}

// ---- Document, effect, technique, pass, stage -------------------------------

bool EffectLoader::LoadFromText(const char* text, size_t length, Effect* effect) {
  // TinyXML reads up to a zero byte; it gets a checked, terminated copy of exactly these bytes.
  std::string copy(text ? text : "", text ? length : 0);
  TiXmlDocument document;
  ParseXmlText(&document, copy, TIXML_DEFAULT_ENCODING);
  SetEffect(effect);
  return ParseDocument(document);
}

bool EffectLoader::LoadFromFile(const char* path, Effect* effect) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  TiXmlDocument document;
  if (!ParseXmlText(&document, text, TIXML_DEFAULT_ENCODING)) return false;
  // The target effect is set only after the file has been read and parsed, so a path that cannot
  // be opened or text that does not parse leaves the loader's current effect as it was.
  SetEffect(effect);
  return ParseDocument(document);
}

// Messages are emptied at the start, so afterwards they describe this document alone. The result
// tells whether an Effect element was found at the top level; errors inside it do not make it
// false, and callers find them in the messages. Several Effect elements are read in turn into the
// same target.
bool EffectLoader::ParseDocument(const TiXmlDocument& document) {
  m_Messages.clear();
  bool found = false;
  if (!m_pEffect) return false;
  ForEachChild(&document, [&](const TiXmlElement* e) {
    if (!Is(e, "Effect")) return;
    ReadEffect(e);
    found = true;
  });
  return found;
}

// Children take effect in document order. ReadTechnique copies the effect's name when it starts,
// so a Name element has to stand before the techniques that should carry it and show it in their
// messages.
void EffectLoader::ReadEffect(const TiXmlElement* element) {
  ForEachChild(element, [&](const TiXmlElement* e) {
    if (Is(e, "Name"))
      m_pEffect->SetName(GetElementText(e));
    else if (Is(e, "Condition"))
      ReadCondition(e);
    else if (Is(e, "Technique"))
      ReadTechnique(e);
  });
}

void EffectLoader::ReadCondition(const TiXmlElement* element) {
  if (!m_pEffect) return;
  ForEachChild(element, [&](const TiXmlElement* e) {
    if (!Is(e, "Texture")) return;
    std::string text = GetElementText(e);
    if (!text.empty()) m_pEffect->AddConditionTexture(text.c_str(), e->Attribute("Type"));
  });
}

// Builds the technique in the member m_Technique and copies it into the effect as the last step. A
// Disabled child or a caught shader error returns before that copy, so the effect's list stays
// unchanged. Passes standing before a Disabled child have already been read, and their shaders
// created, when it is met.
void EffectLoader::ReadTechnique(const TiXmlElement* element) {
  m_Technique.Clear();
  m_Technique.SetEffectName(m_pEffect->name.c_str());
  m_PassIndex = 0;
  try {
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (Is(e, "Name"))
        m_Technique.SetName(GetElementText(e));
      else if (Is(e, "Pass"))
        ReadPass(e);
      else if (Is(e, "Disabled"))
        return;
    }
  } catch (const ErrorShaderLoading&) {
    return;  // the shader reader recorded why
  }
  m_pEffect->AddTechnique(m_Technique);
}

// Reads one pass in document order, and that order matters: HLSL code is given declarations made
// from the constants and textures read so far in this pass, so those elements must stand before
// the shader that uses them. The lists and both register counters start afresh here, which makes
// automatic register numbering begin at 0 in each pass.
void EffectLoader::ReadPass(const TiXmlElement* element) {
  m_Pass.Clear();
  m_VertexConstants.clear();
  m_PixelConstants.clear();
  m_Samplers.clear();
  m_VertexRegister = m_PixelRegister = 0;
  // The stage number is the position of the Stage element in the pass, not an attribute. Skipped
  // stages are counted too, so the ninth and tenth are reported as 8 and 9.
  int stage = 0;
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "Stage")) {
      // The pass and the device-state cache hold stages 0 to 7 only.
      if (stage < CDeviceStateManager::kStages)
        ReadStage(e, stage);
      else
        AddMessage(Format("Error: Stage %i skipped; a pass has stages 0 to 7.", stage));
      ++stage;
    } else if (Is(e, "RenderState")) {
      ReadRenderState(e);
    } else if (Is(e, "Transform")) {
      ReadTransform(e);
    } else if (Is(e, "VertexShaderConstant")) {
      ReadVertexShaderConstant(e);
    } else if (Is(e, "PixelShaderConstant")) {
      ReadPixelShaderConstant(e);
    } else if (Is(e, "VertexShader")) {
      ReadVertexShader(e);
    } else if (Is(e, "PixelShader")) {
      ReadPixelShader(e);
    } else if (Is(e, "Disabled")) {
      // Leaves before AddPass, so the pass is dropped whole. The index is not advanced either,
      // which keeps m_PassIndex equal to the place the next stored pass will take in the
      // technique.
      return;
    }
  }
  m_Technique.AddPass(m_Pass);
  ++m_PassIndex;
}

// Unlike in a pass, a Disabled element here only ends the reading of the stage: entries read
// before it stay in the pass, and those after it are ignored.
void EffectLoader::ReadStage(const TiXmlElement* element, int stage) {
  for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (Is(e, "TextureStageState"))
      ReadTextureStageState(e, stage);
    else if (Is(e, "SamplerState"))
      ReadSamplerState(e, stage);
    else if (Is(e, "Texture"))
      ReadTexture(e, stage);
    else if (Is(e, "Disabled"))
      return;
  }
}

// ---- States, textures, transforms -------------------------------------------

namespace {

// The common shape of the three state elements: a name from the table, then
// a variable reference or a value by the state's rule.
template <class ParseType, class ParseValue, class Add>
void ReadState(const TiXmlElement* element, std::vector<std::string>& messages, ParseType parseType,
               ParseValue parseValue, const std::function<EffectVariablePtr(const std::string&)>& bind, Add add) {
  // `expected` is the error signal of both parse functions: empty means success, otherwise it
  // holds the accepted names for the message. A failed state is skipped with a message and the
  // rest of the pass is still read.
  std::string state = Attr(element, "State");
  std::string value = Attr(element, "Value");
  std::string expected;
  auto type = parseType(state, expected);
  if (!expected.empty()) {
    messages.push_back(Format("Error: Find: %s; expected: %s.", state.c_str(), expected.c_str()));
    return;
  }
  std::string name;
  if (ParseVariableReference(element->Attribute("Value"), name)) {
    // The 0 is only a filler: with a variable given, the pass entry takes its value from that
    // variable. In the literal case below the variable is empty and the pass makes a local one
    // holding `v`.
    add(type, 0u, bind(name));
    return;
  }
  DWORD v = parseValue(type, value, expected);
  if (!expected.empty()) {
    messages.push_back(Format("Error: Find: %s; expected: %s.", value.c_str(), expected.c_str()));
    return;
  }
  add(type, v, EffectVariablePtr());
}

}  // namespace

void EffectLoader::ReadTextureStageState(const TiXmlElement* element, int stage) {
  ReadState(
      element, m_Messages, ParseTextureStageStateType, ParseTextureStageStateValue,
      [this](const std::string& n) { return BindVariable(n); },
      [&](D3DTEXTURESTAGESTATETYPE type, DWORD v, const EffectVariablePtr& var) {
        m_Pass.AddTextureStageState((DWORD)stage, type, v, var);
      });
}

void EffectLoader::ReadSamplerState(const TiXmlElement* element, int stage) {
  ReadState(
      element, m_Messages, ParseSamplerStateType, ParseSamplerStateValue,
      [this](const std::string& n) { return BindVariable(n); },
      [&](D3DSAMPLERSTATETYPE type, DWORD v, const EffectVariablePtr& var) {
        m_Pass.AddSamplerState((DWORD)stage, type, v, var);
      });
}

void EffectLoader::ReadRenderState(const TiXmlElement* element) {
  ReadState(
      element, m_Messages, ParseRenderStateType, ParseRenderStateValue,
      [this](const std::string& n) { return BindVariable(n); },
      [&](D3DRENDERSTATETYPE type, DWORD v, const EffectVariablePtr& var) { m_Pass.AddRenderState(type, v, var); });
}

// Besides binding the texture, this notes the stage and name for the HLSL sampler declarations. A
// texture "Variable:Diffuse" in the second stage becomes "sampler Diffuse : register(s1);" in
// pixel shaders read later in the pass, so the shader uses the variable's name as its sampler.
void EffectLoader::ReadTexture(const TiXmlElement* element, int stage) {
  std::string name;
  if (!ParseVariableReference(element->Attribute("Value"), name)) {
    AddMessage(Format("Warning: Texture value is not a variable(\"%s\").", Attr(element, "Value").c_str()));
    return;
  }
  m_Pass.AddTexture((DWORD)stage, BindVariable(name));
  m_Samplers.push_back({stage, name});
}

void EffectLoader::ReadTransform(const TiXmlElement* element) {
  std::string state = Attr(element, "State");
  std::string expected;
  D3DTRANSFORMSTATETYPE type = ParseTransformType(state, expected);
  if (!expected.empty()) {
    AddMessage(Format("Error: Find %s; Expected: %s\n", state.c_str(), expected.c_str()));
    return;
  }
  std::string name;
  if (!ParseVariableReference(element->Attribute("Value"), name)) {
    AddMessage("Transformation value must be variable\n");
    return;
  }
  m_Pass.AddTransform(type, BindVariable(name));
}

// ---- Shader constants -------------------------------------------------------

void EffectLoader::ReadVertexShaderConstant(const TiXmlElement* element) { ReadShaderConstant(element, true); }

void EffectLoader::ReadPixelShaderConstant(const TiXmlElement* element) { ReadShaderConstant(element, false); }

// Reads a constant for either shader kind. Without a Register attribute it starts where the
// previous constant of that kind ended; with one, numbering continues from there. A Float4 at 0
// followed by a Matrix therefore takes register 0 and then 1 to 4, and the next constant starts at
// 5. An unknown type returns before the counter moves, since its size is not known.
void EffectLoader::ReadShaderConstant(const TiXmlElement* element, bool vertex) {
  const char* kind = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
  std::string typeText = Attr(element, "Type");
  ShaderConstantType type;
  if (!ParseConstantType(typeText, type)) {
    AddMessage(Format("Error in %s->Type: Find %s; Expected %s\n", kind, typeText.c_str(),
                      "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\""));
    return;
  }

  int& counter = vertex ? m_VertexRegister : m_PixelRegister;
  int start = counter;
  const char* registerText = element->Attribute("Register");
  if (registerText) {
    // The %i format also accepts hexadecimal and octal, so "0x10" means register 16. The value -1
    // marks text that could not be read and is tested after the counter has been updated.
    if (std::sscanf(registerText, "%i", &start) != 1) start = -1;
    counter = start;
  }
  long long count = 1;
  if (const char* size = element->Attribute("ArraySize")) count = std::strtol(size, nullptr, 10);
  count = std::clamp(count, (long long)INT_MIN, (long long)INT_MAX);
  // From here on `count` for this type is in float4 registers, three per matrix. An ArraySize of
  // 10 at register 20 gives a count of 30 and moves the counter to 50. A MatrixArray keeps its
  // count in matrices and is multiplied by 4 only for the registers taken: 10 matrices take 40.
  if (type == ShaderConstantType::MatrixArray4x3) count *= 3;
  long long taken = (type == ShaderConstantType::Matrix || type == ShaderConstantType::MatrixArray) ? count * 4 : count;
  // The counter moves before the value is looked at, so a constant whose value is rejected below
  // still keeps its registers and those after it do not shift. The sum is made in 64 bits and
  // clamped because the inputs may lie near the int limits.
  counter = ClampToInt((long long)start + taken);

  if (start == -1) {
    AddMessage(Format("Error in %s->Register: Find %s; Expected Integer\n", kind, registerText ? registerText : ""));
    return;
  }

  std::string name;
  const char* value = element->Attribute("Value");
  if (ParseVariableReference(value, name)) {
    std::array<std::string, 4> params;
    // Params gives one tuning name to all four components, and ParamX to ParamW then replace
    // single ones. The order is needed: filling last would wipe out the specific names.
    if (const char* all = element->Attribute("Params")) params.fill(all);
    static const char* const kParamNames[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
    for (int i = 0; i < 4; ++i)
      if (const char* p = element->Attribute(kParamNames[i])) params[i] = p;
    m_Technique.DeclareVariable(name, m_PassIndex, params);
    EffectVariablePtr variable = m_Technique.GetVariable(name).variable;
    // A negative size accepts no array.
    variable->SetCapacity(count > 0 ? (unsigned)std::min(count, (long long)UINT_MAX) : 0u);
    // Setting an empty array fixes the variable's type while loading, because the first typed
    // setter decides it. Both Float4Array and MatrixArray4x3 are fed as arrays of float4, so they
    // share the vector form.
    if (type == ShaderConstantType::MatrixArray)
      variable->SetMatrixArray(nullptr, 0);
    else if (type == ShaderConstantType::MatrixArray4x3 || type == ShaderConstantType::Float4Array)
      variable->SetVectorArray(nullptr, 0);
    // The constant goes to two places: the pass, which sends the variable's value when applied,
    // and the list from which HLSL declarations are written. Both must carry the same start
    // register, or the shader would read other registers than the pass fills.
    if (vertex)
      m_Pass.AddVertexShaderConstant((DWORD)start, type, variable, (unsigned)ClampToInt(count));
    else
      m_Pass.AddPixelShaderConstant((DWORD)start, type, variable, (unsigned)ClampToInt(count));
    (vertex ? m_VertexConstants : m_PixelConstants).push_back({start, typeText, name, ClampToInt(count)});
    return;
  }

  float4 v;
  // A literal must have all four numbers in parentheses, as in "(1, 0.5, 0, 1)". It has no name
  // and is not added to the declaration list, so an HLSL shader that wants it must declare the
  // register itself.
  if (value && std::sscanf(value, "(%f, %f, %f, %f)", &v.x, &v.y, &v.z, &v.w) == 4) {
    EffectVariable literal;
    literal.SetVector(v);
    if (vertex)
      m_Pass.AddVertexShaderConstant((DWORD)start, type, literal);
    else
      m_Pass.AddPixelShaderConstant((DWORD)start, type, literal);
    return;
  }
  AddMessage(Format("Error in %s->Value: Find %s; Expected variable or vector\n", kind, value ? value : ""));
}

// ---- Shader elements --------------------------------------------------------

void EffectLoader::ReadVertexShader(const TiXmlElement* element) {
  // The match settings are reset for each shader element, but the vertex declaration is not: a
  // shader without its own Declaration uses the last one read. Code is compiled and bound as soon
  // as it is met, so Match and Declaration must stand before it.
  m_MatchVariable.clear();
  m_MatchValue = 0;
  m_MatchDefault = -1;
  m_ShaderName = Attr(element, "Name");
  ForEachChild(element, [&](const TiXmlElement* e) {
    if (Is(e, "Declaration"))
      ReadDeclaration(e);
    else if (Is(e, "Match"))
      ReadMatch(e);
    else if (Is(e, "Code"))
      ReadVertexShaderCode(e);
  });
  // The link is resolved after the children, so a Match anywhere in this element applies to it.
  // The target must have been named and successfully created earlier. It brings its own
  // declaration and semantics, because the members may by now describe another declaration.
  const char* link = element->Attribute("Link");
  if (!link) return;
  auto it = m_NamedVertexShaders.find(link);
  if (it == m_NamedVertexShaders.end()) {
    AddMessage(Format("Can't find link to vertex shader %s\n", link));
    return;
  }
  BindVertexShader(it->second.shader.get(), it->second.declaration.get(), it->second.semantics);
}

void EffectLoader::ReadPixelShader(const TiXmlElement* element) {
  // Same order rule as for vertex shaders: a Match has to precede the Code it belongs to, while a
  // Link sees it wherever it stands.
  m_MatchVariable.clear();
  m_MatchValue = 0;
  m_MatchDefault = -1;
  m_ShaderName = Attr(element, "Name");
  ForEachChild(element, [&](const TiXmlElement* e) {
    if (Is(e, "Match"))
      ReadMatch(e);
    else if (Is(e, "Code"))
      ReadPixelShaderCode(e);
  });
  const char* link = element->Attribute("Link");
  if (!link) return;
  auto it = m_NamedPixelShaders.find(link);
  if (it == m_NamedPixelShaders.end()) {
    AddMessage(Format("Can't find link to pixel shader %s\n", link));
    return;
  }
  BindPixelShader(it->second.get());
}

// Stores the condition for the next shader bound. With Value "Variable:Quality", Equal "2" and
// Default "1", the shader is chosen while Quality is 2, and Quality is set to 1 at load. A missing
// or unreadable Default becomes -1, which stands for no default.
void EffectLoader::ReadMatch(const TiXmlElement* element) {
  std::string name;
  if (!ParseVariableReference(element->Attribute("Value"), name)) {
    AddMessage("Expected variable in 'Value' attribute\n");
    return;
  }
  m_MatchVariable = name;
  unsigned equal = 0;
  const char* equalText = element->Attribute("Equal");
  if (!equalText || std::sscanf(equalText, "%u", &equal) != 1) {
    AddMessage("Expected integer in 'Equal' attribute\n");
    return;
  }
  m_MatchValue = equal;
  int def = -1;
  const char* defaultText = element->Attribute("Default");
  m_MatchDefault = (defaultText && std::sscanf(defaultText, "%i", &def) == 1) ? def : -1;
}

// Replaces the previous declaration entirely. The usage counters run over the whole declaration
// and not per stream, so a second texture coordinate in another stream gets usage index 1 and does
// not collide with the first.
void EffectLoader::ReadDeclaration(const TiXmlElement* element) {
  m_VertexElements.clear();
  m_Semantics.clear();
  m_UsageCounters.clear();
  m_StreamIndex = 0;
  ForEachChild(element, [&](const TiXmlElement* e) {
    if (!Is(e, "Stream")) return;
    ReadStream(e);
    ++m_StreamIndex;
  });
  // Direct3D finds the end of the element array by this terminator, as no length is passed to
  // CreateVertexDeclaration. It also means that the array is non-empty once a Declaration has been
  // read.
  m_VertexElements.push_back({0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
}

void EffectLoader::ReadStream(const TiXmlElement* element) {
  m_StreamOffset = 0;
  ForEachChild(element, [&](const TiXmlElement* e) {
    if (Is(e, "Register")) ReadRegister(e);
  });
}

void EffectLoader::ReadRegister(const TiXmlElement* element) {
  const char* semantics = element->Attribute("Semantics");
  if (!semantics) {
    AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
    return;
  }
  const char* number = element->Attribute("Number");
  int n = -1;
  if (!number || std::sscanf(number, "%i", &n) != 1 || n == -1) {
    AddMessage(Format("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                      number ? number : ""));
    return;
  }
  std::string typeText = Attr(element, "Type");
  std::string typeExpected, usageExpected;
  D3DDECLTYPE type = ParseDeclarationType(typeText, typeExpected);
  D3DDECLUSAGE usage = ParseDeclarationUsage(semantics, usageExpected);
  BYTE usageIndex = m_UsageCounters[(DWORD)usage]++;
  if (!typeExpected.empty())
    AddMessage(Format("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n", typeText.c_str(),
                      typeExpected.c_str()));
  if (!usageExpected.empty())
    AddMessage(Format("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n", semantics,
                      usageExpected.c_str()));
  if (typeExpected.empty() && usageExpected.empty()) {
    // Elements are packed in document order without gaps: each offset is the sum of the sizes
    // before it in the stream, so after two 12-byte elements the third starts at 24. The order of
    // the Register elements must therefore match the vertex buffer layout.
    m_VertexElements.push_back({(WORD)m_StreamIndex, m_StreamOffset, (BYTE)type, D3DDECLMETHOD_DEFAULT, (BYTE)usage,
                                usageIndex});
    m_StreamOffset = (WORD)(m_StreamOffset + DeclarationTypeSize(type));
  }
  m_Semantics.push_back(semantics);
}

void EffectLoader::BindVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                    const std::vector<std::string>& semantics) {
  EffectVariablePtr match = BindMatchVariable();
  m_Pass.AddVertexShader(shader, declaration, m_MatchValue, match);
  m_Pass.SetVertexComponents(semantics);
}

void EffectLoader::BindPixelShader(IDirect3DPixelShader9* shader) {
  EffectVariablePtr match = BindMatchVariable();
  m_Pass.AddPixelShader(shader, m_MatchValue, match);
}

// A null result means that the shader matches unconditionally. A default is written each time a
// shader is bound, so with several defaults for one variable the last one read stays. The type
// test leaves alone a variable already fixed as a vector, matrix, texture or array.
EffectVariablePtr EffectLoader::BindMatchVariable() {
  if (m_MatchVariable.empty()) return nullptr;
  EffectVariablePtr v = BindVariable(m_MatchVariable);
  if (m_MatchDefault >= 0 && (v->type == EffectVariable::TVUndefined || v->type == EffectVariable::TVDWORD))
    v->SetDWORD((DWORD)m_MatchDefault);
  return v;
}

namespace {

// Assembles, or compiles HLSL; the source actually translated is left in `full`.
HRESULT BuildShader(const TiXmlElement* element, const std::string& full, bool hlsl, const char* defaultProfile,
                    BufferRef& code, BufferRef& errors) {
  if (!hlsl) return D3DXAssembleShader(full.c_str(), (UINT)full.size(), nullptr, nullptr, 0, &code.p, &errors.p);
  std::string entry = element->Attribute("Entry") ? element->Attribute("Entry") : "main";
  std::string profile = element->Attribute("Profile") ? element->Attribute("Profile") : defaultProfile;
  return D3DXCompileShader(full.c_str(), (UINT)full.size(), nullptr, nullptr, entry.c_str(), profile.c_str(), 0,
                           &code.p, &errors.p, nullptr);
}

bool IsHlsl(const TiXmlElement* element) {
  const char* type = element->Attribute("Type");
  return type && _stricmp(type, "hlsl") == 0;
}

}  // namespace

// Two kinds of failure are treated differently. Source that does not translate is reported and the
// pass goes on without this shader; a declaration or shader the device refuses throws, which
// abandons the pass being read.
void EffectLoader::ReadVertexShaderCode(const TiXmlElement* element) {
  std::string source = GetElementText(element);
  if (source.empty()) return;
  bool hlsl = IsHlsl(element);
  std::string full = hlsl ? WriteVertexShaderDeclarations(source) : source;
  BufferRef code, errors;
  HRESULT hr = BuildShader(element, full, hlsl, "vs_2_0", code, errors);
  if (FAILED(hr) || !code.p) {
    AddMessage(Format("Error in vertex shader: %s\n", FormatShaderErrors(full, errors.Text()).c_str()));
    return;
  }

  IDirect3DDevice9* device = Device();
  IDirect3DVertexDeclaration9* declaration = nullptr;
  // Without a declaration read so far there is nothing to create.
  hr = (device && !m_VertexElements.empty()) ? device->CreateVertexDeclaration(m_VertexElements.data(), &declaration)
                                             : D3DERR_INVALIDCALL;
  if (FAILED(hr) || !declaration) {
    AddMessage(Format("Effect %s: Failed to create vertex declaration: %s\n", m_pEffect->name.c_str(),
                      DXGetErrorString(FAILED(hr) ? hr : D3DERR_INVALIDCALL)));
    throw ErrorVertexShaderLoading();
  }
  // Creation hands over one reference. The holder adds its own and the Release gives up the first,
  // leaving the holder as sole owner, so the declaration is freed if the shader creation below
  // throws.
  EffectComRef<IDirect3DVertexDeclaration9> declarationRef(declaration);
  declaration->Release();

  IDirect3DVertexShader9* shader = nullptr;
  hr = device->CreateVertexShader(static_cast<const DWORD*>(code.p->GetBufferPointer()), &shader);
  if (FAILED(hr) || !shader) {
    AddMessage(Format("Effect %s: Failed to create vertex shader: %s\n", m_pEffect->name.c_str(),
                      DXGetErrorString(FAILED(hr) ? hr : D3DERR_INVALIDCALL)));
    throw ErrorVertexShaderLoading();
  }
  EffectComRef<IDirect3DVertexShader9> shaderRef(shader);
  shader->Release();

  // The pass takes its own references, so the local holders may go out of scope afterwards. Only
  // shaders that got this far are entered under their name; a repeated name replaces the earlier
  // entry for later links.
  BindVertexShader(shader, declaration, m_Semantics);
  m_CreatedVertexShaders.push_back(shaderRef);
  m_CreatedDeclarations.push_back(declarationRef);
  if (!m_ShaderName.empty()) m_NamedVertexShaders[m_ShaderName] = {shaderRef, m_Semantics, declarationRef};
}

void EffectLoader::ReadPixelShaderCode(const TiXmlElement* element) {
  std::string source = GetElementText(element);
  if (source.empty()) return;
  bool hlsl = IsHlsl(element);
  // Errors are formatted against `full` and not `source`, because the compiler's line numbers
  // count the declarations written in front.
  std::string full = hlsl ? WritePixelShaderDeclarations(source) : source;
  BufferRef code, errors;
  HRESULT hr = BuildShader(element, full, hlsl, "ps_2_0", code, errors);
  if (FAILED(hr) || !code.p) {
    AddMessage(Format("Error in pixel shader: \n%s\n", FormatShaderErrors(full, errors.Text()).c_str()));
    return;
  }

  IDirect3DDevice9* device = Device();
  IDirect3DPixelShader9* shader = nullptr;
  hr = device ? device->CreatePixelShader(static_cast<const DWORD*>(code.p->GetBufferPointer()), &shader)
              : D3DERR_INVALIDCALL;
  if (FAILED(hr) || !shader) {
    AddMessage(Format("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->name.c_str(),
                      DXGetErrorString(FAILED(hr) ? hr : D3DERR_INVALIDCALL)));
    throw ErrorPixelShaderLoading();
  }
  EffectComRef<IDirect3DPixelShader9> shaderRef(shader);
  shader->Release();

  BindPixelShader(shader);
  m_CreatedPixelShaders.push_back(shaderRef);
  if (!m_ShaderName.empty()) m_NamedPixelShaders[m_ShaderName] = shaderRef;
}

// ---- HLSL declarations and compiler errors ----------------------------------

namespace {

// Writes one line per named constant, so the shader source need not repeat registers. "Bones" of
// type MatrixArray4x3 with ArraySize 10 at register 20 arrives with a count of 30 and gives
// "float4x3 Bones[10] : register(c20);". A size of 1 or less is declared as a plain variable
// without brackets.
void AppendConstantDeclarations(std::string& out, const std::vector<ConstantDeclaration>& constants) {
  for (const ConstantDeclaration& c : constants) {
    const char* hlslType = "float4";
    unsigned n = 1;
    ShaderConstantType type = ShaderConstantType::Float4;
    ParseConstantType(c.type, type);
    unsigned count = c.count > 0 ? (unsigned)c.count : 0u;
    switch (type) {
      case ShaderConstantType::Float4: hlslType = "float4", n = 1; break;
      case ShaderConstantType::Matrix: hlslType = "float4x4", n = 1; break;
      case ShaderConstantType::MatrixArray: hlslType = "float4x4", n = count; break;
      case ShaderConstantType::MatrixArray4x3: hlslType = "float4x3", n = count / 3; break;
      case ShaderConstantType::Float4Array: hlslType = "float4", n = count; break;
    }
    if (n > 1)
      out += Format("%s %s[%u] : register(c%u);\n", hlslType, c.variable.c_str(), n, (unsigned)c.startRegister);
    else
      out += Format("%s %s : register(c%u);\n", hlslType, c.variable.c_str(), (unsigned)c.startRegister);
  }
}

// The last "(digits,digits):" of a line, as a greedy ".*\((\d+),(\d+)\):.*" finds it.
bool FindErrorPosition(const std::string& line, long long& row, long long& column) {
  // Tries the opening parentheses from right to left, so text such as "f(a)" later in the message
  // is passed over and "(12,5):" is still found. The test for position 0 is needed because 0 - 1
  // would wrap round and restart the search from the end.
  for (size_t open = line.rfind('('); open != std::string::npos; open = open ? line.rfind('(', open - 1) : std::string::npos) {
    size_t i = open + 1;
    auto digits = [&](long long& out) {
      size_t begin = i;
      out = 0;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // Capping at every digit keeps a very long number from overflowing; it ends up as INT_MAX,
        // which FormatShaderErrors then treats as outside any ordinary source.
        out = std::min(out * 10 + (line[i] - '0'), (long long)INT_MAX);
        ++i;
      }
      return i > begin;
    };
    if (!digits(row) || i >= line.size() || line[i] != ',') continue;
    ++i;
    if (!digits(column) || line.compare(i, 2, "):") != 0) continue;
    return true;
  }
  return false;
}

}  // namespace

std::string EffectLoader::WriteVertexShaderDeclarations(const std::string& source) const {
  std::string out;
  AppendConstantDeclarations(out, m_VertexConstants);
  return out + source;
}

std::string EffectLoader::WritePixelShaderDeclarations(const std::string& source) const {
  std::string out;
  // Samplers come from the textures of the pass; vertex shaders get none.
  for (const SamplerDeclaration& s : m_Samplers)
    out += Format("sampler %s : register(s%u);\n", s.variable.c_str(), (unsigned)s.stage);
  out += "\n";
  AppendConstantDeclarations(out, m_PixelConstants);
  return out + source;
}

// Shows each positioned error with its source line and a caret below. Messages without a
// "(row,column):" part are left out, so the result can be empty even though the compiler reported
// something.
std::string FormatShaderErrors(const std::string& source, const std::string& errors) {
  std::vector<std::string> errorLines;
  size_t start = 0;
  for (size_t i = 0; i <= errors.size(); ++i) {
    if (i == errors.size() || errors[i] == '\n' || errors[i] == '\r') {
      if (i > start) errorLines.push_back(errors.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::string> sourceLines;
  start = 0;
  for (size_t i = 0; i <= source.size(); ++i) {
    // Empty lines are kept here, unlike in the error text, because row numbers count them. The
    // loop runs one step past the end so that a last line without a newline is included.
    if (i == source.size() || source[i] == '\n') {
      sourceLines.push_back(source.substr(start, i - start));
      start = i + 1;
    }
  }

  std::string out;
  for (const std::string& line : errorLines) {
    long long row = 0, column = 0;
    if (!FindErrorPosition(line, row, column)) continue;
    out += line + "\n";
    // A position outside the source gets the error line alone.
    if (row < 1 || row > (long long)sourceLines.size()) continue;
    std::string text = sourceLines[(size_t)row - 1];
    // Carriage returns are removed so that they cannot disturb the output or count towards the
    // caret position.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    out += text + "\n";
    // The indent is limited to the line's length: column 40 on a 12-character line puts the caret
    // just after its last character.
    out += std::string((size_t)std::min(column, (long long)text.size()), ' ') + "^\n";
  }
  return out;
}
