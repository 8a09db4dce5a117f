// The engine values of a material's technique: matrices, eye, fog, lights,
// time, the per-map and per-light variables, the ambient technique's
// variables and the normalization cube map.
#include <dxerr.h>

#include <cfloat>
#include <cstring>

#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Utils/Log.h"

namespace {

// Null until a technique first asks for NormalizationCubeMap, then shared by the materials that
// use it. GetNormalizationCubeMap returns it without adding a reference, so a caller must not
// release it.
IDirect3DCubeTexture9* g_pNormalizationCubeMap = nullptr;
// Set when creating or filling the cube map fails and not cleared again, so
// BindNormalizationCubeMap does not retry, and log, on each update.
bool g_NormalizationCubeMapFailed = false;

// Undoes the packing of float render states, which the state manager hands out as DWORDs:
// 0x3F800000 becomes 1.0. A plain cast would give about a thousand million instead.
float FromBits(DWORD d) {
  float f;
  std::memcpy(&f, &d, sizeof f);
  return f;
}

// Unpacks an ARGB colour into x red, y green, z blue and w alpha, each from 0 to 1. For example,
// 0x80FF0000 becomes (1, 0, 0, 0.502).
float4 ColorVector(DWORD c) {
  return float4(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                ((c >> 24) & 0xFF) / 255.0f);
}

// Direct3D matrices are laid out for row vectors. Transposed, each shader register holds one
// column, so a dot product of the position with a register gives one output component.
D3DXMATRIX Transposed(const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  return t;
}

// Expects an invertible matrix; a world matrix that scales an axis to 0 has no inverse. The
// determinant is not needed, hence the null argument.
D3DXMATRIX Inverse(const D3DXMATRIX& m) {
  D3DXMATRIX i;
  D3DXMatrixInverse(&i, nullptr, &m);
  return i;
}

// With row vectors the left matrix applies first, so Product(world, view) goes from object space
// through the world into view space. Swapping the arguments changes the result.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX p;
  D3DXMatrixMultiply(&p, &a, &b);
  return p;
}

// The cast is unchecked, so the map passed in must really be a DiffuseMap or derived from it.
BYTE OpacityOf(Map* map) { return static_cast<DiffuseMap*>(map)->GetOpacity(); }

// Packs the three attenuation factors and a fourth number derived from the linear one: an
// Attenuation1 of 0.1 gives w = 0.04 / 0.1 = 0.4. It takes an Attenuation1 other than 0 for w to
// be a usable number.
float4 RangeValues(const D3DLIGHT9& l) {
  return float4(l.Attenuation0, l.Attenuation1, l.Attenuation2, (float)(0.04 / (double)l.Attenuation1));
}

}  // namespace

// ---- The engine variable table ----------------------------------------------------------

const std::map<std::string, EngineValue>& EngineVariableTable() {
  // A technique variable with one of these names is filled by the engine. A new value needs a row
  // here and a case in UpdateEngineVariables; with the row alone the variable is bound but not
  // written.
  static const std::map<std::string, EngineValue> table = {
      {"WorldViewProjectionMatrix", EngineValue::WorldViewProjectionMatrix},
      {"ViewProjectionMatrix", EngineValue::ViewProjectionMatrix},
      {"WorldViewMatrix", EngineValue::WorldViewMatrix},
      {"WorldMatrix", EngineValue::WorldMatrix},
      {"InverseWorldMatrix", EngineValue::InverseWorldMatrix},
      {"InverseTransposeWorldMatrix", EngineValue::InverseTransposeWorldMatrix},
      {"InverseTransposeWorldViewMatrix", EngineValue::InverseTransposeWorldViewMatrix},
      {"InverseTransposeViewMatrix", EngineValue::InverseTransposeViewMatrix},
      {"ProjectionMatrix", EngineValue::ProjectionMatrix},
      {"ViewMatrix", EngineValue::ViewMatrix},
      {"EyePosition", EngineValue::EyePosition},
      {"TextureFactor", EngineValue::TextureFactor},
      {"NormalizationCubeMap", EngineValue::NormalizationCubeMap},
      {"MaterialDiffuse", EngineValue::MaterialDiffuse},
      {"EnvironmentType", EngineValue::EnvironmentType},
      {"SpecularType", EngineValue::SpecularType},
      {"Ambient", EngineValue::Ambient},
      {"AmbientColor", EngineValue::AmbientColor},
      {"FogColor", EngineValue::FogColor},
      {"FogDensity", EngineValue::FogDensity},
      {"FogLinearParameters", EngineValue::FogLinearParameters},
      {"FogParams", EngineValue::FogParams},
      {"DepthBias", EngineValue::DepthBias},
      {"ClipPlane", EngineValue::ClipPlane},
      {"Time", EngineValue::Time},
      {"LightPosition", EngineValue::LightPosition},
      {"LightRangeValues", EngineValue::LightRangeValues},
      {"LightMaterialAmbient", EngineValue::LightMaterialAmbient},
      {"LightMaterialDiffuse", EngineValue::LightMaterialDiffuse},
      {"LightMaterialSpecular", EngineValue::LightMaterialSpecular},
      {"LightRange", EngineValue::LightRange},
      {"LightDirection", EngineValue::LightDirection},
      {"ShaderLightParameters", EngineValue::ShaderLightParameters},
  };
  return table;
}

// Adds the technique's engine variables to m_EngineBindings without clearing it first. That lets
// the ambient technique's bindings join those already there, but binding the same technique twice
// makes each of its values be set twice per update.
void MaterialEffect::BindEngineVariables(Technique* technique) {
  if (!technique) return;
  for (const auto& [name, kind] : EngineVariableTable()) {
    auto it = technique->variables.find(name);
    if (it == technique->variables.end()) continue;
    m_EngineBindings.push_back({technique->GetVariable(name).variable, kind});
  }
}

// ---- Normalization cube map --------------------------------------------------------------

IDirect3DCubeTexture9* GetNormalizationCubeMap() { return g_pNormalizationCubeMap; }

// Writes into each texel the unit vector that points at it, packed as a colour, so a shader can
// normalize a vector by a cube lookup. Without a cube map there is nothing to do and the result is
// true.
bool FillNormalizationCubeMap() {
  if (!g_pNormalizationCubeMap) return true;
  // Must equal the edge passed to CreateDeviceCubeTexture; a larger number here would write past
  // the locked surface. The texture has a single mip level, so filling level 0 is enough.
  const int edge = 256;
  for (int f = 0; f < 6; ++f) {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(g_pNormalizationCubeMap->GetCubeMapSurface((D3DCUBEMAP_FACES)f, 0, &surface)) || !surface) return false;
    D3DLOCKED_RECT lr;
    HRESULT hr = surface->LockRect(&lr, nullptr, 0);
    if (FAILED(hr)) {
      LogPrintf(g_Log, "Can't lock a normalization cube map surface: %s\n", DXGetErrorString(hr));
      // The surface reference came from GetCubeMapSurface and has to be given back on this early
      // way out too.
      surface->Release();
      return false;
    }
    for (int y = 0; y < edge; ++y) {
      // Pitch is in bytes and may be more than 256 * 4, so the row start is found with byte
      // arithmetic before the pointer becomes one to texels.
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch);
      for (int x = 0; x < edge; ++x) {
        // Maps the texel index to -1 up to just under 1: 0 gives -1, 128 gives 0 and 255 gives
        // about 0.992. The axis of a face thus falls exactly on texel 128.
        const float s = 2.0f * x / edge - 1.0f, t = 2.0f * y / edge - 1.0f;
        D3DXVECTOR3 d;
        // Follows the face order of D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z. Rows run downwards,
        // so t is negated for y on the four side faces. A wrong sign here would mirror the vectors
        // of that face.
        switch (f) {
          case 0: d = D3DXVECTOR3(1, -t, -s); break;
          case 1: d = D3DXVECTOR3(-1, -t, s); break;
          case 2: d = D3DXVECTOR3(s, 1, t); break;
          case 3: d = D3DXVECTOR3(s, -1, -t); break;
          case 4: d = D3DXVECTOR3(s, -t, 1); break;
          default: d = D3DXVECTOR3(-s, -t, -1); break;
        }
        D3DXVec3Normalize(&d, &d);
        auto byte = [](float c) -> uint32_t {
          // Moves -1..1 to 0..1 and rounds to the nearest byte, so -1 gives 0, 0 gives 128 and 1
          // gives 255. The two limits catch values that rounding in the normalization pushed
          // slightly outside.
          const float v = c * 0.5f + 0.5f;
          if (v >= 1.0f) return 255;
          if (v <= 0.0f) return 0;
          return (uint32_t)(v * 255.0f + 0.5f);
        };
        // Puts x in red, y in green and z in blue. The centre of the +X face, texel (128, 128),
        // has the vector (1, 0, 0) and becomes 0x00FF8080.
        row[x] = (byte(d.x) << 16) | (byte(d.y) << 8) | byte(d.z);
      }
    }
    surface->UnlockRect();
    surface->Release();
  }
  return true;
}

namespace {

// Creates and fills the shared cube map the first time a variable needs it; later calls just set
// the texture. It is in the managed pool, so its contents survive a device reset.
void BindNormalizationCubeMap(EffectVariable& variable, CDeviceStateManager* sm) {
  if (g_NormalizationCubeMapFailed) return;
  if (!g_pNormalizationCubeMap) {
    // Counted once, by the state manager's creation call.
    HRESULT hr = sm->CreateDeviceCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &g_pNormalizationCubeMap);
    if (FAILED(hr) || !g_pNormalizationCubeMap) {
      LogPrintf(g_Log, "Failed to create normalization cube map: %s\n", DXGetErrorString(hr));
      // Keeps GetNormalizationCubeMap and FillNormalizationCubeMap from seeing a pointer left by a
      // failed creation.
      g_pNormalizationCubeMap = nullptr;
      g_NormalizationCubeMapFailed = true;
      return;
    }
    if (!FillNormalizationCubeMap()) g_NormalizationCubeMapFailed = true;
  }
  variable.SetTexture(g_pNormalizationCubeMap);
}

}  // namespace

// Finds the enabled light with the lowest index. When there is none, "out" is not written, so a
// caller must either test the result or pass a zeroed light; UpdateEngineVariables does the one or
// the other depending on the value.
bool GetFirstEnabledLight(CDeviceStateManager* sm, D3DLIGHT9* out) {
  for (int i = 0; i < CDeviceStateManager::kLights; ++i) {
    if (!sm->IsLightEnabled(i)) continue;
    sm->GetLight(i, out);
    return true;
  }
  return false;
}

// ---- Engine values -----------------------------------------------------------------------

void MaterialEffect::UpdateEngineVariables(int light) {
  // Reads the current transforms, render states and lights and writes them to the bound variables,
  // so these states must be set before the call. The bindings can include those of the ambient
  // technique. Where an input is missing, a case leaves its variable as it was or falls back to a
  // default.
  CDeviceStateManager* sm = m_pStateManager;
  IDirect3DDevice9* device = sm->GetDevice();
  const D3DXMATRIX& world = *sm->GetTransform(D3DTS_WORLD);
  const D3DXMATRIX& view = *sm->GetTransform(D3DTS_VIEW);
  const D3DXMATRIX& projection = *sm->GetTransform(D3DTS_PROJECTION);
  SceneLights* lights = sm->GetLightOwner();
  const int bound = lights ? lights->GetBoundLightCount() : 0;
  // The argument indexes the lights bound by the light owner. A negative or too large index means
  // no particular light, and the single-vector forms of LightRange, LightDirection and
  // ShaderLightParameters then keep their old values.
  const bool namesLight = lights && light >= 0 && light < bound;
  D3DMATERIAL9 mat{};
  bool haveMaterial = false;
  // Fetches the material from the device at most once per update, and only if a bound variable
  // needs it. Without a device it stays all zero, which makes the material products black.
  auto material = [&]() -> const D3DMATERIAL9& {
    if (!haveMaterial && device) device->GetMaterial(&mat);
    haveMaterial = true;
    return mat;
  };
  const DWORD ambient = sm->GetRenderState(D3DRS_AMBIENT);
  const float4 g = ColorVector(ambient);

  for (EngineBinding& b : m_EngineBindings) {
    EffectVariable& v = *b.variable;
    // The type of the variable decides how light values are delivered: an array gets the bound
    // lights, a single vector gets one light.
    const bool array = v.GetType() == EffectVariable::TVVectorArray;
    switch (b.kind) {
      case EngineValue::WorldViewProjectionMatrix:
        v.SetMatrix(Transposed(Product(Product(world, view), projection)));
        break;
      case EngineValue::ViewProjectionMatrix: v.SetMatrix(Transposed(Product(view, projection))); break;
      case EngineValue::WorldViewMatrix: v.SetMatrix(Transposed(Product(world, view))); break;
      case EngineValue::WorldMatrix: v.SetMatrix(Transposed(world)); break;
      case EngineValue::InverseWorldMatrix: v.SetMatrix(Transposed(Inverse(world))); break;
      // The inverse transpose would have to be transposed again for the shader, and the two
      // transposes cancel out. So the plain inverse is sent here and in the next two cases, while
      // InverseWorldMatrix above does need Transposed.
      case EngineValue::InverseTransposeWorldMatrix: v.SetMatrix(Inverse(world)); break;
      case EngineValue::InverseTransposeWorldViewMatrix: v.SetMatrix(Inverse(Product(world, view))); break;
      case EngineValue::InverseTransposeViewMatrix: v.SetMatrix(Inverse(view)); break;
      case EngineValue::ProjectionMatrix: v.SetMatrix(Transposed(projection)); break;
      case EngineValue::ViewMatrix: v.SetMatrix(Transposed(view)); break;
      case EngineValue::EyePosition: {
        // Without an active camera the eye is placed at the origin instead of keeping an old
        // position.
        float4 eye(0, 0, 0, 0);
        if (Camera* camera = g_ActiveCamera) {
          const float* p = camera->GetWorldPosition();
          eye = float4(p[0], p[1], p[2], 0);
        }
        v.SetVector(eye);
        break;
      }
      case EngineValue::TextureFactor: {
        // The diffuse map comes first, then the projection map; the diffuse-alpha map is the
        // fallback whether present or not. The opacity goes into the alpha byte with colour 0, so
        // an opacity of 128 gives 0x80000000.
        Map* source = m_Slots[kDiffuse].present      ? (Map*)&m_Diffuse
                      : m_Slots[kProjection].present ? (Map*)&m_Projection
                                                     : (Map*)&m_DiffuseAlpha;
        v.SetDWORD((DWORD)OpacityOf(source) << 24);
        break;
      }
      case EngineValue::NormalizationCubeMap: BindNormalizationCubeMap(v, sm); break;
      case EngineValue::MaterialDiffuse: {
        const D3DCOLORVALUE& d = material().Diffuse;
        v.SetVector(float4(d.r, d.g, d.b, d.a));
        break;
      }
      // Gives 3 when the map holds a cube texture and 2 in all other cases, including a map
      // without a texture. SpecularType follows the same rule.
      case EngineValue::EnvironmentType: v.SetDWORD(m_Environment.GetCubeTexture() ? 3 : 2); break;
      case EngineValue::SpecularType: v.SetDWORD(m_Specular.GetCubeTexture() ? 3 : 2); break;
      case EngineValue::Ambient: v.SetDWORD(ambient); break;
      case EngineValue::AmbientColor: v.SetVector(g); break;
      case EngineValue::FogColor: v.SetVector(ColorVector(sm->GetRenderState(D3DRS_FOGCOLOR))); break;
      case EngineValue::FogDensity: {
        const float d = FromBits(sm->GetRenderState(D3DRS_FOGDENSITY));
        v.SetVector(float4(d, d, d, d));
        break;
      }
      case EngineValue::FogLinearParameters: {
        const float start = FromBits(sm->GetRenderState(D3DRS_FOGSTART));
        const float end = FromBits(sm->GetRenderState(D3DRS_FOGEND));
        // Prepares linear fog as (end - distance) * x, saving the shader a division: start 10 and
        // end 110 give x = 0.01 and y = 110, so distance 60 yields 0.5. Start and end must differ.
        v.SetVector(float4(1.0f / (end - start), end, 0, 0));
        break;
      }
      case EngineValue::FogParams: {
        const float start = FromBits(sm->GetRenderState(D3DRS_FOGSTART));
        const float end = FromBits(sm->GetRenderState(D3DRS_FOGEND));
        // Puts the fog settings in one vector: x the vertex fog mode as a number (LINEAR is 3.0),
        // y the density, z and w the two linear terms of FogLinearParameters. The table fog mode
        // is not looked at.
        v.SetVector(float4((float)sm->GetRenderState(D3DRS_FOGVERTEXMODE), FromBits(sm->GetRenderState(D3DRS_FOGDENSITY)),
                           1.0f / (end - start), end));
        break;
      }
      case EngineValue::DepthBias: v.SetVector(float4(FromBits(sm->GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0)); break;
      case EngineValue::ClipPlane: {
        // Just clip plane 0 is supported. When it is off, the plane (0, 0, 0, 1) gives each point
        // the distance 1, so a shader that clips negative distances keeps everything. GetClipPlane
        // writes four floats from x on, so float4 must hold its members in a row.
        float4 plane(0, 0, 0, 1);
        if ((sm->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && device) device->GetClipPlane(0, &plane.x);
        v.SetVector(plane);
        break;
      }
      case EngineValue::Time: {
        const float t = (float)m_Timer.GetTime();
        v.SetVector(float4(t, t, t, t));
        break;
      }
      case EngineValue::LightPosition: {
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrLightPosition];
          // Slots without a light get a position as far away as a float allows, so a shader that
          // loops over the full array finds nothing near. With capacity 4 and two bound lights,
          // elements 2 and 3 hold FLT_MAX.
          a.assign(v.GetCapacity(), float4(FLT_MAX, FLT_MAX, FLT_MAX, 0));
          for (int i = 0; i < bound && i < (int)a.size(); ++i) {
            const float* p = lights->GetBoundLight(i)->GetWorldPosition();
            a[i] = float4(p[0], p[1], p[2], p[3]);
          }
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (!m_Omni) {
          D3DLIGHT9 first;
          // The single form uses the first enabled light and keeps the old value when there is
          // none. With m_Omni set it is not written here at all; SetLightVariables can write the
          // same variable for a chosen light slot.
          if (GetFirstEnabledLight(sm, &first))
            v.SetVector(float4(first.Position.x, first.Position.y, first.Position.z, 0));
        }
        break;
      }
      case EngineValue::LightRangeValues: {
        if (array) {
          // With no bound light the array would be empty, so the variable keeps its previous
          // contents.
          if (!lights || bound < 1) break;
          std::vector<float4>& a = m_Arrays[kArrLightRangeValues];
          a.resize(bound);
          for (int i = 0; i < bound; ++i) a[i] = RangeValues(lights->GetBoundLight(i)->GetD3DLight());
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (!m_Omni) {
          D3DLIGHT9 first;
          if (GetFirstEnabledLight(sm, &first)) v.SetVector(RangeValues(first));
        }
        break;
      }
      case EngineValue::LightMaterialAmbient: {
        const D3DCOLORVALUE& ma = material().Ambient;
        auto value = [&](const D3DCOLORVALUE& la) {
          // The scene's ambient colour is added to the light's before the material scales the sum:
          // material 0.5, light 0.2 and scene 0.4 give 0.5 * 0.6 = 0.3. In the array form that
          // scene part is in each element, so a shader summing them counts it once per light.
          return float4(ma.r * (la.r + g.x), ma.g * (la.g + g.y), ma.b * (la.b + g.z), 0);
        };
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrLightMaterialAmbient];
          a.resize(bound);
          for (int i = 0; i < bound; ++i) a[i] = value(lights->GetBoundLight(i)->GetD3DLight().Ambient);
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (!m_Omni) {
          // Zeroed because GetFirstEnabledLight may find nothing; the result is then the material
          // times the scene's ambient alone.
          D3DLIGHT9 first{};
          GetFirstEnabledLight(sm, &first);
          v.SetVector(value(first.Ambient));
        }
        break;
      }
      case EngineValue::LightMaterialDiffuse: {
        const D3DCOLORVALUE& md = material().Diffuse;
        auto value = [&](const D3DCOLORVALUE& ld) { return float4(md.r * ld.r, md.g * ld.g, md.b * ld.b, 1.0f); };
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrLightMaterialDiffuse];
          // Unused elements are cleared to black, so a shader may add up the full array without
          // knowing how many lights are bound. Used elements have w = 1, whatever the alpha of
          // light and material.
          a.assign(v.GetCapacity(), float4(0, 0, 0, 0));
          for (int i = 0; i < bound && i < (int)a.size(); ++i) a[i] = value(lights->GetBoundLight(i)->GetD3DLight().Diffuse);
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (!m_Omni) {
          D3DLIGHT9 first{};
          GetFirstEnabledLight(sm, &first);
          v.SetVector(value(first.Diffuse));
        }
        break;
      }
      case EngineValue::LightMaterialSpecular: {
        const D3DCOLORVALUE& ms = material().Specular;
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrLightMaterialSpecular];
          // Sends no more elements than the variable can hold and no filler for missing lights,
          // unlike the diffuse array, which is filled up to its capacity.
          a.resize(std::min<int>(bound, (int)v.GetCapacity()));
          for (int i = 0; i < (int)a.size(); ++i) {
            const D3DCOLORVALUE& ls = lights->GetBoundLight(i)->GetD3DLight().Specular;
            a[i] = float4(ms.r * ls.r, ms.g * ls.g, ms.b * ls.b, ms.a * ls.a);
          }
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (!m_Omni) {
          D3DLIGHT9 first{};
          GetFirstEnabledLight(sm, &first);
          const D3DCOLORVALUE& ls = first.Specular;
          // The factor applies to the single form alone, alpha included; the array form above and
          // SetLightVariables send the plain product.
          const float k = 3.3f;
          v.SetVector(float4(ms.r * ls.r * k, ms.g * ls.g * k, ms.b * ls.b * k, ms.a * ls.a * k));
        }
        break;
      }
      case EngineValue::LightRange: {
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrLightRange];
          // The w of each element is left as the array held it.
          a.resize(v.GetCapacity(), float4(0, 0, 0, 0));
          for (int i = 0; i < (int)a.size(); ++i) {
            // Elements beyond the bound lights get range 0, so lights from an earlier update do
            // not linger in them.
            const float r = i < bound ? lights->GetBoundLight(i)->GetShaderRange() : 0.0f;
            a[i].x = a[i].y = a[i].z = r;
          }
          // LightRange, LightDirection and ShaderLightParameters do not look at m_Omni; their
          // single forms depend only on a valid light index.
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (namesLight) {
          const float r = lights->GetBoundLight(light)->GetShaderRange();
          v.SetVector(float4(r, r, r, r));
        }
        break;
      }
      case EngineValue::LightDirection: {
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrLightDirection];
          // Clears the direction of unused elements, so a dot product with them gives 0.
          a.assign(v.GetCapacity(), float4(0, 0, 0, 0));
          for (int i = 0; i < bound && i < (int)a.size(); ++i) {
            const D3DVECTOR& d = lights->GetBoundLight(i)->GetD3DLight().Direction;
            a[i] = float4(d.x, d.y, d.z, 0);
          }
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (namesLight) {
          const D3DVECTOR& d = lights->GetBoundLight(light)->GetD3DLight().Direction;
          v.SetVector(float4(d.x, d.y, d.z, 0));
        }
        break;
      }
      case EngineValue::ShaderLightParameters: {
        auto value = [](Light* l) {
          // Computes the divisions ahead for the shader. A range r of 10 and a smooth value s of
          // 2.5 give (-0.1, -0.4, 5, 0.2), where 5 is 10 / 2.5 + 1 and 0.2 its reciprocal. Both
          // inputs must be other than 0.
          const float r = l->GetShaderRange(), s = l->GetShaderAttenuationSmooth();
          return float4(-1.0f / r, -1.0f / s, r / s + 1.0f, 1.0f / (r / s + 1.0f));
        };
        if (array) {
          if (!lights) break;
          std::vector<float4>& a = m_Arrays[kArrShaderLightParameters];
          a.resize(std::min<int>(bound, (int)v.GetCapacity()));
          for (int i = 0; i < (int)a.size(); ++i) a[i] = value(lights->GetBoundLight(i));
          v.SetVectorArray(a.data(), (unsigned)a.size());
        } else if (namesLight) {
          v.SetVector(value(lights->GetBoundLight(light)));
        }
        break;
      }
    }
  }
}

// ---- Map, light and ambient variables ----------------------------------------------------

void MaterialEffect::BindMapVariables() {
  // Starts from fresh entries, one per slot, so bindings to an earlier technique are dropped even
  // when there is no technique now. UpdateVariables relies on the two vectors sharing the same
  // index.
  m_MapVariables.assign(m_Slots.size(), MapVariables());
  if (!m_pTechnique) return;
  for (size_t i = 0; i < m_Slots.size(); ++i) {
    m_MapVariables[i].Bind(*m_pTechnique, m_Slots[i].name);
    if (m_Slots[i].present) {
      // The transform has to be current before Update passes the map's values on to the variables.
      m_Slots[i].map->UpdateTextureTransform();
      m_MapVariables[i].Update(m_Slots[i].map, true);
    }
  }
}

// Refreshes the variables of the maps that are present, then the engine values. As the engine
// values come last, they win where both write the same variable. The loop also stops at the size
// of m_MapVariables, so it does nothing before BindMapVariables has run.
void MaterialEffect::UpdateVariables(int light) {
  // Slot 7 comes after slot 0, so a diffuse-alpha map wins when both are present.
  for (size_t i = 0; i < m_Slots.size() && i < m_MapVariables.size(); ++i) {
    if (!m_Slots[i].present) continue;
    m_Slots[i].map->UpdateTextureTransform();
    m_MapVariables[i].Update(m_Slots[i].map, false);
  }
  UpdateEngineVariables(light);
}

// The position of a name in this list is its index in m_LightVariables, and SetLightVariables uses
// those indices as plain numbers, so the order must not change on one side alone. A technique must
// be set before the call.
void MaterialEffect::BindLightVariables() {
  static const char* const kNames[8] = {"LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient",
                                        "LightMaterialSpecular", "LightRangeValues", "LightAttenuations",
                                        "LightRange",       "ShaderLightParameters"};
  for (int i = 0; i < 8; ++i) m_LightVariables[i] = m_pTechnique->GetVariable(kNames[i]).variable;
}

// Writes the values of one light to the variables from BindLightVariables. The slot is a light
// index of the state manager, not the bound-light index that UpdateEngineVariables takes; a slot
// outside the range changes nothing.
void MaterialEffect::SetLightVariables(int slot) {
  if (slot < 0 || slot >= CDeviceStateManager::kLights) return;
  D3DLIGHT9 l;
  m_pStateManager->GetLight(slot, &l);
  D3DMATERIAL9 mat{};
  if (IDirect3DDevice9* device = m_pStateManager->GetDevice()) device->GetMaterial(&mat);
  // Multiplies the four channels, so w is the product of the alphas. UpdateEngineVariables differs
  // here: its diffuse value has w = 1 and its ambient value adds the scene's ambient colour.
  auto mul = [](const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
    return float4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
  };
  // Each entry can be empty, so each is tested before use. Entries 6 and 7, LightRange and
  // ShaderLightParameters, are not written by this method.
  if (m_LightVariables[0]) m_LightVariables[0]->SetVector(float4(l.Position.x, l.Position.y, l.Position.z, 0));
  if (m_LightVariables[2]) m_LightVariables[2]->SetVector(mul(mat.Ambient, l.Ambient));
  if (m_LightVariables[1]) m_LightVariables[1]->SetVector(mul(mat.Diffuse, l.Diffuse));
  if (m_LightVariables[3]) m_LightVariables[3]->SetVector(mul(mat.Specular, l.Specular));
  if (m_LightVariables[4]) m_LightVariables[4]->SetVector(RangeValues(l));
  if (m_LightVariables[5])
    m_LightVariables[5]->SetVector(float4(l.Attenuation0, l.Attenuation1, l.Attenuation2, 0));
}

void MaterialEffect::BindAmbientVariables() {
  Technique& t = m_AmbientTechnique;
  // Resets the entries first, so a map that is no longer present leaves an unbound entry instead
  // of one from an earlier call.
  m_AmbientMapVariables.fill(MapVariables());
  m_AmbientTextureFactor.reset();
  // A diffuse map and a diffuse-alpha map share the name "Diffuse" in the ambient technique, so
  // either one is enough to bind it.
  if (m_Slots[kDiffuseAlpha].present || m_Slots[kDiffuse].present) m_AmbientMapVariables[0].Bind(t, "Diffuse");
  if (m_Slots[kLight].present) m_AmbientMapVariables[1].Bind(t, "Light");
  if (t.variables.count("TextureFactor")) m_AmbientTextureFactor = t.GetVariable("TextureFactor").variable;
  // The bump and environment-alpha maps are bound only together with an environment map; without
  // one they are skipped even when present.
  if (m_Slots[kEnvironment].present) {
    m_AmbientMapVariables[2].Bind(t, "Environment");
    if (m_Slots[kBump].present) m_AmbientMapVariables[3].Bind(t, "Bump");
    if (m_Slots[kEnvironmentAlpha].present) m_AmbientMapVariables[4].Bind(t, "EnvironmentAlpha");
  }
  // Appends the ambient technique's engine variables to the shared binding list, so
  // UpdateEngineVariables fills them in the same pass.
  BindEngineVariables(&t);
}
