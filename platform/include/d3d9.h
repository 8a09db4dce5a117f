// Direct3D 9: the runtime object, the device and its resources.
// Implemented on OpenGL 4.5 core (platform/d3d9).
#pragma once

#include "windows.h"
#include "unknwn.h"
#include "d3d9types.h"
#include "d3d9caps.h"

// Hexadecimal with the major version in the high byte, so compile-time checks compare with 0x0900
// and not with 900.
#define DIRECT3D_VERSION 0x0900
// The caller hands this to Direct3DCreate9, which lets the runtime detect a program built against
// a different header.
#define D3D_SDK_VERSION 32

// ---- Interface ids ------------------------------------------------------------
DEFINE_GUID(IID_IDirect3D9, 0x81bdcbca, 0x64d4, 0x426d, 0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c);
// An object can be asked for its base interfaces by their own ids as well: a texture is also a
// base texture and a resource. The id and the pointer type passed to QueryInterface must name the
// same interface.
DEFINE_GUID(IID_IDirect3DDevice9, 0xd0223b96, 0xbf7a, 0x43fd, 0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb);
DEFINE_GUID(IID_IDirect3DResource9, 0x05eec05d, 0x8f7d, 0x4362, 0xb9, 0x99, 0xd1, 0xba, 0xf3, 0x57, 0xc7, 0x04);
DEFINE_GUID(IID_IDirect3DBaseTexture9, 0x580ca87e, 0x1d3c, 0x4d54, 0x99, 0x1d, 0xb7, 0xd3, 0xe3, 0xc2, 0x98, 0xce);
DEFINE_GUID(IID_IDirect3DTexture9, 0x85c31227, 0x3de5, 0x4f00, 0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5);
DEFINE_GUID(IID_IDirect3DCubeTexture9, 0xfff32f81, 0xd953, 0x473a, 0x92, 0x23, 0x93, 0xd6, 0x52, 0xab, 0xa9, 0x3f);
DEFINE_GUID(IID_IDirect3DVolumeTexture9, 0x2518526c, 0xe789, 0x4111, 0xa7, 0xb9, 0x47, 0xef, 0x32, 0x8d, 0x13, 0xe6);
DEFINE_GUID(IID_IDirect3DVertexBuffer9, 0xb64bb1b5, 0xfd70, 0x4df6, 0xbf, 0x91, 0x19, 0xd0, 0xa1, 0x24, 0x55, 0xe3);
DEFINE_GUID(IID_IDirect3DIndexBuffer9, 0x7c9dd65e, 0xd3f7, 0x4529, 0xac, 0xee, 0x78, 0x58, 0x30, 0xac, 0xde, 0x35);
DEFINE_GUID(IID_IDirect3DSurface9, 0x0cfbaf3a, 0x9ff6, 0x429a, 0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b);
DEFINE_GUID(IID_IDirect3DVolume9, 0x24f416e6, 0x1f67, 0x4aa7, 0xb8, 0x8e, 0xd3, 0x3f, 0x6f, 0x31, 0x28, 0xa1);
DEFINE_GUID(IID_IDirect3DSwapChain9, 0x794950f2, 0xadfc, 0x458a, 0x90, 0x5e, 0x10, 0xa1, 0x0b, 0x0b, 0x50, 0x3b);
DEFINE_GUID(IID_IDirect3DVertexDeclaration9, 0xdd13c59c, 0x36fa, 0x4098, 0xa8, 0xfb, 0xc7, 0xed, 0x39, 0xdc, 0x85, 0x46);
DEFINE_GUID(IID_IDirect3DVertexShader9, 0xefc5557e, 0x6265, 0x4613, 0x8a, 0x94, 0x43, 0x85, 0x78, 0x89, 0xeb, 0x36);
DEFINE_GUID(IID_IDirect3DPixelShader9, 0x6d3bdbdc, 0x5b02, 0x4415, 0xb8, 0x52, 0xce, 0x5e, 0x8b, 0xcc, 0xb2, 0x89);
DEFINE_GUID(IID_IDirect3DStateBlock9, 0xb07c4fe5, 0x310d, 0x4ba8, 0xa2, 0x3c, 0x4f, 0x0f, 0x20, 0x6f, 0x21, 0x8b);
DEFINE_GUID(IID_IDirect3DQuery9, 0xd9771460, 0xa695, 0x4f26, 0xbb, 0xd3, 0x27, 0xb8, 0x40, 0xb5, 0x41, 0xcc);

// The interfaces refer to each other in circles: IDirect3D9 creates an IDirect3DDevice9, whose
// GetDirect3D leads back to IDirect3D9. Pointers to incomplete types are enough for the
// declarations below.
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DSwapChain9;
struct IDirect3DResource9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DVolume9;
struct IDirect3DSurface9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DStateBlock9;
struct IDirect3DQuery9;

// The LP and P names are the same raw pointer type. They hold no reference by themselves, so
// AddRef and Release stay the caller's job.
typedef IDirect3D9* LPDIRECT3D9, *PDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9, *PDIRECT3DDEVICE9;
typedef IDirect3DSwapChain9* LPDIRECT3DSWAPCHAIN9, *PDIRECT3DSWAPCHAIN9;
typedef IDirect3DResource9* LPDIRECT3DRESOURCE9, *PDIRECT3DRESOURCE9;
typedef IDirect3DBaseTexture9* LPDIRECT3DBASETEXTURE9, *PDIRECT3DBASETEXTURE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9, *PDIRECT3DTEXTURE9;
typedef IDirect3DCubeTexture9* LPDIRECT3DCUBETEXTURE9, *PDIRECT3DCUBETEXTURE9;
typedef IDirect3DVolumeTexture9* LPDIRECT3DVOLUMETEXTURE9, *PDIRECT3DVOLUMETEXTURE9;
typedef IDirect3DVolume9* LPDIRECT3DVOLUME9, *PDIRECT3DVOLUME9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9, *PDIRECT3DSURFACE9;
typedef IDirect3DVertexBuffer9* LPDIRECT3DVERTEXBUFFER9, *PDIRECT3DVERTEXBUFFER9;
typedef IDirect3DIndexBuffer9* LPDIRECT3DINDEXBUFFER9, *PDIRECT3DINDEXBUFFER9;
typedef IDirect3DVertexDeclaration9* LPDIRECT3DVERTEXDECLARATION9, *PDIRECT3DVERTEXDECLARATION9;
typedef IDirect3DVertexShader9* LPDIRECT3DVERTEXSHADER9, *PDIRECT3DVERTEXSHADER9;
typedef IDirect3DPixelShader9* LPDIRECT3DPIXELSHADER9, *PDIRECT3DPIXELSHADER9;
typedef IDirect3DStateBlock9* LPDIRECT3DSTATEBLOCK9, *PDIRECT3DSTATEBLOCK9;
typedef IDirect3DQuery9* LPDIRECT3DQUERY9, *PDIRECT3DQUERY9;

// ---- Constants of the interfaces ------------------------------------------------
#define D3DADAPTER_DEFAULT 0
#define D3DCURRENT_DISPLAY_MODE 0x00EFFFFFL

// Creation flags are single bits to be combined with OR for CreateDevice. This one keeps the
// caller's floating-point precision; without it Direct3D 9 may switch the thread's x87 unit to
// single precision, which also affects double arithmetic elsewhere.
#define D3DCREATE_FPU_PRESERVE 0x00000002L
// Asks the device to serialise calls made from several threads. It does not make a sequence of
// calls atomic, so threads that share device state still need their own lock around a state change
// and its draw.
#define D3DCREATE_MULTITHREADED 0x00000004L
#define D3DCREATE_PUREDEVICE 0x00000010L
// Exactly one of the software, hardware and mixed flags belongs in a CreateDevice call. PUREDEVICE
// goes only with hardware processing: 0x40 | 0x10 = 0x50.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020L
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040L
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x00000080L
#define D3DCREATE_DISABLE_DRIVER_MANAGEMENT 0x00000100L
#define D3DCREATE_ADAPTERGROUP_DEVICE 0x00000200L
#define D3DCREATE_DISABLE_DRIVER_MANAGEMENT_EX 0x00000400L
#define D3DCREATE_NOWINDOWCHANGES 0x00000800L

#define D3DENUM_WHQL_LEVEL 0x00000002L
#define D3DENUM_NO_DRIVERVERSION 0x00000004L

// Taken by the swap chain's Present, which then returns D3DERR_WASSTILLDRAWING instead of
// blocking. The device's Present has no flags parameter, so it cannot pass this on.
#define D3DPRESENT_DONOTWAIT 0x00000001L
#define D3DPRESENT_LINEAR_CONTENT 0x00000002L

#define D3DSGR_NO_CALIBRATION 0x00000000L
#define D3DSGR_CALIBRATE 0x00000001L

#define D3DCURSOR_IMMEDIATE_UPDATE 0x00000001L

// Tells SetPrivateData that the data is an IUnknown pointer, not plain bytes. The resource then
// holds a reference on that object until the entry is freed or replaced, or the resource goes
// away.
#define D3DSPD_IUNKNOWN 0x00000001L

#define D3DMAXNUMPRIMITIVES 0xFFFFFFFF
#define D3DMAXNUMVERTICES 0xFFFFFFFF

// ---- Results ------------------------------------------------------------------
#define _FACD3D 0x876
// Sets the failure bit and the facility above the code. For code 2156, which is 0x86C, the result
// is 0x8876086C, the form in which these errors show up in logs.
#define MAKE_D3DHRESULT(code) MAKE_HRESULT(1, _FACD3D, code)
// The same layout with the failure bit clear, so the result counts as success although it is not
// zero.
#define MAKE_D3DSTATUS(code) MAKE_HRESULT(0, _FACD3D, code)

// Zero, but not the only success value: test results with SUCCEEDED or FAILED, since a status such
// as D3DOK_NOAUTOGEN is a success that differs from D3D_OK.
#define D3D_OK S_OK
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION MAKE_D3DHRESULT(2073)
#define D3DERR_UNSUPPORTEDCOLORARG MAKE_D3DHRESULT(2074)
#define D3DERR_UNSUPPORTEDALPHAOPERATION MAKE_D3DHRESULT(2075)
#define D3DERR_UNSUPPORTEDALPHAARG MAKE_D3DHRESULT(2076)
#define D3DERR_TOOMANYOPERATIONS MAKE_D3DHRESULT(2077)
#define D3DERR_CONFLICTINGTEXTUREFILTER MAKE_D3DHRESULT(2078)
#define D3DERR_UNSUPPORTEDFACTORVALUE MAKE_D3DHRESULT(2079)
#define D3DERR_CONFLICTINGRENDERSTATE MAKE_D3DHRESULT(2081)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_D3DHRESULT(2082)
#define D3DERR_CONFLICTINGTEXTUREPALETTE MAKE_D3DHRESULT(2086)
#define D3DERR_DRIVERINTERNALERROR MAKE_D3DHRESULT(2087)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
// The device cannot be reset yet. Keep polling TestCooperativeLevel, without drawing, until it
// answers D3DERR_DEVICENOTRESET.
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
// The lost device can come back now: release what Reset requires to be gone, call Reset, then
// create those resources again.
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINVALIDCALL MAKE_D3DHRESULT(2157)
// Means "try again later" and not a broken call: the hardware is still busy, and the caller asked
// not to wait.
#define D3DERR_WASSTILLDRAWING MAKE_D3DHRESULT(540)
#define D3DERR_DEVICEREMOVED MAKE_D3DHRESULT(2160)
#define D3DERR_DEVICEHUNG MAKE_D3DHRESULT(2164)
// A success status: the texture was created, but its smaller mip levels will not be generated, so
// the caller has to fill them or do without.
#define D3DOK_NOAUTOGEN MAKE_D3DSTATUS(2159)

// ---- IDirect3D9 -------------------------------------------------------------------
struct IDirect3D9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initializeFunction) = 0;
  virtual UINT STDMETHODCALLTYPE GetAdapterCount() = 0;
  // Fills a structure that the caller owns; the adapter index runs from 0 to GetAdapterCount() -
  // 1.
  virtual HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                         D3DADAPTER_IDENTIFIER9* identifier) = 0;
  // Gives the upper bound for EnumAdapterModes. The count belongs to one format, so use the same
  // format in both calls.
  virtual UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  // The mode index runs from 0 to one below the count for this format. With a count of 12, mode 11
  // is the last valid one.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                                     D3DDISPLAYMODE* displayMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  // The display format and the back buffer format are separate because they may differ, for
  // example when the back buffer adds an alpha channel that the display lacks.
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat,
                                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
  // Answers for one combination of usage, resource type and format. A format that works as a plain
  // texture may still fail as a render target, so ask with the usage that creation will use.
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                      DWORD usage, D3DRESOURCETYPE rType, D3DFORMAT checkFormat) = 0;
  // On success qualityLevels receives a count, and the quality passed at creation must lie below
  // it: a count of 4 allows 0 to 3. Colour and depth surfaces used together need the same sample
  // type, so check both formats.
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType,
                                                               D3DFORMAT surfaceFormat, BOOL windowed,
                                                               D3DMULTISAMPLE_TYPE multiSampleType,
                                                               DWORD* qualityLevels) = 0;
  // Checks a depth format against the colour format it will be used with. Passing
  // CheckDeviceFormat separately does not prove that the pair works together.
  virtual HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType,
                                                           D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                                           D3DFORMAT depthStencilFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType,
                                                                D3DFORMAT sourceFormat, D3DFORMAT targetFormat) = 0;
  // Can be asked before a device exists, so the vertex processing flags for CreateDevice can be
  // chosen from the answer.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) = 0;
  virtual HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) = 0;
  // The presentation parameters go both ways: fields left at zero, such as the size of a windowed
  // back buffer, are filled in with the values used. The new device comes with one reference,
  // which the caller releases.
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                                 IDirect3DDevice9** returnedDeviceInterface) = 0;
};

// ---- IDirect3DDevice9 -------------------------------------------------------------
struct IDirect3DDevice9 : public IUnknown {
  // Tells whether the device can be used, is lost, or is ready for Reset. Call it from the thread
  // that created the device, as with Reset.
  virtual HRESULT STDMETHODCALLTYPE TestCooperativeLevel() = 0;
  // A rough figure in bytes, for coarse decisions only. It is a 32-bit value, so it cannot express
  // 4 GB or more.
  virtual UINT STDMETHODCALLTYPE GetAvailableTextureMem() = 0;
  virtual HRESULT STDMETHODCALLTYPE EvictManagedResources() = 0;
  // Adds a reference to the object it returns, like the other getters here that return interfaces.
  // Release it after use, or the runtime object outlives its owner.
  virtual HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d9) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                                        IDirect3DSurface9* cursorBitmap) = 0;
  virtual void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) = 0;
  // Returns the previous visibility and not a success code, so FALSE means only that the cursor
  // was hidden before.
  virtual BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) = 0;
  // Makes a further chain beside the implicit one that CreateDevice set up. Such chains must be
  // released before Reset, and the device does not present them: call Present on the chain itself.
  virtual HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters,
                                                              IDirect3DSwapChain9** swapChain) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSwapChain(UINT swapChainIndex, IDirect3DSwapChain9** swapChain) = 0;
  virtual UINT STDMETHODCALLTYPE GetNumberOfSwapChains() = 0;
  // Resources in the default pool, additional swap chains and state blocks must be released first,
  // including references obtained through getters, or the call fails. Afterwards device state is
  // back at its defaults and has to be set again.
  virtual HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
  // Call it after EndScene, not between BeginScene and EndScene. NULL rectangles mean the whole
  // surfaces, and a NULL window means the one chosen at creation. A lost device is reported here,
  // so the result has to be checked.
  virtual HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                                            const RGNDATA* dirtyRegion) = 0;
  // The surface comes back with an added reference. Keeping it beyond the frame makes a later
  // Reset fail.
  virtual HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                                  IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enableDialogs) = 0;
  // Returns nothing, so a caller cannot learn from the call whether the ramp took effect.
  virtual void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) = 0;
  virtual void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) = 0;
  // With levels 0 the full mip chain is made: 256 by 256 gives 9 levels, from 256 down to 1. The
  // pool decides whether the contents survive Reset: managed textures do, default-pool ones must
  // be created again.
  virtual HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                                  HANDLE* sharedHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels,
                                                        DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DVolumeTexture9** volumeTexture,
                                                        HANDLE* sharedHandle) = 0;
  // One edge length serves all six square faces, and levels counts the mip levels of a single
  // face.
  virtual HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture,
                                                      HANDLE* sharedHandle) = 0;
  // The length is in bytes, not vertices: 100 vertices of 32 bytes need 3200. An fvf of 0 is right
  // when a vertex declaration describes the layout.
  virtual HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                       IDirect3DVertexBuffer9** vertexBuffer,
                                                       HANDLE* sharedHandle) = 0;
  // The length is in bytes and the format gives the index width: 36 indices take 72 bytes at 16
  // bits and 144 at 32 bits. With 16 bits, vertices past 65535 are reachable only through the base
  // vertex of the draw call.
  virtual HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                                       BOOL lockable, IDirect3DSurface9** surface,
                                                       HANDLE* sharedHandle) = 0;
  // With discard TRUE the depth contents need not survive once another depth surface is set, so do
  // not count on them after switching back.
  virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                              D3DMULTISAMPLE_TYPE multiSample,
                                                              DWORD multisampleQuality, BOOL discard,
                                                              IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
  // Copies from system memory into a default-pool surface, without stretching or format
  // conversion. A NULL rectangle takes the whole source, and a NULL point means the top left
  // corner.
  virtual HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                                  IDirect3DSurface9* destinationSurface, const POINT* destPoint) = 0;
  // Copies only the regions marked dirty in the system-memory source, so writes made without dirty
  // tracking need AddDirtyRect or AddDirtyBox first.
  virtual HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* sourceTexture,
                                                  IDirect3DBaseTexture9* destinationTexture) = 0;
  // Reads back from video memory into a system-memory surface of equal size and format. The
  // processor has to wait for the queued drawing to finish, so a call in each frame costs speed.
  virtual HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                        IDirect3DSurface9* destSurface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) = 0;
  // Copies between default-pool surfaces, scaling with the filter when the rectangles differ in
  // size. A multisampled source is resolved on the way, which makes this the usual step before
  // sampling such an image.
  virtual HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                                IDirect3DSurface9* destSurface, const RECT* destRect,
                                                D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                                D3DPOOL pool, IDirect3DSurface9** surface,
                                                                HANDLE* sharedHandle) = 0;
  // Setting target 0 also resets the viewport to the whole of the new target, so set a custom
  // viewport after this call, not before. Target 0 cannot be NULL, while the higher indices accept
  // NULL to unbind.
  virtual HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) = 0;
  // NULL detaches the depth buffer, so depth testing has nothing to work on. The depth surface
  // must be at least as large as the render target and match its sample type.
  virtual HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* newZStencil) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) = 0;
  // Drawing goes between this call and EndScene. The pairs do not nest, so a helper that opens its
  // own scene must not run inside another one.
  virtual HRESULT STDMETHODCALLTYPE BeginScene() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndScene() = 0;
  // Count 0 with NULL rectangles clears the whole viewport, not the whole target, so a smaller
  // viewport leaves the rest untouched. The flags choose colour, depth and stencil, and asking for
  // depth without a depth buffer is an error.
  virtual HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                          DWORD stencil) = 0;
  // Direct3D matrices act on row vectors, with the translation in the fourth row. Code that thinks
  // in column vectors has to transpose first.
  virtual HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  // The given matrix goes in front of the current one, so with row vectors it acts on a vertex
  // first. Repeated calls accumulate; restore the saved matrix afterwards.
  virtual HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) = 0;
  // Setting a light does not switch it on. Enabling an index that was never set creates a default
  // light there, so call SetLight first.
  virtual HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) = 0;
  // Reads four floats A, B, C and D; points with Ax + By + Cz + Dw >= 0 are kept. The plane has no
  // effect until its bit in the clip-plane render state is set.
  virtual HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) = 0;
  // Floating-point states travel as their raw bits and not as converted integers: 1.0f must arrive
  // as 0x3F800000, while a plain cast would pass 1.
  virtual HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb) = 0;
  // From here until EndStateBlock, state-setting calls are recorded and not applied, so the device
  // does not change in between.
  virtual HRESULT STDMETHODCALLTYPE BeginStateBlock() = 0;
  // Ends the recording and returns a block holding just the states set since BeginStateBlock, with
  // their recorded values. Apply it to make them take effect.
  virtual HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** sb) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clipStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* clipStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  // The device keeps a reference to the bound texture, so bind NULL when the texture has to
  // disappear completely, for example before Reset.
  virtual HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                         DWORD* value) = 0;
  // Controls how the fixed-function pipeline combines colours. Filtering and addressing belong to
  // SetSamplerState, so code written for Direct3D 8 has to split its calls between the two.
  virtual HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                         DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* numPasses) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT paletteNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* paletteNumber) = 0;
  // The rectangle takes effect only while the scissor-test render state is on; setting it does not
  // enable the test.
  virtual HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) = 0;
  virtual BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) = 0;
  virtual float STDMETHODCALLTYPE GetNPatchMode() = 0;
  // Counts primitives, not vertices: 12 triangles read 36 vertices as a list but 14 as a strip.
  // The vertices come from the bound streams, starting at startVertex.
  virtual HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                                                  UINT primitiveCount) = 0;
  // The signed base is added to each index after it is read: index 5 with base 100 fetches vertex
  // 105. minVertexIndex and numVertices describe the range of indices before that addition.
  virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex,
                                                         UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                                         UINT primCount) = 0;
  // Draws straight from caller memory, which may be reused after the call returns. It leaves
  // stream 0 unset, so SetStreamSource is needed again before the next draw from a buffer.
  virtual HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                                    const void* vertexStreamZeroData,
                                                    UINT vertexStreamZeroStride) = 0;
  // Clears both stream 0 and the index buffer binding, so both must be set again before
  // DrawIndexedPrimitive.
  virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex,
                                                           UINT numVertices, UINT primitiveCount,
                                                           const void* indexData, D3DFORMAT indexDataFormat,
                                                           const void* vertexStreamZeroData,
                                                           UINT vertexStreamZeroStride) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount,
                                                    IDirect3DVertexBuffer9* destBuffer,
                                                    IDirect3DVertexDeclaration9* vertexDecl, DWORD flags) = 0;
  // No count is passed: the array must finish with the D3DDECL_END element, or reading runs past
  // its end.
  virtual HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                                            IDirect3DVertexDeclaration9** decl) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) = 0;
  // A vertex layout is set either here or through SetVertexDeclaration, and the later call
  // replaces the earlier one.
  virtual HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) = 0;
  // No size is passed, so the length comes from the end token in the shader code. A truncated
  // buffer would be read past its end.
  virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) = 0;
  // Counts registers of four floats, so one 4 by 4 matrix is a count of 4 and reads 16 floats.
  // Passing the number of floats would read four times too far.
  virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT startRegister, const float* constantData,
                                                             UINT vector4fCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT startRegister, float* constantData,
                                                             UINT vector4fCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT startRegister, const int* constantData,
                                                             UINT vector4iCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT startRegister, int* constantData,
                                                             UINT vector4iCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData,
                                                             UINT boolCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT startRegister, BOOL* constantData,
                                                             UINT boolCount) = 0;
  // The stride is the distance in bytes from one vertex to the next and must agree with the layout
  // in use. The device holds a reference to the buffer while it is bound.
  virtual HRESULT STDMETHODCALLTYPE SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                                                    UINT offsetInBytes, UINT stride) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData,
                                                    UINT* offsetInBytes, UINT* stride) = 0;
  // Used for instancing: one stream carries the instance count, the others advance once per
  // instance. The setting stays until changed, so put it back to 1 before ordinary draws.
  virtual HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT streamNumber, UINT setting) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT streamNumber, UINT* setting) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indexData) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) = 0;
  // Pixel shader registers are separate from the vertex shader's: register 0 here is not register
  // 0 there, so a value used by both has to be set twice.
  virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT startRegister, const float* constantData,
                                                            UINT vector4fCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT startRegister, float* constantData,
                                                            UINT vector4fCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT startRegister, const int* constantData,
                                                            UINT vector4iCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT startRegister, int* constantData,
                                                            UINT vector4iCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData,
                                                            UINT boolCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT startRegister, BOOL* constantData,
                                                            UINT boolCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* numSegs,
                                                  const D3DRECTPATCH_INFO* rectPatchInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* numSegs,
                                                 const D3DTRIPATCH_INFO* triPatchInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) = 0;
  // A NULL query pointer only asks whether the type is supported, so callers can test for it
  // without creating anything.
  virtual HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
};

// ---- Swap chains ----------------------------------------------------------------
struct IDirect3DSwapChain9 : public IUnknown {
  // Unlike the device's Present this takes flags, so D3DPRESENT_DONOTWAIT can be used here.
  virtual HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                                            const RGNDATA* dirtyRegion, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* destSurface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                                  IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* rasterStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
};

// ---- Resources ------------------------------------------------------------------
struct IDirect3DResource9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, const void* data, DWORD sizeOfData,
                                                   DWORD flags) = 0;
  // sizeOfData goes both ways: the buffer size in, the stored or needed size out. When the buffer
  // is too small the call fails with D3DERR_MOREDATA, and the caller can retry with the size
  // returned.
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* data, DWORD* sizeOfData) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) = 0;
  // Returns the old priority and not an HRESULT, so the value must not go through FAILED.
  virtual DWORD STDMETHODCALLTYPE SetPriority(DWORD priorityNew) = 0;
  virtual DWORD STDMETHODCALLTYPE GetPriority() = 0;
  virtual void STDMETHODCALLTYPE PreLoad() = 0;
  virtual D3DRESOURCETYPE STDMETHODCALLTYPE GetType() = 0;
};

struct IDirect3DBaseTexture9 : public IDirect3DResource9 {
  // Limits sampling to this level and the smaller ones, and returns the previous setting. It works
  // on managed textures only.
  virtual DWORD STDMETHODCALLTYPE SetLOD(DWORD lodNew) = 0;
  virtual DWORD STDMETHODCALLTYPE GetLOD() = 0;
  virtual DWORD STDMETHODCALLTYPE GetLevelCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) = 0;
  virtual D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() = 0;
  virtual void STDMETHODCALLTYPE GenerateMipSubLevels() = 0;
};

struct IDirect3DTexture9 : public IDirect3DBaseTexture9 {
  virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The surface is a view of the texture's own level, not a copy: writing to it changes the
  // texture. It is returned with a reference that must be released.
  virtual HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) = 0;
  // Step from row to row by the returned pitch, not by width times pixel size, since rows may be
  // padded: pixel (x, y) lies at bits + y * pitch + x * pixel size. The pointer is valid only
  // until UnlockRect.
  virtual HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                             DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* dirtyRect) = 0;
};

struct IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
  virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level,
                                                      IDirect3DSurface9** cubeMapSurface) = 0;
  // Locks one face at one level; UnlockRect must name the same face and level.
  virtual HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect,
                                             const RECT* rect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES faceType, const RECT* dirtyRect) = 0;
};

struct IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
  virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT level, IDirect3DVolume9** volumeLevel) = 0;
  // A volume has two pitches: the texel lies at bits + z * slice pitch + y * row pitch + x * texel
  // size. Both come from the call and may include padding.
  virtual HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box,
                                            DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddDirtyBox(const D3DBOX* dirtyBox) = 0;
};

struct IDirect3DSurface9 : public IDirect3DResource9 {
  // For a texture level, asking for the texture's id leads back to the owning texture, with a
  // reference added.
  virtual HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect() = 0;
  // The surface counts as locked while the device context is out, so hand that context to
  // ReleaseDC before drawing with the surface or locking it.
  virtual HRESULT STDMETHODCALLTYPE GetDC(HDC* hdc) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseDC(HDC hdc) = 0;
};

// Derives from IUnknown and repeats the private-data methods itself, so a volume cannot be passed
// where an IDirect3DResource9 is expected, and it has no priority or PreLoad.
struct IDirect3DVolume9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, const void* data, DWORD sizeOfData,
                                                   DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* data, DWORD* sizeOfData) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockBox() = 0;
};

struct IDirect3DVertexBuffer9 : public IDirect3DResource9 {
  // Offset and size are in bytes, and 0 for both locks the whole buffer. For dynamic buffers the
  // flags decide whether the old contents are discarded or kept with a promise not to touch
  // vertices in use; without them the call may wait for the hardware.
  virtual HRESULT STDMETHODCALLTYPE Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DIndexBuffer9 : public IDirect3DResource9 {
  // The returned pointer is untyped: write 16-bit or 32-bit indices to match the format given at
  // creation, which GetDesc reports.
  virtual HRESULT STDMETHODCALLTYPE Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

// ---- Pipeline objects -------------------------------------------------------------
struct IDirect3DVertexDeclaration9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  // Call it first with NULL elements to get the count, then with an array of that size. The count
  // includes the closing D3DDECL_END element.
  virtual HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) = 0;
};

struct IDirect3DVertexShader9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  // Works in two calls: NULL data yields the size in bytes, and a second call with a buffer that
  // large copies the shader code.
  virtual HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* sizeOfData) = 0;
};

struct IDirect3DPixelShader9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* sizeOfData) = 0;
};

struct IDirect3DStateBlock9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  // Refreshes the block with the device's current values, but only for the states it already
  // contains; it does not add new ones.
  virtual HRESULT STDMETHODCALLTYPE Capture() = 0;
  // Writes the stored values back to the device. Save and restore is therefore Capture, change the
  // states, then Apply.
  virtual HRESULT STDMETHODCALLTYPE Apply() = 0;
};

struct IDirect3DQuery9 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DQUERYTYPE STDMETHODCALLTYPE GetType() = 0;
  virtual DWORD STDMETHODCALLTYPE GetDataSize() = 0;
  // Begin and end markers enclose the work to be measured for types such as occlusion, while event
  // queries take only the end marker. GetData has no meaningful result before the end is issued.
  virtual HRESULT STDMETHODCALLTYPE Issue(DWORD issueFlags) = 0;
  // S_FALSE means the result is not ready yet. It passes a SUCCEEDED test, so compare with S_OK
  // before reading the data, and ask for a flush when waiting in a loop.
  virtual HRESULT STDMETHODCALLTYPE GetData(void* data, DWORD size, DWORD getDataFlags) = 0;
};

// The runtime object; sdkVersion must be D3D_SDK_VERSION. Returns NULL when
// no display can carry an OpenGL 4.5 context.
IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion);
