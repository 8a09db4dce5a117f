// Streaming of long tracks: a three-second DirectSound ring with a watchdog
// thread, and an Ogg Vorbis stream whose decoder thread keeps it filled.
#pragma once
#include <dsound.h>

#include <memory>
#include <mutex>

#include "Sound/SoundRead.h"
#include "Sound/SoundThread.h"

class DirectSoundStream : public CThreadImpl<DirectSoundStream> {
 public:
  DirectSoundStream() = default;
  ~DirectSoundStream() override;

  bool Create(IDirectSound8* device, WAVEFORMATEX format);
  unsigned GetAvailableSize();
  unsigned GetBufferSize() const { return m_Caps.dwBufferBytes; }
  bool AddSoundData(const BYTE* data, unsigned size);
  bool AddSilence();
  // Silence behind the end of the data that the watchdog does not wait for.
  bool AddPadding();
  bool Play();
  bool Stop();
  bool IsPlaying();
  bool IsStarved();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  bool IsMuted() const { return m_bMuted; }
  WAVEFORMATEX* GetFormat(WAVEFORMATEX* out);
  int GetState();
  unsigned GetTotal();
  DWORD Run();

  IDirectSoundBuffer* m_pSoundBuffer = nullptr;
  DSBCAPS m_Caps{};
  DSBUFFERDESC m_Desc{};
  WAVEFORMATEX m_Format{};
  unsigned m_WriteOffset = 0;
  int m_SavedVolume = 0;
  bool m_bMuted = false;
  bool m_bRanDry = false;
  unsigned m_Total = 0;
  DWORD m_PlayStart = 0;
  // Bytes the device really played since Play, summed from the play cursor.
  uint64_t m_Played = 0;
  DWORD m_LastCursor = 0;
  int m_State = 0;
  // Serialises the write side and the play state across the decoder, the
  // watchdog and the main thread.
  std::recursive_mutex m_RingLock;
};

class COggStream : public CThreadImpl<COggStream> {
 public:
  static constexpr unsigned kFillSize = 40960;
  static constexpr unsigned kRefillThreshold = 81920;
  static constexpr int kMaxFails = 10;

  COggStream() = default;
  ~COggStream() override;

  bool Init();
  bool Open(unsigned resourceId, const char* name);
  bool Play(bool loop);
  bool Stop();
  bool Pause();
  bool Resume();
  bool Rewind();
  bool IsPlaying();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  float GetDuration();
  float GetPosition();
  bool FillStream();
  int GetState();
  DWORD Run();
  void Release();

  COggSoundRead* m_pOggStream = nullptr;
  DirectSoundStream* m_pStream = nullptr;
  BYTE* m_pDecodeBuffer = nullptr;  // fixed local memory, locked
  HLOCAL m_hDecodeBuffer = nullptr;
  std::recursive_mutex m_Lock;
  int m_State = 0;
  bool m_bReleased = false;
};
