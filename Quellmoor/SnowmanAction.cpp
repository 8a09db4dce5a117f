/*
 * Gives the snowman's actions their common tools: random numbers, tuning lookups, matrix helpers,
 * footstep triggers and sound set-up. Sounds follow one path: CreateSound loads the buffer once,
 * ApplyDistances and SetSoundPosition prepare it, and PlayOnce starts it.
 */
#include "SnowmanAction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Scene/Object.h"
#include "Snowman.h"
#include "SnowmanBody.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

std::string CSnowmanAction::GetName() { return "Undefined"; }

CSnowmanAction::~CSnowmanAction() = default;

namespace snowman {

std::function<void(SoundObject*)> g_SoundHook;

float Rnd() { return static_cast<float>(rand()) / 32767.0f; }

// Rounding can push the cosine of two unit vectors slightly past 1, where acos yields NaN; the
// clamp prevents that.
float AcosDegrees(float x) { return std::acos(std::clamp(x, -1.0f, 1.0f)) * 180.0f / D3DX_PI; }

float Tuning(const std::string& name) { return g_SnowmanTuning ? g_SnowmanTuning->GetValueDefault(name, 0.0f) : 0.0f; }

void Footstep(CSnowmanBody* body, bool& latch, float frame, float at, int foot) {
  // Testing for a passed frame, not an equal one, copes with skipped frames: with `at` 101 and
  // frames 99.6, 100.8, 101.3, 102.5 the foot sounds once, at 101.3.
  if (frame < at) {
    latch = false;
  } else if (!latch) {
    latch = true;
    body->PlayFootstep(foot);
  }
}

D3DXVECTOR3 Forward(const D3DXMATRIX& m) { return D3DXVECTOR3(m._21, m._22, m._23); }
D3DXVECTOR3 Position(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

D3DXVECTOR3 RotateZ(const D3DXVECTOR3& v, float radians) {
  D3DXMATRIX r;
  D3DXMatrixRotationZ(&r, radians);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &r);
  return out;
}

void CreateSound(SoundObject* sound, unsigned resourceId, const char* name, bool soundEnabled, const char* file,
                 unsigned line) {
  if (!soundEnabled) return;
  if (FAILED(sound->Create(resourceId, name, 1, true, false))) {
    LogPrintf(g_Log, "Error in %s, line %u\n", file, line);
    return;
  }
  sound->SetConeAngles(360, 0);
}

void ApplyDistances(SoundObject* sound, const char* maxName, const char* minName) {
  const D3DVECTOR zero{0.0f, 0.0f, 0.0f};
  // The names arrive as max, min, but the values are passed on as min first, max last.
  sound->SetObjectProperties(Tuning(minName), zero, zero, Tuning(maxName));
}

void SetSoundPosition(SoundObject* sound, Object* object) {
  if (!object) return;
  const float* p = object->GetWorldPosition();
  sound->SetPosition(D3DVECTOR{p[0], p[1], p[2]});
}

void PlayOnce(SoundObject* sound) {
  // The hook runs even when sound is off and the buffer was never loaded.
  if (g_SoundHook) g_SoundHook(sound);
  sound->PlayBuffer(false);
}

}  // namespace snowman
