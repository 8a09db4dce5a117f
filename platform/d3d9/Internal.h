// Internal: the objects of the Direct3D 9 layer on OpenGL 4.5 core.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "d3d9.h"
#include "d3d9/Formats.h"
#include "d3d9/GlslStage.h"
#include "d3d9ffp/FixedFunction.h"

namespace qmd3d {

class Device;
class SwapChain;
class Texture;

// Reference counting as COM documents it.
template <class I>
class Com : public I {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || Is(riid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual bool Is(REFIID) const { return false; }
  std::atomic<ULONG> refs_{1};
};

void AddDeviceRef(Device* d);
void ReleaseDeviceRef(Device* d);

// Reference counting of the device's children. While the application holds
// a child, the child holds one reference on its device. The device's own
// holds (bound buffers, declarations and shaders, its implicit swap chain and
// surfaces) keep the object alive but not the device, so there is no cycle:
// an object goes when it has neither. Implicit objects start with no
// application reference, and a Release beyond 0 does nothing.
enum class ChildRef { kPublic, kImplicit, kForwarded };

template <class I>
class Child : public I {
 public:
  explicit Child(Device* parent, ChildRef ref = ChildRef::kPublic)
      : parent_(ref == ChildRef::kForwarded ? nullptr : parent) {
    if (ref == ChildRef::kImplicit) {
      refs_ = 0;
      holds_ = 1;
    } else if (parent_) {
      AddDeviceRef(parent_);
    }
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ULONG r = ++refs_;
    if (r == 1) {
      if (parent_) AddDeviceRef(parent_);
      FirstReference();
    }
    return r;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (refs_ == 0) return 0;
    ULONG r = --refs_;
    if (r != 0) return r;
    Device* parent = parent_;
    if (holds_ == 0) delete this;
    else LastReference();  // may delete this
    if (parent) ReleaseDeviceRef(parent);
    return 0;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || Is(riid)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The device's (or an owner's) hold, apart from the application's references.
  void Hold() { ++holds_; }
  void Unhold() {
    if (--holds_ == 0 && refs_ == 0) delete this;
  }
  virtual ~Child() = default;

 protected:
  virtual bool Is(REFIID) const { return false; }
  virtual void FirstReference() {}
  virtual void LastReference() {}
  Device* parent_;
  std::atomic<ULONG> refs_{1};
  ULONG holds_ = 0;
};

// What every resource shares: its device, pool, private data, and the
// device's count of default-pool resources that block Reset.
class ResourceBase {
 public:
  ResourceBase(Device* device, D3DPOOL pool, bool countsForReset);
  virtual ~ResourceBase();
  Device* device() const { return device_; }
  void Orphan() { device_ = nullptr; }  // the device went away first
  virtual void FreeGl() {}
  D3DPOOL pool() const { return pool_; }

 protected:
  HRESULT GetDeviceImpl(IDirect3DDevice9** out);
  HRESULT SetPrivate(REFGUID g, const void* data, DWORD size, DWORD flags);
  HRESULT GetPrivate(REFGUID g, void* data, DWORD* size);
  HRESULT FreePrivate(REFGUID g);
  Device* device_;
  D3DPOOL pool_;
  bool counts_;
  DWORD priority_ = 0;
  std::map<std::string, std::vector<uint8_t>> private_;
};

#define QMD3D_RESOURCE_METHODS(TYPE)                                                                       \
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override { return GetDeviceImpl(d); }          \
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID g, const void* p, DWORD s, DWORD f) override {          \
    return SetPrivate(g, p, s, f);                                                                         \
  }                                                                                                        \
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID g, void* p, DWORD* s) override { return GetPrivate(g, p, s); } \
  HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID g) override { return FreePrivate(g); }                 \
  DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override {                                                  \
    DWORD o = priority_;                                                                                   \
    priority_ = p;                                                                                         \
    return o;                                                                                              \
  }                                                                                                        \
  DWORD STDMETHODCALLTYPE GetPriority() override { return priority_; }                                     \
  void STDMETHODCALLTYPE PreLoad() override {}                                                             \
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return TYPE; }

// A 2D image: a texture level or cube face, a render target, a depth-stencil
// buffer, an offscreen plain surface or a back buffer. GPU surfaces live in a
// GL texture; system-memory and scratch ones only in `sys`.
class Surface : public Child<IDirect3DSurface9>, public ResourceBase {
 public:
  // An implicit surface (back buffer, automatic depth buffer) is held by its
  // owner and counts the application's references from 0.
  Surface(Device* device, Texture* container, const D3DSURFACE_DESC& desc, const FormatInfo* fi, GLuint tex,
          GLenum target, int level, int face, bool keepSystemCopy, bool countsForReset, bool implicit = false);
  ~Surface() override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  QMD3D_RESOURCE_METHODS(D3DRTYPE_SURFACE)
  HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;
  HRESULT STDMETHODCALLTYPE GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }
  void FreeGl() override;

  const D3DSURFACE_DESC& desc() const { return desc_; }
  const FormatInfo* format() const { return fi_; }
  GLuint tex() const { return tex_; }
  GLenum target() const { return target_; }
  int level() const { return level_; }
  int face() const { return face_; }
  bool onGpu() const { return tex_ != 0; }
  bool inTexture() const { return container_ != nullptr; }  // a level or face of a texture
  std::vector<uint8_t>& sys() { return sys_; }
  UINT pitch() const { return RowPitch(*fi_, desc_.Width); }
  // Whole-image transfers between the GL texture and memory laid out with pitch().
  void Upload(const uint8_t* data);
  void Download(uint8_t* data);
  // The same for the rows [top, bottom) only (block rows for DXT), with data
  // pointing at the level's first row.
  void UploadRows(const uint8_t* data, UINT top, UINT bottom);
  void DownloadRows(uint8_t* data, UINT top, UINT bottom);
  // Reallocates the storage of a standalone GPU surface (back buffers on Reset).
  void Reallocate(UINT width, UINT height);
  bool ownsTexture() const { return ownsTex_; }
  void SetOwnsTexture(bool v) { ownsTex_ = v; }
  void MarkWritten() { unwritten_ = false; }
  bool lockable = true;  // false for back buffers made without D3DPRESENTFLAG_LOCKABLE_BACKBUFFER
  SwapChain* chain = nullptr;  // a back buffer's container
  // Where the pixels are current: the device's back buffer and automatic
  // depth buffer may be drawn straight into the window's own buffers.
  enum class Home : uint8_t { kTexture, kWindow, kBoth };
  Home home = Home::kTexture;
  // Makes the GL texture current before it is read (or, write, written
  // through it, which leaves the window's copy stale).
  void Sync(bool write);

 protected:
  void FirstReference() override;
  void LastReference() override;

 private:
  Texture* container_;
  D3DSURFACE_DESC desc_;
  const FormatInfo* fi_;
  GLuint tex_;
  GLenum target_;
  int level_, face_;
  bool keepSys_;
  bool ownsTex_ = false;
  bool unwritten_;  // a level of a texture GL never draws into, not yet uploaded
  std::vector<uint8_t> sys_;
  std::vector<uint8_t> lockBuf_;
  bool locked_ = false;
  RECT lockRect_{};
  DWORD lockFlags_ = 0;
};

// 2D and cube textures share this: levels (x faces) of surfaces over one GL texture.
class Texture : public ResourceBase {
 public:
  Texture(Device* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels, DWORD usage,
          const FormatInfo* fi, D3DPOOL pool);
  ~Texture() override;
  bool Create();  // false when GL refused the storage
  void FreeGl() override;
  virtual IDirect3DBaseTexture9* AsBase() = 0;
  virtual ULONG ContainerAddRef() = 0;
  virtual ULONG ContainerRelease() = 0;
  Surface* surface(int face, UINT level) const;
  GLuint tex() const { return tex_; }
  qmgl::SamplerKind kind() const { return type_ == D3DRTYPE_CUBETEXTURE ? qmgl::SamplerKind::Cube : qmgl::SamplerKind::Tex2D; }
  UINT levels() const { return levels_; }
  int faces() const { return type_ == D3DRTYPE_CUBETEXTURE ? 6 : 1; }
  DWORD usage() const { return usage_; }
  const FormatInfo* format() const { return fi_; }
  void GenerateMips();
  // Sets the level of detail of a managed texture; returns the previous one.
  DWORD ApplyLod(DWORD l);
  IDirect3DBaseTexture9* self = nullptr;  // set by the creator; no virtual calls while dying
  DWORD lod = 0;
  D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;

 protected:
  D3DRESOURCETYPE type_;
  UINT width_, height_, levels_;
  DWORD usage_;
  const FormatInfo* fi_;
  GLuint tex_ = 0;
  std::vector<Surface*> surfaces_;  // face-major
};

// What 2D and cube textures share, over the interface of each.
template <class I, D3DRESOURCETYPE kType>
class TextureCommon : public Child<I>, public Texture {
 public:
  TextureCommon(Device* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels, DWORD usage,
                const FormatInfo* fi, D3DPOOL pool)
      : Child<I>(device), Texture(device, type, width, height, levels, usage, fi, pool) {}
  QMD3D_RESOURCE_METHODS(kType)
  DWORD STDMETHODCALLTYPE SetLOD(DWORD l) override { return ApplyLod(l); }
  DWORD STDMETHODCALLTYPE GetLOD() override { return lod; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return (usage_ & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levels_; }
  HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE f) override {
    if (f == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
    autoGenFilter = f;
    return D3D_OK;
  }
  D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return autoGenFilter; }
  void STDMETHODCALLTYPE GenerateMipSubLevels() override { GenerateMips(); }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    Surface* s = surface(0, level);
    return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
  }
  IDirect3DBaseTexture9* AsBase() override { return this; }
  ULONG ContainerAddRef() override { return this->AddRef(); }
  ULONG ContainerRelease() override { return this->Release(); }

 protected:
  HRESULT SurfaceOf(int face, UINT level, IDirect3DSurface9** out) {
    if (out) *out = nullptr;
    Surface* s = surface(face, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    s->AddRef();
    *out = s;
    return D3D_OK;
  }
  HRESULT Lock(int face, UINT level, D3DLOCKED_RECT* l, const RECT* r, DWORD f) {
    Surface* s = surface(face, level);
    return s ? s->LockRect(l, r, f) : D3DERR_INVALIDCALL;
  }
  HRESULT Unlock(int face, UINT level) {
    Surface* s = surface(face, level);
    if (!s) return D3DERR_INVALIDCALL;
    s->UnlockRect();  // unlocking a level that is not locked is harmless here
    return D3D_OK;
  }
};

class Texture2D : public TextureCommon<IDirect3DTexture9, D3DRTYPE_TEXTURE> {
 public:
  using TextureCommon::TextureCommon;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** s) override { return SurfaceOf(0, level, s); }
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* l, const RECT* r, DWORD f) override {
    return Lock(0, level, l, r, f);
  }
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override { return Unlock(0, level); }
  HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT*) override { return D3D_OK; }

 protected:
  bool Is(REFIID r) const override {
    return r == IID_IDirect3DTexture9 || r == IID_IDirect3DBaseTexture9 || r == IID_IDirect3DResource9;
  }
};

class TextureCube : public TextureCommon<IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE> {
 public:
  using TextureCommon::TextureCommon;
  HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** s) override {
    return SurfaceOf((int)face, level, s);
  }
  HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* l, const RECT* r,
                                     DWORD f) override {
    return Lock((int)face, level, l, r, f);
  }
  HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override { return Unlock((int)face, level); }
  HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

 protected:
  bool Is(REFIID r) const override {
    return r == IID_IDirect3DCubeTexture9 || r == IID_IDirect3DBaseTexture9 || r == IID_IDirect3DResource9;
  }
};

Texture* TextureOf(IDirect3DBaseTexture9* t);

// Vertex and index buffers: a memory copy that Lock hands out, uploaded to
// the GL buffer at Unlock.
class Buffer : public ResourceBase {
 public:
  Buffer(Device* device, UINT size, DWORD usage, D3DPOOL pool);
  ~Buffer() override;
  bool Create();
  void FreeGl() override;
  HRESULT LockImpl(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT UnlockImpl();
  GLuint buffer() const { return buf_; }
  UINT size() const { return size_; }
  DWORD usage() const { return usage_; }
  const uint8_t* data() const { return data_.data(); }

 protected:
  UINT size_;
  DWORD usage_;
  GLuint buf_ = 0;
  std::vector<uint8_t> data_;
  int locks_ = 0;
  UINT dirtyBegin_ = 0, dirtyEnd_ = 0;
  bool discard_ = false;
};

class VertexBuffer : public Child<IDirect3DVertexBuffer9>, public Buffer {
 public:
  VertexBuffer(Device* d, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool)
      : Child(d), Buffer(d, size, usage, pool), fvf_(fvf) {}
  ~VertexBuffer() override;
  QMD3D_RESOURCE_METHODS(D3DRTYPE_VERTEXBUFFER)
  HRESULT STDMETHODCALLTYPE Lock(UINT o, UINT s, void** p, DWORD f) override { return LockImpl(o, s, p, f); }
  HRESULT STDMETHODCALLTYPE Unlock() override { return UnlockImpl(); }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3DVertexBuffer9 || r == IID_IDirect3DResource9; }
  DWORD fvf_;
};

class IndexBuffer : public Child<IDirect3DIndexBuffer9>, public Buffer {
 public:
  IndexBuffer(Device* d, UINT size, DWORD usage, D3DFORMAT f, D3DPOOL pool)
      : Child(d), Buffer(d, size, usage, pool), format_(f) {}
  ~IndexBuffer() override;
  QMD3D_RESOURCE_METHODS(D3DRTYPE_INDEXBUFFER)
  HRESULT STDMETHODCALLTYPE Lock(UINT o, UINT s, void** p, DWORD f) override { return LockImpl(o, s, p, f); }
  HRESULT STDMETHODCALLTYPE Unlock() override { return UnlockImpl(); }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  D3DFORMAT format() const { return format_; }

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3DIndexBuffer9 || r == IID_IDirect3DResource9; }
  D3DFORMAT format_;
};

class VertexDecl : public Child<IDirect3DVertexDeclaration9> {
 public:
  // An implicit declaration (one made for an FVF) belongs to the device.
  VertexDecl(Device* d, const D3DVERTEXELEMENT9* elements, bool implicit = false);
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override;
  HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
  qmffp::FFVertexLayout layout;
  uint32_t serial;  // identity for the vertex-input cache

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3DVertexDeclaration9; }
  Device* device_;
};
bool DeclFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out);

template <class I>
class Shader : public Child<I> {
 public:
  Shader(Device* d, const DWORD* code, size_t count) : Child<I>(d), device_(d), code(code, code + count) {}
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override;
  HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override {
    if (!size) return D3DERR_INVALIDCALL;
    if (!data) {
      *size = (UINT)(code.size() * 4);
      return D3D_OK;
    }
    if (*size < code.size() * 4) return D3DERR_INVALIDCALL;
    std::memcpy(data, code.data(), code.size() * 4);
    return D3D_OK;
  }
  Device* device_;
  std::vector<uint32_t> code;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

class Query : public Child<IDirect3DQuery9> {
 public:
  Query(Device* d, D3DQUERYTYPE type);
  ~Query() override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override;
  D3DQUERYTYPE STDMETHODCALLTYPE GetType() override { return type_; }
  DWORD STDMETHODCALLTYPE GetDataSize() override;
  HRESULT STDMETHODCALLTYPE Issue(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetData(void* data, DWORD size, DWORD flags) override;
  void Orphan() { device_ = nullptr; }

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3DQuery9; }
  Device* device_;
  D3DQUERYTYPE type_;
  GLuint query_ = 0;
  GLsync fence_ = nullptr;
  bool active_ = false, issued_ = false;
  bool empty_ = false;  // ended without a begin: no samples to wait for
};

// A swap chain: a window, its back buffer and the last presented image.
class SwapChain : public Child<IDirect3DSwapChain9> {
 public:
  // The device's own chain is implicit: held by the device, counted from 0.
  SwapChain(Device* d, const D3DPRESENT_PARAMETERS& pp, HWND window, bool implicit = false);
  ~SwapChain() override;
  bool Create();
  void Resize(const D3DPRESENT_PARAMETERS& pp);
  HRESULT STDMETHODCALLTYPE Present(const RECT* src, const RECT* dst, HWND override_, const RGNDATA*,
                                    DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* dest) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override;
  HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* pp) override;
  Surface* backBuffer() const { return back_; }
  HWND window() const { return window_; }
  D3DGAMMARAMP gamma;
  bool gammaIdentity = true;
  bool gammaOnDisplay = false;  // the ramp went to the display (SDL's window gamma), not into the image
  void Orphan() { device_ = nullptr; }
  // Makes the copy of the presented image that Present left for later: the
  // back buffer is about to change, or the front is read.
  void KeepFront();

 protected:
  bool Is(REFIID r) const override { return r == IID_IDirect3DSwapChain9; }
  Device* device_;
  D3DPRESENT_PARAMETERS pp_;
  HWND window_;
  Surface* back_ = nullptr;
  GLuint front_ = 0;  // RGBA8 copy of what was presented last
  UINT frontW_ = 0, frontH_ = 0;
  bool presented_ = false;
  bool frontDue_ = false;  // front_ is still to be copied from the back buffer
  bool frontInWindow_ = false;   // the last present showed the window's own buffer: copy from there
  bool frontInMemory_ = false;   // the copy is frontRows_ (window rows, bottom first), not front_
  std::vector<uint8_t> frontRows_;
};

// The swap effect, back-buffer count and presentation interval are ones
// Direct3D 9 accepts (and the caps offer); false, with a line on stderr, when not.
bool PresentParametersValid(const D3DPRESENT_PARAMETERS& pp);

HRESULT CreateDeviceImpl(IDirect3D9* d3d, UINT adapter, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice9** out);
void FillCaps(D3DCAPS9* caps, UINT adapter);

}  // namespace qmd3d
