/*
 * Implements the pauses as small state machines sharing one pattern: the first Process call starts
 * the timer or clip and returns the action itself, later calls test for the end, and Finish clears
 * m_bRunning so that the next visit starts afresh. The longest one chains clips 4 and 5, and may
 * insert 8, 9, 10, 3 and a pause before repeating 4 and 5.
 */
#include "SnowmanLooking.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SnowmanBody.h"
#include "SnowmanWalk.h"

CSnowmanAction* CSnowmanWait::Process() {
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    m_bRunning = true;
    return this;
  }
  return Time() >= m_WaitTime ? Finish() : this;
}

CSnowmanAction* CSnowmanRandomWait::Process() {
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    // With limits 1.5 and 2.5 and a random value of 0.25 the wait is 1.75 s.
    m_WaitTime = m_Shortest + (m_Longest - m_Shortest) * snowman::Rnd();
    m_bRunning = true;
    return this;
  }
  return Time() >= m_WaitTime ? Finish() : this;
}

CSnowmanAction* CSnowmanStartLooking::Process() {
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    m_pBody->PlayClip(3, 1);
    m_bRunning = true;
    return this;
  }
  return m_pBody->IsClipFinished() ? Finish() : this;
}

// The zeroed matrix puts the saved position at the origin, within the 1900 limit, so the first
// visit takes the step back.
CSnowmanEndLooking::CSnowmanEndLooking(CSnowmanBody* body) : m_pBody(body) { std::memset(&m_Saved, 0, sizeof(m_Saved)); }

CSnowmanAction* CSnowmanEndLooking::Process() {
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    // Near the tree (the last step began within 1900 of its axis) he always steps back.
    const D3DXVECTOR3 at = snowman::Position(m_Saved);
    m_bStepBack = D3DXVec3Length(&at) <= 1900.0f ? true : (rand() & 1) != 0;
    m_pBody->PlayClip(4, 1 + rand() % 2);
    m_bRunning = true;
    m_bPausing = false;
    // Between 1 and 2 s, drawn once per visit and used only if he steps back.
    m_PauseTime = 1.0f + snowman::Rnd();
    return this;
  }
  snowman::StepBackFrame(m_pBody, m_Timer, m_Saved, m_Direction, m_Speed, m_pBody->GetClipDuration(9), m_bFootstep1,
                         m_bFootstep2);
  // Has to come before the clip test: clip 3 has already ended during the pause, and reaching its
  // case again would restart the timer each frame.
  if (m_bPausing) {
    if (Time() >= m_PauseTime) {
      m_bPausing = false;
      m_pBody->PlayClip(4, 1 + rand() % 2);
    }
    return this;
  }
  if (!m_pBody->IsClipFinished()) return this;
  switch (m_pBody->GetClip()) {
    case 4:
      m_pBody->PlayClip(5, 1);
      break;
    case 5:
      // The flag works once: it is cleared as the step begins, so the second time clip 5 ends the
      // action finishes.
      if (!m_bStepBack) return Finish();
      m_bStepBack = false;
      m_pBody->PlayClip(8, 1);
      break;
    case 8:
      // The timer and the saved matrix are taken together, just before clip 9, as the starting
      // time and place of the step.
      m_Timer.SetTime(0.0f);
      m_Saved = m_pBody->GetRootMatrix();
      m_Direction = snowman::BackwardOf(m_Saved);
      m_pBody->PlayClip(9, 1);
      break;
    case 9:
      m_pBody->PlayClip(10, 1);
      break;
    case 10:
      m_pBody->PlayClip(3, 1);
      break;
    case 3:
      // The same timer now measures the pause, so it restarts here.
      m_Timer.SetTime(0.0f);
      m_bPausing = true;
      break;
    default:
      return Finish();
  }
  return this;
}
