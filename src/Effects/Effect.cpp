/*
 * Stores the variables, passes, techniques and effects that configure a Direct3D 9 device for
 * drawing. Callers set values on a Technique by variable name; the bindings in its passes share
 * those variable objects, and Pass::Apply reads them when it sends states, textures, transforms
 * and shader constants to the device. Effect keeps a list of techniques, picks one that the device
 * validates, and holds the texture names used to match it. A meta effect is built in two steps:
 * SetMetaText reads its name and condition, and MakeMetaEffectWithoutStaticVariables later updates
 * the text and loads the techniques from it.
 */
#include "Effects/Effect.h"

#include <algorithm>

#include <tinyxml.h>

#include "Effects/EffectLoader.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "Utils/XmlText.h"

namespace {

// Process-wide serial numbers of techniques; the first is 1.
int g_NextTechniqueId = 1;

// Wraps a fixed value in an unnamed-effect variable, so that Apply can read every state through a
// variable pointer without asking whether it was a literal.
EffectVariablePtr LocalVariable(const char* name) { return std::make_shared<EffectVariable>(name, ""); }

}  // namespace

// ---- EffectVariable ---------------------------------------------------------

EffectVariable::EffectVariable(const std::string& n, const std::string& e) : name(n), effectName(e) {
  // D3DXMATRIX has no useful default value. AddTransform relies on the identity here, because its
  // local variable never gets a matrix of its own.
  D3DXMatrixIdentity(&matrix);
}

// The first scalar, vector, matrix or texture setter called on an undefined variable fixes its
// type. After that a setter of another type changes nothing and reports nothing: SetVector after
// SetDWORD leaves both the type and the vector as they were.
void EffectVariable::SetDWORD(DWORD v) {
  if (type == TVUndefined) type = TVDWORD;
  if (type == TVDWORD) value = v;
}

void EffectVariable::SetVector(const float4& v) {
  if (type == TVUndefined) type = TVVector;
  if (type == TVVector) vector = v;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& m) {
  if (type == TVUndefined) type = TVMatrix;
  if (type == TVMatrix) matrix = m;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* t) {
  if (type == TVUndefined) type = TVTexture;
  if (type == TVTexture) texture = t;
}

// Keeps the caller's pointer and copies no matrices, so the array must stay alive and in place
// until the last Apply or Dump that reads it. Unlike the single-value setters it replaces whatever
// type the variable had. A count above capacity is logged and cut: with capacity 4 and count 6,
// the first 4 matrices are used.
void EffectVariable::SetMatrixArray(const D3DXMATRIX* array, unsigned count) {
  if (count > capacity)
    LogPrintf(g_Log, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count, capacity,
              effectName.c_str(), name.c_str());
  matrixArray = array;
  type = TVMatrixArray;
  matrixArrayCount = std::min(count, capacity);
}

// Follows the rules of SetMatrixArray: the pointer is borrowed, the type is overwritten and the
// count is limited to capacity. Here the count is in float4 elements, one shader register each.
void EffectVariable::SetVectorArray(const float4* array, unsigned count) {
  if (count > capacity)
    LogPrintf(g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count, capacity,
              effectName.c_str(), name.c_str());
  vectorArray = array;
  type = TVVectorArray;
  vectorArrayCount = std::min(count, capacity);
}

void EffectVariable::Dump() const {
  switch (type) {
    case TVUndefined:
      LogPrintf(g_Log, "TVUndefined:?;");
      break;
    case TVDWORD:
      LogPrintf(g_Log, "TVDWORD:%i", (int)value);
      break;
    case TVVector:
      LogPrintf(g_Log, "TVVector:(%f, %f, %f, %f)", vector.x, vector.y, vector.z, vector.w);
      break;
    case TVMatrix:
      LogPrintf(g_Log, "TVMatrix:(%f, %f, %f, %f\n", matrix._11, matrix._12, matrix._13, matrix._14);
      LogPrintf(g_Log, "          %f, %f, %f, %f\n", matrix._21, matrix._22, matrix._23, matrix._24);
      LogPrintf(g_Log, "          %f, %f, %f, %f\n", matrix._31, matrix._32, matrix._33, matrix._34);
      LogPrintf(g_Log, "          %f, %f, %f, %f)", matrix._41, matrix._42, matrix._43, matrix._44);
      break;
    case TVTexture:
      LogPrintf(g_Log, "TVTexture:(-----)");
      break;
    case TVMatrixArray:
      // The pointer is tested in the loop condition, so a null array prints nothing even if its
      // count is above zero.
      for (unsigned i = 0; i < matrixArrayCount && matrixArray; ++i) {
        const D3DXMATRIX& m = matrixArray[i];
        LogPrintf(g_Log, "TVMatrixArray[%i]:(%f, %f, %f, %f\n", (int)i, m._11, m._12, m._13, m._14);
        LogPrintf(g_Log, "                  %f, %f, %f, %f\n", m._21, m._22, m._23, m._24);
        LogPrintf(g_Log, "                  %f, %f, %f, %f\n", m._31, m._32, m._33, m._34);
        LogPrintf(g_Log, "                  %f, %f, %f, %f)", m._41, m._42, m._43, m._44);
      }
      break;
    case TVVectorArray:
      for (unsigned i = 0; i < vectorArrayCount && vectorArray; ++i) {
        const float4& v = vectorArray[i];
        LogPrintf(g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", (int)i, v.x, v.y, v.z, v.w);
      }
      break;
    default:
      LogPrintf(g_Log, "Error in %s, line %u\n", "src/Effects/Effect.h", 86u);
      break;
  }
}

// ---- Pass -------------------------------------------------------------------

// A pass holds only what the state cache has room for.
constexpr DWORD kStages = CDeviceStateManager::kStages;

// An out-of-range stage or type is dropped without a message, so the binding list holds only
// indices the state cache can take. A given variable wins over value; value is used only when
// variable is null, and is then stored in a fresh local variable.
void Pass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                                const EffectVariablePtr& variable) {
  if (stage >= kStages || (DWORD)type >= (DWORD)CDeviceStateManager::kStageTypes) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = LocalVariable("LocalTextureStageState");
    v->SetDWORD(value);
  }
  textureStageStates.push_back({stage, type, v});
}

void Pass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, const EffectVariablePtr& variable) {
  if (sampler >= kStages || (DWORD)type >= (DWORD)CDeviceStateManager::kSamplerTypes) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = LocalVariable("LocalSamplerState");
    v->SetDWORD(value);
  }
  samplerStates.push_back({sampler, type, v});
}

void Pass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable) {
  if ((DWORD)state >= (DWORD)CDeviceStateManager::kRenderStates) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = LocalVariable("LocalRenderState");
    v->SetDWORD(value);
  }
  renderStates.push_back({state, v});
}

// A null variable still adds a binding, one that holds a null texture. Apply then clears that
// stage and counts it as used.
void Pass::AddTexture(DWORD stage, const EffectVariablePtr& variable) {
  if (stage >= kStages) return;
  EffectVariablePtr v = variable;
  if (!v) {
    v = LocalVariable("LocalTexture");
    v->SetTexture(nullptr);
  }
  textures.push_back({stage, v});
}

// Without a variable the transform is bound to a local one that keeps the identity matrix from its
// constructor.
void Pass::AddTransform(D3DTRANSFORMSTATETYPE state, const EffectVariablePtr& variable) {
  EffectVariablePtr v = variable ? variable : LocalVariable("LocalTransformationVariable");
  transforms.push_back({state, v});
}

// The variable is stored as given, null included; SendConstants skips bindings without one.
void Pass::AddPixelShaderConstant(DWORD reg, ShaderConstantType type, const EffectVariablePtr& variable,
                                  unsigned arraySize) {
  pixelShaderConstants.push_back({reg, type, variable, arraySize});
}

void Pass::AddVertexShaderConstant(DWORD reg, ShaderConstantType type, const EffectVariablePtr& variable,
                                   unsigned arraySize) {
  vertexShaderConstants.push_back({reg, type, variable, arraySize});
}

// Assigns the literal to a variable created for this binding, so later changes to the caller's
// object's own fields do not reach the pass.
void Pass::AddPixelShaderConstant(DWORD reg, ShaderConstantType type, const EffectVariable& literal) {
  auto v = LocalVariable("LocalPixelShaderConstant");
  *v = literal;
  pixelShaderConstants.push_back({reg, type, v, 0});
}

void Pass::AddVertexShaderConstant(DWORD reg, ShaderConstantType type, const EffectVariable& literal) {
  auto v = LocalVariable("LocalVertexShaderConstant");
  *v = literal;
  vertexShaderConstants.push_back({reg, type, v, 0});
}

// Alternatives are tried in the order they were added and the first match wins. One with a null
// matchVariable matches every time, so anything added after it is never chosen.
void Pass::AddPixelShader(IDirect3DPixelShader9* shader, DWORD matchValue, const EffectVariablePtr& matchVariable) {
  PixelShaderChoice c;
  c.matchValue = matchValue;
  c.matchVariable = matchVariable;
  c.shader = EffectComRef<IDirect3DPixelShader9>(shader);
  pixelShaders.push_back(std::move(c));
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD matchValue,
                           const EffectVariablePtr& matchVariable) {
  VertexShaderChoice c;
  c.matchValue = matchValue;
  c.matchVariable = matchVariable;
  c.shader = EffectComRef<IDirect3DVertexShader9>(shader);
  c.declaration = EffectComRef<IDirect3DVertexDeclaration9>(declaration);
  vertexShaders.push_back(std::move(c));
}

void Pass::SetVertexComponents(const std::vector<std::string>& semantics) {
  static const char* const kNames[kVertexComponentCount] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
  for (const std::string& s : semantics) {
    // The flag starts at 0, so a semantic that equals none of the names marks Position.
    int flag = 0;
    for (int i = 0; i < kVertexComponentCount; ++i)
      if (s == kNames[i]) flag = i;
    vertexComponents[flag] = true;
  }
}

// Points the bindings at the variables of the given map, matched by name. Bindings whose name is
// not in the map, such as the local literals, keep the object they have. Technique's assignment
// needs this after copying passes, whose pointers still lead to the source technique.
void Pass::RebindVariables(const std::unordered_map<std::string, TechniqueVariableEntry>& variables) {
  auto rebind = [&](EffectVariablePtr& v) {
    if (!v) return;
    auto it = variables.find(v->name);
    if (it != variables.end()) v = it->second.variable;
  };
  for (auto& e : textureStageStates) rebind(e.variable);
  for (auto& e : samplerStates) rebind(e.variable);
  for (auto& e : renderStates) rebind(e.variable);
  for (auto& e : textures) rebind(e.variable);
  for (auto& e : transforms) rebind(e.variable);
  for (auto& e : pixelShaderConstants) rebind(e.variable);
  for (auto& e : vertexShaderConstants) rebind(e.variable);
  for (auto& c : pixelShaders) rebind(c.matchVariable);
  for (auto& c : vertexShaders) rebind(c.matchVariable);
}

namespace {

// The first alternative whose match variable is absent or holds its value.
template <class Choice>
const Choice* ChooseShader(const std::vector<Choice>& choices) {
  for (const Choice& c : choices)
    if (!c.matchVariable || c.matchVariable->value == c.matchValue) return &c;
  return nullptr;
}

// Sends each constant through the set callback, which takes a start register, the float data and a
// count of float4 registers. The binding's type decides which field of the variable is read,
// whatever type the variable itself has.
template <class SetConstants>
void SendConstants(const std::vector<ShaderConstantBinding>& constants, SetConstants set) {
  for (const ShaderConstantBinding& c : constants) {
    const EffectVariable* v = c.variable.get();
    if (!v) continue;
    switch (c.type) {
      case ShaderConstantType::Float4:
        set(c.startRegister, &v->vector.x, 1u);
        break;
      // A 4x4 matrix fills four registers, so an array of 3 matrices is sent below as 12.
      case ShaderConstantType::Matrix:
        set(c.startRegister, &v->matrix._11, 4u);
        break;
      case ShaderConstantType::MatrixArray:
        if (v->matrixArrayCount > 0 && v->matrixArray)
          set(c.startRegister, &v->matrixArray[0]._11, v->matrixArrayCount * 4);
        break;
      case ShaderConstantType::MatrixArray4x3:
      case ShaderConstantType::Float4Array:
        // Both of these types read the vector array, whose count is already in registers and needs
        // no factor. Empty or null arrays send nothing, and the registers keep their earlier
        // contents.
        if (v->vectorArrayCount > 0 && v->vectorArray) set(c.startRegister, &v->vectorArray[0].x, v->vectorArrayCount);
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Sends the pass to the device, or does nothing if there is no device. The bindings for states,
// textures and transforms are dereferenced without a null test, because the Add methods put a
// local variable in place of a null one.
void Pass::Apply() const {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  IDirect3DDevice9* device = sm.GetDevice();
  if (!device) return;

  for (const RenderStateBinding& e : renderStates) sm.SetRenderState(e.state, e.variable->value);
  // Tracks the highest stage touched by a stage state, sampler state or texture; -1 means none.
  int highest = -1;
  for (const TextureStageStateBinding& e : textureStageStates) {
    sm.SetTextureStageState(e.stage, e.type, e.variable->value);
    highest = std::max(highest, (int)e.stage);
  }
  for (const SamplerStateBinding& e : samplerStates) {
    sm.SetSamplerState(e.sampler, e.type, e.variable->value);
    highest = std::max(highest, (int)e.sampler);
  }
  for (const TextureBinding& e : textures) {
    device->SetTexture(e.stage, e.variable->texture);
    highest = std::max(highest, (int)e.stage);
  }
  // Switches off the stage after the last one used, which ends the fixed-function texture cascade
  // and keeps stages left by an earlier pass from blending in. With stages 0 and 1 in use, stage 2
  // is disabled; with none in use, stage 0 is. If stage 7 is used there is no later stage to
  // disable.
  if (highest < 7) {
    DWORD next = (DWORD)(highest + 1);
    sm.SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm.SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(next, nullptr);
  }
  for (const TransformBinding& e : transforms) sm.SetTransform(e.state, &e.variable->matrix);

  // Pixel constants are sent only when an alternative matches. Otherwise the pixel shader is set
  // to null, which returns pixel processing to the texture stages configured above.
  if (const PixelShaderChoice* ps = ChooseShader(pixelShaders)) {
    SendConstants(pixelShaderConstants, [device](DWORD reg, const float* data, unsigned count) {
      device->SetPixelShaderConstantF(reg, data, count);
    });
    device->SetPixelShader(ps->shader.get());
  } else {
    device->SetPixelShader(nullptr);
  }

  const VertexShaderChoice* vs = ChooseShader(vertexShaders);
  // With no matching vertex shader the method ends here, and the device keeps the vertex shader
  // and declaration it already had.
  if (!vs) return;
  SendConstants(vertexShaderConstants, [device](DWORD reg, const float* data, unsigned count) {
    device->SetVertexShaderConstantF(reg, data, count);
  });
  // Gives each stage its own texture coordinate set and turns texture transforms off. This comes
  // after the pass's own stage states, so for these two types it overrides them whenever a vertex
  // shader is chosen.
  for (DWORD stage = 0; stage < 8; ++stage) {
    sm.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    sm.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  device->SetVertexShader(vs->shader.get());
  device->SetVertexDeclaration(vs->declaration.get());
}

void Pass::Clear() {
  textureStageStates.clear();
  samplerStates.clear();
  renderStates.clear();
  textures.clear();
  transforms.clear();
  pixelShaders.clear();
  vertexShaders.clear();
  pixelShaderConstants.clear();
  vertexShaderConstants.clear();
  vertexComponents.fill(false);
}

// ---- Technique --------------------------------------------------------------

Technique::Technique() : id(g_NextTechniqueId++) {}

// The 0 is a placeholder that the assignment replaces with a new serial number.
Technique::Technique(const Technique& other) : id(0) { *this = other; }

// Makes an independent copy: each variable is duplicated, so setting a value on one technique does
// not change the other. Array variables still point to the same caller-owned data. The id is not
// copied; the target gets a new one, except on self-assignment, which changes nothing.
Technique& Technique::operator=(const Technique& other) {
  if (this == &other) return *this;
  passes = other.passes;
  name = other.name;
  effectName = other.effectName;
  preApply = other.preApply;
  variableUsage = other.variableUsage;
  variables.clear();
  for (const auto& [key, entry] : other.variables) {
    VariableEntry copy;
    if (entry.variable) copy.variable = std::make_shared<EffectVariable>(*entry.variable);
    copy.tuningNames = entry.tuningNames;
    variables.emplace(key, std::move(copy));
  }
  // Must run after the map is filled. Until then the copied passes still refer to the source's
  // variables, and values set on this technique would not reach its own Apply.
  for (Pass& p : passes) p.RebindVariables(variables);
  id = g_NextTechniqueId++;
  return *this;
}

Technique::~Technique() = default;

// Creates the variable if the name is new. It does not record a use, so IsVariableUsed stays false
// for a name known only from here.
Technique::VariableEntry& Technique::GetVariable(const std::string& n) {
  auto it = variables.find(n);
  if (it == variables.end()) {
    VariableEntry entry;
    entry.variable = std::make_shared<EffectVariable>(n, effectName);
    it = variables.emplace(n, std::move(entry)).first;
  }
  return it->second;
}

// Records that a pass uses the variable and creates it on first sight. The tuning names of the
// first declaration stay; later declarations of the same name, or a variable already made by
// GetVariable, only gain the pass index.
void Technique::DeclareVariable(const std::string& n, int passIndex, const std::array<std::string, 4>& tuningNames) {
  auto it = variables.find(n);
  if (it == variables.end()) {
    VariableEntry entry;
    entry.variable = std::make_shared<EffectVariable>(n, effectName);
    entry.tuningNames = tuningNames;
    variables.emplace(n, std::move(entry));
  }
  variableUsage[n].insert(passIndex);
}

void Technique::DeclareVariable(const std::string& n, int passIndex, const std::string& x, const std::string& y,
                                const std::string& z, const std::string& w) {
  DeclareVariable(n, passIndex, std::array<std::string, 4>{x, y, z, w});
}

bool Technique::IsVariableUsed(const std::string& n) const { return variableUsage.count(n) != 0; }

bool Technique::IsVariableUsedInPass(int passIndex, const std::string& n) const {
  auto it = variableUsage.find(n);
  return it != variableUsage.end() && it->second.count(passIndex) != 0;
}

namespace {
// Shared lookup of the named setters. An unknown name is logged and the value dropped; no variable
// is created, unlike in GetVariable.
template <class F>
void WithVariable(Technique& t, const std::string& n, F f) {
  auto it = t.variables.find(n);
  if (it == t.variables.end() || !it->second.variable) {
    LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", n.c_str(), t.effectName.c_str());
    return;
  }
  f(*it->second.variable);
}
}  // namespace

void Technique::SetDWORD(const std::string& n, DWORD v) {
  WithVariable(*this, n, [&](EffectVariable& x) { x.SetDWORD(v); });
}
void Technique::SetVector(const std::string& n, const float4& v) {
  WithVariable(*this, n, [&](EffectVariable& x) { x.SetVector(v); });
}
void Technique::SetMatrix(const std::string& n, const D3DXMATRIX& v) {
  WithVariable(*this, n, [&](EffectVariable& x) { x.SetMatrix(v); });
}
void Technique::SetTexture(const std::string& n, IDirect3DBaseTexture9* v) {
  WithVariable(*this, n, [&](EffectVariable& x) { x.SetTexture(v); });
}
void Technique::SetMatrixArray(const std::string& n, const D3DXMATRIX* a, unsigned c) {
  WithVariable(*this, n, [&](EffectVariable& x) { x.SetMatrixArray(a, c); });
}
void Technique::SetVectorArray(const std::string& n, const float4* a, unsigned c) {
  WithVariable(*this, n, [&](EffectVariable& x) { x.SetVectorArray(a, c); });
}

void Technique::SetEffectName(const char* n) {
  effectName = n ? n : "";
  for (auto& [key, entry] : variables)
    if (entry.variable) entry.variable->SetEffectName(n);
}

// Runs the preApply hook first, so values it sets on the technique are the ones the pass sends.
// The hook runs even when index is out of range and no pass is applied.
void Technique::ApplyPass(int index) {
  if (preApply) preApply(*this);
  if (index >= 0 && index < (int)passes.size()) passes[index].Apply();
}

bool Technique::NeedsTangents() const {
  return std::any_of(passes.begin(), passes.end(), [](const Pass& p) { return p.NeedsTangents(); });
}

// Keeps effectName and preApply, and takes a new id because the old contents are gone.
void Technique::Clear() {
  name.clear();
  passes.clear();
  variables.clear();
  variableUsage.clear();
  id = g_NextTechniqueId++;
}

// Binds one tuning value to each vector component that has a tuning name. With prefix "A." and
// names "R", "G", "", "", it binds "A.R" to x and "A.G" to y and skips z and w. The technique is
// asked for through current on each change, not stored, so the callback can follow a replaced
// technique.
void Technique::RegisterTuningValues(const std::function<Technique*()>& current, TuningControl& tuning,
                                     const std::string& prefix) {
  for (const auto& [key, entry] : variables) {
    for (int i = 0; i < 4; ++i) {
      if (entry.tuningNames[i].empty()) continue;
      std::string variableName = key;
      tuning.BindValue(prefix + entry.tuningNames[i], [current, variableName, i](float v) {
        Technique* t = current();
        // The technique found now may differ from the one registered. The usage test comes before
        // GetVariable, which would otherwise create the missing variable.
        if (!t || !t->IsVariableUsed(variableName)) return;
        EffectVariable& var = *t->GetVariable(variableName).variable;
        // Starts from the current vector so that the other three components survive. SetVector
        // then applies its type rule, so a variable already fixed to another type stays unchanged.
        float4 vec = var.vector;
        (&vec.x)[i] = v;
        var.SetVector(vec);
      });
    }
  }
}

void Technique::RegisterTuningValues(Material* target, TuningControl& tuning, const std::string& prefix) {
  // The material rebuilds first when it must, and writes the technique it has selected then.
  RegisterTuningValues([target]() { return target ? target->GetTechnique() : nullptr; }, tuning, prefix);
}

// The bindings keep a raw pointer to this object, so it must stay alive at the same address for as
// long as they can fire.
void Technique::RegisterTuningValues(TuningControl& tuning, const std::string& prefix) {
  RegisterTuningValues([this]() { return this; }, tuning, prefix);
}

void Technique::DumpVariables() const {
  LogPrintf(g_Log, "Variables========================= \n");
  for (const auto& [key, entry] : variables) {
    LogPrintf(g_Log, ">>> %s >>>", key.c_str());
    if (entry.variable) entry.variable->Dump();
    LogPrintf(g_Log, "\n");
  }
  LogPrintf(g_Log, "================================== \n");
}

// ---- Effect -----------------------------------------------------------------

Effect::Effect() = default;
Effect::~Effect() = default;

// Stores a copy with its own variables and id, then puts this effect's name on it. Values set
// later on the argument do not reach the stored technique.
void Effect::AddTechnique(const Technique& technique) {
  techniques.push_back(technique);
  techniques.back().SetEffectName(name.c_str());
}

void Effect::AddConditionTexture(const char* textureName, const char* type) {
  conditionTextures.push_back({textureName ? textureName : "", type ? type : ""});
}

void Effect::GetConditionTextures(std::vector<std::string>& out) const {
  for (const ConditionTexture& c : conditionTextures) out.push_back(c.name);
}

// Compares names only, in any order; the condition's type strings play no part. A condition of A
// and B accepts the list B, A but rejects A alone because the sizes differ. An empty condition
// matches just an empty list.
bool Effect::MatchesCondition(const std::vector<std::string>& textures) const {
  if (textures.size() != conditionTextures.size()) return false;
  for (const ConditionTexture& c : conditionTextures)
    if (std::find(textures.begin(), textures.end(), c.name) == textures.end()) return false;
  return true;
}

// Returns the first technique whose passes all pass ValidateDevice, so list order is the order of
// preference. When none does, or there is no device, it logs an error and returns one static empty
// technique shared by all effects; changes a caller makes to it are seen by later callers.
Technique& Effect::FindValidTechnique() {
  static Technique s_Empty;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  for (Technique& t : techniques) {
    // A technique without passes has nothing to validate and is accepted at once, ending the
    // search.
    if (t.passes.empty()) return t;
    bool valid = true;
    for (int i = 0; i < t.GetNumPasses() && valid; ++i) {
      sm.PushStates();
      if (t.preApply) t.preApply(t);
      t.passes[i].Apply();
      DWORD numPasses = 0;
      IDirect3DDevice9* device = sm.GetDevice();
      // ValidateDevice judges the states currently set, so the pass has to be applied first. A
      // failure sets the flag instead of leaving the loop, so that PopStates still balances
      // PushStates.
      if (!device || FAILED(device->ValidateDevice(&numPasses))) valid = false;
      sm.PopStates();
    }
    if (valid) return t;
  }
  LogPrintf(g_Log, "Error: Can't find valid technique in effect %s\n", name.c_str());
  return s_Empty;
}

// ---- Scene-pack helpers -----------------------------------------------------

D3DCOLORVALUE ColorValueFromScenePack(const ScenePack::Color& color) {
  D3DCOLORVALUE v;
  v.r = color.r();
  v.g = color.g();
  v.b = color.b();
  v.a = color.a();
  return v;
}

// A list of fewer than 16 values leaves the rest of out as it was, so callers should fill out
// beforehand if they need defined values there.
float* CopyMatrixValues(float* out, const ScenePack::Matrix& matrix) {
  // Callers hold one 4x4 matrix; a longer list in the pack is cut there.
  int n = std::min(matrix.values_size(), 16);
  for (int i = 0; i < n; ++i) out[i] = matrix.values(i);
  return out;
}

// ---- Meta effects -----------------------------------------------------------

namespace {

// Where `open` ... `close` stands on one line (from `from` on), as the
// expression "(<X>)(.*?)(</X>)" finds it; npos when nowhere. Plain search:
// an expression engine that recurses per character overflows on long lines.
size_t FindOneLineBlock(const std::string& s, size_t from, const std::string& open, const std::string& close,
                        size_t& end) {
  size_t p = s.find(open, from);
  while (p != std::string::npos) {
    size_t body = p + open.size();
    size_t c = s.find(close, body);
    // The close tag is missing from here to the end of the text, so no later opening tag can have
    // one either.
    if (c == std::string::npos) return std::string::npos;
    size_t lineEnd = s.find_first_of("\r\n", body);
    // For "<Name>", a line break, then "</Name><Name>B</Name>", the break at 6 comes before the
    // close at 7, so the search resumes at 6, finds the opening at 14 and returns it with end 28.
    if (lineEnd == std::string::npos || lineEnd >= c) {
      end = c + close.size();
      return p;
    }
    // Every opening tag before that line end meets the same line end first.
    p = s.find(open, lineEnd);
  }
  return std::string::npos;
}

}  // namespace

// The loader runs even after a parse error, so the effect may already have been changed when this
// returns false.
bool Effect::LoadFromXmlText(const std::string& text) {
  TiXmlDocument document;
  bool parsed = ParseXmlText(&document, text, TIXML_DEFAULT_ENCODING);
  EffectLoader loader;
  loader.SetEffect(this);
  bool loaded = loader.ParseDocument(document);
  return parsed && loaded;
}

// Reads just the name and the condition; techniques stay empty until Load. If the text has no
// blocks it returns false with metaText already replaced, while the name, techniques and condition
// keep their old values.
bool Effect::SetMetaText(const char* text, size_t length) {
  metaText.SetText(text, length);
  metaText.Split();
  if (!metaText.HasBlocks()) return false;
  name.clear();
  techniques.clear();
  conditionTextures.clear();
  isMeta = true;
  ReadMetaBlock("Name");
  ReadMetaBlock("Condition");
  return true;
}

// Parses one block cut from the source text as a small XML document of its own. A block that is
// absent, or whose tags stand on different lines, leaves the effect unchanged.
void Effect::ReadMetaBlock(const std::string& blockName) {
  const std::string& source = metaText.GetSource();
  std::string open = "<" + blockName + ">", close = "</" + blockName + ">";
  size_t end = 0;
  size_t at = FindOneLineBlock(source, 0, open, close, end);
  if (at == std::string::npos) return;
  TiXmlDocument document;
  ParseXmlText(&document, source.substr(at, end - at), TIXML_DEFAULT_ENCODING);
  if (blockName == "Name") {
    name = GetElementText(document.RootElement());
  } else if (blockName == "Condition") {
    if (const TiXmlElement* root = document.RootElement()) {
      EffectLoader loader;
      loader.SetEffect(this);
      loader.ReadCondition(root);
    }
  } else {
    LogPrintf(g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
  }
  size_t secondEnd = 0;
  // Searches on from the end of the first block. Only the first is used; a second Condition block
  // is logged, a second Name block is passed over silently.
  if (FindOneLineBlock(source, end, open, close, secondEnd) != std::string::npos && blockName == "Condition")
    LogPrintf(g_Log, "Error: second %s block in meta effect \n", "Condition");
}

// Rebuilds the techniques from the current result of metaText, so that text must be updated first.
// Both lists are emptied beforehand so that a reload replaces the old entries. Loader messages are
// logged but do not stop the effect from being marked compiled.
void Effect::Load() {
  EffectLoader loader;
  conditionTextures.clear();
  techniques.clear();
  const std::string& text = metaText.GetResult();
  loader.LoadFromText(text.data(), text.size(), this);
  if (!loader.GetMessages().empty()) {
    LogPrintf(g_Log, "Messages on load meta effect %s:\n", name.c_str());
    for (const std::string& m : loader.GetMessages()) LogPrintf(g_Log, "%s\n", m.c_str());
  }
  isCompiled = true;
}

// Brings a meta effect up to date before use, and does nothing for null or for an ordinary effect.
// If the text is stale, isCompiled is cleared, the text is updated with the given variables and
// Load runs; if it is current and compiled, no work is done. A null map counts as an empty one.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const std::map<std::string, const int*>* variables) {
  if (!effect || !effect->IsMeta()) return;
  if (!effect->metaText.IsUpToDate()) {
    effect->isCompiled = false;
    static const std::map<std::string, const int*> kNone;
    const std::set<std::string>& missing = effect->metaText.Update(variables ? *variables : kNone);
    // Missing variables are only logged; the load below still goes ahead with the text as it is.
    if (!missing.empty()) LogPrintf(g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
  }
  if (!effect->isCompiled) effect->Load();
}
