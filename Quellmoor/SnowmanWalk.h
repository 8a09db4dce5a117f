// The snowman's walks off the hub: to a target point, back from the toys,
// back from the switch, and one backward step.
#pragma once

#include "SnowmanAction.h"
#include "SnowmanPath.h"
#include "Utils/Timer.h"

// From the circle to a point of the scene, arriving along the point's +Y.
class CSnowmanWalkToPoint : public CSnowmanAction {
 public:
  CSnowmanWalkToPoint(CSnowmanBody* body, Object* target);
  CSnowmanAction* Process() override;
  std::string GetName() override { return "walk to a point"; }
  void SetNext(CSnowmanAction* next) { m_pNext = next; }
  void BuildPath();
  const CSnowmanPath& GetPath() const { return m_Path; }
  int GetLoops() const { return m_Loops; }

 private:
  bool m_bFootstep1 = false, m_bFootstep2 = false;
  CSnowmanAction* m_pNext = nullptr;
  Object* m_pTarget;
  bool m_bRunning = false;
  CLocalTimer m_Timer;
  CSnowmanBody* m_pBody;
  CSnowmanPath m_Path;
  float m_Speed = 800.0f;
  int m_Loops = 1;
};

// Shared by the two walks back: start clip, whole cycles along the path, stop.
class CSnowmanWalkBack : public CSnowmanAction {
 public:
  CSnowmanAction* Process() override;
  void SetNext(CSnowmanAction* next) { m_pNext = next; }
  virtual void BuildPath() = 0;
  const CSnowmanPath& GetPath() const { return m_Path; }
  int GetLoops() const { return m_Loops; }

 protected:
  CSnowmanWalkBack(CSnowmanBody* body, bool subtree);
  // Whole cycles at about the walking speed, the speed fitted to them.
  void FitLoops();

  bool m_bFootstep1 = false, m_bFootstep2 = false;
  CSnowmanAction* m_pNext = nullptr;
  bool m_bRunning = false;
  CLocalTimer m_Timer;
  CSnowmanBody* m_pBody;
  CSnowmanPath m_Path;
  float m_Speed = 800.0f;
  int m_Loops = 1;
  bool m_bSubtree;
};

// Back to the tree with the toy, ending 1700 from its axis.
class CSnowmanWalkFromToysPoint : public CSnowmanWalkBack {
 public:
  explicit CSnowmanWalkFromToysPoint(CSnowmanBody* body) : CSnowmanWalkBack(body, false) {}
  std::string GetName() override { return "walk back from the toys"; }
  void BuildPath() override;
};

// Back to the 2000 circle, a quarter turn round the fir.
class CSnowmanWalkFromSwitchPoint : public CSnowmanWalkBack {
 public:
  explicit CSnowmanWalkFromSwitchPoint(CSnowmanBody* body) : CSnowmanWalkBack(body, true) {}
  std::string GetName() override { return "walk back to the circle"; }
  void BuildPath() override;
};

// One walk cycle backwards, keeping the heading.
class CSnowmanWalkReverse : public CSnowmanAction {
 public:
  explicit CSnowmanWalkReverse(CSnowmanBody* body);
  CSnowmanAction* Process() override;
  std::string GetName() override { return "step back"; }
  void SetNext(CSnowmanAction* next) { m_pNext = next; }

 private:
  CSnowmanAction* m_pNext = nullptr;
  bool m_bRunning = false;
  CLocalTimer m_Timer;
  CSnowmanBody* m_pBody;
  bool m_bFootstep1 = false, m_bFootstep2 = false;
  float m_Speed = 800.0f;
  D3DXVECTOR3 m_Direction{0, 0, 0};
  D3DXMATRIX m_Saved;
  int m_Loops = 1;
};

namespace snowman {
// The backward step's frame work: the root moves back along `direction` for
// at most `duration` seconds of the timer during clip 9; footsteps of clips 9 and 10.
void StepBackFrame(CSnowmanBody* body, CLocalTimer& timer, const D3DXMATRIX& saved, const D3DXVECTOR3& direction,
                   float speed, float duration, bool& footstep1, bool& footstep2);
// The direction of a backward step from a root matrix.
D3DXVECTOR3 BackwardOf(const D3DXMATRIX& root);
}  // namespace snowman
