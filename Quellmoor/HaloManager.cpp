/*
 * Draws additive light glows in one of two ways, chosen by the manager's occlusion switch. With it
 * on, Render first projects each eligible halo and asks the GPU whether its centre point passes
 * the depth test, then draws all halos as screen quads whose alpha moves toward shown or hidden.
 * With it off, the halos are drawn as world-space shapes without a query or a fade. Both ways end
 * in the same quad drawing with the halo's own map and effect. The manager owns the halos and the
 * shared textures, and the scene's depth must already be in the buffer when Render runs.
 */
#include "HaloManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "Effects/ControlEffect.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/TexMap.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/Helpers.h"

namespace {

// Two triangles sharing the edge 1-2, so callers must order their vertices as corner, two middle
// ones, opposite corner.
const uint16_t kQuadIndices[6] = {0, 1, 2, 3, 2, 1};

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Width of the device's adapter mode over 1024; 1 when it cannot be read.
float WidthScaleOf(IDirect3DDevice9* device) {
  if (!device) return 1.0f;
  IDirect3D9* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS cp{};
  D3DDISPLAYMODE mode{};
  float scale = 1.0f;
  if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
    if (SUCCEEDED(device->GetCreationParameters(&cp)) && SUCCEEDED(d3d->GetAdapterDisplayMode(cp.AdapterOrdinal, &mode)) &&
        mode.Width > 0)
      scale = static_cast<float>(mode.Width) / 1024.0f;
    // GetDirect3D added a reference, which has to be given back whether or not the mode could be
    // read.
    d3d->Release();
  }
  return scale;
}

}  // namespace

// ---- Halo ----

Halo::Halo(IDirect3DTexture9* texture, int size, const D3DXMATRIX& world, int hideTime, int showTime)
    : m_Timer(GetGlobalTimer(), 1.0f, 0.0f),
      m_HideTime(static_cast<unsigned>(hideTime)),
      m_ShowTime(static_cast<unsigned>(showTime)),
      m_World(world),
      m_Vertices(4),
      m_Indices(kQuadIndices, kQuadIndices + 6) {
  m_LastDrawTime = m_LastFlickerTime = NowMs();
  // GetDevice adds a reference that the destructor releases. Without a texture the device stays
  // null, which makes the width scale 1.
  if (texture) texture->GetDevice(&m_pDevice);
  m_WidthScale = WidthScaleOf(m_pDevice);
  m_PixelSize = static_cast<uint32_t>(static_cast<float>(size) * m_WidthScale);
  m_ShowRadius = static_cast<float>(size) * 30.0f;
  if (texture) {
    m_pMap = new DiffuseAlphaMap();
    m_pMap->AddTexture(texture);
    m_pEffect = new CDiffuseEffect(m_pDevice, m_pMap);
  } else {
    // Nothing to show: the halo keeps its index but stays off.
    m_On = false;
  }
}

Halo::~Halo() {
  delete m_pMap;
  delete m_pEffect;
  if (m_pDevice) m_pDevice->Release();
}

unsigned Halo::NowMs() { return static_cast<unsigned>(m_Timer.GetTime() * 1000.0); }

void Halo::SetSize(unsigned size) {
  // Size 64 on a mode 1280 wide has scale 1.25, giving 80 pixels and a radius of 800. This
  // replaces the radius, so a custom one must be set after the size.
  m_PixelSize = static_cast<uint32_t>(static_cast<float>(size) * m_WidthScale);
  m_ShowRadius = static_cast<float>(m_PixelSize) * 10.0f;
}

bool Halo::Project() {
  // An attached object overrides the stored matrix on each call. The distance test and the drawing
  // read m_World afterwards, so they follow the object too.
  if (m_pAttached) m_World = m_pAttached->m_WorldMatrix;
  ScreenPoint p{};
  ProjectToScreen(m_pDevice, m_World, &p);
  m_Projected.x = p.x, m_Projected.y = p.y, m_Projected.z = p.depth, m_Projected.rhw = p.rhw;
  m_Rounded = m_Projected;
  m_Rounded.x = std::floor(m_Projected.x);
  m_Rounded.y = std::floor(m_Projected.y);
  const ScreenPoint r{m_Rounded.x, m_Rounded.y, m_Rounded.z, m_Rounded.rhw};
  return IsOnScreen(m_pDevice, r);
}

ScreenVertex Halo::RotateCorner(float ox, float oy, float rotationSpeed, float phase) const {
  // The factor is close to pi / 180, so the speed acts as degrees per pixel of screen x: speed 0.5
  // at x = 360 turns the quad by about half a circle. The phase is added in radians.
  const float theta = rotationSpeed * 0.017444445f * m_Projected.x + phase;
  D3DXMATRIX rz;
  D3DXMatrixRotationZ(&rz, theta);
  const D3DXVECTOR2 offset(ox, oy);
  D3DXVECTOR4 turned;
  D3DXVec2Transform(&turned, &offset, &rz);
  ScreenVertex v;
  v.x = m_Projected.x + turned.x;
  v.y = m_Projected.y + turned.y;
  v.z = 0.0f;
  v.rhw = 1.0f;
  v.diffuse = 0xFFFFFFFF;
  v.specular = 0;
  return v;
}

void Halo::DrawScreenSpace(Object* camera) {
  const unsigned now = NowMs();
  const unsigned elapsed = now - m_LastDrawTime;
  // Alpha moves by the share of the fade time that has passed since the last draw: 20 ms of a 500
  // ms hide time takes off 10 of 255. A hidden halo is therefore still drawn below until its alpha
  // reaches 0.
  if (!m_Visible && m_Alpha != 0) {
    if (m_HideTime == 0) {
      m_Alpha = 0;  // no fade time: gone at once
    } else {
      const float q = static_cast<float>(elapsed) / static_cast<float>(m_HideTime);
      m_Alpha -= static_cast<int32_t>(q * 255.0f);
      if (m_Alpha < 0) m_Alpha = 0;
    }
  } else if (m_Visible && m_Alpha != m_MaxAlpha) {
    if (m_ShowTime == 0) {
      m_Alpha = m_MaxAlpha;
    } else {
      const float q = static_cast<float>(elapsed) / static_cast<float>(m_ShowTime);
      m_Alpha += static_cast<int32_t>(q * 255.0f);
      if (m_Alpha > m_MaxAlpha) m_Alpha = m_MaxAlpha;
    }
  }
  if (m_On && m_pMap && m_Alpha > 0) {
    float size = static_cast<float>(m_PixelSize);
    if (m_Flicker) {
      // New random targets are rolled once more than 100 ms have passed, and the old ones become
      // the start of the next blend, so the glow drifts instead of jumping. The size target lies
      // between minus the flicker size and 0, so flicker only shrinks the halo; the x and y
      // targets go both ways.
      if (m_LastDrawTime - m_LastFlickerTime > 100) {
        m_PrevFlickerSizeTarget = m_FlickerSizeTarget;
        m_PrevFlickerXTarget = m_FlickerXTarget;
        m_PrevFlickerYTarget = m_FlickerYTarget;
        m_FlickerSizeTarget = m_FlickerSize * m_WidthScale * (static_cast<float>(rand()) / 32767.0f - 1.0f);
        m_FlickerXTarget = m_FlickerXAmplitude * m_WidthScale * (2.0f * static_cast<float>(rand()) / 32767.0f - 1.0f);
        m_FlickerYTarget = m_FlickerYAmplitude * m_WidthScale * (2.0f * static_cast<float>(rand()) / 32767.0f - 1.0f);
        m_LastFlickerTime = m_LastDrawTime;
      }
      // At 40 ms, f is 0.4: the offset is 0.4 of the new target plus 0.6 of the previous one.
      const float f = static_cast<float>(m_LastDrawTime - m_LastFlickerTime) / 100.0f;
      m_FlickerFactor = f;
      size += f * m_FlickerSizeTarget + (1.0f - f) * m_PrevFlickerSizeTarget;
      m_Projected.x += f * m_FlickerXTarget + (1.0f - f) * m_PrevFlickerXTarget;
      m_Projected.y += f * m_FlickerYTarget + (1.0f - f) * m_PrevFlickerYTarget;
    }
    if (m_DistanceTest && camera) {
      const float d = camera->GetDistanceTo(m_World._41, m_World._42, m_World._43);
      if (d > m_ShowRadius) return;
      // Full size up to half the radius, then linear down to 0 at the radius: with radius 1000 and
      // distance 750 the factor is 2 - 1.5 = 0.5.
      if (d > m_ShowRadius / 2.0f) size *= 2.0f - d / (m_ShowRadius / 2.0f);
    }
    // Flicker and distance can bring the size below one pixel, or even below zero; such a quad is
    // skipped.
    if (size >= 1.0f) {
      const float h = size / 2.0f;
      const float offsets[4][2] = {{-h, -h}, {-h, h}, {h, -h}, {h, h}};
      const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
      for (int i = 0; i < 4; ++i) {
        m_Vertices[i] = RotateCorner(offsets[i][0], offsets[i][1], m_RotationSpeed, m_RotationPhase);
        m_Vertices[i].u = uv[i][0];
        m_Vertices[i].v = uv[i][1];
      }
      DrawQuad(m_Vertices.data(), ScreenVertex::FVF, true, static_cast<BYTE>(m_Alpha));
    }
  }
  m_LastDrawTime = NowMs();
}

void Halo::DrawWorldSpace(Object* camera) {
  if (!m_On || !m_pMap) return;
  if (m_pAttached) m_World = m_pAttached->m_WorldMatrix;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  const D3DXMATRIX identity = Identity();
  sm.SetTransform(D3DTS_WORLD, &identity);
  const D3DXVECTOR3 h(m_World._41, m_World._42, m_World._43);
  const float s = static_cast<float>(m_PixelSize);
  D3DXVECTOR3 r, u;
  if (camera) {
    const float* c = camera->GetWorldPosition();
    // A horizontal vector at right angles to the line from camera to halo, so that with the z axis
    // as the other diagonal the rhombus turns toward the camera around z.
    D3DXVECTOR3 side(-(h.y - c[1]), h.x - c[0], 0.0f);
    D3DXVec3Normalize(&side, &side);
    r = side * s;
    u = D3DXVECTOR3(0.0f, 0.0f, s);
  } else {
    // Without a camera object the axes come from the matrices: the first two columns of view times
    // projection are the world directions along which screen x and y grow.
    D3DXMATRIX m = identity * *sm.GetTransform(D3DTS_VIEW) * *sm.GetTransform(D3DTS_PROJECTION);
    D3DXVECTOR3 a(m._11, m._21, m._31), b(m._12, m._22, m._32);
    D3DXVec3Normalize(&a, &a);
    D3DXVec3Normalize(&b, &b);
    r = a * s;
    u = b * s;
  }
  const D3DXVECTOR3 n(0.0f, 0.0f, 1.0f);
  const SpriteVertex v[4] = {SpriteVertex(h - r, n, 0, 0), SpriteVertex(h + u, n, 0, 1), SpriteVertex(h - u, n, 1, 0),
                             SpriteVertex(h + r, n, 1, 1)};
  DrawQuad(v, SpriteVertex::FVF, false, static_cast<BYTE>(std::clamp(m_MaxAlpha, 0, 255)));
  m_LastDrawTime = NowMs();
}

void Halo::DrawQuad(const void* vertices, DWORD fvf, bool screenSpace, BYTE opacity) {
  if (!m_pDevice || !m_pMap || !m_pEffect) return;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  m_pMap->SetOpacity(opacity);
  m_pEffect->Apply(m_pDevice, 0);
  sm.PushStates();
  // Set after Apply, so these values win over blend states the effect may set. Adding to the
  // target means black texels change nothing and overlapping halos can be drawn in any order.
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  if (screenSpace) {
    // The occlusion query already decided whether the halo shows.
    sm.SetRenderState(D3DRS_ZENABLE, FALSE);
    const D3DXMATRIX identity = Identity();
    sm.SetTransform(D3DTS_WORLD, &identity);
  } else {
    sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DMATERIAL9 white{};
    white.Diffuse = white.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    m_pDevice->SetMaterial(&white);
  }
  m_pDevice->SetFVF(fvf);
  m_pDevice->SetVertexShader(nullptr);
  // The stride of 32 bytes serves both vertex types, so neither may change its size without
  // changing this call.
  m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices.data(), D3DFMT_INDEX16, vertices, 32);
  sm.PopStates();
}

// ---- HaloManager ----

HaloManager::HaloManager(IDirect3DDevice9* device) : m_pDevice(device) {}

HaloManager::~HaloManager() {
  for (Halo* h : m_Halos) delete h;
  m_Halos.clear();
  // Nothing uses the shared textures once the halos are gone.
  for (auto& [name, texture] : m_Textures)
    if (texture) texture->Release();
  m_Textures.clear();
}

int HaloManager::AddHalo(const std::string& textureName, int size, const D3DXMATRIX& world, int hideTime,
                         int showTime) {
  IDirect3DTexture9* texture = nullptr;
  // A texture is loaded and converted once per exact name, and later halos share it. A failed load
  // is not stored, so the next halo of that name tries again; a halo is added even then, which
  // keeps the returned indices in step with the calls.
  auto it = m_Textures.find(textureName);
  if (it != m_Textures.end() && it->second) {
    texture = it->second;
  } else if (textureName.size() >= 3) {
    texture = DXUtil::CreateTextureFromStorage(textureName.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                               D3DFMT_A8R8G8B8, nullptr);
    if (texture) {
      std::string ext = textureName.substr(textureName.size() - 3);
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (ext == "JPG" || ext == "BMP") ConvertLuminanceToAlpha(texture);
      m_Textures[textureName] = texture;
    }
  }
  m_Halos.push_back(new Halo(texture, size, world, hideTime, showTime));
  return static_cast<int>(m_Halos.size()) - 1;
}

// Draws one invisible point at the projected centre and counts the pixels that pass the depth
// test. The zero/one blend keeps the colour and disabled depth writes keep the depth, so the test
// leaves no trace in the picture. If no query can be created the halo counts as hidden.
bool HaloManager::IsPointVisible(Halo* halo) {
  IDirect3DQuery9* query = nullptr;
  if (FAILED(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query)) || !query) return false;
  query->Issue(D3DISSUE_BEGIN);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.PushStates();
  m_pDevice->SetFVF(ScreenVertex::FVF);
  m_pDevice->SetVertexShader(nullptr);
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  m_pDevice->SetTexture(0, nullptr);
  m_pDevice->SetTexture(1, nullptr);
  m_pDevice->SetPixelShader(nullptr);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &halo->m_Projected, 32);
  sm.PopStates();
  query->Issue(D3DISSUE_END);
  // The loop waits for the GPU, and the flush makes sure the query is actually submitted. Any
  // result other than S_FALSE ends the wait, and on an error the count stays 0.
  DWORD pixels = 0;
  while (query->GetData(&pixels, sizeof(pixels), D3DGETDATA_FLUSH) == S_FALSE) Sleep(0);
  query->Release();
  return pixels != 0;
}

void HaloManager::Render(Object* camera) {
  if (m_bOcclusion) {
    for (Halo* h : m_Halos) {
      // Hidden until a query succeeds, so every early exit below counts as hidden. Project has to
      // come before the distance test and the query because both use the position it refreshes.
      h->m_Visible = 0;
      if (!h->m_On || h->m_PixelSize <= 1 || !h->Project()) continue;
      if (h->m_DistanceTest && camera) {
        const float* c = camera->m_WorldMatrix.m[3];
        const float dx = c[0] - h->m_World._41, dy = c[1] - h->m_World._42, dz = c[2] - h->m_World._43;
        if (FastSqrt(dx * dx + dy * dy + dz * dz) >= h->m_ShowRadius) continue;
      }
      h->m_Visible = IsPointVisible(h) ? 1 : 0;
    }
  }
  for (Halo* h : m_Halos) {
    if (m_bOcclusion)
      h->DrawScreenSpace(camera);
    else
      h->DrawWorldSpace(camera);
  }
}

void HaloManager::SetHaloOn(size_t index, bool on) {
  // A halo without a map cannot be switched on, since it has no texture to draw. As in the setters
  // below, an index outside the list is ignored.
  if (index < m_Halos.size()) m_Halos[index]->m_On = on && m_Halos[index]->m_pMap != nullptr;
}
void HaloManager::DisableNoise(size_t index) {
  if (index < m_Halos.size()) m_Halos[index]->m_Flicker = false;
}
void HaloManager::SetNoiseSize(size_t index, float size) {
  if (index < m_Halos.size()) m_Halos[index]->m_FlickerSize = size;
}
void HaloManager::EnableDistanceTest(size_t index) {
  if (index < m_Halos.size()) m_Halos[index]->m_DistanceTest = true;
}
void HaloManager::SetRadius(size_t index, float radius) {
  if (index < m_Halos.size()) m_Halos[index]->m_ShowRadius = radius;
}
float HaloManager::GetRadius(size_t index) const {
  return index < m_Halos.size() ? m_Halos[index]->m_ShowRadius : 0.0f;
}
