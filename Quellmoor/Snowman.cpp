/*
 * Checks that the scene holds what the snowman needs, then builds his body and wires the actions
 * into a cyclic graph whose branches lead back to the hub. Step keeps one current action and
 * replaces it with whatever its Process returns, so control moves along the graph without a
 * central state machine. The actions borrow the body, the music player, the garland and the
 * particle and billboard lists, so these have to outlive them.
 */
#include "Snowman.h"

#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "SnowmanBody.h"
#include "SnowmanLooking.h"
#include "SnowmanProps.h"
#include "SnowmanToy.h"
#include "SnowmanWalk.h"
#include "SnowmanWalkAroundFir.h"
#include "Utils/Log.h"

TuningControl* g_SnowmanTuning = nullptr;

namespace {

// Everything the actions move or place; without one of them he stays still.
const char* const kNeededObjects[] = {
    "Dummy_snowman02", "Dummy_snowman01", "Head01",       "Botinok01",    "Botinok02",   "Snowbody01",
    "Snowbody02",      "Hlopushka01",     "Dummy_flash01", "Dummy_toy01", "Point_toys01", "Point_switch",
    "Point_gramo",     "Electrobox02",    "Electrobox04", "Gramophone01",
};

}  // namespace

CSnowman::CSnowman(Scene* scene, CMusicPlayer* music, CGirland* girland, std::vector<ParticleSystem*>* particles,
                   std::vector<BillBoard*>* billboards, CCameraSwitcher* switcher, TuningControl* tuning,
                   bool soundEnabled)
    : m_pScene(scene),
      m_pMusicPlayer(music),
      m_pGirland(girland),
      m_pParticles(particles),
      m_pBillboards(billboards),
      m_bSoundEnabled(soundEnabled),
      m_pCameraSwitcher(switcher) {
  // Set before the graph is built, because the constructors of the hat and button actions already
  // read tuning values.
  g_SnowmanTuning = tuning;
  if (!scene) {
    LogPrintf(g_Log, "Snowman: no scene\n");
    return;
  }
  bool complete = true;
  // The loop runs on after a miss, so one start logs the complete set of absent names.
  for (const char* name : kNeededObjects)
    if (!scene->FindObject(name)) {
      LogPrintf(g_Log, "Snowman object not found: %s\n", name);
      complete = false;
    }
  // Leaves m_pBody and the action pointers null, which is why SetVolume tests each of them.
  if (!complete) return;
  m_pBody = new CSnowmanBody(scene, soundEnabled);
  // GetFrame returns 0 without a frame length, so events tied to a frame number, such as the
  // button push at 98, could not fire.
  if (m_pBody->GetFrameLength() <= 0.0f) {
    LogPrintf(g_Log, "Snowman: \"Head01\" has no animation length\n");
    return;
  }
  m_pToysPoint = scene->FindObject("Point_toys01");
  m_pSwitchPoint = scene->FindObject("Point_switch");
  m_pGramoPoint = scene->FindObject("Point_gramo");
  BuildActionGraph();
  // The hub is current first only because it heads the list in BuildActionGraph; keep it there
  // when adding actions.
  m_pCurrent = m_Actions.front();
  m_bReady = true;
}

CSnowman::~CSnowman() {
  // Actions go before the body they point to. Some also take their emitters out of the borrowed
  // lists, which must still exist here.
  DeleteActions();
  delete m_pBody;
}

void CSnowman::BuildActionGraph() {
  CSnowmanBody* body = m_pBody;
  Scene* scene = m_pScene;
  IDirect3DDevice9* device = scene->GetDevice();
  auto* hub = new CSnowmanWalkAroundFir(body, scene, m_pMusicPlayer, m_pCameraSwitcher);
  auto* startGram = new CSnowmanStartGram(body, scene->FindObject("Gramophone01"), m_pMusicPlayer, m_bSoundEnabled);
  auto* hatOff = new CSnowmanHatOff(body, scene, device, m_pParticles, m_pBillboards, m_bSoundEnabled);
  auto* pushButton = new CSnowmanPushButton(body, m_pGirland, scene->FindObject("Electrobox02"), device, m_pParticles,
                                            scene->FindObject("Electrobox04"), m_bSoundEnabled);
  auto* randomWait = new CSnowmanRandomWait(1.5f, 2.5f);
  auto* startLooking = new CSnowmanStartLooking(body);
  auto* endLooking = new CSnowmanEndLooking(body);
  auto* getToy = new CSnowmanGetToy(body, scene);
  auto* setToy = new CSnowmanSetToy(body, scene);
  auto* fromToys = new CSnowmanWalkFromToysPoint(body);
  auto* fromSwitch = new CSnowmanWalkFromSwitchPoint(body);
  auto* toSwitch = new CSnowmanWalkToPoint(body, m_pSwitchPoint);
  auto* toGramo = new CSnowmanWalkToPoint(body, m_pGramoPoint);
  auto* stepBack = new CSnowmanWalkReverse(body);
  auto* toToys = new CSnowmanWalkToPoint(body, m_pToysPoint);
  // This list is the sole owner. An action missing from it would never be deleted; the three
  // members set below are only aliases for SetVolume.
  m_Actions = {hub,      startGram, hatOff,   pushButton, randomWait, startLooking, endLooking, getToy,
               setToy,   fromToys,  fromSwitch, toSwitch,  toGramo,    stepBack,     toToys};
  m_pPushButton = pushButton;
  m_pHatOff = hatOff;
  m_pStartGram = startGram;

  hub->SetNextLookAround(startLooking);
  hub->SetNextToys(toToys);
  hub->SetNextSwitch(toSwitch);
  hub->SetNextGramophone(toGramo);
  hub->SetNextHatOff(hatOff);
  // The toy branch rejoins the looking branch at startLooking, so he looks around before returning
  // to the hub.
  toToys->SetNext(getToy);
  getToy->AddNext(fromToys);
  fromToys->SetNext(setToy);
  setToy->AddNext(startLooking);
  startLooking->AddNext(randomWait);
  randomWait->AddNext(endLooking);
  endLooking->AddNext(hub);
  toSwitch->SetNext(pushButton);
  pushButton->AddNext(fromSwitch);
  fromSwitch->SetNext(hub);
  hatOff->AddNext(hub);
  toGramo->SetNext(startGram);
  startGram->AddNext(stepBack);
  // The gramophone branch shares the way back of the switch branch: stepBack, fromSwitch, hub.
  stepBack->SetNext(fromSwitch);
}

void CSnowman::Step() {
  // One Process call per frame: a successor returned now gets its first call in the next frame.
  if (m_bReady && m_pCurrent) m_pCurrent = m_pCurrent->Process();
}

void CSnowman::SetVolume(int percent) {
  if (m_pBody) m_pBody->SetVolume(percent);
  if (m_pStartGram) m_pStartGram->SetVolume(percent);
  if (m_pHatOff) m_pHatOff->SetVolume(percent);
  if (m_pPushButton) m_pPushButton->SetVolume(percent);
}

void CSnowman::DeleteActions() {
  for (CSnowmanAction* a : m_Actions) delete a;
  m_Actions.clear();
  // Clearing the pointers keeps Step and SetVolume off deleted actions, even though m_bReady stays
  // true.
  m_pCurrent = nullptr;
  m_pPushButton = nullptr;
  m_pHatOff = nullptr;
  m_pStartGram = nullptr;
}
