/*
 * Walks the body in arcs round the fir's axis and decides what he does next: a trip to the switch,
 * toys or gramophone when its wait is over, otherwise looking around or raising the hat. The first
 * Process call of a round picks m_Choice, builds the path and may force a camera; later calls
 * follow the path during clip 1 and branch when a clip ends. The choice has to come first, because
 * the path's stopping rule and the camera both depend on it. Leaving clears m_bRunning, so the
 * next call starts a new round.
 */
#include "SnowmanWalkAroundFir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CameraSwitcher.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "SnowmanBody.h"
#include "Sound/MusicPlayer.h"

namespace {

// A hub path never needs more points than this; it also bounds the search
// for a target that can never come ahead (a point on the fir's axis).
constexpr int kMaxPathPoints = 64;

}  // namespace

CSnowmanWalkAroundFir::CSnowmanWalkAroundFir(CSnowmanBody* body, Scene* scene, CMusicPlayer* music,
                                             CCameraSwitcher* switcher)
    : m_Timer(GetGlobalTimer(), 1.0f, 0.0f),
      m_pBody(body),
      m_pMusicPlayer(music),
      m_ToysTimer(GetGlobalTimer(), 1.0f, 0.0f),
      m_SwitchTimer(GetGlobalTimer(), 1.0f, 0.0f),
      m_GramoTimer(GetGlobalTimer(), 1.0f, 0.0f),
      m_pCameraSwitcher(switcher),
      m_pScene(scene) {
  if (scene) {
    m_pToysPoint = scene->FindObject("Point_toys01");
    m_pSwitchPoint = scene->FindObject("Point_switch");
    m_pGramoPoint = scene->FindObject("Point_gramo");
  }
  m_Path.SetSpeed(m_Speed);
  m_Path.Rebuild();
  const float r1 = snowman::Rnd();
  const float r2 = snowman::Rnd();
  m_SwitchCooldown = 100.0f + 100.0f * r1;
  m_ToysCooldown = 100.0f + 100.0f * r2;
  // Uses both waits before the shortening below. With switch 150 and toys 120 the gramophone waits
  // 210, and the toys then drop to 72.
  m_GramoCooldown = std::max(m_SwitchCooldown, m_ToysCooldown) + 60.0f;
  // The shorter one comes first, sooner still.
  if (m_ToysCooldown > m_SwitchCooldown)
    m_SwitchCooldown *= 0.3f;
  else
    m_ToysCooldown *= 0.6f;
}

float CSnowmanWalkAroundFir::GetCooldown(int choice) const {
  switch (choice) {
    case kToys:
      return m_ToysCooldown;
    case kSwitch:
      return m_SwitchCooldown;
    case kGramophone:
      return m_GramoCooldown;
    default:
      return 0.0f;
  }
}

// Compares directions from the origin to the target and to m_Cur, the last path point. A missing
// target counts as reached, so the path's length alone decides.
bool CSnowmanWalkAroundFir::IsTargetAhead() {
  Object* target = m_Choice == kToys ? m_pToysPoint : m_Choice == kSwitch ? m_pSwitchPoint
                                                  : m_Choice == kGramophone ? m_pGramoPoint
                                                                            : nullptr;
  if (!target) return true;
  const D3DXVECTOR3 p = snowman::Position(target->m_WorldMatrix);
  D3DXVECTOR3 u, w;
  D3DXVec3Normalize(&u, &m_Cur);
  D3DXVec3Normalize(&w, &p);
  const float angle = snowman::AcosDegrees(D3DXVec3Dot(&u, &w));
  const float side = p.x * m_Cur.y - p.y * m_Cur.x < 0.0f ? -1.0f : 1.0f;
  // The limit depends on the side: 90 degrees where the sign matches the walking direction, 20 on
  // the other.
  return side == m_Dir ? angle < 90.0f : angle < 20.0f;
}

void CSnowmanWalkAroundFir::BuildPath() {
  const D3DXMATRIX root = m_pBody->GetRootMatrix();
  const D3DXVECTOR3 pos = snowman::Position(root), fwd = snowman::Forward(root);
  // The wanted duration, from the m_Loops that Process has drawn. The end of this method replaces
  // m_Loops with the count that fits the finished path.
  const float T = m_pBody->GetClipDuration(0) + m_pBody->GetClipDuration(2) + m_pBody->GetClipDuration(1) * m_Loops;
  m_Path.Clear();
  m_Path.AddPoint(pos, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(fwd.x, fwd.y, 0.0f));

  const float lengths = std::hypot(fwd.x, fwd.y) * std::hypot(pos.x, pos.y);
  const float a = lengths > 0.0f ? snowman::AcosDegrees((fwd.x * pos.x + fwd.y * pos.y) / lengths) : 0.0f;
  // A heading clearly across the radius keeps its sense round the fir: at (2000, 0) facing (0, 1)
  // the angle is 90 and m_Dir becomes 1. Facing nearly towards or away from the axis, either way
  // round is as good, so chance decides.
  if (a > 25.0f && a < 155.0f)
    m_Dir = fwd.x * pos.y - fwd.y * pos.x <= 0.0f ? 1.0f : -1.0f;
  else
    m_Dir = (rand() & 1) ? -1.0f : 1.0f;

  m_Cur = pos;
  const float z0 = pos.z;
  while (m_Path.GetPointCount() < kMaxPathPoints) {
    // An idle round stops once the path is long enough. A trip goes on adding points until its
    // target is in range too.
    if (T <= m_Path.GetEndTime()) {
      if (m_Choice == kLookAround || m_Choice == kHatOff || IsTargetAhead()) break;
    }
    float r = std::hypot(m_Cur.x, m_Cur.y);
    const float d = (m_MaxRadius + (m_MinRadius - m_MaxRadius) * snowman::Rnd()) - r;
    // The radius moves by the full step or not at all.
    if (std::fabs(d) > m_MaxRadiusChange) r += d > 0.0f ? m_MaxRadiusChange : -m_MaxRadiusChange;
    const float l = std::hypot(m_Cur.x, m_Cur.y);
    const D3DXVECTOR3 unit = l > 0.0f ? D3DXVECTOR3(m_Cur.x / l, m_Cur.y / l, 0.0f) : D3DXVECTOR3(1, 0, 0);
    const D3DXVECTOR3 v(unit.x * r, unit.y * r, z0);
    // Each point is an eighth of a turn further on.
    const D3DXVECTOR3 next = snowman::RotateZ(v, m_Dir * D3DX_PI / 4);
    // Points inward from the previous point, not the new one, so at the new point it lies halfway
    // between the circle's tangent and the way to the axis.
    const D3DXVECTOR3 tangent(-m_Cur.x, -m_Cur.y, 0.0f);
    m_Path.AddPoint(next, tangent, tangent);
    m_Path.SmoothTangents();
    m_Cur = next;
  }
  const float cycle = m_pBody->GetClipDuration(1);
  // Takes the start and stop clips off the walking time. A path of 10 seconds with two 1-second
  // clips and a 1-second cycle gives 8 loops.
  const float loops =
      std::floor((m_Path.GetLength() / m_Speed - m_pBody->GetClipDuration(0) - m_pBody->GetClipDuration(2)) / cycle);
  m_Loops = std::max(1, static_cast<int>(loops));
}

// Aims at the axis at the body's height. Process plays a single cycle on this path, so he goes
// only as far as that cycle lasts.
void CSnowmanWalkAroundFir::BuildPathToFir() {
  const D3DXMATRIX root = m_pBody->GetRootMatrix();
  const D3DXVECTOR3 pos = snowman::Position(root), fwd = snowman::Forward(root);
  m_Path.Clear();
  m_Path.AddPoint(pos, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(fwd.x, fwd.y, 0.0f));
  m_Path.AddPoint(D3DXVECTOR3(0.0f, 0.0f, pos.z), D3DXVECTOR3(-pos.x, -pos.y, 0.0f), D3DXVECTOR3(0, 0, 0));
  m_Path.SmoothTangents();
}

void CSnowmanWalkAroundFir::ForceCamera() {
  const char* first = nullptr;
  const char* second = nullptr;
  float hold = 0.0f;
  switch (m_Choice) {
    case kToys:
      first = "Camera_toy01", second = "Camera_toy02", hold = 7.0f;
      break;
    case kSwitch:
      first = "Camera_switch01", second = "Camera_switch02", hold = 12.0f;
      break;
    case kGramophone:
      first = "Camera_gramo01", second = "Camera_gramo02", hold = 12.0f;
      break;
    default:
      return;
  }
  const char* name = (rand() & 1) ? first : second;
  Object* camera = m_pScene ? m_pScene->FindObject(name) : nullptr;
  // Needs the finished path for its end time. The camera is null when there is no scene.
  if (m_pCameraSwitcher) m_pCameraSwitcher->ForceCamera(m_Path.GetEndTime(), hold, camera);
}

void CSnowmanWalkAroundFir::FollowPath() {
  const float t = static_cast<float>(m_Timer.GetTime());
  const D3DXMATRIX current = m_pBody->GetRootMatrix();
  m_pBody->SetRootMatrix(BuildWalkMatrix(m_Path.GetPosition(t), m_Path.GetDirection(t), &current));
}

// Renews just the wait of the trip being made; the other timers run on, so a trip that falls due
// meanwhile is taken in a later round.
CSnowmanAction* CSnowmanWalkAroundFir::FinishTrip(float& cooldown, CLocalTimer& timer, CSnowmanAction* next) {
  m_bRunning = false;
  cooldown = 100.0f + 100.0f * snowman::Rnd();
  timer.SetTime(0.0f);
  return next;
}

CSnowmanAction* CSnowmanWalkAroundFir::Process() {
  if (!m_bRunning) {
    m_Choice = (rand() & 1) ? kHatOff : kLookAround;
    // Replaces the idle draw when a trip is due. If several are due, the switch goes before the
    // toys and the toys before the gramophone.
    if (m_SwitchTimer.GetTime() >= m_SwitchCooldown)
      m_Choice = kSwitch;
    else if (m_ToysTimer.GetTime() >= m_ToysCooldown)
      m_Choice = kToys;
    else if (m_GramoTimer.GetTime() >= m_GramoCooldown)
      m_Choice = kGramophone;
    if (m_Choice == kLookAround || m_Choice == kHatOff) {
      // The count is 0 at the first act of a run and 3 at the fourth, so the fifth is forced to
      // the other kind. Trips in between do not reset it.
      if (m_RepeatCount > 2) {
        m_RepeatCount = 0;
        m_Choice = m_LastIdleChoice == kHatOff ? kLookAround : kHatOff;
      }
      m_RepeatCount = m_Choice == m_LastIdleChoice ? m_RepeatCount + 1 : 0;
      m_LastIdleChoice = m_Choice;
    }
    m_Loops = rand() % 7 + 3;
    BuildPath();
    // If he is already walking, the start clip is skipped and the path time begins at once.
    // Otherwise it begins when clip 0 ends.
    if (m_pBody->GetClip() == 1) {
      m_Timer.SetTime(0.0f);
      m_pBody->PlayClip(1, m_Loops);
    } else {
      m_pBody->PlayClip(0, 1);
    }
    m_bRunning = true;
    m_bExtended = false;
    m_bMusicStopped = false;
    ForceCamera();
    return this;
  }

  const int clip = m_pBody->GetClip();
  if (clip == 1) {
    FollowPath();
    const float frame = m_pBody->GetFrame();
    snowman::Footstep(m_pBody, m_bFootstep1, frame, 8.0f, 1);
    snowman::Footstep(m_pBody, m_bFootstep2, frame, 18.0f, 2);
  } else if (clip == 2) {
    snowman::Footstep(m_pBody, m_bFootstep1, m_pBody->GetFrame(), 23.0f, 1);
  }

  // Stops the music once, in the last 5 seconds of path time: for a path of 20 seconds, after 15.
  // The clip check matters because during clip 0 the timer still holds an old time.
  if (m_Choice == kGramophone && !m_bMusicStopped && clip == 1 &&
      m_Path.GetEndTime() - static_cast<float>(m_Timer.GetTime()) < 5.0f) {
    m_bMusicStopped = true;
    if (m_pMusicPlayer) m_pMusicPlayer->Stop(true);
  }

  if (!m_pBody->IsClipFinished()) return this;
  switch (clip) {
    case 0:
      m_Timer.SetTime(0.0f);
      m_pBody->PlayClip(1, m_Loops);
      return this;
    case 1:
      switch (m_Choice) {
        case kLookAround:
          // Looking around first adds one cycle towards the fir. The flag lets the second end of
          // clip 1 fall through to the stop clip.
          if (!m_bExtended) {
            BuildPathToFir();
            m_Timer.SetTime(0.0f);
            m_bExtended = true;
            m_pBody->PlayClip(1, 1);
            return this;
          }
          [[fallthrough]];
        case kHatOff:
          m_pBody->PlayClip(2, 1);
          return this;
        case kToys:
          // Trips leave straight from the walk cycle, without the stop clip that the idle acts
          // play first.
          return FinishTrip(m_ToysCooldown, m_ToysTimer, m_pNextToys);
        case kSwitch:
          return FinishTrip(m_SwitchCooldown, m_SwitchTimer, m_pNextSwitch);
        default:
          return FinishTrip(m_GramoCooldown, m_GramoTimer, m_pNextGramophone);
      }
    default:
      // The stop clip is over, which leaves the two idle choices.
      m_bRunning = false;
      return m_Choice == kLookAround ? m_pNextLookAround : m_pNextHatOff;
  }
}
