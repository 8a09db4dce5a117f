// Surfaces, textures, buffers, declarations, shaders and queries.

#include <algorithm>
#include <cstdio>

#include "d3d9/Device.h"

namespace qmd3d {

// ---- ResourceBase -------------------------------------------------------------
ResourceBase::ResourceBase(Device* device, D3DPOOL pool, bool countsForReset)
    : device_(device), pool_(pool), counts_(countsForReset) {
  // counts_ is passed here and again in the destructor, so the device adds and removes the
  // resource under the same category. Textures and buffers set it only for D3DPOOL_DEFAULT.
  if (device_) device_->Register(this, counts_);
}

ResourceBase::~ResourceBase() {
  // A null device_ skips this step. Level surfaces rely on that: their destructor clears device_
  // because they never registered themselves.
  if (device_) device_->Unregister(this, counts_);
}

HRESULT ResourceBase::GetDeviceImpl(IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = device_;
  // With no device left the caller gets the error together with a null *out, not a stale pointer.
  if (!device_) return D3DERR_INVALIDCALL;
  device_->AddRef();
  return D3D_OK;
}

// The key is the GUID's raw bytes. The explicit length matters, since a GUID may contain zero
// bytes that would end a C string early.
static std::string GuidKey(REFGUID g) { return std::string(reinterpret_cast<const char*>(&g), sizeof(GUID)); }

HRESULT ResourceBase::SetPrivate(REFGUID g, const void* data, DWORD size, DWORD flags) {
  // Null data is accepted only with size 0, which stores an empty entry that GetPrivate still
  // finds.
  if (!data && size) return D3DERR_INVALIDCALL;
  if (flags & D3DSPD_IUNKNOWN) return D3DERR_INVALIDCALL;  // COM-object private data is not kept
  auto p = static_cast<const uint8_t*>(data);
  // Copies the bytes, so the caller's buffer may go away afterwards; an earlier value under the
  // same GUID is replaced.
  private_[GuidKey(g)] = std::vector<uint8_t>(p, p + size);
  return D3D_OK;
}

HRESULT ResourceBase::GetPrivate(REFGUID g, void* data, DWORD* size) {
  auto it = private_.find(GuidKey(g));
  if (it == private_.end() || !size) return D3DERR_NOTFOUND;
  // A null data pointer is a size query: the caller learns the length, allocates, and calls again.
  if (!data) {
    *size = (DWORD)it->second.size();
    return D3D_OK;
  }
  // A buffer that is too small is left untouched and *size receives the needed length. On success
  // *size becomes the stored length, which may be less than the buffer's.
  if (*size < it->second.size()) {
    *size = (DWORD)it->second.size();
    return D3DERR_MOREDATA;
  }
  std::memcpy(data, it->second.data(), it->second.size());
  *size = (DWORD)it->second.size();
  return D3D_OK;
}

HRESULT ResourceBase::FreePrivate(REFGUID g) { return private_.erase(GuidKey(g)) ? D3D_OK : D3DERR_NOTFOUND; }

// ---- Surface --------------------------------------------------------------------
Surface::Surface(Device* device, Texture* container, const D3DSURFACE_DESC& desc, const FormatInfo* fi, GLuint tex,
                 GLenum target, int level, int face, bool keepSystemCopy, bool countsForReset, bool implicit)
    : Child(device, container ? ChildRef::kForwarded : implicit ? ChildRef::kImplicit : ChildRef::kPublic),
      ResourceBase(container ? nullptr : device, desc.Pool, countsForReset),
      container_(container),
      desc_(desc),
      fi_(fi),
      tex_(tex),
      target_(target),
      level_(level),
      face_(face),
      keepSys_(keepSystemCopy) {
  if (container) device_ = device;  // level surfaces are registered through their texture
  // The memory copy starts as zeros, so a surface locked before anything was written reads as
  // zeros.
  if (keepSys_) sys_.assign(LevelSize(*fi_, desc_.Width, desc_.Height), 0);
  // Only plain texture levels can be tracked as unwritten. Render targets and depth buffers are
  // also changed by drawing, which does not pass through Upload, so they must be read back from GL
  // at a lock.
  unwritten_ = container && !(desc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
}

Surface::~Surface() {
  // The device has to drop its own uses of this surface while device_ is still set; the next line
  // clears it for texture levels.
  if (device_) device_->Forget(this);
  if (container_) device_ = nullptr;  // not registered on its own
  FreeGl();
}

void Surface::FreeGl() {
  // Levels share their texture's GL name and do not own it, so only a surface marked with
  // SetOwnsTexture deletes anything here.
  if (ownsTex_ && tex_ && device_) {
    device_->Ctx();
    glDeleteTextures(1, &tex_);
  }
  if (ownsTex_) tex_ = 0;
}

// A level counts as its texture.
ULONG Surface::AddRef() { return container_ ? container_->ContainerAddRef() : Child::AddRef(); }

ULONG Surface::Release() { return container_ ? container_->ContainerRelease() : Child::Release(); }

// A back buffer the application holds keeps its swap chain.
void Surface::FirstReference() {
  // chain is set only on a swap chain's back buffer, and the chain's destructor clears it. The
  // hold taken here is given back in LastReference, so the two must stay paired.
  if (chain) chain->Hold();
}

void Surface::LastReference() {
  if (chain) chain->Unhold();
}

HRESULT Surface::GetContainer(REFIID riid, void** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The container is the texture for a level, the swap chain for a back buffer, and the device for
  // a standalone surface. The order of the tests decides which one answers.
  if (container_) return container_->AsBase()->QueryInterface(riid, out);
  if (chain) return chain->QueryInterface(riid, out);
  if (device_) return device_->QueryInterface(riid, out);
  return E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

void Surface::Upload(const uint8_t* data) {
  // Textures kept in system memory have no GL name, so for them this does nothing and sys_ remains
  // the only copy.
  if (!tex_ || !device_) return;
  // Makes the texture the surface's current home. Without this a back buffer still marked as
  // living in the window would keep showing the old pixels, since WindowTakes copies into the
  // window only from the kTexture state.
  Sync(true);
  unwritten_ = false;
  device_->Ctx();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows padded as pitch() pads them
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Block-compressed data goes through GL's compressed calls, which need the exact byte count.
  // Cube faces are addressed as layers, with face_ as the z offset.
  if (fi_->blockBytes) {
    GLsizei size = (GLsizei)LevelSize(*fi_, desc_.Width, desc_.Height);
    if (target_ == GL_TEXTURE_CUBE_MAP)
      glCompressedTextureSubImage3D(tex_, level_, 0, 0, face_, desc_.Width, desc_.Height, 1, fi_->internalFormat,
                                    size, data);
    else
      glCompressedTextureSubImage2D(tex_, level_, 0, 0, desc_.Width, desc_.Height, fi_->internalFormat, size, data);
  } else if (target_ == GL_TEXTURE_CUBE_MAP) {
    glTextureSubImage3D(tex_, level_, 0, 0, face_, desc_.Width, desc_.Height, 1, fi_->glFormat, fi_->glType, data);
  } else {
    glTextureSubImage2D(tex_, level_, 0, 0, desc_.Width, desc_.Height, fi_->glFormat, fi_->glType, data);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void Surface::Download(uint8_t* data) {
  if (!tex_ || !device_) return;
  // A back buffer drawn in the window is first copied into its texture. Passing false leaves the
  // state at kBoth, so the window's pixels still count as current after the read.
  Sync(false);
  device_->Ctx();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  GLsizei size = (GLsizei)LevelSize(*fi_, desc_.Width, desc_.Height);
  // GL's sub-image reads see a cube map as a stack of layers, so the face becomes the z offset; a
  // 2D texture uses 0.
  int z = target_ == GL_TEXTURE_CUBE_MAP ? face_ : 0;
  if (fi_->blockBytes)
    glGetCompressedTextureSubImage(tex_, level_, 0, 0, z, desc_.Width, desc_.Height, 1, size, data);
  else
    glGetTextureSubImage(tex_, level_, 0, 0, z, desc_.Width, desc_.Height, 1, fi_->glFormat, fi_->glType, size, data);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// Rows are transferred whole across the width, so the memory of a band is
// contiguous with pitch(); DXT bands start and end on block rows.
static void BandOf(const FormatInfo& fi, UINT height, UINT* top, UINT* bottom) {
  // Uncompressed formats can transfer any row range, so only block formats are widened. For a DXT
  // surface 10 rows high, the band 5 to 9 becomes 4 to 10: the top rounds down to 4, the bottom
  // rounds up to 12 and is then cut to the height.
  if (!fi.blockBytes) return;
  *top &= ~3u;
  *bottom = std::min(height, (*bottom + 3) & ~3u);
}

// data points at the start of the whole level's image, not at the band. The band's position is
// worked out below, after rounding, so callers pass the same base pointer whatever rows changed.
void Surface::UploadRows(const uint8_t* data, UINT top, UINT bottom) {
  if (!tex_ || !device_) return;
  Sync(true);
  BandOf(*fi_, desc_.Height, &top, &bottom);
  if (top >= bottom) return;
  // A full-height band takes the simpler whole-level path, which sets the same state itself.
  if (top == 0 && bottom == desc_.Height) return Upload(data);
  unwritten_ = false;
  device_->Ctx();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows padded as pitch() pads them
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // pitch() counts bytes per row of pixels, or per row of blocks in compressed formats. A DXT band
  // starting at row 8 therefore begins 2 pitches into the image, not 8.
  const size_t offset = (size_t)(fi_->blockBytes ? top / 4 : top) * pitch();
  const GLsizei rows = (GLsizei)(bottom - top);
  const uint8_t* band = data + offset;
  if (fi_->blockBytes) {
    // The size is that of the band alone, computed as if it were a level of that height; GL
    // rejects a compressed upload whose byte count does not match its region.
    GLsizei size = (GLsizei)LevelSize(*fi_, desc_.Width, bottom - top);
    if (target_ == GL_TEXTURE_CUBE_MAP)
      glCompressedTextureSubImage3D(tex_, level_, 0, (GLint)top, face_, desc_.Width, rows, 1, fi_->internalFormat,
                                    size, band);
    else
      glCompressedTextureSubImage2D(tex_, level_, 0, (GLint)top, desc_.Width, rows, fi_->internalFormat, size, band);
  } else if (target_ == GL_TEXTURE_CUBE_MAP) {
    glTextureSubImage3D(tex_, level_, 0, (GLint)top, face_, desc_.Width, rows, 1, fi_->glFormat, fi_->glType, band);
  } else {
    glTextureSubImage2D(tex_, level_, 0, (GLint)top, desc_.Width, rows, fi_->glFormat, fi_->glType, band);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// The reading twin of UploadRows: same rounding and same offsets, so the bytes land where a later
// UploadRows of the same rows will look for them. Rows outside the band are not touched in data.
void Surface::DownloadRows(uint8_t* data, UINT top, UINT bottom) {
  if (!tex_ || !device_) return;
  Sync(false);
  BandOf(*fi_, desc_.Height, &top, &bottom);
  if (top >= bottom) return;
  if (top == 0 && bottom == desc_.Height) return Download(data);
  device_->Ctx();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  const size_t offset = (size_t)(fi_->blockBytes ? top / 4 : top) * pitch();
  // Passed to GL as the room left for the band, so the read cannot write past the band's end.
  GLsizei size = (GLsizei)LevelSize(*fi_, desc_.Width, bottom - top);
  int z = target_ == GL_TEXTURE_CUBE_MAP ? face_ : 0;
  if (fi_->blockBytes)
    glGetCompressedTextureSubImage(tex_, level_, 0, (GLint)top, z, desc_.Width, (GLsizei)(bottom - top), 1, size,
                                   data + offset);
  else
    glGetTextureSubImage(tex_, level_, 0, (GLint)top, z, desc_.Width, (GLsizei)(bottom - top), 1, fi_->glFormat,
                         fi_->glType, size, data + offset);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

void Surface::Reallocate(UINT width, UINT height) {
  // Applies only to a surface that owns a 2D texture of its own, such as a swap chain's back
  // buffer.
  if (!ownsTex_ || !device_) return;
  device_->Ctx();
  // Storage made with glTextureStorage2D is immutable, so a new size needs a new texture. The old
  // pixels are lost and the GL name may change, so a name obtained from tex() earlier must not be
  // kept across this call.
  if (tex_) glDeleteTextures(1, &tex_);
  glCreateTextures(GL_TEXTURE_2D, 1, &tex_);
  glTextureStorage2D(tex_, 1, fi_->internalFormat, width, height);
  // The swizzle belongs to the texture object and went with the old one, so it has to be set
  // again.
  glTextureParameteriv(tex_, GL_TEXTURE_SWIZZLE_RGBA, fi_->swizzle);
  desc_.Width = width;
  desc_.Height = height;
  // The window's pixels no longer stand for this surface, so the new texture becomes its only
  // home.
  home = Home::kTexture;
  if (keepSys_) sys_.assign(LevelSize(*fi_, width, height), 0);
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // One lock at a time: a second is refused until UnlockRect. Depth surfaces can be locked only in
  // the two formats Direct3D defines as lockable.
  if (!locked || locked_ || !lockable || (fi_->depth && !(desc_.Format == D3DFMT_D16_LOCKABLE || desc_.Format == D3DFMT_D32F_LOCKABLE)))
    return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, (LONG)desc_.Width, (LONG)desc_.Height};
  if (r.left < 0 || r.top < 0 || r.right > (LONG)desc_.Width || r.bottom > (LONG)desc_.Height || r.left >= r.right ||
      r.top >= r.bottom)
    return D3DERR_INVALIDCALL;
  // Only the top left corner must sit on a block boundary, because pBits points at a whole block.
  // The right and bottom edges may be unaligned, as the upload rounds the rows outward.
  if (fi_->blockBytes && ((r.left | r.top) & 3)) return D3DERR_INVALIDCALL;
  uint8_t* base;
  // The caller writes either straight into the permanent memory copy or into a staging store.
  // UnlockRect picks the same one again through keepSys_. The staging store is read back in whole
  // rows because whole rows go up again, including the pixels beside the locked rectangle.
  if (keepSys_) {
    base = sys_.data();
  } else {
    // One staging store per surface, kept between locks; only the locked rows
    // are read back, and nothing when the lock discards the contents.
    lockBuf_.resize(LevelSize(*fi_, desc_.Width, desc_.Height));
    // A level nothing has written yet reads as zeros without asking GL.
    if (!(flags & D3DLOCK_DISCARD) && !unwritten_) DownloadRows(lockBuf_.data(), (UINT)r.top, (UINT)r.bottom);
    base = lockBuf_.data();
  }
  UINT p = pitch();
  // pBits addresses the rectangle's corner while the pitch stays that of the full level. With
  // 8-byte blocks, a corner at x 8, y 4 lies one pitch plus 2 * 8 = 16 bytes from the base.
  size_t off = fi_->blockBytes ? (size_t)(r.top / 4) * p + (size_t)(r.left / 4) * fi_->blockBytes
                               : (size_t)r.top * p + (size_t)r.left * fi_->bytesPerPixel;
  locked->pBits = base + off;
  locked->Pitch = (INT)p;
  locked_ = true;
  // UnlockRect receives no arguments, so the rows to upload and the flags that decide whether to
  // upload are kept here.
  lockRect_ = r;
  lockFlags_ = flags;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // The copy of the last presented frame may still be pending and would be taken from this back
  // buffer. It has to be made before the upload below changes the pixels.
  if (chain && device_ && !(lockFlags_ & D3DLOCK_READONLY)) device_->KeepFronts();
  if (!(lockFlags_ & D3DLOCK_READONLY) && tex_)
    UploadRows(keepSys_ ? sys_.data() : lockBuf_.data(), (UINT)lockRect_.top, (UINT)lockRect_.bottom);
  // The staging store stays only for what is locked again and again.
  if (!(desc_.Usage & D3DUSAGE_DYNAMIC)) std::vector<uint8_t>().swap(lockBuf_);
  if (lockFlags_ & D3DLOCK_READONLY) return D3D_OK;
  // Lower levels are derived from level 0, so only a write to that level makes them stale.
  if (container_ && level_ == 0 && (container_->usage() & D3DUSAGE_AUTOGENMIPMAP)) container_->GenerateMips();
  return D3D_OK;
}

// ---- Textures ---------------------------------------------------------------------
Texture::Texture(Device* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels, DWORD usage,
                 const FormatInfo* fi, D3DPOOL pool)
    : ResourceBase(device, pool, pool == D3DPOOL_DEFAULT),
      type_(type),
      width_(width),
      height_(height),
      levels_(levels),
      usage_(usage),
      fi_(fi) {}

Texture::~Texture() {
  // The device drops its uses of the texture first, while the levels and the GL name still exist.
  if (device_) device_->Forget(self);
  // The texture owns its level surfaces. They go before FreeGl, since they carry the same GL name.
  for (Surface* s : surfaces_) delete s;
  FreeGl();
}

void Texture::FreeGl() {
  if (tex_ && device_) {
    device_->Ctx();
    glDeleteTextures(1, &tex_);
  }
  tex_ = 0;
}

bool Texture::Create() {
  UINT maxLevels = 1;
  // Counts halvings until both sides are 1. A 256x64 texture takes 8 steps, so it has 9 levels;
  // the shorter side stays at 1 once it gets there.
  for (UINT w = width_, h = height_; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++maxLevels;
  // Zero asks for the full chain, as in Direct3D, and a request for too many levels is cut to it.
  if (levels_ == 0 || levels_ > maxLevels) levels_ = maxLevels;
  // Generated mipmaps always get a full chain, whatever count the caller asked for.
  if (usage_ & D3DUSAGE_AUTOGENMIPMAP) levels_ = maxLevels;
  bool gpu = pool_ == D3DPOOL_DEFAULT || pool_ == D3DPOOL_MANAGED;
  GLenum target = type_ == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  if (gpu) {
    device_->Ctx();
    // Clears errors left by earlier calls, so that the check after the allocation reports only on
    // this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateTextures(target, 1, &tex_);
    glTextureStorage2D(tex_, levels_, fi_->internalFormat, width_, height_);
    glTextureParameteriv(tex_, GL_TEXTURE_SWIZZLE_RGBA, fi_->swizzle);
    glTextureParameteri(tex_, GL_TEXTURE_MAX_LEVEL, levels_ - 1);
    // Storage can fail for lack of memory or an unsupported size. tex_ keeps its name here, and
    // the destructor deletes it.
    if (glGetError() != GL_NO_ERROR) return false;
  }
  // Only textures that live in memory keep a copy there: the GL storage of a
  // managed texture survives Reset and device loss, and its locks go through
  // a staging store.
  bool keepSys = !gpu;
  // All levels of face 0 come first, then those of face 1, and so on. surface() depends on this
  // order for its index.
  for (int f = 0; f < faces(); ++f) {
    for (UINT l = 0; l < levels_; ++l) {
      D3DSURFACE_DESC d{};
      d.Format = fi_->format;
      d.Type = D3DRTYPE_SURFACE;
      d.Usage = usage_;
      d.Pool = pool_;
      // Each side halves per level but never falls below 1: level 7 of a 256x64 texture is 2x1.
      d.Width = std::max(1u, width_ >> l);
      d.Height = std::max(1u, height_ >> l);
      surfaces_.push_back(new Surface(device_, this, d, fi_, tex_, target, (int)l, f, keepSys, false));
    }
  }
  return true;
}

Surface* Texture::surface(int face, UINT level) const {
  if (face < 0 || face >= faces() || level >= levels_) return nullptr;
  // With 9 levels, face 2 level 3 is entry 2 * 9 + 3 = 21.
  return surfaces_[(size_t)face * levels_ + level];
}

void Texture::GenerateMips() {
  if (!tex_ || !device_) return;
  // GL fills the levels without going through Upload, so they must be marked by hand; otherwise
  // LockRect would take them for unwritten and hand out zeros.
  for (Surface* s : surfaces_) s->MarkWritten();
  device_->Ctx();
  glGenerateTextureMipmap(tex_);
}

// Returns the previous level of detail. The new one is clamped to the last level, so asking for 20
// on a texture with 9 levels gives 8.
DWORD Texture::ApplyLod(DWORD l) {
  DWORD o = lod;
  if (pool_ != D3DPOOL_MANAGED) return 0;  // only managed textures have a level of detail
  lod = std::min<DWORD>(l, levels_ - 1);
  if (tex_ && device_) {
    device_->Ctx();
    // Raising the base level makes sampling start at a smaller mip; the larger levels stay in
    // storage and return when the value is lowered.
    glTextureParameteri(tex_, GL_TEXTURE_BASE_LEVEL, (GLint)lod);
  }
  return o;
}

Texture* TextureOf(IDirect3DBaseTexture9* t) {
  if (!t) return nullptr;
  switch (t->GetType()) {
    // The cast goes through the specific interface first, so the compiler can adjust the pointer
    // at each step. Other kinds, such as volume textures, give null, which UpdateTexture refuses
    // as an invalid call.
    case D3DRTYPE_TEXTURE: return static_cast<Texture2D*>(static_cast<IDirect3DTexture9*>(t));
    case D3DRTYPE_CUBETEXTURE: return static_cast<TextureCube*>(static_cast<IDirect3DCubeTexture9*>(t));
    default: return nullptr;
  }
}

// ---- Buffers ------------------------------------------------------------------------
Buffer::Buffer(Device* device, UINT size, DWORD usage, D3DPOOL pool)
    : ResourceBase(device, pool, pool == D3DPOOL_DEFAULT), size_(size), usage_(usage) {}

Buffer::~Buffer() { FreeGl(); }
// Runs before ~Buffer, so the device has let go of the buffer by the time its GL name is deleted.
VertexBuffer::~VertexBuffer() {
  if (device_) device_->Forget(this);
}
IndexBuffer::~IndexBuffer() {
  if (device_) device_->Forget(this);
}

void Buffer::FreeGl() {
  if (buf_ && device_) {
    device_->Ctx();
    glDeleteBuffers(1, &buf_);
  }
  buf_ = 0;
}

bool Buffer::Create() {
  // data_ mirrors the whole buffer for its entire life. Locks hand out pointers into it, so a lock
  // never has to read from the GPU, and the vector must not be resized while one is open.
  data_.assign(size_, 0);
  device_->Ctx();
  glCreateBuffers(1, &buf_);
  glNamedBufferData(buf_, size_, data_.data(), (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  return buf_ != 0;
}

HRESULT Buffer::LockImpl(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  // Size 0 means from the offset to the end, so it passes the second test and is replaced on the
  // next line.
  if (offset > size_ || (size && offset + size > size_)) return D3DERR_INVALIDCALL;
  if (size == 0) size = size_ - offset;
  // Locks may nest, and all of them share one dirty range. Locks of bytes 0-64 and 256-320 held
  // together upload 0-320 at the last unlock; the gap is harmless because data_ holds its current
  // contents.
  if (locks_ == 0) {
    dirtyBegin_ = offset;
    dirtyEnd_ = offset + size;
    discard_ = false;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, offset);
    dirtyEnd_ = std::max(dirtyEnd_, offset + size);
  }
  // Once any of the nested locks discards, the final unlock replaces the whole store.
  if (flags & D3DLOCK_DISCARD) discard_ = true;
  if (flags & D3DLOCK_READONLY) {
    // A read-only first lock leaves an empty range, so its unlock uploads nothing unless a nested
    // lock widens it.
    if (locks_ == 0) dirtyEnd_ = dirtyBegin_;
  }
  ++locks_;
  *data = data_.data() + offset;
  return D3D_OK;
}

HRESULT Buffer::UnlockImpl() {
  if (locks_ == 0) return D3DERR_INVALIDCALL;
  // Only the outermost unlock uploads; until then other pointers into data_ may still be written
  // through.
  if (--locks_ > 0) return D3D_OK;
  if (!device_ || dirtyEnd_ <= dirtyBegin_) return D3D_OK;
  device_->Ctx();
  if (discard_) {
    // A fresh store, so the GPU never waits for draws that still read the old
    // one; what the lock did not cover is undefined after a discard, as in
    // Direct3D, so only the locked range goes up.
    glNamedBufferData(buf_, size_, nullptr, (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glNamedBufferSubData(buf_, dirtyBegin_, dirtyEnd_ - dirtyBegin_, data_.data() + dirtyBegin_);
  } else {
    // Without a discard the rest of the store must keep its contents, so it is updated in place.
    glNamedBufferSubData(buf_, dirtyBegin_, dirtyEnd_ - dirtyBegin_, data_.data() + dirtyBegin_);
  }
  return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = D3DFMT_VERTEXDATA;
  d->Type = D3DRTYPE_VERTEXBUFFER;
  d->Usage = usage_;
  d->Pool = pool_;
  d->Size = size_;
  d->FVF = fvf_;
  return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = format_;
  d->Type = D3DRTYPE_INDEXBUFFER;
  d->Usage = usage_;
  d->Pool = pool_;
  d->Size = size_;
  return D3D_OK;
}

// ---- Vertex declarations --------------------------------------------------------------
namespace {
// The number of components a declaration type holds, used for blend weights and texture
// coordinates. Types not named here count as 4.
int Components(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2:
      return 2;
    case D3DDECLTYPE_FLOAT3: case D3DDECLTYPE_UDEC3: case D3DDECLTYPE_DEC3N: return 3;
    default: return 4;
  }
}
}  // namespace

VertexDecl::VertexDecl(Device* d, const D3DVERTEXELEMENT9* e, bool implicit)
    : Child(d, implicit ? ChildRef::kImplicit : ChildRef::kPublic), device_(d) {
  static std::atomic<uint32_t> serials{1};
  // A serial identifies a declaration beyond its lifetime, which its address cannot do, since
  // memory is reused after a delete.
  serial = serials++;
  // Stops at the end marker, whose stream is 0xFF, and does not store it; GetDeclaration puts it
  // back. The length limit bounds the walk if no marker turns up.
  for (int i = 0; i < MAXD3DDECLLENGTH && e[i].Stream != 0xFF; ++i) elements.push_back(e[i]);
  for (const auto& el : elements) {
    switch (el.Usage) {
      case D3DDECLUSAGE_POSITIONT: layout.positionT = true; break;
      case D3DDECLUSAGE_NORMAL: if (el.UsageIndex == 0) layout.normal = true; break;
      case D3DDECLUSAGE_COLOR:
        if (el.UsageIndex == 0) layout.diffuse = true;
        if (el.UsageIndex == 1) layout.specular = true;
        break;
      case D3DDECLUSAGE_PSIZE: layout.pointSize = true; break;
      case D3DDECLUSAGE_BLENDWEIGHT: layout.blendWeights = (uint8_t)Components(el.Type); break;
      case D3DDECLUSAGE_BLENDINDICES: layout.blendIndices = true; break;
      case D3DDECLUSAGE_TEXCOORD:
        // Sets past the limit stay in elements but are left out of layout, whose size array has no
        // room for them.
        if (el.UsageIndex < qmffp::kMaxTexCoords) {
          // The count is the highest index plus one, not the number of sets: a declaration with
          // only index 2 gives 3.
          layout.texCoordCount = std::max<uint8_t>(layout.texCoordCount, (uint8_t)(el.UsageIndex + 1));
          layout.texCoordSize[el.UsageIndex] = (uint8_t)Components(el.Type);
        }
        break;
      default: break;
    }
  }
}

HRESULT VertexDecl::GetDevice(IDirect3DDevice9** d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = device_;
  device_->AddRef();
  return D3D_OK;
}

HRESULT VertexDecl::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // The count includes the end marker, so 3 elements report 4. Calling with a null out asks for
  // that number alone.
  UINT n = (UINT)elements.size() + 1;
  if (out) {
    if (*count < n) return D3DERR_INVALIDCALL;
    std::copy(elements.begin(), elements.end(), out);
    out[n - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
  }
  *count = n;
  return D3D_OK;
}

// Builds the element list by appending each part at the running offset, so the order of the calls
// below is the memory layout of the vertex. Position, normal and one 2-float texture coordinate
// give offsets 0, 12 and 24, 32 bytes in all. On false, out may already hold some elements and
// should not be used.
bool DeclFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out) {
  out->clear();
  WORD off = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
    out->push_back({0, off, type, D3DDECLMETHOD_DEFAULT, usage, index});
    off = (WORD)(off + size);
  };
  DWORD pos = fvf & D3DFVF_POSITION_MASK;
  int betas = 0;
  switch (pos) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12); break;
    // Already transformed positions get their own usage, which the VertexDecl constructor turns
    // into layout.positionT.
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16); break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5:
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
      betas = (int)((pos - D3DFVF_XYZ) / 2);
      break;
    default: return false;
  }
  if (betas) {
    bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    int weights = lastIndices ? betas - 1 : betas;
    static const BYTE kFloat[] = {0, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
    if (weights > 4) return false;
    if (weights > 0) add(kFloat[weights], D3DDECLUSAGE_BLENDWEIGHT, 0, (WORD)(4 * weights));
    if (lastIndices)
      add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  int tex = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // The field is wider than the 8 sets Direct3D 9 allows, so larger values have to be refused.
  if (tex > 8) return false;
  for (int i = 0; i < tex; ++i) {
    // Each set has two bits, starting at bit 16, and the codes do not follow the size: 0 is 2
    // floats, 1 is 3, 2 is 4 and 3 is 1. Both tables are indexed by that code and must stay in
    // step.
    DWORD f = (fvf >> (i * 2 + 16)) & 3;
    static const BYTE kType[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    static const WORD kSize[] = {8, 12, 16, 4};
    add(kType[f], D3DDECLUSAGE_TEXCOORD, (BYTE)i, kSize[f]);
  }
  return true;
}

template <class I>
HRESULT Shader<I>::GetDevice(IDirect3DDevice9** d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = device_;
  device_->AddRef();
  return D3D_OK;
}
// The template's body is only in this source file, so both shader kinds are instantiated here for
// the other files to link against.
template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

// ---- Queries ------------------------------------------------------------------------
Query::Query(Device* d, D3DQUERYTYPE type) : Child(d), device_(d), type_(type) {
  // Only occlusion queries own a GL query object; the other types are answered with a fence made
  // in Issue.
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    device_->Ctx();
    glCreateQueries(GL_SAMPLES_PASSED, 1, &query_);
  }
}

Query::~Query() {
  if (device_) {
    device_->Forget(this);
    device_->Ctx();
    // A query destroyed between BEGIN and END is ended first, so that counting for the frame
    // statistics can resume.
    if (active_) {
      glEndQuery(GL_SAMPLES_PASSED);
      device_->stats().ResumeAfterQuery(query_);
    }
    if (query_) glDeleteQueries(1, &query_);
    if (fence_) glDeleteSync(fence_);
  }
}

HRESULT Query::GetDevice(IDirect3DDevice9** d) {
  if (!d || !device_) return D3DERR_INVALIDCALL;
  *d = device_;
  device_->AddRef();
  return D3D_OK;
}

DWORD Query::GetDataSize() { return type_ == D3DQUERYTYPE_OCCLUSION ? sizeof(DWORD) : sizeof(BOOL); }

HRESULT Query::Issue(DWORD flags) {
  if (!device_) return D3DERR_INVALIDCALL;
  device_->Ctx();
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    if (flags & D3DISSUE_BEGIN) {
      if (active_) {
        glEndQuery(GL_SAMPLES_PASSED);
        device_->stats().ResumeAfterQuery(query_);
      }
      // GL allows one active query per target, so the statistics' own counting steps aside first;
      // every end of this query is followed by ResumeAfterQuery.
      device_->stats().PauseForQuery();
      glBeginQuery(GL_SAMPLES_PASSED, query_);
      active_ = true;
      issued_ = false;
      empty_ = false;
    } else if (flags & D3DISSUE_END) {
      // An END without a BEGIN counts nothing but still completes.
      if (active_) {
        glEndQuery(GL_SAMPLES_PASSED);
        device_->stats().ResumeAfterQuery(query_);
      }
      // Must be read before active_ is cleared on the next line. GetData uses empty_ to answer
      // without asking GL.
      empty_ = !active_;
      active_ = false;
      issued_ = true;
    }
    return D3D_OK;
  }
  if (flags & D3DISSUE_END) {
    // Each END replaces the earlier fence, so GetData reports on the latest one. BEGIN has no
    // effect for these types.
    if (fence_) glDeleteSync(fence_);
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    issued_ = true;
  }
  return D3D_OK;
}

namespace {
// A short result buffer receives the low bytes of the result.
void PutResult(void* data, DWORD size, DWORD value) {
  // At most 4 bytes are written; the rest of a larger buffer is left as it was. A null buffer is
  // fine and serves callers who only poll for completion.
  if (data && size) std::memcpy(data, &value, std::min<DWORD>(size, sizeof(value)));
}
}  // namespace

HRESULT Query::GetData(void* data, DWORD size, DWORD flags) {
  if (!device_) return D3DERR_INVALIDCALL;
  if (device_->lost()) return D3DERR_DEVICELOST;
  // Nothing pending (never issued, or only begun): done, so that poll loops end.
  if (!issued_ || empty_) {
    PutResult(data, size, type_ == D3DQUERYTYPE_OCCLUSION ? 0u : (DWORD)TRUE);
    return S_OK;
  }
  device_->Ctx();
  if (type_ == D3DQUERYTYPE_OCCLUSION) {
    // FLUSH waits in the driver for the answer, asleep: a caller's poll loop
    // then ends at its first call instead of spinning.
    GLuint ready = (flags & D3DGETDATA_FLUSH) ? 1 : 0;
    // Without FLUSH this only asks whether the count is there, so the call returns S_FALSE instead
    // of stalling on the result below.
    if (!ready) glGetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return S_FALSE;
    GLuint samples = 0;
    glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &samples);
    PutResult(data, size, samples);
    return S_OK;
  }
  GLint status = GL_UNSIGNALED;
  glGetSynciv(fence_, GL_SYNC_STATUS, 1, nullptr, &status);
  // An unsignalled fence is waited for only on FLUSH. The flush bit sends the pending commands to
  // the GPU first, since a fence still sitting in the queue would never signal.
  if (status != GL_SIGNALED) {
    if (!(flags & D3DGETDATA_FLUSH)) return S_FALSE;
    // A second at most: a lost context never signals.
    if (glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) == GL_TIMEOUT_EXPIRED) return S_FALSE;
  }
  PutResult(data, size, TRUE);
  return S_OK;
}

}  // namespace qmd3d
