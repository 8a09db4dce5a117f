/*
 * Plays sounds from static DirectSound buffers and keeps their volume, position and repeats up to
 * date. Create picks a reader, sizes a buffer from it and copies the decoded samples in; play,
 * stop and seek calls then work on that buffer. Repeats and distance effects advance only when
 * Update runs: it follows the attached object, restarts repeated sounds and, with a distance
 * model, pauses inaudible sounds and resumes them where they would have been by then. Constructor
 * and destructor keep SoundObjectList current for UpdateAll and ToggleMuteAll. Positions are held
 * in scene axes and pass through SwapYZ on the way to and from DirectSound.
 */
#include "Sound/SoundObject.h"

#include <dxerr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Scene/Object.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundVolume.h"
#include "Utils/Log.h"

std::vector<SoundObject*> SoundObjectList;
SoundObject::CLoadingProgressHandler* g_SoundLoadingProgress = nullptr;

namespace {
// Lower bound for the minimum distance, so that a zero or negative argument still gives
// DirectSound and the distance model a positive value.
constexpr float kMinDistanceFloor = 1.1920929e-7f;
// As minimum distance this puts any listener inside the full-volume zone, which switches off
// DirectSound's own falloff.
constexpr float kNoAttenuation = 3.4028235e38f;
// A gain that is not above this counts as silence in Update.
constexpr float kInaudible = 1.1754944e-38f;
// A buffer that stays lost is given up after this many tries of 10 ms.
constexpr int kRestoreTries = 50;
}  // namespace

SoundObject::SoundObject() {
  m_Params3D.dwSize = sizeof(DS3DBUFFER);
  SoundObjectList.push_back(this);
}

// The readers and DirectSound interfaces are owned here. Leaving the list is what keeps UpdateAll
// and ToggleMuteAll from calling a dead object.
SoundObject::~SoundObject() {
  delete m_pReader;
  if (m_pDS3DBuffer) m_pDS3DBuffer->Release();
  if (m_pDSBuffer) m_pDSBuffer->Release();
  SoundObjectList.erase(std::remove(SoundObjectList.begin(), SoundObjectList.end(), this), SoundObjectList.end());
}

void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler) { g_SoundLoadingProgress = handler; }

// CreateStaticBuffer has to succeed first, because it makes both the reader and the buffer that
// FillBuffer works on. A null or empty name is replaced by a text built from the id, such as
// "Sound id 7".
HRESULT SoundObject::Create(unsigned resourceId, const char* name, int readerKind, bool positional,
                            bool frequencyControl) {
  if (!GetDirectSound()) {
    LogPrintf(g_Log, "  SoundObject error: No DirectSound interface\n");
    return E_FAIL;
  }
  HRESULT hr = CreateStaticBuffer(resourceId, name, readerKind, positional, frequencyControl);
  if (FAILED(hr)) return hr;
  FillBuffer();
  m_pReader->Close();
  if (!name || !*name) {
    char text[32];
    std::snprintf(text, sizeof(text), "Sound id %u", resourceId);
    m_Name = text;
  } else {
    m_Name = name;
  }
  return 0;
}

// Drops what an earlier call created, then opens a reader of the given kind (0 wave, 1 Ogg) and
// lets its format and size describe the new buffer. A listener is required even when the sound is
// not positional.
HRESULT SoundObject::CreateStaticBuffer(unsigned resourceId, const char* name, int readerKind, bool positional,
                                        bool frequencyControl) {
  IDirectSound8* ds = GetDirectSound();
  if (!ds || !g_pDSListener) {
    LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
    return E_FAIL;
  }
  delete m_pReader;
  m_pReader = nullptr;
  if (m_pDS3DBuffer) m_pDS3DBuffer->Release();
  m_pDS3DBuffer = nullptr;
  if (m_pDSBuffer) m_pDSBuffer->Release();
  m_pDSBuffer = nullptr;
  if (readerKind == 0) m_pReader = new CWaveSoundRead();
  else if (readerKind == 1) m_pReader = new COggSoundRead();
  else return E_FAIL;
  HRESULT hr = m_pReader->Open(resourceId, name);
  if (FAILED(hr)) return hr;

  WAVEFORMATEX wfx;
  m_pReader->GetFormat(&wfx);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  // Volume control is requested for any sound because muting and distance gain work through it; 3D
  // and frequency control are added on request.
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
  if (positional) desc.dwFlags |= DSBCAPS_CTRL3D;
  if (frequencyControl) desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
  desc.dwBufferBytes = m_pReader->GetSize();
  desc.lpwfxFormat = &wfx;
  desc.guid3DAlgorithm = DS3DALG_DEFAULT;
  hr = ds->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
  if (FAILED(hr)) {
    m_pDSBuffer = nullptr;
    LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
              m_Name.c_str(), DXGetErrorStringA(hr));
    return hr;
  }
  m_BufferSize = desc.dwBufferBytes;
  // Bytes divided by bytes per second: 352800 bytes at 176400 per second last 2 seconds. A byte
  // rate of zero gives duration 0, for which SetPlayPosition rejects any time.
  m_Duration = wfx.nAvgBytesPerSec ? static_cast<float>(m_BufferSize) / wfx.nAvgBytesPerSec : 0.0f;
  DWORD freq = wfx.nSamplesPerSec;
  if (frequencyControl) m_pDSBuffer->GetFrequency(&freq);
  m_CreationFrequency = freq;

  if (positional) {
    // DS_NO_VIRTUALIZATION is a success code, so the FAILED test above lets it through. The
    // frequency query does not store its result in hr, which therefore still holds the answer of
    // CreateSoundBuffer.
    if (hr == DS_NO_VIRTUALIZATION)
      LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
    if (FAILED(hr)) {
      m_pDS3DBuffer = nullptr;
      LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                m_Name.c_str(), DXGetErrorStringA(hr));
      return hr;
    }
    // DirectSound checks dwSize before it fills the structure. The values read here stay in
    // m_Params3D as the base that SetObjectProperties later changes in part.
    m_Params3D.dwSize = sizeof(DS3DBUFFER);
    hr = m_pDS3DBuffer->GetAllParameters(&m_Params3D);
    if (FAILED(hr))
      LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                m_Name.c_str(), DXGetErrorStringA(hr));
    m_Params3D.dwMode = DS3DMODE_NORMAL;
    hr = m_pDS3DBuffer->SetAllParameters(&m_Params3D, DS3D_IMMEDIATE);
    if (FAILED(hr))
      LogPrintf(g_Log, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                m_Name.c_str(), DXGetErrorStringA(hr));
  }
  return 0;
}

// Decodes the whole sound into a temporary block before locking, so the lock is held just for one
// copy. Without short reads, 250000 bytes take three reads of 100000, 100000 and 50000 bytes.
HRESULT SoundObject::FillBuffer() {
  if (!m_pReader || !m_pDSBuffer) return E_FAIL;
  unsigned size = m_pReader->GetSize();
  // Zeroed, so whatever a source that ends early does not supply stays zero; at least one byte is
  // allocated even for size 0.
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size ? size : 1]());
  if (!block) return E_OUTOFMEMORY;
  unsigned done = 0;
  while (done < size) {
    unsigned got = 0;
    HRESULT hr = m_pReader->Read(std::min(size - done, kFillReadBytes), block.get() + done, &got);
    if (g_SoundLoadingProgress) g_SoundLoadingProgress->OnLoadingProgress(0, 0);
    if (FAILED(hr)) return hr;
    // The source ended before the announced size; without this test the loop would not finish.
    if (got == 0) break;
    done += got;
  }
  m_pReader->Reset();
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD b1 = 0, b2 = 0;
  // Locking from offset 0 over the full size cannot wrap round the end, so the first region covers
  // the buffer and the second is not needed.
  HRESULT hr = m_pDSBuffer->Lock(0, m_BufferSize, &p1, &b1, &p2, &b2, 0);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_Name.c_str(),
              DXGetErrorStringA(hr));
    return hr;
  }
  std::memcpy(p1, block.get(), std::min<DWORD>(b1, size));
  m_pDSBuffer->Unlock(p1, b1, p2, b2);
  return 0;
}

// Without a buffer there is nothing to restore and the call succeeds. While Restore keeps
// answering DSERR_BUFFERLOST it is called up to 50 times with 49 sleeps between, so the caller can
// block for about half a second before getting that error back.
HRESULT SoundObject::RestoreBuffers() {
  if (!m_pDSBuffer) return 0;
  DWORD status = 0;
  HRESULT hr = m_pDSBuffer->GetStatus(&status);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
              m_Name.c_str(), DXGetErrorStringA(hr));
    return hr;
  }
  if (status & DSBSTATUS_BUFFERLOST) {
    int tries = 0;
    while ((hr = m_pDSBuffer->Restore()) == DSERR_BUFFERLOST && ++tries < kRestoreTries) Sleep(10);
    if (FAILED(hr)) return hr;
    return FillBuffer();
  }
  return 0;
}

// Checks for a lost buffer first, then either rewinds a sound that is already running or starts
// it. The repeat count becomes 1, meaning one pass that Update counts down to 0 once the sound has
// ended.
HRESULT SoundObject::PlayBuffer(bool loop) {
  if (!m_pDSBuffer) return E_FAIL;
  HRESULT hr = RestoreBuffers();
  if (FAILED(hr)) return hr;
  DWORD status = 0;
  hr = m_pDSBuffer->GetStatus(&status);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n", m_Name.c_str(),
              DXGetErrorStringA(hr));
    return hr;
  }
  // A positional sound that is virtually stopped is not started here: SetPlayPosition(0) restarts
  // its silent clock, and Update makes it audible again when the gain allows.
  if (m_bVirtuallyStopped || (status & DSBSTATUS_PLAYING)) {
    SetPlayPosition(0);
  } else {
    hr = m_pDSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr)) return hr;
  }
  m_RepeatCount = 1;
  m_bLooping = loop;
  m_bPlaying = true;
  return 0;
}

HRESULT SoundObject::PlayBufferRepeat(int count) {
  HRESULT hr = PlayBuffer(false);
  if (FAILED(hr)) return hr;
  // Set after PlayBuffer, which has just written 1. With count 3, Update finds the sound ended,
  // lowers the count to 2 and calls this again with 2, then with 1, so three passes are heard.
  m_RepeatCount = count;
  m_bLooping = false;
  return 0;
}

HRESULT SoundObject::StopBuffer() {
  if (!m_pDSBuffer) return E_FAIL;
  // A virtually stopped buffer was already halted by Update, so only the flags and the cursor need
  // resetting.
  if (!m_bVirtuallyStopped) {
    HRESULT hr = m_pDSBuffer->Stop();
    if (FAILED(hr)) return hr;
  }
  m_bPlaying = false;
  m_bVirtuallyStopped = false;
  return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying() {
  // A sound silenced by distance still counts as playing, which keeps Update from taking its pause
  // for the end of a pass and using up a repeat.
  if (m_bVirtuallyStopped && m_bPlaying) return true;
  if (!m_pDSBuffer) return false;
  DWORD status = 0;
  if (FAILED(m_pDSBuffer->GetStatus(&status))) return false;
  return (status & DSBSTATUS_PLAYING) != 0;
}

// Stores the percentage first, so it survives a missing buffer or a mute and can be applied later.
// It is then mapped into the volume range and scaled by the distance gain: 50 percent in a range
// of 20 to 60 gives 40, and a gain of 0.5 makes that 20. While muted nothing reaches DirectSound
// and the result is E_FAIL.
HRESULT SoundObject::SetVolume(int percent) {
  m_Volume = percent;
  if (!m_pDSBuffer) return E_FAIL;
  int p = percent;
  if (m_MinVolume != 0 || m_MaxVolume != 100)
    p = static_cast<int>(static_cast<float>(p) * 0.01f * static_cast<float>(m_MaxVolume - m_MinVolume) +
                         static_cast<float>(m_MinVolume));
  if (m_pDistanceModel) p = static_cast<int>(static_cast<float>(p) * m_DistanceGain);
  if (m_bMuted) return E_FAIL;
  HRESULT hr = m_pDSBuffer->SetVolume(PercentToDSVolume(p));
  if (FAILED(hr))
    LogPrintf(g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_Name.c_str(),
              DXGetErrorStringA(hr));
  return hr;
}

int SoundObject::GetVolume() {
  if (!m_pDSBuffer) return 0;
  LONG v = 0;
  HRESULT hr = m_pDSBuffer->GetVolume(&v);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_Name.c_str(),
              DXGetErrorStringA(hr));
    return 0;
  }
  return DSVolumeToPercent(v);
}

void SoundObject::SetVolumeRange(int min, int max) {
  m_MinVolume = min;
  m_MaxVolume = max;
  SetVolume(m_Volume);
}

void SoundObject::ToggleMute() {
  if (m_bMuted) {
    // Cleared before the call, since SetVolume leaves the buffer alone while the flag is set.
    m_bMuted = false;
    SetVolume(m_Volume);
  } else {
    // The bottom of DirectSound's volume scale. It is written directly so that m_Volume keeps the
    // level to return to.
    if (m_pDSBuffer) m_pDSBuffer->SetVolume(-10000);
    m_bMuted = true;
  }
}

void SoundObject::SetPosition(const D3DVECTOR& position) {
  m_Position[0] = position.x;
  m_Position[1] = position.y;
  m_Position[2] = position.z;
  if (m_pDS3DBuffer) {
    D3DVECTOR v = SwapYZ(position);
    m_pDS3DBuffer->SetPosition(v.x, v.y, v.z, DS3D_IMMEDIATE);
  }
}

// Writes position, velocity and distances as one parameter block. The members are updated even
// when there is no 3D buffer and E_FAIL is returned, because Update needs the distances for the
// distance model.
HRESULT SoundObject::SetObjectProperties(float minDistance, const D3DVECTOR& position, const D3DVECTOR& velocity,
                                         float maxDistance) {
  m_Position[0] = position.x;
  m_Position[1] = position.y;
  m_Position[2] = position.z;
  m_Params3D.dwSize = sizeof(DS3DBUFFER);
  m_Params3D.vPosition = SwapYZ(position);
  m_Params3D.vVelocity = SwapYZ(velocity);
  m_MinDistance = std::max(minDistance, kMinDistanceFloor);
  m_MaxDistance = maxDistance;
  m_Params3D.flMinDistance = m_MinDistance;
  m_Params3D.flMaxDistance = m_MaxDistance;
  // The model's gain goes through SetVolume, so DirectSound must not attenuate a second time.
  if (m_pDistanceModel) m_Params3D.flMinDistance = m_Params3D.flMaxDistance = kNoAttenuation;
  if (!m_pDS3DBuffer) return E_FAIL;
  HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_Params3D, DS3D_IMMEDIATE);
  if (FAILED(hr))
    LogPrintf(g_Log, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
              m_Name.c_str(), DXGetErrorStringA(hr));
  return hr;
}

HRESULT SoundObject::SetMinMaxDistance(float minDistance, float maxDistance) {
  // SetObjectProperties overwrites position and velocity too, so the current ones are read back
  // and passed in unchanged.
  D3DVECTOR p = GetPosition();
  D3DVECTOR v = GetVelocity();
  return SetObjectProperties(minDistance, p, v, maxDistance);
}

void SoundObject::SetVelocity(const D3DVECTOR& velocity) {
  if (!m_pDS3DBuffer) return;
  D3DVECTOR v = SwapYZ(velocity);
  m_pDS3DBuffer->SetVelocity(v.x, v.y, v.z, DS3D_IMMEDIATE);
}

D3DVECTOR SoundObject::GetPosition() {
  D3DVECTOR v{0, 0, 0};
  if (m_pDS3DBuffer && SUCCEEDED(m_pDS3DBuffer->GetPosition(&v))) return SwapYZ(v);
  return {0, 0, 0};
}

D3DVECTOR SoundObject::GetVelocity() {
  D3DVECTOR v{0, 0, 0};
  if (m_pDS3DBuffer && SUCCEEDED(m_pDS3DBuffer->GetVelocity(&v))) return SwapYZ(v);
  return {0, 0, 0};
}

HRESULT SoundObject::SetConeAngles(DWORD inside, DWORD outside) {
  if (!m_pDS3DBuffer) return E_FAIL;
  return m_pDS3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

// Null is ignored; Detach is the way to let go. The pointer is not owned and is used at each
// Update, so detach before the object is destroyed.
void SoundObject::AttachTo(Object* object) {
  if (!object) return;
  m_pAttached = object;
  Update();
}

void SoundObject::UpdatePosition() {
  if (m_pAttached) {
    const float* p = m_pAttached->GetWorldPosition();
    m_Position[0] = p[0];
    m_Position[1] = p[1];
    m_Position[2] = p[2];
  }
  // Runs without an attached object as well and then sends the stored position again.
  SetPosition({m_Position[0], m_Position[1], m_Position[2]});
}

HRESULT SoundObject::SetFrequency(unsigned hz) {
  if (!m_pDSBuffer) return E_FAIL;
  unsigned lo = g_DSCaps.dwMinSecondarySampleRate, hi = g_DSCaps.dwMaxSecondarySampleRate;
  // std::clamp needs lo <= hi, and caps that were never filled would force the rate to 0, so such
  // limits are passed over. With limits 100 and 200000, a request for 50 becomes 100.
  if (hi >= lo && hi > 0) hz = std::clamp(hz, lo, hi);
  return m_pDSBuffer->SetFrequency(hz);
}

unsigned SoundObject::GetFrequency() {
  if (!m_pDSBuffer) return 0;
  DWORD f = 0;
  if (FAILED(m_pDSBuffer->GetFrequency(&f))) return 0;
  return f;
}

// Accepts times from 0 up to but not including the duration. The negated test also turns away NaN,
// and a duration of 0 never reaches the division. In a 2 second sound of 352800 bytes, 0.5 seconds
// becomes byte 88200.
HRESULT SoundObject::SetPlayPosition(float seconds) {
  if (!m_pDS3DBuffer || !m_pDSBuffer) return E_FAIL;
  if (!(seconds >= 0.0f && seconds < m_Duration)) return E_FAIL;
  DWORD cursor = static_cast<DWORD>(seconds / m_Duration * static_cast<float>(m_BufferSize));
  // No cursor moves during a virtual stop, so the time base from which Update computes the resume
  // point is moved instead.
  if (m_bVirtuallyStopped) {
    m_StopPosition = seconds;
    m_StopTime = timeGetTime();
  }
  return m_pDSBuffer->SetCurrentPosition(cursor);
}

float SoundObject::GetPlayPosition() {
  if (!m_pDS3DBuffer || !m_pDSBuffer || m_BufferSize == 0) return -1.0f;
  DWORD play = 0, write = 0;
  if (FAILED(m_pDSBuffer->GetCurrentPosition(&play, &write))) return -1.0f;
  return static_cast<float>(play) / static_cast<float>(m_BufferSize) * m_Duration;
}

HRESULT SoundObject::GetCaps(DSBCAPS* caps) {
  if (!m_pDSBuffer) return E_FAIL;
  caps->dwSize = sizeof(DSBCAPS);
  return m_pDSBuffer->GetCaps(caps);
}

// The order matters: the position is taken first because the distance depends on it, repeats are
// counted before the gain is judged, and the volume is set last with the new gain. Without a
// distance model the work ends after the repeats.
void SoundObject::Update() {
  if (m_pAttached) {
    const float* p = m_pAttached->GetWorldPosition();
    m_Position[0] = p[0];
    m_Position[1] = p[1];
    m_Position[2] = p[2];
    if (m_pDS3DBuffer) {
      D3DVECTOR v = SwapYZ({p[0], p[1], p[2]});
      m_pDS3DBuffer->SetPosition(v.x, v.y, v.z, DS3D_IMMEDIATE);
    }
  }
  if (m_RepeatCount != 0 && !IsPlaying()) {
    --m_RepeatCount;
    if (m_RepeatCount != 0) PlayBufferRepeat(m_RepeatCount);
  }
  if (!m_pDistanceModel) return;
  float dx = m_Position[0] - g_ListenerPosition[0];
  float dy = m_Position[1] - g_ListenerPosition[1];
  float dz = m_Position[2] - g_ListenerPosition[2];
  float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  m_DistanceGain = m_pDistanceModel->GetGain(distance, m_MinDistance, m_MaxDistance);
  // Written as a negation so that a NaN gain also counts as inaudible.
  if (!(m_DistanceGain > kInaudible)) {
    // m_bPlaying stays set after a sound runs out by itself, so IsPlaying has to confirm that the
    // buffer is really running.
    if (m_bPlaying && !m_bVirtuallyStopped && IsPlaying()) {
      // Read while the buffer still plays; together with the time below it tells where the sound
      // would be later.
      m_StopPosition = GetPlayPosition();
      m_StopTime = timeGetTime();
      m_bVirtuallyStopped = true;
      if (m_pDSBuffer) m_pDSBuffer->Stop();
    }
  } else if (m_bVirtuallyStopped) {
    // Must be cleared before SetPlayPosition below, which would otherwise treat the sound as still
    // paused.
    m_bVirtuallyStopped = false;
    // The unsigned difference stays right when the millisecond counter wraps.
    float elapsed = static_cast<float>(timeGetTime() - m_StopTime) / 1000.0f;
    float resumeAt;
    bool over = false;
    if (m_bLooping) {
      // A loop of 2 seconds stopped at 1.5 and silent for 3 resumes at fmod(4.5, 2) = 0.5 seconds.
      resumeAt = m_Duration > 0 ? std::fmod(m_StopPosition + elapsed, m_Duration) : 0.0f;
    } else if (m_Duration - m_StopPosition < elapsed) {
      over = true;
      resumeAt = 0;
    } else {
      resumeAt = m_StopPosition + elapsed;
    }
    if (over) {
      // With both flags down IsPlaying asks the halted buffer, so the next Update counts this pass
      // as finished.
      m_bPlaying = false;
      if (m_pDSBuffer && m_BufferSize) m_pDSBuffer->SetCurrentPosition(m_BufferSize - 1);
    } else if (m_pDSBuffer) {
      SetPlayPosition(resumeAt);
      // Starts silent so that the old level is not heard before SetVolume below applies the new
      // gain.
      m_pDSBuffer->SetVolume(-10000);
      m_pDSBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
    }
  }
  SetVolume(m_Volume);
}

void SoundObject::ToggleMuteAll() {
  for (SoundObject* s : SoundObjectList) s->ToggleMute();
}

// Sounds must not be created or destroyed during the walk, for instance from a distance model,
// since that changes the vector being iterated.
void SoundObject::UpdateAll() {
  for (SoundObject* s : SoundObjectList) s->Update();
}

// Returns the earliest created match. A null argument finds the first sound that is attached to
// nothing.
SoundObject* SoundObject::FindByAttachedObject(Object* object) {
  for (SoundObject* s : SoundObjectList)
    if (s->m_pAttached == object) return s;
  return nullptr;
}
