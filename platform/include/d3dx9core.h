// D3DX 9 core: shared constants, error codes and the ID3DXBuffer blob.
#pragma once

#include <cfloat>

#include "d3d9.h"
#include "unknwn.h"

// ---- Shared constants -------------------------------------------------------
#define D3DX_DEFAULT ((UINT)-1)
// These sentinels sit at the very top of the unsigned range (-2 becomes 0xFFFFFFFE, -3 becomes
// 0xFFFFFFFD), so no realistic width, height or level count collides with them.
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_DEFAULT_FLOAT FLT_MAX
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

// The five low values are alternatives, not flags: POINT | NONE is 3, which is LINEAR. Pick
// exactly one, then OR in the modifiers from bit 16 upwards.
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (1 << 19)
#define D3DX_FILTER_DITHER_DIFFUSION (2 << 19)
#define D3DX_FILTER_SRGB_IN (1 << 21)
#define D3DX_FILTER_SRGB_OUT (2 << 21)
#define D3DX_FILTER_SRGB (3 << 21)

#define D3DX_SKIP_DDS_MIP_LEVELS_MASK 0x1F
#define D3DX_SKIP_DDS_MIP_LEVELS_SHIFT 26
// Packs the level count into bits 26 to 30 above the filter. D3DX_DEFAULT has every bit set and
// would swallow the count, so it is replaced by the box filter first: 2 levels with the default
// give (2 << 26) | 5, or 0x08000005. A count above 31 is cut to its low five bits.
#define D3DX_SKIP_DDS_MIP_LEVELS(levels, filter) \
  ((((levels) & D3DX_SKIP_DDS_MIP_LEVELS_MASK) << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) | ((filter) == D3DX_DEFAULT ? D3DX_FILTER_BOX : (filter)))

// ---- Error codes (facility 0x876) -------------------------------------------
#ifndef MAKE_DDHRESULT
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, 0x876, code)
#endif
// The severity bit is 1, so FAILED() is true for each of these codes; 2900 is 0xB54, which makes
// this one 0x88760B54.
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_DDHRESULT(2900)
#define D3DXERR_INVALIDMESH MAKE_DDHRESULT(2901)
#define D3DXERR_CANNOTATTRSORT MAKE_DDHRESULT(2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_DDHRESULT(2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_DDHRESULT(2904)
#define D3DXERR_INVALIDDATA MAKE_DDHRESULT(2905)
#define D3DXERR_LOADEDMESHHASNODATA MAKE_DDHRESULT(2906)
#define D3DXERR_DUPLICATENAMEDFRAGMENT MAKE_DDHRESULT(2907)
#define D3DXERR_CANNOTREMOVELASTITEM MAKE_DDHRESULT(2908)

// ---- ID3DXBuffer: a reference-counted block of bytes ------------------------
// {8BA5FB08-5195-40E2-AC58-0D989C3A0102}
DEFINE_GUID(IID_ID3DXBuffer, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02);

// Lifetime follows the inherited AddRef and Release, so the pointer from GetBufferPointer must not
// outlive the caller's reference. The order of the two methods fixes their vtable slots after
// those of IUnknown.
struct ID3DXBuffer : public IUnknown {
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// A buffer of NumBytes zeroed bytes with a reference count of 1.
HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);
