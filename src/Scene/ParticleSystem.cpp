// Particle simulation and drawing.

#include "Scene/ParticleSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Effects/ControlEffect.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/TexMap.h"
#include "Scene/Object.h"
#include "Scene/ObjectModifier.h"
#include "Utils/Helpers.h"

namespace {

constexpr float kPi = 3.1415927f;
// An upper limit on the step keeps the integration in Step stable in its coarseness, since a long
// frame is cut into several short steps instead of one big jump.
constexpr float kMaxStep = 0.1f;

// Only the name is put in upper case, so the suffix must already be upper case: "smoke.jpg"
// matches "JPG" but would not match "jpg". The length test keeps n - s from wrapping below zero,
// and the cast gives toupper the non-negative values it requires.
bool EndsWithNoCase(const char* name, const char* suffix) {
  size_t n = std::strlen(name), s = std::strlen(suffix);
  if (n < s) return false;
  for (size_t i = 0; i < s; ++i)
    if (std::toupper((unsigned char)name[n - s + i]) != suffix[i]) return false;
  return true;
}

// The upper limit follows from the index type: 16384 particles use 65536 vertices, whose highest
// index, 65535, is the largest a uint16_t holds. Negative counts become 0.
int ClampCapacity(long long n) { return (int)std::clamp<long long>(n, 0, ParticleSystem::kMaxCapacity); }

}  // namespace

// ---- Construction ----

ParticleSystem::ParticleSystem(IDirect3DDevice9* device, const char* textureFile, int particleSize,
                               float particlesPerSecond, const D3DXMATRIX& emitter, const D3DXMATRIX& velocity,
                               const D3DXMATRIX& acceleration, float lifetime, float birthTime, float hideTime,
                               bool fadeAtEnd)
    : m_FadeAtEnd(fadeAtEnd),
      m_Emitter(emitter),
      m_Velocity(velocity),
      m_Acceleration(acceleration),
      m_ParticleSize(particleSize),
      m_ParticlesPerSecond(particlesPerSecond),
      m_Lifetime(lifetime),
      m_BirthTime(birthTime),
      m_HideTime(hideTime),
      m_pDevice(device) {
  const char* name = textureFile ? textureFile : "";
  m_pTexture = DXUtil::CreateTextureFromStorage(name, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT,
                                                D3DFMT_A8R8G8B8, nullptr);
  // JPEG images carry no alpha channel, while the draws blend by source alpha, so the brightness
  // has to supply it.
  if (m_pTexture && EndsWithNoCase(name, "JPG")) ConvertLuminanceToAlpha(m_pTexture);
  m_pTextureMap = new DiffuseAlphaMap;
  m_pTextureMap->SetOpacity(255);
  if (m_pTexture) m_pTextureMap->AddTexture(m_pTexture);
  m_pEffect = new CDiffuseEffect(device, m_pTextureMap);
  D3DXMatrixIdentity(&m_World);
  // Rate times lifetime is the number of particles alive in a steady state: 50 a second living 2
  // seconds need 100 places. Noise on either value is not counted, so a noisy system may need
  // SetMaxParticles.
  m_Capacity = ClampCapacity((long long)(particlesPerSecond * lifetime));
  m_Vertices.resize(4 * (size_t)m_Capacity);
  FillIndices();
}

ParticleSystem::~ParticleSystem() {
  // The effect was built on the map, so it is deleted before the map, and the texture's reference
  // is given up last.
  delete m_pEffect;
  delete m_pTextureMap;
  if (m_pTexture) m_pTexture->Release();
}

// Each quad becomes the triangles 0-1-2 and 3-2-1, which share the edge between corners 1 and 2.
// Particle 3 starts at vertex 12 and gets 12, 13, 14, 15, 14, 13. The pattern depends only on the
// capacity, so it is rebuilt when that changes and not for each draw.
void ParticleSystem::FillIndices() {
  m_Indices.resize(6 * (size_t)m_Capacity);
  for (int i = 0; i < m_Capacity; ++i) {
    uint16_t b = (uint16_t)(4 * i);
    uint16_t* q = &m_Indices[6 * (size_t)i];
    q[0] = b, q[1] = b + 1, q[2] = b + 2, q[3] = b + 3, q[4] = b + 2, q[5] = b + 1;
  }
}

void ParticleSystem::SetMaxParticles(int n) {
  if (n <= m_Capacity && !m_Vertices.empty()) return;
  m_Capacity = ClampCapacity(n);
  m_Vertices.resize(4 * (size_t)m_Capacity);
  FillIndices();
}

// Clearing the emission time keeps time saved up before the reset from causing a burst. A count
// still pending is kept and is emitted by the next step.
void ParticleSystem::Reset() {
  m_Particles.clear();
  m_EmissionTime = 0;
  m_CurrentRate = RandomSigned() * m_RateNoise + m_ParticlesPerSecond;
}

void ParticleSystem::SetParticlesPerSecond(float rate) {
  m_ParticlesPerSecond = rate;
  // Redrawn at once so that the new rate also reaches systems with m_UseCurrentRate set, which
  // otherwise would keep the old one until their next emission.
  m_CurrentRate = RandomSigned() * m_RateNoise + rate;
}

void ParticleSystem::SetOpacity(BYTE opacity) { m_pTextureMap->SetOpacity(opacity); }
BYTE ParticleSystem::GetOpacity() const { return m_pTextureMap->GetOpacity(); }

// If the file does not load, or there is no particle texture to take colours from, the system
// keeps what it had. On success it takes over the reference to the mask.
void ParticleSystem::SetTexture(const char* file) {
  IDirect3DTexture9* mask = DXUtil::CreateTextureFromStorage(file ? file : "", D3DX_DEFAULT_NONPOW2,
                                                             D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT, D3DFMT_A8R8G8B8,
                                                             nullptr);
  if (!mask) return;
  if (!m_pTexture) {
    mask->Release();
    return;
  }
  // The mask keeps its alpha and takes the particle texture's colours; it
  // then replaces that texture.
  DiffuseAlphaMap maskMap;
  maskMap.AddTexture(mask);
  maskMap.CombineWithAlpha(m_pTextureMap);
  // The map lets go of the old texture before that is released, so it is not left pointing at a
  // texture this system has given up.
  m_pTextureMap->ClearTextures();
  m_pTextureMap->AddTexture(mask);
  m_pTexture->Release();
  m_pTexture = mask;
}

// ---- Simulation ----

void ParticleSystem::Update(float seconds) {
  // A step of zero length would still emit pending particles and remove expired ones, so it is
  // skipped. An update of 0.25 s runs as steps of 0.1, 0.1 and about 0.05.
  if (seconds == 0) return;
  while (seconds > kMaxStep) {
    Step(kMaxStep);
    seconds -= kMaxStep;
  }
  Step(seconds);
}

// Emits first, then removes or moves each particle, so new particles already age by dt in the step
// that creates them. Places freed by removal count as room only from the next step on.
void ParticleSystem::Step(float dt) {
  m_EmissionTime += dt;
  // A count set through SetPendingCount takes precedence over the rate and is emitted even while
  // m_Emission is off.
  if (m_Pending == 0 && m_Emission) {
    float rate = m_UseCurrentRate ? m_CurrentRate : RandomSigned() * m_RateNoise + m_ParticlesPerSecond;
    // The product is cut to a whole number, and while it is below 1 the time goes on adding up.
    // Without noise, a rate of 4 with steps of 0.1 s gives 0.4, 0.8, then 1.2, so one particle
    // appears in the third step. The cap of 2e9 keeps the conversion within the range of int.
    float n = m_EmissionTime * rate;
    m_Pending = n > 0 ? (int)std::min(n, 2e9f) : 0;
  }
  // Requests beyond the free places are dropped. In a full system nothing is emitted and the
  // emission time keeps growing, so freed places are filled quickly.
  int room = m_Capacity - (int)m_Particles.size();
  m_Pending = std::min(m_Pending, std::max(room, 0));
  if (m_Pending > 0) {
    m_EmissionTime = 0;
    // The stored rate changes only after an emission, so it holds for a whole interval between two
    // bursts. The other mode draws fresh noise in each step.
    m_CurrentRate = RandomSigned() * m_RateNoise + m_ParticlesPerSecond;
    while (m_Pending > 0) {
      Emit();
      --m_Pending;
    }
  }
  for (auto it = m_Particles.begin(); it != m_Particles.end();) {
    Particle& p = *it;
    // The age is tested before it advances, so a particle that passes its lifetime in this step
    // survives until the next one and can still be drawn once. The drawing code therefore has to
    // cope with an age above the lifetime.
    if (p.age > p.lifetime) {
      it = m_Particles.erase(it);
      continue;
    }
    p.age += dt;
    // The velocity is updated before the position, so the move already uses the new velocity.
    p.velocity += p.acceleration * dt;
    p.position += p.velocity * dt;
    // The offset is computed afresh from the age and kept apart from the position. It therefore
    // neither builds up over time nor takes part in the floor test.
    if (m_Turbulence) {
      float t = p.age * 1000.1f;
      const float* s = p.seeds;
      p.turbulenceOffset.x = PerlinNoise(s[0], s[3], t * m_TurbulenceFrequency.x + s[6]) * m_TurbulenceAmplitude.x;
      p.turbulenceOffset.y = PerlinNoise(s[1], s[4], t * m_TurbulenceFrequency.y + s[7]) * m_TurbulenceAmplitude.y;
      p.turbulenceOffset.z = PerlinNoise(s[2], s[5], t * m_TurbulenceFrequency.z + s[8]) * m_TurbulenceAmplitude.z;
    }
    // Scales the velocity in every step that ends below the floor and leaves the position alone.
    // With factors 0.5, 0.5, -0.5 a velocity of (2, 0, -4) becomes (1, 0, 2), which turns the fall
    // into a rise.
    if (m_Floor && p.position.z < m_FloorHeight) {
      p.velocity.x *= m_FloorFactors.x;
      p.velocity.y *= m_FloorFactors.y;
      p.velocity.z *= m_FloorFactors.z;
    }
    ++it;
  }
}

// Each value is the system's setting plus random noise, stored in the particle. Later changes to
// the settings thus reach only new particles, apart from those that Step and the drawing code read
// from the system itself.
void ParticleSystem::Emit() {
  Particle p;
  p.lifetime = RandomSigned() * m_LifetimeNoise + m_Lifetime;
  p.birthTime = RandomSigned() * m_BirthTimeNoise + m_BirthTime;
  p.hideTime = RandomSigned() * m_HideTimeNoise + m_HideTime;
  p.velocity.x = RandomSigned() * m_VelocityNoise.x + m_Velocity._41;
  p.velocity.y = RandomSigned() * m_VelocityNoise.y + m_Velocity._42;
  p.velocity.z = RandomSigned() * m_VelocityNoise.z + m_Velocity._43;
  D3DXVECTOR3 origin(m_Emitter._41, m_Emitter._42, m_Emitter._43);
  // The object's world position replaces the emitter matrix. The pointer is not owned and is read
  // at each emission, so it must be cleared before the object goes away.
  if (m_pEmitterObject) {
    const float* w = m_pEmitterObject->GetWorldPosition();
    origin = D3DXVECTOR3(w[0], w[1], w[2]);
  }
  p.position.x = RandomSigned() * m_PositionNoise.x + origin.x;
  p.position.y = RandomSigned() * m_PositionNoise.y + origin.y;
  p.position.z = RandomSigned() * m_PositionNoise.z + origin.z;
  // Particles emitted while turbulence is off keep zero seeds, and if it is turned on later they
  // all follow the same noise path.
  if (m_Turbulence)
    for (float& s : p.seeds) s = RandomSigned() * 10000.0f;
  // The Microsoft runtime's rand ends at 32767, so the speed lies between the two limits, both
  // included.
  p.spinSpeed = (float)rand() / 32767.0f * (m_SpinMax - m_SpinMin) + m_SpinMin;
  p.acceleration.x = RandomSigned() * m_AccelerationNoise.x + m_Acceleration._41;
  p.acceleration.y = RandomSigned() * m_AccelerationNoise.y + m_Acceleration._42;
  p.acceleration.z = RandomSigned() * m_AccelerationNoise.z + m_Acceleration._43;
  p.size = (float)m_ParticleSize + RandomSigned() * m_SizeNoise;
  p.startAngle = RandomSigned() * (float)m_AngleRange;
  p.age = 0;
  m_Particles.push_back(p);
}

// ---- Drawing ----

void ParticleSystem::CameraAxes(const D3DXMATRIX& world, const D3DXMATRIX& view, D3DXVECTOR3* right,
                                D3DXVECTOR3* up, D3DXVECTOR3* axis) {
  // With row vectors, the columns of world times view are the camera's axes seen from the
  // particles' own space. Quads built along them face the camera once the device applies both
  // matrices. Normalising removes the world's scale, so the particle size alone sets the length
  // here.
  D3DXMATRIX m = world * view;
  *right = D3DXVECTOR3(m._11, m._21, m._31);
  *up = D3DXVECTOR3(m._12, m._22, m._32);
  D3DXVec3Normalize(right, right);
  D3DXVec3Normalize(up, up);
  D3DXVec3Cross(axis, right, up);
}

ParticleSystem::Frame::Frame(const D3DXVECTOR3& r, const D3DXVECTOR3& u, const D3DXVECTOR3& axis)
    : right(r), up(u) {
  // Turning a vector v at right angles to the unit axis k by t gives
  // v cos t + (k x v) sin t, the rotation about the axis the quads spin on.
  D3DXVECTOR3 k;
  // Done once for each draw, so that spinning a particle later costs one cosine, one sine and a
  // few sums.
  D3DXVec3Normalize(&k, &axis);
  D3DXVec3Cross(&turnedRight, &k, &right);
  D3DXVec3Cross(&turnedUp, &k, &up);
}

void ParticleSystem::QuadAxes(const Particle& p, const Frame& frame, bool shrinkAndPulse, D3DXVECTOR3* a,
                              D3DXVECTOR3* b) const {
  // The callers put the corners at centre minus a, plus b, minus b and plus a, so the size is the
  // quad's diagonal and not its side. With size 2 and angle 0 the corners lie 1 unit left, up,
  // down and right.
  const float angle = p.spinSpeed * p.age + p.startAngle, half = p.size / 2;
  const float c = std::cos(angle), s = std::sin(angle);
  *a = (frame.right * c + frame.turnedRight * s) * half;
  *b = (frame.up * c + frame.turnedUp * s) * half;
  // Birth: grow from nothing; a particle without a birth phase is full size.
  if (m_BirthTime > p.age && p.birthTime > 0) {
    float g = p.age / p.birthTime;
    *a *= g;
    *b *= g;
  }
  if (!shrinkAndPulse) return;
  float span = p.lifetime - p.birthTime;
  // Falls from 1 at the end of the birth phase to 0 at the lifetime. With lifetime 5, birth time 1
  // and age 3 it is 1 - 2/4 = 0.5. A span that is not positive gives 0 and avoids the division.
  float f = span > 0 ? 1.0f - (p.age - p.birthTime) / span : 0.0f;
  if (m_FadeAtEnd && p.age > p.birthTime) {
    *a *= f;
    *b *= f;
  }
  if (m_Pulse) {
    // Gives one swell of the b axis during the part of life where x lies between 0 and pi. With
    // phase 0 and frequency 1 the peak comes at f = 0.5, where b is multiplied by 1 plus the
    // amplitude; frequency 2 squeezes the swell into the second half.
    float x = (f + m_PulsePhase) * m_PulseFrequency * kPi;
    if (x > 0 && x < kPi) *b *= std::sin(x) * m_PulseAmplitude + 1.0f;
  }
}

void ParticleSystem::SetWhiteMaterial() {
  D3DMATERIAL9 material{};
  material.Diffuse = material.Ambient = material.Specular = material.Emissive = {1, 1, 1, 0};
  material.Power = 0;
  m_pDevice->SetMaterial(&material);
}

void ParticleSystem::Render() {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetTransform(D3DTS_WORLD, &m_World);
  D3DXVECTOR3 right, up, axis;
  CameraAxes(m_World, *sm.GetTransform(D3DTS_VIEW), &right, &up, &axis);
  const Frame frame(right, up, axis);
  // The smallest of the three sizes keeps the loop inside each array. Particles beyond it are
  // simulated but not drawn, and these are the newest, since Emit appends to the list.
  size_t count = std::min({m_Particles.size(), m_Vertices.size() / 4, m_Indices.size() / 6});
  const D3DXVECTOR3 normal(0, 0, 1);
  size_t i = 0;
  for (auto it = m_Particles.begin(); i < count; ++it, ++i) {
    const Particle& p = *it;
    D3DXVECTOR3 a, b;
    QuadAxes(p, frame, true, &a, &b);
    D3DXVECTOR3 c = p.position;
    if (m_Turbulence) c += p.turbulenceOffset;
    SpriteVertex* q = &m_Vertices[4 * i];
    q[0] = SpriteVertex(c - a, normal, 0, 0);
    q[1] = SpriteVertex(c + b, normal, 0, 1);
    q[2] = SpriteVertex(c - b, normal, 1, 0);
    q[3] = SpriteVertex(c + a, normal, 1, 1);
  }
  if (count == 0) return;
  SetWhiteMaterial();
  // Applied before the blend states are set, so that those below have the last word.
  m_pEffect->Apply(m_pDevice, 0);
  sm.PushStates();
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // Adding to the frame gives the same sum in whatever order the quads come, so the particles need
  // no sorting. Depth writes are off to keep them from hiding one another.
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  m_pDevice->SetFVF(SpriteVertex::FVF);
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)(4 * count), (UINT)(2 * count), m_Indices.data(),
                                    D3DFMT_INDEX16, m_Vertices.data(), sizeof(SpriteVertex));
  sm.PopStates();
}

// ---- Smoke ----

void Smoke::SetMaxParticles(int n) {
  // The constructor sizes only the base arrays. The test for an empty array therefore lets the
  // first call through even when the capacity already covers n, and Draw shows nothing until then.
  if (n <= m_Capacity && !m_SmokeVertices.empty()) return;
  m_Capacity = ClampCapacity(n);
  m_SmokeVertices.resize(4 * (size_t)m_Capacity);
  FillIndices();
}

void Smoke::Render() { Draw(Variant::Additive); }
void Smoke::RenderAlphaBlended() { Draw(Variant::Blended); }
void Smoke::RenderAlphaBlendedFadeIn() { Draw(Variant::BlendedFadeIn); }

// Rounds to the nearest byte, so 0.5 gives 128. The negated test also sends NaN to 0, which keeps
// it out of the conversion.
DWORD Smoke::ToColorByte(float value) {
  if (value >= 1.0f) return 255;
  if (!(value > 0.0f)) return 0;
  return (DWORD)(value * 255.0f + 0.5f);
}

void Smoke::Draw(Variant variant) {
  D3DXMATRIX view;
  m_pDevice->SetTransform(D3DTS_WORLD, &m_World);
  m_pDevice->GetTransform(D3DTS_VIEW, &view);
  D3DXVECTOR3 right, up, axis;
  CameraAxes(m_World, view, &right, &up, &axis);
  const Frame frame(right, up, axis);
  size_t count = std::min({m_Particles.size(), m_SmokeVertices.size() / 4, m_Indices.size() / 6});
  size_t i = 0;
  for (auto it = m_Particles.begin(); i < count; ++it, ++i) {
    const Particle& p = *it;
    D3DXVECTOR3 a, b;
    // Smoke grows at birth but neither shrinks nor pulses, because its end of life is shown by
    // alpha.
    QuadAxes(p, frame, false, &a, &b);
    float alpha = 1.0f;
    if (m_FadeAtEnd) {
      // The alpha falls over the last hideTime seconds: with lifetime 4, hide time 1 and age 3.75
      // it is 0.25. A particle past its lifetime that Step has not yet removed gets 0.
      float remaining = p.lifetime - p.age;
      if (p.hideTime > remaining) alpha = remaining < 0 || p.hideTime <= 0 ? 0.0f : remaining / p.hideTime;
    }
    if (variant == Variant::BlendedFadeIn && m_BirthTime > p.age && p.birthTime > 0)
      alpha *= p.age / p.birthTime;
    // The field is overwritten for each particle, so a value set from outside has no effect on the
    // draw, and afterwards it holds the alpha of the last particle drawn.
    m_Alpha = alpha;
    D3DCOLOR color = (ToColorByte(m_Alpha) << 24) | (ToColorByte(m_Red) << 16) | (ToColorByte(m_Green) << 8) |
                     ToColorByte(m_Blue);
    D3DXVECTOR3 c = p.position;
    if (variant == Variant::Additive && m_Turbulence) c += p.turbulenceOffset;
    const D3DXVECTOR3 corners[4] = {c - a, c + b, c - b, c + a};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int k = 0; k < 4; ++k)
      m_SmokeVertices[4 * i + k] = {corners[k].x, corners[k].y, corners[k].z, color, 0, uv[k][0], uv[k][1]};
  }
  if (count == 0) return;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  SetWhiteMaterial();
  m_pEffect->Apply(m_pDevice, 0);
  sm.PushStates();
  if (variant == Variant::Additive) {
    sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    sm.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  } else if (variant == Variant::Blended) {
    // Texture alpha and particle alpha are multiplied, so 0.5 and 0.5 give 0.25. The additive
    // branch names only the vertex alpha as its first argument.
    sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // With lighting on, these take the colours from the vertices in place of the white material,
  // which is how each particle's own colour and alpha get through.
  sm.SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  sm.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  sm.SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
  m_pDevice->SetFVF(SmokeVertex::FVF);
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->SetPixelShader(nullptr);
  m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)(4 * count), (UINT)(2 * count), m_Indices.data(),
                                    D3DFMT_INDEX16, m_SmokeVertices.data(), sizeof(SmokeVertex));
  sm.PopStates();
}
