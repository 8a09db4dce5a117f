// Built-in fixed-function effects for drawing that does not go through a
// material (particles, halos): a compact brace text of techniques and passes,
// parsed once per class, validated on the device, the first valid technique
// kept class-wide; named placeholders become variables filled from the
// effect object's texture maps before a pass is applied.
#pragma once

#include <d3d9.h>

#include <istream>
#include <set>
#include <string>
#include <vector>

class Map;
class DiffuseMap;
class EnvironmentMap;

// ---- Pass entries --------------------------------------------------------------------------

struct RenderStateEntry {
  D3DRENDERSTATETYPE state;
  DWORD value;
  bool operator==(const RenderStateEntry&) const = default;
};

struct TextureStageStateEntry {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE type;
  DWORD value;
  bool operator==(const TextureStageStateEntry&) const = default;
};

struct SamplerStateEntry {
  DWORD sampler;
  D3DSAMPLERSTATETYPE type;
  DWORD value;
  bool operator==(const SamplerStateEntry&) const = default;
};

struct TextureEntry {
  DWORD stage;
  IDirect3DBaseTexture9* texture;  // not owned, may be null
  bool operator==(const TextureEntry&) const = default;
};

class CControlPass {
 public:
  // Each returns the entry's index: an index other than -1 overwrites that
  // entry; -1 reuses an equal entry or appends a new one.
  int SetRenderState(D3DRENDERSTATETYPE state, DWORD value, int index);
  int SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, int index);
  // Reuses an equal entry or appends.
  int AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  int SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, int index);
  int SetTexture(DWORD stage, IDirect3DBaseTexture9* texture, int index);

  int GetNumTextures() const { return (int)m_Textures.size(); }
  // States through the device state cache, textures on `device` directly.
  void Apply(IDirect3DDevice9* device) const;

  std::vector<RenderStateEntry> m_RenderStates;
  std::vector<TextureStageStateEntry> m_TextureStageStates;
  std::vector<SamplerStateEntry> m_SamplerStates;
  std::vector<TextureEntry> m_Textures;
};

// ---- Variables -----------------------------------------------------------------------------

// One entry of one pass whose value is set after parsing.
struct CVariable {
  CVariable(std::string name, int pass, int entry) : m_Name(std::move(name)), m_Pass(pass), m_Entry(entry) {}
  virtual ~CVariable() = default;
  // 0 texture, 1 texture-stage or sampler state, 2 render state.
  virtual int GetKind() const = 0;
  // A new copy of the same class, owned by the caller.
  virtual CVariable* Clone() const = 0;

  std::string m_Name;  // as written, case kept
  int m_Pass;
  int m_Entry;  // index into the pass list of the variable's kind
};

struct CVariableTexture : CVariable {
  CVariableTexture(std::string name, int pass, int entry, DWORD stage)
      : CVariable(std::move(name), pass, entry), m_Stage(stage) {}
  int GetKind() const override { return 0; }
  CVariable* Clone() const override { return new CVariableTexture(*this); }
  DWORD m_Stage;
};

struct CVariableTextureStageState : CVariable {
  CVariableTextureStageState(std::string name, int pass, int entry, D3DTEXTURESTAGESTATETYPE type, DWORD stage,
                             DWORD value)
      : CVariable(std::move(name), pass, entry), m_Type(type), m_Stage(stage), m_Value(value) {}
  int GetKind() const override { return 1; }
  CVariable* Clone() const override { return new CVariableTextureStageState(*this); }
  D3DTEXTURESTAGESTATETYPE m_Type;
  DWORD m_Stage;
  DWORD m_Value;
};

struct CVariableSamplerState : CVariable {
  CVariableSamplerState(std::string name, int pass, int entry, D3DSAMPLERSTATETYPE type, DWORD sampler, DWORD value)
      : CVariable(std::move(name), pass, entry), m_Type(type), m_Sampler(sampler), m_Value(value) {}
  int GetKind() const override { return 1; }
  CVariable* Clone() const override { return new CVariableSamplerState(*this); }
  D3DSAMPLERSTATETYPE m_Type;
  DWORD m_Sampler;
  DWORD m_Value;
};

struct CVariableRenderState : CVariable {
  CVariableRenderState(std::string name, int pass, int entry, D3DRENDERSTATETYPE state, DWORD value)
      : CVariable(std::move(name), pass, entry), m_State(state), m_Value(value) {}
  int GetKind() const override { return 2; }
  CVariable* Clone() const override { return new CVariableRenderState(*this); }
  D3DRENDERSTATETYPE m_State;
  DWORD m_Value;
};

// The first variable of that exact name, or null.
CVariable* FindControlVariable(const std::string& name, const std::vector<CVariable*>& variables);

// ---- Techniques ----------------------------------------------------------------------------

class CControlTechnique {
 public:
  CControlTechnique() = default;
  CControlTechnique(const CControlTechnique& other);
  CControlTechnique& operator=(const CControlTechnique& other);
  ~CControlTechnique();

  // Every pass applied and checked with ValidateDevice; a pass binding more
  // textures than the device samples at once fails without being applied.
  bool Validate(IDirect3DDevice9* device);
  void ApplyPass(IDirect3DDevice9* device, int pass) const;
  int GetNumPasses() const { return (int)m_Passes.size(); }
  const std::string& GetName() const { return m_Name; }
  bool IsComplete() const { return m_Complete; }

  // Index of the first variable of that name, or the variable count.
  int GetVariableIndex(const std::string& name) const;
  // The variable at `index`, or the one found by name when `index` is -1.
  CVariable* GetVariable(const std::string& name, int index) const;
  // Rewrite the variable's entry; an index at or beyond the count does nothing.
  void SetVariableValue(int index, DWORD value);
  void SetVariableTexture(int index, IDirect3DBaseTexture9* texture);
  // False when the name is missing or of the other kind.
  bool SetValueByName(const std::string& name, DWORD value);
  bool SetTextureByName(const std::string& name, IDirect3DBaseTexture9* texture);

  std::vector<CControlPass> m_Passes;
  std::vector<CVariable*> m_Variables;  // owned
  std::string m_Name;
  bool m_Complete = false;
};

// The techniques of one text, during a class's compile step.
class CTechniqueList {
 public:
  // Parses every "tech" block; returns the error texts of the techniques that
  // failed, each followed by a line break.
  std::string Compile(std::istream& text);
  void ExcludeTechnique(const std::string& name) { m_Excluded.insert(name); }
  // A copy of the first technique (in text order) that is complete, valid on
  // the device and not excluded; an empty technique when none is.
  CControlTechnique SelectTechnique(IDirect3DDevice9* device);

  std::vector<CControlTechnique> m_Techniques;
  std::set<std::string> m_Excluded;
};

// Parses the technique after the keyword "tech"; "" on success, else the
// error text. The technique keeps what it received and stays incomplete.
std::string ControlEffectTechniqueParser(CControlTechnique& technique, std::istream& text);
// The next token of a technique text; empty at the end.
std::string ReadControlToken(std::istream& text);
int CompareNoCase(const std::string& a, const std::string& b);
std::string ToUpperCopy(const std::string& s);
// Sets no texture on stages 0 to 3.
void ClearStageTextures(IDirect3DDevice9* device);

// ---- Name tables ---------------------------------------------------------------------------

struct StateNameEntry {
  std::string name;  // upper case
  int state;
};
struct StateValueEntry {
  std::string name;  // upper case
  int filter;        // the state number it applies to, -1 for any
  DWORD value;
};
const std::vector<StateNameEntry>& RenderStateNames();
const std::vector<StateNameEntry>& TextureStageStateNames();
// Upper-case name -> sampler state; -1 when absent.
int FindSamplerStateName(const std::string& upperName);
const std::vector<StateValueEntry>& StateValueNames();
// -1 when the upper-cased name is in no table of its kind.
int FindRenderStateName(const std::string& upperName);
int FindTextureStageStateName(const std::string& upperName);
// The first value entry of that name that applies to `state`; false when none.
bool FindStateValue(const std::string& upperName, int state, DWORD* value);

// ---- Effects -------------------------------------------------------------------------------

class CControlEffect {
 public:
  virtual ~CControlEffect() = default;
  // Fills the class's variables from this object's maps and applies pass
  // `pass` (below GetNumPasses) of the class's technique; nothing without one.
  virtual void Apply(IDirect3DDevice9* device, int pass) = 0;
  // The pass count of the class's technique; 0 when none was selected.
  virtual int GetNumPasses() = 0;
};

// Textured quads: texture x vertex colour, alpha x the map's opacity.
class CDiffuseEffect : public CControlEffect {
 public:
  CDiffuseEffect(IDirect3DDevice9* device, DiffuseMap* diffuse);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  static DWORD s_DiffStage;
  static int s_ATF, s_Diff, s_DTCC;
};

class CDiffuseAlphaEffect : public CControlEffect {
 public:
  CDiffuseAlphaEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* alpha);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  Map* m_pAlpha;
  static DWORD s_DiffStage, s_AlphaStage;
  static int s_ATF, s_Diff, s_Alpha, s_DTCC, s_ATCC;
};

class CDiffuseLightEffect : public CControlEffect {
 public:
  CDiffuseLightEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* light);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  Map* m_pLight;
  static DWORD s_DiffStage, s_LightStage;
  static int s_ATF, s_Diff, s_Light, s_DTCC, s_LTCC;
};

class CDiffuseEnvironmentEffect : public CControlEffect {
 public:
  CDiffuseEnvironmentEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, EnvironmentMap* environment);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  EnvironmentMap* m_pEnvironment;
  static DWORD s_DiffStage, s_EnvStage;
  static int s_ATF, s_Diff, s_Env, s_DTCC;
};

class CEnvironmentEffect : public CControlEffect {
 public:
  CEnvironmentEffect(IDirect3DDevice9* device, EnvironmentMap* environment);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  EnvironmentMap* m_pEnvironment;
  static DWORD s_EnvStage;
  static int s_Env;
};

class CDiffuseEnvironmentAlphaEffect : public CControlEffect {
 public:
  CDiffuseEnvironmentAlphaEffect(IDirect3DDevice9* device, Map* diffuse, EnvironmentMap* environment,
                                 Map* environmentAlpha);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  Map* m_pDiffuse;
  EnvironmentMap* m_pEnvironment;
  Map* m_pEnvironmentAlpha;
  static DWORD s_DiffStage, s_EnvAlphaStage, s_EnvStage;
  static int s_Env, s_Diff, s_DTCC, s_EnvAlpha, s_EATCC, s_ATF;
};

class CDiffuseProjectionEffect : public CControlEffect {
 public:
  CDiffuseProjectionEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* projection);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  Map* m_pProjection;
  static DWORD s_DiffStage, s_ProjectionStage;
  static int s_ATF, s_Diff, s_Projection, s_DTCC;
};

class CAlphaProjectionEffect : public CControlEffect {
 public:
  CAlphaProjectionEffect(IDirect3DDevice9* device, Map* alpha, Map* projection);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  Map* m_pAlpha;
  Map* m_pProjection;
  static DWORD s_AlphaStage, s_ProjectionStage;
  static int s_Alpha, s_Projection, s_DTCC, s_ATF;
};

class CProjectionEffect : public CControlEffect {
 public:
  CProjectionEffect(IDirect3DDevice9* device, Map* projection);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  Map* m_pProjection;
  static DWORD s_ProjectionStage;
  static int s_Projection;
};

class CDiffuseProjectionEnvironmentAlphaEffect : public CControlEffect {
 public:
  CDiffuseProjectionEnvironmentAlphaEffect(IDirect3DDevice9* device, Map* diffuse, Map* projection,
                                           EnvironmentMap* environment, Map* environmentAlpha);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  Map* m_pDiffuse;
  Map* m_pProjection;
  EnvironmentMap* m_pEnvironment;
  Map* m_pEnvironmentAlpha;
  static DWORD s_DiffStage, s_ProjectionStage, s_EnvAlphaStage, s_EnvStage;
  static int s_Env, s_Diff, s_DTCC, s_Projection, s_EnvAlpha, s_EATCC, s_ATF;
};

class CDiffuseLightEnvironmentEffect : public CControlEffect {
 public:
  CDiffuseLightEnvironmentEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* light,
                                 EnvironmentMap* environment);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  Map* m_pLight;
  EnvironmentMap* m_pEnvironment;
  static DWORD s_DiffStage, s_LightStage, s_EnvStage;
  static int s_ATF, s_Env, s_Diff, s_DTCC, s_Light, s_LightTCI;
};

class CDiffuseLightProjectionEffect : public CControlEffect {
 public:
  CDiffuseLightProjectionEffect(IDirect3DDevice9* device, DiffuseMap* diffuse, Map* light, Map* projection);
  void Apply(IDirect3DDevice9* device, int pass) override;
  int GetNumPasses() override;

  static const char* const s_TechniqueText;
  static CControlTechnique s_Technique;

 private:
  DiffuseMap* m_pDiffuse;
  Map* m_pLight;
  Map* m_pProjection;
  static DWORD s_DiffStage, s_ProjectionStage, s_LightStage;
  static int s_ATF, s_Diff, s_DTCC, s_Light, s_LTCC, s_Projection;
};
