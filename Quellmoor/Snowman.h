// CSnowman: the snowman's controller. It owns his body and the fifteen
// actions of his behaviour graph and advances the current action once per
// frame.
#pragma once

#include <vector>

class BillBoard;
class CCameraSwitcher;
class CGirland;
class CMusicPlayer;
class CSnowmanAction;
class CSnowmanBody;
class CSnowmanHatOff;
class CSnowmanPushButton;
class CSnowmanStartGram;
class Object;
class ParticleSystem;
class Scene;
class TuningControl;

// The tuning values every snowman class reads (sound distances, emitters).
extern TuningControl* g_SnowmanTuning;

class CSnowman {
 public:
  // Stores the arguments, builds the body and the graph; the hub is current.
  // When a needed scene object is missing (logged once each) or the timeline
  // has no length, the snowman stays still: Step does nothing.
  CSnowman(Scene* scene, CMusicPlayer* music, CGirland* girland, std::vector<ParticleSystem*>* particles,
           std::vector<BillBoard*>* billboards, CCameraSwitcher* switcher, TuningControl* tuning, bool soundEnabled);
  ~CSnowman();
  CSnowman(const CSnowman&) = delete;
  CSnowman& operator=(const CSnowman&) = delete;

  // Creates the fifteen actions, fills the owner list and wires the graph.
  void BuildActionGraph();
  // Once per frame, after the object tree update: current = current->Process().
  void Step();
  // The same percentage on every sound of the body and the actions.
  void SetVolume(int percent);
  // Deletes every action of the owner list and empties it.
  void DeleteActions();

  // False when the scene lacks what he needs; Step then does nothing.
  bool IsReady() const { return m_bReady; }
  CSnowmanAction* GetCurrentAction() const { return m_pCurrent; }
  CSnowmanBody* GetBody() const { return m_pBody; }
  const std::vector<CSnowmanAction*>& GetActions() const { return m_Actions; }

  std::vector<CSnowmanAction*> m_Actions;
  CSnowmanAction* m_pCurrent = nullptr;
  CSnowmanBody* m_pBody = nullptr;
  Scene* m_pScene = nullptr;
  CMusicPlayer* m_pMusicPlayer = nullptr;
  CGirland* m_pGirland = nullptr;
  std::vector<ParticleSystem*>* m_pParticles = nullptr;
  std::vector<BillBoard*>* m_pBillboards = nullptr;
  CSnowmanPushButton* m_pPushButton = nullptr;
  CSnowmanHatOff* m_pHatOff = nullptr;
  CSnowmanStartGram* m_pStartGram = nullptr;
  bool m_bSoundEnabled = false;
  Object* m_pToysPoint = nullptr;
  Object* m_pSwitchPoint = nullptr;
  Object* m_pGramoPoint = nullptr;
  CCameraSwitcher* m_pCameraSwitcher = nullptr;
  bool m_bReady = false;
};
