// Swap chains and presentation, copies between surfaces.
//
// Sections: Swap chains; The window as the back buffer; Copies.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "d3d9/Device.h"
#include "win32/user/Displays.h"
#include "win32/user/SdlWindow.h"

namespace qmd3d {

bool PresentParametersValid(const D3DPRESENT_PARAMETERS& pp) {
  const char* bad = nullptr;
  if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY) bad = "swap effect";
  else if (pp.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) bad = "back-buffer count";
  else if (pp.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT && pp.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
           pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
    bad = "presentation interval";
  if (bad)
    std::fprintf(stderr, "d3d9: present parameters refused: %s (effect %d, %u back buffers, interval 0x%x)\n", bad,
                 (int)pp.SwapEffect, pp.BackBufferCount, pp.PresentationInterval);
  return !bad;
}

SwapChain::SwapChain(Device* d, const D3DPRESENT_PARAMETERS& pp, HWND window, bool implicit)
    : Child(d, implicit ? ChildRef::kImplicit : ChildRef::kPublic), device_(d), pp_(pp), window_(window) {
  for (int i = 0; i < 256; ++i) gamma.red[i] = gamma.green[i] = gamma.blue[i] = (WORD)(i * 257);
}

SwapChain::~SwapChain() {
  if (device_) {
    device_->Forget(this);
    device_->Ctx();
    if (front_) glDeleteTextures(1, &front_);
  }
  // Held by the application, the buffer would have kept this chain.
  if (back_) {
    back_->chain = nullptr;
    back_->Unhold();
  }
}

bool SwapChain::Create() {
  const FormatInfo* fi = FindFormat(pp_.BackBufferFormat);
  if (!fi || !fi->renderTarget) return false;
  D3DSURFACE_DESC d{};
  d.Format = pp_.BackBufferFormat;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = D3DUSAGE_RENDERTARGET;
  d.Pool = D3DPOOL_DEFAULT;
  d.Width = pp_.BackBufferWidth;
  d.Height = pp_.BackBufferHeight;
  device_->Ctx();
  GLuint tex;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, fi->internalFormat, d.Width, d.Height);
  glTextureParameteriv(tex, GL_TEXTURE_SWIZZLE_RGBA, fi->swizzle);
  // Held by this chain; the application's references come from GetBackBuffer.
  back_ = new Surface(device_, nullptr, d, fi, tex, GL_TEXTURE_2D, 0, 0, false, false, true);
  back_->SetOwnsTexture(true);
  back_->chain = this;
  back_->lockable = (pp_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  return true;
}

void SwapChain::Resize(const D3DPRESENT_PARAMETERS& pp) {
  if (device_) device_->KeepFronts();
  pp_ = pp;
  back_->Reallocate(pp.BackBufferWidth, pp.BackBufferHeight);
  back_->lockable = (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  presented_ = false;
}

void SwapChain::KeepFront() {
  if (!frontDue_ || !device_) return;
  frontDue_ = false;
  frontInMemory_ = frontInWindow_;
  if (frontInWindow_) device_->ReadWindow(&frontRows_, (int)frontW_, (int)frontH_);
  else glCopyImageSubData(back_->tex(), GL_TEXTURE_2D, 0, 0, 0, 0, front_, GL_TEXTURE_2D, 0, 0, 0, 0, frontW_, frontH_, 1);
}

void Device::KeepDueFronts() {
  Ctx();
  std::vector<SwapChain*> due;
  due.swap(dueFronts_);
  for (SwapChain* c : due) c->KeepFront();
}

void Device::Forget(SwapChain* chain) { std::erase(dueFronts_, chain); }

void Device::PresentBlit(SwapChain* chain, GLuint src, const RECT& from, SDL_Window* window, const RECT& dst) {
  GLuint prog = blitProgram();
  if (!prog) return;
  // Gamma ramp as a lookup texture: applied here, at the very end.
  uint16_t lut[256][4];
  for (int i = 0; i < 256; ++i) {
    lut[i][0] = chain->gamma.red[i];
    lut[i][1] = chain->gamma.green[i];
    lut[i][2] = chain->gamma.blue[i];
    lut[i][3] = 65535;
  }
  glTextureSubImage1D(gammaTex_, 0, 0, 256, GL_RGBA, GL_UNSIGNED_SHORT, lut);
  if (window != ctxWindow_) SDL_GL_MakeCurrent(window, ctx_);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  // The window's rows count from the bottom: the one flip of the whole pipeline.
  glViewport(dst.left, dh - dst.bottom, dst.right - dst.left, dst.bottom - dst.top);
  glDepthRangef(0, 1);
  glUseProgram(prog);
  glUniform4f(0, (float)dst.left, (float)(dh - dst.bottom), (float)(dst.right - dst.left),
              (float)(dst.bottom - dst.top));
  glUniform4f(1, (float)from.left, (float)from.top, (float)(from.right - from.left), (float)(from.bottom - from.top));
  glUniform1i(2, chain->gammaIdentity || chain->gammaOnDisplay ? 0 : 1);
  glBindTextureUnit(0, src);
  glBindTextureUnit(1, gammaTex_);
  GLuint smp = 0;
  glCreateSamplers(1, &smp);
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindSampler(0, smp);
  glBindSampler(1, smp);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  stats_.CountDraw();
  stats_.EndFrame(dst.right - dst.left, dst.bottom - dst.top);
  glBindSampler(0, boundSamplers_[0]);
  glBindSampler(1, boundSamplers_[1]);
  glDeleteSamplers(1, &smp);
  glBindTextureUnit(0, boundTextures_[0]);
  glBindTextureUnit(1, boundTextures_[1]);
  SDL_GL_SwapWindow(window);
  if (window != ctxWindow_) SDL_GL_MakeCurrent(ctxWindow_, ctx_);
  stats_.Start();
  currentProgram_ = 0;
  glUseProgram(0);
  MarkAllDirty();
  dirtyTextures_ = dirtySamplers_ = 0xFFFFF;
  for (auto& b : boundTextures_) b = ~0u;
  for (auto& b : boundSamplers_) b = ~0u;
}

GLuint Device::blitProgram() {
  if (blitProgram_) return blitProgram_;
  const char* vs =
      "#version 450 core\n"
      "void main() {\n"
      "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n}\n";
  const char* fs =
      "#version 450 core\n"
      "layout(location = 0) uniform vec4 dst;\n"
      "layout(location = 1) uniform vec4 src;\n"
      "layout(location = 2) uniform int useGamma;\n"
      "layout(binding = 0) uniform sampler2D image;\n"
      "layout(binding = 1) uniform sampler1D ramp;\n"
      "layout(location = 0) out vec4 color;\n"
      "void main() {\n"
      "  vec2 f = (gl_FragCoord.xy - dst.xy) / dst.zw;\n"
      "  vec2 uv = vec2(f.x, 1.0 - f.y);\n"
      "  ivec2 t = ivec2(src.xy) + clamp(ivec2(uv * src.zw), ivec2(0), ivec2(src.zw) - 1);\n"
      "  vec4 c = texelFetch(image, t, 0);\n"
      "  if (useGamma != 0) {\n"
      "    ivec3 i = ivec3(floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5));\n"
      "    c.rgb = vec3(texelFetch(ramp, i.r, 0).r, texelFetch(ramp, i.g, 0).g, texelFetch(ramp, i.b, 0).b);\n"
      "  }\n"
      "  color = vec4(c.rgb, 1.0);\n}\n";
  blitProgram_ = LinkGlProgram(vs, fs, "the presentation program");
  return blitProgram_;
}

HRESULT SwapChain::Present(const RECT* src, const RECT* dst, HWND override_, const RGNDATA*, DWORD) {
  if (!device_) return D3DERR_INVALIDCALL;
  if (device_->lost()) return D3DERR_DEVICELOST;
  HWND target = override_ ? override_ : window_;
  SDL_Window* sdl = qmuser::SdlWindowOf(target);
  // Our own window destroyed, or one SDL does not show: nothing to show,
  // but not a failure.
  if (!sdl && (target == window_ || IsWindow(target))) {
    device_->Ctx();
    return D3D_OK;
  }
  if (!sdl) return D3DERR_INVALIDCALL;
  device_->Ctx();
  UINT w = back_->desc().Width, h = back_->desc().Height;
  // Keep what is shown: GetFrontBufferData reads it.
  if (!front_ || frontW_ != w || frontH_ != h) {
    if (front_) glDeleteTextures(1, &front_);
    glCreateTextures(GL_TEXTURE_2D, 1, &front_);
    glTextureStorage2D(front_, 1, GL_RGBA8, w, h);
    frontW_ = w;
    frontH_ = h;
  }
  // The copy waits for the frame to be drawn: it is made when the back
  // buffer next changes (or the front is read), by then mostly drawn, so
  // that presenting does not wait.
  if (!frontDue_) device_->FrontDue(this);
  frontDue_ = true;
  presented_ = true;
  RECT client;
  if (!qmuser::ClientRectInSdlWindow(target, &client)) client = {0, 0, (LONG)w, (LONG)h};
  RECT area = client;
  if (dst) {
    area = *dst;
    OffsetRect(&area, client.left, client.top);
  }
  const RECT whole{0, 0, (LONG)w, (LONG)h};
  RECT from = whole;
  if (src) IntersectRect(&from, &from, src);
  if (IsRectEmpty(&from) || IsRectEmpty(&area)) return D3D_OK;
  // Drawn into the window already, the whole image to the whole window:
  // only the swap. The window's buffer keeps it for a present again.
  const bool ownWindow = sdl == device_->contextWindow();
  if (back_->home != Surface::Home::kTexture && ownWindow && EqualRect(&from, &whole) && EqualRect(&area, &whole) &&
      (gammaIdentity || gammaOnDisplay) && device_->WindowMatches(back_)) {
    frontInWindow_ = true;
    device_->PresentWindow(sdl, (int)w, (int)h);
    return D3D_OK;
  }
  back_->Sync(false);
  frontInWindow_ = false;
  if (ownWindow && back_->home == Surface::Home::kBoth) back_->home = Surface::Home::kTexture;  // the pass draws over it
  device_->PresentBlit(this, back_->tex(), from, sdl, area);
  return D3D_OK;
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dest) {
  auto* d = static_cast<Surface*>(dest);
  if (!device_ || !d || d->desc().Format != D3DFMT_A8R8G8B8 || d->onGpu() || d->sys().empty())
    return D3DERR_INVALIDCALL;
  UINT w = frontW_, h = frontH_;
  const D3DSURFACE_DESC& dd = d->desc();
  if (dd.Width < w || dd.Height < h) return D3DERR_INVALIDCALL;
  std::fill(d->sys().begin(), d->sys().end(), 0);
  if (!presented_) return D3D_OK;
  device_->KeepFronts();
  // A surface the size of the screen receives the window where it is on it.
  LONG ox = 0, oy = 0;
  if (dd.Width != w || dd.Height != h) {
    RECT wr{};
    GetWindowRect(window_, &wr);
    ox = std::clamp<LONG>(wr.left, 0, (LONG)(dd.Width - w));
    oy = std::clamp<LONG>(wr.top, 0, (LONG)(dd.Height - h));
  }
  device_->Ctx();
  std::vector<uint8_t> read;
  if (!frontInMemory_) {
    read.resize((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(front_, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, (GLsizei)read.size(), read.data());
  }
  const std::vector<uint8_t>& pixels = frontInMemory_ ? frontRows_ : read;
  if (pixels.size() < (size_t)w * h * 4) return D3D_OK;
  UINT pitch = d->pitch();
  for (UINT y = 0; y < h; ++y) {
    uint8_t* row = d->sys().data() + (size_t)(y + oy) * pitch + (size_t)ox * 4;
    const UINT from = frontInMemory_ ? h - 1 - y : y;  // the window's rows count from the bottom
    std::memcpy(row, pixels.data() + (size_t)from * w * 4, (size_t)w * 4);
    for (UINT x = 0; x < w; ++x) row[x * 4 + 3] = 0xFF;
  }
  return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  // An index past the buffers leaves *out as it was, as Direct3D does.
  if (!out || index >= std::max(1u, pp_.BackBufferCount)) return D3DERR_INVALIDCALL;
  back_->AddRef();
  *out = back_;
  return D3D_OK;
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* status) {
  if (!status) return D3DERR_INVALIDCALL;
  status->InVBlank = FALSE;
  status->ScanLine = 0;
  return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
  if (!mode) return D3DERR_INVALIDCALL;
  SDL_Window* w = qmuser::SdlWindowOf(window_);
  int display = w ? qmdisplay::WindowDisplayIndex(w) : 0;
  SDL_DisplayMode m{};
  if (qmdisplay::GetCurrentMode(display, &m) != 0) return D3DERR_INVALIDCALL;
  mode->Width = (UINT)m.w;
  mode->Height = (UINT)m.h;
  mode->RefreshRate = (UINT)std::max(0, m.refresh_rate);
  mode->Format = D3DFMT_X8R8G8B8;
  return D3D_OK;
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** d) {
  if (!d || !device_) return D3DERR_INVALIDCALL;
  *d = device_;
  device_->AddRef();
  return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = pp_;
  return D3D_OK;
}

// ---- The window as the back buffer ---------------------------------------------------
// The device's back buffer and automatic depth buffer are drawn straight
// into the window's own buffers whenever the window can hold them, so a
// present is only a swap. Their textures stay, and are brought up to date
// (rows flipped) when something uses them as textures.

void Device::QueryWindowBuffers() {
  auto bits = [](GLenum attachment, GLenum what) {
    GLint type = GL_NONE, v = 0;
    glGetNamedFramebufferAttachmentParameteriv(0, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_NONE) glGetNamedFramebufferAttachmentParameteriv(0, attachment, what, &v);
    return (int)v;
  };
  windowBits_[0] = bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE);
  windowBits_[1] = bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE);
  windowBits_[2] = bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE);
  windowBits_[3] = bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
  windowBits_[4] = bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
  windowBits_[5] = bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE);
  while (glGetError() != GL_NO_ERROR) {
  }
  // A present again and the front copy read the window's back buffer after
  // its swap. GL leaves it undefined there; Mesa's software rasterizers keep
  // it (the back buffer is their own memory), GPU drivers flip buffers. There
  // the pass at present costs little, so elsewhere the texture stays home.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  windowKeepsPixels_ = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

// The window shows this back buffer as it is: 8-bit channels (alpha too
// where the format has it) and the same size.
bool Device::WindowMatches(const Surface* back) const {
  if (windowGone_ || !windowKeepsPixels_ || windowBits_[0] != 8 || windowBits_[1] != 8 || windowBits_[2] != 8) return false;
  const D3DFORMAT f = back->desc().Format;
  if (f != D3DFMT_X8R8G8B8 && !(f == D3DFMT_A8R8G8B8 && windowBits_[3] == 8)) return false;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(ctxWindow_, &w, &h);
  return w == (int)back->desc().Width && h == (int)back->desc().Height;
}

// Whether the bound targets are the window's: the device's own back buffer
// alone, with the automatic depth buffer (of the window's depth size, and
// its stencil size or none) or none, and a gamma ramp the image does not carry.
bool Device::TargetsWindow() {
  Surface* back = swapChain_->backBuffer();
  if (renderTargets_[0] != back || renderTargets_[1] || renderTargets_[2] || renderTargets_[3]) return false;
  if (!swapChain_->gammaIdentity && !swapChain_->gammaOnDisplay) return false;
  if (depthStencil_ && (depthStencil_ != autoDepth_ || depthStencil_->format()->depthBits != windowBits_[4] ||
                        (depthStencil_->format()->stencilBits && depthStencil_->format()->stencilBits != windowBits_[5])))
    return false;
  if (!WindowMatches(back) || qmuser::SdlWindowOf(swapChain_->window()) != ctxWindow_) return false;
  windowHeight_ = (int)back->desc().Height;
  return true;
}

namespace {
GLenum AttachmentOf(const FormatInfo& f) {
  return !f.depth ? GL_COLOR_ATTACHMENT0 : f.stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}
GLbitfield BitsOf(const FormatInfo& f) {
  return !f.depth ? GL_COLOR_BUFFER_BIT : GL_DEPTH_BUFFER_BIT | (f.stencilBits ? GL_STENCIL_BUFFER_BIT : 0);
}
}  // namespace

void Device::SurfaceToWindow(Surface* s) {
  const GLint w = (GLint)s->desc().Width, h = (GLint)s->desc().Height;
  const GLenum att = AttachmentOf(*s->format());
  glNamedFramebufferTexture(scratchFbo_[0], att, s->tex(), 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitNamedFramebuffer(scratchFbo_[0], 0, 0, 0, w, h, 0, h, w, 0, BitsOf(*s->format()), GL_NEAREST);
  glNamedFramebufferTexture(scratchFbo_[0], att, 0, 0);
  dirty_ |= kDirtyScissor;
}

void Device::SurfaceFromWindow(Surface* s) {
  Ctx();
  const GLint w = (GLint)s->desc().Width, h = (GLint)s->desc().Height;
  const GLenum att = AttachmentOf(*s->format());
  glNamedFramebufferTexture(scratchFbo_[1], att, s->tex(), 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitNamedFramebuffer(0, scratchFbo_[1], 0, 0, w, h, 0, h, w, 0, BitsOf(*s->format()), GL_NEAREST);
  glNamedFramebufferTexture(scratchFbo_[1], att, 0, 0);
  dirty_ |= kDirtyScissor;
}

void Device::WindowTakes(Surface* s) {
  if (s->home == Surface::Home::kTexture) SurfaceToWindow(s);
  s->home = Surface::Home::kWindow;
}

void Surface::Sync(bool write) {
  if (home == Home::kWindow && device_) device_->SurfaceFromWindow(this);
  if (home != Home::kTexture) home = write ? Home::kTexture : Home::kBoth;
}

// The window's rows as BGRA bytes, the bottom one first (a read, no pass).
void Device::ReadWindow(std::vector<uint8_t>* rows, int width, int height) {
  GLint bound = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  rows->resize((size_t)width * height * 4);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows->data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)bound);
}

void Device::PresentWindow(SDL_Window* window, int width, int height) {
  stats_.EndFrame(width, height);
  SDL_GL_SwapWindow(window);
  stats_.Start();
}

// ---- Copies -------------------------------------------------------------------------
HRESULT Device::GetFrontBufferData(UINT sc, IDirect3DSurface9* dst) {
  if (sc != 0) return D3DERR_INVALIDCALL;
  return swapChain_->GetFrontBufferData(dst);
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dst) {
  auto* s = static_cast<Surface*>(rt);
  auto* d = static_cast<Surface*>(dst);
  if (!s || !d || !s->onGpu() || d->onGpu() || d->desc().Format != s->desc().Format ||
      d->desc().Width != s->desc().Width || d->desc().Height != s->desc().Height)
    return D3DERR_INVALIDCALL;
  s->Download(d->sys().data());
  return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* pt) {
  KeepFronts();
  auto* s = static_cast<Surface*>(src);
  auto* d = static_cast<Surface*>(dst);
  if (!s || !d || s->onGpu() || !d->onGpu() || s->desc().Format != d->desc().Format) return D3DERR_INVALIDCALL;
  if (!srcRect && !pt && s->desc().Width == d->desc().Width && s->desc().Height == d->desc().Height) {
    d->Upload(s->sys().data());
    if (!d->sys().empty()) d->sys() = s->sys();
    return D3D_OK;
  }
  // A part: go through the destination's image.
  const LONG sw = (LONG)s->desc().Width, sh = (LONG)s->desc().Height;
  RECT r = srcRect ? *srcRect : RECT{0, 0, sw, sh};
  POINT p = pt ? *pt : POINT{0, 0};
  const FormatInfo* fi = s->format();
  if (r.left < 0 || r.top < 0 || r.right > sw || r.bottom > sh || r.left >= r.right || r.top >= r.bottom || p.x < 0 ||
      p.y < 0 || p.x + (r.right - r.left) > (LONG)d->desc().Width || p.y + (r.bottom - r.top) > (LONG)d->desc().Height)
    return D3DERR_INVALIDCALL;
  // Compressed copies move whole blocks: corners on block boundaries, except
  // where the rectangle ends at the edge of both surfaces (a level smaller
  // than a block copies only into a level of its own size).
  const LONG dw = (LONG)d->desc().Width, dh = (LONG)d->desc().Height;
  const LONG dRight = p.x + (r.right - r.left), dBottom = p.y + (r.bottom - r.top);
  if (fi->blockBytes && ((r.left | r.top | p.x | p.y) & 3 || ((r.right & 3) && (r.right != sw || dRight != dw)) ||
                         ((r.bottom & 3) && (r.bottom != sh || dBottom != dh))))
    return D3DERR_INVALIDCALL;
  std::vector<uint8_t> image(LevelSize(*fi, d->desc().Width, d->desc().Height));
  if (!d->sys().empty()) image = d->sys();
  else d->Download(image.data());
  // In units of the format's rows and row bytes: pixels, or 4x4 blocks.
  const LONG unit = fi->blockBytes ? 4 : 1;
  const size_t unitBytes = fi->blockBytes ? (size_t)fi->blockBytes : (size_t)fi->bytesPerPixel;
  const LONG left = r.left / unit, top = r.top / unit, right = (r.right + unit - 1) / unit,
             bottom = (r.bottom + unit - 1) / unit, px = p.x / unit, py = p.y / unit;
  for (LONG y = top; y < bottom; ++y)
    std::memcpy(image.data() + (size_t)(py + y - top) * d->pitch() + px * unitBytes,
                s->sys().data() + (size_t)y * s->pitch() + left * unitBytes, (size_t)(right - left) * unitBytes);
  d->Upload(image.data());
  if (!d->sys().empty()) d->sys() = image;
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) {
  Texture* s = TextureOf(src);
  Texture* d = TextureOf(dst);
  if (!s || !d || s->pool() != D3DPOOL_SYSTEMMEM || d->pool() != D3DPOOL_DEFAULT || s->faces() != d->faces() ||
      s->format() != d->format())
    return D3DERR_INVALIDCALL;
  // Each destination level comes from the source level of its size; larger
  // source levels (top mips dropped for a lower texture quality) are skipped.
  const D3DSURFACE_DESC& top = d->surface(0, 0)->desc();
  UINT first = 0;
  while (first < s->levels() && (s->surface(0, first)->desc().Width != top.Width ||
                                 s->surface(0, first)->desc().Height != top.Height))
    ++first;
  const bool autoGen = (d->usage() & D3DUSAGE_AUTOGENMIPMAP) != 0;
  const UINT levels = autoGen ? 1 : d->levels();
  if (first + levels > s->levels()) return D3DERR_INVALIDCALL;
  for (int f = 0; f < s->faces(); ++f)
    for (UINT l = 0; l < levels; ++l) d->surface(f, l)->Upload(s->surface(f, first + l)->sys().data());
  if (autoGen) d->GenerateMips();
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                            D3DTEXTUREFILTERTYPE filter) {
  KeepFronts();
  auto* s = static_cast<Surface*>(src);
  auto* d = static_cast<Surface*>(dst);
  if (!s || !d || !s->onGpu() || !d->onGpu() || s->pool() != D3DPOOL_DEFAULT || d->pool() != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  // A texture is written only when it is a render target.
  if (d->inTexture() && !(d->desc().Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  if (d->format()->blockBytes || s->format()->blockBytes || s->format()->depth != d->format()->depth)
    return D3DERR_INVALIDCALL;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, (LONG)s->desc().Width, (LONG)s->desc().Height};
  RECT dr = dstRect ? *dstRect : RECT{0, 0, (LONG)d->desc().Width, (LONG)d->desc().Height};
  if (sr.left < 0 || sr.top < 0 || sr.right > (LONG)s->desc().Width || sr.bottom > (LONG)s->desc().Height ||
      dr.left < 0 || dr.top < 0 || dr.right > (LONG)d->desc().Width || dr.bottom > (LONG)d->desc().Height ||
      IsRectEmpty(&sr) || IsRectEmpty(&dr))
    return D3DERR_INVALIDCALL;
  // Depth and stencil are copied whole, between buffers of one size and format.
  if (s->format()->depth) {
    if (s->desc().Format != d->desc().Format) return D3DERR_INVALIDCALL;
    auto whole = [&](const RECT& x) {
      return x.left == 0 && x.top == 0 && x.right == (LONG)s->desc().Width && x.bottom == (LONG)s->desc().Height;
    };
    if (s->desc().Width != d->desc().Width || s->desc().Height != d->desc().Height || !whole(sr) || !whole(dr))
      return D3DERR_INVALIDCALL;
  }
  Ctx();
  s->Sync(false);
  d->Sync(true);
  auto attach = [](GLuint fbo, Surface* x, GLenum att) {
    if (x->target() == GL_TEXTURE_CUBE_MAP) glNamedFramebufferTextureLayer(fbo, att, x->tex(), x->level(), x->face());
    else glNamedFramebufferTexture(fbo, att, x->tex(), x->level());
  };
  bool depth = s->format()->depth;
  GLenum att = depth ? (s->format()->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                     : GL_COLOR_ATTACHMENT0;
  attach(scratchFbo_[0], s, att);
  attach(scratchFbo_[1], d, att);
  glDisable(GL_SCISSOR_TEST);
  // Rows run the same way in both: no flip.
  glBlitNamedFramebuffer(scratchFbo_[0], scratchFbo_[1], sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top,
                         dr.right, dr.bottom,
                         depth ? GL_DEPTH_BUFFER_BIT | (s->format()->stencilBits ? GL_STENCIL_BUFFER_BIT : 0)
                               : GL_COLOR_BUFFER_BIT,
                         (filter >= D3DTEXF_LINEAR && !depth) ? GL_LINEAR : GL_NEAREST);
  glNamedFramebufferTexture(scratchFbo_[0], att, 0, 0);
  glNamedFramebufferTexture(scratchFbo_[1], att, 0, 0);
  dirty_ |= kDirtyScissor;
  return D3D_OK;
}

namespace {
// One 4x4 block of a block-compressed format filled with one colour: both
// end points the colour, every index 0; alpha likewise for DXT2-5.
std::vector<uint8_t> SolidBlock(const FormatInfo& fi, D3DCOLOR color) {
  const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF, a = color >> 24;
  const uint16_t c565 = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  const uint8_t colour[8] = {(uint8_t)c565, (uint8_t)(c565 >> 8), (uint8_t)c565, (uint8_t)(c565 >> 8), 0, 0, 0, 0};
  std::vector<uint8_t> block;
  if (fi.format == D3DFMT_DXT2 || fi.format == D3DFMT_DXT3) {
    const uint8_t a4 = (uint8_t)(a >> 4);
    block.assign(8, (uint8_t)(a4 << 4 | a4));
  } else if (fi.format == D3DFMT_DXT4 || fi.format == D3DFMT_DXT5) {
    block = {(uint8_t)a, (uint8_t)a, 0, 0, 0, 0, 0, 0};
  }
  block.insert(block.end(), colour, colour + 8);
  block.resize((size_t)fi.blockBytes);
  return block;
}
}  // namespace

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  KeepFronts();
  auto* s = static_cast<Surface*>(surface);
  if (!s || !s->onGpu() || s->pool() != D3DPOOL_DEFAULT || s->format()->depth) return D3DERR_INVALIDCALL;
  // Texture levels are filled only when they are render targets.
  if (s->inTexture() && !(s->desc().Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  const LONG w = (LONG)s->desc().Width, h = (LONG)s->desc().Height;
  RECT r = rect ? *rect : RECT{0, 0, w, h};
  if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom)
    return D3DERR_INVALIDCALL;
  Ctx();
  s->Sync(true);
  const FormatInfo* fi = s->format();
  if (fi->blockBytes) {
    // Whole blocks only (a rectangle may end at the surface's edge).
    if ((r.left | r.top) & 3 || ((r.right & 3) && r.right != w) || ((r.bottom & 3) && r.bottom != h))
      return D3DERR_INVALIDCALL;
    const UINT bw = (UINT)(r.right - r.left + 3) / 4, bh = (UINT)(r.bottom - r.top + 3) / 4;
    const std::vector<uint8_t> block = SolidBlock(*fi, color);
    std::vector<uint8_t> blocks((size_t)bw * bh * block.size());
    for (size_t i = 0; i < (size_t)bw * bh; ++i) std::memcpy(&blocks[i * block.size()], block.data(), block.size());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glCompressedTextureSubImage2D(s->tex(), s->level(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                                  fi->internalFormat, (GLsizei)blocks.size(), blocks.data());
    return D3D_OK;
  }
  if (s->target() == GL_TEXTURE_CUBE_MAP) glNamedFramebufferTextureLayer(scratchFbo_[1], GL_COLOR_ATTACHMENT0, s->tex(), s->level(), s->face());
  else glNamedFramebufferTexture(scratchFbo_[1], GL_COLOR_ATTACHMENT0, s->tex(), s->level());
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  float c[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                ((color >> 24) & 0xFF) / 255.0f};
  glClearNamedFramebufferfv(scratchFbo_[1], GL_COLOR, 0, c);
  glNamedFramebufferTexture(scratchFbo_[1], GL_COLOR_ATTACHMENT0, 0, 0);
  dirty_ |= kDirtyScissor | kDirtyRaster;
  return D3D_OK;
}

}  // namespace qmd3d
