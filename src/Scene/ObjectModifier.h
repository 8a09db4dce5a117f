// Per-frame changes of an object: the Perlin vertex noise of garlands and the
// noise rotation of hanging toys, with the random helpers they share.
#pragma once

#include <d3dx9math.h>

#include <string>
#include <vector>

#include "Utils/Timer.h"

class Object;

// rand() * 2 / 32767 - 1: -1 to 1 inclusive, from the runtime's generator.
float RandomSigned();
// rand() * (1 / 32767) * (high - low) + low.
float RandomRange(float low, float high);

class ObjectModifier {
 public:
  virtual ~ObjectModifier() = default;
  // Changes the object once per frame, after its world matrix is computed.
  virtual void Apply(Object* object) = 0;
  virtual std::string GetName() { return "Undefined"; }
};

// Moves every vertex of a geometry object by animated Perlin noise.
class MaxNoiseModifier : public ObjectModifier {
 public:
  MaxNoiseModifier();

  // A new phase, or a set distance weight, rebuilds the vertex records.
  void SetParameters(float scale, float frequency, float phase, float strengthX, float strengthY, float strengthZ);
  void SetScale(float scale) { m_Scale = scale; }
  void SetFrequency(float frequency) { m_Frequency = frequency; }
  void SetPhase(float phase) { m_Phase = phase, m_Built = false; }
  void SetStrength(float x, float y, float z) { m_Strength = {x, y, z}; }
  void SetDistanceWeight(bool on) { m_DistanceWeight = on, m_Built = false; }
  void SetDrift(float x, float y, float z, float speed) { m_DriftDirection = {x, y, z}, m_DriftSpeed = speed; }
  void SetDistanceFade(bool on, float start, float end) { m_DistanceFade = on, m_FadeStart = start, m_FadeEnd = end; }

  void Apply(Object* object) override;

  struct VertexRecord {
    D3DXVECTOR3 position;
    float distance;
    float weight;
  };

 private:
  void Build(Object* object);

  float m_Scale = 1;
  float m_Frequency = 1;
  float m_Phase = 0;
  D3DXVECTOR3 m_Strength{0, 0, 0};
  std::vector<std::vector<VertexRecord>> m_Vertices;
  std::vector<std::vector<D3DXVECTOR3>> m_RestPositions;
  bool m_Built = false;
  bool m_DistanceWeight = false;
  float m_NoiseTime = 0;
  CLocalTimer m_Timer;
  bool m_DistanceFade = false;
  float m_FadeStart = 0, m_FadeEnd = 100;
  float m_LastTime = 0;
  D3DXVECTOR3 m_DriftOffset{0, 0, 0};
  D3DXVECTOR3 m_DriftDirection{0, 0, 0};
  float m_DriftSpeed = 0;
};

// Three smooth noise values over time.
class CNoiseCoord {
 public:
  CNoiseCoord();

  void SetSpeed(float x, float y, float z);
  void SetSpeed(float all) { SetSpeed(all, all, all); }
  D3DXVECTOR3 GetSpeed();
  void SetFrequency(float x, float y, float z) { m_Frequency = {x, y, z}; }
  void SetFrequency(float all) { m_Frequency = {all, all, all}; }
  D3DXVECTOR3 GetFrequency() const { return m_Frequency; }
  // Taken over by the first Evaluate only.
  void SetTimeOffset(float all) { m_TimeOffset = {all, all, all}; }
  void SetTimeOffset(float x, float y, float z) { m_TimeOffset = {x, y, z}; }
  void SetPosition(float x, float y, float z) { m_Position = {x, y, z}; }
  // Signed noise times the amplitude; an axis above 1e-6 switches on.
  void SetAmplitude(float x, float y, float z);
  void SetAmplitude(float all) { SetAmplitude(all, all, all); }
  D3DXVECTOR3 GetAmplitude() const { return m_High; }
  // Noise 0..1 mapped between low and high per axis.
  void SetRange(float highX, float highY, float highZ, float lowX, float lowY, float lowZ);
  void GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const { *low = m_Low, *high = m_High; }
  // Moves the output scale to target over the given seconds.
  void AnimateScale(float target, float seconds);
  // The current noise vector; shared storage, valid until the next call.
  const D3DXVECTOR3& Evaluate();

 protected:
  CLocalTimer m_TimerX, m_TimerY, m_TimerZ;
  D3DXVECTOR3 m_StartOffset;
  D3DXVECTOR3 m_Position{0, 0, 0};
  D3DXVECTOR3 m_Frequency{0, 0, 0};
  D3DXVECTOR3 m_TimeOffset{0, 0, 0};
  D3DXVECTOR3 m_High{0, 0, 0};
  D3DXVECTOR3 m_Low{0, 0, 0};
  bool m_Signed = true;
  bool m_Range = false;
  bool m_AxisX = false, m_AxisY = false, m_AxisZ = false;
  float m_OutputScale = 1;
  bool m_ScaleAnimation = false;
  CLocalTimer m_ScaleTimer;
  float m_ScaleStart = 0, m_ScaleEnd = 0;
};

// Turns an object's world matrix by three noise angles, in its own frame.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord {
 public:
  void Apply(Object* object) override;
  std::string GetName() override { return "NoiseRotation"; }
};
