// Light halos: textured glows at the origin of a world matrix. With the
// occlusion switch on each halo is tested with an occlusion query of its
// projected centre and drawn as a screen quad that fades in and out, shrinks
// with distance and turns as it crosses the screen; with it off each halo is
// a world-space rhombus at its maximum brightness.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <map>
#include <string>
#include <vector>

#include "Graphics/Vertices.h"
#include "Utils/Timer.h"

class CDiffuseEffect;
class DiffuseAlphaMap;
class Object;

class Halo {
 public:
  // A null texture makes a halo that is off and never drawn.
  Halo(IDirect3DTexture9* texture, int size, const D3DXMATRIX& world, int hideTime, int showTime);
  ~Halo();
  Halo(const Halo&) = delete;
  Halo& operator=(const Halo&) = delete;

  // Pixel size = size x width scale; show radius = pixel size x 10.
  void SetSize(unsigned size);
  void SetMatrix(const D3DXMATRIX& matrix) { m_World = matrix; }
  void AttachObject(Object* object) { m_pAttached = object; }
  void DetachObject() { m_pAttached = nullptr; }
  void SetDistanceTest(bool on) { m_DistanceTest = on; }
  void SetRadius(float radius) { m_ShowRadius = radius; }
  float GetRadius() const { return m_ShowRadius; }
  // Projects the origin to the screen; true when it lands on it.
  bool Project();
  // One corner of the screen quad: the offset turned by the screen-x angle.
  ScreenVertex RotateCorner(float ox, float oy, float rotationSpeed, float phase) const;
  // One frame in occlusion mode: fade, flicker, distance, quad.
  void DrawScreenSpace(Object* camera);
  // One frame without occlusion: the rhombus at the maximum alpha.
  void DrawWorldSpace(Object* camera);

  ScreenVertex m_Projected;
  ScreenVertex m_Rounded;
  int32_t m_Visible = 0;
  CLocalTimer m_Timer;
  bool m_On = true;
  bool m_DistanceTest = true;
  bool m_Flicker = true;
  int32_t m_MaxAlpha = 255;
  int32_t m_Alpha = 255;
  unsigned m_HideTime;
  unsigned m_ShowTime;
  unsigned m_LastDrawTime;
  unsigned m_LastFlickerTime;
  float m_ShowRadius;
  float m_WidthScale;
  float m_RotationSpeed = 0.0f;
  float m_FlickerSizeTarget = 0.0f, m_PrevFlickerSizeTarget = 0.0f;
  float m_FlickerSize = 20.0f;
  float m_FlickerXTarget = 0.0f, m_FlickerYTarget = 0.0f;
  float m_PrevFlickerXTarget = 0.0f, m_PrevFlickerYTarget = 0.0f;
  float m_FlickerXAmplitude = 1.0f, m_FlickerYAmplitude = 1.0f;
  float m_FlickerFactor = 0.0f;
  uint32_t m_PixelSize;
  D3DXMATRIX m_World;
  DiffuseAlphaMap* m_pMap = nullptr;
  CDiffuseEffect* m_pEffect = nullptr;
  std::vector<ScreenVertex> m_Vertices;
  std::vector<uint16_t> m_Indices;
  IDirect3DDevice9* m_pDevice = nullptr;
  Object* m_pAttached = nullptr;
  Object* m_pLampObject = nullptr;
  float m_RotationPhase = 0.0f;

 private:
  // The quad from user memory with the halo's map and effect.
  void DrawQuad(const void* vertices, DWORD fvf, bool screenSpace, BYTE opacity);
  unsigned NowMs();
};

class HaloManager {
 public:
  explicit HaloManager(IDirect3DDevice9* device);
  ~HaloManager();
  HaloManager(const HaloManager&) = delete;
  HaloManager& operator=(const HaloManager&) = delete;

  // Adds a halo (textures shared by exact name); returns its index.
  int AddHalo(const std::string& textureName, int size, const D3DXMATRIX& world, int hideTime, int showTime);
  // Occlusion tests of all halos, then their draws.
  void Render(Object* camera);
  void SetHaloOn(size_t index, bool on);
  void DisableNoise(size_t index);
  void SetNoiseSize(size_t index, float size);
  void EnableDistanceTest(size_t index);
  void SetRadius(size_t index, float radius);
  float GetRadius(size_t index) const;
  // One occlusion query of the halo's projected centre.
  bool IsPointVisible(Halo* halo);

  size_t GetCount() const { return m_Halos.size(); }
  Halo* GetHalo(size_t index) const { return index < m_Halos.size() ? m_Halos[index] : nullptr; }

  std::vector<Halo*> m_Halos;
  IDirect3DDevice9* m_pDevice;
  std::map<std::string, IDirect3DTexture9*> m_Textures;
  bool m_bOcclusion = true;
};
