// The snowman's actions on the props: the switch of the electrical box (the
// lever, sparks and a new garland mode), the hat-off gag with the cracker,
// and the gramophone that starts the next music track.
#pragma once

#include <d3d9.h>

#include "SnowmanAction.h"

// The classes below use these types by pointer alone, so declaring the names is enough here. A
// source file that calls into them needs their full headers.
class BillBoard;
class CGirland;
class CMusicPlayer;
class ParticleSystem;
class Scene;

class CSnowmanPushButton : public CSnowmanListAction {
 public:
  // The two Object parameters have the same type and stand on either side of the device and the
  // particle list, so swapping them still compiles. The first goes with m_pElectrobox02, the last
  // with m_pElectrobox04.
  CSnowmanPushButton(CSnowmanBody* body, CGirland* girland, Object* electrobox02, IDirect3DDevice9* device,
                     std::vector<ParticleSystem*>* particles, Object* electrobox04, bool soundEnabled);
  ~CSnowmanPushButton() override;
  CSnowmanAction* Process() override;
  std::string GetName() override { return "push the switch"; }
  void SetVolume(int percent);
  ParticleSystem* GetSparks() const { return m_pSparks; }
  SoundObject* GetPushSound() const { return m_pPushSound; }
  SoundObject* GetSparkleSound() const { return m_pSparkleSound; }

 private:
  bool m_bFootstep1 = false;
  bool m_bPushed = false;
  CSnowmanBody* m_pBody;
  CGirland* m_pGirland;
  // Starts null, like the two sounds below, so the getters return null for as long as nothing has
  // been assigned.
  ParticleSystem* m_pSparks = nullptr;
  Object* m_pElectrobox02;
  SoundObject* m_pPushSound = nullptr;
  SoundObject* m_pSparkleSound = nullptr;
  Object* m_pElectrobox04;
  // A pointer to the caller's list, not a copy: the list must live as long as this action uses it.
  std::vector<ParticleSystem*>* m_pParticles;
};

class CSnowmanHatOff : public CSnowmanListAction {
 public:
  CSnowmanHatOff(CSnowmanBody* body, Scene* scene, IDirect3DDevice9* device, std::vector<ParticleSystem*>* particles,
                 std::vector<BillBoard*>* billboards, bool soundEnabled);
  ~CSnowmanHatOff() override;
  CSnowmanAction* Process() override;
  std::string GetName() override { return "raise the hat"; }
  void SetVolume(int percent);
  BillBoard* GetFlash() const { return m_pFlash; }
  SoundObject* GetSound() const { return m_pSound; }
  // The index must be 0 to 4, in the order of the array below: 0 to 2 are the cracks, 3 is the
  // smoke and 4 the sparks.
  ParticleSystem* GetEmitter(int index) const { return m_pEmitters[index]; }

 private:
  void SetVisible(bool visible);

  bool m_bFired = false;
  CLocalTimer m_FlashTimer;
  CSnowmanBody* m_pBody;
  Object* m_pCracker = nullptr;
  Object* m_pFlashPoint = nullptr;
  // Has no default value here, and D3DXMATRIX leaves its elements unset, so it must be written
  // before it is read.
  D3DXMATRIX m_FiredMatrix;
  // crack 1, crack 2, crack 3, smoke, sparks
  ParticleSystem* m_pEmitters[5] = {};
  BillBoard* m_pFlash = nullptr;
  SoundObject* m_pSound = nullptr;
  std::vector<ParticleSystem*>* m_pParticles;
  std::vector<BillBoard*>* m_pBillboards;
};

class CSnowmanStartGram : public CSnowmanListAction {
 public:
  CSnowmanStartGram(CSnowmanBody* body, Object* gramophone, CMusicPlayer* music, bool soundEnabled);
  ~CSnowmanStartGram() override;
  CSnowmanAction* Process() override;
  std::string GetName() override { return "start the gramophone"; }
  void SetVolume(int percent);
  SoundObject* GetSound() const { return m_pSound; }

 private:
  bool m_bMusicStarted = false;
  bool m_bSoundPlayed = false;
  CSnowmanBody* m_pBody;
  Object* m_pGramophone;
  CMusicPlayer* m_pMusicPlayer;
  SoundObject* m_pSound = nullptr;
};
