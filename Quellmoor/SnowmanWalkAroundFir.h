// CSnowmanWalkAroundFir: the hub of the behaviour graph. It walks the snowman
// round the fir and chooses each trip's excursion (look around, toys, switch,
// hat off, gramophone) from cooldowns and an anti-repetition memory, and asks
// the camera switcher for a cut to the excursion's place.
#pragma once

#include "SnowmanAction.h"
#include "SnowmanPath.h"
#include "Utils/Timer.h"

class CCameraSwitcher;
class CMusicPlayer;
class Scene;

class CSnowmanWalkAroundFir : public CSnowmanAction {
 public:
  enum Choice { kLookAround = 0, kToys = 1, kSwitch = 2, kHatOff = 3, kGramophone = 4 };

  // Finds the three points, draws the first cooldowns.
  CSnowmanWalkAroundFir(CSnowmanBody* body, Scene* scene, CMusicPlayer* music, CCameraSwitcher* switcher);
  CSnowmanAction* Process() override;
  std::string GetName() override { return "walk around the fir"; }

  void SetNextLookAround(CSnowmanAction* a) { m_pNextLookAround = a; }
  void SetNextToys(CSnowmanAction* a) { m_pNextToys = a; }
  void SetNextSwitch(CSnowmanAction* a) { m_pNextSwitch = a; }
  void SetNextGramophone(CSnowmanAction* a) { m_pNextGramophone = a; }
  void SetNextHatOff(CSnowmanAction* a) { m_pNextHatOff = a; }

  // Round the fir in 45-degree steps from the current root matrix.
  void BuildPath();
  // One walk cycle's path towards the fir's axis.
  void BuildPathToFir();
  // Stop test of BuildPath: the excursion's point lies ahead of the last point.
  bool IsTargetAhead();

  int GetChoice() const { return m_Choice; }
  int GetLoops() const { return m_Loops; }
  // The walk cycles BuildPath starts from (drawn at each trip's start).
  void SetLoops(int loops) { m_Loops = loops; }
  bool IsRunning() const { return m_bRunning; }
  const CSnowmanPath& GetPath() const { return m_Path; }
  float GetCooldown(int choice) const;
  int GetRepeatCount() const { return m_RepeatCount; }

 private:
  void FollowPath();
  CSnowmanAction* FinishTrip(float& cooldown, CLocalTimer& timer, CSnowmanAction* next);
  void ForceCamera();

  CSnowmanAction* m_pNextLookAround = nullptr;
  CSnowmanAction* m_pNextToys = nullptr;
  CSnowmanAction* m_pNextSwitch = nullptr;
  CSnowmanAction* m_pNextGramophone = nullptr;
  CSnowmanAction* m_pNextHatOff = nullptr;
  Object* m_pToysPoint = nullptr;
  Object* m_pSwitchPoint = nullptr;
  Object* m_pGramoPoint = nullptr;
  int m_Choice = 0;
  bool m_bRunning = false;
  bool m_bExtended = false;
  bool m_bMusicStopped = false;
  CLocalTimer m_Timer;
  CSnowmanBody* m_pBody;
  CMusicPlayer* m_pMusicPlayer;
  CSnowmanPath m_Path;
  float m_MinRadius = 2000.0f;
  float m_MaxRadius = 2700.0f;
  float m_Speed = 800.0f;
  float m_MaxRadiusChange = 200.0f;
  int m_Loops = 0;
  float m_ToysCooldown = 0.0f, m_SwitchCooldown = 0.0f, m_GramoCooldown = 0.0f;
  CLocalTimer m_ToysTimer, m_SwitchTimer, m_GramoTimer;
  CCameraSwitcher* m_pCameraSwitcher;
  Scene* m_pScene;
  bool m_bFootstep1 = false, m_bFootstep2 = false;
  int m_RepeatCount = 0;
  int m_LastIdleChoice = 0;
  // Path building state: the last point and the turning direction.
  D3DXVECTOR3 m_Cur{0, 0, 0};
  float m_Dir = 1.0f;
};
