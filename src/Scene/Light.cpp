/*
 * Builds Direct3D light records from pack records, keeps them in step with their objects' world
 * matrices, and loads the enabled lights of a list into the device slots. The attenuation setter
 * changes only the record, so a new value reaches the device at the next BindToDevice. The slot
 * number is shared state: Renumber writes a rank into it, BindToDevice a real slot, and
 * SetDeviceEnabled trusts whichever came last. Device calls go through one state manager, which
 * also remembers the last binder.
 */
#include "Scene/Light.h"

#include <algorithm>
#include <cstring>

#include "Effects/Effect.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Scene.pb.h"

Light::Light(const ScenePack::Light& record) : Object(record.object()) {
  // Fields that a light type does not fill, such as the range of a directional light, stay zero.
  std::memset(&m_Light, 0, sizeof(m_Light));
  m_pStateManager = &CDeviceStateManager::GetInstance();
  m_Light.Ambient = ColorValueFromScenePack(record.ambient());
  m_Light.Diffuse = ColorValueFromScenePack(record.diffuse());
  m_Light.Specular = ColorValueFromScenePack(record.specular());
  switch (record.type()) {
    case ScenePack::Light::SPOT:
      m_Light.Type = D3DLIGHT_SPOT;
      m_Light.Falloff = record.falloff();
      m_Light.Theta = record.theta();
      m_Light.Phi = record.phi();
      // A spot light also needs the range and attenuation read below; the type test there keeps
      // D3DLIGHT_SPOT from being overwritten.
      [[fallthrough]];
    case ScenePack::Light::POINT:
      if (record.type() == ScenePack::Light::POINT) m_Light.Type = D3DLIGHT_POINT;
      m_Light.Range = record.range();
      m_ShaderRange = record.range();
      m_Light.Attenuation0 = record.attenconst();
      m_Light.Attenuation1 = record.attenlinear();
      m_Light.Attenuation2 = record.attenquad();
      break;
    default:
      m_Light.Type = D3DLIGHT_DIRECTIONAL;
      break;
  }
  m_ExcludedObjects.assign(record.excludedobject().begin(), record.excludedobject().end());
}

Light::~Light() = default;

void Light::UpdateTransform(const D3DXMATRIX& parentWorld) {
  if (!m_Enabled) return;
  Object::UpdateTransform(parentWorld);
  m_Light.Position = {m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43};
  // The light shines along its local negative z axis: an identity world matrix gives (0, 0, -1).
  m_Light.Direction = {-m_WorldMatrix._31, -m_WorldMatrix._32, -m_WorldMatrix._33};
}

void Light::SetDeviceEnabled(bool enable) {
  if (m_Enabled && m_Slot >= 0 && m_Slot < CDeviceStateManager::kLights) m_pStateManager->LightEnable(m_Slot, enable);
}

void Light::SetAttenuation(float constant, float linear, float quadratic) {
  m_Light.Attenuation0 = constant;
  m_Light.Attenuation1 = linear;
  m_Light.Attenuation2 = quadratic;
}

bool Light::IsObjectExcluded(const std::string& name) const {
  return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), name) != m_ExcludedObjects.end();
}

// ---- SceneLights ----

SceneLights::SceneLights() : m_pStateManager(&CDeviceStateManager::GetInstance()) {}

SceneLights::~SceneLights() {
  // The owner is cleared only if it is this object, so a later binder's claim survives.
  if (m_pStateManager->GetLightOwner() == this) m_pStateManager->SetLightOwner(nullptr);
}

void SceneLights::AddLight(Light* light, bool renumber) {
  m_Lights.push_back(light);
  if (renumber) Renumber();
}

void SceneLights::Renumber() {
  int counter = 0;
  // Enabled, disabled, enabled gives 0, -1, 1. Ranks are not capped at the slot count.
  for (Light* light : m_Lights) light->SetSlot(light->IsEnabled() ? counter++ : -1);
}

Light* SceneLights::GetLightOrNull(int index) const {
  return index >= 0 && index < (int)m_Lights.size() ? m_Lights[index] : nullptr;
}

void SceneLights::BindToDevice() {
  CDeviceStateManager& manager = *m_pStateManager;
  manager.SetLightOwner(this);
  // An earlier bind may have filled more slots than this one will, so all are switched off first.
  for (int slot = 0; slot < CDeviceStateManager::kLights; ++slot)
    if (manager.IsLightEnabled(slot)) manager.LightEnable(slot, FALSE);
  m_BoundLights.clear();
  int slot = 0;
  for (Light* light : m_Lights) {
    if (slot >= CDeviceStateManager::kLights) break;
    if (!light->IsEnabled()) continue;
    light->SetSlot(slot);
    const float* p = light->GetWorldPosition();
    D3DLIGHT9& record = light->GetD3DLight();
    // The position is taken afresh from the object, while the direction is the one left by the
    // last UpdateTransform.
    record.Position = {p[0], p[1], p[2]};
    manager.SetLight(slot, &record);
    if (!manager.IsLightEnabled(slot)) manager.LightEnable(slot, TRUE);
    m_BoundLights.push_back(light);
    ++slot;
  }
}
