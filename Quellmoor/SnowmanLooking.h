// The snowman's pauses: a fixed and a random wait, and the looking-around
// clips (the end of which may first take a step back and look again).
#pragma once

#include "SnowmanAction.h"

// Waits a fixed time. The first Process call only starts the timer, so even a wait of 0 takes two
// calls.
class CSnowmanWait : public CSnowmanListAction {
 public:
  explicit CSnowmanWait(float seconds) : m_WaitTime(seconds) {}
  CSnowmanAction* Process() override;
  std::string GetName() override { return "wait"; }

 private:
  float m_WaitTime;
};

// Draws a new length within its limits at each start; until the first one GetWaitTime returns 0.
class CSnowmanRandomWait : public CSnowmanListAction {
 public:
  CSnowmanRandomWait(float shortest, float longest) : m_Shortest(shortest), m_Longest(longest) {}
  CSnowmanAction* Process() override;
  std::string GetName() override { return "wait a while"; }
  float GetWaitTime() const { return m_WaitTime; }

 private:
  float m_WaitTime = 0.0f;
  float m_Shortest, m_Longest;
};

class CSnowmanStartLooking : public CSnowmanListAction {
 public:
  explicit CSnowmanStartLooking(CSnowmanBody* body) : m_pBody(body) {}
  CSnowmanAction* Process() override;
  std::string GetName() override { return "start looking around"; }

 private:
  CSnowmanBody* m_pBody;
};

class CSnowmanEndLooking : public CSnowmanListAction {
 public:
  explicit CSnowmanEndLooking(CSnowmanBody* body);
  CSnowmanAction* Process() override;
  std::string GetName() override { return "look around"; }
  bool GetStepBack() const { return m_bStepBack; }
  float GetPauseTime() const { return m_PauseTime; }

 private:
  CSnowmanBody* m_pBody;
  // True only while a step back is still to come; cleared when the step starts.
  bool m_bStepBack = false;
  float m_Speed = 800.0f;
  D3DXVECTOR3 m_Direction{0, 0, 0};
  // The root matrix from the start of the last step back. It is kept between visits, and the next
  // one measures his distance from it.
  D3DXMATRIX m_Saved;
  float m_PauseTime = 0.0f;
  bool m_bPausing = false;
  // One latch per foot, so each footstep of the step back sounds once.
  bool m_bFootstep1 = false, m_bFootstep2 = false;
};
