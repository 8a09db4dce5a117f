/*
 * Sets up DirectSound for the program and keeps the device, the primary buffer and the 3D listener
 * in globals. InitDirectSound creates them in that order, as each comes from the one before, and
 * ReleaseDirectSound takes them down again. The listener setters work on a cached parameter block
 * that mirrors the device, so a full update can be sent in one call. The remaining functions mute
 * the primary buffer and turn device capabilities and speaker setup into log text.
 */
#include "Sound/SoundDevice.h"

#include <dxerr.h>
#include <objbase.h>

#include "Utils/Log.h"

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;
DS3DLISTENER g_ListenerParams = {sizeof(DS3DLISTENER), {}, {}, {}, {}, 0, 0, 0};
// The position in the caller's own axis order, while g_ListenerParams holds it after SwapYZ.
float g_ListenerPosition[3] = {0, 0, 0};
// The level that unmuting restores, in hundredths of a decibel, where 0 is full volume. It is read
// once at the end of InitDirectSound.
LONG g_PrimaryVolume = 0;
bool g_bPrimaryMuted = false;
DSCAPS g_DSCaps = {sizeof(DSCAPS), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

BOOL CALLBACK EnumDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID) {
  LogPrintf(g_Log, " Sound device: %s\n", description ? description : "");
  LogPrintf(g_Log, " Device module: %s\n", module ? module : "");
  // TRUE asks DirectSound to go on to the next device; FALSE would end the listing after the
  // first.
  return TRUE;
}

}  // namespace

// Any failure returns at once and leaves the objects made so far in their globals.
// ReleaseDirectSound tests each one, so it can also clear up after a partial start.
HRESULT InitDirectSound(HWND window) {
  HRESULT hr = CoInitialize(nullptr);
  // COM already being initialised on this thread is reported as S_FALSE, which is not a failure
  // and passes this test.
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  InitDirectSound error: CoInitialize returned %s\n", DXGetErrorStringA(hr));
    return hr;
  }
  DirectSoundEnumerateA(EnumDevice, nullptr);
  // The null device id picks the system's default playback device.
  hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
  if (FAILED(hr)) {
    g_pDS = nullptr;
    LogPrintf(g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", DXGetErrorStringA(hr));
    return hr;
  }
  DSCAPS caps;
  g_DSCaps = *GetSoundDeviceBufferCaps(&caps);
  LogPrintf(g_Log, " Sound device parameters:\n");
  if (caps.dwFlags & DSCAPS_EMULDRIVER) LogPrintf(g_Log, "  is being emulated through the waveform-audio functions\n");
  if (caps.dwFlags & DSCAPS_PRIMARY16BIT) LogPrintf(g_Log, "  supports primary sound buffers with 16-bit samples\n");
  if (caps.dwFlags & DSCAPS_PRIMARYSTEREO) LogPrintf(g_Log, "  supports stereo primary buffers\n");
  if (caps.dwFlags & DSCAPS_SECONDARY16BIT)
    LogPrintf(g_Log, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n");
  if (caps.dwFlags & DSCAPS_SECONDARYSTEREO) LogPrintf(g_Log, "  supports hardware-mixed stereo secondary buffers\n");
  LogPrintf(g_Log, "  supports sample rates from %u Hz to %u Hz\n", caps.dwMinSecondarySampleRate,
            caps.dwMaxSecondarySampleRate);
  LogPrintf(g_Log, "  number of unallocated static buffers %u\n", caps.dwFreeHwMixingStaticBuffers);
  LogPrintf(g_Log, "  maximum number of static buffers %u\n", caps.dwMaxHwMixingStaticBuffers);
  LogPrintf(g_Log, "  number of unallocated 3-D buffers %u\n", caps.dwFreeHw3DStaticBuffers);
  LogPrintf(g_Log, "  maximum number of static 3-D buffers %u\n", caps.dwMaxHw3DStaticBuffers);
  LogPrintf(g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

  // Priority level is needed for the SetFormat call on the primary buffer further down.
  hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", DXGetErrorStringA(hr));
    return hr;
  }
  // The zeroed size and format pointer are required for a primary buffer, whose format is set
  // separately.
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
              DXGetErrorStringA(hr));
    // Second try without volume control, so that 3D sound still works on a device that refuses it.
    // ToggleMasterMute then has no volume control to act on.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr)) {
      g_pDSBPrimary = nullptr;
      LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", DXGetErrorStringA(hr));
      return hr;
    }
  }
  // The listener interface is available only from a primary buffer created with DSBCAPS_CTRL3D,
  // which is why both attempts above ask for it.
  hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
  if (FAILED(hr)) {
    g_pDSListener = nullptr;
    LogPrintf(g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
              DXGetErrorStringA(hr));
    return hr;
  }
  g_ListenerParams.dwSize = sizeof(DS3DLISTENER);
  // Fills the cache with the device's current values, so a later full update does not overwrite
  // untouched fields with zeros.
  g_pDSListener->GetAllParameters(&g_ListenerParams);
  g_ListenerPosition[0] = g_ListenerPosition[1] = g_ListenerPosition[2] = 0.0f;

  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 44100;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 4;
  // The fields depend on each other: 2 channels of 16 bits make 4 bytes per frame, and 44100
  // frames make 176400 bytes per second. Changing one means changing the others.
  wfx.nAvgBytesPerSec = 176400;
  hr = g_pDSBPrimary->SetFormat(&wfx);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  InitDirectSound error: SetFormat returned %s\n", DXGetErrorStringA(hr));
    return hr;
  }
  g_pDSBPrimary->GetVolume(&g_PrimaryVolume);
  return 0;
}

HRESULT ReleaseDirectSound() {
  // The volume is put back while the primary buffer still exists.
  if (g_bPrimaryMuted && g_pDSBPrimary) {
    g_pDSBPrimary->SetVolume(g_PrimaryVolume);
    g_bPrimaryMuted = false;
  }
  LogPrintf(g_Log, " Release g_pDSBPrimary\n");
  if (g_pDSBPrimary) {
    g_pDSBPrimary->Release();
    g_pDSBPrimary = nullptr;
  }
  LogPrintf(g_Log, " Release g_pDSListener\n");
  if (g_pDSListener) {
    g_pDSListener->Release();
    g_pDSListener = nullptr;
  }
  LogPrintf(g_Log, " Release g_pDS\n");
  if (g_pDS) {
    g_pDS->Release();
    g_pDS = nullptr;
  }
  // Comes last, after every COM object above has been released.
  CoUninitialize();
  return 0;
}

IDirectSound8* GetDirectSound() { return g_pDS; }

HRESULT SetDistanceFactor(float f) {
  if (!g_pDSListener) return E_FAIL;
  HRESULT hr = g_pDSListener->SetDistanceFactor(f, DS3D_IMMEDIATE);
  if (FAILED(hr)) LogPrintf(g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", DXGetErrorStringA(hr));
  // The cache has to follow, or the next SetListenerParameters, which sends the whole block, would
  // put the old factor back.
  g_ListenerParams.flDistanceFactor = f;
  return hr;
}

HRESULT SetRolloffFactor(float f) {
  if (!g_pDSListener) return E_FAIL;
  HRESULT hr = g_pDSListener->SetRolloffFactor(f, DS3D_IMMEDIATE);
  if (FAILED(hr)) LogPrintf(g_Log, "  SetRolloffFactor error: SetRolloffFactor returned %s\n", DXGetErrorStringA(hr));
  g_ListenerParams.flRolloffFactor = f;
  return hr;
}

// Asks the device rather than the cache. 0 stands for no listener or a failed call.
float GetDistanceFactor() {
  if (!g_pDSListener) return 0.0f;
  D3DVALUE f = 0;
  HRESULT hr = g_pDSListener->GetDistanceFactor(&f);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", DXGetErrorStringA(hr));
    return 0.0f;
  }
  return f;
}

// Updates the cache even without a listener and only then reports E_FAIL. The distance and rolloff
// factors go along in the block with their cached values.
HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor) {
  g_ListenerPosition[0] = position.x;
  g_ListenerPosition[1] = position.y;
  g_ListenerPosition[2] = position.z;
  g_ListenerParams.vPosition = SwapYZ(position);
  g_ListenerParams.vVelocity = SwapYZ(velocity);
  g_ListenerParams.vOrientFront = SwapYZ(front);
  g_ListenerParams.vOrientTop = SwapYZ(top);
  g_ListenerParams.flDopplerFactor = dopplerFactor;
  if (!g_pDSListener) return E_FAIL;
  return g_pDSListener->SetAllParameters(&g_ListenerParams, DS3D_IMMEDIATE);
}

// Mutes by setting DirectSound's minimum of -10000 and restores the volume read at start-up, not
// the level at the moment of muting.
void ToggleMasterMute() {
  if (!g_pDSBPrimary) return;
  if (g_bPrimaryMuted) {
    g_pDSBPrimary->SetVolume(g_PrimaryVolume);
    g_bPrimaryMuted = false;
  } else {
    g_pDSBPrimary->SetVolume(-10000);
    g_bPrimaryMuted = true;
  }
}

DSCAPS* GetSoundDeviceBufferCaps(DSCAPS* out) {
  std::memset(out, 0, sizeof(DSCAPS));
  // DirectSound checks this size field and rejects the call if it is not set. Without a device the
  // caller gets a block that is zero apart from the size.
  out->dwSize = sizeof(DSCAPS);
  if (g_pDS) {
    HRESULT hr = g_pDS->GetCaps(out);
    if (FAILED(hr)) LogPrintf(g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DXGetErrorStringA(hr));
  }
  return out;
}

std::string SpeakerConfigText(DWORD config) {
  // The value packs two things: the speaker type in the low byte and, for stereo, the arc in
  // degrees in the third byte. 0x000A0004 is therefore stereo with an arc of 10 degrees.
  switch (DSSPEAKER_CONFIG(config)) {
    case DSSPEAKER_DIRECTOUT:
      return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
      return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
      return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
      return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO: {
      std::string text = "The audio is played through stereo speakers.\n";
      switch (DSSPEAKER_GEOMETRY(config)) {
        case 5: text += "The speakers are directed over an arc of 5 degrees."; break;
        case 10: text += "The speakers are directed over an arc of 10 degrees."; break;
        case 20: text += "The speakers are directed over an arc of 20 degrees."; break;
        case 180: text += "The speakers are directed over an arc of 180 degrees."; break;
        // Any other arc leaves just the first sentence, with its line break.
        default: break;
      }
      return text;
    }
    case DSSPEAKER_SURROUND:
      return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
      return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
      return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
      return "unknown speaker config";
  }
}

std::string GetSoundDeviceSpeakerConfig() {
  if (!g_pDS) return "unknown speaker config";
  DWORD config = 0;
  HRESULT hr = g_pDS->GetSpeakerConfig(&config);
  if (FAILED(hr)) {
    LogPrintf(g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", DXGetErrorStringA(hr));
    return "unknown speaker config";
  }
  return SpeakerConfigText(config);
}
