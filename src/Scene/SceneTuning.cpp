// Light and material parameters of a scene as tuning values.
#include <string>

#include "Effects/Material.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"

// Full stops separate the levels of a tuning name, so an object's own name must not contain one.
// "Lamp 1.key" becomes "Lamp_1_key"; names that differ only in these characters end up sharing
// values.
std::string SanitizeTuningName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == ' ' || c == '.') c = '_';
  return out;
}

void Scene::BindTuning(const std::string& prefix, TuningControl* tuning) {
  // Told after the materials that registered before it.
  if (EffectManager* manager = EffectManager::GetInstance()) {
    // Removing first moves the scene behind the current observers when binding is repeated.
    manager->RemoveObserver(this);
    manager->AddObserver(this);
  }
  // A null control is stored too: both binders then return at once and OnEffectUpdate does
  // nothing.
  m_pTuning = tuning;
  BindLightTuning(prefix, tuning);
  BindMaterialTuning(prefix, tuning);
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl* tuning) {
  if (!tuning) return;
  for (Light* light : m_Lights) {
    // The prefix is used as it is, so it must bring its own trailing full stop.
    const std::string base = prefix + SanitizeTuningName(light->GetName()) + ".";
    const D3DLIGHT9 snapshot = light->GetD3DLight();
    tuning->GetValue(base + "AttenuationConst") = snapshot.Attenuation0;
    tuning->GetValue(base + "AttenuationLinear") = snapshot.Attenuation1;
    tuning->GetValue(base + "AttenuationQuadratic") = snapshot.Attenuation2;
    tuning->GetValue(base + "Range") = light->GetShaderRange();
    // The other values seeded here are overwritten from the light, but an Enable value that
    // already exists is kept.
    if (!tuning->Exists(base + "Enable")) tuning->GetValue(base + "Enable") = 1.0f;
    tuning->GetValue(base + "Color.r") = snapshot.Diffuse.r;
    tuning->GetValue(base + "Color.g") = snapshot.Diffuse.g;
    tuning->GetValue(base + "Color.b") = snapshot.Diffuse.b;

    // The callbacks hold the raw light pointer, so the light must outlive these bindings.
    tuning->BindValue3(base + "AttenuationConst", base + "AttenuationLinear", base + "AttenuationQuadratic",
                       [light](float c, float l, float q) { light->SetAttenuation(c, l, q); });
    tuning->BindValue(base + "Range", [light](float v) { light->SetShaderRange(v); });
    tuning->BindValue(base + "ShaderAttenuationSmooth", [light](float v) { light->SetShaderAttenuationSmooth(v); });
    tuning->BindValue(base + "Enable", [light](float v) {
      if (v > 0.5f)
        light->Enable();
      else
        light->Disable();
    });
    // One colour drives both diffuse and specular, though the starting value comes from diffuse
    // alone.
    tuning->BindValue3(base + "Color.r", base + "Color.g", base + "Color.b", [light](float r, float g, float b) {
      light->SetDiffuse(r, g, b);
      light->SetSpecular(r, g, b);
    });
  }
}

void Scene::BindMaterialTuning(const std::string& prefix, TuningControl* tuning) {
  if (!tuning) return;
  for (auto& [name, material] : m_Materials)
    material->RegisterTuningValues(tuning, prefix + "Materials." + SanitizeTuningName(name) + ".");
  // Groups bump materials by the word after the prefix: "Scene.Materials.bump_wall_01.Gloss" maps
  // to "BumpMaterials.wall.Gloss", so all the wall variants share one value.
  tuning->AddNameMapping(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdate(std::weak_ptr<Effect>) {
  if (!m_pTuning) return;
  // Stored values are pushed out before the materials register again; the light bindings stay as
  // they were.
  m_pTuning->FireAllBindings();
  BindMaterialTuning("Scene.", m_pTuning);
}
