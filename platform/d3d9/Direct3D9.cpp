// IDirect3D9: adapters from SDL displays, formats, capabilities, devices.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "d3d9/Device.h"
#include "win32/user/Displays.h"
#include "win32/user/SdlWindow.h"

namespace qmd3d {
namespace {

// Answers Direct3D 9 adapter, mode, format and capability queries from SDL display data, a format
// table and OpenGL limits, and creates devices. Direct3DCreate9 checks the SDK version, brings up
// video and hands out a Direct3D9 object. Methods that take an adapter index check it against the
// current display count, and accepted device types are limited to HAL wherever the type is tested.
// FillCaps stands outside the class and writes a full caps record, using live GL limits when a
// context is current and fixed defaults otherwise. The format checks, the caps and CreateDevice
// must agree, since callers choose device settings from the first two.
bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5; }

// Declares no fields of its own. The display count is asked again on each call, so an index that
// was accepted once can be refused later if a display goes away.
class Direct3D9 : public Com<IDirect3D9> {
 public:
  // Refuses every registration, in line with the other methods accepting no device type but HAL.
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return (UINT)qmdisplay::Count(); }

  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (adapter >= GetAdapterCount() || !id) return D3DERR_INVALIDCALL;
    // Clears the whole record first, so fields not set below read as zero.
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->Driver, sizeof id->Driver, "qmgl.so");
    // snprintf cuts a long renderer name to the field size and keeps the terminator.
    std::snprintf(id->Description, sizeof id->Description, "OpenGL 4.5 (%s)", Renderer().c_str());
    // Display names count from 1 while adapters count from 0, so adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    // The version is four 16-bit words, highest first: 9 lands in the top word and 1 in the next,
    // which reads as 9.1.0.0.
    id->DriverVersion.QuadPart = (9LL << 48) | (1LL << 32);
    // Ids outside every vendor's range, so no vendor workaround applies.
    id->VendorId = 0xFFFF;
    // Default id, replaced below when the test variable is set.
    id->DeviceId = 0x0001;
    // Test hook: QUELLMOOR_TEST_PCI_DEVICE_ID (decimal or 0x hex) is the
    // reported device id, so per-adapter workarounds can be tested.
    if (const char* forced = std::getenv("QUELLMOOR_TEST_PCI_DEVICE_ID"))
      id->DeviceId = (DWORD)std::strtoul(forced, nullptr, 0);
    // Constant for every adapter, and unchanged by a forced device id, so only DeviceName tells
    // adapters apart.
    id->DeviceIdentifier = GUID{0x51474d51, 0x3344, 0x0009, {0x4f, 0x70, 0x65, 0x6e, 0x47, 0x4c, 0x34, 0x35}};
    id->WHQLLevel = 1;
    return D3D_OK;
  }

  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter >= GetAdapterCount() || !IsDisplayFormat(format) || format == D3DFMT_A8R8G8B8) return 0;
    // Only X8R8G8B8 lists modes. R5G6B5 passes the test above and still gets 0 here.
    if (format != D3DFMT_X8R8G8B8) return 0;
    // A negative result would turn into a huge unsigned count, and EnumAdapterModes uses this
    // count as its bound.
    return (UINT)std::max(0, qmdisplay::NumModes((int)adapter));
  }

  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
    // A bad adapter or an unlisted format gives a count of 0, so every mode index is refused
    // through this one test.
    if (!out || mode >= GetAdapterModeCount(adapter, format)) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m{};
    // The lookup can still fail after the bound check; the caller's struct is then left untouched.
    if (qmdisplay::GetMode((int)adapter, (int)mode, &m) != 0) return D3DERR_INVALIDCALL;
    *out = {(UINT)m.w, (UINT)m.h, (UINT)std::max(0, m.refresh_rate), D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  // Reports the current mode as X8R8G8B8 whatever pixel format SDL gives, so it agrees with the
  // format EnumAdapterModes lists.
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    if (!out || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m{};
    if (qmdisplay::GetCurrentMode((int)adapter, &m) != 0) return D3DERR_INVALIDCALL;
    *out = {(UINT)m.w, (UINT)m.h, (UINT)std::max(0, m.refresh_rate), D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                                            BOOL windowed) override {
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // A display format with alpha is accepted for windowed use only; full screen must name
    // X8R8G8B8 or R5G6B5.
    if (!IsDisplayFormat(display) || (display == D3DFMT_A8R8G8B8 && !windowed)) return D3DERR_NOTAVAILABLE;
    // In a window an unknown back buffer format means "use the display's", so there is nothing to
    // look up. Full screen falls through to the table lookup.
    if (back == D3DFMT_UNKNOWN && windowed) return D3D_OK;
    const FormatInfo* f = FindFormat(back);
    // Being renderable is not enough: the back buffer must also be one of the three display
    // formats, so a renderable float format is refused.
    return f && f->renderTarget && IsDisplayFormat(back) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, DWORD usage,
                                              D3DRESOURCETYPE rtype, D3DFORMAT check) override {
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL || !IsDisplayFormat(display))
      return D3DERR_NOTAVAILABLE;
    const FormatInfo* f = FindFormat(check);
    if (!f) return D3DERR_NOTAVAILABLE;
    // Volume resources are refused for every format, which matches FillCaps setting no volume
    // texture flags.
    if (rtype == D3DRTYPE_VOLUMETEXTURE || rtype == D3DRTYPE_VOLUME) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !f->renderTarget) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !f->depth) return D3DERR_NOTAVAILABLE;
    // A depth format asked for as a texture needs the depth-stencil usage flag: with usage 0 a
    // texture is refused, while a plain surface passes.
    if (f->depth && rtype != D3DRTYPE_SURFACE && !(usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_NOTAVAILABLE;
    // Vertex shaders may sample only formats of 16 bytes per pixel, such as four 32-bit floats,
    // and R32F.
    if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) && f->bytesPerPixel != 16 && check != D3DFMT_R32F)
      return D3DERR_NOTAVAILABLE;
    // sRGB conversion on read or write is reported as unavailable for every format.
    if ((usage & D3DUSAGE_QUERY_SRGBREAD) || (usage & D3DUSAGE_QUERY_SRGBWRITE)) return D3DERR_NOTAVAILABLE;
    // Block-compressed formats can be used but get no generated mipmaps. D3DOK_NOAUTOGEN is a
    // success code, so callers must compare against it rather than use SUCCEEDED. This test stays
    // last so that a real refusal wins over it.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && f->blockBytes) return D3DOK_NOAUTOGEN;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                                       D3DMULTISAMPLE_TYPE ms, DWORD* quality) override {
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    // Surfaces are single-sampled.
    if (ms == D3DMULTISAMPLE_NONE) {
      // One quality level means that 0 is the only valid quality index.
      if (quality) *quality = 1;
      return D3D_OK;
    }
    // The count is written on refusal too, so a caller that reads it without checking the result
    // sees no levels.
    if (quality) *quality = 0;
    return D3DERR_NOTAVAILABLE;
  }

  // Any renderable colour format pairs with any depth format; bit depths are not compared and the
  // display format is ignored.
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT rt,
                                                   D3DFORMAT ds) override {
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    const FormatInfo* r = FindFormat(rt);
    const FormatInfo* d = FindFormat(ds);
    return r && r->renderTarget && d && d->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE, D3DFORMAT src,
                                                        D3DFORMAT dst) override {
    if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    const FormatInfo* a = FindFormat(src);
    const FormatInfo* b = FindFormat(dst);
    // The source only has to be a known colour format, but the destination must also be
    // renderable. Depth formats are refused on both sides.
    return a && b && !a->depth && !b->depth && b->renderTarget ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (adapter >= GetAdapterCount() || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    FillCaps(caps, adapter);
    return D3D_OK;
  }

  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override {
    if (adapter >= GetAdapterCount()) return nullptr;
    // The handle is the adapter number plus one, so adapter 0 does not look like the null failure
    // result. It is a number, not a pointer to be followed.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(adapter + 1));
  }

  HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The null test must come before PresentParametersValid, which is given the dereferenced
    // struct. The output pointer is already null here, so every later failure leaves it null.
    if (!pp || adapter >= GetAdapterCount() || !PresentParametersValid(*pp)) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (flags & D3DCREATE_ADAPTERGROUP_DEVICE) return D3DERR_NOTAVAILABLE;
    if (pp->EnableAutoDepthStencil) {
      const FormatInfo* d = FindFormat(pp->AutoDepthStencilFormat);
      // An unknown or colour format is rejected here, before a device is built.
      if (!d || !d->depth) return D3DERR_INVALIDCALL;
    }
    // Full screen needs an explicit size. In a window a zero width or height passes on to Init.
    if (!pp->Windowed && (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0)) return D3DERR_INVALIDCALL;
    auto* dev = new Device(this, adapter, focus, flags);
    HRESULT hr = dev->Init(pp);
    if (FAILED(hr)) {
      // The device is reference counted, so a failed Init is undone with Release, not delete, and
      // Init's own error goes back to the caller.
      dev->Release();
      return hr;
    }
    *out = dev;
    return D3D_OK;
  }

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3D9; }

 private:
  // glGetString needs a current context, so it is called only when there is one. Both a missing
  // context and a null string give the fallback name.
  static std::string Renderer() {
    const char* r = SDL_GL_GetCurrentContext() ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : nullptr;
    return r ? r : "Mesa";
  }
};

}  // namespace

// The caller must pass a valid pointer and an adapter already checked, as GetDeviceCaps does;
// neither is tested here.
void FillCaps(D3DCAPS9* c, UINT adapter) {
  std::memset(c, 0, sizeof *c);
  // These values stand when no context is current, so caps read before a context exists can differ
  // from those read later.
  GLint maxTex = 8192, maxUnits = 16, maxCube = 8192, maxVsUniform = 4096, maxAniso = 16, maxPoint[2] = {1, 64};
  if (SDL_GL_GetCurrentContext()) {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxUnits);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &maxVsUniform);
    // Both limits are read as floats and then truncated. The starting values remain if GL rejects
    // a query, because a failed query does not write its output.
    GLfloat a = 16, p[2] = {1, 64};
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &a);
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, p);
    maxAniso = (GLint)a;
    maxPoint[1] = (GLint)p[1];
  }
  c->DeviceType = D3DDEVTYPE_HAL;
  c->AdapterOrdinal = adapter;
  c->Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES |
             D3DCAPS2_CANAUTOGENMIPMAP;
  c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  // Only immediate and one-refresh presentation are offered; longer intervals are not.
  c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c->CursorCaps = D3DCURSORCAPS_COLOR;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
               D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
               D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
               D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                         D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP |
                         D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_PERSTAGECONSTANT |
                         D3DPMISCCAPS_FOGANDSPECULARALPHA | D3DPMISCCAPS_SEPARATEALPHABLEND |
                         D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING |
                         D3DPMISCCAPS_FOGVERTEXCLAMPED;
  c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                  D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                  D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE |
                  D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
  c->SrcBlendCaps = c->DestBlendCaps = 0x3FFF;
  c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                 D3DPSHADECAPS_FOGGOURAUD;
  // Any size works; a size that is not a power of two under the documented conditions.
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_NONPOW2CONDITIONAL |
                   D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP |
                   D3DPTEXTURECAPS_MIPCUBEMAP;
  DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                  D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                  D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  // 2D and cube textures share one filter set. The volume filter field keeps its zero from the
  // memset.
  c->TextureFilterCaps = c->CubeTextureFilterCaps = filters;
  // Copies between surfaces offer point and linear filtering only, without the anisotropic and mip
  // flags used for textures.
  c->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                             D3DPTFILTERCAPS_MAGFLINEAR;
  c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                          D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  // Capped at 8192 even if GL allows more: 16384 gives 8192, while 4096 stays 4096.
  c->MaxTextureWidth = c->MaxTextureHeight = (DWORD)std::min(maxTex, 8192);
  c->MaxTextureRepeat = 8192;
  c->MaxTextureAspectRatio = (DWORD)std::min(maxTex, 8192);
  c->MaxAnisotropy = (DWORD)std::clamp(maxAniso, 1, 16);
  c->MaxVertexW = 1e10f;
  c->GuardBandLeft = c->GuardBandTop = -32768.0f;
  c->GuardBandRight = c->GuardBandBottom = 32767.0f;
  c->StencilCaps = 0x1FF;
  c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  c->TextureOpCaps = 0x03FFFFFF;
  c->MaxTextureBlendStages = 8;
  // Both bounds are 8, so the result is 8 whatever GL reports, equal to the number of blend stages
  // above.
  c->MaxSimultaneousTextures = (DWORD)std::clamp(maxUnits, 8, 8);
  c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                            D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  c->MaxActiveLights = qmffp::kMaxLights;
  c->MaxUserClipPlanes = 6;
  c->MaxVertexBlendMatrices = 4;
  c->MaxVertexBlendMatrixIndex = 0;
  c->MaxPointSize = (float)std::max(1, maxPoint[1]);
  c->MaxPrimitiveCount = 0xFFFFFF;
  c->MaxVertexIndex = 0xFFFFFF;
  c->MaxStreams = 16;
  c->MaxStreamStride = 255;
  c->VertexShaderVersion = D3DVS_VERSION(3, 0);
  // GL counts single components and Direct3D counts registers of four, hence the division: 4096
  // components make 1024 registers, capped to 256.
  c->MaxVertexShaderConst = (DWORD)std::min(256, maxVsUniform / 4);
  c->PixelShaderVersion = D3DPS_VERSION(3, 0);
  c->PixelShader1xMaxValue = 8.0f;
  c->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
                D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
  // All displays form one group led by adapter 0; a group device is refused
  // (CreateDevice), so callers fall back to one device with extra swap chains.
  c->MasterAdapterOrdinal = 0;
  c->AdapterOrdinalInGroup = adapter;
  // Only the group's master reports the group size; the others report 0. With three displays
  // adapter 0 gives 3, and adapters 1 and 2 give 0. The floor of 1 keeps the master in its own
  // group.
  c->NumberOfAdaptersInGroup = adapter == 0 ? (DWORD)std::max(1, qmdisplay::Count()) : 0;
  c->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                 D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
  c->NumSimultaneousRTs = 4;
  c->VS20Caps = {D3DVS20CAPS_PREDICATION, D3DVS20_MAX_DYNAMICFLOWCONTROLDEPTH, D3DVS20_MAX_NUMTEMPS,
                 D3DVS20_MAX_STATICFLOWCONTROLDEPTH};
  c->PS20Caps = {D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS | D3DPS20CAPS_PREDICATION |
                     D3DPS20CAPS_NODEPENDENTREADLIMIT | D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT,
                 D3DPS20_MAX_DYNAMICFLOWCONTROLDEPTH, D3DPS20_MAX_NUMTEMPS, D3DPS20_MAX_STATICFLOWCONTROLDEPTH,
                 D3DPS20_MAX_NUMINSTRUCTIONSLOTS};
  // Vertex textures get point sampling only, with no mip filter, so linear filtering must be done
  // in the shader.
  c->VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  c->MaxVShaderInstructionsExecuted = 65535;
  c->MaxPShaderInstructionsExecuted = 65535;
  // Reports the lowest slot count a shader model 3.0 device may have, for both shader kinds.
  c->MaxVertexShader30InstructionSlots = D3DMIN30SHADERINSTRUCTIONS;
  c->MaxPixelShader30InstructionSlots = D3DMIN30SHADERINSTRUCTIONS;
  (void)maxCube;
}

}  // namespace qmd3d

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  // The version must match exactly. Null is the only failure signal the caller gets, so the reason
  // goes to stderr.
  if (sdkVersion != D3D_SDK_VERSION) {
    std::fprintf(stderr, "d3d9: SDK version %u requested, %u offered\n", sdkVersion, (unsigned)D3D_SDK_VERSION);
    return nullptr;
  }
  // Without a display the runtime still exists and lists no adapters, as
  // Direct3D does on a machine without one.
  qmuser::EnsureVideo();
  // The caller owns the returned object and must Release it.
  return new qmd3d::Direct3D9();
}
