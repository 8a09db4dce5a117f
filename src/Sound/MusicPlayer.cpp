/*
 * Plays a list of music tracks with fades by working through a queue of small commands. Play, Stop
 * and Next push command sequences, and Update runs them in order until one has to wait for a fade,
 * a fade point or the end of the track, so it must be called regularly for the music to move on.
 * MusicTrack hides which back end plays a track: BASS when its library loads and opens the file,
 * otherwise COggStream, DirectShowObject or SoundObject. m_CurrentIndex is the track chosen to
 * play and m_ActiveIndex the one being played, -1 meaning none.
 */
#include "Sound/MusicPlayer.h"

#include <algorithm>

#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlaylist.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundRead.h"
#include "Utils/Log.h"

// ---- The outside audio library ------------------------------------------------

struct BassApi {
  using Init = BOOL (*)(int, DWORD, DWORD, HWND, const GUID*);
  using Free = BOOL (*)();
  using SetConfig = BOOL (*)(DWORD, DWORD);
  using GetConfig = DWORD (*)(DWORD);
  using GetVersion = DWORD (*)();
  using StreamCreateFile = DWORD (*)(BOOL, const void*, uint64_t, uint64_t, DWORD);
  using StreamFree = BOOL (*)(DWORD);
  using ChannelPlay = BOOL (*)(DWORD, BOOL);
  using ChannelStop = BOOL (*)(DWORD);
  using ErrorGetCode = int (*)();
  using ChannelIsActive = DWORD (*)(DWORD);
  using ChannelFlags = DWORD (*)(DWORD, DWORD, DWORD);
  using PluginLoad = DWORD (*)(const char*, DWORD);
  using ChannelGetPosition = uint64_t (*)(DWORD, DWORD);
  using ChannelBytes2Seconds = double (*)(DWORD, uint64_t);
  using ChannelGetLength = uint64_t (*)(DWORD, DWORD);
  Init init = nullptr;
  Free free = nullptr;
  SetConfig setConfig = nullptr;
  GetConfig getConfig = nullptr;
  GetVersion getVersion = nullptr;
  StreamCreateFile streamCreateFile = nullptr;
  StreamFree streamFree = nullptr;
  ChannelPlay channelPlay = nullptr;
  ChannelStop channelStop = nullptr;
  ErrorGetCode errorGetCode = nullptr;
  ChannelIsActive channelIsActive = nullptr;
  ChannelFlags channelFlags = nullptr;
  PluginLoad pluginLoad = nullptr;
  ChannelGetPosition channelGetPosition = nullptr;
  ChannelBytes2Seconds channelBytes2Seconds = nullptr;
  ChannelGetLength channelGetLength = nullptr;
};

namespace {
constexpr DWORD kBassSampleLoop = 4;
constexpr DWORD kBassConfigGvolStream = 5;
constexpr DWORD kBassActivePlaying = 1;
constexpr uint64_t kBassNoPosition = ~uint64_t(0);

template <class F>
void Lookup(HMODULE m, const char* name, F& f) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}
}  // namespace

// m_bBassUsable becomes true only once all needed functions are found and BASS_Init has succeeded.
// On the earlier returns m_pBass may already exist, so the flag and not the pointer tells whether
// BASS can be used.
void CMusicPlayer::LoadBass() {
  m_hBass = LoadLibraryA("bass.dll");
  if (!m_hBass) {
    LogPrintf(g_Log, "Loading bass library FAILED!\n");
    return;
  }
  m_pBass = std::make_unique<BassApi>();
  BassApi& b = *m_pBass;
  Lookup(m_hBass, "BASS_Init", b.init);
  Lookup(m_hBass, "BASS_Free", b.free);
  Lookup(m_hBass, "BASS_SetConfig", b.setConfig);
  Lookup(m_hBass, "BASS_GetConfig", b.getConfig);
  Lookup(m_hBass, "BASS_GetVersion", b.getVersion);
  Lookup(m_hBass, "BASS_StreamCreateFile", b.streamCreateFile);
  Lookup(m_hBass, "BASS_StreamFree", b.streamFree);
  Lookup(m_hBass, "BASS_ChannelPlay", b.channelPlay);
  Lookup(m_hBass, "BASS_ChannelStop", b.channelStop);
  Lookup(m_hBass, "BASS_ErrorGetCode", b.errorGetCode);
  Lookup(m_hBass, "BASS_ChannelIsActive", b.channelIsActive);
  Lookup(m_hBass, "BASS_ChannelFlags", b.channelFlags);
  Lookup(m_hBass, "BASS_PluginLoad", b.pluginLoad);
  Lookup(m_hBass, "BASS_ChannelGetPosition", b.channelGetPosition);
  Lookup(m_hBass, "BASS_ChannelBytes2Seconds", b.channelBytes2Seconds);
  Lookup(m_hBass, "BASS_ChannelGetLength", b.channelGetLength);
  bool all = b.init && b.free && b.setConfig && b.getConfig && b.getVersion && b.streamCreateFile && b.streamFree &&
             b.channelPlay && b.channelStop && b.errorGetCode && b.channelIsActive && b.channelFlags &&
             b.channelGetPosition && b.channelBytes2Seconds && b.channelGetLength;
  if (!all) {
    if (b.getVersion) LogPrintf(g_Log, "Can't use bass library %x\n", b.getVersion());
    return;
  }
  LogPrintf(g_Log, "Using bass library %x\n", b.getVersion());
  if (!b.init(-1, 44100, 0, nullptr, nullptr)) {
    LogPrintf(g_Log, "Bass init FAILED with error: %d!\n", b.errorGetCode());
    return;
  }
  m_bBassUsable = true;
  if (!b.pluginLoad) {
    LogPrintf(g_Log, "Bass: no BASS_PluginLoad function found!\n");
    return;
  }
  // Each plugin adds file formats to streamCreateFile; one that is missing is logged and costs
  // just its formats.
  for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"}) {
    if (!b.pluginLoad(plugin, 0)) LogPrintf(g_Log, "Bass: FAILED to load %s with error: %d!\n", plugin, b.errorGetCode());
  }
}

// ---- Command queue ----------------------------------------------------------

void MusicCommandQueue::Push(MusicCommand command, int priority) {
  // A priority 1 command discards the priority 0 ones waiting before it: with PlayOnce and
  // VolumeFull queued, pushing Idle with 1 leaves Idle alone. When a priority 1 entry is already
  // in front nothing is removed, since the erase stops at the first nonzero priority.
  m_Entries.emplace_back(command, priority);
  if (priority == 1) {
    auto first = std::find_if(m_Entries.begin(), m_Entries.end(), [](const auto& e) { return e.second != 0; });
    m_Entries.erase(m_Entries.begin(), first);
    m_bInterrupted = true;
  }
}

MusicCommand MusicCommandQueue::Pop() {
  if (m_Entries.empty()) return MusicCommand::Stop;
  MusicCommand c = m_Entries.front().first;
  m_Entries.erase(m_Entries.begin());
  // The interrupt lasts as long as the next entry has priority 1, so the priority 0 commands
  // behind it wait their turn again.
  m_bInterrupted = !m_Entries.empty() && m_Entries.front().second == 1;
  return c;
}

// ---- Tracks -------------------------------------------------------------------

bool MusicTrack::Play(bool loop) {
  if (m_pSound) return SUCCEEDED(m_pSound->PlayBuffer(loop));
  if (m_pDirectShow) return m_pDirectShow->Play(loop);
  if (m_pOgg) return m_pOgg->Play(loop);
  if (m_BassStream && m_pBass) {
    // The stream was created without flags, so looping is set here at each start; the last
    // argument is the mask that confines the change to the loop bit.
    m_pBass->channelFlags(m_BassStream, loop ? kBassSampleLoop : 0, kBassSampleLoop);
    return m_pBass->channelPlay(m_BassStream, TRUE) != 0;
  }
  return false;
}

void MusicTrack::Stop() {
  if (m_pSound) m_pSound->StopBuffer();
  else if (m_pDirectShow) m_pDirectShow->Stop();
  else if (m_pOgg) m_pOgg->Stop();
  else if (m_BassStream && m_pBass) m_pBass->channelStop(m_BassStream);
}

void MusicTrack::SetVolume(int p) {
  // Maps 0..100 into the track's own range: with 20 to 80, p = 25 becomes 60 * 0.25 + 20 = 35, and
  // 0 becomes 20 rather than silence.
  if (m_MinVolume != 0 || m_MaxVolume != 100)
    p = static_cast<int>(static_cast<float>(m_MaxVolume - m_MinVolume) * (static_cast<float>(p) * 0.01f) +
                         static_cast<float>(m_MinVolume));
  m_Volume = p;
  ApplyVolume(p);
}

void MusicTrack::ApplyVolume(int p) {
  if (m_pSound) {
    m_pSound->SetVolume(p);
  } else if (m_pDirectShow) {
    m_pDirectShow->SetVolume(p);
  } else if (m_pOgg) {
    m_pOgg->SetVolume(p);
  } else if (m_BassStream && m_pBass) {
    // BASS takes 0..10000 here, so 35 becomes 3500. The setting holds for all BASS streams, not
    // for this one alone.
    if (!m_bBassMuted) m_pBass->setConfig(kBassConfigGvolStream, static_cast<DWORD>(p * 100));
    else m_SavedBassVolume = p * 100;
  }
}

void MusicTrack::ToggleMute() {
  if (m_pSound) {
    m_pSound->ToggleMute();
  } else if (m_pDirectShow) {
    m_pDirectShow->ToggleMute();
  } else if (m_pOgg) {
    m_pOgg->ToggleMute();
  } else if (m_BassStream && m_pBass) {
    if (!m_bBassMuted) {
      m_SavedBassVolume = static_cast<int>(m_pBass->getConfig(kBassConfigGvolStream));
      m_pBass->setConfig(kBassConfigGvolStream, 0);
      m_bBassMuted = true;
    } else {
      m_pBass->setConfig(kBassConfigGvolStream, static_cast<DWORD>(m_SavedBassVolume));
      m_bBassMuted = false;
    }
  }
}

bool MusicTrack::IsPlaying() {
  if (m_pSound) return m_pSound->IsPlaying();
  if (m_pDirectShow) return m_pDirectShow->IsPlaying();
  if (m_pOgg) return m_pOgg->IsPlaying();
  if (m_BassStream && m_pBass) return m_pBass->channelIsActive(m_BassStream) == kBassActivePlaying;
  return false;
}

float MusicTrack::GetPosition() {
  if (m_pSound) return 0.0f;
  if (m_pDirectShow) return m_pDirectShow->GetPosition();
  if (m_pOgg) return m_pOgg->GetPosition();
  if (m_BassStream && m_pBass) {
    uint64_t bytes = m_pBass->channelGetPosition(m_BassStream, 0);
    if (bytes == kBassNoPosition) return 0.0f;
    double s = m_pBass->channelBytes2Seconds(m_BassStream, bytes);
    return s > 0 ? static_cast<float>(s) : 0.0f;
  }
  return 0.0f;
}

float MusicTrack::GetDuration() {
  if (m_pSound) return m_pSound->GetDuration();
  if (m_pDirectShow) return m_pDirectShow->GetDuration();
  if (m_pOgg) return m_pOgg->GetDuration();
  if (m_BassStream && m_pBass) {
    uint64_t bytes = m_pBass->channelGetLength(m_BassStream, 0);
    if (bytes == kBassNoPosition) return 0.0f;
    double s = m_pBass->channelBytes2Seconds(m_BassStream, bytes);
    return s > 0 ? static_cast<float>(s) : 0.0f;
  }
  return 0.0f;
}

void MusicTrack::Release() {
  // Comes before the deletes so that the back end is still there to be stopped. A second Release
  // finds nothing to do, as the pointers and the stream handle are cleared.
  Stop();
  delete m_pSound;
  m_pSound = nullptr;
  delete m_pDirectShow;
  m_pDirectShow = nullptr;
  delete m_pOgg;
  m_pOgg = nullptr;
  if (m_BassStream && m_pBass) m_pBass->streamFree(m_BassStream);
  m_BassStream = 0;
}

// ---- Player -------------------------------------------------------------------

CMusicPlayer::CMusicPlayer() : m_FadeInClock(GetGlobalTimer()), m_FadeOutClock(GetGlobalTimer()) { LoadBass(); }

CMusicPlayer::~CMusicPlayer() {
  Stop(false);
  // The tracks go first: their Release calls channelStop and streamFree through pointers into the
  // library, which must not yet be freed or unloaded.
  for (MusicTrack* t : m_Tracks) {
    t->Release();
    delete t;
  }
  m_Tracks.clear();
  if (m_bBassUsable && m_pBass) m_pBass->free();
  if (m_hBass) FreeLibrary(m_hBass);
}

bool CMusicPlayer::AddTrack(const std::string& name, unsigned resourceId, int backEnd, int minVolume,
                            int maxVolume) {
  auto track = std::make_unique<MusicTrack>();
  bool made = false;
  if (m_bBassUsable) {
    HGLOBAL res;
    const BYTE* data;
    DWORD size;
    DWORD stream = 0;
    if (FindSoundResource(resourceId, name.c_str(), &res, &data, &size)) {
      if (!data) {
        LogPrintf(g_Log, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
        return false;
      }
      // BASS reads from this memory while the stream lives and makes no copy, so the resource data
      // has to stay in place.
      stream = m_pBass->streamCreateFile(TRUE, data, 0, size, 0);
    }
    if (!stream) stream = m_pBass->streamCreateFile(FALSE, name.c_str(), 0, 0, 0);
    if (stream) {
      track->SetBassStream(stream, m_pBass.get());
      made = true;
    } else {
      LogPrintf(g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", m_pBass->errorGetCode());
    }
  }
  if (!made) {
    // These back ends are used when BASS is unusable or could not open the track; a value other
    // than 1 or 2 is passed on to SoundObject::Create.
    if (backEnd == 1) {
      auto* ogg = new COggStream();
      // The track owns the object before it is initialised, so track->Release deletes it when a
      // step fails.
      track->SetOggStream(ogg);
      if (!ogg->Init() || !ogg->Open(resourceId, name.c_str())) {
        track->Release();
        return false;
      }
    } else if (backEnd == 2) {
      auto* ds = new DirectShowObject();
      track->SetDirectShowObject(ds);
      if (!ds->Init() || !ds->RenderFile(name)) {
        track->Release();
        return false;
      }
    } else {
      auto* s = new SoundObject();
      track->SetSoundObject(s);
      if (FAILED(s->Create(resourceId, name.c_str(), backEnd, false, false))) {
        track->Release();
        return false;
      }
    }
  }
  // The range must be set first, because SetVolume scales by it.
  track->SetVolumeRange(minVolume, maxVolume);
  track->SetVolume(0);
  m_Tracks.push_back(track.release());
  return true;
}

bool CMusicPlayer::AddTracksFromList(const std::string& listFile, int minVolume, int maxVolume) {
  MusicPlaylist list;
  if (!list.Load(listFile)) return false;
  for (unsigned i = 0; i < list.GetCount(); ++i) {
    std::string entry = list.Get(i);
    // The length test keeps size() - 3 from wrapping around for short names. theme.ogg gives 1,
    // theme.mp3 gives 2.
    int backEnd = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0 ? 1 : 2;
    AddTrack(entry, 0, backEnd, minVolume, maxVolume);
  }
  return true;
}

void CMusicPlayer::Play(bool loop, bool fade) {
  if (m_Tracks.empty()) {
    Update();
    return;
  }
  if (m_CurrentIndex == -1) m_CurrentIndex = 0;
  m_bLoop = loop;
  m_bFade = fade;
  using C = MusicCommand;
  // Drops what is still queued and breaks off the current wait or fade, so that the sequence
  // pushed next starts at once.
  m_Queue.Push(C::Idle, 1);
  std::vector<C> seq;
  // The sequences without loop end in NextTrack, which calls Play again for the following track,
  // so the list goes on by itself. The looped ones end without it and stay on this track.
  if (!loop && !fade) seq = {C::VolumeMin, C::PlayOnce, C::VolumeFull, C::WaitEnd, C::Stop, C::NextTrack};
  else if (loop && !fade) seq = {C::VolumeMin, C::PlayLooped, C::VolumeFull};
  else if (!loop && fade)
    seq = {C::VolumeMin, C::PlayOnce, C::FadeIn, C::VolumeFull, C::WaitFadePoint, C::FadeOut, C::VolumeMin, C::Stop,
           C::NextTrack};
  else seq = {C::VolumeMin, C::PlayLooped, C::FadeIn, C::VolumeFull, C::WaitFadePoint};
  for (C c : seq) m_Queue.Push(c, 0);
  Update();
}

void CMusicPlayer::Stop(bool fade) {
  if (m_CurrentCommand != MusicCommand::WaitEnd && m_CurrentCommand != MusicCommand::WaitFadePoint) return;
  m_Queue.Push(MusicCommand::Idle, 1);
  if (fade) {
    m_Queue.Push(MusicCommand::FadeOut, 0);
    // The fade's last step can fall short of the end, since Update sets no volume once the time is
    // up; this puts the exact low level in place.
    m_Queue.Push(MusicCommand::VolumeMin, 0);
  }
  m_Queue.Push(MusicCommand::Stop, 0);
  Update();
}

void CMusicPlayer::StopNow() {
  if (m_CurrentCommand == MusicCommand::WaitEnd || m_CurrentCommand == MusicCommand::WaitFadePoint) {
    m_Queue.Push(MusicCommand::Idle, 1);
    m_Queue.Push(MusicCommand::Stop, 0);
    Update();
  }
  m_FadeInClock.SetTime(0);
}

void CMusicPlayer::Next() {
  if (!m_Tracks.empty()) {
    if (m_CurrentIndex == -1) m_CurrentIndex = 0;
    m_bLoop = true;
    m_bFade = true;
    m_Queue.Push(MusicCommand::Idle, 1);
    MusicTrack* current = GetTrack(static_cast<unsigned>(m_CurrentIndex));
    if (current && current->IsPlaying()) Stop(true);
    // Pushed behind the commands queued by Stop(true), so the old track fades out and stops before
    // the index moves. With the queue then empty, NextTrack calls Play with the two flags set
    // above.
    m_Queue.Push(MusicCommand::NextTrack, 0);
  }
  Update();
}

void CMusicPlayer::SetVolume(int percent) {
  // Kept for VolumeFull and for the fades, which read it anew at each Update, so a change also
  // shifts a fade in progress.
  m_Volume = percent;
  if (MusicTrack* t = Active()) t->SetVolume(percent);
}

void CMusicPlayer::ToggleMute() {
  for (MusicTrack* t : m_Tracks) t->ToggleMute();
}

void CMusicPlayer::Execute(MusicCommand command) {
  using C = MusicCommand;
  // Commands done at once set m_CurrentCommand back to Idle so that Update takes the next. The
  // fades and waits stay current until Update finds them finished.
  m_CurrentCommand = command;
  MusicTrack* active = Active();
  switch (command) {
    case C::Stop:
      if (active) active->Stop();
      m_ActiveIndex = -1;
      m_CurrentCommand = C::Idle;
      break;
    case C::PlayOnce:
    case C::PlayLooped:
      m_ActiveIndex = m_CurrentIndex;
      if (MusicTrack* t = Active()) t->Play(command == C::PlayLooped);
      m_CurrentCommand = C::Idle;
      break;
    case C::VolumeMin:
      if (active) active->SetVolume(m_LowVolume);
      m_CurrentCommand = C::Idle;
      break;
    case C::VolumeFull:
      if (active) active->SetVolume(m_Volume);
      m_CurrentCommand = C::Idle;
      break;
    case C::FadeOut:
      m_FadeOutClock.SetTime(0);
      break;
    case C::FadeIn:
      m_FadeInClock.SetTime(0);
      break;
    case C::NextTrack:
      if (!m_Tracks.empty()) m_CurrentIndex = (m_CurrentIndex + 1) % static_cast<int>(m_Tracks.size());
      // Has to come before Play, whose nested Update may leave a fade or wait in m_CurrentCommand
      // that must not be overwritten.
      m_CurrentCommand = C::Idle;
      if (!m_Queue.HasCommands()) Play(m_bLoop, m_bFade);
      break;
    case C::WaitEnd:
    case C::WaitFadePoint:
      break;
    default:
      m_CurrentCommand = C::Idle;
      break;
  }
}

void CMusicPlayer::Update() {
  using C = MusicCommand;
  if (m_CurrentIndex == -1) return;
  for (;;) {
    // An interrupt passes over the test of m_CurrentCommand below, so a wait or fade does not hold
    // up the command.
    if (m_Queue.IsInterrupted()) {
      if (!m_Queue.HasCommands()) {
        if (MusicTrack* t = Active()) t->Stop();
        m_ActiveIndex = -1;
        m_CurrentCommand = C::Idle;
        m_Queue.ClearInterrupt();  // nothing left that could clear it
        continue;
      }
    } else if (m_CurrentCommand != C::Idle) {
      if (m_CurrentCommand == C::WaitEnd) {
        MusicTrack* t = Active();
        if (!t || !t->IsPlaying()) m_CurrentCommand = C::Idle;
      }
      // Leaves the loop even when the wait has just ended; the next command runs at the next
      // Update.
      break;
    } else if (!m_Queue.HasCommands()) {
      break;
    }
    Execute(m_Queue.Pop());
  }

  MusicTrack* active = Active();
  switch (m_CurrentCommand) {
    case C::WaitFadePoint:
      // With a track of 180 s and m_FadeOutTime 5 the wait ends past 175 s, leaving the fade-out
      // the rest of the track.
      if (!active || !active->IsPlaying() || active->GetPosition() > active->GetDuration() - m_FadeOutTime)
        m_CurrentCommand = C::Idle;
      break;
    case C::FadeIn:
      if (active) {
        double t = m_FadeInClock.GetTime();
        // k runs from 0 to 1: with m_LowVolume 0, m_Volume 80 and m_FadeInTime 4, t = 1 gives k =
        // 0.25 and volume 20.
        double k = t / m_FadeInTime;
        if (t < m_FadeInTime) active->SetVolume(static_cast<int>((1 - k) * m_LowVolume + k * m_Volume));
        else m_CurrentCommand = C::Idle;
      }
      break;
    case C::FadeOut:
      if (active) {
        double t = m_FadeOutClock.GetTime();
        // Here k runs from 1 to 0, so the fade starts from m_Volume whatever level the track had:
        // with m_LowVolume 0, m_Volume 80 and m_FadeOutTime 4, t = 3 gives 20.
        double k = 1 - t / m_FadeOutTime;
        if (t < m_FadeOutTime) active->SetVolume(static_cast<int>((1 - k) * m_LowVolume + k * m_Volume));
        else m_CurrentCommand = C::Idle;
      }
      break;
    default:
      break;
  }
}
