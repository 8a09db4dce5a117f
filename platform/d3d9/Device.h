// Internal: the device, its state and its GL draw path.
#pragma once

#include "d3d9/FrameStats.h"
#include "d3d9/Internal.h"

namespace qmd3d {

struct StreamSource {
  VertexBuffer* vb = nullptr;
  // Offset and stride are byte counts, as in SetStreamSource. A frequency of 1 is Direct3D's
  // default: the stream advances once per vertex, without instancing.
  UINT offset = 0;
  UINT stride = 0;
  UINT freq = 1;
};

// SetLight and LightEnable are separate calls, so a slot keeps the definition and the switch
// apart. Turning a light off leaves its definition in place for the next enable.
struct LightSlot {
  D3DLIGHT9 light{};
  BOOL enabled = FALSE;
};

// Everything a state block captures.
struct DeviceState {
  DWORD rs[256] = {};
  // Eight stages by state type. The highest type, D3DTSS_CONSTANT, is 32, so 33 columns let the
  // enum value serve directly as the index.
  DWORD tss[8][33] = {};
  // Direct3D numbers the vertex samplers from D3DVERTEXTEXTURESAMPLER0 = 257, so such a number
  // must be folded into this range before it indexes the table: 257 becomes 16 and 260 becomes 19.
  // The same 20 slots are used by textures and by the bound arrays of the device.
  DWORD samp[20][14] = {};  // 0..15 pixel samplers, 16..19 vertex samplers
  // Unlike the fields around them, the matrices have no initialiser. They hold nothing meaningful
  // until they are filled, and identity has to be written explicitly.
  D3DMATRIX view, projection, texture[8], world[4];
  D3DMATERIAL9 material{};
  // Light indices are chosen by the application and may be sparse, so a map holds just the ones in
  // use. Index 1000 costs one entry, not a thousand.
  std::map<DWORD, LightSlot> lights;
  float clipPlanes[6][4] = {};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  // These are raw pointers, like the stream and index buffers below. An object that is destroyed
  // while bound has to be taken out through Device::Forget, or the slot would dangle.
  IDirect3DBaseTexture9* textures[20] = {};
  StreamSource streams[16];
  IndexBuffer* indices = nullptr;
  VertexDecl* decl = nullptr;
  DWORD fvf = 0;
  VertexShader* vs = nullptr;
  PixelShader* ps = nullptr;
  // Float and integer registers are vectors of four, so register n is row n. Boolean registers are
  // single values. A start and count pair from the setters must stay inside the first dimension:
  // start 250 with count 6 is the last fit for that start.
  float vsF[256][4] = {};
  int vsI[16][4] = {};
  BOOL vsB[16] = {};
  float psF[224][4] = {};
  int psI[16][4] = {};
  BOOL psB[16] = {};
};

// Dirty groups of the lazy binder.
enum Dirty : uint32_t {
  // Each group has its own bit, so several changes add up in one word: blend plus depth is 3. A
  // group that a setter forgets to mark keeps its old GL state at the next draw.
  kDirtyBlend = 1u << 0,
  kDirtyDepth = 1u << 1,
  kDirtyStencil = 1u << 2,
  kDirtyRaster = 1u << 3,  // cull, fill, depth bias, colour mask
  kDirtyScissor = 1u << 4,
  kDirtyViewport = 1u << 5,
  kDirtyFixed = 1u << 6,   // the QmFixed block
  kDirtyFFVertex = 1u << 7,
  kDirtyFFPixel = 1u << 8,
  kDirtyFFVertexKey = 1u << 9,
  kDirtyFFPixelKey = 1u << 10,
  kDirtyInput = 1u << 11,
  kDirtyFramebuffer = 1u << 12,
  kDirtyTextures = 1u << 13,
  kDirtySamplers = 1u << 14,
  kDirtyClip = 1u << 15,
  kDirtyVSConst = 1u << 16,
  kDirtyPSConst = 1u << 17,
  kDirtyProgram = 1u << 18,
  kDirtyFFWorld = 1u << 19,  // world matrices only (the per-draw transform block)
  // Sets all 32 bits, including the twelve above kDirtyFFWorld that have no name yet. Tests of
  // single bits work as usual, but clearing just the named bits does not bring the word to zero.
  kDirtyAll = 0xFFFFFFFFu
};

// What a state block recorded between BeginStateBlock and EndStateBlock
// holds, one entry per state set (render, stage and sampler states apart).
enum class Recorded : uint8_t {
  // The entries go to Record() with an index and a count. Groups with a single value, such as the
  // viewport or the material, can use the defaults of index 0 and count 1.
  kTransform, kTexture, kLight, kLightEnable, kClipPlane, kViewport, kScissor, kMaterial, kVertexShader,
  kPixelShader, kDecl, kFvf, kVsF, kVsI, kVsB, kPsF, kPsI, kPsB
};

struct Program {
  GLuint program = 0;
};

// Compiles and links a GL program of two sources; 0 (with the log on stderr)
// when it does not compile or link. `what` names it in the message.
GLuint LinkGlProgram(const std::string& vertexSource, const std::string& fragmentSource, const char* what);

// Direct3D calls change `state` and leave marks in the dirty words; GL learns of the changes when
// a draw applies them. Draws themselves may wait in pending_ to be merged, so GL can lag behind
// the calls received. Code that issues GL work of its own must go through Ctx() first, which both
// makes the context current and issues the waiting draws.
class Device : public Com<IDirect3DDevice9> {
 public:
  Device(IDirect3D9* d3d, UINT adapter, HWND focus, DWORD flags);
  ~Device() override;
  // A constructor has no HRESULT to return, so the steps that can fail belong here. The caller
  // must check the result before using the device.
  HRESULT Init(D3DPRESENT_PARAMETERS* pp);

  // Makes this device's GL context current on the calling thread.
  void Ctx();
  SDL_GLContext glContext() const { return ctx_; }
  SDL_Window* contextWindow() const { return ctxWindow_; }
  // Pairs with Unregister, which must get the same flag. Otherwise the tally of objects that count
  // for Reset would drift. Direct3D 9 refuses a Reset while resources of the default pool are
  // still alive.
  void Register(ResourceBase* r, bool countsForReset);
  void Unregister(ResourceBase* r, bool countsForReset);
  // Unbind an object that is being destroyed.
  void Forget(IDirect3DBaseTexture9* t);
  // The device holds raw surface pointers in renderTargets_, depthStencil_ and autoDepth_, and
  // each would dangle after the destruction.
  void Forget(Surface* s);
  // Besides the pointers in state.streams, the device remembers GL buffer names in
  // appliedStreams_. GL may hand a deleted name out again, and a stale entry would then make a new
  // buffer look already bound.
  void Forget(VertexBuffer* vb);
  void Forget(IndexBuffer* ib);
  void Forget(Query* q);
  // A chain can be listed in extraChains_ and also wait in dueFronts_, so both lists matter when
  // it goes away.
  void Forget(SwapChain* chain);
  // A chain whose presented image is copied at the next change of a back buffer.
  void FrontDue(SwapChain* chain) { dueFronts_.push_back(chain); }
  // Must run before a back buffer changes, since a copy taken later would show the new pixels
  // instead of the presented ones. The test is inline so that the usual empty case costs one
  // comparison. FrontDue does not filter duplicates: a chain queued twice is in the list twice.
  void KeepFronts() {
    if (!dueFronts_.empty()) KeepDueFronts();
  }
  // Only raises the flag that lost() reports; no GL object is touched here.
  void ForceLoss() { lost_ = true; }
  void PresentBlit(SwapChain* chain, GLuint srcTex, const RECT& from, SDL_Window* window, const RECT& dst);
  // The device's back buffer drawn straight into its window: the copies
  // between a surface's texture and the window's buffers (rows flipped), and
  // the present that only swaps.
  void SurfaceFromWindow(Surface* s);
  // The rows are flipped because GL counts them from the bottom and Direct3D from the top. With a
  // height of 600, row 0 of the surface is row 599 of the window.
  void SurfaceToWindow(Surface* s);
  bool WindowMatches(const Surface* back) const;
  void PresentWindow(SDL_Window* window, int width, int height);
  void ReadWindow(std::vector<uint8_t>* rows, int width, int height);
  GLuint blitProgram();
  GLuint gammaTexture() const { return gammaTex_; }
  bool lost() const { return lost_; }
  GLuint scratchFbo(int i) const { return scratchFbo_[i]; }

  // IDirect3DDevice9
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
  // Reports success without releasing anything.
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d9) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override;
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) override;
  void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** sc) override;
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT i, IDirect3DSwapChain9** sc) override;
  // Counts the implicit chain only, as Direct3D defines it. Chains from CreateAdditionalSwapChain
  // are kept in extraChains_ and do not raise the number.
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pp) override;
  HRESULT STDMETHODCALLTYPE Present(const RECT* src, const RECT* dst, HWND wnd, const RGNDATA* dirty) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT sc, UINT bb, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** s) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT sc, D3DRASTER_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL) override { return D3D_OK; }
  void STDMETHODCALLTYPE SetGammaRamp(UINT sc, DWORD flags, const D3DGAMMARAMP* ramp) override;
  void STDMETHODCALLTYPE GetGammaRamp(UINT sc, D3DGAMMARAMP* ramp) override;
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                          IDirect3DTexture9** tex, HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DVolumeTexture9** out, HANDLE*) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** tex, HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** vb, HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** ib, HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD q,
                                               BOOL lockable, IDirect3DSurface9** s, HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                                      DWORD q, BOOL discard, IDirect3DSurface9** s,
                                                      HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                          const POINT* dstPoint) override;
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override;
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dst) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT sc, IDirect3DSurface9* dst) override;
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                        const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* s, const RECT* rect, D3DCOLOR color) override;
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** s, HANDLE* shared) override;
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* rt) override;
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** rt) override;
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* ds) override;
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ds) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) override;
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* vp) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* vp) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* m) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* m) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb) override;
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** sb) override;
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* cs) override;
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* cs) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** tex) override;
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* tex) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* v) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD v) override;
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* v) override;
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD v) override;
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
  // The device keeps no palettes, so all four calls are refused. The two getters leave the
  // caller's buffer unwritten, and the result has to be checked before reading it.
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT, const PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT, PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT*) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* r) override;
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* r) override;
  // The value is stored for the getter and raises no dirty bit, so changing it does not cause any
  // GL state to be applied again.
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL s) override {
    softwareVP_ = s;
    return D3D_OK;
  }
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return softwareVP_; }
  // Accepts any number, negative ones too, without a range check, and hands the same number back
  // from GetNPatchMode.
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float n) override {
    npatch_ = n;
    return D3D_OK;
  }
  float STDMETHODCALLTYPE GetNPatchMode() override { return npatch_; }
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT numVertices,
                                                 UINT startIndex, UINT count) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                            UINT stride) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                                   UINT count, const void* indices, D3DFORMAT indexFormat,
                                                   const void* data, UINT stride) override;
  // Always refused, and the destination buffer stays as it was.
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*,
                                            DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* e,
                                                    IDirect3DVertexDeclaration9** decl) override;
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** s) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* s) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** s) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) override;
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset,
                                            UINT* stride) override;
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT setting) override;
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* setting) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* ib) override;
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ib) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** s) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* s) override;
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** s) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** q) override;

  // Writing here directly goes past the setters, so no dirty bit is raised. Whoever does so must
  // call MarkAllDirty() or the next draw may use the old GL state.
  DeviceState state;  // public for state blocks
  // Covers the group bits only. The per-unit masks dirtyTextures_ and dirtySamplers_ are separate
  // words and are not changed here.
  void MarkAllDirty() { dirty_ = kDirtyAll; }
  uint64_t programLinks() const { return programLinks_; }
  uint64_t glDraws() const { return glDraws_; }
  FrameStats& stats() { return stats_; }

 protected:
  // Matches exactly one interface id. A query for IID_IDirect3DDevice9Ex, for example, gets false
  // from this test.
  bool Is(REFIID r) const override { return r == IID_IDirect3DDevice9; }

 private:
  void SetDefaults();
  bool ApplyState(D3DPRIMITIVETYPE type);
  void ApplyFramebuffer();
  void ApplyInput();
  void ApplyTextures();
  void ApplySamplers();
  bool ApplyProgram(bool pointList);
  // Gives back the source and, through `id`, the identity under which programs are cached. The ids
  // of the two stages form the ProgramKey; the sources are needed only when that key has no
  // program yet and LinkProgram must build one.
  const qmgl::StageSource* ApplyVertexStage(bool pointList, uint64_t* id);
  const qmgl::StageSource* ApplyPixelStage(bool pointList, uint64_t* id);
  void ApplyShaderConstants();
  void ApplyFixedBlock();
  void ApplyFFBlocks();
  GLuint SamplerFor(int unit);
  // Returns the byte offset of the data in the uniform ring. GL accepts a uniform range only at a
  // multiple of uboAlign_: with an alignment of 256, a block of 300 bytes pushes the next one to
  // offset 512.
  GLintptr UploadUniform(const void* data, size_t size);
  void NextUniformSegment();
  // `binding` indexes uniformCache_, so it must be 0 to 15. Comparing with the cached bytes is
  // what spares an unchanged block its upload.
  void BindUniform(int binding, const void* data, size_t size);
  GLuint LinkProgram(const qmgl::StageSource& vs, const qmgl::StageSource& ps, bool points);
  // Serves both kinds of draw. For indexed ones, indexOffset is a byte offset into the bound index
  // buffer dressed as a pointer, as GL wants it, and baseVertex is added to each index. Array
  // draws use startVertex instead.
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, bool indexed, GLenum indexType, const void* indexOffset,
               GLint baseVertex, UINT startVertex);
  // Two triangle list draws of vertices 0 to 29 and 30 to 89 can become one range of 90. That
  // works only for list modes: two strips run together would grow extra triangles at the seam, so
  // they need separate ranges of a multi-draw.
  bool MergeDraw(GLenum mode, GLsizei count, bool indexed, GLenum indexType, const void* indexOffset,
                 GLint baseVertex, UINT startVertex);
  // Held draws must be issued before any state or buffer contents they depend on change, otherwise
  // they would be drawn with the later values.
  void FlushDraws();
  VertexDecl* DeclForFvf(DWORD fvf);
  bool StreamMissing() const;
  void ContinueWithoutWindow();
  void UnbindInput();     // drops the device's hold on bound streams and indices
  void ReleaseIndices();
  // The first vertex is 64 bits wide and signed because a base vertex may be negative and the sum
  // may leave 32 bits. Base -10 with minimum index 5 gives -5, which an unsigned type would turn
  // into a huge positive number.
  bool VerticesInside(INT64 first, UINT count) const;
  void ResetRenderTargets();
  void FillFFVertexState(qmffp::FFVertexState* s);
  void FillFFPixelState(qmffp::FFPixelState* s);
  Surface* MakeStandaloneSurface(UINT w, UINT h, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool countsForReset,
                                 HRESULT* hr, bool implicit = false);

  IDirect3D9* d3d_;
  UINT adapter_;
  HWND focus_;
  DWORD flags_;
  D3DPRESENT_PARAMETERS pp_{};
  SDL_Window* ctxWindow_ = nullptr;
  HWND ctxHwnd_ = nullptr;          // the window the context was made on
  SDL_Window* ownWindow_ = nullptr;  // stands in once that window is destroyed
  bool windowGone_ = false;
  SDL_GLContext ctx_ = nullptr;
  SwapChain* swapChain_ = nullptr;
  std::vector<SwapChain*> extraChains_;
  Surface* autoDepth_ = nullptr;
  Surface* renderTargets_[4] = {};
  Surface* depthStencil_ = nullptr;
  std::set<ResourceBase*> resources_;
  std::set<Query*> queries_;
  int defaultPoolCount_ = 0;
  bool lost_ = false;
  bool inScene_ = false;
  BOOL softwareVP_ = FALSE;
  float npatch_ = 0;
  D3DCLIPSTATUS9 clipStatus_{};
  // Starts with everything marked, so the first draw sends the complete state instead of relying
  // on GL defaults.
  uint32_t dirty_ = kDirtyAll;
  // One bit for each of the 20 units: 0xFFFFF is twenty ones, and the first vertex sampler, unit
  // 16, is bit 0x10000.
  uint32_t dirtyTextures_ = 0xFFFFF, dirtySamplers_ = 0xFFFFF;
  FrameStats stats_;
  std::vector<SwapChain*> dueFronts_;
  void KeepDueFronts();

  // Draws of one state held back so that the next ones of the same state join
  // them in one GL draw (ranges that follow each other become one range, the
  // rest one multi-draw). Ctx() issues them before any other GL work.
  struct PendingDraws {
    // Mode, index type and the indexed flag are shared by all held draws; a draw that differs in
    // one of them cannot join. The vectors run in parallel, entry i of each describing draw i, and
    // their element types are those the GL multi-draw calls take.
    GLenum mode = 0;
    bool indexed = false;
    GLenum indexType = 0;
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;  // indexed draws
    std::vector<GLint> firsts;         // base vertices, or first vertices of array draws
  } pending_;

  // GL objects.
  GLuint vao_ = 0, fbo_ = 0, scratchFbo_[2] = {};
  GLuint ringVb_ = 0, ringIb_ = 0, ringUbo_ = 0;
  size_t ringVbPos_ = 0, ringIbPos_ = 0, ringUboPos_ = 0;
  // The uniform ring: mapped for good, in fenced segments (NextUniformSegment).
  static constexpr size_t kUniformSegment = 1 << 20, kUniformSegments = 4;
  // The mapping stays open while the GPU reads, so a segment may be written again only after its
  // fence has signalled. The ring is four segments of 1 MiB, and segment 2 starts at byte 2097152.
  uint8_t* ringUboMap_ = nullptr;
  size_t uniformSegment_ = 0;
  GLsync uniformFences_[kUniformSegments] = {};
  // 256 is the largest alignment GL allows an implementation to demand, so this starting value
  // suits any of them.
  GLint uboAlign_ = 256;
  GLuint blitProgram_ = 0, gammaTex_ = 0;
  std::unordered_map<uint64_t, GLuint> samplerCache_;
  // Copies of what each unit has bound, so that an equal bind can be skipped. The target is kept
  // with the texture because a GL unit has a separate binding for each target, such as 2D and
  // cube.
  GLuint boundSamplers_[20] = {};
  GLuint boundTextures_[20] = {};
  GLenum boundTargets_[20] = {};

  // Vertex input currently specified on the VAO.
  VertexDecl* appliedDecl_ = nullptr;
  GLuint appliedStreams_[16] = {};
  UINT appliedOffsets_[16] = {}, appliedStrides_[16] = {};
  GLuint appliedIb_ = 0;
  // One bit per attribute: 5 means that 0 and 2 are enabled. Comparing old and new masks shows
  // which arrays to switch on or off.
  uint32_t enabledAttribs_ = 0;
  std::map<DWORD, VertexDecl*> fvfDecls_;
  uint32_t declSerial_ = 0;

  // Programs.
  // A program is cached by the identities of its two stages: a generated
  // stage's serial, or a translated stage's whole address (its cache keeps it
  // for the process), tagged so the two kinds never meet.
  struct StageEntry {
    qmgl::StageSource src;
    uint64_t id;
  };
  // Bit 63 is the tag: address 0x1000 becomes 0x8000000000001000, while serial 0x1000 stays as it
  // is. The source must never be freed or moved while programs_ has an entry for it, since another
  // stage at the same address would get the wrong program.
  static uint64_t TranslatedStageId(const qmgl::StageSource* s) {
    return (uint64_t{1} << 63) | static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s));
  }
  std::unordered_map<qmffp::FFVertexKey, StageEntry> ffVertexStages_;
  std::unordered_map<qmffp::FFPixelKey, StageEntry> ffPixelStages_;
  struct ProgramKey {
    uint64_t vs = 0, ps = 0;
    bool points = false;  // may raster points: the program writes a point size
    // Compares all three members, and a member added later joins the comparison by itself. The
    // hash does not need to cover it for lookups to stay correct, only to spread the entries.
    bool operator==(const ProgramKey&) const = default;
  };
  struct ProgramKeyHash {
    size_t operator()(const ProgramKey& k) const {
      // Multiplying one id first makes the order count. A plain XOR gives 3 for the pairs (1, 2)
      // and (2, 1), whereas here they end in ...17 and ...2B. The product wraps at 64 bits, which
      // is well defined for unsigned values.
      return std::hash<uint64_t>()(k.vs * 0x9E3779B97F4A7C15ull ^ k.ps) ^ (size_t)k.points;
    }
  };
  std::unordered_map<ProgramKey, GLuint, ProgramKeyHash> programs_;
  // All ones is an identity that neither a counted serial nor a tagged address takes in practice,
  // so the first lookup cannot match by accident and return program 0.
  ProgramKey lastProgramKey_{~0ull, ~0ull, false};  // the last lookup, asked again by most draws
  GLuint lastProgram_ = 0;
  uint64_t stageSerial_ = 0;
  uint32_t enabledClipDistances_ = 0;
  // Direct3D gives the depth bias as a depth value, GL as a number of units, so one is divided by
  // the other. If a unit moves 1/2^24, a bias of 1/2^20 needs 16 units.
  std::map<GLenum, float> offsetUnits_;  // depth one unit of glPolygonOffset moves, per depth format
  // These point into ffVertexStages_ and ffPixelStages_ when the stage is a generated one. An
  // unordered_map keeps its elements in place when it grows, so the pointers survive insertions,
  // but not the erasure of their entry.
  const StageEntry* currentVS_ = nullptr;
  const qmffp::FFVertexKey* currentVSKey_ = nullptr;  // the key of currentVS_
  const StageEntry* currentPS_ = nullptr;
  GLuint currentProgram_ = 0;
  // The primitive type arrives with the draw and not through a setter. Remembering the last kind
  // shows when a change to or from points needs another program although no state changed.
  bool lastPointList_ = false;
  uint64_t programLinks_ = 0;
  uint64_t glDraws_ = 0;
  qmffp::FFVertexState ffv_;
  qmffp::FFPixelState ffp_;
  std::vector<uint8_t> blockBytes_;
  // -1 means no block has been placed yet; 0 cannot serve for that because it is a valid offset in
  // the ring.
  GLintptr ffVertexOffset_ = -1, ffPixelOffset_ = -1, fixedOffset_ = -1, ffTransformOffset_ = -1;
  size_t ffVertexSize_ = 0, ffPixelSize_ = 0;
  // What each uniform binding holds, so that a block is uploaded only when it changed.
  struct UniformCache {
    // Tells a binding that was never filled from one that holds an empty block, and lets an entry
    // be dropped without giving up its memory.
    bool valid = false;
    std::vector<uint8_t> bytes;
  };
  UniformCache uniformCache_[16];

  // Recording of a state block: each setter names what it set.
  class StateBlock* recording_ = nullptr;
  // The test is inline, so setters pay one branch when nothing is being recorded. Record(kVsF, 10,
  // 4) names registers 10 to 13.
  void Record(Recorded what, DWORD index = 0, DWORD count = 1) {
    if (recording_) RecordInto(what, index, count);
  }
  void RecordState(int table, DWORD key);  // 0 render, 1 stage, 2 sampler
  void RecordInto(Recorded what, DWORD index, DWORD count);
  friend class StateBlock;
  SDL_Cursor* cursor_ = nullptr;
  BOOL cursorShown_ = FALSE;
  bool cursorSet_ = false;  // SetCursorProperties has given an image

  // The window's own framebuffer as a target (see Present.cpp).
  bool TargetsWindow();
  // Before a draw or clear into the window: pixels written through a
  // texture since go to the window first, and the textures become stale.
  void WindowWritten() {
    // Only colour target 0 and the depth surface can live in the window. Either may be null and is
    // skipped. Without this step the new drawing would land on older window pixels, and what was
    // written through the texture would be lost.
    for (Surface* s : {renderTargets_[0], depthStencil_})
      if (s && s->home != Surface::Home::kWindow) WindowTakes(s);
  }
  void WindowTakes(Surface* s);
  void QueryWindowBuffers();
  bool windowTarget_ = false;  // framebuffer 0 is bound: clip origin lower left, rows flipped
  // Value 0 is the window's own framebuffer in GL, so it is a real target here and not a mark for
  // none.
  GLuint drawFbo_ = 0;
  // Needed to turn rectangles over while the window is the target. A Direct3D rectangle with top
  // 10 and height 100 in a window 600 high starts at GL row 600 - 10 - 100 = 490.
  int windowHeight_ = 0;
  int windowBits_[6] = {};  // red, green, blue, alpha, depth, stencil
  // Without this guarantee the back buffer is undefined after a swap, and a frame that draws over
  // the previous one cannot count on finding it there.
  bool windowKeepsPixels_ = false;  // a swap leaves the back buffer as it was
};

// Goes from the interface back to the class, so it is meaningful only for a device that this code
// created.
Device* DeviceOf(IDirect3DDevice9* d);

}  // namespace qmd3d
