// Access to the software mixer behind DirectSound for tests and benchmarks.
#pragma once
#include <dsound.h>

#include <cstdint>

// Devices created while this is on open no audio device; their output is
// produced only by QmDSoundRender, so a caller controls the clock exactly.
void QmDSoundSetManualOutput(bool manual);

// Mixes `frames` stereo 16-bit frames of the device's output into `out`.
void QmDSoundRender(IDirectSound8* device, int16_t* out, uint32_t frames);

// Called after every mixed block with the frames that went to the speakers
// (on the audio thread for a real device). Null removes the tap.
typedef void (*QmDSoundTap)(const int16_t* frames, uint32_t count, void* context);
void QmDSoundSetTap(IDirectSound8* device, QmDSoundTap tap, void* context);

// The device other players of this process share (the DirectShow graph):
// the most recently created live device, AddRef'd, or a new one. Null when
// no device can be created.
IDirectSound8* QmDSoundAcquireShared();
