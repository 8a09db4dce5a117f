/*
 * Moves the body's root through chains of clips: to a scene point, back to a circle round the fir,
 * or one step backward. Each Process is a state machine keyed on the current clip: the first call
 * starts a clip, later calls place the root from the timer, and a finished clip selects the next
 * one or hands over to m_pNext. The path walks build their path before clip 1 starts, because that
 * also sets m_Loops and a path speed that makes path and clip end together.
 */
#include "SnowmanWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Scene/Object.h"
#include "SnowmanBody.h"

namespace {

constexpr float kTenDegrees = 0.17453292f;

// Walk cycle footsteps: foot 1 at frame 8, foot 2 at frame 18.
void CycleFootsteps(CSnowmanBody* body, bool& f1, bool& f2) {
  const float frame = body->GetFrame();
  snowman::Footstep(body, f1, frame, 8.0f, 1);
  snowman::Footstep(body, f2, frame, 18.0f, 2);
}

// Computes the root from the absolute path time instead of adding a step per frame, so uneven
// frame times build up no drift.
void Follow(CSnowmanBody* body, const CSnowmanPath& path, CLocalTimer& timer) {
  const float t = static_cast<float>(timer.GetTime());
  const D3DXMATRIX current = body->GetRootMatrix();
  body->SetRootMatrix(BuildWalkMatrix(path.GetPosition(t), path.GetDirection(t), &current));
}

// While the walk cycle plays: along the path, with its footsteps.
void WalkCycleFrame(CSnowmanBody* body, const CSnowmanPath& path, CLocalTimer& timer, bool& f1, bool& f2) {
  // During the start and stop clips the root stays where it was last put.
  if (body->GetClip() != 1) return;
  Follow(body, path, timer);
  CycleFootsteps(body, f1, f2);
}

D3DXVECTOR3 Flat(const D3DXVECTOR3& v) { return D3DXVECTOR3(v.x, v.y, 0.0f); }

// A vector with no horizontal part gives +X, so callers can scale the result to a radius without
// dividing by zero.
D3DXVECTOR3 FlatUnit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 f = Flat(v);
  const float l = std::hypot(f.x, f.y);
  return l > 0.0f ? f / l : D3DXVECTOR3(1.0f, 0.0f, 0.0f);
}

}  // namespace

namespace snowman {

// If forward has no horizontal part the result is zero, and the step back then plays on the spot.
D3DXVECTOR3 BackwardOf(const D3DXMATRIX& root) {
  const D3DXVECTOR3 fwd = Forward(root);
  D3DXVECTOR3 d(-fwd.x, -fwd.y, 0.0f);
  const float l = std::hypot(d.x, d.y);
  return l > 0.0f ? d / l : D3DXVECTOR3(0, 0, 0);
}

void StepBackFrame(CSnowmanBody* body, CLocalTimer& timer, const D3DXMATRIX& saved, const D3DXVECTOR3& direction,
                   float speed, float duration, bool& footstep1, bool& footstep2) {
  const int clip = body->GetClip();
  if (clip == 9) {
    // The last frame of the clip may run past its end: the step is one cycle long.
    const float t = std::clamp(static_cast<float>(timer.GetTime()), 0.0f, duration);
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, t * direction.x * speed, t * direction.y * speed, 0.0f);
    // Starts from the saved pose each time, so offsets do not add up. The translation stands on
    // the right and thus acts along world axes, leaving the heading as it was.
    body->SetRootMatrix(saved * move);
    const float frame = body->GetFrame();
    Footstep(body, footstep1, frame, 59.0f, 1);
    Footstep(body, footstep2, frame, 69.0f, 2);
  } else if (clip == 10) {
    Footstep(body, footstep1, body->GetFrame(), 73.0f, 1);
  }
}

}  // namespace snowman

// ---- CSnowmanWalkToPoint ----

CSnowmanWalkToPoint::CSnowmanWalkToPoint(CSnowmanBody* body, Object* target)
    : m_pTarget(target), m_Timer(GetGlobalTimer(), 1.0f, 0.0f), m_pBody(body) {
  m_Path.SetSpeed(m_Speed);
  m_Path.Rebuild();
}

// Without a target both points lie at the body's own position.
void CSnowmanWalkToPoint::BuildPath() {
  const D3DXMATRIX root = m_pBody->GetRootMatrix();
  const D3DXVECTOR3 pos = snowman::Position(root), fwd = snowman::Forward(root);
  D3DXVECTOR3 q = pos, qf = fwd;
  if (m_pTarget) {
    q = snowman::Position(m_pTarget->m_WorldMatrix);
    qf = snowman::Forward(m_pTarget->m_WorldMatrix);
  }
  m_Path.Clear();
  m_Path.SetSpeed(m_Speed);
  m_Path.AddPoint(pos, D3DXVECTOR3(0, 0, 0), Flat(fwd));
  // Takes the target's x and y but keeps the body's height, so the walk stays level.
  m_Path.AddPoint(D3DXVECTOR3(q.x, q.y, pos.z), Flat(qf), D3DXVECTOR3(0, 0, 0));
  m_Path.SmoothTangents();
  const float len = m_Path.GetLength();
  const float cycle = m_pBody->GetClipDuration(1);
  // A point nearer than one cycle still gets one, walked more slowly.
  m_Loops = std::max(1, static_cast<int>(std::floor(len / (cycle * m_Speed))));
  // Spreads the length over whole cycles. With a 1-second cycle and speed 800, a length of 2000
  // gives 2.5, so 2 loops at speed 1000; a length of 400 gives 1 loop at 400.
  m_Path.SetSpeed(len / (m_Loops * cycle));
}

CSnowmanAction* CSnowmanWalkToPoint::Process() {
  if (!m_bRunning) {
    BuildPath();
    m_Timer.SetTime(0.0f);
    m_pBody->PlayClip(1, m_Loops);
    m_bRunning = true;
    return this;
  }
  WalkCycleFrame(m_pBody, m_Path, m_Timer, m_bFootstep1, m_bFootstep2);
  if (m_pBody->IsClipFinished()) {
    if (m_pBody->GetClip() == 1) {
      m_pBody->PlayClip(2, 1);
    } else {
      // Clearing the flag makes the next call build a new path from wherever the body then stands.
      m_bRunning = false;
      return m_pNext;
    }
  }
  return this;
}

// ---- CSnowmanWalkBack ----

CSnowmanWalkBack::CSnowmanWalkBack(CSnowmanBody* body, bool subtree)
    : m_Timer(GetGlobalTimer(), 1.0f, 0.0f), m_pBody(body), m_bSubtree(subtree) {
  m_Path.SetSpeed(m_Speed);
  m_Path.Rebuild();
}

// Adding 1 before the floor gives one cycle more than CSnowmanWalkToPoint would, so the fitted
// speed stays below m_Speed. With a 1-second cycle, a length of 2000 becomes 3 loops at about 667
// instead of 2 at 1000.
void CSnowmanWalkBack::FitLoops() {
  const float len = m_Path.GetLength();
  const float cycle = m_pBody->GetClipDuration(1);
  m_Loops = std::max(1, static_cast<int>(std::floor(len / (cycle * m_Speed) + 1.0f)));
  m_Path.SetSpeed(len / (m_Loops * cycle));
}

CSnowmanAction* CSnowmanWalkBack::Process() {
  if (!m_bRunning) {
    BuildPath();
    m_pBody->PlayClip(0, 1, m_bSubtree);
    m_bRunning = true;
    return this;
  }
  WalkCycleFrame(m_pBody, m_Path, m_Timer, m_bFootstep1, m_bFootstep2);
  if (m_pBody->IsClipFinished()) {
    switch (m_pBody->GetClip()) {
      case 0:
        // The path time starts here and not with clip 0; otherwise the walk would begin some way
        // along the path.
        m_Timer.SetTime(0.0f);
        m_pBody->PlayClip(1, m_Loops, m_bSubtree);
        break;
      case 1:
        m_pBody->PlayClip(2, 1, m_bSubtree);
        break;
      default:
        m_bRunning = false;
        return m_pNext;
    }
  }
  return this;
}

void CSnowmanWalkFromToysPoint::BuildPath() {
  const D3DXMATRIX root = m_pBody->GetRootMatrix();
  const D3DXVECTOR3 pos = snowman::Position(root), fwd = snowman::Forward(root);
  m_Path.Clear();
  m_Path.SetSpeed(m_Speed);
  m_Path.AddPoint(pos, D3DXVECTOR3(0, 0, 0), Flat(fwd));
  const float s = (rand() & 1) ? -1.0f : 1.0f;
  const float t = snowman::Rnd() * D3DX_PI;
  // The middle point bends the path round the fir. An end less than a quarter turn away gets a
  // middle at 10 degrees; a larger turn gets half of it plus 10, so an end at 120 degrees has its
  // middle at 70.
  const float m = t < D3DX_PI / 2 ? kTenDegrees : t / 2 + kTenDegrees;
  m_Path.AddPoint(snowman::RotateZ(pos, s * m), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 w = snowman::RotateZ(Flat(pos), s * t);
  const D3DXVECTOR3 end = FlatUnit(w) * 1700.0f + D3DXVECTOR3(0, 0, pos.z);
  // Both tangents point from the end towards the axis, so he arrives facing the fir.
  m_Path.AddPoint(end, -w, -w);
  m_Path.SmoothTangents();
  FitLoops();
}

void CSnowmanWalkFromSwitchPoint::BuildPath() {
  const D3DXMATRIX root = m_pBody->GetRootMatrix();
  const D3DXVECTOR3 pos = snowman::Position(root), fwd = snowman::Forward(root);
  m_Path.Clear();
  m_Path.SetSpeed(m_Speed);
  m_Path.AddPoint(pos, D3DXVECTOR3(0, 0, 0), Flat(fwd));
  const float s = (rand() & 1) ? -1.0f : 1.0f;
  m_Path.AddPoint(snowman::RotateZ(pos, s * kTenDegrees), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 w = snowman::RotateZ(pos, s * D3DX_PI / 2);
  const D3DXVECTOR3 end = FlatUnit(w) * 2000.0f + D3DXVECTOR3(0, 0, pos.z);
  // The arriving tangent points from the start towards the axis, which after a quarter turn runs
  // along the circle. From (1500, 0) the end is 2000 out on the y axis and the tangent is (-1500,
  // 0), carrying on round the fir.
  m_Path.AddPoint(end, D3DXVECTOR3(-pos.x, -pos.y, 0.0f), FlatUnit(w));
  m_Path.SmoothTangents();
  FitLoops();
}

// ---- CSnowmanWalkReverse ----

CSnowmanWalkReverse::CSnowmanWalkReverse(CSnowmanBody* body) : m_Timer(GetGlobalTimer(), 1.0f, 0.0f), m_pBody(body) {
  D3DXMatrixIdentity(&m_Saved);
}

CSnowmanAction* CSnowmanWalkReverse::Process() {
  if (!m_bRunning) {
    m_pBody->PlayClip(8, 1);
    m_bRunning = true;
    return this;
  }
  // Runs before the check for a finished clip, so the last frame of clip 9 is still placed. The
  // duration limits the step to speed times one cycle, 800 units for a 1-second clip.
  snowman::StepBackFrame(m_pBody, m_Timer, m_Saved, m_Direction, m_Speed, m_Loops * m_pBody->GetClipDuration(9),
                         m_bFootstep1, m_bFootstep2);
  if (m_pBody->IsClipFinished()) {
    switch (m_pBody->GetClip()) {
      case 8:
        m_Timer.SetTime(0.0f);
        // The pose and direction are taken once, before clip 9 starts, since every frame of that
        // clip is measured from them.
        m_Saved = m_pBody->GetRootMatrix();
        m_Direction = snowman::BackwardOf(m_Saved);
        m_pBody->PlayClip(9, m_Loops);
        break;
      case 9:
        m_pBody->PlayClip(10, 1);
        break;
      default:
        m_bRunning = false;
        return m_pNext;
    }
  }
  return this;
}
