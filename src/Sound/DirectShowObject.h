// A music file played through a DirectShow filter graph, with a completion
// thread that loops it or stops and rewinds it at its end.
#pragma once
#include <dshow.h>

#include <atomic>
#include <mutex>
#include <string>

#include "Sound/SoundThread.h"

class DirectShowObject : public CThreadImpl<DirectShowObject> {
 public:
  DirectShowObject() = default;
  ~DirectShowObject() override;

  bool Init();
  bool RenderFile(const std::string& fileName);
  bool Play(bool loop);
  bool Stop();
  bool Pause();
  bool Resume();
  bool Rewind();
  float GetDuration();
  float GetPosition();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  bool IsPlaying() const { return m_State == 2; }
  int GetState() const { return m_State; }
  void Release();
  DWORD Run();

  IGraphBuilder* m_pGraphBuilder = nullptr;
  IMediaControl* m_pMediaControl = nullptr;
  IMediaPosition* m_pMediaPosition = nullptr;
  IMediaEvent* m_pMediaEvent = nullptr;
  IBasicAudio* m_pBasicAudio = nullptr;
  int m_SavedVolume = 0;
  bool m_bMuted = false;
  std::atomic<bool> m_bLoop{false};
  std::atomic<int> m_State{0};
  // Serialises the control calls of the main and the completion thread.
  std::recursive_mutex m_Lock;
};
