// A device that hands every call to a real one; the draws it counts and,
// unless forwardDraws is set, drops, so that the scene's own work can be timed
// without the driver's vertex and raster work.
#pragma once

#include <d3d9.h>

// Wraps a Direct3D 9 device so that a scene can run whole frames against live device state while
// its primitive draws are held back. State changes, resource creation, clears and copies pass
// straight through with their results unchanged. The four primitive draw methods add one to draws,
// then either go on to the wrapped device or return D3D_OK at once. The wrapper caches no device
// state, so calls made here and calls made directly on the wrapped device can be mixed, as the
// bench does with Clear and BeginScene. Callers set forwardDraws and zero draws before the render
// they measure.
class DrawDroppingDevice : public IDirect3DDevice9 {
 public:
  // Takes no reference on the device and does not check the pointer, so it must be non-null and
  // must outlive the wrapper. The bench builds the wrapper only after OpenBenchDevice has
  // succeeded.
  explicit DrawDroppingDevice(IDirect3DDevice9* device) : m_p(device) {}
  // Leaves the wrapped device alone, since no reference was taken in the constructor. Direct3D
  // interfaces have no virtual destructor of their own, so the object has to be deleted as a
  // DrawDroppingDevice, the type Field's unique_ptr holds, and not through an IDirect3DDevice9
  // pointer.
  virtual ~DrawDroppingDevice() = default;

  // The answer is whatever interface the wrapped device hands out, not this object. Draws made
  // through a pointer obtained here bypass both the counter and the forwardDraws switch.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return m_p->QueryInterface(riid, out); }
  // Reference counting belongs to the wrapped device; the wrapper has no count of its own. Code
  // that keeps a reference through this pointer keeps the real device alive, but not the wrapper,
  // whose lifetime is up to its C++ owner.
  ULONG STDMETHODCALLTYPE AddRef() override { return m_p->AddRef(); }
  // Gives back one reference on the wrapped device and never deletes the wrapper. Each call must
  // match an AddRef made by the same holder: a surplus one could destroy the real device while m_p
  // still points to it.
  ULONG STDMETHODCALLTYPE Release() override { return m_p->Release(); }
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return m_p->TestCooperativeLevel(); }
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return m_p->GetAvailableTextureMem(); }
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return m_p->EvictManagedResources(); }
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d9) override { return m_p->GetDirect3D(d3d9); }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override { return m_p->GetDeviceCaps(caps); }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override { return m_p->GetDisplayMode(swapChain, mode); }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override { return m_p->GetCreationParameters(parameters); }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override { return m_p->SetCursorProperties(xHotSpot, yHotSpot, cursorBitmap); }
  void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override { m_p->SetCursorPosition(x, y, flags); }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override { return m_p->ShowCursor(show); }
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DSwapChain9** swapChain) override { return m_p->CreateAdditionalSwapChain(presentationParameters, swapChain); }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT swapChainIndex, IDirect3DSwapChain9** swapChain) override { return m_p->GetSwapChain(swapChainIndex, swapChain); }
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return m_p->GetNumberOfSwapChains(); }
  // The wrapped device object survives a reset, so m_p stays valid and the wrapper needs no
  // rebuilding. The draw count and forwardDraws are not touched.
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* presentationParameters) override { return m_p->Reset(presentationParameters); }
  HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion) override { return m_p->Present(sourceRect, destRect, destWindowOverride, dirtyRegion); }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override { return m_p->GetBackBuffer(swapChain, backBuffer, type, surface); }
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) override { return m_p->GetRasterStatus(swapChain, rasterStatus); }
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enableDialogs) override { return m_p->SetDialogBoxMode(enableDialogs); }
  void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override { m_p->SetGammaRamp(swapChain, flags, ramp); }
  void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override { m_p->GetGammaRamp(swapChain, ramp); }
  // Resources come from the wrapped device and are returned as they are, without wrappers of their
  // own. They can therefore be passed to this object or to the real device alike, and the setters
  // below need no unwrapping step. The same holds for the buffers, surfaces, shaders and
  // declarations created here. Asking such a resource for its device yields the wrapped one.
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override { return m_p->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override { return m_p->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, volumeTexture, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override { return m_p->CreateCubeTexture(edgeLength, levels, usage, format, pool, cubeTexture, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) override { return m_p->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override { return m_p->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { return m_p->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable, surface, sharedHandle); }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { return m_p->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard, surface, sharedHandle); }
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface, const POINT* destPoint) override { return m_p->UpdateSurface(sourceSurface, sourceRect, destinationSurface, destPoint); }
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override { return m_p->UpdateTexture(sourceTexture, destinationTexture); }
  // Reading a target back makes the caller wait for the rendering queued to it, so a call inside a
  // timed stretch would add device time to it. The bench's Finish makes this call on the real
  // device, outside the CPU-timed part.
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override { return m_p->GetRenderTargetData(renderTarget, destSurface); }
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) override { return m_p->GetFrontBufferData(swapChain, destSurface); }
  // Copies and fills are not treated as draws: they reach the device even while forwardDraws is
  // false, and they do not add to the count. A pass made of a StretchRect and one quad counts as
  // 1.
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override { return m_p->StretchRect(sourceSurface, sourceRect, destSurface, destRect, filter); }
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override { return m_p->ColorFill(surface, rect, color); }
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { return m_p->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle); }
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override { return m_p->SetRenderTarget(renderTargetIndex, renderTarget); }
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override { return m_p->GetRenderTarget(renderTargetIndex, renderTarget); }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override { return m_p->SetDepthStencilSurface(newZStencil); }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override { return m_p->GetDepthStencilSurface(zStencilSurface); }
  // Scene bracketing goes through whether or not draws follow, so a frame with its draws dropped
  // is still a valid, empty scene to the device. The bench brackets its forwarded frames on the
  // real device itself, and the draws sent through the wrapper fall inside that bracket because
  // both are the same device underneath.
  HRESULT STDMETHODCALLTYPE BeginScene() override { return m_p->BeginScene(); }
  HRESULT STDMETHODCALLTYPE EndScene() override { return m_p->EndScene(); }
  // Clears also run while draws are dropped, so their cost stays in any timing that includes them.
  // Frame issues its clear on the real device, before Render.
  HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override { return m_p->Clear(count, rects, flags, color, z, stencil); }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return m_p->SetTransform(state, matrix); }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override { return m_p->GetTransform(state, matrix); }
  // The result depends on the matrix already set, so each call has to reach the device exactly
  // once. Skipping one along with the dropped draws would leave every later product wrong.
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return m_p->MultiplyTransform(state, matrix); }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override { return m_p->SetViewport(viewport); }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override { return m_p->GetViewport(viewport); }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override { return m_p->SetMaterial(material); }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override { return m_p->GetMaterial(material); }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override { return m_p->SetLight(index, light); }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override { return m_p->GetLight(index, light); }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override { return m_p->LightEnable(index, enable); }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override { return m_p->GetLightEnable(index, enable); }
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override { return m_p->SetClipPlane(index, plane); }
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override { return m_p->GetClipPlane(index, plane); }
  // State is forwarded in both modes, which keeps a caller's cache of it correct when forwardDraws
  // flips. If depth writes were turned off during a dropped frame and the call were swallowed, a
  // cache would skip the repeat in the next forwarded frame and the device would draw with depth
  // writes still on.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { return m_p->SetRenderState(state, value); }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override { return m_p->GetRenderState(state, value); }
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** sb) override { return m_p->CreateStateBlock(type, sb); }
  // Recording happens in the wrapped device, so setters called through the wrapper before
  // EndStateBlock are captured like direct ones. The resulting block also applies its states
  // straight to that device.
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return m_p->BeginStateBlock(); }
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** sb) override { return m_p->EndStateBlock(sb); }
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clipStatus) override { return m_p->SetClipStatus(clipStatus); }
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* clipStatus) override { return m_p->GetClipStatus(clipStatus); }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override { return m_p->GetTexture(stage, texture); }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override { return m_p->SetTexture(stage, texture); }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override { return m_p->GetTextureStageState(stage, type, value); }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override { return m_p->SetTextureStageState(stage, type, value); }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override { return m_p->GetSamplerState(sampler, type, value); }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override { return m_p->SetSamplerState(sampler, type, value); }
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* numPasses) override { return m_p->ValidateDevice(numPasses); }
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override { return m_p->SetPaletteEntries(paletteNumber, entries); }
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override { return m_p->GetPaletteEntries(paletteNumber, entries); }
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT paletteNumber) override { return m_p->SetCurrentTexturePalette(paletteNumber); }
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* paletteNumber) override { return m_p->GetCurrentTexturePalette(paletteNumber); }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override { return m_p->SetScissorRect(rect); }
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override { return m_p->GetScissorRect(rect); }
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override { return m_p->SetSoftwareVertexProcessing(software); }
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return m_p->GetSoftwareVertexProcessing(); }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override { return m_p->SetNPatchMode(nSegments); }
  float STDMETHODCALLTYPE GetNPatchMode() override { return m_p->GetNPatchMode(); }
  // The count rises before the choice is made, so it is the same in both modes and includes
  // forwarded draws that fail. It counts calls, not primitives: a mesh of 504 triangles sent in
  // one call adds 1. A dropped draw returns D3D_OK without looking at its arguments, so a bad
  // range shows up as an error only when forwarding is on.
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override { ++draws; return forwardDraws ? m_p->DrawPrimitive(primitiveType, startVertex, primitiveCount) : D3D_OK; }
  // Counts and drops just as DrawPrimitive does. With instancing set up through
  // SetStreamSourceFreq, one call still adds 1, however many instances it would draw.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices, UINT startIndex, UINT primCount) override { ++draws; return forwardDraws ? m_p->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex, primCount) : D3D_OK; }
  // A real call reads the vertices from the caller's memory and leaves stream 0 unbound
  // afterwards. When dropped, the memory is never read and the stream 0 binding stays as it was,
  // so code should set its stream again after this call rather than rely on either outcome.
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override { ++draws; return forwardDraws ? m_p->DrawPrimitiveUP(primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride) : D3D_OK; }
  // As with DrawPrimitiveUP, dropping the call skips the reading of user memory. It also skips the
  // side effect of a real call, which clears the index buffer binding as well as stream 0, so both
  // should be set again before the next buffered draw.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices, UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat, const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override { ++draws; return forwardDraws ? m_p->DrawIndexedPrimitiveUP(primitiveType, minVertexIndex, numVertices, primitiveCount, indexData, indexDataFormat, vertexStreamZeroData, vertexStreamZeroStride) : D3D_OK; }
  // Writes transformed vertices into a buffer that later code may read, so it is passed on in both
  // modes and is not counted.
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount, IDirect3DVertexBuffer9* destBuffer, IDirect3DVertexDeclaration9* vertexDecl, DWORD flags) override { return m_p->ProcessVertices(srcStartIndex, destIndex, vertexCount, destBuffer, vertexDecl, flags); }
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements, IDirect3DVertexDeclaration9** decl) override { return m_p->CreateVertexDeclaration(vertexElements, decl); }
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override { return m_p->SetVertexDeclaration(decl); }
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override { return m_p->GetVertexDeclaration(decl); }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override { return m_p->SetFVF(fvf); }
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override { return m_p->GetFVF(fvf); }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override { return m_p->CreateVertexShader(function, shader); }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override { return m_p->SetVertexShader(shader); }
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override { return m_p->GetVertexShader(shader); }
  // The count is in registers of four floats: a 4 × 4 matrix is a count of 4 and reads 16 floats.
  // Setting constants is part of the scene's own work, so it still reaches the device and stays in
  // the measured time when draws are dropped.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override { return m_p->SetVertexShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override { return m_p->GetVertexShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override { return m_p->SetVertexShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override { return m_p->GetVertexShaderConstantI(startRegister, constantData, vector4iCount); }
  // Here the count is in single BOOL values, unlike the float and integer versions, where one
  // register takes four values. A count of 4 reads 4 BOOLs.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override { return m_p->SetVertexShaderConstantB(startRegister, constantData, boolCount); }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override { return m_p->GetVertexShaderConstantB(startRegister, constantData, boolCount); }
  // Stream and index bindings go through even when the draw that would use them is dropped, so the
  // cost of binding per object stays in the timing and the device holds the right buffers once
  // draws are forwarded again.
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes, UINT stride) override { return m_p->SetStreamSource(streamNumber, streamData, offsetInBytes, stride); }
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes, UINT* stride) override { return m_p->GetStreamSource(streamNumber, streamData, offsetInBytes, stride); }
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT streamNumber, UINT setting) override { return m_p->SetStreamSourceFreq(streamNumber, setting); }
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT streamNumber, UINT* setting) override { return m_p->GetStreamSourceFreq(streamNumber, setting); }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) override { return m_p->SetIndices(indexData); }
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indexData) override { return m_p->GetIndices(indexData); }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override { return m_p->CreatePixelShader(function, shader); }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override { return m_p->SetPixelShader(shader); }
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override { return m_p->GetPixelShader(shader); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override { return m_p->SetPixelShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override { return m_p->GetPixelShaderConstantF(startRegister, constantData, vector4fCount); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override { return m_p->SetPixelShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override { return m_p->GetPixelShaderConstantI(startRegister, constantData, vector4iCount); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override { return m_p->SetPixelShaderConstantB(startRegister, constantData, boolCount); }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override { return m_p->GetPixelShaderConstantB(startRegister, constantData, boolCount); }
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* numSegs, const D3DRECTPATCH_INFO* rectPatchInfo) override { return m_p->DrawRectPatch(handle, numSegs, rectPatchInfo); }
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* numSegs, const D3DTRIPATCH_INFO* triPatchInfo) override { return m_p->DrawTriPatch(handle, numSegs, triPatchInfo); }
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override { return m_p->DeletePatch(handle); }
  // Queries watch the wrapped device and so see only what reaches it. An occlusion query around
  // dropped draws gets no pixels from them, while draws still goes up.
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override { return m_p->CreateQuery(type, query); }

  // Runs on until a caller clears it; nothing in this class resets it. SceneRenderCpu zeroes it
  // before each Render and adds it to a total afterwards: two frames of 1,200 and 1,000 draws give
  // an average of 1,100. The increment is a plain one, so draws should come from one thread.
  unsigned long draws = 0;
  // Read afresh at each draw, so a change takes effect from the next call and does not touch draws
  // already made. It keeps its value between benchmarks that share the Field, which is why each of
  // them sets it again before rendering.
  bool forwardDraws = false;

 private:
  // Borrowed, not owned, and never changed after construction. Every method uses it without a null
  // check, except that a dropped draw does not touch it.
  IDirect3DDevice9* m_p;
};
