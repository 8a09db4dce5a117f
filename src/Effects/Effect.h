// The effect model: typed variables shared between a technique's table and
// its passes, passes of Direct3D 9 state assignments, techniques and effects.
// Applying a pass goes through the device state cache; it looks nothing up
// and allocates nothing, since it runs for every drawn part in every frame.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Effects/LuaMetaText.h"

namespace ScenePack {
class Color;
class Matrix;
}  // namespace ScenePack

class Material;
class TuningControl;

typedef D3DXVECTOR4 float4;

// ---- EffectVariable ---------------------------------------------------------

class EffectVariable {
 public:
  enum Type {
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
  };

  // All values zero, the matrix identity, the type undefined.
  EffectVariable(const std::string& name = std::string(), const std::string& effectName = std::string());
  EffectVariable(const EffectVariable&) = default;
  // Copies every field, the array pointers included (the arrays stay with their owner).
  EffectVariable& operator=(const EffectVariable&) = default;

  // Typed setters: the first one fixes the type; a setter of another kind later changes nothing.
  void SetDWORD(DWORD v);
  void SetVector(const float4& v);
  void SetMatrix(const D3DXMATRIX& m);
  void SetTexture(IDirect3DBaseTexture9* t);
  // Points at a caller-owned array; a count above the capacity is logged and cut to it.
  void SetMatrixArray(const D3DXMATRIX* array, unsigned count);
  void SetVectorArray(const float4* array, unsigned count);

  Type GetType() const { return type; }
  const std::string& GetName() const { return name; }
  DWORD GetDWORD() const { return value; }
  // Address of the 32-bit value, as the Lua variable map reads it.
  const int* GetValueAddress() const { return reinterpret_cast<const int*>(&value); }
  const float* GetVector() const { return &vector.x; }
  const float* GetMatrix() const { return &matrix._11; }
  IDirect3DBaseTexture9* const* GetTexture() const { return &texture; }
  const D3DXMATRIX* GetMatrixArray() const { return matrixArray; }
  unsigned GetMatrixArrayCount() const { return matrixArrayCount; }
  const float4* GetVectorArray() const { return vectorArray; }
  unsigned GetVectorArrayCount() const { return vectorArrayCount; }
  unsigned GetCapacity() const { return capacity; }
  // The owning effect's name, used only in messages.
  void SetEffectName(const char* n) { effectName = n ? n : ""; }
  // Largest array length accepted (set by the loader for array constants).
  void SetCapacity(unsigned c) { capacity = c; }

  // Writes the value to the log, one log call per line.
  void Dump() const;

  DWORD value = 0;
  float4 vector{0, 0, 0, 0};
  D3DXMATRIX matrix;
  IDirect3DBaseTexture9* texture = nullptr;  // not owned
  Type type = TVUndefined;
  std::string name;
  std::string effectName;
  const D3DXMATRIX* matrixArray = nullptr;
  unsigned matrixArrayCount = 0;
  const float4* vectorArray = nullptr;
  unsigned vectorArrayCount = 0;
  unsigned capacity = 0;
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;

// ---- Pass -------------------------------------------------------------------

// Registers written per constant: Float4 1, Matrix 4, MatrixArray count x 4,
// MatrixArray4x3 and Float4Array one per float4 of the variable's array.
enum class ShaderConstantType : int {
  Float4 = 0,
  Matrix = 1,
  MatrixArray = 2,
  MatrixArray4x3 = 3,
  Float4Array = 4,
};

enum class VertexComponent : int {
  Position = 0,
  Normal = 1,
  TexCoord = 2,
  Tangent = 3,
  Binormal = 4,
};
constexpr int kVertexComponentCount = 5;

// A counted reference to a COM interface (shaders, declarations).
template <class T>
class EffectComRef {
 public:
  EffectComRef() = default;
  explicit EffectComRef(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  EffectComRef(const EffectComRef& o) : EffectComRef(o.m_p) {}
  EffectComRef& operator=(const EffectComRef& o) {
    if (o.m_p) o.m_p->AddRef();
    if (m_p) m_p->Release();
    m_p = o.m_p;
    return *this;
  }
  ~EffectComRef() {
    if (m_p) m_p->Release();
  }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

struct TextureStageStateBinding {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE type;
  EffectVariablePtr variable;
};
struct SamplerStateBinding {
  DWORD sampler;
  D3DSAMPLERSTATETYPE type;
  EffectVariablePtr variable;
};
struct RenderStateBinding {
  D3DRENDERSTATETYPE state;
  EffectVariablePtr variable;
};
struct TextureBinding {
  DWORD stage;
  EffectVariablePtr variable;
};
struct TransformBinding {
  D3DTRANSFORMSTATETYPE state;
  EffectVariablePtr variable;
};
struct PixelShaderChoice {
  DWORD matchValue = 0;
  EffectVariablePtr matchVariable;  // empty: always matches
  EffectComRef<IDirect3DPixelShader9> shader;
};
struct VertexShaderChoice {
  DWORD matchValue = 0;
  EffectVariablePtr matchVariable;  // empty: always matches
  EffectComRef<IDirect3DVertexShader9> shader;
  EffectComRef<IDirect3DVertexDeclaration9> declaration;
};
struct ShaderConstantBinding {
  DWORD startRegister;
  ShaderConstantType type;
  EffectVariablePtr variable;
  unsigned arraySize;  // as declared; the registers written come from the variable
};

class Technique;
struct TechniqueVariableEntry;

class Pass {
 public:
  // Append an entry bound to `variable`; an empty one gets a local variable holding `value`.
  // Stages and samplers from 8 on and states beyond the state cache are not added.
  void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, const EffectVariablePtr& variable);
  void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, const EffectVariablePtr& variable);
  void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable);
  // An empty variable gives a local texture variable holding null.
  void AddTexture(DWORD stage, const EffectVariablePtr& variable);
  // An empty variable gives a local untyped variable with the identity matrix.
  void AddTransform(D3DTRANSFORMSTATETYPE state, const EffectVariablePtr& variable);
  // A constant bound to a named variable.
  void AddPixelShaderConstant(DWORD startRegister, ShaderConstantType type, const EffectVariablePtr& variable,
                              unsigned arraySize);
  void AddVertexShaderConstant(DWORD startRegister, ShaderConstantType type, const EffectVariablePtr& variable,
                               unsigned arraySize);
  // A literal constant: a local copy of `literal` (array size 0).
  void AddPixelShaderConstant(DWORD startRegister, ShaderConstantType type, const EffectVariable& literal);
  void AddVertexShaderConstant(DWORD startRegister, ShaderConstantType type, const EffectVariable& literal);
  // A shader alternative; the entry holds its own reference on each interface.
  void AddPixelShader(IDirect3DPixelShader9* shader, DWORD matchValue, const EffectVariablePtr& matchVariable);
  void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD matchValue,
                       const EffectVariablePtr& matchVariable);
  // Sets the flag of every listed component ("Position", "Normal", ...); unknown names set Position.
  void SetVertexComponents(const std::vector<std::string>& semantics);
  // The pass's vertex declaration reads tangents.
  bool NeedsTangents() const { return vertexComponents[(int)VertexComponent::Tangent]; }
  bool HasVertexComponent(VertexComponent c) const { return vertexComponents[(int)c]; }
  // Re-points entries whose variable name is in `variables` at that table's variable.
  void RebindVariables(const std::unordered_map<std::string, TechniqueVariableEntry>& variables);
  // Sends the pass to the device through the device state cache.
  void Apply() const;
  // Empties every list and clears the component flags.
  void Clear();

  std::vector<TextureStageStateBinding> textureStageStates;
  std::vector<SamplerStateBinding> samplerStates;
  std::vector<RenderStateBinding> renderStates;
  std::vector<TextureBinding> textures;
  std::vector<TransformBinding> transforms;
  std::vector<PixelShaderChoice> pixelShaders;
  std::vector<VertexShaderChoice> vertexShaders;
  std::vector<ShaderConstantBinding> pixelShaderConstants;
  std::vector<ShaderConstantBinding> vertexShaderConstants;
  std::array<bool, kVertexComponentCount> vertexComponents{};
};

// ---- Technique --------------------------------------------------------------

// A named variable with the tuning-value names of its x, y, z, w (empty: not tunable).
struct TechniqueVariableEntry {
  EffectVariablePtr variable;
  std::array<std::string, 4> tuningNames;
};

class Technique {
 public:
  typedef TechniqueVariableEntry VariableEntry;
  typedef std::function<void(Technique&)> ApplyCallback;

  // Takes a new id.
  Technique();
  // Copies with variables of its own (passes rebound to them) and a new id.
  Technique(const Technique& other);
  Technique& operator=(const Technique& other);
  ~Technique();

  // The entry of `name`, created (with an empty variable of this effect) when missing.
  VariableEntry& GetVariable(const std::string& name);
  // Creates the entry when missing (an existing one keeps its tuning names) and records the pass's use.
  void DeclareVariable(const std::string& name, int passIndex, const std::array<std::string, 4>& tuningNames = {});
  void DeclareVariable(const std::string& name, int passIndex, const std::string& paramX, const std::string& paramY,
                       const std::string& paramZ, const std::string& paramW);
  // Some pass refers to the variable.
  bool IsVariableUsed(const std::string& name) const;
  // Pass `passIndex` refers to the variable.
  bool IsVariableUsedInPass(int passIndex, const std::string& name) const;

  // By-name setters: never create; a missing name is logged.
  void SetDWORD(const std::string& name, DWORD value);
  void SetVector(const std::string& name, const float4& value);
  void SetMatrix(const std::string& name, const D3DXMATRIX& value);
  void SetTexture(const std::string& name, IDirect3DBaseTexture9* value);
  void SetMatrixArray(const std::string& name, const D3DXMATRIX* array, unsigned count);
  void SetVectorArray(const std::string& name, const float4* array, unsigned count);

  void SetName(const std::string& n) { name = n; }
  std::string GetName() const { return name; }
  // Also names the effect in every variable of the table.
  void SetEffectName(const char* n);
  const std::string& GetEffectName() const { return effectName; }
  int GetId() const { return id; }

  // Appends a copy of the pass.
  void AddPass(const Pass& pass) { passes.push_back(pass); }
  int GetNumPasses() const { return (int)passes.size(); }
  Pass& GetPass(int index) { return passes[index]; }
  const Pass& GetPass(int index) const { return passes[index]; }
  // Runs the pre-apply callback, then applies pass `index` when it exists.
  void ApplyPass(int index);
  // Some pass needs tangents.
  bool NeedsTangents() const;
  // Empties name, passes and tables and takes a new id; effect name and callback stay.
  void Clear();

  // Binds every tunable vector component to prefix + its tuning name; the
  // material form writes the technique the material has selected when the value changes.
  void RegisterTuningValues(Material* target, TuningControl& tuning, const std::string& prefix);
  void RegisterTuningValues(TuningControl& tuning, const std::string& prefix);
  // The common form: `current` gives the technique to write at the time of the change (null: none).
  void RegisterTuningValues(const std::function<Technique*()>& current, TuningControl& tuning,
                            const std::string& prefix);
  void SetApplyCallback(const ApplyCallback& callback) { preApply = callback; }
  // Writes every variable with its value to the log.
  void DumpVariables() const;

  int id;
  std::vector<Pass> passes;
  std::unordered_map<std::string, VariableEntry> variables;
  std::unordered_map<std::string, std::set<int>> variableUsage;
  std::string name;
  std::string effectName;
  ApplyCallback preApply;
};

// ---- Effect -----------------------------------------------------------------

struct ConditionTexture {
  std::string name;
  std::string type;
};

class Effect {
 public:
  Effect();
  Effect(const Effect&) = default;
  Effect& operator=(const Effect&) = default;
  ~Effect();

  // Appends a copy and gives it (and its variables) this effect's name.
  void AddTechnique(const Technique& technique);
  int GetNumTechniques() const { return (int)techniques.size(); }
  // No range check: `index` must be below GetNumTechniques.
  Technique& GetTechnique(int index) { return techniques[index]; }
  const Technique& GetTechnique(int index) const { return techniques[index]; }

  std::string GetName() const { return name; }
  void SetName(const std::string& n) { name = n; }
  std::string GetFileName() const { return fileName; }
  void SetFileName(const std::string& n) { fileName = n; }

  // A null type is stored as "".
  void AddConditionTexture(const char* textureName, const char* type);
  // Appends the name of every condition texture, in order.
  void GetConditionTextures(std::vector<std::string>& out) const;
  const std::vector<ConditionTexture>& GetConditionTextureList() const { return conditionTextures; }
  // Same length, and every condition texture occurs in `textures`.
  bool MatchesCondition(const std::vector<std::string>& textures) const;
  // The first technique whose passes all validate on the device; the shared
  // empty technique (logged) when none does.
  Technique& FindValidTechnique();

  bool IsMeta() const { return isMeta; }
  bool IsCompiled() const { return isCompiled; }
  // Clears the compiled flag.
  void Invalidate() { isCompiled = false; }
  CLuaMetaText& GetMetaText() { return metaText; }
  const CLuaMetaText& GetMetaText() const { return metaText; }

  // Parses `text` as XML and loads it; true when both succeed.
  bool LoadFromXmlText(const std::string& text);
  // Takes the file text; true when it holds a Lua block (the effect becomes a
  // meta effect with the Name and one-line Condition read from the text).
  bool SetMetaText(const char* text, size_t length);
  // Reads the one-line "Name" or "Condition" element of the meta text without running Lua.
  void ReadMetaBlock(const std::string& blockName);
  // Builds the techniques from the expanded meta text; the effect counts as compiled afterwards.
  void Load();
  // Drops the techniques (the loader's start of a compile).
  void ClearTechniques() { techniques.clear(); }
  void ClearConditionTextures() { conditionTextures.clear(); }

  std::vector<Technique> techniques;
  std::string name;
  std::vector<ConditionTexture> conditionTextures;
  CLuaMetaText metaText;
  bool isMeta = false;
  bool isCompiled = false;
  std::string fileName;
};

// Expands and compiles a meta effect with `variables` (null: none); nothing for a plain effect.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const std::map<std::string, const int*>* variables);

// ---- Scene-pack helpers -----------------------------------------------------

// The four floats r, g, b, a.
D3DCOLORVALUE ColorValueFromScenePack(const ScenePack::Color& color);
// Copies the matrix's values, at most 16, into `out`; returns `out`.
float* CopyMatrixValues(float* out, const ScenePack::Matrix& matrix);
