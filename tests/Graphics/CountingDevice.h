// A device that forwards every call to a real one and counts the calls by
// name, so tests can see which calls the code under test made.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>

namespace qmgfxtest {

// Stands between the code under test and a real device. Bind it in place of the device, run the
// code, then ask Count. A test that needs a different answer derives from it and overrides that
// one method, while the rest still reaches the real device. Each pure virtual method of the
// interface needs an override here, or the class stays abstract and cannot be created.
class CountingDevice : public IDirect3DDevice9 {
 public:
  // Takes no reference, so the caller must keep the real device alive for as long as calls may
  // come through the wrapper. The pointer is not checked: a null one fails at the first forwarded
  // call. Derived test devices can inherit this constructor with a using declaration.
  explicit CountingDevice(IDirect3DDevice9* device) : m_p(device) {}
  // Lets a derived device be deleted through a CountingDevice pointer. It does not release the
  // real device, matching the constructor, which took no reference.
  virtual ~CountingDevice() = default;

  // Looks the name up with find, so asking about a method that was never called gives 0 and adds
  // no entry. The name must match the method exactly, including case: Count("drawprimitive") is 0
  // however many draws were made.
  int Count(const std::string& name) const {
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
  }
  // Call it after set-up and before the step being measured, so that creation calls do not mix
  // with those of the step. Only the counts go; the state of the real device stays as it is.
  void ResetCounts() { calls.clear(); }

  // Not counted. The interface it returns comes from the real device, so calls made through that
  // pointer bypass the wrapper and its counts.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return m_p->QueryInterface(riid, out); }
  // The reference count is the real device's. The wrapper's own lifetime does not depend on it, so
  // a local wrapper is fine, and a last Release destroys the device underneath while the wrapper
  // still points at it. Neither of these two is counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return m_p->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_p->Release(); }
  // The pattern of the forwarding methods from here on: count first, then pass the arguments on
  // unchanged and return the device's own answer. Because the count comes first, calls that fail
  // are included. The first use of a name creates its entry at 0 and raises it to 1.
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { ++calls["TestCooperativeLevel"]; return m_p->TestCooperativeLevel(); }
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { ++calls["GetAvailableTextureMem"]; return m_p->GetAvailableTextureMem(); }
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override { ++calls["EvictManagedResources"]; return m_p->EvictManagedResources(); }
  // Hands out the real Direct3D object, with a reference that the caller must release. Nothing
  // done through that object is seen here.
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d9) override { ++calls["GetDirect3D"]; return m_p->GetDirect3D(d3d9); }
  // The place to override for a device with fewer abilities: forward first, then change the filled
  // structure. An override that calls m_p directly, as opposed to this method, leaves the count at
  // 0.
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override { ++calls["GetDeviceCaps"]; return m_p->GetDeviceCaps(caps); }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override { ++calls["GetDisplayMode"]; return m_p->GetDisplayMode(swapChain, mode); }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override { ++calls["GetCreationParameters"]; return m_p->GetCreationParameters(parameters); }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override { ++calls["SetCursorProperties"]; return m_p->SetCursorProperties(xHotSpot, yHotSpot, cursorBitmap); }
  // Nothing to return, so the forwarded call is a plain statement. The two gamma ramp methods do
  // the same.
  void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override { ++calls["SetCursorPosition"]; m_p->SetCursorPosition(x, y, flags); }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override { ++calls["ShowCursor"]; return m_p->ShowCursor(show); }
  // The new swap chain is not wrapped. Presenting through it does not raise the Present count of
  // this class, and the same holds for a chain from GetSwapChain.
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DSwapChain9** swapChain) override { ++calls["CreateAdditionalSwapChain"]; return m_p->CreateAdditionalSwapChain(presentationParameters, swapChain); }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT swapChainIndex, IDirect3DSwapChain9** swapChain) override { ++calls["GetSwapChain"]; return m_p->GetSwapChain(swapChainIndex, swapChain); }
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { ++calls["GetNumberOfSwapChains"]; return m_p->GetNumberOfSwapChains(); }
  // The caller's structure itself is passed on, so whatever the real device writes into it is
  // visible to the caller. A reset that is refused counts as well, so a count of 2 may mean one
  // failure followed by one success.
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* presentationParameters) override { ++calls["Reset"]; return m_p->Reset(presentationParameters); }
  // Counts attempts to present, including those that report a lost device, so it equals the number
  // of frames shown only while each call succeeds.
  HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion) override { ++calls["Present"]; return m_p->Present(sourceRect, destRect, destWindowOverride, dirtyRegion); }
  // The surface belongs to the real device. Asking it for its device gives the real one and not
  // this wrapper, so code that finds its device through a resource goes uncounted. The same is
  // true of the textures, buffers and shaders created below.
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override { ++calls["GetBackBuffer"]; return m_p->GetBackBuffer(swapChain, backBuffer, type, surface); }
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) override { ++calls["GetRasterStatus"]; return m_p->GetRasterStatus(swapChain, rasterStatus); }
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enableDialogs) override { ++calls["SetDialogBoxMode"]; return m_p->SetDialogBoxMode(enableDialogs); }
  void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override { ++calls["SetGammaRamp"]; m_p->SetGammaRamp(swapChain, flags, ramp); }
  void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override { ++calls["GetGammaRamp"]; m_p->GetGammaRamp(swapChain, ramp); }
  // One call counts as one whatever its size and number of levels. Volume and cube textures have
  // names of their own, so a test that wants all texture creations must add three counts.
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override { ++calls["CreateTexture"]; return m_p->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override { ++calls["CreateVolumeTexture"]; return m_p->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, volumeTexture, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override { ++calls["CreateCubeTexture"]; return m_p->CreateCubeTexture(edgeLength, levels, usage, format, pool, cubeTexture, sharedHandle); }
  // Counts requests and not living buffers: releasing one takes nothing off, and a failed creation
  // still adds one. Managed buffers that share a pool cost fewer calls than there are buffers; two
  // that join before the first upload need a single device buffer and so count 1. An override that
  // returns an error without forwarding also skips the count.
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) override { ++calls["CreateVertexBuffer"]; return m_p->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle); }
  // Kept under its own name, so vertex and index buffer creation can be checked apart.
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override { ++calls["CreateIndexBuffer"]; return m_p->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { ++calls["CreateRenderTarget"]; return m_p->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable, surface, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { ++calls["CreateDepthStencilSurface"]; return m_p->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard, surface, sharedHandle); }
  // Surfaces can be handed straight on because none of them was wrapped when it was created. If
  // this class ever starts to wrap resources, each method that takes one, here and below, would
  // have to unwrap it first.
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface, const POINT* destPoint) override { ++calls["UpdateSurface"]; return m_p->UpdateSurface(sourceSurface, sourceRect, destinationSurface, destPoint); }
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override { ++calls["UpdateTexture"]; return m_p->UpdateTexture(sourceTexture, destinationTexture); }
  // Useful for spotting read-backs from the render target, which make the processor wait for the
  // graphics work to finish.
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override { ++calls["GetRenderTargetData"]; return m_p->GetRenderTargetData(renderTarget, destSurface); }
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) override { ++calls["GetFrontBufferData"]; return m_p->GetFrontBufferData(swapChain, destSurface); }
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override { ++calls["StretchRect"]; return m_p->StretchRect(sourceSurface, sourceRect, destSurface, destRect, filter); }
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override { ++calls["ColorFill"]; return m_p->ColorFill(surface, rect, color); }
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { ++calls["CreateOffscreenPlainSurface"]; return m_p->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle); }
  // Setting the target that is already bound is forwarded and counted like any other call. The
  // wrapper filters nothing, so repeated settings remain visible to a test.
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override { ++calls["SetRenderTarget"]; return m_p->SetRenderTarget(renderTargetIndex, renderTarget); }
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override { ++calls["GetRenderTarget"]; return m_p->GetRenderTarget(renderTargetIndex, renderTarget); }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override { ++calls["SetDepthStencilSurface"]; return m_p->SetDepthStencilSurface(newZStencil); }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override { ++calls["GetDepthStencilSurface"]; return m_p->GetDepthStencilSurface(zStencilSurface); }
  // BeginScene and EndScene have separate counts, so a test can compare them to see that scenes
  // are balanced. A BeginScene that fails is counted too, and then the two may rightly differ by
  // one.
  HRESULT STDMETHODCALLTYPE BeginScene() override { ++calls["BeginScene"]; return m_p->BeginScene(); }
  HRESULT STDMETHODCALLTYPE EndScene() override { ++calls["EndScene"]; return m_p->EndScene(); }
  // One call is one count, whatever the flags and the number of rectangles: clearing colour and
  // depth together adds 1, clearing them in two calls adds 2.
  HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override { ++calls["Clear"]; return m_p->Clear(count, rects, flags, color, z, stencil); }
  // The key is the method name alone. Setting world, view and projection once each gives 3, with
  // no way to tell from the count which was which.
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { ++calls["SetTransform"]; return m_p->SetTransform(state, matrix); }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override { ++calls["GetTransform"]; return m_p->GetTransform(state, matrix); }
  // Changes a transform without adding to SetTransform, so a check that no transform changed has
  // to look at both names.
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { ++calls["MultiplyTransform"]; return m_p->MultiplyTransform(state, matrix); }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override { ++calls["SetViewport"]; return m_p->SetViewport(viewport); }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override { ++calls["GetViewport"]; return m_p->GetViewport(viewport); }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override { ++calls["SetMaterial"]; return m_p->SetMaterial(material); }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override { ++calls["GetMaterial"]; return m_p->GetMaterial(material); }
  // Counts changes to any light slot together; switching a light on or off is counted under
  // LightEnable instead.
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override { ++calls["SetLight"]; return m_p->SetLight(index, light); }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override { ++calls["GetLight"]; return m_p->GetLight(index, light); }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override { ++calls["LightEnable"]; return m_p->LightEnable(index, enable); }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override { ++calls["GetLightEnable"]; return m_p->GetLightEnable(index, enable); }
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override { ++calls["SetClipPlane"]; return m_p->SetClipPlane(index, plane); }
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override { ++calls["GetClipPlane"]; return m_p->GetClipPlane(index, plane); }
  // The main count for judging a state cache. Setting the same state to the same value twice gives
  // 2 here, while code that drops repeated settings gives 1. State and value are not recorded; a
  // test that cares about one state can override this method and look at the arguments.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { ++calls["SetRenderState"]; return m_p->SetRenderState(state, value); }
  // Reading has its own name, so a test may query states through the wrapper without disturbing
  // the SetRenderState count.
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override { ++calls["GetRenderState"]; return m_p->GetRenderState(state, value); }
  // The block is the real device's object. Applying it changes many states at once without passing
  // through here, so none of the Set counts move.
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb) override { ++calls["CreateStateBlock"]; return m_p->CreateStateBlock(type, sb); }
  // Until EndStateBlock, state calls are recorded into the block and not applied, yet they still
  // pass through the wrapper and are counted as usual.
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override { ++calls["BeginStateBlock"]; return m_p->BeginStateBlock(); }
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** sb) override { ++calls["EndStateBlock"]; return m_p->EndStateBlock(sb); }
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clipStatus) override { ++calls["SetClipStatus"]; return m_p->SetClipStatus(clipStatus); }
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* clipStatus) override { ++calls["GetClipStatus"]; return m_p->GetClipStatus(clipStatus); }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override { ++calls["GetTexture"]; return m_p->GetTexture(stage, texture); }
  // Unbinding with a null texture counts the same as binding one, and the stages share one count:
  // two textures set and then cleared give 4.
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override { ++calls["SetTexture"]; return m_p->SetTexture(stage, texture); }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override { ++calls["GetTextureStageState"]; return m_p->GetTextureStageState(stage, type, value); }
  // Texture stage states and sampler states are separate in Direct3D 9 and are counted separately
  // here. Filtering and addressing modes appear under SetSamplerState, blending operations under
  // this name.
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override { ++calls["SetTextureStageState"]; return m_p->SetTextureStageState(stage, type, value); }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override { ++calls["GetSamplerState"]; return m_p->GetSamplerState(sampler, type, value); }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override { ++calls["SetSamplerState"]; return m_p->SetSamplerState(sampler, type, value); }
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* numPasses) override { ++calls["ValidateDevice"]; return m_p->ValidateDevice(numPasses); }
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override { ++calls["SetPaletteEntries"]; return m_p->SetPaletteEntries(paletteNumber, entries); }
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override { ++calls["GetPaletteEntries"]; return m_p->GetPaletteEntries(paletteNumber, entries); }
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT paletteNumber) override { ++calls["SetCurrentTexturePalette"]; return m_p->SetCurrentTexturePalette(paletteNumber); }
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* paletteNumber) override { ++calls["GetCurrentTexturePalette"]; return m_p->GetCurrentTexturePalette(paletteNumber); }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override { ++calls["SetScissorRect"]; return m_p->SetScissorRect(rect); }
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override { ++calls["GetScissorRect"]; return m_p->GetScissorRect(rect); }
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override { ++calls["SetSoftwareVertexProcessing"]; return m_p->SetSoftwareVertexProcessing(software); }
  // Returns the device's value and no result code, so there is no failure to pass on.
  // GetNPatchMode works the same way.
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { ++calls["GetSoftwareVertexProcessing"]; return m_p->GetSoftwareVertexProcessing(); }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override { ++calls["SetNPatchMode"]; return m_p->SetNPatchMode(nSegments); }
  float STDMETHODCALLTYPE GetNPatchMode() override { ++calls["GetNPatchMode"]; return m_p->GetNPatchMode(); }
  // Counts draw calls and not primitives: 200 quads sent in one call add 1. There are four basic
  // ways to draw, each with its own name, so the total of draw calls is the sum of DrawPrimitive,
  // DrawIndexedPrimitive and the two UP forms.
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override { ++calls["DrawPrimitive"]; return m_p->DrawPrimitive(primitiveType, startVertex, primitiveCount); }
  // The offsets and ranges go through unchanged, so drawing from the middle of a shared buffer
  // behaves as it would on the bare device.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices, UINT startIndex, UINT primCount) override { ++calls["DrawIndexedPrimitive"]; return m_p->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex, primCount); }
  // Draws from the caller's memory, and the device drops the binding of stream 0 in the process.
  // That change does not show up under SetStreamSource, so a cache that trusts its last stream
  // setting has to treat this call as a change. The indexed form also drops the index buffer.
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override { ++calls["DrawPrimitiveUP"]; return m_p->DrawPrimitiveUP(primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride); }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices, UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat, const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override { ++calls["DrawIndexedPrimitiveUP"]; return m_p->DrawIndexedPrimitiveUP(primitiveType, minVertexIndex, numVertices, primitiveCount, indexData, indexDataFormat, vertexStreamZeroData, vertexStreamZeroStride); }
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount, IDirect3DVertexBuffer9* destBuffer, IDirect3DVertexDeclaration9* vertexDecl, DWORD flags) override { ++calls["ProcessVertices"]; return m_p->ProcessVertices(srcStartIndex, destIndex, vertexCount, destBuffer, vertexDecl, flags); }
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements, IDirect3DVertexDeclaration9** decl) override { ++calls["CreateVertexDeclaration"]; return m_p->CreateVertexDeclaration(vertexElements, decl); }
  // A declaration and an FVF code replace each other on the device, but they are counted under two
  // names. To see how often the vertex format was switched, add this count to that of SetFVF.
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override { ++calls["SetVertexDeclaration"]; return m_p->SetVertexDeclaration(decl); }
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override { ++calls["GetVertexDeclaration"]; return m_p->GetVertexDeclaration(decl); }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override { ++calls["SetFVF"]; return m_p->SetFVF(fvf); }
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override { ++calls["GetFVF"]; return m_p->GetFVF(fvf); }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override { ++calls["CreateVertexShader"]; return m_p->CreateVertexShader(function, shader); }
  // Returning to fixed-function processing by setting a null shader counts like setting a real
  // one. Creation and binding have separate names, so shaders built once and bound often are easy
  // to tell from those rebuilt each time.
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override { ++calls["SetVertexShader"]; return m_p->SetVertexShader(shader); }
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override { ++calls["GetVertexShader"]; return m_p->GetVertexShader(shader); }
  // Counts uploads and not registers: a matrix sent as four vectors in one call adds 1, and the
  // same matrix sent row by row adds 4. Float, integer and boolean constants each have their own
  // name.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override { ++calls["SetVertexShaderConstantF"]; return m_p->SetVertexShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override { ++calls["GetVertexShaderConstantF"]; return m_p->GetVertexShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override { ++calls["SetVertexShaderConstantI"]; return m_p->SetVertexShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override { ++calls["GetVertexShaderConstantI"]; return m_p->GetVertexShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override { ++calls["SetVertexShaderConstantB"]; return m_p->SetVertexShaderConstantB(startRegister, constantData, boolCount); }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override { ++calls["GetVertexShaderConstantB"]; return m_p->GetVertexShaderConstantB(startRegister, constantData, boolCount); }
  // Two draws from one shared buffer at different offsets need two calls, for example at 0 and at
  // 96, even though the buffer is the same. A count can therefore exceed the number of buffers in
  // use.
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes, UINT stride) override { ++calls["SetStreamSource"]; return m_p->SetStreamSource(streamNumber, streamData, offsetInBytes, stride); }
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes, UINT* stride) override { ++calls["GetStreamSource"]; return m_p->GetStreamSource(streamNumber, streamData, offsetInBytes, stride); }
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT streamNumber, UINT setting) override { ++calls["SetStreamSourceFreq"]; return m_p->SetStreamSourceFreq(streamNumber, setting); }
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT streamNumber, UINT* setting) override { ++calls["GetStreamSourceFreq"]; return m_p->GetStreamSourceFreq(streamNumber, setting); }
  // Indices carry no byte offset here; a position inside a shared index buffer is given by the
  // start index of the draw. Buffers in one pool can therefore be drawn after a single SetIndices.
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) override { ++calls["SetIndices"]; return m_p->SetIndices(indexData); }
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indexData) override { ++calls["GetIndices"]; return m_p->GetIndices(indexData); }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override { ++calls["CreatePixelShader"]; return m_p->CreatePixelShader(function, shader); }
  // Independent of the vertex shader count, so switching a pair of shaders adds one to each name.
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override { ++calls["SetPixelShader"]; return m_p->SetPixelShader(shader); }
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override { ++calls["GetPixelShader"]; return m_p->GetPixelShader(shader); }
  // Pixel shader constants have their own names, apart from those of the vertex shader. A value
  // sent to both stages appears once under each.
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override { ++calls["SetPixelShaderConstantF"]; return m_p->SetPixelShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override { ++calls["GetPixelShaderConstantF"]; return m_p->GetPixelShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override { ++calls["SetPixelShaderConstantI"]; return m_p->SetPixelShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override { ++calls["GetPixelShaderConstantI"]; return m_p->GetPixelShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override { ++calls["SetPixelShaderConstantB"]; return m_p->SetPixelShaderConstantB(startRegister, constantData, boolCount); }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override { ++calls["GetPixelShaderConstantB"]; return m_p->GetPixelShaderConstantB(startRegister, constantData, boolCount); }
  // Patches are drawn outside the four basic draw methods, so they must be added separately if a
  // test wants every kind of draw.
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* numSegs, const D3DRECTPATCH_INFO* rectPatchInfo) override { ++calls["DrawRectPatch"]; return m_p->DrawRectPatch(handle, numSegs, rectPatchInfo); }
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* numSegs, const D3DTRIPATCH_INFO* triPatchInfo) override { ++calls["DrawTriPatch"]; return m_p->DrawTriPatch(handle, numSegs, triPatchInfo); }
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override { ++calls["DeletePatch"]; return m_p->DeletePatch(handle); }
  // Asking whether a query type is supported, by passing a null output pointer, counts as a
  // creation as well. The query object is not wrapped, so issuing it and reading its data go
  // unseen.
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override { ++calls["CreateQuery"]; return m_p->CreateQuery(type, query); }

  // Holds an entry only for methods called since the last ResetCounts, sorted by name, which helps
  // when printing the whole map after a failure. It is updated without a lock, so the wrapper must
  // be used from one thread at a time.
  std::map<std::string, int> calls;
  // Open to derived devices, which use it to reach the real device from an override without adding
  // to the counts. It is borrowed and not owned, so it must outlive its last use through the
  // wrapper.
  IDirect3DDevice9* m_p;
};

}  // namespace qmgfxtest
