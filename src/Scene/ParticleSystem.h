// Particle clouds simulated on the processor and drawn as camera-facing
// quads: the base system (additive) and Smoke, which fades its particles
// through a vertex colour.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Graphics/Vertices.h"

class Object;
class DiffuseAlphaMap;
class CDiffuseEffect;

struct Particle {
  float age = 0, lifetime = 0, birthTime = 0, hideTime = 0, size = 0, startAngle = 0, spinSpeed = 0;
  D3DXVECTOR3 position{0, 0, 0}, velocity{0, 0, 0}, acceleration{0, 0, 0};
  float seeds[9] = {};
  D3DXVECTOR3 turbulenceOffset{0, 0, 0};
};

class ParticleSystem {
 public:
  // 16-bit indices: four vertices a particle.
  static constexpr int kMaxCapacity = 16384;

  ParticleSystem(IDirect3DDevice9* device, const char* textureFile, int particleSize, float particlesPerSecond,
                 const D3DXMATRIX& emitter, const D3DXMATRIX& velocity, const D3DXMATRIX& acceleration,
                 float lifetime, float birthTime, float hideTime, bool fadeAtEnd);
  virtual ~ParticleSystem();
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // Grows the capacity (never shrinks it once the arrays exist).
  virtual void SetMaxParticles(int n);
  // Advances by `seconds` in steps of at most 0.1 s.
  virtual void Update(float seconds);
  virtual void Render();

  // Removes every particle and draws a new current rate.
  void Reset();
  // The file's texture becomes the alpha mask of the particle texture.
  void SetTexture(const char* file);

  void SetParticlesPerSecond(float rate);
  void SetNoiseParticlesPerSecond(float noise) { m_RateNoise = noise; }
  float GetNoiseParticlesPerSecond() const { return m_RateNoise; }
  void SetParticleSize(int size) { m_ParticleSize = size; }
  int GetParticleSize() const { return m_ParticleSize; }
  void SetNoiseParticleSize(float noise) { m_SizeNoise = noise; }
  float GetNoiseParticleSize() const { return m_SizeNoise; }
  void SetStartPosition(float x, float y, float z) { m_Emitter._41 = x, m_Emitter._42 = y, m_Emitter._43 = z; }
  void SetEmitterMatrix(const float* m16) { m_Emitter = D3DXMATRIX(m16); }
  void SetNoiseStartPosition(float x, float y, float z) { m_PositionNoise = {x, y, z}; }
  D3DXVECTOR3 GetNoiseStartPosition() const { return m_PositionNoise; }
  void SetNoiseStartVelocity(float x, float y, float z) { m_VelocityNoise = {x, y, z}; }
  D3DXVECTOR3 GetNoiseStartVelocity() const { return m_VelocityNoise; }
  void SetNoiseGravity(float x, float y, float z) { m_AccelerationNoise = {x, y, z}; }
  D3DXVECTOR3 GetNoiseGravity() const { return m_AccelerationNoise; }
  void SetTimes(float lifetime, float birth, float hide) { m_Lifetime = lifetime, m_BirthTime = birth, m_HideTime = hide; }
  void GetTimes(float* lifetime, float* birth, float* hide) const {
    *lifetime = m_Lifetime, *birth = m_BirthTime, *hide = m_HideTime;
  }
  void SetNoiseLifetime(float noise) { m_LifetimeNoise = noise; }
  float GetNoiseLifetime() const { return m_LifetimeNoise; }
  void SetNoiseBirthTime(float noise) { m_BirthTimeNoise = noise; }
  float GetNoiseBirthTime() const { return m_BirthTimeNoise; }
  void SetNoiseHideTime(float noise) { m_HideTimeNoise = noise; }
  float GetNoiseHideTime() const { return m_HideTimeNoise; }
  int GetMaxParticles() const { return m_Capacity; }
  void SetPendingCount(int n) { m_Pending = n; }
  int GetPendingCount() const { return m_Pending; }
  void SetEmitterObject(Object* object) { m_pEmitterObject = object; }
  void ClearEmitterObject() { m_pEmitterObject = nullptr; }
  void SetFloor(float height, float fx, float fy, float fz) {
    m_Floor = true, m_FloorHeight = height, m_FloorFactors = {fx, fy, fz};
  }
  void SetPulse(int on, float phase, float amplitude, float frequency) {
    m_Pulse = on, m_PulsePhase = phase, m_PulseAmplitude = amplitude, m_PulseFrequency = frequency;
  }
  void SetTurbulence(int on, const D3DXVECTOR3& amplitude, const D3DXVECTOR3& frequency) {
    m_Turbulence = on, m_TurbulenceAmplitude = amplitude, m_TurbulenceFrequency = frequency;
  }
  void SetSpin(float minimum, float maximum) { m_SpinMin = minimum, m_SpinMax = maximum; }
  void SetOpacity(BYTE opacity);
  BYTE GetOpacity() const;

  const std::list<Particle>& GetParticles() const { return m_Particles; }
  size_t GetParticleCount() const { return m_Particles.size(); }
  float GetCurrentRate() const { return m_CurrentRate; }
  DiffuseAlphaMap* GetTextureMap() const { return m_pTextureMap; }
  const std::vector<SpriteVertex>& GetVertices() const { return m_Vertices; }

  // Fields the owners write directly.
  D3DXMATRIX m_World;
  int m_AngleRange = 360;
  bool m_FadeAtEnd;
  D3DXMATRIX m_Emitter, m_Velocity, m_Acceleration;
  bool m_UseCurrentRate = false;
  bool m_Emission = true;

 protected:
  void Step(float dt);
  void Emit();
  // The camera's right and up of one draw, and both turned a quarter about
  // the quads' axis.
  struct Frame {
    Frame(const D3DXVECTOR3& right, const D3DXVECTOR3& up, const D3DXVECTOR3& axis);
    D3DXVECTOR3 right, up, turnedRight, turnedUp;
  };
  // The quad half-axes a and b of a particle: spun, grown, shrunk, pulsed.
  void QuadAxes(const Particle& p, const Frame& frame, bool shrinkAndPulse, D3DXVECTOR3* a, D3DXVECTOR3* b) const;
  void FillIndices();
  static void CameraAxes(const D3DXMATRIX& world, const D3DXMATRIX& view, D3DXVECTOR3* right, D3DXVECTOR3* up,
                         D3DXVECTOR3* axis);
  void SetWhiteMaterial();

  std::list<Particle> m_Particles;
  std::vector<SpriteVertex> m_Vertices;
  std::vector<uint16_t> m_Indices;
  int m_Capacity = 0;
  int m_Pending = 0;
  DiffuseAlphaMap* m_pTextureMap = nullptr;
  CDiffuseEffect* m_pEffect = nullptr;
  IDirect3DTexture9* m_pTexture = nullptr;  // the map's texture, released with the system
  float m_EmissionTime = 0;
  float m_SpinMin = 0, m_SpinMax = 0;
  int m_ParticleSize;
  float m_ParticlesPerSecond;
  float m_CurrentRate = 0;
  float m_Lifetime, m_BirthTime, m_HideTime;
  D3DXVECTOR3 m_PositionNoise{0, 0, 0}, m_VelocityNoise{0, 0, 0}, m_AccelerationNoise{0, 0, 0};
  float m_SizeNoise = 0, m_RateNoise = 0;
  float m_LifetimeNoise = 0, m_BirthTimeNoise = 0, m_HideTimeNoise = 0;
  int m_Pulse = 0;
  float m_PulsePhase = 0, m_PulseAmplitude = 0, m_PulseFrequency = 0;
  int m_Turbulence = 0;
  D3DXVECTOR3 m_TurbulenceAmplitude{0, 0, 0}, m_TurbulenceFrequency{0, 0, 0};
  Object* m_pEmitterObject = nullptr;
  bool m_Floor = false;
  float m_FloorHeight = 0;
  D3DXVECTOR3 m_FloorFactors{0, 0, 0};
  IDirect3DDevice9* m_pDevice;
};

struct SmokeVertex {
  static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
  float x, y, z;
  D3DCOLOR diffuse;
  D3DCOLOR specular;
  float u, v;
};
static_assert(sizeof(SmokeVertex) == 28 && SmokeVertex::FVF == 0x1C2);

class Smoke : public ParticleSystem {
 public:
  using ParticleSystem::ParticleSystem;

  // Sizes the smoke's own vertex array; needed before the first draw.
  void SetMaxParticles(int n) override;
  // Additive, with turbulence; the alpha fades over the hide time.
  void Render() override;
  // Blended over the frame (SRCALPHA, INVSRCALPHA), texture alpha x colour.
  virtual void RenderAlphaBlended();
  // As RenderAlphaBlended, and fading in over the birth time.
  virtual void RenderAlphaBlendedFadeIn();

  const std::vector<SmokeVertex>& GetSmokeVertices() const { return m_SmokeVertices; }

  float m_Red = 1, m_Green = 1, m_Blue = 1, m_Alpha = 1;

 private:
  enum class Variant { Additive, Blended, BlendedFadeIn };
  void Draw(Variant variant);
  static DWORD ToColorByte(float value);

  std::vector<SmokeVertex> m_SmokeVertices;
};
