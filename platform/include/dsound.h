// DirectSound 8: devices, secondary buffers, 3D buffers and the listener.
#pragma once
#include "windows.h"
#include "mmsystem.h"
#include "unknwn.h"

#include <cfloat>

// Declares the DirectSound 8 API: result codes, flags, parameter records and COM interfaces for
// playing sound buffers and placing them in 3D space. DirectSoundCreate8 yields the device, whose
// cooperative level is set first; the device then makes buffers from a DSBUFFERDESC, and sample
// data goes in through Lock and Unlock before Play. The 3D and notification interfaces have ids of
// their own and are asked for through QueryInterface. The 3D setters take an apply argument, which
// lets several changes be held back and put into effect together by the listener.
typedef float D3DVALUE;
#if __has_include("d3d9types.h")
#include "d3d9types.h"
#else
// Stands in for the Direct3D type when d3d9types.h cannot be found; with that header present this
// copy must stay out, or the struct would be defined twice.
typedef struct _D3DVECTOR {
  float x;
  float y;
  float z;
} D3DVECTOR;
#endif
typedef D3DVECTOR* LPD3DVECTOR;
typedef const D3DVECTOR* LPCD3DVECTOR;
typedef const GUID* LPCGUID;

DEFINE_GUID(IID_IDirectSound, 0x279AFA83, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSoundBuffer, 0x279AFA85, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSound3DListener, 0x279AFA84, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSound3DBuffer, 0x279AFA86, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSound8, 0xC50A7E93, 0xF395, 0x4834, 0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66);
DEFINE_GUID(IID_IDirectSoundNotify, 0xB0210783, 0x89CD, 0x11D0, 0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16);
#define IID_IDirectSound3DListener8 IID_IDirectSound3DListener
#define IID_IDirectSound3DBuffer8 IID_IDirectSound3DBuffer
#define IID_IDirectSoundNotify8 IID_IDirectSoundNotify
DEFINE_GUID(DS3DALG_DEFAULT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

// Results.
#define _FACDS 0x878
// The base holds the failure bit and facility 0x878, and the code is ORed into the low 16 bits:
// DSERR_BUFFERLOST is 150, or 0x96, and gives 0x88780096.
#define MAKE_DSHRESULT(code) ((HRESULT)(0x88780000u | (code)))
#define DS_OK S_OK
// A success code, since the top bit is clear: SUCCEEDED accepts it although it differs from DS_OK,
// so comparing with DS_OK would treat it as an error.
#define DS_NO_VIRTUALIZATION ((HRESULT)0x0878000A)
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_CONTROLUNAVAIL MAKE_DSHRESULT(30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_DSHRESULT(70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_ALREADYINITIALIZED MAKE_DSHRESULT(130)
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110)
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_OTHERAPPHASPRIO MAKE_DSHRESULT(160)
#define DSERR_UNINITIALIZED MAKE_DSHRESULT(170)
#define DSERR_NOINTERFACE E_NOINTERFACE

// Cooperative levels.
#define DSSCL_NORMAL 0x00000001
// Levels are plain numbers, not flags; 3 is exclusive, not normal combined with priority.
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

// Buffer capabilities.
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
// DirectSound wants the CTRL bits at creation: a buffer made without DSBCAPS_CTRLVOLUME answers
// SetVolume with DSERR_CONTROLUNAVAIL, and one made without DSBCAPS_CTRL3D has no 3D interface.
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001
#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
// Status and play flags are separate sets: looping is 0x4 in a status but 0x1 in a call to Play,
// and 0x1 in a status means playing.
#define DSBSTATUS_LOOPING 0x00000004
#define DSBSTATUS_LOCHARDWARE 0x00000008
#define DSBSTATUS_LOCSOFTWARE 0x00000010
#define DSBSTATUS_TERMINATED 0x00000020
#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000
// Pan and volume are in hundredths of a decibel. -10000 turns the right channel down by 100 dB,
// and 10000 does the same to the left.
#define DSBPAN_LEFT -10000
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN -10000
#define DSBVOLUME_MAX 0
#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF
// Takes the place of a byte offset to ask for a signal when play stops; it exceeds DSBSIZE_MAX, so
// it cannot be mistaken for a position in a buffer.
#define DSBPN_OFFSETSTOP 0xFFFFFFFF

// Device capabilities.
#define DSCAPS_PRIMARYMONO 0x00000001
#define DSCAPS_PRIMARYSTEREO 0x00000002
#define DSCAPS_PRIMARY8BIT 0x00000004
#define DSCAPS_PRIMARY16BIT 0x00000008
#define DSCAPS_CONTINUOUSRATE 0x00000010
#define DSCAPS_EMULDRIVER 0x00000020
#define DSCAPS_CERTIFIED 0x00000040
#define DSCAPS_SECONDARYMONO 0x00000100
#define DSCAPS_SECONDARYSTEREO 0x00000200
#define DSCAPS_SECONDARY8BIT 0x00000400
#define DSCAPS_SECONDARY16BIT 0x00000800

// Speaker configuration.
#define DSSPEAKER_DIRECTOUT 0x00000000
#define DSSPEAKER_HEADPHONE 0x00000001
#define DSSPEAKER_MONO 0x00000002
#define DSSPEAKER_QUAD 0x00000003
#define DSSPEAKER_STEREO 0x00000004
#define DSSPEAKER_SURROUND 0x00000005
#define DSSPEAKER_5POINT1 0x00000006
#define DSSPEAKER_7POINT1 0x00000007
#define DSSPEAKER_GEOMETRY_MIN 0x00000005
#define DSSPEAKER_GEOMETRY_NARROW 0x0000000A
#define DSSPEAKER_GEOMETRY_WIDE 0x00000014
#define DSSPEAKER_GEOMETRY_MAX 0x000000B4
// Packs the layout in the low byte and the geometry in bits 16 to 23: stereo with wide geometry is
// 4 and 0x14, giving 0x00140004, and the two macros below take it apart again. The BYTE casts drop
// higher bits of either argument.
#define DSSPEAKER_COMBINED(c, g) ((DWORD)(((BYTE)(c)) | ((DWORD)((BYTE)(g))) << 16))
#define DSSPEAKER_CONFIG(a) ((BYTE)(a))
#define DSSPEAKER_GEOMETRY(a) ((BYTE)(((DWORD)(a) >> 16) & 0x00FF))

// 3D.
#define DS3D_IMMEDIATE 0x00000000
// Held back until IDirectSound3DListener::CommitDeferredSettings, so that position, velocity and
// orientation can change as one step rather than with a recalculation for each call.
#define DS3D_DEFERRED 0x00000001
#define DS3DMODE_NORMAL 0x00000000
#define DS3DMODE_HEADRELATIVE 0x00000001
#define DS3DMODE_DISABLE 0x00000002
#define DS3D_MINDISTANCEFACTOR FLT_MIN
#define DS3D_MAXDISTANCEFACTOR FLT_MAX
#define DS3D_DEFAULTDISTANCEFACTOR 1.0f
#define DS3D_MINROLLOFFFACTOR 0.0f
#define DS3D_MAXROLLOFFFACTOR 10.0f
#define DS3D_DEFAULTROLLOFFFACTOR 1.0f
#define DS3D_MINDOPPLERFACTOR 0.0f
#define DS3D_MAXDOPPLERFACTOR 10.0f
#define DS3D_DEFAULTDOPPLERFACTOR 1.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f
#define DS3D_MINCONEANGLE 0
#define DS3D_MAXCONEANGLE 360
// A full circle for both angles leaves no outside region, so a buffer sounds the same from any
// direction until the cone is narrowed.
#define DS3D_DEFAULTCONEANGLE 360
#define DS3D_DEFAULTCONEOUTSIDEVOLUME DSBVOLUME_MAX

typedef struct _DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;
typedef const DSCAPS* LPCDSCAPS;

typedef struct _DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;
typedef const DSBCAPS* LPCDSBCAPS;

typedef struct _DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  // Describes the samples of a secondary buffer; for a primary buffer DirectSound requires null
  // here and zero in dwBufferBytes. The pointer makes the record 36 bytes on 32-bit systems and 40
  // on 64-bit ones, so set dwSize with sizeof.
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

typedef struct _DS3DBUFFER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  // Cone angles are in degrees, and the inside angle may not exceed the outside one. Between them
  // the volume slides from full to lConeOutsideVolume.
  DWORD dwInsideConeAngle;
  DWORD dwOutsideConeAngle;
  D3DVECTOR vConeOrientation;
  LONG lConeOutsideVolume;
  // Closer than this the sound grows no louder; beyond it, with a rolloff factor of 1, each
  // doubling of the distance halves the amplitude until flMaxDistance.
  D3DVALUE flMinDistance;
  D3DVALUE flMaxDistance;
  DWORD dwMode;
} DS3DBUFFER, *LPDS3DBUFFER;
typedef const DS3DBUFFER* LPCDS3DBUFFER;

typedef struct _DS3DLISTENER {
  // DS3DLISTENER and DS3DBUFFER are both 64 bytes, so dwSize cannot reveal that the wrong one was
  // passed.
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  D3DVECTOR vOrientFront;
  D3DVECTOR vOrientTop;
  D3DVALUE flDistanceFactor;
  D3DVALUE flRolloffFactor;
  D3DVALUE flDopplerFactor;
} DS3DLISTENER, *LPDS3DLISTENER;
typedef const DS3DLISTENER* LPCDS3DLISTENER;

typedef struct _DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
} DSBPOSITIONNOTIFY, *LPDSBPOSITIONNOTIFY;
typedef const DSBPOSITIONNOTIFY* LPCDSBPOSITIONNOTIFY;

struct IDirectSoundBuffer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) = 0;
  // The struct keyword also introduces the name IDirectSound, which is not defined until further
  // down.
  virtual HRESULT STDMETHODCALLTYPE Initialize(struct IDirectSound* ds, LPCDSBUFFERDESC desc) = 0;
  // The buffer is circular, so a range can come back in two pieces. Locking 400 bytes at offset
  // 800 of a 1000-byte buffer gives 200 at ptr1 and 200 at ptr2, the start of the buffer; with no
  // wrap ptr2 is null and bytes2 zero.
  virtual HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1,
                                         LPVOID* ptr2, LPDWORD bytes2, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPan(LONG pan) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) = 0;
  // Leaves the position where it is, so a later Play resumes there; SetCurrentPosition(0) rewinds.
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;
  // Regains the memory after DSERR_BUFFERLOST but not its contents; the samples have to be written
  // again.
  virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;
typedef IDirectSoundBuffer IDirectSoundBuffer8;
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER8;

struct IDirectSound : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                                      LPUNKNOWN outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) = 0;
  // The duplicate plays the same sample memory, so writing to one buffer changes the sound of
  // both, while position, volume and the like are separate.
  virtual HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                         LPDIRECTSOUNDBUFFER* duplicate) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) = 0;
};
// Adds its method after the inherited slots, so an IDirectSound8 pointer works wherever an
// IDirectSound pointer is expected.
struct IDirectSound8 : public IDirectSound {
  virtual HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) = 0;
};
typedef IDirectSound* LPDIRECTSOUND;
typedef IDirectSound8* LPDIRECTSOUND8;

struct IDirectSound3DListener : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER params) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* velocity) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER params, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE fx, D3DVALUE fy, D3DVALUE fz, D3DVALUE tx,
                                                   D3DVALUE ty, D3DVALUE tz, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  // Puts into effect what was set with DS3D_DEFERRED, on the 3D buffers as well as on the listener
  // itself.
  virtual HRESULT STDMETHODCALLTYPE CommitDeferredSettings() = 0;
};
typedef IDirectSound3DListener IDirectSound3DListener8;
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER;
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER8;

struct IDirectSound3DBuffer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER params) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR* orientation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE* distance) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE* distance) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* velocity) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER params, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
};
typedef IDirectSound3DBuffer IDirectSound3DBuffer8;
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER;
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER8;

struct IDirectSoundNotify : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;
};
typedef IDirectSoundNotify IDirectSoundNotify8;
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY8;

// Returning FALSE ends the enumeration early. DirectSound reports the primary driver with a null
// guid, so test the pointer before copying from it.
typedef BOOL(CALLBACK* LPDSENUMCALLBACKA)(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context);

HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds, LPUNKNOWN outer);
HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);
// Maps the plain name to the ANSI version whether or not UNICODE is defined, so callbacks take
// LPCSTR text.
#define DirectSoundEnumerate DirectSoundEnumerateA
