// DirectDraw 7 as far as the system's surface helpers use it. The library is
// absent on this platform: DirectDrawCreateEx fails and no device is ever
// enumerated, so callers take their paths without DirectDraw.
#pragma once
#include <unknwn.h>
#include <windows.h>

#ifndef MAKEFOURCC
// Supplies the DirectDraw 7 constants, records and interfaces that surface code needs in order to
// compile. Such code obtains an IDirectDraw7, describes a surface in a DDSURFACEDESC2, receives an
// IDirectDrawSurface7 and then locks, fills or flips it. Many of the records begin with dwSize,
// the record's own size, and some have a dwFlags that marks which members hold data. The overlay
// and flipping methods come with default bodies, so an implementer can leave them out.
#define MAKEFOURCC(c0, c1, c2, c3) \
  ((DWORD)(BYTE)(c0) | ((DWORD)(BYTE)(c1) << 8) | ((DWORD)(BYTE)(c2) << 16) | ((DWORD)(BYTE)(c3) << 24))
#endif

#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_NODIRECTDRAWHW ((HRESULT)0x887601FFL)

// Capability bits.
#define DDCAPS_ALIGNBOUNDARYDEST 0x00000002
// The prefix names the DDCAPS field that a bit belongs to, and values repeat between fields: 0x10
// is DDCAPS_ALIGNSIZESRC in dwCaps but DDCKEYCAPS_DESTOVERLAY in dwCKeyCaps.
#define DDCAPS_ALIGNSIZEDEST 0x00000004
#define DDCAPS_ALIGNBOUNDARYSRC 0x00000008
#define DDCAPS_ALIGNSIZESRC 0x00000010
#define DDCAPS_OVERLAY 0x00000800
#define DDCAPS_OVERLAYSTRETCH 0x00004000
#define DDCAPS2_COLORCONTROLOVERLAY 0x00000040
#define DDCAPS2_COPYFOURCC 0x00008000
#define DDCKEYCAPS_DESTOVERLAY 0x00000010
#define DDCKEYCAPS_SRCOVERLAY 0x00002000

// Surface description.
#define DDSD_CAPS 0x00000001
// DDSD_ bits go in DDSURFACEDESC2::dwFlags and mark the members that are filled in; a description
// with caps, height, width and pixel format has 0x1007.
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_MIPMAPCOUNT 0x00020000
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_3DDEVICE 0x00002000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_MIPMAP 0x00400000

#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040

#define DDBLT_COLORFILL 0x00000400
#define DDBLT_WAIT 0x01000000
// Not interchangeable with DDBLT_WAIT: the wait bit is 0x01000000 for a blit and 0x00000001 for a
// lock or a flip.
#define DDLOCK_WAIT 0x00000001
#define DDLOCK_WRITEONLY 0x00000020
#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001

#define DDCOLOR_BRIGHTNESS 0x00000001
#define DDCOLOR_CONTRAST 0x00000002
#define DDCOLOR_HUE 0x00000004
#define DDCOLOR_SATURATION 0x00000008
#define DDCOLOR_SHARPNESS 0x00000010
#define DDCOLOR_GAMMA 0x00000020

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  // Holds data when dwFlags has DDPF_FOURCC. MAKEFOURCC puts the first character in the lowest
  // byte, so 'Y','U','Y','2' gives 0x32595559; its BYTE casts stop a negative char from setting
  // the higher bits.
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  // With DDPF_RGB the masks locate each channel within a pixel; a 16-bit 5-6-5 format has 0xF800,
  // 0x07E0 and 0x001F.
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS;

typedef struct _DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
} DDSCAPS2;

typedef struct _DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY;

typedef struct _DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  // The distance in bytes from one row to the next; it can exceed the width times the pixel size,
  // so step through rows with it.
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwMipMapCount;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  // Lies at offset 40 on 64-bit systems, after 4 bytes of padding, and at 36 on 32-bit ones; with
  // the tail padding this explains 136 against 124 bytes. The address is good between Lock and
  // Unlock.
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

typedef struct _DDCAPS_DX7 {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwAlphaBltConstBitDepths;
  DWORD dwAlphaBltPixelBitDepths;
  DWORD dwAlphaBltSurfaceBitDepths;
  DWORD dwAlphaOverlayConstBitDepths;
  DWORD dwAlphaOverlayPixelBitDepths;
  DWORD dwAlphaOverlaySurfaceBitDepths;
  DWORD dwZBufferBitDepths;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  // A bitmap with one bit for each of the 256 raster operations, 8 x 32.
  DWORD dwRops[8];
  DDSCAPS ddsOldCaps;
  // Stretch factors are scaled by 1000, so 1000 means no stretching.
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwMinLiveVideoStretch;
  DWORD dwMaxLiveVideoStretch;
  DWORD dwMinHwCodecStretch;
  DWORD dwMaxHwCodecStretch;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwReserved3;
  DWORD dwSVBCaps;
  DWORD dwSVBCKeyCaps;
  DWORD dwSVBFXCaps;
  DWORD dwSVBRops[8];
  DWORD dwVSBCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwVSBFXCaps;
  DWORD dwVSBRops[8];
  DWORD dwSSBCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwSSBFXCaps;
  DWORD dwSSBRops[8];
  DWORD dwMaxVideoPorts;
  DWORD dwCurrVideoPorts;
  DWORD dwSVBCaps2;
  DWORD dwNLVBCaps;
  DWORD dwNLVBCaps2;
  DWORD dwNLVBCKeyCaps;
  DWORD dwNLVBFXCaps;
  DWORD dwNLVBRops[8];
  DDSCAPS2 ddsCaps;
} DDCAPS_DX7, DDCAPS, *LPDDCAPS;

typedef struct _DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  // A raw pixel value in the destination surface's format, read when DDBLT_COLORFILL is set: white
  // is 0xFFFF on a 5-6-5 surface, not 0xFFFFFF.
  DWORD dwFillColor;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

typedef struct _DDCOLORCONTROL {
  DWORD dwSize;
  DWORD dwFlags;
  LONG lBrightness;
  LONG lContrast;
  LONG lHue;
  LONG lSaturation;
  LONG lSharpness;
  LONG lGamma;
  LONG lColorEnable;
  DWORD dwReserved1;
} DDCOLORCONTROL, *LPDDCOLORCONTROL;

// The surface description holds a pointer: 124 bytes on 32-bit systems.
static_assert(sizeof(DDPIXELFORMAT) == 32 && sizeof(DDSURFACEDESC2) == (sizeof(void*) == 4 ? 124 : 136) &&
                  sizeof(DDCAPS) == 380 &&
                  sizeof(DDBLTFX) == 100 && sizeof(DDCOLORCONTROL) == 40,
              "DirectDraw record sizes");

// Overlays, flipping and lost surfaces (the wallpaper's overlay renderer).
#define DDERR_SURFACELOST ((HRESULT)0x887601C2L)
#define DDSCL_NORMAL 0x00000008
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDFLIP_WAIT 0x00000001
// Takes the destination colour key from DDOVERLAYFX::dckDestColorkey in place of the one set on
// the surface.
#define DDOVER_KEYDESTOVERRIDE 0x00000800
#define DDOVER_SHOW 0x00004000
typedef struct _DDOVERLAYFX {
  DWORD dwSize;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  DDCOLORKEY dckDestColorkey;
  DDCOLORKEY dckSrcColorkey;
  DWORD dwDDFX;
  DWORD dwFlags;
} DDOVERLAYFX, *LPDDOVERLAYFX;
DEFINE_GUID(IID_IDirectDraw7, 0x15E65EC0, 0x3B9C, 0x11D2, 0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B);

// The methods without a body must be supplied by an implementer; the rest fall back to the
// defaults here. Slots follow the order of declaration, so caller and implementer have to be
// compiled against the same list.
struct IDirectDrawSurface7 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                                        LPDDBLTFX fx) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2 desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Lock(RECT* rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock(RECT* rect) = 0;
  // Overlay and flipping calls; a surface that has none answers DDERR_UNSUPPORTED.
  virtual HRESULT STDMETHODCALLTYPE IsLost() { return DD_OK; }
  // With the default IsLost a surface does not count as lost, so a caller that tests first does
  // not come here.
  virtual HRESULT STDMETHODCALLTYPE Restore() { return DDERR_UNSUPPORTED; }
  virtual HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface7*, DWORD) { return DDERR_UNSUPPORTED; }
  virtual HRESULT STDMETHODCALLTYPE GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** attached) {
    // Clears the out pointer before failing, so a caller that looks at the pointer rather than the
    // result finds null; a null argument is accepted.
    if (attached) *attached = nullptr;
    return DDERR_UNSUPPORTED;
  }
  virtual HRESULT STDMETHODCALLTYPE UpdateOverlay(RECT*, IDirectDrawSurface7*, RECT*, DWORD, LPDDOVERLAYFX) {
    return DDERR_UNSUPPORTED;
  }
};
typedef IDirectDrawSurface7* LPDIRECTDRAWSURFACE7;

struct IDirectDraw7 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* surface,
                                                  IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) { return DDERR_UNSUPPORTED; }
};
typedef IDirectDraw7* LPDIRECTDRAW7;

struct IDirectDrawColorControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetColorControls(LPDDCOLORCONTROL controls) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorControls(LPDDCOLORCONTROL controls) = 0;
};
typedef IDirectDrawColorControl* LPDIRECTDRAWCOLORCONTROL;

typedef BOOL(WINAPI* LPDDENUMCALLBACKEXA)(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context,
                                          HMONITOR monitor);

// Always DDERR_NODIRECTDRAWHW here.
HRESULT WINAPI DirectDrawCreateEx(GUID* guid, LPVOID* directDraw, REFIID iid, IUnknown* outer);
// With nothing to enumerate the callback does not run, so results it would store through context
// need a starting value beforehand.
HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags);
