/*
 * Turns a material's texture maps into a choice of effect and technique, then applies that
 * technique pass by pass. Loading marks slots as present, and the names of the present slots, with
 * a name pattern, select an effect, which is copied into the material. Selecting a technique then
 * binds its variables and runs its passes once as a warm-up. A technique named "OmniPass" draws
 * ambient passes first and then repeats its own passes for the enabled lights. The calls must come
 * in that order: load, select effect, select technique, apply.
 */
#include "Effects/MaterialEffect.h"

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Light.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

namespace {

// Holds only the kinds that were set explicitly; an id with no entry counts as enabled.
std::map<int, bool>& MapKindTable() {
  static std::map<int, bool> table;
  return table;
}
bool g_LightMapsEnabled = true;
// Read on every pass after the first of a per-light material, so a new value takes effect from the
// next such pass.
float g_MultipassDepthBias = 0.001f;

// Direct3D 9 render states take a DWORD even where the value is a float, so the bits are passed
// unchanged: 1.0f becomes 0x3F800000, not 1. The memcpy does this without breaking the aliasing
// rules.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

bool HoldsTexture(Map& map) { return map.GetFrameCount() > 0; }

}  // namespace

// ---- Process-wide switches ---------------------------------------------------------------

int MapIdFromTypeName(const std::string& typeName) {
  // The index is the returned id and matches the slot enum, so the order must not change. These
  // are the pack's type names, which differ from the slot names: "EnvAlpha" here is
  // "EnvironmentAlpha" in the slot table.
  static const char* const kNames[] = {"Diffuse", "Diffuse2",     "Diffuse3", "Bump",       "Environment", "Alpha",
                                       "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
  for (int i = 0; i < 11; ++i)
    if (typeName == kNames[i]) return i;
  return 11;
}

// Consulted only while maps are loaded; slots already filled keep their textures and flags.
void SetMapKindEnabled(int id, bool enabled) { MapKindTable()[id] = enabled; }
bool IsMapKindEnabled(int id) {
  auto it = MapKindTable().find(id);
  return it == MapKindTable().end() || it->second;
}
void SetLightMapsEnabled(bool enabled) { g_LightMapsEnabled = enabled; }
bool GetLightMapsEnabled() { return g_LightMapsEnabled; }
void SetMultipassDepthBias(float value) { g_MultipassDepthBias = value; }
float GetMultipassDepthBias() { return g_MultipassDepthBias; }

// ---- Construction and copying ------------------------------------------------------------

MaterialEffect::MaterialEffect(Material* owner)
    : m_pStateManager(&CDeviceStateManager::GetInstance()), m_pOwner(owner), m_Timer(GetGlobalTimer(), 1.0f, 0.0f) {
  RebuildSlotTable();
}

MaterialEffect::~MaterialEffect() = default;

// Lists the fields by hand, so a field added to the class is not copied until it is added here
// too.
MaterialEffect& MaterialEffect::operator=(const MaterialEffect& o) {
  if (this == &o) return *this;
  m_Effect = o.m_Effect;
  m_EffectFound = o.m_EffectFound;
  m_StaticSetChanged = o.m_StaticSetChanged;
  m_EffectPattern = o.m_EffectPattern;
  m_pTechnique = o.m_pTechnique;
  m_pDevice = o.m_pDevice;
  m_pStateManager = o.m_pStateManager;
  m_pOwner = o.m_pOwner;
  m_Timer = o.m_Timer;
  // The copied entries still hold the addresses of the source's maps. RebuildSlotTable on this
  // object points them at its own maps and keeps the copied present flags.
  m_Slots = o.m_Slots;
  m_Diffuse = o.m_Diffuse;
  m_Diffuse2 = o.m_Diffuse2;
  m_Diffuse3 = o.m_Diffuse3;
  m_Alpha = o.m_Alpha;
  m_Light = o.m_Light;
  m_Environment = o.m_Environment;
  m_DiffuseAlpha = o.m_DiffuseAlpha;
  m_EnvironmentAlpha = o.m_EnvironmentAlpha;
  m_Projection = o.m_Projection;
  m_Bump = o.m_Bump;
  m_Specular = o.m_Specular;
  m_MapVariables = o.m_MapVariables;
  m_EngineBindings = o.m_EngineBindings;
  m_LightVariables = o.m_LightVariables;
  m_AmbientMapVariables = o.m_AmbientMapVariables;
  m_AmbientTextureFactor = o.m_AmbientTextureFactor;
  m_Omni = o.m_Omni;
  m_pAmbientEffect = o.m_pAmbientEffect;
  m_AmbientEffectName = o.m_AmbientEffectName;
  m_AmbientTechnique = o.m_AmbientTechnique;
  m_AmbientEffectPattern = o.m_AmbientEffectPattern;
  m_Arrays = o.m_Arrays;
  m_TechniqueValid = o.m_TechniqueValid;
  m_TexCoordChanged = o.m_TexCoordChanged;
  m_CoordIndexBySlot = o.m_CoordIndexBySlot;
  m_TechniqueName = o.m_TechniqueName;
  return *this;
}

// The pointer and name arrays must both follow the slot enum. Slot 7, the combined diffuse and
// alpha map, is named "Diffuse" like slot 0, so effect lookup and "DiffuseTexCoordIndex" treat the
// two alike.
void MaterialEffect::RebuildSlotTable() {
  Map* maps[kSlotCount] = {&m_Diffuse,      &m_Diffuse2, &m_Diffuse3,         &m_Bump,       &m_Environment, &m_Alpha,
                           &m_Light,        &m_DiffuseAlpha, &m_EnvironmentAlpha, &m_Projection, &m_Specular};
  static const char* const kNames[kSlotCount] = {"Diffuse", "Diffuse2", "Diffuse3",         "Bump",       "Environment",
                                                 "Alpha",   "Light",    "Diffuse",          "EnvironmentAlpha",
                                                 "Projection", "Specular"};
  m_Slots.resize(kSlotCount);
  for (int i = 0; i < kSlotCount; ++i) {
    m_Slots[i].name = kNames[i];
    m_Slots[i].map = maps[i];
  }
}

// ---- Map loading -------------------------------------------------------------------------

void MaterialEffect::LoadMaps(const ScenePack::Material& record, const TextureImageTable& images, Scene* scene) {
  for (const ScenePack::TextureMap& map : record.texturemap()) {
    const int id = MapIdFromTypeName(map.typename_());
    if (!IsMapKindEnabled(id)) continue;
    // Present follows the frames actually held, so a map that yields none leaves its slot out of
    // effect selection.
    auto load = [&](Map& target, int slot) {
      target.LoadTextures(map, images, scene, std::string());
      m_Slots[slot].present = HoldsTexture(target);
    };
    switch (id) {
      case 0: load(m_Diffuse, kDiffuse); break;
      case 1: load(m_Diffuse2, kDiffuse2); break;
      case 2: load(m_Diffuse3, kDiffuse3); break;
      case 3: load(m_Bump, kBump); break;
      case 4:
        m_Environment.LoadTextures(map, images, scene, std::string());
        // An environment map also counts as present when it has a current texture but no frames.
        m_Slots[kEnvironment].present = HoldsTexture(m_Environment) || m_Environment.GetCurrentTexture() != nullptr;
        break;
      case 5:
        // An alpha record after a diffuse one that asks for it is folded into
        // the diffuse texture.
        if (m_Slots[kDiffuse].present && (m_Diffuse.GetFlags() & 2)) {
          // The diffuse slot is switched off so that only slot 7 supplies the name "Diffuse".
          // Order matters: an alpha record that comes before its diffuse record goes to the
          // separate alpha slot instead.
          m_DiffuseAlpha.LoadTexturesWithAlpha(map, images, scene, &m_Diffuse);
          m_Slots[kDiffuse].present = false;
          m_Slots[kDiffuseAlpha].present = HoldsTexture(m_DiffuseAlpha);
        } else {
          load(m_Alpha, kAlpha);
        }
        break;
      case 6:
        if (g_LightMapsEnabled) load(m_Light, kLight);
        break;
      case 7:
        m_DiffuseAlpha.LoadTexturesWithAlpha(map, images, scene, nullptr);
        m_Slots[kDiffuseAlpha].present = HoldsTexture(m_DiffuseAlpha);
        break;
      case 8: load(m_EnvironmentAlpha, kEnvironmentAlpha); break;
      default:
        LogPrintf(g_Log, "ERROR: material %s, unknown map id %s\n", m_pOwner->GetName().c_str(),
                  map.typename_().c_str());
        break;
    }
  }
}

// ---- Selection ---------------------------------------------------------------------------

void MaterialEffect::SelectEffect() {
  // Only SelectTechnique turns this on again, once it meets an "OmniPass" technique.
  m_Omni = false;
  std::vector<std::string> names;
  for (const MapSlot& slot : m_Slots)
    if (slot.present) names.push_back(slot.name);
  Effect* found = EffectManager::GetInstance()->FindEffectByTextures(names, m_EffectPattern.c_str());
  if (!found) {
    LogPrintf(g_Log, "%s: FAILED to find suitable effect \"%s\" with maps:", m_pOwner->GetName().c_str(),
              m_EffectPattern.c_str());
    for (const std::string& n : names) LogPrintf(g_Log, " %s", n.c_str());
    LogPrintf(g_Log, "\n");
  } else {
    m_EffectFound = true;
    m_StaticSetChanged = true;
    // The technique pointer and bindings pointed into the old copy.
    m_pTechnique = nullptr;
    m_EngineBindings.clear();
    // A copy, so that expanding the meta text for this material leaves the manager's effect
    // unchanged. It has to follow the reset of the technique pointer, which leads into the object
    // overwritten here.
    m_Effect = *found;
    if (m_Effect.IsMeta()) m_Effect.GetMetaText().Split();
    m_TechniqueName.clear();
  }
  // Also cleared when the lookup fails: the earlier effect stays in place, but its technique does
  // not count as valid until SelectTechnique completes.
  m_TechniqueValid = false;
}

void MaterialEffect::SelectEffectWithDevice() {
  if (!m_pDevice) m_pDevice = m_pStateManager->GetDevice();
  SelectEffect();
}

void MaterialEffect::SelectTechnique() {
  if (!m_EffectFound) return;
  // The warm-up below changes device states, so they are saved here; each way out after this point
  // must pop them.
  m_pStateManager->PushStates();
  if (m_Effect.GetNumTechniques() == 0) {
    LogPrintf(g_Log, "Can't find valid technique in selected effect %s\n%s", m_Effect.GetName().c_str(), "");
    m_TechniqueValid = false;
    m_pTechnique = nullptr;
    m_pStateManager->PopStates();
    return;
  }
  m_pTechnique = &m_Effect.GetTechnique(0);
  BindMapVariables();
  m_EngineBindings.clear();
  BindEngineVariables(m_pTechnique);
  if (m_pTechnique->GetName() == "OmniPass") {
    m_Omni = true;
    BindLightVariables();
    // Has to run before the passes are counted, because the count of a per-light technique
    // includes the ambient passes.
    SelectAmbientEffect();
    SceneLights* lights = m_pStateManager->GetLightOwner();
    if (lights && lights->GetBoundLightCount() > 0) SetLightVariables(0);
  } else {
    m_AmbientTechnique.Clear();
  }
  UpdateEngineVariables(0);
  const int passes = m_pOwner->CountTechniquePasses();
  UpdateVariables(0);
  for (int i = 0; i < passes; ++i) m_pTechnique->ApplyPass(i);
  m_TechniqueValid = true;
  m_pStateManager->PopStates();
}

// Bump and environment alpha are requested only together with an environment map. With light and
// bump maps present but no environment, the lookup asks for "Light" alone.
void MaterialEffect::SelectAmbientEffect() {
  std::vector<std::string> names;
  if (m_Slots[kDiffuse].present || m_Slots[kDiffuseAlpha].present) names.push_back("Diffuse");
  if (m_Slots[kLight].present) names.push_back("Light");
  if (m_Slots[kEnvironment].present) {
    names.push_back("Environment");
    if (m_Slots[kBump].present) names.push_back("Bump");
    if (m_Slots[kEnvironmentAlpha].present) names.push_back("EnvironmentAlpha");
  }
  m_pAmbientEffect = EffectManager::GetInstance()->FindEffectByTextures(names, m_AmbientEffectPattern.c_str());
  m_AmbientEffectName = m_pAmbientEffect ? m_pAmbientEffect->GetName() : std::string();
  if (!m_pAmbientEffect) {
    LogPrintf(g_Log, "%s: FAILED to find suitable ambient effect \"%s\" with maps:", m_pOwner->GetName().c_str(),
              m_AmbientEffectPattern.c_str());
    for (const std::string& n : names) LogPrintf(g_Log, " %s", n.c_str());
    LogPrintf(g_Log, "\n");
    return;
  }
  if (m_pAmbientEffect->IsMeta()) {
    CLuaMetaText& text = m_pAmbientEffect->GetMetaText();
    text.Split();
    int bump = (int)m_Bump.GetCoordIndex(), light = (int)m_Light.GetCoordIndex(),
        mask = (int)m_EnvironmentAlpha.GetCoordIndex();
    std::map<std::string, const int*> bindings = {
        {"BumpTexCoordIndex", &bump}, {"LightTexCoordIndex", &light}, {"EnvironmentAlphaTexCoordIndex", &mask}};
    // The coordinate channels come from this material's maps and must be in the text before Load
    // builds the effect from it.
    text.Update(bindings);
    m_pAmbientEffect->Load();
  }
  if (m_pAmbientEffect->GetNumTechniques() > 0)
    m_AmbientTechnique = m_pAmbientEffect->GetTechnique(0);
  else
    m_AmbientTechnique.Clear();
  BindAmbientVariables();
}

bool MaterialEffect::ResolveTexCoordIndexVariable(const std::string& name, const int*& binding) {
  bool matched = false;
  for (int i = 0; i < (int)m_Slots.size(); ++i) {
    if (!m_Slots[i].present || m_Slots[i].name + "TexCoordIndex" != name) continue;
    // The caller keeps a pointer to this entry. A std::map leaves its elements in place when
    // others are inserted, so the pointer stays good, and ApplyPass can update the channel through
    // the same entry. With a present light map on channel 1, "LightTexCoordIndex" is bound to an
    // int holding 1.
    int& entry = m_CoordIndexBySlot[i];
    entry = (int)m_Slots[i].map->GetCoordIndex();
    binding = &entry;
    matched = true;
  }
  return matched;
}

// ---- Passes ------------------------------------------------------------------------------

int MaterialEffect::PassLight(int pass) const {
  const int ambient = m_AmbientTechnique.GetNumPasses();
  const int n = m_pTechnique ? m_pTechnique->GetNumPasses() : 0;
  if (n <= 0) return -1;
  // With 1 ambient pass, 2 technique passes and lights enabled in slots 0 and 3, pass 4 gives k =
  // (4 - 1) / 2 = 1, the second enabled light, so slot 3 is returned.
  const int k = (pass - ambient) / n;
  // Tested apart from k because integer division rounds toward zero: pass 0 with 1 ambient pass
  // and n = 2 gives k = 0, which would look like the first light.
  if (pass - ambient < 0) return -1;
  int seen = 0;
  for (int slot = 0; slot < CDeviceStateManager::kLights; ++slot) {
    if (!m_pStateManager->IsLightEnabled(slot)) continue;
    if (seen == k) return slot;
    ++seen;
  }
  return -1;
}

int MaterialEffect::PassIndexInTechnique(int pass) const {
  const int ambient = m_AmbientTechnique.GetNumPasses();
  const int n = m_pTechnique ? m_pTechnique->GetNumPasses() : 0;
  // Continues the layout of PassLight: with 1 ambient pass and n = 2, pass 4 is technique pass (4
  // - 1) % 2 = 1 of the second light.
  if (m_Omni && pass >= ambient && n > 0) return (pass - ambient) % n;
  return pass;
}

void MaterialEffect::ApplyPass(int pass) {
  // A map's coordinate channel can change after the effect was built. The stored value is
  // refreshed for the bindings that point to it, and the flag records that the effect was built
  // with another channel.
  for (auto& [slot, index] : m_CoordIndexBySlot) {
    const int now = (int)m_Slots[slot].map->GetCoordIndex();
    if (now != index) m_TexCoordChanged = true;
    index = now;
  }
  // The light is -1 for ambient passes and when no enabled light matches the pass.
  UpdateVariables(PassLight(pass));
  if (!m_Omni) {
    m_pTechnique->ApplyPass(pass);
    return;
  }
  if (pass < m_AmbientTechnique.GetNumPasses()) {
    ApplyAmbientPass(m_pStateManager, pass);
  } else {
    const int k = PassLight(pass);
    if (k < 0)
      LogPrintf(g_Log,
                "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                m_pOwner->GetName().c_str());
    else
      SetLightVariables(k);
    m_pTechnique->ApplyPass(PassIndexInTechnique(pass));
  }
  // Only the first pass writes depth; the light passes sit on it.
  m_pStateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
  // Set after the pass has been applied, so these depth values replace any that the technique set
  // itself. The plain 0 is also the bit pattern of 0.0f.
  m_pStateManager->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(g_MultipassDepthBias));
}

void MaterialEffect::ApplyAmbientPass(CDeviceStateManager* stateManager, int pass) {
  // The combined map goes first because a folded diffuse map may still hold its own frames. The
  // indices 0 to 4 follow the order diffuse, light, environment, bump, environment alpha.
  if (HoldsTexture(m_DiffuseAlpha))
    m_AmbientMapVariables[0].Update(&m_DiffuseAlpha, true);
  else if (HoldsTexture(m_Diffuse))
    m_AmbientMapVariables[0].Update(&m_Diffuse, true);
  if (m_Slots[kLight].present) m_AmbientMapVariables[1].Update(&m_Light, true);
  if (m_Slots[kEnvironment].present) {
    m_AmbientMapVariables[2].Update(&m_Environment, true);
    if (m_Slots[kBump].present) m_AmbientMapVariables[3].Update(&m_Bump, true);
    if (m_Slots[kEnvironmentAlpha].present) m_AmbientMapVariables[4].Update(&m_EnvironmentAlpha, true);
  }
  // Hands the current ambient render state to the technique as its texture factor, which stage 0
  // is told to read below.
  if (m_AmbientTextureFactor) m_AmbientTextureFactor->SetDWORD(stateManager->GetRenderState(D3DRS_AMBIENT));
  m_AmbientTechnique.ApplyPass(pass);
  // These two follow the ambient pass so that they override its states: stage 0 takes the texture
  // factor as its second colour argument, and fixed-function lighting is off.
  stateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  stateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}
