// The device: creation, resources, state and its documented defaults.
//
// Sections: IDirect3DDevice9: device; Resources; State.

#include "d3d9/Device.h"

#include <bit>
#include <algorithm>
#include <cstdio>

#include "win32/user/SdlWindow.h"

namespace qmd3d {
namespace {

// Render states are all stored as DWORDs, so float states carry their bit pattern, not a converted
// number: 1.0f becomes 0x3F800000.
DWORD F2DW(float f) {
  return std::bit_cast<DWORD>(f);
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// The device whose context was last made current on this thread. Ctx compares it to skip needless
// context switches, and also asks SDL, since other code may have switched contexts in between.
thread_local Device* t_current = nullptr;

// Folds the two sampler ranges into one index of 0 to 19, used for textures, sampler states and
// dirty bits alike. Pixel samplers keep 0 to 15 and the four vertex samplers follow, so
// D3DVERTEXTEXTURESAMPLER2 becomes 18. Anything else gives -1, which callers must check before
// indexing.
int SamplerIndex(DWORD sampler) {
  if (sampler < 16) return (int)sampler;
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return 16 + (int)(sampler - D3DVERTEXTEXTURESAMPLER0);
  return -1;
}

// A bound object handed to the application: one more reference for it.
template <class I, class T>
HRESULT HandOut(T* bound, I** out) {
  // An empty binding is not an error here: the caller gets a null pointer and D3D_OK, unlike
  // GetRenderTarget, which reports D3DERR_NOTFOUND.
  if (!out) return D3DERR_INVALIDCALL;
  *out = bound;
  if (bound) bound->AddRef();
  return D3D_OK;
}

// Moves the device's own hold (not the application's count) to `next`.
template <class T>
void Rebind(T*& slot, T* next) {
  // The new object is held before the old one is let go, so rebinding the same object cannot drop
  // its last hold in between.
  if (next) next->Hold();
  if (slot) slot->Unhold();
  slot = next;
}

}  // namespace

// The cast is unchecked, so the interface passed in must be one of this layer's own devices.
Device* DeviceOf(IDirect3DDevice9* d) { return static_cast<Device*>(d); }
void AddDeviceRef(Device* d) { d->AddRef(); }
void ReleaseDeviceRef(Device* d) { d->Release(); }

// Stores the arguments and takes a reference on the parent only. Everything that can fail is left
// to Init, so the destructor must cope with a device that never got a context.
Device::Device(IDirect3D9* d3d, UINT adapter, HWND focus, DWORD flags)
    : d3d_(d3d), adapter_(adapter), focus_(focus), flags_(flags) {
  d3d_->AddRef();
}

// Undoes Init in reverse: bindings and holds first, then GL objects, then the context, and the
// hidden window last. The GL part is skipped when no context was made, but the window, the cursor
// and the parent reference are given back either way.
Device::~Device() {
  // Only the device's own holds are left: every child the application held
  // kept a reference on the device.
  if (ctx_) {
    // GL deletes act on the current context, so this device's must be current. The call also sends
    // draws still waiting in pending_ while their buffers are still bound.
    Ctx();
    UnbindInput();
    if (state.decl) state.decl->Unhold();
    if (state.vs) state.vs->Unhold();
    if (state.ps) state.ps->Unhold();
    state.decl = nullptr;
    state.vs = nullptr;
    state.ps = nullptr;
    // These declarations were made by DeclForFvf and belong to the cache, so its hold is dropped
    // here, after the one state.decl may have had on the same object.
    for (auto& [fvf, d] : fvfDecls_) d->Unhold();
    fvfDecls_.clear();
    if (autoDepth_) autoDepth_->Unhold();
    autoDepth_ = nullptr;
    if (swapChain_) swapChain_->Unhold();
    swapChain_ = nullptr;
    // Whatever is still alive was never counted; it must not reach back here.
    for (auto* c : extraChains_) c->Orphan();
    // The loop walks a copy, because an entry that takes itself out of the set through Forget
    // would invalidate an iterator over the original.
    for (Query* q : std::set<Query*>(queries_)) q->Orphan();
    for (ResourceBase* r : std::set<ResourceBase*>(resources_)) {
      // GL names are freed before the link to the device is cut, and both happen while the context
      // still exists.
      r->FreeGl();
      r->Orphan();
    }
    for (auto& [k, p] : programs_) glDeleteProgram(p);
    for (auto& [k, s] : samplerCache_) glDeleteSamplers(1, &s);
    glDeleteProgram(blitProgram_);
    glDeleteTextures(1, &gammaTex_);
    for (GLsync f : uniformFences_)
      if (f) glDeleteSync(f);
    // The pointer is null when Init stopped before the mapping or the mapping failed, and then
    // there is nothing to unmap.
    if (ringUboMap_) glUnmapNamedBuffer(ringUbo_);
    GLuint bufs[] = {ringVb_, ringIb_, ringUbo_};
    glDeleteBuffers(3, bufs);
    glDeleteVertexArrays(1, &vao_);
    stats_.Release();
    glDeleteFramebuffers(1, &fbo_);
    glDeleteFramebuffers(2, scratchFbo_);
    // The context is released from this thread before it is deleted.
    SDL_GL_MakeCurrent(ctxWindow_, nullptr);
    SDL_GL_DeleteContext(ctx_);
    // A later device could be allocated at the same address and would then be taken for the one
    // that was current.
    if (t_current == this) t_current = nullptr;
  }
  // Destroyed only after the context, which may have been living on this very window.
  if (ownWindow_) SDL_DestroyWindow(ownWindow_);
  if (cursor_) SDL_FreeCursor(cursor_);
  d3d_->Release();
}

// Must run before any GL call of the device. It makes the context current and sends the batched
// draws, so that what the caller does next comes after them in GL order. It also notices when the
// application's window has been replaced or destroyed.
void Device::Ctx() {
  // SDL does not always drop the context when its window goes away.
  if (ownWindow_ && !windowGone_ && qmuser::SdlWindowOf(ctxHwnd_) != ctxWindow_) {
    ContinueWithoutWindow();
    // ContinueWithoutWindow has already made the context current, so only the record of it is
    // updated.
    t_current = this;
    if (!pending_.counts.empty()) FlushDraws();
    return;
  }
  // Both tests are needed: another device may have been used on this thread, or code outside this
  // layer may have changed the current context without touching t_current.
  if (t_current != this || SDL_GL_GetCurrentContext() != ctx_) {
    SDL_GL_MakeCurrent(ctxWindow_, ctx_);
    t_current = this;
  }
  if (!pending_.counts.empty()) FlushDraws();
}

// The device window was destroyed under us (a preview host going away, a
// shutdown that starts with the window): the context carries on over the
// hidden window made beside it, and the back buffer in its texture (what
// was drawn into the window went with it).
void Device::ContinueWithoutWindow() {
  // Stops Ctx from taking this path again, and keeps the full-screen and gamma calls away from a
  // window that no longer exists.
  windowGone_ = true;
  ctxWindow_ = ownWindow_;
  SDL_GL_MakeCurrent(ctxWindow_, ctx_);
  // The swap chain may still be missing, because Init calls Ctx before it creates one.
  if (swapChain_) swapChain_->backBuffer()->home = Surface::Home::kTexture;
  if (autoDepth_) autoDepth_->home = Surface::Home::kTexture;
  // The targets have moved from the window's buffers to textures, so the framebuffer has to be set
  // up again before the next draw.
  dirty_ |= kDirtyFramebuffer;
}

// Tracks every resource for the destructor, while counts marks those that make Reset refuse. The
// device's own depth buffer is created with counts false and so does not block a Reset.
void Device::Register(ResourceBase* r, bool counts) {
  resources_.insert(r);
  if (counts) ++defaultPoolCount_;
}

// Must get the same counts value as Register did, or defaultPoolCount_ drifts and Reset refuses or
// accepts wrongly.
void Device::Unregister(ResourceBase* r, bool counts) {
  resources_.erase(r);
  if (counts) --defaultPoolCount_;
}

// Bound textures are kept as plain pointers without a hold, so a texture that goes away must be
// taken out here. The same one may sit in several slots, so all 20 are searched; slot 18, for
// example, sets bit 18 of dirtyTextures_.
void Device::Forget(IDirect3DBaseTexture9* t) {
  for (int i = 0; i < 20; ++i) {
    if (state.textures[i] == t) {
      state.textures[i] = nullptr;
      dirtyTextures_ |= 1u << i;
      dirty_ |= kDirtyTextures | kDirtyFFPixelKey;
    }
  }
}

// Render targets and the depth buffer are also bound without a hold, and one surface may be bound
// at more than one index, so the search does not stop at the first match.
void Device::Forget(Surface* s) {
  for (auto& rt : renderTargets_)
    if (rt == s) rt = nullptr, dirty_ |= kDirtyFramebuffer;
  if (depthStencil_ == s) depthStencil_ = nullptr, dirty_ |= kDirtyFramebuffer;
}

// Clears only the buffer pointer and gives back no hold; the stream's offset and stride stay as
// they were set.
void Device::Forget(VertexBuffer* vb) {
  for (auto& st : state.streams)
    if (st.vb == vb) st.vb = nullptr, dirty_ |= kDirtyInput;
}

void Device::Forget(IndexBuffer* ib) {
  if (state.indices == ib) state.indices = nullptr, dirty_ |= kDirtyInput;
}

// The set holds plain pointers, so a query must leave it before it is destroyed.
void Device::Forget(Query* q) { queries_.erase(q); }

// Builds the device in dependent steps: window, context, fixed GL state and ring buffers,
// completed parameters, swap chain, depth buffer, default state. It may return halfway with some
// of these made; the destructor then frees what exists.
HRESULT Device::Init(D3DPRESENT_PARAMETERS* pp) {
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focus_;
  if (!IsWindow(window)) return D3DERR_INVALIDCALL;
  // Ctx later looks this handle up again to see whether it still belongs to the window the context
  // was made on.
  ctxHwnd_ = window;
  // SDL's EGL backends choose one framebuffer config at each window's
  // creation and make contexts with the last one chosen, so every window
  // (the application's and ours) is made with the same framebuffer
  // attributes: the device sets only those of the context, and puts them back.
  ownWindow_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ctxWindow_ = qmuser::SdlWindowOf(window);
  if (!ctxWindow_) {
    // A window SDL does not show (a hidden "Static" one): we only ever draw
    // into textures, so the context lives on the hidden window alone.
    if (!ownWindow_) return D3DERR_NOTAVAILABLE;
    ctxWindow_ = ownWindow_;
    windowGone_ = true;
  }
  const SDL_GLattr kContextAttrs[] = {SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION,
                                      SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_SHARE_WITH_CURRENT_CONTEXT};
  // The attributes are global to SDL, so their old values are read first and written back once the
  // context exists.
  int saved[4] = {};
  for (int i = 0; i < 4; ++i) SDL_GL_GetAttribute(kContextAttrs[i], &saved[i]);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // Sharing is switched off, so the context does not share objects with whatever context happens
  // to be current.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  ctx_ = SDL_GL_CreateContext(ctxWindow_);
  if (!ctx_) std::fprintf(stderr, "d3d9: no OpenGL 4.5 core context: %s\n", SDL_GetError());
  // Runs before the failure check below, so the application's attributes come back even when no
  // context could be made.
  for (int i = 0; i < 4; ++i) SDL_GL_SetAttribute(kContextAttrs[i], saved[i]);
  if (!ctx_) return D3DERR_NOTAVAILABLE;
  // Forgetting the current device makes the Ctx call below bind the new context itself.
  t_current = nullptr;
  Ctx();
  // Direct3D's conventions: depth 0..1 and row 0 at the top of every target.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glCreateVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glCreateFramebuffers(1, &fbo_);
  glCreateFramebuffers(2, scratchFbo_);
  // Offsets bound into the uniform ring must be multiples of this driver-specific value.
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uboAlign_);
  GLuint bufs[3];
  glCreateBuffers(3, bufs);
  ringVb_ = bufs[0];
  ringIb_ = bufs[1];
  ringUbo_ = bufs[2];
  // The vertex ring takes 4 MiB and the index ring 1 MiB. Both are mutable buffers, unlike the
  // uniform ring below.
  glNamedBufferData(ringVb_, 4 << 20, nullptr, GL_STREAM_DRAW);
  glNamedBufferData(ringIb_, 1 << 20, nullptr, GL_STREAM_DRAW);
  const GLbitfield mapped = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  // A persistent mapping needs immutable storage, hence glNamedBufferStorage instead of
  // glNamedBufferData. With the coherent bit, writes through the pointer need no explicit flush.
  glNamedBufferStorage(ringUbo_, kUniformSegment * kUniformSegments, nullptr, mapped);
  ringUboMap_ = static_cast<uint8_t*>(glMapNamedBufferRange(ringUbo_, 0, kUniformSegment * kUniformSegments, mapped));
  // Drawing relies on this mapping for its uniforms, so without it the device is given up. The
  // destructor sees the null pointer and skips the unmap.
  if (!ringUboMap_) {
    std::fprintf(stderr, "d3d9: the uniform ring cannot be mapped (GL error 0x%x)\n", glGetError());
    return D3DERR_NOTAVAILABLE;
  }
  // One entry for each of the 256 steps of a gamma ramp, with 16 bits per channel like the ramp
  // itself, so no precision is lost.
  glCreateTextures(GL_TEXTURE_1D, 1, &gammaTex_);
  glTextureStorage1D(gammaTex_, 1, GL_RGBA16, 256);
  // Lets the vertex shader set the size of a point; otherwise GL would use one fixed size for all.
  glEnable(GL_PROGRAM_POINT_SIZE);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  // D3DSHADE_FLAT takes the first vertex's colours.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Point sprites count t from row 0, which is the top here.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  // Rows are handed to GL tightly packed. With GL's default of 4, a row of 3 bytes would be read
  // as if padded to 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!windowGone_) QueryWindowBuffers();
  stats_.Start();

  // The gaps are filled in the caller's own structure, so the application can read back what it
  // got, and pp_ is copied from it afterwards.
  if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
  // Only a windowed device may leave its size open. The client area fills each missing side, with
  // at least 1, so an empty client area still gives a valid back buffer.
  if (pp->Windowed && (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0)) {
    RECT rc{};
    GetClientRect(window, &rc);
    if (pp->BackBufferWidth == 0) pp->BackBufferWidth = std::max<LONG>(1, rc.right);
    if (pp->BackBufferHeight == 0) pp->BackBufferHeight = std::max<LONG>(1, rc.bottom);
  }
  // A screensaver host's window stays as the host made it.
  if (!pp->Windowed && !windowGone_ && !(SDL_GetWindowFlags(ctxWindow_) & SDL_WINDOW_FOREIGN)) {
    SDL_DisplayMode mode{};
    // Starting from the current mode keeps its pixel format, and also its refresh rate when the
    // application asks for 0.
    SDL_GetCurrentDisplayMode(0, &mode);
    mode.w = (int)pp->BackBufferWidth;
    mode.h = (int)pp->BackBufferHeight;
    if (pp->FullScreen_RefreshRateInHz) mode.refresh_rate = (int)pp->FullScreen_RefreshRateInHz;
    // The mode is set before the switch to full screen, because the switch uses it.
    SDL_SetWindowDisplayMode(ctxWindow_, &mode);
    SDL_SetWindowFullscreen(ctxWindow_, SDL_WINDOW_FULLSCREEN);
  }
  pp_ = *pp;
  pp_.hDeviceWindow = window;
  swapChain_ = new SwapChain(this, pp_, window, true);
  // A failed chain stays in swapChain_, where the destructor lets it go.
  if (!swapChain_->Create()) return D3DERR_OUTOFVIDEOMEMORY;
  if (pp_.EnableAutoDepthStencil) {
    HRESULT hr;
    // Made with counts false: the buffer belongs to the device, which replaces it in Reset, so it
    // must not count as a surviving default-pool resource.
    autoDepth_ = MakeStandaloneSurface(pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.AutoDepthStencilFormat,
                                       D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false, &hr, true);
    if (!autoDepth_) return hr;
  }
  // Every setting other than immediate waits for one vertical blank, so an interval of two also
  // becomes 1.
  SDL_GL_SetSwapInterval(pp_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // Comes last because it takes the viewport size from pp_ and the first targets from the swap
  // chain and the depth buffer.
  SetDefaults();
  return D3D_OK;
}

// Goes back to the implicit back buffer and automatic depth buffer, and clears targets 1 to 3. It
// stores plain pointers, so swapChain_ must exist; depthStencil_ simply becomes null when there is
// no automatic depth buffer.
void Device::ResetRenderTargets() {
  for (auto& rt : renderTargets_) rt = nullptr;
  renderTargets_[0] = swapChain_->backBuffer();
  depthStencil_ = autoDepth_;
  dirty_ |= kDirtyFramebuffer;
}

// Shared by Init and Reset. It writes the state directly instead of through the setters, so
// nothing is recorded and no comparison with old values can skip a write; marking everything dirty
// at the end makes the next draw send it all.
void Device::SetDefaults() {
  DeviceState& s = state;
  // Each state not listed below therefore starts at 0, which is also FALSE for the switches.
  std::memset(s.rs, 0, sizeof s.rs);
  // Depth testing starts on only if the device was created with its own depth buffer.
  s.rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  s.rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  s.rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  s.rs[D3DRS_ZWRITEENABLE] = TRUE;
  s.rs[D3DRS_LASTPIXEL] = TRUE;
  s.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  s.rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  s.rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  s.rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  s.rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // The float states go through F2DW, since a plain assignment would store the integer 1 instead
  // of the bits of 1.0f.
  s.rs[D3DRS_FOGSTART] = F2DW(0.0f);
  s.rs[D3DRS_FOGEND] = F2DW(1.0f);
  s.rs[D3DRS_FOGDENSITY] = F2DW(1.0f);
  s.rs[D3DRS_STENCILFAIL] = s.rs[D3DRS_STENCILZFAIL] = s.rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  s.rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  s.rs[D3DRS_STENCILMASK] = s.rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  s.rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  s.rs[D3DRS_CLIPPING] = TRUE;
  s.rs[D3DRS_LIGHTING] = TRUE;
  s.rs[D3DRS_COLORVERTEX] = TRUE;
  s.rs[D3DRS_LOCALVIEWER] = TRUE;
  s.rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  s.rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  s.rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  s.rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  s.rs[D3DRS_POINTSIZE] = F2DW(1.0f);
  s.rs[D3DRS_POINTSIZE_MIN] = F2DW(1.0f);
  s.rs[D3DRS_POINTSCALE_A] = F2DW(1.0f);
  s.rs[D3DRS_POINTSCALE_B] = F2DW(0.0f);
  s.rs[D3DRS_POINTSCALE_C] = F2DW(0.0f);
  s.rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  s.rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  s.rs[D3DRS_POINTSIZE_MAX] = F2DW(64.0f);
  // One bit for each of the four colour channels, so all of them are written on all four targets.
  s.rs[D3DRS_COLORWRITEENABLE] = s.rs[D3DRS_COLORWRITEENABLE1] = s.rs[D3DRS_COLORWRITEENABLE2] =
      s.rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  s.rs[D3DRS_TWEENFACTOR] = F2DW(0.0f);
  s.rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  s.rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
  s.rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
  s.rs[D3DRS_MINTESSELLATIONLEVEL] = F2DW(1.0f);
  s.rs[D3DRS_MAXTESSELLATIONLEVEL] = F2DW(1.0f);
  s.rs[D3DRS_ADAPTIVETESS_Z] = F2DW(1.0f);
  s.rs[D3DRS_CCW_STENCILFAIL] = s.rs[D3DRS_CCW_STENCILZFAIL] = s.rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  s.rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  s.rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  s.rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  s.rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  s.rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  // Only stage 0 does work at first: it multiplies the texture with the current colour, which at
  // that stage is the diffuse colour, and takes alpha from the texture. The other stages are
  // disabled.
  for (int i = 0; i < 8; ++i) {
    DWORD* t = s.tss[i];
    std::memset(t, 0, sizeof s.tss[i]);
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage i reads texture coordinate set i, so this default differs for each stage.
    t[D3DTSS_TEXCOORDINDEX] = (DWORD)i;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // Covers the vertex samplers too, as the array uses the folded index of SamplerIndex.
  for (auto& smp : s.samp) {
    std::memset(smp, 0, sizeof smp);
    smp[D3DSAMP_ADDRESSU] = smp[D3DSAMP_ADDRESSV] = smp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    smp[D3DSAMP_MAGFILTER] = smp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    smp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    smp[D3DSAMP_MAXANISOTROPY] = 1;
  }
  s.view = s.projection = Identity();
  for (auto& m : s.texture) m = Identity();
  for (auto& m : s.world) m = Identity();
  s.material = D3DMATERIAL9{};
  s.lights.clear();
  std::memset(s.clipPlanes, 0, sizeof s.clipPlanes);
  s.viewport = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
  s.scissor = {0, 0, (LONG)pp_.BackBufferWidth, (LONG)pp_.BackBufferHeight};
  // Textures are bound without a hold, so clearing the pointer is enough; the declaration and the
  // shaders below are held and need an Unhold.
  for (auto& t : s.textures) t = nullptr;
  // Also puts each stream's offset, stride and frequency back to their initial values.
  UnbindInput();
  if (s.decl) s.decl->Unhold();
  s.decl = nullptr;
  s.fvf = 0;
  if (s.vs) s.vs->Unhold();
  if (s.ps) s.ps->Unhold();
  s.vs = nullptr;
  s.ps = nullptr;
  ResetRenderTargets();
  dirty_ = kDirtyAll;
  // Twenty set bits, one for each texture and sampler slot.
  dirtyTextures_ = dirtySamplers_ = 0xFFFFF;
}

// Makes a surface that belongs to no texture: render targets, depth buffers, plain surfaces and
// the automatic depth buffer. It sets the result code on every path and returns null on failure,
// so callers can pass both straight on. Only surfaces made with counts true can make Reset refuse.
Surface* Device::MakeStandaloneSurface(UINT w, UINT h, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool counts,
                                       HRESULT* hr, bool implicit) {
  const FormatInfo* fi = FindFormat(format);
  // An unknown format, an empty side or a side above 16384 is refused before any GL work.
  if (!fi || w == 0 || h == 0 || w > 16384 || h > 16384) {
    *hr = D3DERR_INVALIDCALL;
    return nullptr;
  }
  // The depth usage needs a depth format. CreateDepthStencilSurface leaves this check to this
  // place.
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !fi->depth) {
    *hr = D3DERR_INVALIDCALL;
    return nullptr;
  }
  D3DSURFACE_DESC d{};
  d.Format = format;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = usage;
  d.Pool = pool;
  d.Width = w;
  d.Height = h;
  GLuint tex = 0;
  // Surfaces in system memory or the scratch pool get no GL texture; their tex stays 0.
  bool gpu = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
  if (gpu) {
    Ctx();
    // Old errors are drained first, so the check after the creation reports only what these calls
    // caused.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &tex);
    glTextureStorage2D(tex, 1, fi->internalFormat, w, h);
    // Maps the channels GL stores to those the Direct3D format promises when the texture is read.
    glTextureParameteriv(tex, GL_TEXTURE_SWIZZLE_RGBA, fi->swizzle);
    glTextureParameteri(tex, GL_TEXTURE_MAX_LEVEL, 0);
    // The storage calls report failure only through the error state, so it is read here and the
    // half-made texture is deleted.
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &tex);
      *hr = D3DERR_OUTOFVIDEOMEMORY;
      return nullptr;
    }
  }
  if (gpu && fi->depth) {
    // A new depth buffer starts cleared, so a first draw without a Clear is not lost.
    glNamedFramebufferTexture(scratchFbo_[1], fi->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              tex, 0);
    // A GL clear obeys the scissor test and the write masks, so they are opened first; otherwise
    // part of the new buffer could stay unset.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // Formats with stencil clear both parts in one call, depth to 1.0 and stencil to 0.
    if (fi->stencilBits) glClearNamedFramebufferfi(scratchFbo_[1], GL_DEPTH_STENCIL, 0, 1.0f, 0);
    else {
      float one = 1.0f;
      glClearNamedFramebufferfv(scratchFbo_[1], GL_DEPTH, 0, &one);
    }
    // Takes the texture off the shared scratch framebuffer again. The combined attachment point
    // covers depth-only formats as well.
    glNamedFramebufferTexture(scratchFbo_[1], GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    // The lines above changed GL state behind the device's back, so these groups must be sent
    // again before the next draw.
    dirty_ |= kDirtyScissor | kDirtyDepth | kDirtyStencil;
  }
  Surface* s =
      new Surface(this, nullptr, d, fi, tex, GL_TEXTURE_2D, 0, 0, !gpu || pool == D3DPOOL_MANAGED, counts, implicit);
  // Only a texture made here is the surface's to delete.
  s->SetOwnsTexture(gpu);
  *hr = D3D_OK;
  return s;
}

// ---- IDirect3DDevice9: device -----------------------------------------------------
HRESULT Device::TestCooperativeLevel() {
  // A full-screen device is lost while its window is minimised, and needs a
  // Reset once it is back.
  bool away = !pp_.Windowed && ctxWindow_ && (SDL_GetWindowFlags(ctxWindow_) & SDL_WINDOW_MINIMIZED);
  if (away) {
    // The loss is remembered: after the window is restored this method answers
    // D3DERR_DEVICENOTRESET until a Reset succeeds.
    lost_ = true;
    return D3DERR_DEVICELOST;
  }
  return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

UINT Device::GetAvailableTextureMem() {
  // What the driver reports where it can, else a modest fixed amount; rounded to 1 MB as documented.
  GLint kb = 0;
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) glGetIntegerv(0x9049, &kb);
  // The product is formed in 64 bits and capped to fit a UINT: 8388608 KB would be 8 GiB and is
  // reported as 0xFFF00000 bytes. Without a reported figure the answer is 512 MiB.
  UINT bytes = kb > 0 ? (UINT)std::min<long long>((long long)kb * 1024, 0xFFF00000ll) : 512u << 20;
  return bytes & ~((1u << 20) - 1);
}

HRESULT Device::GetDirect3D(IDirect3D9** out) {
  if (out) *out = nullptr;
  if (!out) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and must release it.
  d3d_->AddRef();
  *out = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  Ctx();
  FillCaps(caps, adapter_);
  return D3D_OK;
}

// Index 0 is the implicit swap chain, the only one reachable by number; chains from
// CreateAdditionalSwapChain are used through their own pointers.
HRESULT Device::GetDisplayMode(UINT sc, D3DDISPLAYMODE* mode) {
  if (sc != 0 || !mode) return D3DERR_INVALIDCALL;
  return swapChain_->GetDisplayMode(mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = {adapter_, D3DDEVTYPE_HAL, focus_, flags_};
  return D3D_OK;
}

// Builds an SDL cursor from the surface's pixels, with x and y as its hot spot. All checks come
// before any change, so a refused bitmap leaves the present cursor in place.
HRESULT Device::SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) {
  auto* s = static_cast<Surface*>(bitmap);
  if (!s || s->desc().Format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& d = s->desc();
  // Cursor images are powers of two no larger than the display mode.
  D3DDISPLAYMODE mode{};
  // If the display mode cannot be read, the back buffer's size serves as the limit.
  if (GetDisplayMode(0, &mode) != D3D_OK) mode = {pp_.BackBufferWidth, pp_.BackBufferHeight, 0, D3DFMT_UNKNOWN};
  if (!std::has_single_bit(d.Width) || !std::has_single_bit(d.Height) || d.Width > mode.Width ||
      d.Height > mode.Height)
    return D3DERR_INVALIDCALL;
  // Set even when SDL cannot make a cursor below, because ShowCursor asks only whether the
  // application supplied an image.
  cursorSet_ = true;
  std::vector<uint8_t> pixels(LevelSize(*s->format(), d.Width, d.Height));
  // Pixels are read back from the GPU only when the surface has no copy in system memory.
  if (s->onGpu() && s->sys().empty()) s->Download(pixels.data());
  else pixels = s->sys();
  // SDL borrows the vector's memory here instead of copying it, so pixels must outlive img.
  SDL_Surface* img = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), (int)d.Width, (int)d.Height, 32,
                                                        (int)s->pitch(), SDL_PIXELFORMAT_ARGB8888);
  if (!img) return D3DERR_INVALIDCALL;
  SDL_Cursor* c = SDL_CreateColorCursor(img, (int)x, (int)y);
  SDL_FreeSurface(img);
  if (!c) return D3D_OK;  // no cursor support (headless): nothing to show
  // The old cursor goes only once its replacement exists.
  if (cursor_) SDL_FreeCursor(cursor_);
  cursor_ = c;
  // A hidden cursor stays hidden; ShowCursor applies the new image later.
  if (cursorShown_) SDL_SetCursor(cursor_);
  return D3D_OK;
}

void Device::SetCursorPosition(int x, int y, DWORD) {
  if (ctxWindow_) SDL_WarpMouseInWindow(ctxWindow_, x, y);
}

// Returns the previous setting. The wish is remembered even without an image, so a later
// SetCursorProperties knows whether to show the new one.
BOOL Device::ShowCursor(BOOL show) {
  BOOL was = cursorShown_;
  cursorShown_ = show;
  if (show && cursor_) SDL_SetCursor(cursor_);
  // Without an image there is no device cursor to show.
  SDL_ShowCursor(show && cursorSet_ ? SDL_ENABLE : SDL_DISABLE);
  return was;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** out) {
  if (out) *out = nullptr;
  // An additional chain must be windowed; only the implicit one may be full screen.
  if (!pp || !out || !pp->Windowed || !PresentParametersValid(*pp)) return D3DERR_INVALIDCALL;
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focus_;
  if (!IsWindow(window)) return D3DERR_INVALIDCALL;
  if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
  if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
    RECT rc{};
    GetClientRect(window, &rc);
    if (!pp->BackBufferWidth) pp->BackBufferWidth = std::max<LONG>(1, rc.right);
    if (!pp->BackBufferHeight) pp->BackBufferHeight = std::max<LONG>(1, rc.bottom);
  }
  // Without a window of its own the chain presents to the focus window, and says so.
  D3DPRESENT_PARAMETERS chainPp = *pp;
  // Changed in the copy only: the caller's structure gets the filled-in size, format and count,
  // but keeps its window handle as passed.
  chainPp.hDeviceWindow = window;
  auto* sc = new SwapChain(this, chainPp, window);
  if (!sc->Create()) {
    // Gives up the one reference the new object started with, while the caller's pointer stays
    // null.
    sc->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = sc;
  return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT i, IDirect3DSwapChain9** out) {
  if (out) *out = nullptr;
  if (i != 0 || !out) return D3DERR_INVALIDCALL;
  swapChain_->AddRef();
  *out = swapChain_;
  return D3D_OK;
}

// Rebuilds everything that depends on the presentation parameters while the device, its context
// and its swap chain object live on. All states return to their defaults, so the application must
// set its own again.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp || !PresentParametersValid(*pp)) return D3DERR_INVALIDCALL;
  // Default-pool resources must be gone first, as Direct3D requires; the
  // device's own hold on bound buffers does not count.
  UnbindInput();
  // A buffer kept alive only by its binding has just been let go, so what still counts here is
  // held by the application.
  if (defaultPoolCount_ > 0) {
    std::fprintf(stderr, "d3d9: Reset refused: %d default-pool resources still alive\n", defaultPoolCount_);
    // Marks the device lost, so Present fails until a later Reset goes through.
    lost_ = true;
    return D3DERR_INVALIDCALL;
  }
  Ctx();
  // Without a new window the swap chain's present one is kept, not the focus window as in Init.
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : swapChain_->window();
  if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
  if (pp->Windowed && (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0)) {
    RECT rc{};
    GetClientRect(window, &rc);
    if (!pp->BackBufferWidth) pp->BackBufferWidth = std::max<LONG>(1, rc.right);
    if (!pp->BackBufferHeight) pp->BackBufferHeight = std::max<LONG>(1, rc.bottom);
  }
  if (!windowGone_ && !(SDL_GetWindowFlags(ctxWindow_) & SDL_WINDOW_FOREIGN))
    SDL_SetWindowFullscreen(ctxWindow_, pp->Windowed ? 0 : SDL_WINDOW_FULLSCREEN);
  pp_ = *pp;
  pp_.hDeviceWindow = window;
  // The chain is resized in place, so swap chain pointers the application already has still refer
  // to the same object.
  swapChain_->Resize(pp_);
  // The old depth buffer goes, unless the application still holds it.
  if (autoDepth_) autoDepth_->Unhold();
  // Cleared at once, so the device has no stale depth buffer when the new parameters ask for none
  // or creating one fails.
  autoDepth_ = nullptr;
  if (pp_.EnableAutoDepthStencil) {
    HRESULT hr;
    autoDepth_ = MakeStandaloneSurface(pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.AutoDepthStencilFormat,
                                       D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false, &hr, true);
    if (!autoDepth_) return hr;
  }
  SDL_GL_SetSwapInterval(pp_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  for (Query* q : queries_) (void)q;
  SetDefaults();
  // Reached only when every step has succeeded; each earlier return leaves the lost flag standing.
  lost_ = false;
  return D3D_OK;
}

HRESULT Device::Present(const RECT* src, const RECT* dst, HWND wnd, const RGNDATA* dirty) {
  if (lost_) return D3DERR_DEVICELOST;
  return swapChain_->Present(src, dst, wnd, dirty, 0);
}

HRESULT Device::GetBackBuffer(UINT sc, UINT bb, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  if (sc != 0) return D3DERR_INVALIDCALL;  // leaves *out as it was, as Direct3D does
  return swapChain_->GetBackBuffer(bb, type, out);
}

HRESULT Device::GetRasterStatus(UINT sc, D3DRASTER_STATUS* status) {
  if (sc != 0) return D3DERR_INVALIDCALL;
  return swapChain_->GetRasterStatus(status);
}

// Keeps the ramp for GetGammaRamp and decides where it is applied: by the display, by the present
// pass, or nowhere if it changes nothing.
void Device::SetGammaRamp(UINT sc, DWORD, const D3DGAMMARAMP* ramp) {
  if (sc != 0 || !ramp) return;
  swapChain_->gamma = *ramp;
  // Only the high byte of each 16-bit entry is compared, so entry 5 may be 0x0500 or 0x0505 and
  // still count as unchanged. The loop ends at the first difference.
  bool identity = true;
  for (int i = 0; i < 256 && identity; ++i)
    identity = ramp->red[i] >> 8 == i && ramp->green[i] >> 8 == i && ramp->blue[i] >> 8 == i;
  swapChain_->gammaIdentity = identity;
  // The display's ramp where SDL can set it (the image then stays as drawn);
  // otherwise the present pass applies it.
  bool onDisplay = false;
  // A neutral ramp is sent to the display only when an earlier one is in force there and has to be
  // undone.
  if (!windowGone_ && (!identity || swapChain_->gammaOnDisplay))
    onDisplay = SDL_SetWindowGammaRamp(ctxWindow_, ramp->red, ramp->green, ramp->blue) == 0;
  // Stays false for a neutral ramp, so the next neutral one does not touch the display again.
  swapChain_->gammaOnDisplay = onDisplay && !identity;
  dirty_ |= kDirtyFramebuffer;
}

void Device::GetGammaRamp(UINT sc, D3DGAMMARAMP* ramp) {
  if (sc != 0 || !ramp) return;
  *ramp = swapChain_->gamma;
}

// ---- Resources -----------------------------------------------------------------------
HRESULT Device::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
  if (out) *out = nullptr;
  // Shared handles are not supported, and a side may be at most 8192.
  if (!out || shared || w == 0 || h == 0 || w > 8192 || h > 8192) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* fi = FindFormat(format);
  if (!fi) return D3DERR_INVALIDCALL;
  // Render targets and depth textures exist only in the default pool, which is why they have to be
  // released before a Reset.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && !fi->renderTarget) return D3DERR_INVALIDCALL;
  // Small textures are exempt: 2x2 and 4x2 pass, while 8x6 is refused because 6 is not a multiple
  // of 4 and a side exceeds 4. The scratch pool is not checked at all.
  if (fi->blockBytes && pool != D3DPOOL_SCRATCH && ((w & 3) || (h & 3)) && (w > 4 || h > 4) && !(w < 4 && h < 4)) {
    // Block-compressed textures have whole blocks at the top level.
    if ((w & 3) || (h & 3)) return D3DERR_INVALIDCALL;
  }
  auto* t = new Texture2D(this, D3DRTYPE_TEXTURE, w, h, levels, usage, fi, pool);
  t->self = t;
  if (!t->Create()) {
    // The object was created with one reference, so this Release destroys it.
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = t;
  return D3D_OK;
}

// Volume textures are not offered: the arguments are ignored and the caller gets a null pointer.
HRESULT Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9** out,
                                    HANDLE*) {
  if (out) *out = nullptr;
  return D3DERR_NOTAVAILABLE;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE* shared) {
  if (out) *out = nullptr;
  if (!out || shared || edge == 0 || edge > 8192) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* fi = FindFormat(format);
  // Unlike CreateTexture, this refuses depth formats altogether.
  if (!fi || fi->depth) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !fi->renderTarget)) return D3DERR_INVALIDCALL;
  auto* t = new TextureCube(this, D3DRTYPE_CUBETEXTURE, edge, edge, levels, usage, fi, pool);
  t->self = t;
  if (!t->Create()) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = t;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                   HANDLE* shared) {
  if (out) *out = nullptr;
  // Buffers cannot live in the scratch pool, and an empty buffer is refused.
  if (!out || shared || length == 0 || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  auto* vb = new VertexBuffer(this, length, usage, fvf, pool);
  if (!vb->Create()) {
    vb->Release();
    *out = nullptr;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = vb;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out, HANDLE* shared) {
  if (out) *out = nullptr;
  // The format decides how indices are read, so nothing but 16 or 32 bits is accepted.
  if (!out || shared || length == 0 || pool == D3DPOOL_SCRATCH ||
      (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  auto* ib = new IndexBuffer(this, length, usage, format, pool);
  if (!ib->Create()) {
    ib->Release();
    *out = nullptr;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = ib;
  return D3D_OK;
}

// The multisample and lockable arguments are ignored, so every target has one sample per pixel.
// Size checks happen in MakeStandaloneSurface.
HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                   IDirect3DSurface9** out, HANDLE* shared) {
  if (out) *out = nullptr;
  if (!out || shared) return D3DERR_INVALIDCALL;
  const FormatInfo* fi = FindFormat(format);
  if (!fi || !fi->renderTarget) return D3DERR_INVALIDCALL;
  HRESULT hr;
  *out = MakeStandaloneSurface(w, h, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, true, &hr);
  return hr;
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                          IDirect3DSurface9** out, HANDLE* shared) {
  if (out) *out = nullptr;
  if (!out || shared) return D3DERR_INVALIDCALL;
  HRESULT hr;
  *out = MakeStandaloneSurface(w, h, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, true, &hr);
  return hr;
}

// Only default-pool surfaces are counted against Reset; those in system memory or scratch may live
// through it.
HRESULT Device::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                            HANDLE* shared) {
  if (out) *out = nullptr;
  if (!out || shared || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  const FormatInfo* fi = FindFormat(format);
  if (!fi || fi->depth) return D3DERR_INVALIDCALL;
  HRESULT hr;
  *out = MakeStandaloneSurface(w, h, format, 0, pool, pool == D3DPOOL_DEFAULT, &hr);
  return hr;
}

// Target 0 may not be unset, the others may. The surface is stored without a hold or a reference;
// Forget takes it out when it goes away.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* rt) {
  if (index >= 4 || (index == 0 && !rt)) return D3DERR_INVALIDCALL;
  auto* s = static_cast<Surface*>(rt);
  // Drawing needs a GL texture behind the surface, so the usage flag alone is not enough.
  if (s && (!(s->desc().Usage & D3DUSAGE_RENDERTARGET) || !s->onGpu())) return D3DERR_INVALIDCALL;
  renderTargets_[index] = s;
  dirty_ |= kDirtyFramebuffer | kDirtyBlend;  // destination alpha depends on the target's format
  if (index == 0) {
    // A new target resets the viewport to all of it and the scissor likewise.
    state.viewport = {0, 0, s->desc().Width, s->desc().Height, 0.0f, 1.0f};
    state.scissor = {0, 0, (LONG)s->desc().Width, (LONG)s->desc().Height};
    dirty_ |= kDirtyViewport | kDirtyScissor | kDirtyFixed;
  }
  return D3D_OK;
}

// An empty slot gives D3DERR_NOTFOUND and a null pointer, not success as in GetTexture.
HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (out) *out = nullptr;
  if (index >= 4 || !out) return D3DERR_INVALIDCALL;
  *out = renderTargets_[index];
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

// Null is allowed and leaves drawing without a depth buffer. As with render targets, no reference
// is taken.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* ds) {
  auto* s = static_cast<Surface*>(ds);
  if (s && !(s->desc().Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  depthStencil_ = s;
  dirty_ |= kDirtyFramebuffer | kDirtyRaster;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (out) *out = nullptr;
  if (!out) return D3DERR_INVALIDCALL;
  *out = depthStencil_;
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

// The scene ends even on a lost device; only the GL work is left out then.
HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  if (!lost_) {
    // Batched draws are sent first, so the flush below covers them as well.
    Ctx();
    glFlush();
  }
  return D3D_OK;
}

// ---- State ----------------------------------------------------------------------------
static D3DMATRIX* TransformSlot(DeviceState& s, D3DTRANSFORMSTATETYPE t) {
  if (t == D3DTS_VIEW) return &s.view;
  if (t == D3DTS_PROJECTION) return &s.projection;
  if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return &s.texture[t - D3DTS_TEXTURE0];
  // World matrices are numbered from 256 and only four are kept, so 257 is world[1] and 260
  // already has no slot.
  if ((DWORD)t >= 256 && (DWORD)t < 260) return &s.world[(DWORD)t - 256];
  return nullptr;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = TransformSlot(state, t);
  if (!slot) return (DWORD)t >= 256 && (DWORD)t < 512 ? D3D_OK : D3DERR_INVALIDCALL;  // more world matrices than blended
  // The comparison must come before the copy, and recording before the early return: a state block
  // being recorded takes in the call even when the value is unchanged.
  const bool same = std::memcmp(slot, m, sizeof *m) == 0;
  *slot = *m;
  Record(Recorded::kTransform, (DWORD)t);
  if (same) return D3D_OK;  // the same matrix keeps draws mergeable
  // A world matrix changes only the per-draw transform block; the view also
  // moves lights and clip planes into eye space.
  const bool world = (DWORD)t >= 256 && (DWORD)t < 260;
  dirty_ |= world ? kDirtyFFWorld : (t == D3DTS_VIEW ? kDirtyFFVertex | kDirtyFFWorld : kDirtyFFVertex);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = TransformSlot(state, t);
  // World matrices beyond the four stored ones read as identity with success, matching
  // SetTransform, which accepts and drops them.
  if (!slot) {
    *m = Identity();
    return (DWORD)t >= 256 && (DWORD)t < 512 ? D3D_OK : D3DERR_INVALIDCALL;
  }
  *m = *slot;
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = TransformSlot(state, t);
  if (!slot) return D3DERR_INVALIDCALL;
  // The product is built in a temporary because the current matrix is read until the last element
  // is done.
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += m->m[i][k] * slot->m[k][j];
      r.m[i][j] = v;
    }
  // Direct3D applies the new matrix first: result = m * current.
  *slot = r;
  Record(Recorded::kTransform, (DWORD)t);
  dirty_ |= kDirtyFFVertex;
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  // A viewport may reach past the target: drawing and Clear are clipped to it.
  if (vp->Width == 0 || vp->Height == 0) return D3DERR_INVALIDCALL;
  state.viewport = *vp;
  Record(Recorded::kViewport);
  // Besides GL's own viewport, the shader blocks depend on its size, so those groups are marked
  // too.
  dirty_ |= kDirtyViewport | kDirtyFixed | kDirtyFFVertex;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = state.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // A bytewise comparison can only err towards a needless update, for instance between 0.0 and
  // -0.0.
  const bool same = std::memcmp(&state.material, m, sizeof *m) == 0;
  state.material = *m;
  Record(Recorded::kMaterial);
  if (same) return D3D_OK;
  dirty_ |= kDirtyFFVertex;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = state.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  Record(Recorded::kLight, index);
  // Looked up without creating an entry, so an unchanged light leaves the shader state untouched
  // and draws can still be merged.
  auto it = state.lights.find(index);
  if (it != state.lights.end() && std::memcmp(&it->second.light, light, sizeof *light) == 0) return D3D_OK;
  // Creates the slot if needed; an existing one gets new values but keeps its enabled flag.
  state.lights[index].light = *light;
  // A light can change both the numbers a shader reads and the shader itself, hence the second
  // flag for the key.
  dirty_ |= kDirtyFFVertex | kDirtyFFVertexKey;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  auto it = state.lights.find(index);
  if (!light || it == state.lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  auto it = state.lights.find(index);
  const bool fresh = it == state.lights.end();
  if (fresh) {
    // Enabling a light never set gives it the documented default: white directional along +z.
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = {1, 1, 1, 0};
    slot.light.Direction = {0, 0, 1};
    it = state.lights.emplace(index, slot).first;
  }
  Record(Recorded::kLightEnable, index);
  // Normalised, so enabling with 1 and later with 5 counts as no change.
  const BOOL on = enable ? TRUE : FALSE;
  // A light created just above goes on in any case, since the shaders have not seen it yet.
  if (it->second.enabled == on && !fresh) return D3D_OK;
  it->second.enabled = on;
  dirty_ |= kDirtyFFVertex | kDirtyFFVertexKey;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  auto it = state.lights.find(index);
  if (!enable || it == state.lights.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? 128 : FALSE;  // Direct3D reports an enabled light as 128
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
  // Sixteen bytes are the four floats of the plane equation.
  std::memcpy(state.clipPlanes[index], plane, 16);
  Record(Recorded::kClipPlane, index);
  dirty_ |= kDirtyFFVertex;
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
  std::memcpy(plane, state.clipPlanes[index], 16);
  return D3D_OK;
}

// Stores the value and marks just the groups that depend on it. Flags ending in Key mean a
// different fixed-function shader may be needed; the ones without it mean only the values it reads
// have changed. A new state that alters shader code needs both kinds.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE rs, DWORD value) {
  if ((DWORD)rs >= 256) return D3DERR_INVALIDCALL;
  if (recording_) RecordState(0, (DWORD)rs);
  // Setting the same value again marks nothing, which keeps consecutive draws mergeable.
  if (state.rs[rs] == value) return D3D_OK;
  state.rs[rs] = value;
  switch (rs) {
    case D3DRS_ALPHABLENDENABLE: case D3DRS_SRCBLEND: case D3DRS_DESTBLEND: case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE: case D3DRS_SRCBLENDALPHA: case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA: case D3DRS_BLENDFACTOR:
      dirty_ |= kDirtyBlend;
      break;
    case D3DRS_ZENABLE: case D3DRS_ZWRITEENABLE: case D3DRS_ZFUNC:
      dirty_ |= kDirtyDepth;
      break;
    case D3DRS_STENCILENABLE: case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL: case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC: case D3DRS_STENCILREF: case D3DRS_STENCILMASK: case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE: case D3DRS_CCW_STENCILFAIL: case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS: case D3DRS_CCW_STENCILFUNC:
      dirty_ |= kDirtyStencil;
      break;
    case D3DRS_CULLMODE: case D3DRS_FILLMODE: case D3DRS_DEPTHBIAS: case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_COLORWRITEENABLE: case D3DRS_COLORWRITEENABLE1: case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3:
      // Colour write masks are sent together with culling, fill mode and depth bias.
      dirty_ |= kDirtyRaster;
      break;
    case D3DRS_SCISSORTESTENABLE:
      dirty_ |= kDirtyScissor;
      break;
    case D3DRS_FOGCOLOR: case D3DRS_ALPHAREF:
      dirty_ |= kDirtyFixed;
      break;
    case D3DRS_ALPHAFUNC: case D3DRS_ALPHATESTENABLE:  // the fixed-function pixel stage is specialised on them
      dirty_ |= kDirtyFixed | kDirtyFFPixel | kDirtyFFPixelKey;
      break;
    case D3DRS_FOGENABLE: case D3DRS_FOGTABLEMODE:
      // The fog switches choose code in both stages, while the start, end and density below are
      // only values and leave the keys alone.
      dirty_ |= kDirtyFixed | kDirtyFFVertex | kDirtyFFVertexKey | kDirtyFFPixel | kDirtyFFPixelKey;
      break;
    case D3DRS_FOGVERTEXMODE: case D3DRS_RANGEFOGENABLE:
      dirty_ |= kDirtyFixed | kDirtyFFVertex | kDirtyFFVertexKey;
      break;
    case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY:
      dirty_ |= kDirtyFixed | kDirtyFFVertex;
      break;
    case D3DRS_TEXTUREFACTOR:
      // The factor is a constant the pixel stage reads, so no new shader is needed.
      dirty_ |= kDirtyFFPixel;
      break;
    case D3DRS_SPECULARENABLE: case D3DRS_SHADEMODE: case D3DRS_POINTSPRITEENABLE:
      dirty_ |= kDirtyFFPixel | kDirtyFFPixelKey | kDirtyFFVertex | kDirtyFFVertexKey;
      break;
    case D3DRS_CLIPPLANEENABLE:
      dirty_ |= kDirtyClip | kDirtyFFVertex | kDirtyFFVertexKey;
      break;
    case D3DRS_AMBIENT: case D3DRS_POINTSIZE: case D3DRS_POINTSIZE_MIN: case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSCALE_A: case D3DRS_POINTSCALE_B: case D3DRS_POINTSCALE_C: case D3DRS_TWEENFACTOR:
      dirty_ |= kDirtyFFVertex | kDirtyFixed;  // QmFixed holds the point state for shaders
      break;
    case D3DRS_LIGHTING: case D3DRS_COLORVERTEX: case D3DRS_LOCALVIEWER: case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_SPECULARMATERIALSOURCE: case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: case D3DRS_VERTEXBLEND: case D3DRS_INDEXEDVERTEXBLENDENABLE:
    case D3DRS_POINTSCALEENABLE:
      dirty_ |= kDirtyFFVertex | kDirtyFFVertexKey | kDirtyFixed;
      break;
    // Other states are stored and can be read back, but cause no GL update.
    default:
      break;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE rs, DWORD* value) {
  if ((DWORD)rs >= 256 || !value) return D3DERR_INVALIDCALL;
  *value = state.rs[rs];
  return D3D_OK;
}

// The value is only kept for GetClipStatus; drawing does not update it here.
HRESULT Device::SetClipStatus(const D3DCLIPSTATUS9* cs) {
  if (!cs) return D3DERR_INVALIDCALL;
  clipStatus_ = *cs;
  return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS9* cs) {
  if (!cs) return D3DERR_INVALIDCALL;
  *cs = clipStatus_;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
  if (out) *out = nullptr;
  int i = SamplerIndex(stage);
  if (i < 0) return D3DERR_INVALIDCALL;
  return HandOut(state.textures[i], out);
}

// Binds without taking a reference or a hold; when the texture goes away, Forget empties the slot.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* tex) {
  int i = SamplerIndex(stage);
  if (i < 0) return D3DERR_INVALIDCALL;
  if (tex && !TextureOf(tex)) return D3DERR_INVALIDCALL;
  if (tex && TextureOf(tex)->tex() == 0) return D3DERR_INVALIDCALL;  // system-memory textures cannot be sampled
  // Recorded under the folded index, so vertex samplers appear as 16 to 19.
  Record(Recorded::kTexture, (DWORD)i);
  if (state.textures[i] == tex) return D3D_OK;
  IDirect3DBaseTexture9* old = state.textures[i];
  state.textures[i] = tex;
  dirtyTextures_ |= 1u << i;
  dirty_ |= kDirtyTextures;
  // An empty slot has its own kind, so binding the first texture or removing the last one also
  // counts as a change of kind.
  auto kindOf = [](IDirect3DBaseTexture9* t) { return t ? TextureOf(t)->kind() : qmgl::SamplerKind::None; };
  // The sampler type is part of the shader code. Swapping one 2D texture for another leaves it
  // alone, while going from 2D to cube needs another program.
  if (kindOf(old) != kindOf(tex)) dirty_ |= kDirtyFFPixelKey | kDirtyFFPixel | kDirtyProgram;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* v) {
  if (stage >= 8 || (DWORD)type > 32 || !v) return D3DERR_INVALIDCALL;
  *v = state.tss[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD v) {
  if (stage >= 8 || (DWORD)type > 32) return D3DERR_INVALIDCALL;
  // Stage and type are packed into one number: stage 2 with type 11 gives 0x20B. The first
  // argument separates render states (0), stage states (1) and sampler states (2).
  if (recording_) RecordState(1, stage << 8 | (DWORD)type);
  if (state.tss[stage][type] == v) return D3D_OK;
  state.tss[stage][type] = v;
  switch (type) {
    case D3DTSS_BUMPENVMAT00: case D3DTSS_BUMPENVMAT01: case D3DTSS_BUMPENVMAT10: case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE: case D3DTSS_BUMPENVLOFFSET: case D3DTSS_CONSTANT:
      // These are numbers the pixel stage reads, so its code stays the same.
      dirty_ |= kDirtyFFPixel;
      break;
    case D3DTSS_TEXCOORDINDEX:
      dirty_ |= kDirtyFFVertex | kDirtyFFVertexKey;
      break;
    case D3DTSS_TEXTURETRANSFORMFLAGS:
      // Texture transforms change the coordinates the vertex stage writes and how the pixel stage
      // divides them, so both are affected.
      dirty_ |= kDirtyFFVertex | kDirtyFFVertexKey | kDirtyFFPixel | kDirtyFFPixelKey;
      break;
    default:  // operations and arguments: code, not block contents
      dirty_ |= kDirtyFFPixelKey;
      break;
  }
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* v) {
  int i = SamplerIndex(sampler);
  if (i < 0 || (DWORD)type >= 14 || !v) return D3DERR_INVALIDCALL;
  *v = state.samp[i][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD v) {
  int i = SamplerIndex(sampler);
  if (i < 0 || (DWORD)type >= 14) return D3DERR_INVALIDCALL;
  // Packed like the stage states but with the folded index, so type 5 of the first vertex sampler
  // is 0x1005.
  if (recording_) RecordState(2, (DWORD)i << 8 | (DWORD)type);
  if (state.samp[i][type] == v) return D3D_OK;
  state.samp[i][type] = v;
  // Only the slot that changed is marked, so the other samplers need not be looked up again.
  dirtySamplers_ |= 1u << i;
  dirty_ |= kDirtySamplers;
  return D3D_OK;
}

// Any combination of states is reported as drawable in a single pass.
HRESULT Device::ValidateDevice(DWORD* passes) {
  if (passes) *passes = 1;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  state.scissor = *r;
  Record(Recorded::kScissor);
  dirty_ |= kDirtyScissor;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  *r = state.scissor;
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* e, IDirect3DVertexDeclaration9** out) {
  if (out) *out = nullptr;
  if (!e || !out) return D3DERR_INVALIDCALL;
  // Stops at the end marker, whose stream is 0xFF, or after MAXD3DDECLLENGTH elements, so an array
  // without a marker is not read without limit.
  for (int i = 0; i < MAXD3DDECLLENGTH && e[i].Stream != 0xFF; ++i) {
    if (e[i].Stream >= 16 || e[i].Type > D3DDECLTYPE_FLOAT16_4 || e[i].Usage > D3DDECLUSAGE_SAMPLE) {
      *out = nullptr;
      return D3DERR_INVALIDCALL;
    }
  }
  *out = new VertexDecl(this, e);
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* d) {
  auto* decl = static_cast<VertexDecl*>(d);
  Record(Recorded::kDecl);
  if (decl == state.decl) return D3D_OK;
  // The device keeps a hold on the declaration, so the application may release it while it is
  // bound.
  Rebind(state.decl, decl);
  // An explicit declaration replaces any vertex format code, so GetFVF then reports 0.
  state.fvf = 0;
  dirty_ |= kDirtyInput | kDirtyFFVertex | kDirtyFFVertexKey;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) { return HandOut(state.decl, out); }

// Builds each declaration once and keeps it for the life of the device. The same code thus gives
// the same object, and SetVertexDeclaration can see that nothing changed. Codes that cannot be
// translated return null and are not cached.
VertexDecl* Device::DeclForFvf(DWORD fvf) {
  auto it = fvfDecls_.find(fvf);
  if (it != fvfDecls_.end()) return it->second;
  std::vector<D3DVERTEXELEMENT9> e;
  if (!DeclFromFvf(fvf, &e)) return nullptr;
  // The list needs its end marker, as a declaration is passed on without a length.
  e.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
  auto* d = new VertexDecl(this, e.data(), true);
  fvfDecls_[fvf] = d;
  return d;
}

HRESULT Device::SetFVF(DWORD fvf) {
  if (fvf == 0) return D3D_OK;  // Direct3D ignores 0 and keeps the declaration
  VertexDecl* d = DeclForFvf(fvf);
  if (!d) return D3DERR_INVALIDCALL;
  // Must come before the next line, because a change of declaration sets the format code back to
  // 0.
  SetVertexDeclaration(d);
  state.fvf = fvf;
  Record(Recorded::kFvf);
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state.fvf;
  return D3D_OK;
}

// Generates a setter and getter for each constant file. The range test subtracts instead of
// adding, so a huge count cannot wrap around: with a limit of 256 and start 250, a count of 6
// passes and 7 is refused. A count of 0 is accepted and copies nothing.
#define QMD3D_CONSTANTS(NAME, FIELD, TYPE, LIMIT, COMPS, FLAG, REC)                \
  HRESULT Device::Set##NAME(UINT start, const TYPE* data, UINT count) {           \
    if (!data || start > LIMIT || count > LIMIT - start) return D3DERR_INVALIDCALL; \
    std::memcpy(&state.FIELD[start], data, sizeof(TYPE) * COMPS * count);          \
    dirty_ |= FLAG;                                                                \
    Record(REC, start, count);                                                     \
    return D3D_OK;                                                                 \
  }                                                                                \
  HRESULT Device::Get##NAME(UINT start, TYPE* data, UINT count) {                 \
    if (!data || start > LIMIT || count > LIMIT - start) return D3DERR_INVALIDCALL; \
    std::memcpy(data, &state.FIELD[start], sizeof(TYPE) * COMPS * count);          \
    return D3D_OK;                                                                 \
  }
// Float and integer registers have four components, boolean ones just one. The limits are 256
// float registers for vertex shaders, 224 for pixel shaders and 16 for the other types.
QMD3D_CONSTANTS(VertexShaderConstantF, vsF, float, 256u, 4, kDirtyVSConst, Recorded::kVsF)
QMD3D_CONSTANTS(VertexShaderConstantI, vsI, int, 16u, 4, kDirtyVSConst, Recorded::kVsI)
QMD3D_CONSTANTS(VertexShaderConstantB, vsB, BOOL, 16u, 1, kDirtyVSConst, Recorded::kVsB)
QMD3D_CONSTANTS(PixelShaderConstantF, psF, float, 224u, 4, kDirtyPSConst, Recorded::kPsF)
QMD3D_CONSTANTS(PixelShaderConstantI, psI, int, 16u, 4, kDirtyPSConst, Recorded::kPsI)
QMD3D_CONSTANTS(PixelShaderConstantB, psB, BOOL, 16u, 1, kDirtyPSConst, Recorded::kPsB)
#undef QMD3D_CONSTANTS

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  // Offsets must be multiples of four bytes.
  if (stream >= 16 || (offset & 3)) return D3DERR_INVALIDCALL;
  StreamSource& s = state.streams[stream];
  // A bound buffer stays alive until it is unbound, whatever the caller
  // releases; the hold does not keep the device.
  auto* buffer = static_cast<VertexBuffer*>(vb);
  // The same buffer with a new offset or stride still goes on. Clearing an already empty stream
  // does nothing, whatever offset and stride come with it.
  if (buffer == s.vb && (!vb || (s.offset == offset && s.stride == stride))) return D3D_OK;
  // Held before the old one is let go, which matters when both are the same buffer with a new
  // offset.
  if (buffer) buffer->Hold();
  VertexBuffer* old = s.vb;
  s.vb = buffer;
  // Unsetting a stream keeps its offset and stride.
  if (vb) {
    s.offset = offset;
    s.stride = stride;
  }
  dirty_ |= kDirtyInput;
  // Let go only after the slot has its new value, so a buffer that is destroyed here is no longer
  // bound.
  if (old) old->Unhold();
  return D3D_OK;
}

// Drops every stream and the index buffer. Reset depends on it to free buffers that live only
// through their binding, and the destructor and SetDefaults use it too.
void Device::UnbindInput() {
  for (auto& st : state.streams) {
    VertexBuffer* vb = st.vb;
    // The slot is emptied before the Unhold, which may destroy the buffer.
    st = StreamSource{};
    if (vb) vb->Unhold();
  }
  ReleaseIndices();
}

void Device::ReleaseIndices() {
  IndexBuffer* ib = state.indices;
  state.indices = nullptr;
  dirty_ |= kDirtyInput;
  if (ib) ib->Unhold();
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) {
  // The pointer is cleared even when the call then fails. On success an unset stream still reports
  // its last offset and stride.
  if (vb) *vb = nullptr;
  if (stream >= 16 || !vb || !offset || !stride) return D3DERR_INVALIDCALL;
  const StreamSource& s = state.streams[stream];
  *vb = s.vb;
  if (s.vb) s.vb->AddRef();
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
  if (stream >= 16) return D3DERR_INVALIDCALL;
  state.streams[stream].freq = setting;
  return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (stream >= 16 || !setting) return D3DERR_INVALIDCALL;
  *setting = state.streams[stream].freq;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* ib) {
  auto* buffer = static_cast<IndexBuffer*>(ib);
  if (buffer == state.indices) return D3D_OK;
  // Held first, then ReleaseIndices lets go of the old buffer and marks the input dirty for the
  // new one as well.
  if (buffer) buffer->Hold();
  ReleaseIndices();
  state.indices = buffer;
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** out) { return HandOut(state.indices, out); }

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* s) {
  auto* vs = static_cast<VertexShader*>(s);
  Record(Recorded::kVertexShader);
  if (vs == state.vs) return D3D_OK;
  // Whether a shader is bound changes how the fixed-function pixel stage projects.
  if (!vs != !state.vs) dirty_ |= kDirtyFFPixel | kDirtyFFPixelKey;
  // The test above compares against the old shader, so the rebind has to come after it.
  Rebind(state.vs, vs);
  // A vertex shader replaces the fixed-function stage and has its own inputs and constants, so all
  // of these are prepared anew.
  dirty_ |= kDirtyProgram | kDirtyFFVertexKey | kDirtyInput | kDirtyVSConst;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** out) { return HandOut(state.vs, out); }

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* s) {
  auto* ps = static_cast<PixelShader*>(s);
  Record(Recorded::kPixelShader);
  if (ps == state.ps) return D3D_OK;
  // The device holds the shader, which therefore outlives the application's last reference while
  // it is bound.
  Rebind(state.ps, ps);
  dirty_ |= kDirtyProgram | kDirtyFFPixelKey | kDirtyPSConst;
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** out) { return HandOut(state.ps, out); }

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out) {
  // A type the device does not have leaves *out as it was, as Direct3D does.
  if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
  if (!out) return D3D_OK;  // asking whether the type is supported
  auto* q = new Query(this, type);
  // Registered without a reference, so the set does not keep the query alive; Forget removes it
  // again.
  queries_.insert(q);
  *out = q;
  return D3D_OK;
}

}  // namespace qmd3d

namespace qmd3d {
// Marks the device lost on demand and ignores a null pointer.
void ForceDeviceLoss(IDirect3DDevice9* device) {
  if (device) DeviceOf(device)->ForceLoss();
}
// A null device counts as zero, here and in GlDrawCount.
uint64_t ProgramLinkCount(IDirect3DDevice9* device) { return device ? DeviceOf(device)->programLinks() : 0; }
uint64_t GlDrawCount(IDirect3DDevice9* device) { return device ? DeviceOf(device)->glDraws() : 0; }
}  // namespace qmd3d
