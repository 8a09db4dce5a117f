// A scene object carrying one fixed-function Direct3D light, and the scene's
// light binder that puts the enabled lights into the device's eight slots
// through the device state manager's light cache.
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

#include "Scene/Object.h"

namespace ScenePack {
class Light;
}  // namespace ScenePack

class CDeviceStateManager;

class alignas(16) Light : public Object {
 public:
  explicit Light(const ScenePack::Light& record);
  ~Light() override;

  int GetType() override { return 1; }
  // A disabled light keeps its transform; an enabled one also moves its record.
  void UpdateTransform(const D3DXMATRIX& parentWorld) override;

  void Enable() { m_Enabled = true; }
  void Disable() { m_Enabled = false; }
  bool IsEnabled() const { return m_Enabled; }
  // Switches the device slot when enabled and bound to one of the eight.
  void SetDeviceEnabled(bool enable);
  void SetDiffuse(const D3DCOLORVALUE& color) { m_Light.Diffuse = color; }
  void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = {r, g, b, 1.0f}; }
  void SetSpecular(const D3DCOLORVALUE& color) { m_Light.Specular = color; }
  void SetSpecular(float r, float g, float b) { m_Light.Specular = {r, g, b, 1.0f}; }
  void SetAttenuation(float constant, float linear, float quadratic);
  void SetRange(float range) { m_Light.Range = range; }
  void SetShaderRange(float range) { m_ShaderRange = range; }
  float GetShaderRange() const { return m_ShaderRange; }
  void SetShaderAttenuationSmooth(float value) { m_ShaderAttenuationSmooth = value; }
  float GetShaderAttenuationSmooth() const { return m_ShaderAttenuationSmooth; }
  D3DVECTOR GetDirection() const { return m_Light.Direction; }
  bool IsObjectExcluded(const std::string& name) const;
  const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }
  // Rank among the enabled lights before binding, the device slot after.
  int GetSlot() const { return m_Slot; }
  void SetSlot(int slot) { m_Slot = slot; }
  void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }
  D3DLIGHT9& GetD3DLight() { return m_Light; }
  const D3DLIGHT9& GetD3DLight() const { return m_Light; }

 protected:
  D3DLIGHT9 m_Light;
  bool m_Enabled = false;
  int m_Slot = 0;
  IDirect3DDevice9* m_pDevice = nullptr;
  std::vector<std::string> m_ExcludedObjects;
  CDeviceStateManager* m_pStateManager = nullptr;
  float m_ShaderAttenuationSmooth = 0.0f;
  float m_ShaderRange = 0.0f;
};

class SceneLights {
 public:
  SceneLights();
  // Forgets itself as the state manager's last binder.
  virtual ~SceneLights();

  void AddLight(Light* light, bool renumber);
  // Enabled lights get their rank, disabled ones −1.
  void Renumber();
  // The first eight enabled lights into slots 0 to 7, the cache kept equal
  // to the device.
  void BindToDevice();
  int GetLightCount() const { return (int)m_Lights.size(); }
  Light* GetLight(int index) const { return m_Lights[index]; }
  Light* GetLightOrNull(int index) const;
  int GetBoundLightCount() const { return (int)m_BoundLights.size(); }
  Light* GetBoundLight(int index) const { return m_BoundLights[index]; }

 protected:
  std::vector<Light*> m_Lights;
  std::vector<Light*> m_BoundLights;
  CDeviceStateManager* m_pStateManager;
};
