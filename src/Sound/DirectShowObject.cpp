/*
 * Builds a DirectShow filter graph for one music file, controls its playback, position and volume,
 * and handles the end of the music on a second thread. Init must succeed before RenderFile, and
 * RenderFile before Play. m_State ties the threads together: 0 without a graph, 1 stopped, 2
 * running, 3 paused. Play, Stop, Pause, Resume and Rewind take m_Lock, as does Run once the graph
 * reaches its end.
 */
#include "Sound/DirectShowObject.h"

#include "Sound/SoundVolume.h"
#include "Utils/Log.h"

namespace {
// The completion thread waits in slices so that Release can end it.
constexpr LONG kWaitSliceMs = 100;
}

// Stopping needs m_pMediaControl, so it has to come before Release clears the pointer.
DirectShowObject::~DirectShowObject() {
  if (m_State == 2) Stop();
  Release();
}

// Just the filter graph itself is required. An interface that cannot be had is logged and left
// null, and the methods that use it then report failure or do nothing, so true does not promise
// volume or position control. A second call keeps the existing graph.
bool DirectShowObject::Init() {
  if (m_pGraphBuilder) return true;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraphBuilder));
  if (FAILED(hr)) {
    m_pGraphBuilder = nullptr;
    LogPrintf(g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
  if (FAILED(hr)) {
    m_pMediaControl = nullptr;
    LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n", static_cast<unsigned>(hr));
  }
  hr = m_pGraphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
  if (FAILED(hr)) {
    m_pMediaEvent = nullptr;
    LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n", static_cast<unsigned>(hr));
  }
  hr = m_pGraphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition));
  if (FAILED(hr)) {
    m_pMediaPosition = nullptr;
    LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n", static_cast<unsigned>(hr));
  }
  hr = m_pGraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio));
  if (FAILED(hr)) {
    m_pBasicAudio = nullptr;
    LogPrintf(g_Log, "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n", static_cast<unsigned>(hr));
  }
  m_State = 1;
  return true;
}

bool DirectShowObject::RenderFile(const std::string& fileName) {
  if (!m_pGraphBuilder) return false;
  WCHAR wide[261] = {};
  // With length -1 the terminator is converted too, so up to 260 characters fit into the 261. A
  // 300-byte name makes this call return 0; the second call then converts its first 260 bytes, and
  // wide[260] = 0 ends the string.
  int n = MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, wide, 261);
  if (n == 0 && !fileName.empty()) {
    // Longer names are cut off at the buffer's end.
    n = MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), static_cast<int>(std::min<size_t>(fileName.size(), 260)),
                            wide, 260);
  }
  wide[260] = 0;
  HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  IVideoWindow* video = nullptr;
  // A file with a video stream would otherwise open its own window when the graph runs.
  if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video) {
    video->put_AutoShow(OAFALSE);
    video->Release();
  }
  return true;
}

bool DirectShowObject::Play(bool loop) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pMediaControl) return false;
  // Restarting a running file goes through Stop for its rewind; a paused one (state 3) continues
  // where it was. Stop locks m_Lock again on this thread, which is why the mutex is recursive.
  if (m_State == 2) Stop();
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  m_bLoop = loop;
  m_State = 2;
  // Qualified because the plain name means this class's own Resume, which runs the graph and
  // leaves the thread alone.
  CThreadT::Resume();
  return true;
}

bool DirectShowObject::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pMediaControl) return false;
  if (m_State == 1) return true;
  HRESULT hr = m_pMediaControl->Stop();
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  // Stopping a graph keeps its position, so without this the next Run would start in the middle.
  Rewind();
  m_State = 1;
  // The completion thread goes on waiting; it acts only on the next end.
  return true;
}

bool DirectShowObject::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pMediaControl) return false;
  HRESULT hr = m_pMediaControl->Pause();
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pMediaControl->Pause FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  m_State = 3;
  return true;
}

bool DirectShowObject::Resume() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pMediaControl) return false;
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  m_State = 2;
  return true;
}

bool DirectShowObject::Rewind() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pMediaPosition) return false;
  HRESULT hr = m_pMediaPosition->put_CurrentPosition(0);
  if (FAILED(hr)) LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
  return true;
}

float DirectShowObject::GetDuration() {
  if (!m_pMediaPosition) return 0.0f;
  REFTIME t = 0;
  HRESULT hr = m_pMediaPosition->get_Duration(&t);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", static_cast<unsigned>(hr));
    return 0.0f;
  }
  return static_cast<float>(t);
}

float DirectShowObject::GetPosition() {
  if (!m_pMediaPosition) return 0.0f;
  REFTIME t = 0;
  HRESULT hr = m_pMediaPosition->get_CurrentPosition(&t);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return 0.0f;
  }
  return static_cast<float>(t);
}

bool DirectShowObject::SetVolume(int percent) {
  if (!m_pBasicAudio) return false;
  // While muted the new level is just remembered, and ToggleMute applies it when the sound comes
  // back.
  if (m_bMuted) {
    m_SavedVolume = percent;
    return true;
  }
  HRESULT hr = m_pBasicAudio->put_Volume(PercentToDSVolume(percent));
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

int DirectShowObject::GetVolume() {
  if (!m_pBasicAudio) return 0;
  LONG v = 0;
  HRESULT hr = m_pBasicAudio->get_Volume(&v);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", static_cast<unsigned>(hr));
    return 0;
  }
  return DSVolumeToPercent(v);
}

void DirectShowObject::ToggleMute() {
  if (!m_pBasicAudio) return;
  if (m_bMuted) {
    m_bMuted = false;
    HRESULT hr = m_pBasicAudio->put_Volume(PercentToDSVolume(m_SavedVolume));
    if (FAILED(hr)) LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
  } else {
    // Read before the volume drops to -10000, DirectShow's silence in hundredths of a decibel;
    // afterwards GetVolume would return the muted level.
    m_SavedVolume = GetVolume();
    HRESULT hr = m_pBasicAudio->put_Volume(-10000);
    if (FAILED(hr)) LogPrintf(g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
    m_bMuted = true;
  }
}

DWORD DirectShowObject::Run() {
  if (!m_pMediaEvent) return 1;
  LONG code = 0;
  do {
    HRESULT hr = m_pMediaEvent->WaitForCompletion(kWaitSliceMs, &code);
    if (HaltRequested()) return 0;
    if (hr == E_ABORT) {
      // In a do-while, continue jumps to the condition at the bottom, which ends the loop unless
      // code is EC_COMPLETE.
      code = EC_COMPLETE;  // the slice ran out: keep waiting
      continue;
    }
    if (FAILED(hr)) {
      LogPrintf(g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", static_cast<unsigned>(hr));
      return 1;
    }
    if (code != EC_COMPLETE) return 0;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The graph is still running at its end, so for a looped file this seek alone starts it again.
    if (m_pMediaPosition) {
      hr = m_pMediaPosition->put_CurrentPosition(0);
      if (FAILED(hr))
        LogPrintf(g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    }
    // Stop may have been called between the end of the wait and the lock; state 1 then skips a
    // second stop.
    if (!m_bLoop && m_pMediaControl && m_State != 1) {
      hr = m_pMediaControl->Stop();
      if (FAILED(hr)) {
        LogPrintf(g_Log, "m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
      } else {
        Rewind();
        m_State = 1;
      }
    }
  } while (code == EC_COMPLETE && !HaltRequested());
  return 0;
}

void DirectShowObject::Release() {
  // The thread has to be told to end first, since Run uses the pointers released below. Afterwards
  // they are null and the state is 0, so Init can build a new graph.
  Halt();
  if (m_pBasicAudio) m_pBasicAudio->Release();
  if (m_pMediaPosition) m_pMediaPosition->Release();
  if (m_pMediaEvent) m_pMediaEvent->Release();
  if (m_pMediaControl) m_pMediaControl->Release();
  if (m_pGraphBuilder) m_pGraphBuilder->Release();
  m_pBasicAudio = nullptr;
  m_pMediaPosition = nullptr;
  m_pMediaEvent = nullptr;
  m_pMediaControl = nullptr;
  m_pGraphBuilder = nullptr;
  m_State = 0;
}
