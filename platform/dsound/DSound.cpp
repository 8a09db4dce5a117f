// DirectSound on a software mixer that feeds one SDL2 audio device
// (44100 Hz, 16-bit stereo). Every buffer's playing state lives under the
// device's state lock; the audio callback holds it for one mix pass and API
// calls hold it only to read or write a few fields, so neither side waits long.
// Sample data are written by the application through Lock/Unlock without the
// lock, as with a hardware buffer.
//
// Sections: Buffer; Buffer3D; Listener; Device.
#include "QmDSound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The fixed output rate. MixInto resamples from each buffer's own rate to this one.
constexpr DWORD kOutputRate = 44100;
// The most frames mixed in one go; it sets the size of m_Acc.
constexpr int kMaxBlock = 4096;
std::atomic<bool> g_ManualOutput{false};
// Guards g_Shared. ~Device takes it before anything else is torn down, and QmDSoundAcquireShared
// relies on that.
std::mutex g_SharedLock;
struct Device;
Device* g_Shared = nullptr;  // the newest live device

struct Device;

// Converts hundredths of a decibel to a linear factor: -600 is -6 dB, and 10^(-600/2000) is about
// 0.5. The minimum gives true zero instead of a tiny remainder, and 0 gives exactly 1, which lets
// Mix skip the master multiplication.
float DbToGain(LONG hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb == 0) return 1.0f;
  return std::pow(10.0f, static_cast<float>(hundredthsDb) / 2000.0f);
}

D3DVECTOR Sub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of operands matters: top (0,1,0) crossed with front (0,0,1) gives (1,0,0), the
// listener's right, as MixInto needs it.
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const D3DVECTOR& v) { return std::sqrt(Dot(v, v)); }

// Fields not set here, position and velocity among them, are zero from the value initialization.
DS3DBUFFER Default3DBuffer() {
  DS3DBUFFER b{};
  b.dwSize = sizeof(DS3DBUFFER);
  b.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
  b.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
  b.vConeOrientation = {0, 0, 1};
  b.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
  b.flMinDistance = DS3D_DEFAULTMINDISTANCE;
  b.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
  b.dwMode = DS3DMODE_NORMAL;
  return b;
}

DS3DLISTENER DefaultListener() {
  DS3DLISTENER l{};
  l.dwSize = sizeof(DS3DLISTENER);
  l.vOrientFront = {0, 0, 1};
  l.vOrientTop = {0, 1, 0};
  l.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
  l.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
  l.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
  return l;
}

// NaN fails these comparisons, so it is rejected along with values out of range.
bool ValidListener(const DS3DLISTENER& l) {
  return l.flDistanceFactor > 0.0f && l.flRolloffFactor >= DS3D_MINROLLOFFFACTOR &&
         l.flRolloffFactor <= DS3D_MAXROLLOFFFACTOR && l.flDopplerFactor >= DS3D_MINDOPPLERFACTOR &&
         l.flDopplerFactor <= DS3D_MAXDOPPLERFACTOR;
}

// The maximum distance may be below the minimum; MixInto sorts that out when it uses them. The
// isfinite test is needed because infinity would pass the comparison with zero.
bool ValidBuffer3D(const DS3DBUFFER& b) {
  return b.dwMode <= DS3DMODE_DISABLE && b.flMinDistance >= 0.0f && b.flMaxDistance >= 0.0f &&
         b.dwInsideConeAngle <= 360 && b.dwOutsideConeAngle <= 360 && std::isfinite(b.flMinDistance);
}

class Buffer;

// The 3D control of a secondary buffer; shares the buffer's reference count.
class Buffer3D final : public IDirectSound3DBuffer {
 public:
  explicit Buffer3D(Buffer* owner) : m_Owner(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER p) override;
  HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) override;
  HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG v) override;
  HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE* d) override;
  HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE* d) override;
  HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) override;
  HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER p, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG v, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE d, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE d, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

 private:
  template <class F>
  HRESULT Change(DWORD apply, F&& edit);
  // A plain back pointer without a reference of its own: this object is a member of the buffer and
  // lives exactly as long.
  Buffer* m_Owner;
};

// The listener of the primary buffer; shares the primary's reference count.
class Listener final : public IDirectSound3DListener {
 public:
  explicit Listener(Device* dev) : m_Dev(dev) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER p) override;
  HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE* f) override;
  HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE* f) override;
  HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override;
  HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE* f) override;
  HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* v) override;
  HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER p, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE f, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE f, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE fx, D3DVALUE fy, D3DVALUE fz, D3DVALUE tx, D3DVALUE ty,
                                           D3DVALUE tz, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE f, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override;

 private:
  template <class F>
  HRESULT Change(DWORD apply, F&& edit);
  // A plain back pointer, as the listener is a member of the device.
  Device* m_Dev;
};

// Position notifications of a secondary buffer; shares its reference count.
class Notify final : public IDirectSoundNotify {
 public:
  explicit Notify(Buffer* owner) : m_Owner(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

 private:
  Buffer* m_Owner;
};

// One class serves as secondary buffer and as the device's primary, told apart by m_Primary. A
// secondary owns sample memory and a play position that MixInto advances; the primary holds just
// the flags, format and master volume. A secondary keeps its device alive through a reference that
// Release gives back, while the primary is a member of the device and is not deleted by Release.
class Buffer final : public IDirectSoundBuffer {
 public:
  Buffer(Device* dev, bool primary) : m_Dev(dev), m_Primary(primary), m_3D(this), m_Notify(this) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override;
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
  HRESULT STDMETHODCALLTYPE Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2,
                                 DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
  HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) override;
  HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }

  // Mixes into the stereo accumulator; called under the device's lock.
  void MixInto(float* acc, int frames, const DS3DLISTENER& listener);
  // Distance of the reported write cursor ahead of the play cursor, 10 ms: 44100 / 100 = 441
  // frames, times 4 bytes for 16-bit stereo, gives 1764 bytes.
  DWORD WriteLead() const { return (m_Format.nSamplesPerSec / 100) * m_Format.nBlockAlign; }

  Device* m_Dev;
  bool m_Primary;
  std::atomic<ULONG> m_Refs{1};
  DWORD m_Flags = 0;
  WAVEFORMATEX m_Format{};
  DWORD m_Bytes = 0;
  DWORD m_Frames = 0;
  // Shared so that duplicates made by DuplicateSoundBuffer play the same memory, which goes away
  // with the last of them.
  std::shared_ptr<uint8_t[]> m_Data;
  // Under the device lock:
  bool m_Playing = false;
  bool m_Looping = false;
  // The upper half is the frame index, the lower half the fraction between two frames: 0x180000000
  // means one and a half frames.
  uint64_t m_Pos = 0;  // frames, 32.32 fixed point
  LONG m_Volume = 0;
  LONG m_Pan = 0;
  // The playback rate in Hz, used in place of the format's own rate when the buffer has
  // DSBCAPS_CTRLFREQUENCY.
  DWORD m_Frequency = 0;
  // What the mixer uses. Setters edit m_Pending3D first, and the getters read that one.
  DS3DBUFFER m_Params3D = Default3DBuffer();
  DS3DBUFFER m_Pending3D = Default3DBuffer();
  bool m_Deferred3D = false;
  Buffer3D m_3D;
  Notify m_Notify;
  std::vector<DSBPOSITIONNOTIFY> m_Positions;  // under the device lock

  // Signals the events of the offsets in [from, to) bytes (wrapping), or of
  // DSBPN_OFFSETSTOP; under the device lock.
  void SignalCrossed(DWORD from, DWORD to, bool wrapped);
  void SignalStop();
};

// Owns the mixer state, the primary buffer, the listener and the SDL device. Secondaries enter
// m_Buffers on creation and leave it in Buffer::Release; Mix walks that list under m_Lock and adds
// up those that are playing. The same Mix serves the SDL callback and QmDSoundRender.
struct Device final : public IDirectSound8 {
  Device() : m_Primary(this, true), m_Listener(this) {
    m_Primary.m_Flags = DSBCAPS_PRIMARYBUFFER;
    m_Primary.m_Format = {WAVE_FORMAT_PCM, 2, kOutputRate, kOutputRate * 4, 4, 16, 0};
    // Replaces the initial count of 1: nobody holds the primary until CreateSoundBuffer hands it
    // out.
    m_Primary.m_Refs = 0;
  }
  ~Device() override {
    {
      std::lock_guard<std::mutex> lock(g_SharedLock);
      if (g_Shared == this) g_Shared = nullptr;
    }
    // Closing the SDL device ends the callbacks before m_Buffers, m_Acc and the lock they use are
    // destroyed. m_Lock is not held here, because a callback still running needs it to finish.
    if (m_Audio) SDL_CloseAudioDevice(m_Audio);
    if (m_SdlUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound || riid == IID_IDirectSound8) {
      AddRef();
      *out = static_cast<IDirectSound8*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --m_Refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out,
                                              LPUNKNOWN outer) override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* dup) override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override {
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    m_Level = level;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
    if (!config) return DSERR_INVALIDPARAM;
    *config = m_Speakers;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override {
    m_Speakers = config;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
  HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override {
    if (!certified) return DSERR_INVALIDPARAM;
    *certified = 0;
    return DS_OK;
  }

  void Mix(int16_t* out, int frames);
  // Waits for m_Lock, so when it returns no mix pass is using the buffer and the caller may delete
  // it. The caller must not hold the lock itself.
  void Remove(Buffer* b) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Buffers.erase(std::remove(m_Buffers.begin(), m_Buffers.end(), b), m_Buffers.end());
  }
  // Runs on SDL's audio thread. A stereo frame of 16-bit samples takes 4 bytes, so a 4096-byte
  // request is 1024 frames.
  static void SDLCALL AudioCallback(void* self, Uint8* stream, int len) {
    static_cast<Device*>(self)->Mix(reinterpret_cast<int16_t*>(stream), len / 4);
  }

  std::atomic<ULONG> m_Refs{1};
  std::mutex m_Lock;
  // Not owning: the references belong to the application.
  std::vector<Buffer*> m_Buffers;
  Buffer m_Primary;
  Listener m_Listener;
  DS3DLISTENER m_ListenerParams = DefaultListener();
  // The setters' working copy; it reaches m_ListenerParams at once or through
  // CommitDeferredSettings.
  DS3DLISTENER m_ListenerPending = DefaultListener();
  bool m_ListenerDeferred = false;
  DWORD m_Level = 0;
  DWORD m_Speakers = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 0);
  SDL_AudioDeviceID m_Audio = 0;
  bool m_SdlUp = false;
  QmDSoundTap m_Tap = nullptr;
  void* m_TapContext = nullptr;
  // Sums left and right in turn for one block. Allocated once, so that mixing needs no allocation
  // on the audio thread.
  std::vector<float> m_Acc = std::vector<float>(kMaxBlock * 2);
};

// ---- Buffer ---------------------------------------------------------------

HRESULT Buffer::QueryInterface(REFIID riid, void** out) {
  // Which interfaces a buffer offers depends on its creation flags. The 3D control and the
  // notifications come from secondaries, the listener from a primary created with DSBCAPS_CTRL3D.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
    *out = static_cast<IDirectSoundBuffer*>(this);
  } else if (riid == IID_IDirectSound3DBuffer && !m_Primary && (m_Flags & DSBCAPS_CTRL3D)) {
    *out = static_cast<IDirectSound3DBuffer*>(&m_3D);
  } else if (riid == IID_IDirectSoundNotify && !m_Primary && (m_Flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    *out = static_cast<IDirectSoundNotify*>(&m_Notify);
  } else if (riid == IID_IDirectSound3DListener && m_Primary && (m_Flags & DSBCAPS_CTRL3D)) {
    *out = static_cast<IDirectSound3DListener*>(&m_Dev->m_Listener);
  } else {
    return E_NOINTERFACE;
  }
  // The sub-objects share this count, so a client holding just the 3D or notify pointer still
  // keeps the buffer alive.
  AddRef();
  return S_OK;
}

ULONG Buffer::Release() {
  ULONG n = --m_Refs;
  if (n == 0 && !m_Primary) {
    // The order matters. The buffer leaves the mixer's list before it is freed, and the device
    // reference goes last, because dropping it may destroy the device that Remove has just used.
    // The local copy is needed since m_Dev vanishes with the object.
    Device* dev = m_Dev;
    dev->Remove(this);
    delete this;
    dev->Release();
  }
  return n;
}

HRESULT Buffer::GetCaps(LPDSBCAPS caps) {
  if (!caps || caps->dwSize < sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  caps->dwFlags = m_Flags | DSBCAPS_LOCSOFTWARE;
  // The primary has no memory of its own, so it reports a nominal 100 ms: 44100 * 4 / 10 = 17640
  // bytes.
  caps->dwBufferBytes = m_Primary ? kOutputRate * 4 / 10 : m_Bytes;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT Buffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  // The primary has no play position, so both cursors are given as 0.
  if (m_Primary) {
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  // Whole frames are turned into bytes and the fraction is dropped: frame 22050 of 16-bit stereo
  // is byte 88200.
  DWORD p = static_cast<DWORD>(m_Pos >> 32) * m_Format.nBlockAlign;
  if (play) *play = p;
  // A stopped buffer is not being read, so its write cursor equals the play cursor.
  if (write) *write = m_Playing ? (p + WriteLead()) % m_Bytes : p;
  return DS_OK;
}

HRESULT Buffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) {
  DWORD need = sizeof(WAVEFORMATEX);
  // A null format asks just for the size needed, returned through written.
  if (!format) {
    if (!written) return DSERR_INVALIDPARAM;
    *written = need;
    return DS_OK;
  }
  // A smaller caller buffer gets the leading part of the structure, and written tells how much.
  DWORD n = std::min(size, need);
  std::memcpy(format, &m_Format, n);
  if (written) *written = n;
  return DS_OK;
}

HRESULT Buffer::GetVolume(LPLONG volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(m_Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  *volume = m_Volume;
  return DS_OK;
}

HRESULT Buffer::GetPan(LPLONG pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(m_Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  *pan = m_Pan;
  return DS_OK;
}

HRESULT Buffer::GetFrequency(LPDWORD frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (m_Primary || !(m_Flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  *frequency = m_Frequency;
  return DS_OK;
}

HRESULT Buffer::GetStatus(LPDWORD status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  *status = 0;
  if (m_Playing) *status = DSBSTATUS_PLAYING | (m_Looping ? DSBSTATUS_LOOPING : 0) | DSBSTATUS_LOCSOFTWARE;
  return DS_OK;
}

// Gives direct pointers into the sample memory and reserves nothing, so the mixer goes on reading
// during the write. In a 1000-byte buffer, 200 bytes at offset 900 come back as 100 at the end and
// 100 from the start.
HRESULT Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2, DWORD flags) {
  if (m_Primary) return DSERR_PRIOLEVELNEEDED;
  if (!p1 || !b1) return DSERR_INVALIDPARAM;
  // GetCurrentPosition takes the device lock, so this method must not be called with that lock
  // held.
  if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = m_Bytes;
  if (offset >= m_Bytes || bytes == 0 || bytes > m_Bytes) return DSERR_INVALIDPARAM;
  DWORD first = std::min(bytes, m_Bytes - offset);
  *p1 = m_Data.get() + offset;
  *b1 = first;
  if (p2) *p2 = first < bytes ? m_Data.get() : nullptr;
  if (b2) *b2 = bytes - first;
  // A caller that passes no second region cannot receive a range that wraps, so the request fails.
  if (!p2 && first < bytes) return DSERR_INVALIDPARAM;
  return DS_OK;
}

// The data were written in place, so nothing is copied back; the call just checks that both
// regions lie inside the buffer. A null pointer is accepted with length 0.
HRESULT Buffer::Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) {
  if (m_Primary) return DSERR_INVALIDCALL;
  auto inside = [&](LPVOID p, DWORD n) {
    if (!p) return n == 0;
    auto* u = static_cast<uint8_t*>(p);
    return u >= m_Data.get() && u + n <= m_Data.get() + m_Bytes;
  };
  if (!inside(p1, b1) || !inside(p2, b2)) return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT Buffer::Play(DWORD, DWORD, DWORD flags) {
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  if (m_Primary) return DS_OK;
  // Continues from m_Pos without rewinding. On a buffer that is already playing, the effect is to
  // change the looping mode.
  m_Playing = true;
  m_Looping = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(DWORD position) {
  if (m_Primary) return DSERR_INVALIDCALL;
  if (position >= m_Bytes) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  // Rounds down to a whole frame and clears the fraction: byte 10 with 4-byte frames becomes frame
  // 2.
  m_Pos = static_cast<uint64_t>(position / m_Format.nBlockAlign) << 32;
  return DS_OK;
}

HRESULT Buffer::SetFormat(LPCWAVEFORMATEX format) {
  if (!m_Primary) return DSERR_INVALIDCALL;
  if (!format) return DSERR_INVALIDPARAM;
  // The device always mixes to 44100 Hz 16-bit stereo; the request is kept.
  m_Format = *format;
  m_Format.cbSize = 0;
  return DS_OK;
}

HRESULT Buffer::SetVolume(LONG volume) {
  if (!(m_Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  m_Volume = volume;
  return DS_OK;
}

HRESULT Buffer::SetPan(LONG pan) {
  if (!(m_Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  m_Pan = pan;
  return DS_OK;
}

HRESULT Buffer::SetFrequency(DWORD frequency) {
  if (m_Primary || !(m_Flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // The original rate is substituted before the range check, which the special value itself would
  // not pass.
  if (frequency == DSBFREQUENCY_ORIGINAL) frequency = m_Format.nSamplesPerSec;
  if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  m_Frequency = frequency;
  return DS_OK;
}

HRESULT Buffer::Stop() {
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  // Stop events fire for a buffer that was in fact playing, so a second Stop signals nothing. The
  // position is kept for the next Play.
  if (m_Playing) SignalStop();
  m_Playing = false;
  return DS_OK;
}

void Buffer::SignalCrossed(DWORD from, DWORD to, bool wrapped) {
  for (const DSBPOSITIONNOTIFY& n : m_Positions) {
    // This marker is larger than a real offset, so the wrapped test below would take it for a hit.
    if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
    // The start is included, the end is not. With from 800 and to 100 after a wrap, offsets from
    // 800 up and those below 100 count as crossed.
    bool hit = wrapped ? (n.dwOffset >= from || n.dwOffset < to) : (n.dwOffset >= from && n.dwOffset < to);
    if (hit) SetEvent(n.hEventNotify);
  }
}

void Buffer::SignalStop() {
  for (const DSBPOSITIONNOTIFY& n : m_Positions)
    if (n.dwOffset == DSBPN_OFFSETSTOP) SetEvent(n.hEventNotify);
}

HRESULT Notify::QueryInterface(REFIID riid, void** out) { return m_Owner->QueryInterface(riid, out); }
ULONG Notify::AddRef() { return m_Owner->AddRef(); }
ULONG Notify::Release() { return m_Owner->Release(); }

// Replaces the whole list; a count of 0 clears it. The event handles are neither duplicated nor
// closed here, so the caller must keep them valid while they are registered.
HRESULT Notify::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
  if (count > 0 && !positions) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Owner->m_Dev->m_Lock);
  if (m_Owner->m_Playing) return DSERR_INVALIDCALL;
  // The new list is checked as a copy, so a bad entry leaves the old notifications in force.
  std::vector<DSBPOSITIONNOTIFY> list(positions, positions + count);
  for (const DSBPOSITIONNOTIFY& n : list)
    if ((n.dwOffset != DSBPN_OFFSETSTOP && n.dwOffset >= m_Owner->m_Bytes) || !n.hEventNotify)
      return DSERR_INVALIDPARAM;
  m_Owner->m_Positions = std::move(list);
  return DS_OK;
}

void Buffer::MixInto(float* acc, int frames, const DS3DLISTENER& listener) {
  // Works out one gain per side, then resamples the buffer to the output rate and adds it to acc.
  // 3D placement replaces the pan setting; the volume counts in both cases.
  float gain = DbToGain(m_Volume);
  float left = gain, right = gain;
  if ((m_Flags & DSBCAPS_CTRL3D) && m_Params3D.dwMode != DS3DMODE_DISABLE) {
    // Distance attenuation and left/right placement relative to the listener.
    D3DVECTOR rel = m_Params3D.vPosition;
    D3DVECTOR right3 = {1, 0, 0};
    // In head-relative mode the position is already seen from the listener, so it is used as it
    // stands, with +x as right.
    if (m_Params3D.dwMode == DS3DMODE_NORMAL) {
      rel = Sub(rel, listener.vPosition);
      right3 = Cross(listener.vOrientTop, listener.vOrientFront);
      float rl = Length(right3);
      // Parallel or zero orientation vectors have no cross product to normalize, so right falls
      // back to +x.
      right3 = rl > 1e-12f ? D3DVECTOR{right3.x / rl, right3.y / rl, right3.z / rl} : D3DVECTOR{1, 0, 0};
    }
    float dist = Length(rel);
    // The floor keeps the quotient below defined: a minimum distance of 0 with a rolloff factor of
    // 0 would give 0 / 0.
    float minD = std::max(m_Params3D.flMinDistance, 1e-7f);
    // Past the maximum distance the sound gets no quieter. The inner max keeps a maximum smaller
    // than the minimum from taking effect.
    float d = std::min(dist, std::max(m_Params3D.flMaxDistance, minD));
    // With minimum 1, rolloff 1 and distance 4 this is 1 / (1 + 3) = 0.25; within the minimum
    // distance the level is full.
    float att = d > minD ? minD / (minD + listener.flRolloffFactor * (d - minD)) : 1.0f;
    // The cosine of the angle between source and right axis. A source at (3, 0, 4) is 5 away and
    // gives 0.6, so the left side drops to 0.4 and the right keeps its level. Very near the
    // listener there is no usable direction, so it is centred.
    float pan = dist > 1e-6f ? std::clamp(Dot(rel, right3) / dist, -1.0f, 1.0f) : 0.0f;
    left = gain * att * (pan > 0 ? 1.0f - pan : 1.0f);
    right = gain * att * (pan < 0 ? 1.0f + pan : 1.0f);
  } else if (m_Pan != 0) {
    // Pan turns down the opposite side: 600 lowers the left by 6 dB and leaves the right as it is.
    if (m_Pan > 0) left *= DbToGain(-m_Pan);
    else right *= DbToGain(m_Pan);
  }
  const bool to3D = (m_Flags & DSBCAPS_CTRL3D) && m_Params3D.dwMode != DS3DMODE_DISABLE;
  DWORD freq = (m_Flags & DSBCAPS_CTRLFREQUENCY) ? m_Frequency : m_Format.nSamplesPerSec;
  // Source frames per output frame in 32.32 fixed point: 22050 Hz gives 0x80000000, half a frame
  // per step, so each source frame covers two output frames.
  uint64_t step = (static_cast<uint64_t>(freq) << 32) / kOutputRate;
  const int ch = m_Format.nChannels;
  const bool is16 = m_Format.wBitsPerSample == 16;
  const uint8_t* data = m_Data.get();
  const DWORD startByte = static_cast<DWORD>(m_Pos >> 32) * m_Format.nBlockAlign;
  bool wrapped = false;
  auto notifyUpTo = [&](DWORD endByte) {
    if (!m_Positions.empty() && (endByte != startByte || wrapped)) SignalCrossed(startByte, endByte, wrapped);
  };
  // Gives samples on the 16-bit scale. Unsigned 8-bit data are centred on 128, so 0 becomes -32768
  // and 255 becomes 32512. The memcpy reads two bytes without assuming alignment.
  auto sample = [&](DWORD frame, int c) -> float {
    if (is16) {
      int16_t v;
      std::memcpy(&v, data + (size_t(frame) * ch + c) * 2, 2);
      return v;
    }
    return (static_cast<int>(data[size_t(frame) * ch + c]) - 128) * 256.0f;
  };
  for (int i = 0; i < frames; ++i) {
    DWORD idx = static_cast<DWORD>(m_Pos >> 32);
    // Tested before reading, so a position beyond the last frame does not reach sample().
    if (idx >= m_Frames) {
      if (!m_Looping) {
        if (!m_Positions.empty()) {
          // At the end of a one-shot buffer the remaining offsets are signalled before the stop
          // events, in the order playback passed them.
          SignalCrossed(startByte, m_Bytes, false);
          SignalStop();
        }
        m_Playing = false;
        // Playing to the end rewinds, so the next Play starts from the beginning, whereas Stop
        // leaves the position alone.
        m_Pos = 0;
        return;
      }
      // Subtracting the length instead of setting 0 keeps the fraction, so the loop point causes
      // no jump in timing.
      m_Pos -= static_cast<uint64_t>(m_Frames) << 32;
      idx = static_cast<DWORD>(m_Pos >> 32);
      wrapped = true;
    }
    uint32_t frac = static_cast<uint32_t>(m_Pos);
    float l, r;
    // A whole position needs no neighbour. At a source rate of 44100 Hz, starting on a whole
    // frame, this branch is taken throughout.
    if (frac == 0) {
      l = sample(idx, 0);
      r = ch == 2 ? sample(idx, 1) : l;
    } else {
      // The neighbour of the last frame is the first one when looping, which joins the loop
      // smoothly; a one-shot buffer repeats its last frame.
      DWORD next = idx + 1 < m_Frames ? idx + 1 : (m_Looping ? 0 : idx);
      // Scales the fraction to 0..1: 0x80000000 is 0.5, so samples 100 and 200 give 150.
      float t = frac * (1.0f / 4294967296.0f);
      float l0 = sample(idx, 0), l1 = sample(next, 0);
      l = l0 + (l1 - l0) * t;
      if (ch == 2) {
        float r0 = sample(idx, 1), r1 = sample(next, 1);
        r = r0 + (r1 - r0) * t;
      } else {
        r = l;
      }
    }
    // A 3D source is a single point, so stereo data are averaged to mono before the two gains
    // place it.
    if (to3D && ch == 2) l = r = (l + r) * 0.5f;
    // Added, not stored, since other buffers share the accumulator. Sums may exceed the 16-bit
    // range here; Mix clamps them.
    acc[2 * i] += l * left;
    acc[2 * i + 1] += r * right;
    m_Pos += step;
  }
  DWORD endFrame = static_cast<DWORD>(m_Pos >> 32);
  if (endFrame >= m_Frames && m_Looping) {
    endFrame -= m_Frames;
    wrapped = true;
  }
  // A one-shot position can step past the end, so the offset passed on is capped at the last whole
  // frame.
  notifyUpTo(std::min(endFrame, m_Frames) * m_Format.nBlockAlign);
}

// ---- Buffer3D ---------------------------------------------------------------

HRESULT Buffer3D::QueryInterface(REFIID riid, void** out) { return m_Owner->QueryInterface(riid, out); }
ULONG Buffer3D::AddRef() { return m_Owner->AddRef(); }
ULONG Buffer3D::Release() { return m_Owner->Release(); }

// The common path of the setters: edit a copy of the pending block, check it as a whole, then
// store it. A rejected edit changes nothing. An immediate change makes the entire pending block
// live, so earlier deferred edits take effect with it.
template <class F>
HRESULT Buffer3D::Change(DWORD apply, F&& edit) {
  std::lock_guard<std::mutex> lock(m_Owner->m_Dev->m_Lock);
  DS3DBUFFER next = m_Owner->m_Pending3D;
  edit(next);
  if (!ValidBuffer3D(next)) return DSERR_INVALIDPARAM;
  m_Owner->m_Pending3D = next;
  if (apply == DS3D_DEFERRED) {
    m_Owner->m_Deferred3D = true;
  } else {
    m_Owner->m_Params3D = next;
  }
  return DS_OK;
}

// The getters read the pending block, so a deferred value can be read back before it is committed.
template <class T, class F>
HRESULT Read3D(Buffer* b, T* out, F&& get) {
  if (!out) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(b->m_Dev->m_Lock);
  get(b->m_Pending3D, *out);
  return DS_OK;
}

HRESULT Buffer3D::GetAllParameters(LPDS3DBUFFER p) {
  if (!p || p->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  return Read3D(m_Owner, p, [](const DS3DBUFFER& s, DS3DBUFFER& o) { o = s; });
}
HRESULT Buffer3D::GetConeAngles(LPDWORD inside, LPDWORD outside) {
  if (!inside || !outside) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Owner->m_Dev->m_Lock);
  *inside = m_Owner->m_Pending3D.dwInsideConeAngle;
  *outside = m_Owner->m_Pending3D.dwOutsideConeAngle;
  return DS_OK;
}
HRESULT Buffer3D::GetConeOrientation(D3DVECTOR* v) {
  return Read3D(m_Owner, v, [](const DS3DBUFFER& s, D3DVECTOR& o) { o = s.vConeOrientation; });
}
HRESULT Buffer3D::GetConeOutsideVolume(LPLONG v) {
  return Read3D(m_Owner, v, [](const DS3DBUFFER& s, LONG& o) { o = s.lConeOutsideVolume; });
}
HRESULT Buffer3D::GetMaxDistance(D3DVALUE* d) {
  return Read3D(m_Owner, d, [](const DS3DBUFFER& s, D3DVALUE& o) { o = s.flMaxDistance; });
}
HRESULT Buffer3D::GetMinDistance(D3DVALUE* d) {
  return Read3D(m_Owner, d, [](const DS3DBUFFER& s, D3DVALUE& o) { o = s.flMinDistance; });
}
HRESULT Buffer3D::GetMode(LPDWORD mode) {
  return Read3D(m_Owner, mode, [](const DS3DBUFFER& s, DWORD& o) { o = s.dwMode; });
}
HRESULT Buffer3D::GetPosition(D3DVECTOR* v) {
  return Read3D(m_Owner, v, [](const DS3DBUFFER& s, D3DVECTOR& o) { o = s.vPosition; });
}
HRESULT Buffer3D::GetVelocity(D3DVECTOR* v) {
  return Read3D(m_Owner, v, [](const DS3DBUFFER& s, D3DVECTOR& o) { o = s.vVelocity; });
}
HRESULT Buffer3D::SetAllParameters(LPCDS3DBUFFER p, DWORD apply) {
  if (!p || p->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  return Change(apply, [&](DS3DBUFFER& b) { b = *p; });
}
HRESULT Buffer3D::SetConeAngles(DWORD inside, DWORD outside, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) {
    b.dwInsideConeAngle = inside;
    b.dwOutsideConeAngle = outside;
  });
}
HRESULT Buffer3D::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.vConeOrientation = {x, y, z}; });
}
HRESULT Buffer3D::SetConeOutsideVolume(LONG v, DWORD apply) {
  // Checked here because ValidBuffer3D does not test this field.
  if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  return Change(apply, [&](DS3DBUFFER& b) { b.lConeOutsideVolume = v; });
}
HRESULT Buffer3D::SetMaxDistance(D3DVALUE d, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.flMaxDistance = d; });
}
HRESULT Buffer3D::SetMinDistance(D3DVALUE d, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.flMinDistance = d; });
}
HRESULT Buffer3D::SetMode(DWORD mode, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.dwMode = mode; });
}
HRESULT Buffer3D::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.vPosition = {x, y, z}; });
}
HRESULT Buffer3D::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  return Change(apply, [&](DS3DBUFFER& b) { b.vVelocity = {x, y, z}; });
}

// ---- Listener ---------------------------------------------------------------

HRESULT Listener::QueryInterface(REFIID riid, void** out) { return m_Dev->m_Primary.QueryInterface(riid, out); }
// Counting and queries go to the primary buffer, whose QueryInterface is also where the listener
// is obtained.
ULONG Listener::AddRef() { return m_Dev->m_Primary.AddRef(); }
ULONG Listener::Release() { return m_Dev->m_Primary.Release(); }

// Works like Buffer3D::Change on the device's listener settings: the edit is checked on a copy,
// then stored as pending and, unless deferred, made live.
template <class F>
HRESULT Listener::Change(DWORD apply, F&& edit) {
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  DS3DLISTENER next = m_Dev->m_ListenerPending;
  edit(next);
  if (!ValidListener(next)) return DSERR_INVALIDPARAM;
  m_Dev->m_ListenerPending = next;
  if (apply == DS3D_DEFERRED) {
    m_Dev->m_ListenerDeferred = true;
  } else {
    m_Dev->m_ListenerParams = next;
  }
  return DS_OK;
}

HRESULT Listener::GetAllParameters(LPDS3DLISTENER p) {
  if (!p || p->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  *p = m_Dev->m_ListenerPending;
  return DS_OK;
}
// Generates the single-value getters, which differ just in type and field. The expression passed
// in refers to l, the pending settings, and is evaluated under the device lock.
#define QM_LISTENER_GET(name, type, expr)                 \
  HRESULT Listener::name(type* out) {                     \
    if (!out) return DSERR_INVALIDPARAM;                  \
    std::lock_guard<std::mutex> lock(m_Dev->m_Lock);      \
    const DS3DLISTENER& l = m_Dev->m_ListenerPending;     \
    *out = expr;                                          \
    return DS_OK;                                         \
  }
QM_LISTENER_GET(GetDistanceFactor, D3DVALUE, l.flDistanceFactor)
QM_LISTENER_GET(GetDopplerFactor, D3DVALUE, l.flDopplerFactor)
QM_LISTENER_GET(GetRolloffFactor, D3DVALUE, l.flRolloffFactor)
QM_LISTENER_GET(GetPosition, D3DVECTOR, l.vPosition)
QM_LISTENER_GET(GetVelocity, D3DVECTOR, l.vVelocity)
#undef QM_LISTENER_GET
HRESULT Listener::GetOrientation(D3DVECTOR* front, D3DVECTOR* top) {
  if (!front || !top) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  *front = m_Dev->m_ListenerPending.vOrientFront;
  *top = m_Dev->m_ListenerPending.vOrientTop;
  return DS_OK;
}
HRESULT Listener::SetAllParameters(LPCDS3DLISTENER p, DWORD apply) {
  if (!p || p->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
  return Change(apply, [&](DS3DLISTENER& l) { l = *p; });
}
HRESULT Listener::SetDistanceFactor(D3DVALUE f, DWORD apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.flDistanceFactor = f; });
}
HRESULT Listener::SetDopplerFactor(D3DVALUE f, DWORD apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.flDopplerFactor = f; });
}
HRESULT Listener::SetOrientation(D3DVALUE fx, D3DVALUE fy, D3DVALUE fz, D3DVALUE tx, D3DVALUE ty, D3DVALUE tz,
                                 DWORD apply) {
  return Change(apply, [&](DS3DLISTENER& l) {
    l.vOrientFront = {fx, fy, fz};
    l.vOrientTop = {tx, ty, tz};
  });
}
HRESULT Listener::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
}
HRESULT Listener::SetRolloffFactor(D3DVALUE f, DWORD apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.flRolloffFactor = f; });
}
HRESULT Listener::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  return Change(apply, [&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
}
HRESULT Listener::CommitDeferredSettings() {
  // Listener and buffers are committed under one hold of the lock, so a mix pass sees either none
  // or all of a group of deferred moves.
  std::lock_guard<std::mutex> lock(m_Dev->m_Lock);
  if (m_Dev->m_ListenerDeferred) m_Dev->m_ListenerParams = m_Dev->m_ListenerPending;
  m_Dev->m_ListenerDeferred = false;
  for (Buffer* b : m_Dev->m_Buffers) {
    // Buffers without deferred edits are left alone.
    if (b->m_Deferred3D) b->m_Params3D = b->m_Pending3D;
    b->m_Deferred3D = false;
  }
  return DS_OK;
}

// ---- Device -----------------------------------------------------------------

bool ValidFormat(const WAVEFORMATEX& f) {
  // The block alignment must match the other fields, 2 * 16 / 8 = 4 for 16-bit stereo, because
  // MixInto computes sample addresses from channels and width but positions from nBlockAlign.
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec >= DSBFREQUENCY_MIN &&
         f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (!desc || desc->dwSize < 20) return DSERR_INVALIDPARAM;
  // Asking for the primary returns the device's single built-in one and replaces its flags, so the
  // latest request decides whether it has volume control or a listener.
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    if (desc->dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_INVALIDPARAM;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_Primary.m_Flags = desc->dwFlags;
    }
    m_Primary.AddRef();
    *out = &m_Primary;
    return DS_OK;
  }
  if (!desc->lpwfxFormat || !ValidFormat(*desc->lpwfxFormat)) return desc->lpwfxFormat ? DSERR_BADFORMAT
                                                                                         : DSERR_INVALIDPARAM;
  const WAVEFORMATEX& f = *desc->lpwfxFormat;
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX || desc->dwBufferBytes < f.nBlockAlign)
    return DSERR_INVALIDPARAM;
  auto* b = new (std::nothrow) Buffer(this, false);
  if (!b) return DSERR_OUTOFMEMORY;
  uint8_t* raw = new (std::nothrow) uint8_t[desc->dwBufferBytes];
  if (!raw) {
    // Deleted directly, not through Release: the buffer is not in the list yet and has taken no
    // device reference.
    delete b;
    return DSERR_OUTOFMEMORY;
  }
  // Starts silent. Unsigned 8-bit audio has its zero level at 0x80, 16-bit audio at 0.
  std::memset(raw, f.wBitsPerSample == 8 ? 0x80 : 0, desc->dwBufferBytes);
  b->m_Data.reset(raw);
  b->m_Flags = desc->dwFlags & ~(DSBCAPS_LOCHARDWARE);
  b->m_Format = f;
  b->m_Format.cbSize = 0;
  b->m_Bytes = desc->dwBufferBytes;
  // Whole frames; an incomplete one at the end of the memory is not played.
  b->m_Frames = desc->dwBufferBytes / f.nBlockAlign;
  b->m_Frequency = f.nSamplesPerSec;
  // The reference that Buffer::Release gives back, so the device outlives its secondary buffers.
  AddRef();
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Added last, when the fields are complete, because the audio thread can see the buffer from
    // here on.
    m_Buffers.push_back(b);
  }
  *out = b;
  return DS_OK;
}

HRESULT Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* dup) {
  if (!original || !dup) return DSERR_INVALIDPARAM;
  auto* src = static_cast<Buffer*>(original);
  if (src->m_Primary) return DSERR_INVALIDCALL;
  auto* b = new (std::nothrow) Buffer(this, false);
  if (!b) return DSERR_OUTOFMEMORY;
  // Shares the sample memory, so data written through either buffer are heard in both. Position,
  // looping state and notifications are the duplicate's own and start fresh.
  b->m_Data = src->m_Data;
  b->m_Flags = src->m_Flags;
  b->m_Format = src->m_Format;
  b->m_Bytes = src->m_Bytes;
  b->m_Frames = src->m_Frames;
  b->m_Frequency = src->m_Format.nSamplesPerSec;
  AddRef();
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Buffers.push_back(b);
  *dup = b;
  return DS_OK;
}

HRESULT Device::GetCaps(LPDSCAPS caps) {
  if (!caps || caps->dwSize < sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  // The caller's size is saved because the memset wipes it with the rest.
  DWORD size = caps->dwSize;
  std::memset(caps, 0, sizeof(DSCAPS));
  caps->dwSize = size;
  caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                  DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                  DSCAPS_SECONDARY16BIT;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

void Device::Mix(int16_t* out, int frames) {
  QmDSoundTap tap;
  void* ctx;
  int16_t* start = out;
  int total = frames;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Tap and context are copied together under the lock and used after it is released, so the tap
    // may call back into this API without a deadlock.
    tap = m_Tap;
    ctx = m_TapContext;
    float master = (m_Primary.m_Flags & DSBCAPS_CTRLVOLUME) ? DbToGain(m_Primary.m_Volume) : 1.0f;
    while (frames > 0) {
      // m_Acc holds kMaxBlock frames, so larger requests are split: 10000 frames become 4096, 4096
      // and 1808.
      int n = std::min(frames, kMaxBlock);
      float* acc = m_Acc.data();
      std::fill(acc, acc + 2 * n, 0.0f);
      for (Buffer* b : m_Buffers)
        if (b->m_Playing) b->MixInto(acc, n, m_ListenerParams);
      for (int i = 0; i < 2 * n; ++i) {
        float v = master == 1.0f ? acc[i] : acc[i] * master;
        // Clamping happens once, after all buffers are summed: two samples of 30000 add to 60000
        // and come out as 32767 instead of wrapping to a negative value.
        out[i] = static_cast<int16_t>(std::lrintf(std::clamp(v, -32768.0f, 32767.0f)));
      }
      out += 2 * n;
      frames -= n;
    }
  }
  // out and frames were advanced by the loop, so the tap gets the saved start and total.
  if (tap) tap(start, static_cast<uint32_t>(total), ctx);
}

}  // namespace

HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds, LPUNKNOWN outer) {
  if (!ds) return DSERR_INVALIDPARAM;
  *ds = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (device && *device != GUID{}) return DSERR_NODRIVER;
  // The unique_ptr covers the error returns below: ~Device undoes just the steps recorded in
  // m_SdlUp and m_Audio.
  auto dev = std::make_unique<Device>();
  // In manual mode no SDL device is opened, and sound is produced when QmDSoundRender is called.
  if (!g_ManualOutput) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "DirectSound: no audio driver: %s\n", SDL_GetError());
      return DSERR_NODRIVER;
    }
    dev->m_SdlUp = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Device::AudioCallback;
    want.userdata = dev.get();
    // With 0 as the allowed changes SDL converts to the hardware's format itself, so the callback
    // can count on the format asked for.
    dev->m_Audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev->m_Audio) {
      std::fprintf(stderr, "DirectSound: cannot open the audio device: %s\n", SDL_GetError());
      return DSERR_NODRIVER;
    }
    // SDL opens devices paused; callbacks begin here.
    SDL_PauseAudioDevice(dev->m_Audio, 0);
  }
  {
    std::lock_guard<std::mutex> lock(g_SharedLock);
    g_Shared = dev.get();
  }
  *ds = dev.release();
  return DS_OK;
}

// Returns the shared device with a reference the caller must release, creating one if none is
// live, or null if that fails.
IDirectSound8* QmDSoundAcquireShared() {
  {
    std::lock_guard<std::mutex> lock(g_SharedLock);
    if (g_Shared) {
      // Only a device that is not already on its way out.
      ULONG r = g_Shared->m_Refs.load();
      // Adds a reference just while the count is above 0. A plain AddRef could revive a device
      // whose last Release has already begun its destruction. The memory stays valid meanwhile, as
      // ~Device must first get g_SharedLock, held here. A failed exchange reloads r.
      while (r != 0 && !g_Shared->m_Refs.compare_exchange_weak(r, r + 1)) {
      }
      if (r != 0) return g_Shared;
    }
  }
  // The lock has been released by now, which is necessary because DirectSoundCreate8 takes it to
  // set g_Shared.
  IDirectSound8* ds = nullptr;
  if (FAILED(DirectSoundCreate8(nullptr, &ds, nullptr))) return nullptr;
  ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
  return ds;
}

HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
  if (!callback) return DSERR_INVALIDPARAM;
  // There is a single entry to report, so the callback's answer about continuing is not needed.
  callback(nullptr, "Primary Sound Driver", "", context);
  return DS_OK;
}

// Read in DirectSoundCreate8, so it must be set before the device is created; existing devices
// keep their output.
void QmDSoundSetManualOutput(bool manual) { g_ManualOutput = manual; }

// Mixes on the calling thread and moves the play positions forward just as the audio callback
// does. out needs room for 2 * frames samples.
void QmDSoundRender(IDirectSound8* device, int16_t* out, uint32_t frames) {
  static_cast<Device*>(device)->Mix(out, static_cast<int>(frames));
}

void QmDSoundSetTap(IDirectSound8* device, QmDSoundTap tap, void* context) {
  auto* dev = static_cast<Device*>(device);
  // Under the lock, so Mix does not pair a new tap with an old context. A pass that has already
  // copied the old pair still calls it, so the old context must outlive that call.
  std::lock_guard<std::mutex> lock(dev->m_Lock);
  dev->m_Tap = tap;
  dev->m_TapContext = context;
}
