/*
 * Runs the three actions in which the snowman handles a prop: the garland switch, the party
 * cracker and the gramophone. Each starts a body clip on its first Process call and fires its
 * effects once when the timeline frame passes a threshold, with a flag guarding against repeats.
 * Emitters and the flash billboard are owned here but also listed in vectors shared with the
 * caller, so the destructors take them out of those before deleting them. Tuning values are read
 * again while an action is current, so most changes to them show without a restart.
 */
#include "SnowmanProps.h"

#include <algorithm>
#include <cstdlib>

#include "Girland.h"
#include "Scene/BillBoard.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/ParticleSystem.h"
#include "Scene/Scene.h"
#include "SnowmanBody.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"

namespace {

const char kSourceName[] = "Quellmoor/SnowmanProps";

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

template <class T>
T* MakeEmitter(IDirect3DDevice9* device, const char* texture, float lifetime) {
  const D3DXMATRIX id = Identity();
  auto* p = new T(device, texture, 15, 10.0f, id, id, id, lifetime, 0.0f, 0.0f, false);
  p->SetMaxParticles(15);
  // Only the bursts asked for at a firing.
  p->m_Emission = false;
  return p;
}

// Chooses the values RefreshEmitter may overwrite. Emitters whose velocity is worked out at the
// firing must leave startVelocity false, or the next refresh would replace it.
struct EmitterKeys {
  bool startVelocity;  // the start velocity comes from the tuning values
  bool startPosition;  // the start position spread is read
};

// The per-frame parameters of an emitter from the values under its prefix.
void RefreshEmitter(ParticleSystem* p, const std::string& prefix, EmitterKeys keys) {
  // Joins prefix and name: "SP1" and "LiveTime" read "SP1LiveTime", which counts as 0 if it is not
  // set.
  auto T = [&prefix](const char* name) { return snowman::Tuning(prefix + name); };
  if (keys.startVelocity) {
    p->m_Velocity._41 = T("StartVelX");
    p->m_Velocity._42 = T("StartVelY");
    p->m_Velocity._43 = T("StartVelZ");
  }
  // The number serves as a switch: anything above 0 turns it on.
  p->m_FadeAtEnd = T("ReduceinTime") > 0.0f;
  p->SetTimes(T("LiveTime"), T("BirthTime"), T("HideTime"));
  p->SetParticleSize(static_cast<int>(T("ParticleSize")));
  p->SetNoiseParticleSize(T("NoiseParticleSize"));
  if (keys.startPosition) p->SetNoiseStartPosition(T("NoiseStartPosX"), T("NoiseStartPosY"), T("NoiseStartPosZ"));
  p->SetNoiseStartVelocity(T("NoiseStartVelX"), T("NoiseStartVelY"), T("NoiseStartVelZ"));
  p->m_Acceleration._41 = T("GravityX");
  p->m_Acceleration._42 = T("GravityY");
  p->m_Acceleration._43 = T("GravityZ");
}

void Burst(ParticleSystem* p, const std::string& prefix) {
  // Limits the tuned count to the range from 0 to the emitter's capacity, so a negative value
  // gives an empty burst.
  const int n = std::clamp(static_cast<int>(snowman::Tuning(prefix + "MaxParticles")), 0, ParticleSystem::kMaxCapacity);
  // Maximum and pending count are set to the same number, so the whole burst fits: a value of 40
  // asks for 40 particles with room for 40.
  p->SetMaxParticles(n);
  p->SetPendingCount(n);
}

void PlayWholeAnimation(Object* o, float speed) {
  if (o) o->PlayAnimation(static_cast<uint32_t>(o->GetAnimTimeStart()), o->GetAnimTimeEnd(), speed, 1, true, false, 0.0f);
}

template <class T>
void RemoveFrom(std::vector<T*>* list, T* item) {
  // remove only moves the kept pointers forward; erase then cuts off the tail. A null list or an
  // item not in it changes nothing.
  if (list) list->erase(std::remove(list->begin(), list->end(), item), list->end());
}

}  // namespace

// ---- CSnowmanPushButton ----

CSnowmanPushButton::CSnowmanPushButton(CSnowmanBody* body, CGirland* girland, Object* electrobox02,
                                       IDirect3DDevice9* device, std::vector<ParticleSystem*>* particles,
                                       Object* electrobox04, bool soundEnabled)
    : m_pBody(body), m_pGirland(girland), m_pElectrobox02(electrobox02), m_pElectrobox04(electrobox04),
      m_pParticles(particles) {
  m_pSparks = MakeEmitter<ParticleSystem>(device, "Sparkle01.jpg", 0.0f);
  // The emitter is placed once, here; Process does not move it again.
  if (electrobox02) m_pSparks->SetEmitterMatrix(&electrobox02->m_WorldMatrix._11);
  if (particles) particles->push_back(m_pSparks);
  m_pPushSound = new SoundObject();
  m_pSparkleSound = new SoundObject();
  snowman::CreateSound(m_pPushSound, 221, "push01.ogg", soundEnabled, kSourceName, __LINE__);
  snowman::CreateSound(m_pSparkleSound, 222, "sparkles03.ogg", soundEnabled, kSourceName, __LINE__);
  // Distances and position of the sparkle sound are set only here, whereas the push sound gets
  // them on each Process call.
  snowman::ApplyDistances(m_pSparkleSound, "SparklesSoundMaxDist", "SparklesSoundMinDist");
  snowman::SetSoundPosition(m_pSparkleSound, electrobox02);
}

CSnowmanPushButton::~CSnowmanPushButton() {
  // Taken out of the shared list first, so the list never holds a deleted emitter.
  RemoveFrom(m_pParticles, m_pSparks);
  delete m_pSparks;
  delete m_pPushSound;
  delete m_pSparkleSound;
}

void CSnowmanPushButton::SetVolume(int percent) {
  m_pPushSound->SetVolume(percent);
  m_pSparkleSound->SetVolume(percent);
}

// Plays clip 12, frames 92 to 104: the push with its effects comes at 98, a footstep at 101, and
// the action ends with the clip.
CSnowmanAction* CSnowmanPushButton::Process() {
  snowman::ApplyDistances(m_pPushSound, "PushButtonSoundMaxDist", "PushButtonSoundMinDist");
  snowman::SetSoundPosition(m_pPushSound, m_pElectrobox02);
  RefreshEmitter(m_pSparks, "SP1", {true, false});
  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    m_pBody->PlayClip(12, 1);
    m_bRunning = true;
    m_bPushed = false;
    return this;
  }
  if (m_pBody->GetClip() == 12) snowman::Footstep(m_pBody, m_bFootstep1, m_pBody->GetFrame(), 101.0f, 1);
  if (m_pBody->IsClipFinished() && m_pBody->GetClip() == 12) return Finish();
  if (m_pBody->GetFrame() >= 98.0f && !m_bPushed) {
    // The frame stays above 98 until the clip ends, so without this flag the effects would start
    // again on each call.
    m_bPushed = true;
    // Another mode needs at least two to choose from.
    if (m_pGirland && m_pGirland->GetModeCount() >= 2) {
      int mode;
      // Redraws until the mode differs from the current one: with three modes and mode 1 active, a
      // 1 is discarded and 0 or 2 remains.
      do mode = rand() % m_pGirland->GetModeCount();
      while (mode == m_pGirland->GetMode());
      m_pGirland->SetMode(mode);
    }
    Burst(m_pSparks, "SP1");
    m_pSparks->Reset();
    snowman::PlayOnce(m_pPushSound);
    snowman::PlayOnce(m_pSparkleSound);
    PlayWholeAnimation(m_pElectrobox04, 0.5f);
  }
  return this;
}

// ---- CSnowmanHatOff ----

namespace {

// Both tables run parallel to m_pEmitters: 0 to 2 are the cracker's bursts, 3 the smoke and 4 the
// sparks. Reordering one means reordering the others.
const char* const kEmitterPrefix[5] = {"CP1", "CP2", "CP3", "SMP1", "SP2"};
const char* const kEmitterShift[5] = {"CPShiftZ", "CPShiftZ", "CPShiftZ", "SMP1ShiftZ", "SP2ShiftZ"};

}  // namespace

CSnowmanHatOff::CSnowmanHatOff(CSnowmanBody* body, Scene* scene, IDirect3DDevice9* device,
                               std::vector<ParticleSystem*>* particles, std::vector<BillBoard*>* billboards,
                               bool soundEnabled)
    : m_FlashTimer(GetGlobalTimer(), 1.0f, 0.0f), m_pBody(body), m_pParticles(particles), m_pBillboards(billboards) {
  D3DXMatrixIdentity(&m_FiredMatrix);
  if (scene) {
    m_pCracker = scene->FindObject("Hlopushka01");
    m_pFlashPoint = scene->FindObject("Dummy_flash01");
  }
  // Follows the lookups because it works through m_pCracker; the cracker stays hidden until the
  // action starts.
  SetVisible(false);
  const char* alpha[3] = {"Crack_alpha01.jpg", "Crack_alpha02.jpg", "Crack_alpha03.jpg"};
  const char* colour[3] = {"Crack01.jpg", "Crack02.jpg", "Crack03.jpg"};
  for (int i = 0; i < 3; ++i) {
    m_pEmitters[i] = MakeEmitter<ParticleSystem>(device, alpha[i], 1.4f);
    m_pEmitters[i]->SetTexture(colour[i]);
  }
  m_pEmitters[3] = MakeEmitter<Smoke>(device, "Smoke01.jpg", 1.4f);
  m_pEmitters[4] = MakeEmitter<ParticleSystem>(device, "Sparkle02.jpg", 1.4f);
  if (particles)
    for (ParticleSystem* p : m_pEmitters) particles->push_back(p);
  BillBoardDesc desc;
  desc.device = device;
  desc.textureFile = "Flash01.jpg";
  // Negative values are raised to 0 first, since converting a negative float to an unsigned
  // integer is undefined. The size is read only here, so later tuning does not change it.
  desc.size = static_cast<UINT>(std::max(0.0f, snowman::Tuning("HlopushkaBillBoardSize")));
  desc.placement = Identity();
  m_pFlash = new BillBoard(desc);
  m_pFlash->m_DepthTest = 1;
  m_pFlash->SetVisible(false);
  if (billboards) billboards->push_back(m_pFlash);
  m_pSound = new SoundObject();
  snowman::CreateSound(m_pSound, 223, "hlopushka01.ogg", soundEnabled, kSourceName, __LINE__);
}

CSnowmanHatOff::~CSnowmanHatOff() {
  for (ParticleSystem*& p : m_pEmitters) {
    RemoveFrom(m_pParticles, p);
    delete p;
  }
  RemoveFrom(m_pBillboards, m_pFlash);
  delete m_pFlash;
  delete m_pSound;
}

void CSnowmanHatOff::SetVisible(bool visible) {
  // The cast gives null for a missing cracker or another kind of object, and the call then does
  // nothing.
  if (auto* g = dynamic_cast<GeomObject*>(m_pCracker)) g->SetVisible(visible, true);
}

void CSnowmanHatOff::SetVolume(int percent) { m_pSound->SetVolume(percent); }

// Shows the cracker and plays clip 13, frames 104 to 200. At frame 173 it fires the five emitters,
// the flash and the sound together; when the clip ends it hides the cracker and returns the
// successor.
CSnowmanAction* CSnowmanHatOff::Process() {
  snowman::ApplyDistances(m_pSound, "HlopushkaSoundMaxDist", "HlopushkaSoundMinDist");
  snowman::SetSoundPosition(m_pSound, m_pCracker);
  // Emitters 0 to 2 take their start velocity from the tuning values. Smoke and sparks do not, as
  // theirs is set along the cracker's axis at the firing, and the sparks also skip the start
  // position spread.
  for (int i = 0; i < 5; ++i) RefreshEmitter(m_pEmitters[i], kEmitterPrefix[i], {i < 3, i <= 3});
  // The flash follows its dummy object on each call, visible or not, so it is in place when it is
  // switched on.
  if (m_pFlashPoint) m_pFlash->SetPlacement(&m_pFlashPoint->m_WorldMatrix._11);

  if (!m_bRunning) {
    m_Timer.SetTime(0.0f);
    m_pBody->PlayClip(13, 1);
    SetVisible(true);
    m_bRunning = true;
    m_bFired = false;
    return this;
  }
  if (m_pBody->IsClipFinished() && m_pBody->GetClip() == 13) {
    SetVisible(false);
    return Finish();
  }
  if (m_pBody->GetFrame() >= 173.0f && !m_bFired) {
    m_bFired = true;
    // A copy of the pose at this moment, so the five emitters and the two velocities below agree
    // on one place and direction.
    m_FiredMatrix = m_pCracker ? m_pCracker->m_WorldMatrix : Identity();
    m_FlashTimer.SetTime(0.0f);
    m_pFlash->SetVisible(true);
    for (int i = 0; i < 5; ++i) {
      D3DXMATRIX placed = m_FiredMatrix;
      // Raises the emitter along the world z axis, however the cracker is tilted: z 500 with a
      // shift of 20 becomes 520.
      placed._43 += snowman::Tuning(kEmitterShift[i]);
      m_pEmitters[i]->SetEmitterMatrix(&placed._11);
      Burst(m_pEmitters[i], kEmitterPrefix[i]);
    }
    const D3DXVECTOR3 forward = snowman::Forward(m_FiredMatrix);
    // The tuning value is a speed along the forward axis: 300 with forward (0, 1, 0) gives the
    // velocity (0, 300, 0).
    const D3DXVECTOR3 smoke = forward * snowman::Tuning("SMP1StartVel");
    const D3DXVECTOR3 sparks = forward * snowman::Tuning("SP2StartVel");
    m_pEmitters[3]->m_Velocity._41 = smoke.x, m_pEmitters[3]->m_Velocity._42 = smoke.y;
    m_pEmitters[3]->m_Velocity._43 = smoke.z;
    m_pEmitters[4]->m_Velocity._41 = sparks.x, m_pEmitters[4]->m_Velocity._42 = sparks.y;
    m_pEmitters[4]->m_Velocity._43 = sparks.z;
    for (ParticleSystem* p : m_pEmitters) p->Reset();
    snowman::PlayOnce(m_pSound);
  }
  // Tested after the firing in the same call, so the flash shows for at least one frame.
  if (m_bFired && m_FlashTimer.GetTime() > snowman::Tuning("HlopushkaBillBoardLiveTime")) m_pFlash->SetVisible(false);
  return this;
}

// ---- CSnowmanStartGram ----

CSnowmanStartGram::CSnowmanStartGram(CSnowmanBody* body, Object* gramophone, CMusicPlayer* music, bool soundEnabled)
    : m_pBody(body), m_pGramophone(gramophone), m_pMusicPlayer(music) {
  m_pSound = new SoundObject();
  snowman::CreateSound(m_pSound, 224, "gramophone01.ogg", soundEnabled, kSourceName, __LINE__);
}

CSnowmanStartGram::~CSnowmanStartGram() { delete m_pSound; }

void CSnowmanStartGram::SetVolume(int percent) { m_pSound->SetVolume(percent); }

// Plays clip 14 and then clip 15, starting the gramophone sound and the next music track on the
// way. The two flags are cleared at the start of each visit, so both happen once per visit.
CSnowmanAction* CSnowmanStartGram::Process() {
  snowman::ApplyDistances(m_pSound, "GramophoneSoundMaxDist", "GramophoneSoundMinDist");
  snowman::SetSoundPosition(m_pSound, m_pGramophone);
  if (!m_bRunning) {
    m_pBody->PlayClip(14, 1);
    m_bRunning = true;
    m_bMusicStarted = false;
    m_bSoundPlayed = false;
    return this;
  }
  if (m_pBody->IsClipFinished()) {
    // The current clip number serves as the state: the end of clip 14 starts clip 15, and the end
    // of that finishes the action.
    if (m_pBody->GetClip() == 14)
      m_pBody->PlayClip(15, 1);
    else
      return Finish();
  }
  // Read after a possible change to clip 15, which starts at 225. The music threshold of 220 is
  // therefore still met if a slow frame skipped the last part of clip 14.
  const float frame = m_pBody->GetFrame();
  if (frame >= 180.0f && !m_bSoundPlayed) {
    m_bSoundPlayed = true;
    snowman::PlayOnce(m_pSound);
  }
  if (frame >= 220.0f && !m_bMusicStarted) {
    m_bMusicStarted = true;
    if (m_pMusicPlayer) {
      // Tracks 0 to 2 are stopped before Next is called, and a missing track is passed over.
      // Without a music player the action simply runs on to its end.
      for (unsigned i = 0; i < 3; ++i)
        if (MusicTrack* track = m_pMusicPlayer->GetTrack(i)) track->Stop();
      m_pMusicPlayer->Next();
    }
  }
  return this;
}
