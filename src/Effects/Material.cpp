/*
 * Holds a scene material's colours, maps and static integers and turns them into a loaded effect
 * and device state for drawing. Changes to the patterns, the projection slot or a static integer
 * in use raise m_Dirty, and the next pass or technique query runs RebuildEffect. That selects the
 * effect, reads the user properties, expands and loads a meta effect and picks a technique. Loaded
 * meta effects are shared through the EffectManager by file name and static values.
 * m_StaticVariables owns the integers, and m_StaticBindings points at the values the Lua text
 * reads.
 */
#include "Effects/Material.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace {

bool g_DumpCompiledMetaEffects = false;
constexpr int kMaxMetaRounds = 16;

// Values for "MatDiffMixType" by the mode name in the user properties.
const std::map<std::string, int>& ColorMixTable() {
  static const std::map<std::string, int> table = {
      {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
  return table;
}

}  // namespace

void SetDumpCompiledMetaEffects(bool enabled) { g_DumpCompiledMetaEffects = enabled; }

// ---- Construction ------------------------------------------------------------------------

Material::Material() : m_EffectState(this) { Construct(); }

// Common start of the constructors. The memset leaves specular, emissive and power at zero;
// diffuse and ambient start white.
void Material::Construct() {
  std::memset(&m_Material, 0, sizeof m_Material);
  m_Material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  m_Material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  m_TwoSided = 1;
  m_AlphaRef = 0;
  m_Dirty = true;
}

Material::Material(const ScenePack::Material& record, const TextureImageTable& images, Scene* scene)
    : m_EffectState(this) {
  Construct();
  m_Name = record.name();
  m_Material.Ambient = ColorValueFromScenePack(record.ambient());
  m_Material.Diffuse = ColorValueFromScenePack(record.diffuse());
  m_Material.Specular = ColorValueFromScenePack(record.specular());
  m_Material.Emissive = ColorValueFromScenePack(record.emissive());
  m_Material.Power = record.power();
  // The parse call allows exceptions, so malformed metadata throws out of the constructor.
  if (record.has_metadata())
    m_pUserProperties = std::make_unique<nlohmann::json>(nlohmann::json::parse(record.metadata(), nullptr, true, false));
  m_AlphaRef = record.has_alpharef() ? (DWORD)record.alpharef() : 0;
  // A record without the field gives a one-sided material, unlike the two-sided default set by
  // Construct.
  m_TwoSided = record.has_twosided() ? (record.twosided() ? 1 : 0) : 0;
  m_EffectState.LoadMaps(record, images, scene);
  m_Dirty = true;
}

Material::Material(const Material& source, const std::string& newName) : m_EffectState(this) {
  Construct();
  *this = source;
  if (!m_EffectState.m_pDevice) m_EffectState.m_pDevice = m_EffectState.m_pStateManager->GetDevice();
  // The copied technique pointer and variable bindings lead into the source's
  // effect: point the technique into our own copy and drop the bindings,
  // which the next rebuild makes anew.
  Technique* sourceTechnique = source.m_EffectState.m_pTechnique;
  // Stays null when the source had no technique or it is not one of its effect's own.
  m_EffectState.m_pTechnique = nullptr;
  // The source's pointer is compared by address to find its index, and the technique at that index
  // in our copy is taken.
  for (int i = 0; sourceTechnique && i < source.m_EffectState.m_Effect.GetNumTechniques(); ++i)
    if (&source.m_EffectState.m_Effect.GetTechnique(i) == sourceTechnique)
      m_EffectState.m_pTechnique = &m_EffectState.m_Effect.GetTechnique(i);
  m_EffectState.m_MapVariables.clear();
  m_EffectState.m_EngineBindings.clear();
  // The static bindings lead into the source's values too.
  m_StaticBindings.clear();
  m_EffectState.m_StaticSetChanged = true;
  // Empty entries have no flag bits set, so nothing is written through the source's ambient
  // variables.
  m_EffectState.m_AmbientMapVariables.fill(MapVariables());
  m_EffectState.SelectEffect();
  m_EffectState.SetOwner(this);
  m_EffectState.RebuildSlotTable();
  m_Name = newName;
  m_Dirty = true;
}

Material& Material::operator=(const Material& o) {
  if (this == &o) return *this;
  m_Material = o.m_Material;
  m_Name = o.m_Name;
  m_TwoSided = o.m_TwoSided;
  m_EffectState = o.m_EffectState;
  m_AlphaRef = o.m_AlphaRef;
  m_StaticVariables = o.m_StaticVariables;
  m_StaticBindings = o.m_StaticBindings;
  m_Dirty = o.m_Dirty;
  // The properties have a single owner, so the copy gets its own JSON value.
  m_pUserProperties = o.m_pUserProperties ? std::make_unique<nlohmann::json>(*o.m_pUserProperties) : nullptr;
  return *this;
}

Material::~Material() = default;

// ---- Queries and settings ----------------------------------------------------------------

int Material::GetPresentMapMask() const {
  // Bit i stands for slot i: maps in slots 0 and 3 give 1 + 8 = 9.
  int mask = 0;
  for (size_t i = 0; i < m_EffectState.m_Slots.size(); ++i)
    if (m_EffectState.m_Slots[i].present) mask |= 1 << i;
  return mask;
}

// The slot must exist and hold a map; neither is checked here.
void Material::SetMapFrameRate(unsigned framesPerSecond, int slot) {
  m_EffectState.m_Slots[slot].map->SetFrameRate((float)framesPerSecond);
}

void Material::SetProjectionEnabled(bool enabled) {
  bool& present = m_EffectState.m_Slots[MaterialEffect::kProjection].present;
  // Only a real change costs a rebuild.
  if (present != enabled) m_Dirty = true;
  present = enabled;
}

void Material::SetEffectPattern(const char* pattern) {
  m_EffectState.m_EffectPattern = pattern ? pattern : "";
  m_Dirty = true;
}

void Material::SetAmbientEffectPattern(const char* pattern) {
  m_EffectState.m_AmbientEffectPattern = pattern ? pattern : "";
  m_Dirty = true;
}

// The value is kept even when no effect uses the name yet. Only a changed value of a used entry
// asks for a rebuild, because the integer may steer the expansion of the meta text.
void Material::SetIntVariable(const char* name, int value) {
  StaticVariable& entry = m_StaticVariables[name];
  const int old = entry.value;
  entry.value = value;
  if (!entry.used || old == value) return;
  m_Dirty = true;
  // CompileMetaEffect binds a value only for an entry that has a variable, so one is made here if
  // the technique has not supplied it.
  if (!entry.variable) entry.variable = std::make_shared<EffectVariable>();
}

void Material::Dump() {
  LogPrintf(g_Log, "Material: %s\n", m_Name.c_str());
  LogPrintf(g_Log, "Maps: ");
  // Listed alphabetically, so the slot numbers are not in order.
  static const struct {
    const char* name;
    int slot;
  } kOrder[] = {{"Alpha", 5},        {"Bump", 3},     {"Diffuse", 0},      {"Diffuse2", 1},
                {"Diffuse3", 2},     {"DiffuseAlpha", 7}, {"EnvAlpha", 8}, {"Environment", 4},
                {"Light", 6},        {"Projection", 9}, {"Specular", 10}};
  bool first = true;
  for (const auto& e : kOrder) {
    if (!IsMapPresent(e.slot)) continue;
    if (!first) LogPrintf(g_Log, ", ");
    LogPrintf(g_Log, "%s", e.name);
    first = false;
  }
  LogPrintf(g_Log, "\n");
}

// ---- Rebuild -----------------------------------------------------------------------------

void Material::RebuildEffect() {
  if (!m_EffectState.m_pDevice) m_EffectState.m_pDevice = m_EffectState.m_pStateManager->GetDevice();
  m_EffectState.SelectEffect();
  ParseUserProperties();
  CompileMetaEffect();
  if (!m_EffectState.m_TechniqueValid) m_EffectState.SelectTechnique();
  m_Dirty = false;
}

void Material::ParseUserProperties() {
  if (!m_pUserProperties || !m_pUserProperties->is_object() || !m_pUserProperties->contains("diffuseMixMode")) return;
  // Switches to the mixing effect only when it is not selected already, so a rebuild does not
  // select it twice.
  if (m_EffectState.m_Effect.GetName().find("MatDiffMix") == std::string::npos) {
    m_EffectState.m_EffectPattern = "MatDiffMix.*";
    if (!m_EffectState.m_pDevice) m_EffectState.m_pDevice = m_EffectState.m_pStateManager->GetDevice();
    m_EffectState.SelectEffect();
  }
  // Marked as used first; otherwise SetIntVariable would store the values without creating their
  // variables.
  m_StaticVariables["MatDiffMixType"].used = true;
  m_StaticVariables["MatDiffMixIndex"].used = true;
  const std::string mode = (*m_pUserProperties)["diffuseMixMode"].get<std::string>();
  auto it = ColorMixTable().find(mode);
  if (it != ColorMixTable().end()) {
    SetIntVariable("MatDiffMixType", it->second);
  } else {
    LogPrintf(g_Log, "Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(), m_Name.c_str());
    // An unknown mode falls back to 1, the value of "MULTIPLY".
    SetIntVariable("MatDiffMixType", 1);
  }
  int index = 0;
  if (m_pUserProperties->contains("diffuseMixIndex")) {
    // A boolean gives 0 or 1 and a fraction is cut off, so 2.7 gives 2. Other types go through
    // get<int>, which throws for a string.
    const nlohmann::json& v = (*m_pUserProperties)["diffuseMixIndex"];
    if (v.is_boolean())
      index = v.get<bool>() ? 1 : 0;
    else if (v.is_number_float())
      index = (int)v.get<double>();
    else
      index = v.get<int>();
  }
  SetIntVariable("MatDiffMixIndex", index);
}

// Expands the Lua text of a meta effect until it reads no unknown names, then takes the matching
// loaded effect from the manager or loads and registers it. An effect that is up to date and
// compiled is left as it is.
void Material::CompileMetaEffect() {
  Effect& e = m_EffectState.m_Effect;
  if (!e.IsMeta()) {
    m_StaticVariables.clear();
    return;
  }
  // With a new set of names the bindings and used marks start over; the integers themselves are
  // kept.
  if (m_EffectState.m_StaticSetChanged) {
    m_StaticBindings.clear();
    for (auto& [name, v] : m_StaticVariables) v.used = false;
    m_EffectState.m_StaticSetChanged = false;
  }
  CLuaMetaText& text = e.GetMetaText();
  if (!text.IsUpToDate()) {
    e.isCompiled = false;
    // Every round binds the names the last one missed; a text that keeps
    // inventing names is cut off rather than expanded for ever.
    for (int round = 0; round < kMaxMetaRounds; ++round) {
      g_LuaScriptName = e.GetFileName();
      // Update returns a reference, so the names are copied before anything else touches that set.
      const std::set<std::string> missing = text.Update(m_StaticBindings);
      // After a timeout the text has expanded to nothing, and another round would only spend the
      // time again.
      if (missing.empty() || text.TimedOut()) break;
      if (round == kMaxMetaRounds - 1) {
        LogPrintf(g_Log, "Error: meta effect %s still reads new variables after %d updates\n", e.GetFileName().c_str(),
                  kMaxMetaRounds);
        break;
      }
      for (const std::string& name : missing) {
        StaticVariable& sv = m_StaticVariables[name];
        sv.used = true;
        // A reference to the map's own pointer, so what is assigned below is what the next Update
        // sees. The name stays bound to null when no value is found.
        const int*& binding = m_StaticBindings[name];
        binding = nullptr;
        if (m_EffectState.ResolveTexCoordIndexVariable(name, binding)) {
          // The static value follows the channel, so that binding it into a
          // technique variable of that name writes the channel, not 0.
          sv.value = *binding;
          continue;
        }
        if (sv.variable) {
          if (sv.variable->GetType() == EffectVariable::TVUndefined) sv.variable->SetDWORD(3);
          // Points at the stored integer, so a later SetIntVariable is seen without binding again.
          binding = &sv.value;
        }
      }
    }
    if (g_DumpCompiledMetaEffects) {
      CreateDirectoryA("CompiledMetaEffects", nullptr);
      // A forward slash serves both path styles.
      std::string path = "CompiledMetaEffects/" + e.GetName() + ".xml";
      // The dump is only an aid: if the file cannot be opened, the rebuild goes on without it.
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.GetResult().data(), 1, text.GetResult().size(), f);
        std::fclose(f);
      }
    }
  } else if (e.IsCompiled()) {
    return;
  }
  // The key for the shared effects: names bound to null are left out. Two materials with the same
  // file and "MatDiffMixType" at 2 share one loading, while a 3 needs its own.
  std::map<std::string, int> values;
  for (const auto& [name, pointer] : m_StaticBindings)
    if (pointer) values[name] = *pointer;
  EffectManager* manager = EffectManager::GetInstance();
  if (Effect* cached = manager->FindCompiledEffect(e.GetFileName(), values)) {
    // A copy, so each material has its own techniques and variables.
    e = *cached;
  } else {
    e.Load();
    manager->RegisterCompiledEffect(e.GetFileName(), values, e);
  }
  // The technique pointer led into the techniques just replaced.
  m_EffectState.m_pTechnique = nullptr;
  // Makes RebuildEffect select a technique from the new effect.
  m_EffectState.m_TechniqueValid = false;
}

// Looks a static integer's variable up in the technique once and keeps it, then writes the current
// value on every call, since the value may have changed between passes.
void Material::BindStaticVariables() {
  for (auto& [name, sv] : m_StaticVariables) {
    if (!sv.variable && m_EffectState.m_TechniqueValid && m_EffectState.m_pTechnique) {
      if (m_Dirty) RebuildEffect();
      if (m_EffectState.m_pTechnique) sv.variable = m_EffectState.m_pTechnique->GetVariable(name).variable;
    }
    if (sv.variable) sv.variable->SetDWORD((DWORD)sv.value);
  }
}

// ---- Passes ------------------------------------------------------------------------------

HRESULT Material::ApplyPass(IDirect3DDevice9* device, int pass) {
  if (m_Dirty) RebuildEffect();
  // Fails before any device state is touched.
  if (!m_EffectState.m_TechniqueValid || !m_EffectState.m_pTechnique) return E_FAIL;
  device->SetMaterial(&m_Material);
  CDeviceStateManager* sm = m_EffectState.m_pStateManager;
  sm->SetRenderState(D3DRS_ALPHAREF, m_AlphaRef);
  sm->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
  // Must come before the pass is applied, so that the pass reads the current integers.
  BindStaticVariables();
  m_EffectState.ApplyPass(pass);
  // The Lua text can read texture coordinate channels, so after a change its result is stale.
  // Clearing it and raising m_Dirty makes the next use expand it again; the pass just applied is
  // not repeated.
  if (m_EffectState.m_TexCoordChanged) {
    m_EffectState.m_Effect.GetMetaText().ClearResult();
    m_EffectState.m_TexCoordChanged = false;
    m_Dirty = true;
  }
  return S_OK;
}

int Material::GetNumPasses() {
  if (m_Dirty) RebuildEffect();
  return m_EffectState.m_TechniqueValid ? CountTechniquePasses() : 0;
}

int Material::CountTechniquePasses() const {
  const Technique* t = m_EffectState.m_pTechnique;
  if (!t) return 1;
  const int n = t->GetNumPasses();
  if (!m_EffectState.m_Omni) return n;
  // The ambient passes run once and the technique's passes once per enabled light: 1 ambient pass,
  // 2 passes and 3 lights give 1 + 2 * 3 = 7.
  return m_EffectState.m_AmbientTechnique.GetNumPasses() + n * m_EffectState.m_pStateManager->GetEnabledLightCount();
}

// The result leads into this material's own effect, so fetch it again after a rebuild instead of
// keeping it.
Technique* Material::GetTechnique() {
  if (m_Dirty) RebuildEffect();
  return m_EffectState.m_TechniqueValid ? m_EffectState.m_pTechnique : nullptr;
}

Technique* Material::GetAmbientTechnique() {
  if (m_Dirty) RebuildEffect();
  return m_EffectState.m_TechniqueValid ? &m_EffectState.m_AmbientTechnique : nullptr;
}

// Does not rebuild, so while the material is dirty it answers for the technique chosen last, and
// false when there is none.
bool Material::NeedsTangents() const {
  return m_EffectState.m_pTechnique && m_EffectState.m_pTechnique->NeedsTangents();
}

void Material::RegisterTuningValues(TuningControl* tuning, const std::string& prefix) {
  if (m_Dirty) RebuildEffect();
  if (tuning && m_EffectState.m_TechniqueValid && m_EffectState.m_pTechnique)
    m_EffectState.m_pTechnique->RegisterTuningValues(this, *tuning, prefix);
}

// Switches within the current effect without a rebuild. An unknown name leaves everything as it
// was.
void Material::SetTechniqueByName(const char* name) {
  if (!m_EffectState.m_EffectFound || !name || m_EffectState.m_TechniqueName == name) return;
  Effect& e = m_EffectState.m_Effect;
  for (int i = 0; i < e.GetNumTechniques(); ++i) {
    if (e.GetTechnique(i).GetName() != name) continue;
    m_EffectState.m_pTechnique = &e.GetTechnique(i);
    m_EffectState.BindMapVariables();
    // These bindings belong to the previous technique and must go before the new ones are added.
    m_EffectState.m_EngineBindings.clear();
    m_EffectState.BindEngineVariables(m_EffectState.m_pTechnique);
    m_EffectState.m_TechniqueName = name;
    return;
  }
}

void Material::OnEffectUpdate(std::weak_ptr<Effect> effect) {
  std::shared_ptr<Effect> e = effect.lock();
  if (!e) return;
  // Compared by name, because the material holds a copy of the effect and not the manager's
  // object.
  if (e->GetName() == m_EffectState.m_Effect.GetName() || e->GetName() == m_EffectState.m_AmbientEffectName) {
    // The ambient effect was the manager's and is gone with the reload.
    m_EffectState.m_pAmbientEffect = nullptr;
    m_Dirty = true;
    // Drops the variables of the old technique, so BindStaticVariables looks them up in the new
    // one. The integers stay.
    for (auto& [name, sv] : m_StaticVariables) sv.variable.reset();
  }
}
