#include "Snowman.h"

TuningControl* g_SnowmanTuning = nullptr;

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
  g_SnowmanTuning = tuning;
}

CSnowman::~CSnowman() { DeleteActions(); }

void CSnowman::BuildActionGraph() {}

void CSnowman::Step() {}

void CSnowman::SetVolume(int) {}

void CSnowman::DeleteActions() { m_Actions.clear(); }
