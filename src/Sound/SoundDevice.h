// The one DirectSound device of the player, its primary buffer and listener.
#pragma once
#include <dsound.h>

#include <string>

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;
extern DS3DLISTENER g_ListenerParams;
extern float g_ListenerPosition[3];
extern LONG g_PrimaryVolume;
extern bool g_bPrimaryMuted;
extern DSCAPS g_DSCaps;

HRESULT InitDirectSound(HWND window);
HRESULT ReleaseDirectSound();
IDirectSound8* GetDirectSound();
HRESULT SetDistanceFactor(float metresPerUnit);
HRESULT SetRolloffFactor(float factor);
float GetDistanceFactor();
// Vectors in scene axes (z up).
HRESULT SetListenerParameters(const D3DVECTOR& position, const D3DVECTOR& velocity, const D3DVECTOR& front,
                              const D3DVECTOR& top, float dopplerFactor);
void ToggleMasterMute();
DSCAPS* GetSoundDeviceBufferCaps(DSCAPS* out);
std::string GetSoundDeviceSpeakerConfig();
// The speaker text for a configuration value.
std::string SpeakerConfigText(DWORD config);

// Scene axes (z up) to DirectSound axes (y up) and back: y and z exchanged.
inline D3DVECTOR SwapYZ(const D3DVECTOR& v) { return {v.x, v.z, v.y}; }
