// CSnowmanAction: a node of the snowman's behaviour graph, and the small
// helpers that the actions share (footstep latches, tuning values, sounds).
#pragma once

#include <d3dx9math.h>

#include <functional>
#include <string>
#include <vector>

#include "Utils/Timer.h"

class CSnowmanBody;
class Object;
class SoundObject;

class CSnowmanAction {
 public:
  // The action current after this frame: itself while it runs, then its successor.
  virtual CSnowmanAction* Process() = 0;
  // A short readable name for diagnostics.
  virtual std::string GetName();
  virtual ~CSnowmanAction();
};

// Shared by the actions with a successor list (only the first is returned).
class CSnowmanListAction : public CSnowmanAction {
 public:
  void AddNext(CSnowmanAction* next) { m_Next.push_back(next); }

 protected:
  CSnowmanListAction() : m_Timer(GetGlobalTimer(), 1.0f, 0.0f) {}
  CSnowmanAction* Finish() {
    m_bRunning = false;
    return m_Next.empty() ? this : m_Next.front();
  }
  float Time() { return static_cast<float>(m_Timer.GetTime()); }

  std::vector<CSnowmanAction*> m_Next;
  bool m_bRunning = false;
  CLocalTimer m_Timer;
};

namespace snowman {

// rand() / 32767.
float Rnd();
// acos of x clamped to [-1, 1], in degrees.
float AcosDegrees(float x);
// The tuning value of that name (default 0); 0 without a tuning control.
float Tuning(const std::string& name);
// Fires the foot once when the frame reaches `at`; re-armed below it.
void Footstep(CSnowmanBody* body, bool& latch, float frame, float at, int foot);
// The row-1 forward axis and row-3 position of a matrix.
D3DXVECTOR3 Forward(const D3DXMATRIX& m);
D3DXVECTOR3 Position(const D3DXMATRIX& m);
// A point rotated about the z axis.
D3DXVECTOR3 RotateZ(const D3DXVECTOR3& v, float radians);
// Loads an Ogg resource into `sound` as a positional buffer with an
// all-round cone; a failure is logged and leaves it silent.
void CreateSound(SoundObject* sound, unsigned resourceId, const char* name, bool soundEnabled, const char* file,
                 unsigned line);
// Min and max distance from the tuning values, at zero position and velocity.
void ApplyDistances(SoundObject* sound, const char* maxName, const char* minName);
void SetSoundPosition(SoundObject* sound, Object* object);
// Plays once; tells the test hook first.
void PlayOnce(SoundObject* sound);

// Test hook: told of every sound the snowman plays.
extern std::function<void(SoundObject*)> g_SoundHook;

}  // namespace snowman
