// The filter graph manager for audio files: libsndfile decodes the file
// (Wave, FLAC, Ogg, MP3 and the other formats it reads) into a one-second
// DirectSound ring on the process's shared mixer device. A feeder thread keeps
// the ring filled, counts what the mixer has played and signals EC_COMPLETE
// once the whole file has been heard.
#include <dshow.h>
#include <dsound.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QmDSound.h"

// The id under which g_Registrar, at the end of the file, registers CreateFilterGraph.
const GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {

// Produces the byte string that sf_open and fopen take. A null or empty input gives an empty
// string, and an unpaired surrogate is not rejected but encoded in three bytes like other units of
// its size.
std::string Utf16ToUtf8(LPCWSTR w) {
  std::string out;
  for (; w && *w; ++w) {
    uint32_t c = *w;
    // Reading w[1] stays inside the string because w[0] is not the terminator. The pair D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra ++w steps over its second
    // half.
    if (c >= 0xD800 && c <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // 0xE9 becomes C3 A9: the top bits go into the lead byte, the low six into the trailing
      // byte.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// One object behind five interfaces. RenderFile opens the file and starts the feeder thread; Run,
// Pause, Stop and put_CurrentPosition then change the ring and the counters under m_Mx, and Feed
// does its periodic work under the same mutex. Methods whose names end in Locked expect the caller
// to hold m_Mx, since one thread cannot take a std::mutex twice.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaPosition,
                          public IBasicAudio {
 public:
  FilterGraph() = default;
  ~FilterGraph() override {
    {
      std::lock_guard<std::mutex> lock(m_Mx);
      m_Quit = true;
    }
    m_Cv.notify_all();
    // The feeder uses m_Ring and m_File, so it must have ended before either is released. It is
    // not joinable when no file was ever rendered.
    if (m_Feeder.joinable()) m_Feeder.join();
    if (m_Ring) {
      m_Ring->Stop();
      m_Ring->Release();
    }
    if (m_Device) m_Device->Release();
    if (m_File) sf_close(m_File);
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown has to come from one fixed base: COM clients compare IUnknown pointers to tell
    // whether two interfaces belong to one object, and the bases sit at different addresses.
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
      *out = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
      *out = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
      *out = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IMediaPosition)
      *out = static_cast<IMediaPosition*>(this);
    else if (riid == IID_IBasicAudio)
      *out = static_cast<IBasicAudio*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the object no longer exists after the delete.
    ULONG n = --m_Refs;
    if (n == 0) delete this;
    return n;
  }

  // IDispatch: no late binding.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(LONG, REFIID, LCID, WORD, void*, void*, void*, UINT*) override {
    return E_NOTIMPL;
  }

  // IFilterGraph / IGraphBuilder
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  // There are no separate filters or pins to manage. RenderFile sets up the whole path from file
  // to ring, so calls that would build a graph by hand are refused.
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return VFW_E_NOT_FOUND; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Render(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

  // IMediaControl
  HRESULT STDMETHODCALLTYPE Run() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  // The timeout goes unused because Run, Pause and Stop complete their state change before they
  // return.
  HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Mx);
    *state = m_State;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) override { return RenderFile(file, nullptr); }
  HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Stop(); }

  // IMediaEvent(Ex)
  HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout) override;
  HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout, LONG* code) override;
  HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  // With neither an event handle nor a notify window, a client learns of the end through GetEvent
  // or WaitForCompletion.
  HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* flags) override {
    if (flags) *flags = 0;
    return S_OK;
  }

  // IMediaPosition
  HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* length) override {
    if (!length) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Mx);
    // Once m_File is set, RenderFile has already checked the sample rate, so the division below is
    // by a nonzero value. 441000 frames at 44100 Hz give 10.0 seconds.
    if (!m_File) return VFW_E_WRONG_STATE;
    *length = static_cast<double>(m_Info.frames) / m_Info.samplerate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) override;
  // m_Played moves when the feeder counts, about every 10 ms while running, so the position
  // advances in steps of roughly that size. 66150 frames at 44100 Hz read as 1.5 seconds.
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Mx);
    if (!m_File) return VFW_E_WRONG_STATE;
    *time = static_cast<double>(m_Played) / m_Info.samplerate;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* time) override { return get_Duration(time); }
  HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* time) override {
    if (time) *time = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Rate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Rate(double* rate) override {
    if (rate) *rate = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* can) override {
    if (can) *can = OATRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* can) override {
    if (can) *can = OATRUE;
    return S_OK;
  }

  // IBasicAudio
  HRESULT STDMETHODCALLTYPE put_Volume(LONG volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Mx);
    // Kept even when there is no ring yet; RenderFile applies it once the ring exists. DirectSound
    // uses the same scale, hundredths of a decibel from -10000 to 0, so nothing is converted.
    m_Volume = volume;
    return m_Ring ? m_Ring->SetVolume(volume) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Volume(LONG* volume) override {
    if (!volume) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Mx);
    *volume = m_Volume;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Balance(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Balance(LONG* balance) override {
    if (balance) *balance = 0;
    return S_OK;
  }

 private:
  void Feed();
  void FillLocked();
  void FlushLocked();
  void CountPlayedLocked();

  // Starts with the creator's reference, which CreateFilterGraph drops after QueryInterface has
  // added the client's.
  std::atomic<ULONG> m_Refs{1};
  std::mutex m_Mx;
  // Serves two waits, the feeder's 10 ms pause and callers blocked in WaitForCompletion, hence
  // notify_all.
  std::condition_variable m_Cv;
  std::thread m_Feeder;
  bool m_Quit = false;
  SNDFILE* m_File = nullptr;
  SF_INFO m_Info{};
  IDirectSound8* m_Device = nullptr;
  IDirectSoundBuffer* m_Ring = nullptr;
  DWORD m_RingFrames = 0;
  // Channels in the ring, 1 or 2; m_Info.channels can be higher.
  WORD m_Channels = 0;
  OAFilterState m_State = State_Stopped;
  LONG m_Volume = 0;
  int64_t m_Played = 0;    // file frames heard
  int64_t m_Written = 0;   // file frames put into the ring
  // At least m_Written - m_Played, since silence is counted here but not there.
  int64_t m_Queued = 0;    // frames in the ring not yet played (file and silence)
  DWORD m_WriteFrame = 0;  // ring frame where the next data go
  DWORD m_LastCursor = 0;  // ring frame of the play cursor at the last count
  // Set when a read yields nothing or a seek lands at the end; from then on FillLocked writes
  // silence.
  bool m_Eof = false;
  bool m_Completed = false;       // the end has been reached and signalled
  bool m_CompletePending = false; // EC_COMPLETE not yet taken
  std::vector<int16_t> m_Scratch;
};

// Opens the file, creates the ring, fills it and starts the feeder; sound waits for Run. A graph
// takes one file. The error returns undo what was acquired and leave m_File null, so a later call
// can try again.
HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  std::string path = Utf16ToUtf8(file);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::lock_guard<std::mutex> lock(m_Mx);
  if (m_File) return VFW_E_WRONG_STATE;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    // A plain open tells two failures apart: a file that cannot be opened is reported as not
    // found, one that opens but cannot be decoded as an unsupported stream.
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return VFW_E_NOT_FOUND;
    std::fclose(probe);
    return VFW_E_UNSUPPORTED_STREAM;
  }
  if (info.channels < 1 || info.samplerate < DSBFREQUENCY_MIN || info.samplerate > DSBFREQUENCY_MAX ||
      info.frames <= 0) {
    sf_close(f);
    return VFW_E_UNSUPPORTED_STREAM;
  }
  m_Device = QmDSoundAcquireShared();
  if (!m_Device) {
    sf_close(f);
    return VFW_E_NO_AUDIO_HARDWARE;
  }
  m_Channels = static_cast<WORD>(std::min(info.channels, 2));
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = m_Channels;
  wfx.nSamplesPerSec = static_cast<DWORD>(info.samplerate);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(2 * m_Channels);
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  // Without DSBCAPS_CTRLVOLUME the ring's SetVolume would answer DSERR_CONTROLUNAVAIL.
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  // One second of audio: 44100 Hz stereo gives 4 * 44100 = 176400 bytes, which is why m_RingFrames
  // equals the sample rate.
  desc.dwBufferBytes = wfx.nAvgBytesPerSec;
  desc.lpwfxFormat = &wfx;
  if (FAILED(m_Device->CreateSoundBuffer(&desc, &m_Ring, nullptr))) {
    m_Ring = nullptr;
    sf_close(f);
    m_Device->Release();
    m_Device = nullptr;
    return VFW_E_CANNOT_RENDER;
  }
  m_Ring->SetVolume(m_Volume);
  m_RingFrames = wfx.nSamplesPerSec;
  m_File = f;
  m_Info = info;
  // Room for the largest chunk FillLocked reads, 4096 frames, in the file's own channel count.
  m_Scratch.resize(static_cast<size_t>(4096) * info.channels);
  // Filling now means Run has sound ready at once. The thread started next blocks on m_Mx until
  // this method returns.
  FillLocked();
  m_Feeder = std::thread([this] { Feed(); });
  return S_OK;
}

// Frames the mixer consumed since the last count.
void FilterGraph::CountPlayedLocked() {
  DWORD play = 0;
  m_Ring->GetCurrentPosition(&play, nullptr);
  DWORD cursor = play / (2u * m_Channels);
  // Adding the ring size before the modulo handles the wrap: from frame 44000 to 341 in a ring of
  // 44100 is 441 frames. A full lap between two counts would look like no movement, so counts must
  // come less than a second apart.
  DWORD delta = (cursor + m_RingFrames - m_LastCursor) % m_RingFrames;
  m_LastCursor = cursor;
  // The clamp keeps m_Queued from going negative. Of the frames consumed, at most the unheard file
  // frames go to m_Played; the rest was silence, so the position stops at the end of the file.
  int64_t d = std::min<int64_t>(delta, m_Queued);
  m_Queued -= d;
  int64_t fileLeft = m_Written - m_Played;
  m_Played += std::min<int64_t>(d, fileLeft);
}

void FilterGraph::FillLocked() {
  // Keep a small gap before the play cursor so the writer never overtakes it.
  const int64_t guard = m_RingFrames / 20;
  while (true) {
    // With an empty ring of 44100 frames the guard is 2205, leaving 41895 to write: ten chunks of
    // 4096 and one of 935, if the ring's end does not cut one short.
    int64_t space = int64_t(m_RingFrames) - m_Queued - guard;
    if (space <= 0) return;
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(space, 4096));
    // A chunk stops at the end of the ring, so Lock can be called without a second region.
    chunk = std::min(chunk, m_RingFrames - m_WriteFrame);
    void* p1 = nullptr;
    DWORD b1 = 0;
    DWORD bytesPerFrame = 2u * m_Channels;
    if (FAILED(m_Ring->Lock(m_WriteFrame * bytesPerFrame, chunk * bytesPerFrame, &p1, &b1, nullptr, nullptr, 0)))
      return;
    auto* dst = static_cast<int16_t*>(p1);
    sf_count_t got = 0;
    if (!m_Eof) {
      got = sf_readf_short(m_File, m_Scratch.data(), chunk);
      // A read error counts as the end too, so playback then completes after the frames already
      // decoded.
      if (got <= 0) {
        got = 0;
        m_Eof = true;
      }
      const int ch = m_Info.channels;
      for (sf_count_t i = 0; i < got; ++i) {
        const int16_t* s = &m_Scratch[static_cast<size_t>(i) * ch];
        if (m_Channels == 1) {
          dst[i] = s[0];
        } else if (ch == 2) {
          dst[2 * i] = s[0];
          dst[2 * i + 1] = s[1];
        } else {
          // More than two channels: the first two carry the front pair.
          dst[2 * i] = s[0];
          dst[2 * i + 1] = s[1];
        }
      }
      m_Written += got;
    }
    // After the end the ring carries silence, so nothing old is heard again.
    std::memset(dst + got * m_Channels, 0, (chunk - got) * bytesPerFrame);
    m_Ring->Unlock(p1, b1, nullptr, 0);
    // The whole chunk counts, silence included, because the mixer consumes both alike; m_Written
    // took just the file frames.
    m_Queued += chunk;
    m_WriteFrame = (m_WriteFrame + chunk) % m_RingFrames;
  }
}

// Drops what is queued and continues the file at the frame last heard.
void FilterGraph::FlushLocked() {
  m_Ring->Stop();
  DWORD play = 0;
  m_Ring->GetCurrentPosition(&play, nullptr);
  // Writing resumes where the mixer will read next, and counting restarts from the same frame, so
  // dropped data are not counted as heard.
  m_LastCursor = m_WriteFrame = play / (2u * m_Channels);
  m_Queued = 0;
  // The decoder had read ahead by whatever was still queued; this takes it back to the first
  // unheard frame.
  sf_seek(m_File, m_Played, SEEK_SET);
  m_Written = m_Played;
  m_Eof = m_Played >= m_Info.frames;
  FillLocked();
}

// The thread body. m_Mx is held except during the wait, which is when the API calls get their
// turn. A wake before the 10 ms are up is harmless, since a pass acts on what the play cursor
// shows.
void FilterGraph::Feed() {
  std::unique_lock<std::mutex> lock(m_Mx);
  while (!m_Quit) {
    m_Cv.wait_for(lock, std::chrono::milliseconds(10));
    if (m_Quit) break;
    if (m_State != State_Running) continue;
    CountPlayedLocked();
    // Reading the last frame is not enough: m_Eof comes up to a second before the sound ends, so
    // the file frames must also have been played.
    if (!m_Completed && m_Eof && m_Played >= m_Written) {
      // The ring loops, so it would go on playing silence if it were not stopped. m_State stays
      // State_Running after completion.
      m_Ring->Stop();
      m_Completed = true;
      m_CompletePending = true;
      m_Cv.notify_all();
      continue;
    }
    if (!m_Completed) FillLocked();
  }
}

HRESULT FilterGraph::Run() {
  std::lock_guard<std::mutex> lock(m_Mx);
  if (!m_File) return VFW_E_WRONG_STATE;
  // After completion Run changes the state but starts no sound; put_CurrentPosition must clear
  // m_Completed first.
  if (m_State != State_Running && !m_Completed) m_Ring->Play(0, 0, DSBPLAY_LOOPING);
  m_State = State_Running;
  return S_OK;
}

HRESULT FilterGraph::Pause() {
  std::lock_guard<std::mutex> lock(m_Mx);
  if (!m_File) return VFW_E_WRONG_STATE;
  if (m_State == State_Running) {
    // Counting comes first because FlushLocked seeks to m_Played; without it, frames heard since
    // the feeder's last pass would be played again.
    CountPlayedLocked();
    FlushLocked();
  }
  m_State = State_Paused;
  return S_OK;
}

// Keeps the position, as Pause does, so a later Run continues from there. Without a file it
// succeeds, unlike Run and Pause.
HRESULT FilterGraph::Stop() {
  std::lock_guard<std::mutex> lock(m_Mx);
  if (!m_File) return S_OK;
  if (m_State == State_Running) {
    CountPlayedLocked();
    FlushLocked();
  }
  m_State = State_Stopped;
  return S_OK;
}

HRESULT FilterGraph::put_CurrentPosition(REFTIME time) {
  std::lock_guard<std::mutex> lock(m_Mx);
  if (!m_File) return VFW_E_WRONG_STATE;
  // Written as a negation so that NaN, which fails the comparison, also becomes 0.
  if (!(time >= 0)) time = 0;
  // 2.5 seconds at 44100 Hz is frame 110250. Times past the end land on the frame count, and a
  // running graph then completes on the feeder's next pass.
  int64_t frame = std::min<int64_t>(static_cast<int64_t>(time * m_Info.samplerate), m_Info.frames);
  bool running = m_State == State_Running;
  m_Ring->Stop();
  // FlushLocked restarts the file at m_Played, so the target must be stored before it is called.
  m_Played = frame;
  // Clearing both flags discards an end that was not yet collected and lets the feeder signal a
  // new one.
  m_Completed = false;
  m_CompletePending = false;
  FlushLocked();
  if (running) m_Ring->Play(0, 0, DSBPLAY_LOOPING);
  return S_OK;
}

// A negative timeout waits without limit and 0 just polls. One completion satisfies one call,
// because m_CompletePending is cleared when it is taken.
HRESULT FilterGraph::WaitForCompletion(LONG timeout, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  std::unique_lock<std::mutex> lock(m_Mx);
  auto done = [&] { return m_CompletePending || m_Quit; };
  if (timeout < 0) {
    m_Cv.wait(lock, done);
  } else if (!m_Cv.wait_for(lock, std::chrono::milliseconds(timeout), done)) {
    return E_ABORT;
  }
  if (!m_CompletePending) return E_ABORT;
  m_CompletePending = false;
  *code = EC_COMPLETE;
  return S_OK;
}

// A timeout comes back as E_ABORT with all three outputs zeroed.
HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout) {
  if (!code || !p1 || !p2) return E_POINTER;
  HRESULT hr = WaitForCompletion(timeout, code);
  *p1 = *p2 = 0;
  return hr;
}

// The object starts with one reference and QueryInterface adds the client's, so the Release leaves
// the client as sole owner, or destroys the graph if the interface is not supported.
HRESULT CreateFilterGraph(REFIID iid, void** object) {
  auto* g = new (std::nothrow) FilterGraph();
  if (!g) return E_OUTOFMEMORY;
  HRESULT hr = g->QueryInterface(iid, object);
  g->Release();
  return hr;
}

// The constructor of g_Registrar runs during static initialization, so no explicit setup call is
// needed here.
struct Registrar {
  Registrar() { QmRegisterClass(CLSID_FilterGraph, &CreateFilterGraph); }
} g_Registrar;

}  // namespace
