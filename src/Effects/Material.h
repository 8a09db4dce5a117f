// A surface description of the scene pack: colours and power, two-sided flag,
// alpha reference, up to eleven texture maps and JSON user properties. It
// chooses the effect whose Condition equals its map kinds, keeps its own copy
// (meta effects expanded with its static variables and cached by the effect
// manager), and applies the technique pass by pass while a part is drawn.
#pragma once

#include <d3d9.h>

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Effects/EffectManager.h"
#include "Effects/MaterialEffect.h"

class Scene;
class TuningControl;
namespace ScenePack {
class Material;
}

// An integer that can change the text of a meta effect.
struct StaticVariable {
  EffectVariablePtr variable;  // may be empty
  bool used = false;           // the current meta effect reads it
  int value = 0;
};

class Material : public EffectUpdateObserver {
 public:
  // White diffuse and ambient, two-sided, no maps.
  Material();
  // From a pack record; its texture maps are loaded (through the scene's
  // texture cache). Invalid JSON metadata throws the JSON library's error.
  Material(const ScenePack::Material& record, const TextureImageTable& images, Scene* scene);
  // A copy of `source` under `newName`, dirty, with its own slot table.
  Material(const Material& source, const std::string& newName);
  // Copies every field; the slot table and bindings still refer to `other`.
  Material& operator=(const Material& other);
  ~Material() override;

  // Marks the material for rebuilding when it uses the reloaded effect.
  void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

  std::string GetName() const { return m_Name; }
  void SetName(const std::string& name) { m_Name = name; }
  // The colours handed to SetMaterial before every pass.
  D3DMATERIAL9& GetD3DMaterial() { return m_Material; }
  const D3DMATERIAL9& GetD3DMaterial() const { return m_Material; }
  bool IsTwoSided() const { return m_TwoSided != 0; }
  void SetTwoSided(bool twoSided) { m_TwoSided = twoSided ? 1 : 0; }

  Map* GetDiffuseMap() { return m_EffectState.GetDiffuseMap(); }
  Map* GetDiffuse2Map() { return m_EffectState.GetDiffuse2Map(); }
  Map* GetDiffuse3Map() { return m_EffectState.GetDiffuse3Map(); }
  Map* GetAlphaMap() { return m_EffectState.GetAlphaMap(); }
  Map* GetLightMap() { return m_EffectState.GetLightMap(); }
  Map* GetEnvironmentMap() { return m_EffectState.GetEnvironmentMap(); }
  Map* GetEnvironmentAlphaMap() { return m_EffectState.GetEnvironmentAlphaMap(); }
  Map* GetProjectionMap() { return m_EffectState.GetProjectionMap(); }
  Map* GetSpecularMap() { return m_EffectState.GetSpecularMap(); }
  Map* GetBumpMap() { return m_EffectState.GetBumpMap(); }
  // The present flag of a slot (0 to 10).
  bool IsMapPresent(int slot) const { return m_EffectState.m_Slots[slot].present; }
  // Bit i set when slot i is present.
  int GetPresentMapMask() const;
  // A diffuse-alpha or an alpha map is present.
  bool HasAlphaMap() const { return IsMapPresent(MaterialEffect::kDiffuseAlpha) || IsMapPresent(MaterialEffect::kAlpha); }
  void SetMapFrameRate(unsigned framesPerSecond, int slot);
  // Switches the projection slot; a change makes the material dirty.
  void SetProjectionEnabled(bool enabled);
  // Name patterns of the effect and of the ambient effect; both make it dirty.
  void SetEffectPattern(const char* pattern);
  void SetAmbientEffectPattern(const char* pattern);
  const std::string& GetEffectPattern() const { return m_EffectState.m_EffectPattern; }
  void SetAlphaRef(DWORD alphaRef) { m_AlphaRef = alphaRef; }
  DWORD GetAlphaRef() const { return m_AlphaRef; }
  CLocalTimer& GetTimer() { return m_EffectState.GetTimer(); }
  bool IsOmni() const { return m_EffectState.IsOmni(); }
  bool IsDirty() const { return m_Dirty; }
  // The parsed metadata, null when the record had none.
  const nlohmann::json* GetUserProperties() const { return m_pUserProperties.get(); }
  MaterialEffect& GetEffectState() { return m_EffectState; }
  const MaterialEffect& GetEffectState() const { return m_EffectState; }
  const std::map<std::string, StaticVariable>& GetStaticVariables() const { return m_StaticVariables; }

  // Stores a static integer; a changed value that the meta effect reads makes
  // the material dirty.
  void SetIntVariable(const char* name, int value);
  // Writes the name and the present maps to the log.
  void Dump();

  // Selects the effect, applies the user properties, compiles, selects the technique.
  void RebuildEffect();
  // Rebuilds when dirty; sets the material, cull mode and alpha reference and
  // applies pass `pass`. E_FAIL, with nothing applied, without a valid technique.
  HRESULT ApplyPass(IDirect3DDevice9* device, int pass);
  // Rebuilds when dirty; the pass count, 0 without a valid technique.
  int GetNumPasses();
  // 1 without a technique; N, or ambient passes + N x enabled lights for a
  // per-light technique. Neither rebuilds nor checks validity.
  int CountTechniquePasses() const;
  // Rebuild when dirty; null without a valid technique.
  Technique* GetTechnique();
  Technique* GetAmbientTechnique();
  // The selected technique reads tangents (no rebuild).
  bool NeedsTangents() const;
  // Binds the technique's tunable values under `prefix` (rebuilds when dirty).
  void RegisterTuningValues(TuningControl* tuning, const std::string& prefix);
  // Takes the first technique of that name, with fresh bindings.
  void SetTechniqueByName(const char* name);

  // Steps of the rebuild.
  void ParseUserProperties();
  void CompileMetaEffect();
  // Every static value into the technique's variable of the same name.
  void BindStaticVariables();

 protected:
  void Construct();

  D3DMATERIAL9 m_Material;
  std::string m_Name;
  int m_TwoSided = 1;
  MaterialEffect m_EffectState;
  DWORD m_AlphaRef = 0;
  std::map<std::string, StaticVariable> m_StaticVariables;
  std::map<std::string, const int*> m_StaticBindings;
  bool m_Dirty = true;
  std::unique_ptr<nlohmann::json> m_pUserProperties;
};
