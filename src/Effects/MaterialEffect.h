// The effect state of one material: its eleven map slots, its own copy of
// the selected effect and technique, the variables bound to engine values
// (matrices, eye, lights, fog, time) and to the maps, the ambient technique
// of per-light ("OmniPass") techniques, and the pass layout that follows the
// lights bound for the frame.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/MapVariables.h"
#include "Graphics/TexMap.h"
#include "Utils/Timer.h"

class CDeviceStateManager;
class Material;
class Scene;
namespace ScenePack {
class Material;
}

struct MapSlot {
  std::string name;
  Map* map = nullptr;  // never null once the table is built
  bool present = false;
};

// The engine values a technique's variables can carry, one per name of the
// engine variable table.
enum class EngineValue : int {
  WorldViewProjectionMatrix,
  ViewProjectionMatrix,
  WorldViewMatrix,
  WorldMatrix,
  InverseWorldMatrix,
  InverseTransposeWorldMatrix,
  InverseTransposeWorldViewMatrix,
  InverseTransposeViewMatrix,
  ProjectionMatrix,
  ViewMatrix,
  EyePosition,
  TextureFactor,
  NormalizationCubeMap,
  MaterialDiffuse,
  EnvironmentType,
  SpecularType,
  Ambient,
  AmbientColor,
  FogColor,
  FogDensity,
  FogLinearParameters,
  FogParams,
  DepthBias,
  ClipPlane,
  Time,
  LightPosition,
  LightRangeValues,
  LightMaterialAmbient,
  LightMaterialDiffuse,
  LightMaterialSpecular,
  LightRange,
  LightDirection,
  ShaderLightParameters,
};

struct EngineBinding {
  EffectVariablePtr variable;
  EngineValue kind;
};

// The 33 engine variable names, in name order.
const std::map<std::string, EngineValue>& EngineVariableTable();

class MaterialEffect {
 public:
  // Slot indices.
  enum {
    kDiffuse = 0,
    kDiffuse2 = 1,
    kDiffuse3 = 2,
    kBump = 3,
    kEnvironment = 4,
    kAlpha = 5,
    kLight = 6,
    kDiffuseAlpha = 7,
    kEnvironmentAlpha = 8,
    kProjection = 9,
    kSpecular = 10,
    kSlotCount = 11,
  };
  // The scratch arrays of the array-valued light variables.
  enum {
    kArrLightRange,
    kArrLightDirection,
    kArrShaderLightParameters,
    kArrLightPosition,
    kArrLightMaterialDiffuse,
    kArrLightMaterialSpecular,
    kArrLightMaterialAmbient,
    kArrLightRangeValues,
    kArrayCount,
  };

  explicit MaterialEffect(Material* owner);
  ~MaterialEffect();
  MaterialEffect(const MaterialEffect&) = delete;
  // Copies every field as it is (maps through Map::operator=); the owner, the
  // slot table, the technique and the bindings still refer to the source
  // until the owning material re-points them.
  MaterialEffect& operator=(const MaterialEffect& other);

  Map* GetDiffuseMap() { return &m_Diffuse; }
  Map* GetDiffuse2Map() { return &m_Diffuse2; }
  Map* GetDiffuse3Map() { return &m_Diffuse3; }
  Map* GetAlphaMap() { return &m_Alpha; }
  Map* GetLightMap() { return &m_Light; }
  Map* GetEnvironmentMap() { return &m_Environment; }
  Map* GetDiffuseAlphaMap() { return &m_DiffuseAlpha; }
  Map* GetEnvironmentAlphaMap() { return &m_EnvironmentAlpha; }
  Map* GetProjectionMap() { return &m_Projection; }
  Map* GetBumpMap() { return &m_Bump; }
  Map* GetSpecularMap() { return &m_Specular; }

  // Eleven entries in slot order; existing present flags are kept.
  void RebuildSlotTable();
  // Loads the record's texture maps into their slots.
  void LoadMaps(const ScenePack::Material& record, const TextureImageTable& images, Scene* scene);

  // The effect of the present map kinds and the name pattern, copied; the
  // failure is logged and the previous selection stays.
  void SelectEffect();
  // The device from the state manager when none yet, then SelectEffect.
  void SelectEffectWithDevice();
  // The effect copy's first technique with its bindings, warmed up once.
  void SelectTechnique();
  // The ambient effect and technique of a per-light technique.
  void SelectAmbientEffect();
  // Variables, then the pass of the technique (or the ambient pass).
  void ApplyPass(int pass);
  void ApplyAmbientPass(CDeviceStateManager* stateManager, int pass);
  // The device light slot of the pass's light, -1 when none.
  int PassLight(int pass) const;
  // The pass of the technique a material pass applies.
  int PassIndexInTechnique(int pass) const;
  // Points `binding` at the coordinate channel of the present slot whose
  // "<slot>TexCoordIndex" is `name`; false when no slot has that name.
  bool ResolveTexCoordIndexVariable(const std::string& name, const int*& binding);

  // Engine and map variables.
  void BindEngineVariables(Technique* technique);
  void UpdateEngineVariables(int light);
  void BindMapVariables();
  void UpdateVariables(int light);
  void BindLightVariables();
  void SetLightVariables(int slot);
  void BindAmbientVariables();

  bool IsStaticSetChanged() const { return m_StaticSetChanged; }
  void ClearStaticSetChanged() { m_StaticSetChanged = false; }
  bool IsTechniqueValid() const { return m_TechniqueValid; }
  void ClearTechniqueValid() { m_TechniqueValid = false; }
  bool IsTexCoordChanged() const { return m_TexCoordChanged; }
  void ClearTexCoordChanged() { m_TexCoordChanged = false; }

  const std::string& GetEffectPattern() const { return m_EffectPattern; }
  CLocalTimer& GetTimer() { return m_Timer; }
  Technique* GetTechnique() const { return m_pTechnique; }
  Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
  Effect* GetAmbientEffect() const { return m_pAmbientEffect; }
  bool IsOmni() const { return m_Omni; }
  void SetOwner(Material* owner) { m_pOwner = owner; }

  // ---- Fields (the owning Material works on them directly) ----
  Effect m_Effect;
  bool m_EffectFound = false;
  bool m_StaticSetChanged = false;
  std::string m_EffectPattern = "Basic.*";
  Technique* m_pTechnique = nullptr;
  IDirect3DDevice9* m_pDevice = nullptr;
  CDeviceStateManager* m_pStateManager;
  Material* m_pOwner;
  CLocalTimer m_Timer;
  std::vector<MapSlot> m_Slots;
  DiffuseMap m_Diffuse;
  DiffuseMap m_Diffuse2;
  DiffuseMap m_Diffuse3;
  AlphaMap m_Alpha{5};
  LightMap m_Light;
  EnvironmentMap m_Environment;
  DiffuseAlphaMap m_DiffuseAlpha;
  AlphaMap m_EnvironmentAlpha{5};
  ProjectionMap m_Projection;
  DiffuseMap m_Bump;
  EnvironmentMap m_Specular;
  std::vector<MapVariables> m_MapVariables;
  std::vector<EngineBinding> m_EngineBindings;
  std::array<EffectVariablePtr, 8> m_LightVariables;
  // Ambient technique: Diffuse, Light, Environment, Bump, EnvironmentAlpha.
  std::array<MapVariables, 5> m_AmbientMapVariables;
  EffectVariablePtr m_AmbientTextureFactor;
  bool m_Omni = false;
  Effect* m_pAmbientEffect = nullptr;
  // Its name, kept apart: a reload destroys the effect the pointer leads to.
  std::string m_AmbientEffectName;
  Technique m_AmbientTechnique;
  std::string m_AmbientEffectPattern = "Basic.*";
  std::array<std::vector<float4>, kArrayCount> m_Arrays;
  bool m_TechniqueValid = false;
  bool m_TexCoordChanged = false;
  std::map<int, int> m_CoordIndexBySlot;
  std::string m_TechniqueName;
};

// Map ids of pack texture-map type names: "Diffuse" 0 ... "Specular" 10, other 11.
int MapIdFromTypeName(const std::string& typeName);
// Map kinds to skip while loading (nothing in the player writes the table).
void SetMapKindEnabled(int id, bool enabled);
bool IsMapKindEnabled(int id);
// Light-map records are loaded only while enabled (true at start).
void SetLightMapsEnabled(bool enabled);
bool GetLightMapsEnabled();

// Depth bias of the passes after the first of a per-light material (0.001 at start).
void SetMultipassDepthBias(float value);
float GetMultipassDepthBias();
// Writes expanded meta effects to "CompiledMetaEffects" (off at start).
void SetDumpCompiledMetaEffects(bool enabled);

// The process-wide normalization cube map, null until first bound.
IDirect3DCubeTexture9* GetNormalizationCubeMap();
// Fills the six faces; true when there is nothing to fill.
bool FillNormalizationCubeMap();
// The record of the first enabled of the eight cached light slots.
bool GetFirstEnabledLight(CDeviceStateManager* stateManager, D3DLIGHT9* out);
