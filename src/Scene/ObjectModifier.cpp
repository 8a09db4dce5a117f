// Noise modifiers and the random helpers of particles and noise.

#include "Scene/ObjectModifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/Helpers.h"

namespace {
// Moves objects with Perlin noise in two ways: by rewriting the vertex positions of a mesh, or by
// turning the world matrix. The vertex path saves the rest positions once, then writes rest
// position plus noise on each call, so offsets do not pile up from frame to frame. The rotation
// path takes its three angles from Evaluate, which samples the noise along its own timers and
// applies an output scale that can itself be animated. Setters only store values or mark records
// stale; the work happens in the next Apply or Evaluate.
constexpr float kUnsetOffset = 1.1754944e-38f;  // smallest normal float: offsets not taken yet
constexpr float kEpsilon = 1.1920929e-7f;
}  // namespace

float RandomSigned() { return (float)(rand() * 2) / 32767.0f - 1.0f; }

float RandomRange(float low, float high) { return (float)rand() * (1.0f / 32767.0f) * (high - low) + low; }

// ---- CNoiseCoord ----

CNoiseCoord::CNoiseCoord()
    : m_TimerX(GetGlobalTimer(), 1.0f, 0.0f),
      m_TimerY(GetGlobalTimer(), 1.0f, 0.0f),
      m_TimerZ(GetGlobalTimer(), 1.0f, 0.0f),
      m_StartOffset(kUnsetOffset, kUnsetOffset, kUnsetOffset),
      m_ScaleTimer(GetGlobalTimer(), 1.0f, 0.0f) {}

void CNoiseCoord::SetSpeed(float x, float y, float z) {
  m_TimerX.SetSpeed(x);
  m_TimerY.SetSpeed(y);
  m_TimerZ.SetSpeed(z);
}

D3DXVECTOR3 CNoiseCoord::GetSpeed() {
  return {(float)m_TimerX.GetSpeed(), (float)m_TimerY.GetSpeed(), (float)m_TimerZ.GetSpeed()};
}

// Picks the signed mode, replacing a range set earlier; the later of the two calls wins. Axis
// switches are only turned on here, never off, but an axis set back to 0 still gives 0 because its
// noise is multiplied by the amplitude.
void CNoiseCoord::SetAmplitude(float x, float y, float z) {
  m_High = {x, y, z};
  m_Signed = true;
  m_Range = false;
  if (std::fabs(x) > 1e-6f) m_AxisX = true;
  if (std::fabs(y) > 1e-6f) m_AxisY = true;
  if (std::fabs(z) > 1e-6f) m_AxisZ = true;
}

void CNoiseCoord::SetRange(float highX, float highY, float highZ, float lowX, float lowY, float lowZ) {
  m_Signed = false;
  m_Range = true;
  m_High = {highX, highY, highZ};
  m_Low = {lowX, lowY, lowZ};
  // Either end being non-zero is enough, so a range from 0 to 5 still switches its axis on.
  if (std::fabs(highX) > 1e-6f || std::fabs(lowX) > 1e-6f) m_AxisX = true;
  if (std::fabs(highY) > 1e-6f || std::fabs(lowY) > 1e-6f) m_AxisY = true;
  if (std::fabs(highZ) > 1e-6f || std::fabs(lowZ) > 1e-6f) m_AxisZ = true;
}

void CNoiseCoord::AnimateScale(float target, float seconds) {
  if (seconds < kEpsilon) {
    m_OutputScale = target;
    return;
  }
  // Starting from the current scale keeps the output from jumping when a new target arrives
  // halfway through an animation.
  m_ScaleStart = m_OutputScale;
  m_ScaleEnd = target;
  m_ScaleTimer.SetTime(0.0f);
  // The timer runs from 0 to 1 over the whole duration: 4 seconds give a speed of 0.25, so after 2
  // seconds Evaluate reads 0.5 and is halfway.
  m_ScaleTimer.SetSpeed(1.0f / seconds);
  m_ScaleAnimation = true;
}

const D3DXVECTOR3& CNoiseCoord::Evaluate() {
  static D3DXVECTOR3 result;
  // The three offsets are set together, so testing x is enough to tell whether they have been
  // taken.
  if (m_StartOffset.x == kUnsetOffset) m_StartOffset = m_TimeOffset;
  float tx = (float)m_TimerX.GetTime(), ty = (float)m_TimerY.GetTime(), tz = (float)m_TimerZ.GetTime();
  const D3DXVECTOR3& p = m_Position;
  const D3DXVECTOR3& f = m_Frequency;
  const D3DXVECTOR3& o = m_StartOffset;
  float v[3] = {0, 0, 0};
  // Time goes into a different argument for each axis, so the axes follow different paths through
  // the noise even when the frequencies are 0 and position drops out.
  if (m_AxisX) v[0] = PerlinNoise(p.y * f.y, p.z * f.z, tx + o.x);
  if (m_AxisY) v[1] = PerlinNoise(p.x * f.x, ty + o.y, p.z * f.z);
  if (m_AxisZ) v[2] = PerlinNoise(tz + o.z, p.x * f.x, p.y * f.y);
  if (!m_Signed)
    for (float& x : v) x = (x + 1.0f) * 0.5f;
  const bool on[3] = {m_AxisX, m_AxisY, m_AxisZ};
  const float high[3] = {m_High.x, m_High.y, m_High.z}, low[3] = {m_Low.x, m_Low.y, m_Low.z};
  for (int i = 0; i < 3; ++i) {
    if (!on[i]) continue;
    // In range mode the noise was first shifted to 0..1: with low 2 and high 6, raw noise 0
    // becomes 0.5 and then 4. In signed mode an amplitude of 3 turns noise -0.5 into -1.5.
    v[i] = m_Range ? (high[i] - low[i]) * v[i] + low[i] : v[i] * high[i];
  }
  if (m_ScaleAnimation) {
    float t = (float)m_ScaleTimer.GetTime();
    if (t < 1.0f) {
      m_OutputScale = t * (m_ScaleEnd - m_ScaleStart) + m_ScaleStart;
    } else {
      m_ScaleAnimation = false;
      m_OutputScale = m_ScaleEnd;
    }
  }
  result = D3DXVECTOR3(v[0], v[1], v[2]) * m_OutputScale;
  return result;
}

// ---- MaxNoiseModifier ----

MaxNoiseModifier::MaxNoiseModifier() : m_Timer(GetGlobalTimer(), 1.0f, 0.0f) {}

// Also switches the distance weight off, so SetDistanceWeight(true) has to come after this call.
// Scale, frequency and strength are read afresh by Apply and need no rebuild.
void MaxNoiseModifier::SetParameters(float scale, float frequency, float phase, float strengthX, float strengthY,
                                     float strengthZ) {
  if (phase != m_Phase || m_DistanceWeight) {
    m_Phase = phase;
    m_Built = false;
    m_DistanceWeight = false;
  }
  m_Scale = scale;
  m_Frequency = frequency;
  m_Strength = {strengthX, strengthY, strengthZ};
}

void MaxNoiseModifier::Build(Object* object) {
  auto* geom = static_cast<GeomObject*>(object);
  m_Built = true;
  m_Vertices.clear();
  uint32_t parts = geom->GetPartCount();
  // Only grows, so rest positions saved by an earlier build survive and are reused instead of
  // being read again.
  if (m_RestPositions.size() < parts) m_RestPositions.resize(parts);
  m_Vertices.resize(parts);
  for (uint32_t i = 0; i < parts; ++i) {
    Mesh* mesh = geom->GetMesh(i);
    if (!mesh) continue;
    std::vector<D3DXVECTOR3>& rest = m_RestPositions[i];
    // A position is three floats at the start of the vertex, hence the minimum stride of 12 bytes.
    if (rest.empty() && mesh->m_VertexData && mesh->m_Stride >= 12) {
      mesh->SetUsage(mesh->GetUsage() | D3DUSAGE_DYNAMIC);
      const std::vector<uint8_t>& bytes = *mesh->m_VertexData;
      // The data size also limits the count: 100 bytes at stride 32 hold 3 whole vertices,
      // whatever the mesh claims.
      uint32_t count = std::min<uint32_t>(mesh->m_NumVertices, (uint32_t)(bytes.size() / mesh->m_Stride));
      rest.resize(count);
      for (uint32_t j = 0; j < count; ++j) std::memcpy(&rest[j], &bytes[(size_t)j * mesh->m_Stride], 12);
    }
    std::vector<VertexRecord>& records = m_Vertices[i];
    records.reserve(rest.size());
    float largest = 0;
    for (const D3DXVECTOR3& p : rest) {
      VertexRecord r{p, 0, 0};
      if (m_DistanceWeight) {
        r.distance = D3DXVec3Length(&p);
        largest = std::max(largest, r.distance);
      }
      records.push_back(r);
    }
    if (m_DistanceWeight)
      for (VertexRecord& r : records) {
        // Distance is measured from the part's local origin. With a largest distance of 10, a
        // vertex at 5 gets 0.5 squared, or 0.25; the farthest gets 1 and one at the origin stays
        // still. The test avoids dividing by 0 when all vertices sit at the origin.
        float q = largest > 0 ? r.distance / largest : 0.0f;
        r.weight = q * q;
      }
  }
}

void MaxNoiseModifier::Apply(Object* object) {
  // Only type 0 objects may be cast to GeomObject below.
  if (!object || object->GetType() != 0) return;
  if (!m_Built) Build(object);
  float now = (float)m_Timer.GetTime();
  if (std::fabs(now - m_LastTime) < kEpsilon) return;
  // Summing scaled steps, rather than multiplying the total time, lets the frequency change
  // without a jump in the noise. It happens before the fade test, so noise time also advances
  // while the object is too far away.
  m_NoiseTime += (float)m_Timer.GetDelta() * m_Frequency;
  m_LastTime = now;
  float fade = 1.0f;
  if (m_DistanceFade) {
    if (!g_NoiseCamera) return;
    const D3DXMATRIX& a = object->m_WorldMatrix;
    const D3DXMATRIX& c = g_NoiseCamera->m_WorldMatrix;
    D3DXVECTOR3 d(a._41 - c._41, a._42 - c._42, a._43 - c._43);
    float dist = D3DXVec3Length(&d);
    if (dist > m_FadeStart) {
      // With a start of 20 and an end of 100, distance 40 gives 60 / 80 = 0.75. Both tests
      // together ensure the divisor is positive. At or past the end nothing is written, so the
      // vertices keep their last shape.
      if (dist < m_FadeEnd)
        fade = (m_FadeEnd - dist) / (m_FadeEnd - m_FadeStart);
      else
        return;
    }
  }
  // Added once per call that gets this far, so the drift speed is a step per call.
  m_DriftOffset += m_DriftDirection * m_DriftSpeed;
  auto* geom = static_cast<GeomObject*>(object);
  const float t = m_Phase + m_NoiseTime;
  for (uint32_t i = 0; i < m_Vertices.size() && i < geom->GetPartCount(); ++i) {
    Mesh* mesh = geom->GetMesh(i);
    const std::vector<VertexRecord>& records = m_Vertices[i];
    if (!mesh || records.empty() || !mesh->m_VertexBuffer) continue;
    auto& buffer = *mesh->m_VertexBuffer;
    uint32_t stride = mesh->m_Stride;
    // The records come from the mesh data and the target is the buffer, so the smaller count
    // rules; a stride of 0 gives 0 and skips the part.
    size_t count = std::min<size_t>(records.size(), stride ? buffer.GetSize() / stride : 0);
    if (count == 0) continue;
    auto* bytes = static_cast<uint8_t*>(buffer.GetData(true));
    for (size_t j = 0; j < count; ++j) {
      const VertexRecord& r = records[j];
      const D3DXVECTOR3& p = r.position;
      float x = m_Scale * p.x + m_DriftOffset.x, y = m_Scale * p.y + m_DriftOffset.y,
            z = m_Scale * p.z + m_DriftOffset.z;
      float w = (m_DistanceWeight ? r.weight : 1.0f) * fade;
      // Each axis is driven by the other two coordinates, so vertices that share y and z shift
      // equally in x before weighting.
      float out[3] = {p.x + PerlinNoise(y, z, t) * m_Strength.x * w, p.y + PerlinNoise(x, z, t) * m_Strength.y * w,
                      p.z + PerlinNoise(x, y, t) * m_Strength.z * w};
      // Only the 12 position bytes are replaced; the rest of each vertex stays as it was.
      std::memcpy(bytes + j * stride, out, 12);
    }
  }
}

// ---- CNoiseRotation ----

void CNoiseRotation::Apply(Object* object) {
  if (!object) return;
  const D3DXVECTOR3& a = Evaluate();
  D3DXMATRIX rx, ry, rz;
  if (std::fabs(a.x) > kEpsilon)
    D3DXMatrixRotationX(&rx, a.x);
  else
    D3DXMatrixIdentity(&rx);
  if (std::fabs(a.y) > kEpsilon)
    D3DXMatrixRotationY(&ry, a.y);
  else
    D3DXMatrixIdentity(&ry);
  if (std::fabs(a.z) > kEpsilon)
    D3DXMatrixRotationZ(&rz, a.z);
  else
    D3DXMatrixIdentity(&rz);
  // Multiplying on the left turns the object about its own origin, y first, then x, then z, and
  // leaves the translation row alone. The turn goes on top of the current matrix, so that matrix
  // must be computed anew before each call or the angles add up.
  object->m_WorldMatrix = ry * rx * rz * object->m_WorldMatrix;
  if (object->IsStatic()) object->Invalidate();
}
