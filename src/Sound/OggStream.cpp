/*
 * Plays long Ogg tracks through a small looping DirectSound buffer kept filled by two cooperating
 * threads. The decoder thread, COggStream::Run, reads chunks into a decode buffer and copies them
 * into the ring. The watchdog thread, DirectSoundStream::Run, adds up what the device has played
 * and stops the ring once that reaches the bytes written. Each class has its own lock: COggStream
 * code takes m_Lock first and the ring lock inside it, while the watchdog takes only the ring
 * lock, and that order must hold to avoid a deadlock. Init and Open have to succeed before Play
 * can deliver sound.
 */
#include "Sound/OggStream.h"

#include <cstdlib>

#include "Sound/SoundDevice.h"
#include "Sound/SoundVolume.h"
#include "Utils/Log.h"

// ---- DirectSoundStream ------------------------------------------------------

DirectSoundStream::~DirectSoundStream() {
  // The watchdog has to be out of Run before the buffer is released, since Run reads the buffer's
  // play cursor.
  Halt();
  if (m_pSoundBuffer) m_pSoundBuffer->Release();
  m_pSoundBuffer = nullptr;
}

bool DirectSoundStream::Create(IDirectSound8* device, WAVEFORMATEX format) {
  // The format is copied into a member because m_Desc keeps a pointer to it beyond this call.
  m_Format = format;
  m_Desc = {};
  m_Desc.dwSize = sizeof(DSBUFFERDESC);
  m_Desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
  // Three seconds of sound: 44100 Hz, 16-bit stereo is 176400 bytes per second, which gives a ring
  // of 529200 bytes.
  m_Desc.dwBufferBytes = 3 * format.nAvgBytesPerSec;
  m_Desc.lpwfxFormat = &m_Format;
  m_Desc.guid3DAlgorithm = DS3DALG_DEFAULT;
  HRESULT hr = device->CreateSoundBuffer(&m_Desc, &m_pSoundBuffer, nullptr);
  if (FAILED(hr)) {
    m_pSoundBuffer = nullptr;
    LogPrintf(g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  m_Caps = {};
  m_Caps.dwSize = sizeof(DSBCAPS);
  // The size reported here, not the one asked for, is the ring length in all the offset arithmetic
  // below.
  hr = m_pSoundBuffer->GetCaps(&m_Caps);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  m_State = 1;
  return true;
}

// Free space runs from the write offset forward to the play cursor. In a ring of 529200 bytes with
// the write offset at 100000, a play cursor at 40000 leaves 529200 + 40000 - 100000 = 469200
// bytes, and one at 140000 leaves 40000. Equal positions count as an empty ring. Without a buffer
// or a readable cursor the answer is 0, which keeps writers away.
unsigned DirectSoundStream::GetAvailableSize() {
  if (!m_pSoundBuffer) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  DWORD p = 0, w = 0;
  HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&p, &w);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return 0;
  }
  unsigned s = m_Caps.dwBufferBytes;
  if (p < m_WriteOffset) return s + p - m_WriteOffset;
  if (m_WriteOffset < p) return p - m_WriteOffset;
  return s;
}

// Takes the whole block or nothing. The lock is recursive, so GetAvailableSize can take it again
// from in here.
bool DirectSoundStream::AddSoundData(const BYTE* data, unsigned size) {
  if (!m_pSoundBuffer || !data || !size) return false;
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  if (GetAvailableSize() < size) {
    LogPrintf(g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
    return false;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD b1 = 0, b2 = 0;
  // A block that crosses the end of the ring comes back as two pieces. With offset 520000 in a
  // ring of 529200, 40960 bytes split into 9200 at the end and 31760 at the start, and the write
  // offset then wraps to 31760.
  HRESULT hr = m_pSoundBuffer->Lock(m_WriteOffset, size, &p1, &b1, &p2, &b2, 0);
  if (hr == DSERR_BUFFERLOST) {
    m_pSoundBuffer->Restore();
    hr = m_pSoundBuffer->Lock(0, size, &p1, &b1, &p2, &b2, DSBLOCK_FROMWRITECURSOR);
  }
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  std::memcpy(p1, data, b1);
  if (p2 && b2) std::memcpy(p2, data + b1, b2);
  hr = m_pSoundBuffer->Unlock(p1, b1, p2, b2);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  // The watchdog compares this total with the bytes played, so it may grow only after the data is
  // really in the ring.
  m_Total += size;
  m_WriteOffset = (m_WriteOffset + size) % m_Caps.dwBufferBytes;
  return true;
}

// Adds a tenth of a second of zero bytes, 17640 at 176400 bytes per second. They count towards
// m_Total, so the watchdog lets them play out like music.
bool DirectSoundStream::AddSilence() {
  unsigned n = static_cast<unsigned>(static_cast<float>(m_Format.nAvgBytesPerSec) * 0.1f);
  BYTE* block = static_cast<BYTE*>(std::calloc(n ? n : 1, 1));
  if (!block) {
    LogPrintf(g_Log, "AddSilence::malloc FAILED\n");
    return false;
  }
  bool ok = AddSoundData(block, n);
  std::free(block);
  return ok;
}

bool DirectSoundStream::AddPadding() {
  // Held across both steps, so the watchdog cannot see the total while it is briefly too high.
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  unsigned total = m_Total;
  if (!AddSilence()) return false;
  m_Total = total;
  return true;
}

bool DirectSoundStream::Play() {
  if (!m_pSoundBuffer) {
    LogPrintf(g_Log, "DirectSoundStream == Can't play!\n");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_RingLock);
    // The device repeats the ring endlessly and does not stop by itself at the end of the data;
    // that is left to the watchdog.
    HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
      LogPrintf(g_Log, "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
      return false;
    }
    // The played count and the last cursor start afresh together, because Run adds up differences
    // from this cursor position on.
    m_bRanDry = false;
    m_PlayStart = timeGetTime();
    m_Played = 0;
    DWORD write = 0;
    if (FAILED(m_pSoundBuffer->GetCurrentPosition(&m_LastCursor, &write))) m_LastCursor = 0;
    m_State = 2;
  }
  // The watchdog suspends itself while nothing plays. It is woken only after the state is 2, so it
  // finds a playing ring and stays awake.
  Resume();
  return true;
}

// Acts only on a playing ring and throws away what is still buffered: offset and total go back to
// 0, so the next data starts at the front. m_bRanDry is left alone, which lets IsStarved tell
// afterwards why the ring stopped.
bool DirectSoundStream::Stop() {
  if (!m_pSoundBuffer) return false;
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  if (m_State != 2) return false;
  HRESULT hr = m_pSoundBuffer->Stop();
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  hr = m_pSoundBuffer->SetCurrentPosition(0);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  m_WriteOffset = 0;
  m_Total = 0;
  m_State = 1;
  return true;
}

bool DirectSoundStream::IsPlaying() {
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  return m_pSoundBuffer && m_State == 2;
}

// True when the watchdog stopped the ring for lack of data. The flag stays up until the next Play.
bool DirectSoundStream::IsStarved() {
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  return m_bRanDry && !(m_pSoundBuffer && m_State == 2);
}

int DirectSoundStream::GetState() {
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  return m_State;
}

unsigned DirectSoundStream::GetTotal() {
  std::lock_guard<std::recursive_mutex> lock(m_RingLock);
  return m_Total;
}

bool DirectSoundStream::SetVolume(int percent) {
  if (!m_pSoundBuffer) return false;
  // While muted, a new volume is only remembered, and ToggleMute applies it when the sound comes
  // back.
  if (m_bMuted) {
    m_SavedVolume = percent;
    return true;
  }
  HRESULT hr = m_pSoundBuffer->SetVolume(PercentToDSVolume(percent));
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

int DirectSoundStream::GetVolume() {
  if (!m_pSoundBuffer) return 0;
  LONG v = 0;
  HRESULT hr = m_pSoundBuffer->GetVolume(&v);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
    return 0;
  }
  return DSVolumeToPercent(v);
}

void DirectSoundStream::ToggleMute() {
  if (!m_pSoundBuffer) return;
  if (m_bMuted) {
    m_bMuted = false;
    HRESULT hr = m_pSoundBuffer->SetVolume(PercentToDSVolume(m_SavedVolume));
    if (FAILED(hr)) LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
  } else {
    // The level has to be read before the buffer is silenced, or unmuting would restore silence.
    // The -10000 below is DirectSound's minimum, in hundredths of a decibel.
    m_SavedVolume = GetVolume();
    HRESULT hr = m_pSoundBuffer->SetVolume(-10000);
    if (FAILED(hr)) LogPrintf(g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
    m_bMuted = true;
  }
}

WAVEFORMATEX* DirectSoundStream::GetFormat(WAVEFORMATEX* out) {
  std::memset(out, 0, sizeof(WAVEFORMATEX));
  if (!m_pSoundBuffer) return out;
  HRESULT hr = m_pSoundBuffer->GetFormat(out, sizeof(WAVEFORMATEX), nullptr);
  if (FAILED(hr)) LogPrintf(g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
  return out;
}

// The watchdog loop: every 50 ms while playing it adds the cursor's advance to m_Played and stops
// the ring when all written bytes have been played.
DWORD DirectSoundStream::Run() {
  if (!m_pSoundBuffer) return 1;
  while (!HaltRequested()) {
    bool playing;
    {
      std::lock_guard<std::recursive_mutex> lock(m_RingLock);
      playing = m_State == 2;
      if (playing) {
        // Played bytes come from the device's cursor, not from the time since
        // Play: a device that starts late or lags would otherwise be stopped
        // before the end of the data, or play stale ring content after it.
        DWORD cursor = 0, write = 0;
        if (SUCCEEDED(m_pSoundBuffer->GetCurrentPosition(&cursor, &write))) {
          DWORD size = m_Caps.dwBufferBytes;
          // Adding the size before the modulo handles a wrapped cursor: from 520000 to 5000 in a
          // ring of 529200 gives 14200 bytes. A full turn between two looks would go unnoticed, so
          // the pause below must stay far shorter than the ring.
          m_Played += size ? (cursor + size - m_LastCursor) % size : 0;
          m_LastCursor = cursor;
        }
        if (!m_bRanDry && m_Played >= m_Total) {
          // Set under the same lock as the stop, so the decoder cannot see a stopped ring without
          // its reason.
          m_bRanDry = true;
          Stop();
        }
      }
    }
    // Suspended outside the lock; a sleeping thread that held it would block the decoder and the
    // callers of Play.
    if (!playing) Suspend();
    if (HaltRequested()) break;
    CThreadT::Pause(50);
  }
  return 0;
}

// ---- COggStream -------------------------------------------------------------

COggStream::~COggStream() { Release(); }

// The decode buffer is allocated once and kept for later calls. FillStream refuses to work without
// it.
bool COggStream::Init() {
  if (!m_hDecodeBuffer) {
    m_hDecodeBuffer = LocalAlloc(LMEM_FIXED, kFillSize);
    if (!m_hDecodeBuffer) {
      LogPrintf(g_Log, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
      return false;
    }
    m_pDecodeBuffer = static_cast<BYTE*>(LocalLock(m_hDecodeBuffer));
    if (!m_pDecodeBuffer) {
      LogPrintf(g_Log, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
      return false;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_State = 1;
  return true;
}

bool COggStream::Open(unsigned resourceId, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  delete m_pOggStream;
  m_pOggStream = new COggSoundRead();
  HRESULT hr = m_pOggStream->Open(resourceId, name);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", resourceId, name ? name : "",
              static_cast<unsigned>(hr));
    delete m_pOggStream;
    m_pOggStream = nullptr;
    return false;
  }
  delete m_pStream;
  // Every opened track gets a new ring, since the buffer's size and format follow from the track's
  // own format.
  m_pStream = new DirectSoundStream();
  IDirectSound8* ds = GetDirectSound();
  if (!ds) return false;
  WAVEFORMATEX wfx;
  return m_pStream->Create(ds, *m_pOggStream->GetFormat(&wfx));
}

// Moves at most one chunk of 40960 bytes from the reader to the ring. False means that nothing was
// added, and Run counts it as a failure.
bool COggStream::FillStream() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pOggStream || !m_pStream || !m_pDecodeBuffer) return false;
  // Room for a full chunk is checked before reading, because data once decoded could not be put
  // back.
  if (m_pStream->GetAvailableSize() < kFillSize) return false;
  if (m_pOggStream->GetRemaining() == 0) {
    // At the end of the data a track played once gets a short silence and goes to state 3, playing
    // out. A looped track, state 4, rewinds and reads on in the same call, so the ring sees no
    // gap.
    if (m_State != 4) {
      m_pStream->AddSilence();
      m_State = 3;
      return true;
    }
    m_pOggStream->Reset();
  }
  unsigned got = 0;
  HRESULT hr = m_pOggStream->Read(kFillSize, m_pDecodeBuffer, &got);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
    return false;
  }
  return m_pStream->AddSoundData(m_pDecodeBuffer, got);
}

int COggStream::GetState() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_State;
}

// The decoder loop. State 1 is stopped, 2 playing once, 3 playing out the end, 4 looping, and 5
// and 6 are the paused forms of 2 and 4. It sleeps when stopped or paused and otherwise refills
// the ring whenever more than 81920 bytes are free.
DWORD COggStream::Run() {
  if (!m_pOggStream) return 1;
  int fails = 0;
  while (!HaltRequested()) {
    int state = GetState();
    if (state == 1 || state == 5 || state == 6) {
      Suspend();
      continue;
    }
    if (state == 3) {
      // Keep the ring silent behind the end of the track, so a device that
      // runs a little past the end before the watchdog stops it plays no
      // stale data.
      {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // The state is tested again under the lock, as Stop or Play may have changed it since
        // GetState.
        while (!HaltRequested() && m_State == 3 && m_pStream->IsPlaying() &&
               m_pStream->GetAvailableSize() > kRefillThreshold)
          if (!m_pStream->AddPadding()) break;
      }
      CThreadT::Pause(10);
    } else if (m_pStream->GetAvailableSize() > kRefillThreshold) {
      while (!HaltRequested() && m_pStream->GetAvailableSize() > kRefillThreshold && fails < kMaxFails) {
        if (!FillStream()) ++fails;
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_State == 2 || m_State == 3 || m_State == 4) {
          // A ring that ran dry is restarted only with more than 81920 bytes queued. From empty,
          // two full chunks make exactly 81920, so the third one starts it; restarting earlier
          // would risk running dry again at once.
          unsigned queued = m_pStream->GetBufferSize() - m_pStream->GetAvailableSize();
          if (m_pStream->IsStarved() && queued > kRefillThreshold) m_pStream->Play();
        }
      }
    } else {
      CThreadT::Pause(10);
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if ((m_State == 2 || m_State == 3 || m_State == 4) && !m_pStream->IsPlaying()) {
        // A stopped ring ends the track if no data is left or if the stop was not caused by
        // starvation. When it starved with data remaining, the state is kept so that the refill
        // above can restart it.
        if (m_pOggStream->GetRemaining() == 0 || !m_pStream->IsStarved()) m_State = 1;
      }
    }
    // After ten failed fills the track is stopped and rewound, and the thread leaves Run instead
    // of spinning on a source that delivers nothing.
    if (fails >= kMaxFails) {
      LogPrintf(g_Log, "OggStream::Run NumFails >= 10\n");
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      m_pStream->Stop();
      HRESULT hr = m_pOggStream->Reset();
      if (FAILED(hr)) LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
      m_State = 1;
      return 0;
    }
  }
  return 0;
}

// Starts from the beginning in every case; a track that is already playing has its ring emptied
// first.
bool COggStream::Play(bool loop) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pOggStream || !m_pStream) return false;
    if (m_State == 2 || m_State == 3 || m_State == 4) {
      m_pStream->Stop();
      HRESULT hr = m_pOggStream->Reset();
      if (FAILED(hr)) LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
      m_State = 1;
    }
    HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr)) LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
    // Set before the fills, because FillStream looks at state 4 to decide whether to rewind at the
    // end of the data.
    m_State = loop ? 4 : 2;
    // Two chunks, 81920 bytes or about 0.46 s at 176400 bytes per second, are queued before the
    // start so that the device has sound until the decoder takes over.
    FillStream();
    FillStream();
    m_pStream->Play();
  }
  // The thread's Resume is named in full, since COggStream has its own Resume, which would start
  // the ring a second time and set the state again.
  CThreadT::Resume();
  return true;
}

bool COggStream::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pStream) m_pStream->Stop();
  if (m_pOggStream) {
    HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr)) LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
  }
  m_State = 1;
  return true;
}

bool COggStream::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pStream) m_pStream->Stop();
  // Keeps the loop choice in the state, so Resume can turn 6 back into 4 and anything else into 2.
  m_State = m_State == 4 ? 6 : 5;
  return true;
}

bool COggStream::Resume() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // The decoder may wake here, but it cannot read the state until the lock is released with the
  // new state in place. Pause emptied the ring; if the watchdog stops it again for lack of data,
  // the decoder refills and restarts it.
  CThreadT::Resume();
  if (m_pStream) m_pStream->Play();
  m_State = m_State == 6 ? 4 : 2;
  return true;
}

// Moves only the reader. What is already in the ring still plays first.
bool COggStream::Rewind() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pOggStream) return false;
  HRESULT hr = m_pOggStream->Reset();
  if (FAILED(hr)) LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
  return true;
}

// State 3 counts as playing, so the answer stays true while the last buffered data is being heard.
bool COggStream::IsPlaying() {
  int s = GetState();
  return s == 2 || s == 3 || s == 4;
}

bool COggStream::SetVolume(int percent) { return m_pStream ? m_pStream->SetVolume(percent) : false; }
int COggStream::GetVolume() { return m_pStream ? m_pStream->GetVolume() : 0; }
void COggStream::ToggleMute() {
  if (m_pStream) m_pStream->ToggleMute();
}

float COggStream::GetDuration() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pOggStream ? m_pOggStream->GetDuration() : 0.0f;
}

float COggStream::GetPosition() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pOggStream ? m_pOggStream->GetPosition() : 0.0f;
}

void COggStream::Release() {
  // Release may be called by hand and runs again from the destructor; the second call does
  // nothing.
  if (m_bReleased) return;
  m_bReleased = true;
  {
    // This lock must be let go before Halt, because the decoder may need it to get back to its
    // halt check.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pStream) m_pStream->Stop();
    if (m_pOggStream) {
      HRESULT hr = m_pOggStream->Reset();
      if (FAILED(hr)) LogPrintf(g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
    }
    m_State = 1;
  }
  // The decoder ends at its next suspension or pause, holding nothing.
  Halt();
  // The reader and the ring go only after the decoder has ended, since Run uses both pointers
  // without testing them each time.
  if (m_pOggStream) m_pOggStream->Close();
  delete m_pOggStream;
  m_pOggStream = nullptr;
  delete m_pStream;  // ends the watchdog, releases the ring
  m_pStream = nullptr;
  if (m_hDecodeBuffer) {
    LocalUnlock(m_hDecodeBuffer);
    LocalFree(m_hDecodeBuffer);
  }
  m_hDecodeBuffer = nullptr;
  m_pDecodeBuffer = nullptr;
}
