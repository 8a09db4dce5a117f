// One sound effect decoded completely into a static DirectSound buffer.
#pragma once
#include <dsound.h>

#include <string>
#include <vector>

#include "Sound/SoundRead.h"

class Object;

// Owns its reader and DirectSound interfaces, and is registered in SoundObjectList by address,
// which is why copying is disabled. Attached object and distance model are borrowed and must
// outlive their use here.
class SoundObject {
 public:
  // Called from FillBuffer after each read, even a failed one, with both arguments 0, so it
  // signals activity rather than an amount.
  class CLoadingProgressHandler {
   public:
    virtual ~CLoadingProgressHandler() = default;
    virtual void OnLoadingProgress(int a, int b) = 0;
  };
  // Replaces DirectSound's falloff. Update multiplies the volume percentage by the returned gain,
  // so 1 leaves it unchanged and 0 pauses the sound virtually.
  class CDistanceModel {
   public:
    virtual ~CDistanceModel() = default;
    virtual float GetGain(float distance, float minDistance, float maxDistance) = 0;
  };

  // The buffer fills in reads of at most this many decoded bytes, each
  // followed by one loading-progress report.
  static constexpr unsigned kFillReadBytes = 100000;

  SoundObject();
  ~SoundObject();
  SoundObject(const SoundObject&) = delete;
  SoundObject& operator=(const SoundObject&) = delete;

  HRESULT Create(unsigned resourceId, const char* name, int readerKind, bool positional, bool frequencyControl);
  HRESULT PlayBuffer(bool loop);
  HRESULT PlayBufferRepeat(int count);
  HRESULT StopBuffer();
  bool IsPlaying();
  HRESULT SetVolume(int percent);
  int GetVolume();
  void SetVolumeRange(int min, int max);
  // Stores the range without touching the buffer; it takes effect at the next SetVolume.
  void SetVolumeRangeOnly(int min, int max) {
    m_MinVolume = min;
    m_MaxVolume = max;
  }
  void ToggleMute();
  bool IsMuted() const { return m_bMuted; }
  void SetPosition(const D3DVECTOR& position);
  HRESULT SetObjectProperties(float minDistance, const D3DVECTOR& position, const D3DVECTOR& velocity,
                              float maxDistance);
  HRESULT SetMinMaxDistance(float minDistance, float maxDistance);
  void GetMinMaxDistance(float& minDistance, float& maxDistance) const {
    minDistance = m_MinDistance;
    maxDistance = m_MaxDistance;
  }
  void SetVelocity(const D3DVECTOR& velocity);
  D3DVECTOR GetPosition();
  D3DVECTOR GetVelocity();
  HRESULT SetConeAngles(DWORD inside, DWORD outside);
  void AttachTo(Object* object);
  void Detach() { m_pAttached = nullptr; }
  Object* GetAttachedObject() const { return m_pAttached; }
  void UpdatePosition();
  HRESULT SetFrequency(unsigned hz);
  unsigned GetFrequency();
  unsigned GetCreationFrequency() const { return m_CreationFrequency; }
  HRESULT SetPlayPosition(float seconds);
  float GetPlayPosition();
  float GetDuration() const { return m_Duration; }
  const char* GetName() const { return m_Name.c_str(); }
  HRESULT GetCaps(DSBCAPS* caps);
  bool Is3D() const { return m_pDS3DBuffer != nullptr; }
  void Update();
  // Stores the pointer only. DirectSound's own falloff is switched off by the next
  // SetObjectProperties or SetMinMaxDistance, so set the model before those.
  void SetDistanceModel(CDistanceModel* model) { m_pDistanceModel = model; }
  bool IsVirtuallyStopped() const { return m_bVirtuallyStopped; }
  int GetRepeatCount() const { return m_RepeatCount; }

  static void ToggleMuteAll();
  static void UpdateAll();
  static SoundObject* FindByAttachedObject(Object* object);
  static void SetLoadingProgressHandler(CLoadingProgressHandler* handler);

  HRESULT CreateStaticBuffer(unsigned resourceId, const char* name, int readerKind, bool positional,
                             bool frequencyControl);
  HRESULT FillBuffer();
  HRESULT RestoreBuffers();

  IDirectSoundBuffer* m_pDSBuffer = nullptr;
  IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
  DS3DBUFFER m_Params3D{};
  unsigned m_BufferSize = 0;
  float m_Duration = 0.0f;
  CSoundRead* m_pReader = nullptr;
  // Says that play was requested and not stopped; it is not cleared when a sound simply runs out.
  bool m_bPlaying = false;
  std::string m_Name;
  int m_MinVolume = 0;
  int m_MaxVolume = 100;
  // The requested percentage before range and gain, reapplied after a mute or a range change.
  int m_Volume = 100;
  bool m_bMuted = false;
  // Passes left including the current one; 0 stops Update from restarting.
  int m_RepeatCount = 0;
  // Scene axes, and the position that Update measures the listener distance from.
  float m_Position[3] = {0, 0, 0};
  Object* m_pAttached = nullptr;
  unsigned m_CreationFrequency = 0;
  bool m_bLooping = false;
  CDistanceModel* m_pDistanceModel = nullptr;
  float m_DistanceGain = 1.0f;
  float m_MinDistance = 0.0f;
  float m_MaxDistance = 0.0f;
  // Halted by Update for inaudibility while logically still playing. The two members below are
  // valid only while this is set.
  bool m_bVirtuallyStopped = false;
  // Seconds into the sound at m_StopTime, which is in timeGetTime milliseconds.
  float m_StopPosition = 0.0f;
  DWORD m_StopTime = 0;
};

extern std::vector<SoundObject*> SoundObjectList;
extern SoundObject::CLoadingProgressHandler* g_SoundLoadingProgress;
