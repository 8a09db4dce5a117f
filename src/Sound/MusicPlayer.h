// The music player: a list of tracks played one at a time with fades,
// driven by a command queue that Update works off once per frame.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Timer.h"

class SoundObject;
class DirectShowObject;
class COggStream;

// The values are set by hand and skip 3, so an int cast to this type does not always name a
// command.
enum class MusicCommand : int {
  Stop = 0,
  PlayOnce = 1,
  PlayLooped = 2,
  VolumeMin = 4,
  VolumeFull = 5,
  FadeOut = 6,
  FadeIn = 7,
  NextTrack = 8,
  WaitEnd = 9,
  WaitFadePoint = 10,
  Idle = 11,
};

// Holds commands as pairs of command and priority, plus an interrupt flag that is kept apart from
// the entries: ClearInterrupt lowers the flag and leaves the pending commands in place.
class MusicCommandQueue {
 public:
  void Push(MusicCommand command, int priority);
  MusicCommand Pop();
  bool HasCommands() const { return !m_Entries.empty(); }
  bool IsInterrupted() const { return m_bInterrupted; }
  void ClearInterrupt() { m_bInterrupted = false; }
  // Drops the flag together with the commands, so an interrupt raised for the old entries cannot
  // act on commands pushed afterwards.
  void Free() {
    m_Entries.clear();
    m_bInterrupted = false;
  }
  const std::vector<std::pair<MusicCommand, int>>& Entries() const { return m_Entries; }

 private:
  std::vector<std::pair<MusicCommand, int>> m_Entries;  // (command, priority)
  bool m_bInterrupted = false;
};

// The entry points of the optional outside audio library.
struct BassApi;

// One track behind a common interface, with a slot for each kind of back-end. The slots are raw
// pointers and a handle, and the defaulted destructor frees nothing behind them.
class MusicTrack {
 public:
  MusicTrack() = default;
  virtual ~MusicTrack() = default;
  virtual bool Play(bool loop);
  virtual void Stop();
  void SetVolume(int percent);
  int GetVolume() const { return m_Volume; }
  virtual void ToggleMute();
  virtual bool IsPlaying();
  virtual float GetPosition();
  virtual float GetDuration();
  virtual void Release();
  // Only stores the limits. Nothing is sent to the back-end here, so a volume that is already
  // sounding stays as it is.
  void SetVolumeRange(int min, int max) {
    m_MinVolume = min;
    m_MaxVolume = max;
  }
  void SetSoundObject(SoundObject* s) { m_pSound = s; }
  void SetDirectShowObject(DirectShowObject* d) { m_pDirectShow = d; }
  void SetOggStream(COggStream* o) { m_pOgg = o; }
  // The handle and the function table are set together because the handle means something only to
  // the library behind that table.
  void SetBassStream(DWORD handle, const BassApi* api) {
    m_BassStream = handle;
    m_pBass = api;
  }

  SoundObject* m_pSound = nullptr;
  DirectShowObject* m_pDirectShow = nullptr;
  COggStream* m_pOgg = nullptr;
  DWORD m_BassStream = 0;
  const BassApi* m_pBass = nullptr;
  int m_SavedBassVolume = 0;
  bool m_bBassMuted = false;
  int m_MinVolume = 0;
  int m_MaxVolume = 100;
  int m_Volume = 100;

 protected:
  // Passes a volume already mapped into the range to the back-end.
  virtual void ApplyVolume(int percent);
};

class CMusicPlayer {
 public:
  CMusicPlayer();
  ~CMusicPlayer();
  // Copying is ruled out because two players would hold the same track pointers and the same
  // library handle.
  CMusicPlayer(const CMusicPlayer&) = delete;
  CMusicPlayer& operator=(const CMusicPlayer&) = delete;

  bool AddTrack(const std::string& name, unsigned resourceId, int backEnd, int minVolume, int maxVolume);
  bool AddTrackByName(const std::string& name, unsigned resourceId, int backEnd, int minVolume, int maxVolume) {
    return AddTrack(name, resourceId, backEnd, minVolume, maxVolume);
  }
  // Appends a ready track (owned from now on); the back-ends are made by AddTrack.
  void AppendTrack(MusicTrack* track) { m_Tracks.push_back(track); }
  bool AddTracksFromList(const std::string& listFile, int minVolume, int maxVolume);
  void Play(bool loop, bool fade);
  void Stop(bool fade);
  void StopNow();
  void Next();
  void Update();
  // Stores the index unchecked and starts nothing. An index outside the list is caught later by
  // GetTrack, which answers null for it.
  void SetCurrentTrack(int index) { m_CurrentIndex = index; }
  int GetCurrentTrack() const { return m_CurrentIndex; }
  int GetActiveTrack() const { return m_ActiveIndex; }
  MusicCommand GetCurrentCommand() const { return m_CurrentCommand; }
  void SetVolume(int percent);
  void SetFadeInTime(float seconds) { m_FadeInTime = seconds; }
  void SetFadeOutTime(float seconds) { m_FadeOutTime = seconds; }
  void ToggleMute();
  // The unsigned index covers both ends of the range: -1 converts to the largest unsigned value,
  // fails the comparison and gives null.
  MusicTrack* GetTrack(unsigned index) { return index < m_Tracks.size() ? m_Tracks[index] : nullptr; }
  unsigned GetTrackCount() const { return static_cast<unsigned>(m_Tracks.size()); }
  void FreeCommandQueue() { m_Queue.Free(); }
  MusicCommandQueue& GetQueue() { return m_Queue; }
  bool IsBassUsable() const { return m_bBassUsable; }

 private:
  // Null while no track is active (index -1) or when the index is past the end of the list, so
  // callers have to test the result.
  MusicTrack* Active() { return m_ActiveIndex >= 0 ? GetTrack(static_cast<unsigned>(m_ActiveIndex)) : nullptr; }
  void Execute(MusicCommand command);
  void LoadBass();

  HMODULE m_hBass = nullptr;
  bool m_bBassUsable = false;
  // BassApi is only declared in this header, so the constructor and destructor must be defined
  // where the full type is known; unique_ptr cannot delete an incomplete type.
  std::unique_ptr<BassApi> m_pBass;
  MusicCommandQueue m_Queue;
  MusicCommand m_CurrentCommand = MusicCommand::Stop;
  std::vector<MusicTrack*> m_Tracks;
  // The selected track, which callers may change at any time through SetCurrentTrack. It is
  // separate from m_ActiveIndex, the track that Active looks up, so selecting another track does
  // not redirect calls meant for the active one.
  int m_CurrentIndex = -1;
  int m_ActiveIndex = -1;
  bool m_bLoop = false;
  bool m_bFade = false;
  CAdjustableLocalTimer m_FadeInClock;
  CAdjustableLocalTimer m_FadeOutClock;
  float m_FadeInTime = 1.0f;
  float m_FadeOutTime = 2.0f;
  int m_Volume = 100;
  int m_LowVolume = 0;
};
