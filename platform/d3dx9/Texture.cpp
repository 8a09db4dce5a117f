// D3DX texture and surface functions on top of the Direct3D 9 interfaces:
// creation fitted to the device, loading from files, memory and resources,
// filtering, and saving surfaces as image files.
#include <algorithm>
#include <cstring>
#include <vector>

#include <stb_image_write.h>

#include "ImageFile.h"
#include "Pixels.h"
#include "d3dx9tex.h"
#include "windows.h"

using qmdx::FileImage;
using qmdx::Rgba;

namespace {

// Holds one COM reference and releases it when the scope ends, so the many early returns on
// failure below need no cleanup of their own.
template <typename T>
struct ComPtr {
  // The held reference, or null. Code that passes p to a call lends the pointer and keeps the
  // reference here.
  T* p = nullptr;
  ComPtr() = default;
  // Copying is deleted because two holders of one pointer would each call Release for a single
  // reference.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Gives calls that return an interface the place to store it. A pointer already held would be
  // overwritten without a Release, so this is for a holder that is still null.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  // Passes the reference to the caller and clears p, so the destructor has nothing left to
  // release.
  T* Detach() {
    T* t = p;
    p = nullptr;
    return t;
  }
};

// Smallest power of two that is not below v: 300 gives 512, 256 stays 256, and 0 gives 1.
UINT NextPow2(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  // The loop stops at 0x80000000 because one more shift would turn p into 0, which is below v for
  // good. Larger inputs therefore also return 0x80000000.
  return p;
}

// Number of mip levels down to 1x1, counting the top one. Each side halves, rounding down, and
// stays at 1 once there, so the longer side decides: 256x64 takes 8 halvings and gives 9 levels.
UINT FullChain(UINT w, UINT h) {
  UINT n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    ++n;
  }
  return n;
}

// The default for scaling a picture to its target is triangle plus dither; other values pass
// through with their flags.
DWORD ImageFilter(DWORD filter) { return filter == D3DX_DEFAULT ? (D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER) : filter; }
// The default between mip levels is a box filter. The upper bits of a mip filter can also carry
// the count of DDS levels to skip, which SkipLevels reads; they are cleared here so that Resize
// gets a plain filter value.
DWORD MipFilter(DWORD filter) {
  return filter == D3DX_DEFAULT ? D3DX_FILTER_BOX : filter & ~(D3DX_SKIP_DDS_MIP_LEVELS_MASK << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT);
}

// The low byte names the filter kind and must lie from D3DX_FILTER_NONE to D3DX_FILTER_BOX, so a
// filter of 0 is rejected. The bits above it are flags and are not checked. D3DX_DEFAULT has all
// bits set and would fail the range test, so it is accepted first.
bool ValidFilter(DWORD filter) {
  if (filter == D3DX_DEFAULT) return true;
  DWORD kind = filter & 0xff;
  return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX;
}

// ---- Files and resources through the platform's own functions --------------
HRESULT ReadWholeFile(LPCSTR path, std::vector<uint8_t>* out) {
  // Callers rely on this null check: D3DXLoadSurfaceFromFileA passes its path on untested.
  if (!path) return D3DERR_INVALIDCALL;
  // Sharing is for reading, so other readers may have the file open at the same time. Whatever the
  // reason an open fails, the caller sees D3DERR_NOTFOUND.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return D3DERR_NOTFOUND;
  LARGE_INTEGER size{};
  // The limit of 2 GB less one byte keeps the size within the DWORD that ReadFile takes and the
  // UINT that callers cast it to.
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0 || size.QuadPart > 0x7fffffff) {
    CloseHandle(h);
    return D3DXERR_INVALIDDATA;
  }
  out->resize((size_t)size.QuadPart);
  size_t done = 0;
  // ReadFile may return fewer bytes than asked for, so reading goes on from where it stopped. Zero
  // bytes means the end came early and must leave the loop, or it would spin. An empty file skips
  // the loop and succeeds with an empty vector, which callers have to handle.
  while (done < out->size()) {
    DWORD got = 0;
    if (!ReadFile(h, out->data() + done, (DWORD)(out->size() - done), &got, nullptr) || got == 0) break;
    done += got;
  }
  CloseHandle(h);
  // A file that ended early or failed part way is reported as bad data instead of being passed on
  // with a zero-filled tail.
  if (done != out->size()) return D3DXERR_INVALIDDATA;
  return D3D_OK;
}

HRESULT WriteWholeFile(LPCSTR path, const void* data, size_t size) {
  if (!path) return D3DERR_INVALIDCALL;
  // CREATE_ALWAYS empties an existing file at once, so a write that fails later does not bring the
  // old contents back.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return D3DERR_INVALIDCALL;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    DWORD put = 0;
    // Each call writes at most 1 GB (1u << 30), because the size_t remainder may not fit the DWORD
    // count. A call that writes nothing counts as failure, which also keeps the loop from running
    // forever.
    if (!WriteFile(h, p + done, (DWORD)std::min<size_t>(size - done, 1u << 30), &put, nullptr) || put == 0) {
      ok = false;
      break;
    }
    done += put;
  }
  // An error at the close also makes the whole write fail.
  if (!CloseHandle(h)) ok = false;
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Finds a resource of type RT_RCDATA by name. The bytes returned belong to the loaded module: the
// caller must not free them, and they are valid while the module stays loaded. On failure data and
// size are left as they were.
HRESULT FindResourceBytes(HMODULE module, LPCSTR name, const void** data, UINT* size) {
  if (!name) return D3DERR_INVALIDCALL;
  HRSRC res = FindResourceA(module, name, RT_RCDATA);
  if (!res) return D3DXERR_INVALIDDATA;
  HGLOBAL loaded = LoadResource(module, res);
  const void* p = loaded ? LockResource(loaded) : nullptr;
  DWORD n = SizeofResource(module, res);
  // An empty resource is treated like a missing one, so success means at least one byte.
  if (!p || n == 0) return D3DXERR_INVALIDDATA;
  *data = p;
  *size = n;
  return D3D_OK;
}

// ---- Surfaces ---------------------------------------------------------------
// Locks a whole surface. A render target that cannot be locked (a back
// buffer made without D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) is locked through a
// system-memory copy: read with GetRenderTargetData, and unless the lock is
// read-only written back with UpdateSurface at the unlock.
struct SurfaceLock {
  // Borrowed without an added reference, so the surface must outlive the lock.
  IDirect3DSurface9* surface;
  // Set only when the direct lock failed on a render target; it is needed again for the write-back
  // at the unlock.
  ComPtr<IDirect3DDevice9> device;
  // Null while the surface itself is locked. The destructor tells the two ways of locking apart by
  // this pointer.
  ComPtr<IDirect3DSurface9> copy;
  // Pointer and pitch of whichever surface got locked, so users read and write through it without
  // knowing which one it is. Valid only while locked is true.
  D3DLOCKED_RECT lr{};
  DWORD flags;
  // Users must test this after construction, since a constructor that fails to lock has no other
  // way to report it.
  bool locked = false;
  SurfaceLock(IDirect3DSurface9* s, DWORD f) : surface(s), flags(f) {
    locked = SUCCEEDED(s->LockRect(&lr, nullptr, flags));
    D3DSURFACE_DESC desc{};
    // Stops when the direct lock worked, and also when the surface is no render target, since
    // GetRenderTargetData reads render targets only. In the second case locked stays false.
    if (locked || FAILED(s->GetDesc(&desc)) || !(desc.Usage & D3DUSAGE_RENDERTARGET) || FAILED(s->GetDevice(&device)))
      return;
    // GetRenderTargetData needs a system-memory target of the same size and format, so the copy
    // takes both from the description.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)) ||
        FAILED(device->GetRenderTargetData(s, copy.p)))
      return;
    locked = SUCCEEDED(copy->LockRect(&lr, nullptr, flags));
  }
  // Undoes whichever lock was taken. The copy has to be unlocked before UpdateSurface can read
  // from it. The destructor cannot report a failed write-back, so WriteSurface returns success
  // without knowing its result.
  ~SurfaceLock() {
    if (!locked) return;
    if (!copy.p) {
      surface->UnlockRect();
      return;
    }
    copy->UnlockRect();
    if (!(flags & D3DLOCK_READONLY)) device->UpdateSurface(copy.p, nullptr, surface, nullptr);
  }
};

// Right and bottom are exclusive, and empty or reversed rectangles fail: in a 64x64 image
// {0,0,64,64} passes and {64,0,65,1} does not. Left and top are tested for negative values first,
// which makes right and bottom positive and the casts to UINT exact. The rectangle must not be
// null.
bool ValidRect(const RECT* r, UINT w, UINT h) {
  return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom && (UINT)r->right <= w &&
         (UINT)r->bottom <= h;
}

// Copies the rectangle row by row into a new image. The rectangle must have passed ValidRect,
// because At does no bounds check.
Rgba Crop(const Rgba& img, const RECT& r) {
  Rgba out((UINT)(r.right - r.left), (UINT)(r.bottom - r.top));
  for (UINT y = 0; y < out.height; ++y)
    std::memcpy(out.At(0, y), img.At((UINT)r.left, (UINT)r.top + y), (size_t)out.width * 4);
  return out;
}

// Writes `img` (already the size of the rectangle) into the rectangle of the
// surface, converting to the surface's format.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT* rect, const Rgba& img) {
  // The checks run before the lock, so a format or rectangle that is refused leaves the surface
  // untouched.
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  if (!qmdx::IsSupportedFormat(desc.Format)) return D3DERR_NOTAVAILABLE;
  RECT whole = {0, 0, (LONG)desc.Width, (LONG)desc.Height};
  if (!rect) rect = &whole;
  if (!ValidRect(rect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  SurfaceLock lock(surface, 0);
  if (!lock.locked) return D3DERR_INVALIDCALL;
  // The tight row size of the format, while the locked surface may pad its rows to a larger pitch.
  // For block formats a row is a row of blocks, so a surface 64 texels high with 4x4 blocks has 16
  // rows.
  size_t pitch = qmdx::RowPitch(desc.Format, desc.Width), rows = qmdx::RowCount(desc.Format, desc.Height);
  uint8_t* bits = static_cast<uint8_t*>(lock.lr.pBits);
  // Encoding goes to this tightly packed buffer first, and the result is then copied to the locked
  // memory one row at a time, stepping by each side's own pitch.
  std::vector<uint8_t> packed(pitch * rows);
  // A null rectangle was replaced by the whole surface above, so it takes the direct path, where
  // img must have the full size of the surface.
  bool partial = rect->left != 0 || rect->top != 0 || (UINT)rect->right != desc.Width || (UINT)rect->bottom != desc.Height;
  if (partial) {
    // Keep what lies outside the rectangle.
    for (size_t y = 0; y < rows; ++y) std::memcpy(&packed[y * pitch], bits + y * (size_t)lock.lr.Pitch, pitch);
    // The rectangle may cut through compressed blocks, which cannot be changed texel by texel. So
    // the whole surface is decoded, the new rows are laid over it, and all of it is encoded again;
    // texels outside the rectangle make that round trip too.
    Rgba full;
    qmdx::DecodeSurface(desc.Format, packed.data(), pitch, desc.Width, desc.Height, &full);
    for (UINT y = 0; y < img.height; ++y)
      std::memcpy(full.At((UINT)rect->left, (UINT)rect->top + y), img.At(0, y), (size_t)img.width * 4);
    qmdx::EncodeSurface(desc.Format, full, packed.data(), pitch);
  } else {
    qmdx::EncodeSurface(desc.Format, img, packed.data(), pitch);
  }
  for (size_t y = 0; y < rows; ++y) std::memcpy(bits + y * (size_t)lock.lr.Pitch, &packed[y * pitch], pitch);
  return D3D_OK;
}

// Copies bits in the surface's own format and size unchanged.
HRESULT WriteSurfaceRaw(IDirect3DSurface9* surface, const qmdx::FileSurface& src, D3DFORMAT format) {
  // The caller has already matched format, width and height with the surface. Nothing is converted
  // here, so any difference would give garbled rows or run past the locked memory.
  SurfaceLock lock(surface, 0);
  if (!lock.locked) return D3DERR_INVALIDCALL;
  // Counted from the source height in rows of the format, which means rows of blocks for
  // compressed data. The two pitches may differ, so each row is copied by itself.
  size_t rows = qmdx::RowCount(format, src.height);
  uint8_t* bits = static_cast<uint8_t*>(lock.lr.pBits);
  for (size_t y = 0; y < rows; ++y) std::memcpy(bits + y * (size_t)lock.lr.Pitch, &src.bits[y * src.pitch], src.pitch);
  return D3D_OK;
}

// Reads the whole surface as RGBA.
HRESULT ReadSurface(IDirect3DSurface9* surface, Rgba* out) {
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  if (!qmdx::IsSupportedFormat(desc.Format)) return D3DERR_NOTAVAILABLE;
  // Read-only, so a render target that went through the system-memory copy is not written back at
  // the unlock. The lock ends when this function returns, and the caller may then lock the same
  // surface again.
  SurfaceLock lock(surface, D3DLOCK_READONLY);
  if (!lock.locked) return D3DERR_INVALIDCALL;
  // The decoder takes the surface's own pitch, so no packed copy is needed as it is in
  // WriteSurface.
  return qmdx::DecodeSurface(desc.Format, static_cast<const uint8_t*>(lock.lr.pBits), (size_t)lock.lr.Pitch,
                             desc.Width, desc.Height, out)
             ? D3D_OK
             : D3DERR_NOTAVAILABLE;
}

// ---- Fitting to the device ----------------------------------------------------
bool FormatUsable(IDirect3DDevice9* device, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
  // Asks Direct3D whether the device's adapter can make this kind of resource with this usage and
  // format in the current display mode.
  ComPtr<IDirect3D9> d3d;
  D3DDEVICE_CREATION_PARAMETERS cp{};
  D3DDISPLAYMODE mode{};
  if (FAILED(device->GetDirect3D(&d3d)) || !d3d.p || FAILED(device->GetCreationParameters(&cp)))
    return true;  // nothing to ask; let creation decide
  // CheckDeviceFormat needs an adapter format, so a common 32-bit one stands in when the display
  // mode cannot be read.
  if (FAILED(device->GetDisplayMode(0, &mode))) mode.Format = D3DFMT_X8R8G8B8;
  return SUCCEEDED(d3d->CheckDeviceFormat(cp.AdapterOrdinal, cp.DeviceType, mode.Format, usage, type, format));
}

// Replaces the format with one the device can create, or leaves it as it was and fails. Unknown,
// default and from-file all mean that nothing was chosen and start as A8R8G8B8; callers that want
// the file's own format must put it in before the call.
HRESULT FitFormat(IDirect3DDevice9* device, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT* format) {
  D3DFORMAT want = *format;
  if (want == D3DFMT_UNKNOWN || (DWORD)want == D3DX_DEFAULT || (DWORD)want == (DWORD)D3DFMT_FROM_FILE)
    want = D3DFMT_A8R8G8B8;
  if (FormatUsable(device, usage, type, want)) {
    *format = want;
    return D3D_OK;
  }
  // Fall back to the 32-bit format with the same alpha, then any 32-bit one.
  const D3DFORMAT alpha[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
  // Both arrays must keep the same length: the conditional in the loop gives an array to iterate
  // over only when the two types are identical.
  const D3DFORMAT opaque[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
  // A wanted format with alpha tries A8R8G8B8 before X8R8G8B8, and one without alpha tries them
  // the other way round, so alpha is lost or gained only when nothing closer works.
  for (D3DFORMAT f : qmdx::HasAlpha(want) ? alpha : opaque)
    if (FormatUsable(device, usage, type, f)) {
      *format = f;
      return D3D_OK;
    }
  return D3DERR_NOTAVAILABLE;
}

// Turns the requested size into one the device takes. The order matters: defaults, powers of two,
// square, device limit, whole blocks. For example 300x200 becomes 512x256 on a device that needs
// powers of two, and 512x512 if it also needs square textures.
HRESULT FitSize(const D3DCAPS9& caps, bool cube, UINT* w, UINT* h, UINT levels, D3DFORMAT format) {
  // Both 0 and D3DX_DEFAULT mean that no size was given. With neither side given the result is
  // 256x256; with one given, the other copies it.
  bool dw = *w == 0 || *w == D3DX_DEFAULT, dh = *h == 0 || *h == D3DX_DEFAULT;
  if (dw && dh) *w = *h = 256;
  else if (dw) *w = *h;
  else if (dh) *h = *w;
  DWORD texCaps = caps.TextureCaps;
  bool pow2 = cube ? (texCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0 : (texCaps & D3DPTEXTURECAPS_POW2) != 0;
  // A device with the conditional capability takes other sizes only for textures with a single
  // level. The level count tested is the one requested, so 0 for a full chain still rounds up to
  // powers of two.
  bool conditional = !cube && (texCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 && levels == 1;
  if (pow2 && !conditional) {
    *w = NextPow2(*w);
    *h = NextPow2(*h);
  }
  // Cube faces are square by definition, so the larger side wins for them whatever the device
  // says.
  if (cube || (texCaps & D3DPTEXTURECAPS_SQUAREONLY)) *w = *h = std::max(*w, *h);
  // A limit of 0 in the capabilities is read as no limit.
  if (caps.MaxTextureWidth && *w > caps.MaxTextureWidth) *w = caps.MaxTextureWidth;
  if (caps.MaxTextureHeight && *h > caps.MaxTextureHeight) *h = caps.MaxTextureHeight;
  // Rounds up to a multiple of 4: 5 becomes 8 and 1 becomes 4. This depends on the format finally
  // chosen, which is why the format must be settled before the size.
  if (qmdx::IsCompressed(format)) {
    // Block formats want whole blocks at the top level.
    *w = (*w + 3) & ~3u;
    *h = (*h + 3) & ~3u;
  }
  return D3D_OK;
}

// Limits the level count to what the size allows. 0, D3DX_DEFAULT and anything longer than the
// full chain all give the full chain, so 20 levels asked for at 256x256 become 9. A device without
// mipmaps gets 1.
UINT FitLevels(const D3DCAPS9& caps, UINT levels, UINT w, UINT h, DWORD usage) {
  UINT max = FullChain(w, h);
  if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) && !(usage & D3DUSAGE_AUTOGENMIPMAP)) return 1;
  if (levels == 0 || levels == D3DX_DEFAULT || levels > max) return max;
  return levels;
}

// Shared by the checking and creating functions. Each pointer except device may be null, which
// means the default for that value. Work is done on local copies and stored at the end, so a
// failure leaves the caller's values unchanged.
HRESULT CheckRequirements(IDirect3DDevice9* device, bool cube, UINT* w, UINT* h, UINT* levels, DWORD usage,
                          D3DFORMAT* format, D3DPOOL pool) {
  (void)pool;
  if (!device) return D3DERR_INVALIDCALL;
  D3DCAPS9 caps{};
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
  D3DFORMAT f = format ? *format : D3DFMT_UNKNOWN;
  // The format comes first because FitSize rounds for compressed formats, and the levels come last
  // because their limit depends on the final size.
  HRESULT hr = FitFormat(device, usage, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, &f);
  if (FAILED(hr)) return hr;
  UINT lv = levels ? *levels : 0;
  // A cube without a separate height takes its width for both sides.
  UINT ww = w ? *w : D3DX_DEFAULT, hh = h ? *h : (cube ? ww : D3DX_DEFAULT);
  FitSize(caps, cube, &ww, &hh, lv, f);
  lv = FitLevels(caps, lv, ww, hh, usage);
  // With automatic mipmaps the driver makes the lower levels, and the texture shows just one level
  // to the application. FillFromImage then writes the top level alone.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) lv = 1;
  if (w) *w = ww;
  if (h) *h = hh;
  if (levels) *levels = lv;
  if (format) *format = f;
  return D3D_OK;
}

// ---- Filling textures from a file image -------------------------------------
// One face of a texture: the surface of each level.
using LevelSurface = HRESULT (*)(IDirect3DBaseTexture9* tex, UINT face, UINT level, IDirect3DSurface9** out);

// The casts here and in LevelCube are unchecked, so the function must match the real type of the
// texture. A plain texture has one face, so the face number is ignored.
HRESULT Level2D(IDirect3DBaseTexture9* tex, UINT, UINT level, IDirect3DSurface9** out) {
  return static_cast<IDirect3DTexture9*>(tex)->GetSurfaceLevel(level, out);
}
HRESULT LevelCube(IDirect3DBaseTexture9* tex, UINT face, UINT level, IDirect3DSurface9** out) {
  return static_cast<IDirect3DCubeTexture9*>(tex)->GetCubeMapSurface((D3DCUBEMAP_FACES)face, level, out);
}

// Level 0 of each face from file level `skip` (scaled with `filter`); lower
// levels straight from the file where it has them in the same size and
// format, else made from the level above with `mipFilter`.
HRESULT FillFromImage(IDirect3DBaseTexture9* tex, LevelSurface levelOf, UINT faces, const FileImage& img, UINT skip,
                      DWORD filter, DWORD mipFilter, D3DCOLOR key) {
  // The count comes from the texture and not from the request, so the loop covers exactly the
  // levels that were created.
  UINT levels = tex->GetLevelCount();
  for (UINT face = 0; face < faces; ++face) {
    // A file with fewer faces than the texture repeats its first face for the rest.
    UINT fileFace = face < img.faces ? face : 0;
    Rgba prev;
    // havePrev tells whether prev holds the level above as RGBA. rawChain stays true while each
    // level so far on this face came unchanged from the file.
    bool havePrev = false, rawChain = true;
    int rawLevel = -1;  // file level last copied unchanged
    for (UINT l = 0; l < levels; ++l) {
      ComPtr<IDirect3DSurface9> surface;
      HRESULT hr = levelOf(tex, face, l, &surface);
      if (FAILED(hr)) return hr;
      D3DSURFACE_DESC desc{};
      surface->GetDesc(&desc);
      // Texture level l matches file level skip + l: with skip 2, texture level 1 is compared with
      // file level 3.
      UINT fl = skip + l;
      // A raw copy keeps compressed data exactly and costs no conversion. A nonzero colour key
      // rules it out because the texels must be changed first.
      if (rawChain && key == 0 && fl < img.levels && desc.Format == img.format &&
          desc.Width == img.At(fileFace, fl).width && desc.Height == img.At(fileFace, fl).height) {
        hr = WriteSurfaceRaw(surface.p, img.At(fileFace, fl), img.format);
        if (FAILED(hr)) return hr;
        rawLevel = (int)fl;
        // Copied bits were never decoded, so a later level that has to be filtered must start from
        // the file level noted in rawLevel.
        havePrev = false;
        continue;
      }
      // Once a level is computed, those below it are computed too, even if the file has them, so
      // that they follow from the level actually stored above them.
      rawChain = false;
      // With no mip filter, this level and the lower ones on the face are left unwritten. Levels
      // copied straight from the file are not affected by this.
      if (l > 0 && (MipFilter(mipFilter) & 0xff) == D3DX_FILTER_NONE) break;
      Rgba base;
      if (l == 0) {
        if (!qmdx::DecodeFileSurface(img, fileFace, skip, &base)) return D3DXERR_INVALIDDATA;
        // The key goes in before scaling, since filtering blends neighbouring texels and the exact
        // key colour would no longer be found. Lower levels inherit the result because they are
        // made from this one.
        qmdx::ApplyColorKey(&base, key);
        prev = qmdx::Resize(base, desc.Width, desc.Height, ImageFilter(filter));
      } else {
        // This happens at the first computed level after a run of raw copies. If file levels 0 to
        // 2 were copied, level 3 is made from a decoded file level 2.
        if (!havePrev) {
          if (rawLevel < 0 || !qmdx::DecodeFileSurface(img, fileFace, (UINT)rawLevel, &prev)) return D3DXERR_INVALIDDATA;
        }
        // prev is replaced on each pass, so every level is filtered from the one directly above
        // and not from the top again.
        prev = qmdx::Resize(prev, desc.Width, desc.Height, MipFilter(mipFilter));
      }
      havePrev = true;
      hr = WriteSurface(surface.p, nullptr, prev);
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

// Default-pool textures may not be lockable: fill a system-memory twin then.
template <typename Tex, typename Create>
HRESULT CreateAndFill(IDirect3DDevice9* device, DWORD usage, D3DPOOL pool, Create create, LevelSurface levelOf,
                      UINT faces, const FileImage& img, UINT skip, DWORD filter, DWORD mipFilter, D3DCOLOR key,
                      Tex** out) {
  // Holds the new texture until it is completely filled. If any step fails it is released here and
  // out stays as the caller set it.
  ComPtr<Tex> tex;
  HRESULT hr = create(usage, pool, &tex.p);
  if (FAILED(hr)) return hr;
  hr = FillFromImage(tex.p, levelOf, faces, img, skip, filter, mipFilter, key);
  // Bad file data would fail the same way again, so only other errors are retried, and only for
  // the default pool.
  if (FAILED(hr) && hr != D3DXERR_INVALIDDATA && pool == D3DPOOL_DEFAULT) {
    ComPtr<Tex> staging;
    // The create function captures size, levels and format, so both textures match level for
    // level, as UpdateTexture requires. Usage is 0 because flags such as render target are not
    // allowed in system memory.
    hr = create(0, D3DPOOL_SYSTEMMEM, &staging.p);
    if (SUCCEEDED(hr)) hr = FillFromImage(staging.p, levelOf, faces, img, skip, filter, mipFilter, key);
    if (SUCCEEDED(hr)) hr = device->UpdateTexture(staging.p, tex.p);
  }
  if (FAILED(hr)) return hr;
  *out = tex.Detach();
  return D3D_OK;
}

// Reads how many top levels of a DDS file to leave out from the upper bits of the mip filter.
// D3DX_DEFAULT is handled first because all its bits are set and would read as the largest
// possible skip.
UINT SkipLevels(DWORD mipFilter, const FileImage& img) {
  if (mipFilter == D3DX_DEFAULT || img.info.ImageFileFormat != D3DXIFF_DDS) return 0;
  UINT skip = (mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK;
  // At least one level is kept: a skip of 3 in a file with 2 levels becomes 1. This relies on an
  // image having one level or more.
  return std::min(skip, img.levels - 1);
}

// Default sizes round the file's size up to a power of two, so 300 becomes 512, while the
// non-power-of-two and from-file values keep 300. An explicit size passes through.
// CheckRequirements may still change the result to suit the device.
UINT SizeFromFile(UINT want, UINT fileSize) {
  if (want == 0 || want == D3DX_DEFAULT) return NextPow2(fileSize);
  if (want == D3DX_DEFAULT_NONPOW2 || want == D3DX_FROM_FILE) return fileSize;
  return want;
}

HRESULT TextureFromImage(IDirect3DDevice9* device, const FileImage& img, UINT width, UINT height, UINT mipLevels,
                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR key,
                         D3DXIMAGE_INFO* info, LPDIRECT3DTEXTURE9* out) {
  if (!ValidFilter(filter) || !ValidFilter(mipFilter)) return D3DERR_INVALIDCALL;
  UINT skip = SkipLevels(mipFilter, img);
  // Size of the first level kept, never below 1: a 256x64 file with skip 2 counts as 64x16.
  UINT fw = std::max(1u, img.info.Width >> skip), fh = std::max(1u, img.info.Height >> skip);
  UINT w = SizeFromFile(width, fw), h = SizeFromFile(height, fh);
  // Levels skipped at the top no longer count, so a file with 9 levels and skip 2 asks for 7.
  UINT levels = mipLevels == D3DX_FROM_FILE ? img.levels - skip : mipLevels;
  // Must come before CheckRequirements, which would turn an unknown format into A8R8G8B8 and so
  // rule out raw copies of compressed files.
  if (format == D3DFMT_UNKNOWN || (DWORD)format == (DWORD)D3DFMT_FROM_FILE) format = img.format;
  HRESULT hr = CheckRequirements(device, false, &w, &h, &levels, usage, &format, pool);
  if (FAILED(hr)) return hr;
  // Captures by reference, so it uses the values as CheckRequirements adjusted them. Usage and
  // pool are parameters because CreateAndFill may call it a second time for the system-memory
  // twin.
  auto create = [&](DWORD u, D3DPOOL p, IDirect3DTexture9** t) {
    return device->CreateTexture(w, h, levels, u, format, p, t, nullptr);
  };
  hr = CreateAndFill<IDirect3DTexture9>(device, usage, pool, create, Level2D, 1, img, skip, filter, mipFilter, key,
                                        out);
  // Reports the file as it is stored, before any skipping or scaling, and only when the texture
  // was made.
  if (SUCCEEDED(hr) && info) *info = img.info;
  return hr;
}

HRESULT CubeFromImage(IDirect3DDevice9* device, const FileImage& img, UINT size, UINT mipLevels, DWORD usage,
                      D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR key,
                      D3DXIMAGE_INFO* info, LPDIRECT3DCUBETEXTURE9* out) {
  // Demands all six faces, so the repetition of face 0 in FillFromImage does not come into play
  // for cubes.
  if (img.faces != 6) return D3DXERR_INVALIDDATA;
  if (!ValidFilter(filter) || !ValidFilter(mipFilter)) return D3DERR_INVALIDCALL;
  UINT skip = SkipLevels(mipFilter, img);
  // One edge length serves both directions. edge2 exists because CheckRequirements adjusts two
  // sides; for cubes it makes them equal, so only edge is used afterwards.
  UINT edge = SizeFromFile(size, std::max(1u, img.info.Width >> skip)), edge2 = edge;
  UINT levels = mipLevels == D3DX_FROM_FILE ? img.levels - skip : mipLevels;
  if (format == D3DFMT_UNKNOWN || (DWORD)format == (DWORD)D3DFMT_FROM_FILE) format = img.format;
  HRESULT hr = CheckRequirements(device, true, &edge, &edge2, &levels, usage, &format, pool);
  if (FAILED(hr)) return hr;
  auto create = [&](DWORD u, D3DPOOL p, IDirect3DCubeTexture9** t) {
    return device->CreateCubeTexture(edge, levels, u, format, p, t, nullptr);
  };
  hr = CreateAndFill<IDirect3DCubeTexture9>(device, usage, pool, create, LevelCube, 6, img, skip, filter, mipFilter,
                                            key, out);
  if (SUCCEEDED(hr) && info) *info = img.info;
  return hr;
}

// ---- Saving -------------------------------------------------------------------
void AppendBytes(void* context, void* data, int size) {
  auto* v = static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  v->insert(v->end(), p, p + size);
}

// On the writer's scale from 1 to 100, where higher means better pictures and larger files.
constexpr int kJpegQuality = 90;

// Encodes RGBA pixels with four channels or, without alpha, three. On failure out may already hold
// part of a file, so callers must drop it.
HRESULT EncodeImageFile(D3DXIMAGE_FILEFORMAT kind, const Rgba& img, bool alpha, std::vector<uint8_t>* out) {
  int comps = alpha ? 4 : 3;
  std::vector<uint8_t> packed;
  const uint8_t* src = img.px.data();
  if (comps == 3) {
    packed.resize((size_t)img.width * img.height * 3);
    // Takes R, G and B of each pixel and leaves out the fourth byte, so 2 pixels shrink from 8
    // bytes to 6.
    for (size_t i = 0; i < (size_t)img.width * img.height; ++i) std::memcpy(&packed[i * 3], &img.px[i * 4], 3);
    src = packed.data();
  }
  int w = (int)img.width, h = (int)img.height, ok = 0;
  switch (kind) {
    case D3DXIFF_BMP:
    case D3DXIFF_DIB:
      // BMP keeps colour only.
      if (comps == 4) {
        packed.resize((size_t)w * h * 3);
        for (size_t i = 0; i < (size_t)w * h; ++i) std::memcpy(&packed[i * 3], &img.px[i * 4], 3);
        src = packed.data();
      }
      ok = stbi_write_bmp_to_func(AppendBytes, out, w, h, 3, src);
      break;
    case D3DXIFF_JPG:
      // JPEG stores no alpha, so four-channel input is reduced to RGB here; input without alpha
      // was already packed above.
      if (comps == 4) {
        packed.resize((size_t)w * h * 3);
        for (size_t i = 0; i < (size_t)w * h; ++i) std::memcpy(&packed[i * 3], &img.px[i * 4], 3);
        src = packed.data();
      }
      ok = stbi_write_jpg_to_func(AppendBytes, out, w, h, 3, src, kJpegQuality);
      break;
    case D3DXIFF_PNG:
      // The last argument is the distance between rows in bytes, which is w * comps since the
      // pixels are packed without gaps.
      ok = stbi_write_png_to_func(AppendBytes, out, w, h, comps, src, w * comps);
      break;
    case D3DXIFF_TGA:
      ok = stbi_write_tga_to_func(AppendBytes, out, w, h, comps, src);
      break;
    default:
      // DDS and the other kinds not listed are refused before anything is written to out.
      return D3DERR_INVALIDCALL;
  }
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT SurfaceToFileBytes(D3DXIMAGE_FILEFORMAT kind, IDirect3DSurface9* surface, const RECT* rect,
                           std::vector<uint8_t>* out) {
  if (!surface) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  Rgba img;
  // The whole surface is read even when a rectangle is given, and the crop follows, which also
  // works for block formats where a rectangle may start inside a block.
  HRESULT hr = ReadSurface(surface, &img);
  if (FAILED(hr)) return hr;
  if (rect) {
    if (!ValidRect(rect, img.width, img.height)) return D3DERR_INVALIDCALL;
    img = Crop(img, *rect);
  }
  // The surface format decides about alpha, so an X8R8G8B8 surface is saved with three channels
  // and its unused byte does not end up as transparency.
  return EncodeImageFile(kind, img, qmdx::HasAlpha(desc.Format), out);
}

}  // namespace

// ---- Image information ------------------------------------------------------
HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcData || SrcDataSize == 0 || !pSrcInfo) return D3DERR_INVALIDCALL;
  return qmdx::ReadImageInfo(pSrcData, SrcDataSize, pSrcInfo);
}
HRESULT WINAPI D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcFile || !pSrcInfo) return D3DERR_INVALIDCALL;
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadWholeFile(pSrcFile, &bytes);
  if (FAILED(hr)) return hr;
  // An empty file arrives with size 0 and comes back as D3DERR_INVALIDCALL from the check there.
  return D3DXGetImageInfoFromFileInMemory(bytes.data(), (UINT)bytes.size(), pSrcInfo);
}
HRESULT WINAPI D3DXGetImageInfoFromResourceA(HMODULE hSrcModule, LPCSTR pSrcResource, D3DXIMAGE_INFO* pSrcInfo) {
  const void* data = nullptr;
  UINT size = 0;
  // A null name is caught in FindResourceBytes and a null pSrcInfo in the call below. The resource
  // bytes are read in place, without a copy.
  HRESULT hr = FindResourceBytes(hSrcModule, pSrcResource, &data, &size);
  if (FAILED(hr)) return hr;
  return D3DXGetImageInfoFromFileInMemory(data, size, pSrcInfo);
}

// ---- Creation fitted to the device ------------------------------------------
HRESULT WINAPI D3DXCheckTextureRequirements(LPDIRECT3DDEVICE9 pDevice, UINT* pWidth, UINT* pHeight,
                                            UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool) {
  return CheckRequirements(pDevice, false, pWidth, pHeight, pNumMipLevels, Usage, pFormat, Pool);
}
HRESULT WINAPI D3DXCheckCubeTextureRequirements(LPDIRECT3DDEVICE9 pDevice, UINT* pSize, UINT* pNumMipLevels,
                                                DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool) {
  // A cube has one size, so the second side starts equal to the first and its adjusted value is
  // dropped.
  UINT other = pSize ? *pSize : D3DX_DEFAULT;
  return CheckRequirements(pDevice, true, pSize, &other, pNumMipLevels, Usage, pFormat, Pool);
}
HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                 D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture) {
  if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  // The parameters are by-value copies, so they are adjusted in place and the caller's request
  // does not change. The texture made may thus differ from it in size, levels and format.
  HRESULT hr = CheckRequirements(pDevice, false, &Width, &Height, &MipLevels, Usage, &Format, Pool);
  if (FAILED(hr)) return hr;
  return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, nullptr);
}
HRESULT WINAPI D3DXCreateCubeTexture(LPDIRECT3DDEVICE9 pDevice, UINT Size, UINT MipLevels, DWORD Usage,
                                     D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  if (!pDevice || !ppCubeTexture) return D3DERR_INVALIDCALL;
  *ppCubeTexture = nullptr;
  HRESULT hr = D3DXCheckCubeTextureRequirements(pDevice, &Size, &MipLevels, Usage, &Format, Pool);
  if (FAILED(hr)) return hr;
  return pDevice->CreateCubeTexture(Size, MipLevels, Usage, Format, Pool, ppCubeTexture, nullptr);
}

// ---- Textures from files ------------------------------------------------------
HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                   D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                   PALETTEENTRY* pPalette, LPDIRECT3DTEXTURE9* ppTexture) {
  (void)pPalette;  // no palettised formats are read
  if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  FileImage img;
  // img holds the parsed file for the duration of this call. Texture creation starts only after
  // parsing succeeded, so a bad file creates nothing on the device.
  HRESULT hr = qmdx::ReadImage(pSrcData, SrcDataSize, &img);
  if (FAILED(hr)) return hr;
  return TextureFromImage(pDevice, img, Width, Height, MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey,
                          pSrcInfo, ppTexture);
}
HRESULT WINAPI D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 LPDIRECT3DTEXTURE9* ppTexture) {
  // The defaults give a size rounded up to powers of two, a full mip chain, the file's format and
  // no colour key. The managed pool can be locked, so the textures are filled directly.
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                             D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                             D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}
HRESULT WINAPI D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            LPDIRECT3DTEXTURE9* ppTexture) {
  if (!pDevice || !pSrcFile || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadWholeFile(pSrcFile, &bytes);
  if (FAILED(hr)) return hr;
  // Tested here so that an empty file counts as bad data; the call below would report a size of 0
  // as a wrong argument.
  if (bytes.empty()) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), (UINT)bytes.size(), Width, Height, MipLevels,
                                             Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, pPalette,
                                             ppTexture);
}
HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                          LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}
HRESULT WINAPI D3DXCreateTextureFromResourceExA(LPDIRECT3DDEVICE9 pDevice, HMODULE hSrcModule,
                                                LPCSTR pSrcResource, UINT Width, UINT Height, UINT MipLevels,
                                                DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                                DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                PALETTEENTRY* pPalette, LPDIRECT3DTEXTURE9* ppTexture) {
  if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  const void* data = nullptr;
  UINT size = 0;
  HRESULT hr = FindResourceBytes(hSrcModule, pSrcResource, &data, &size);
  if (FAILED(hr)) return hr;
  // The bytes still belong to the module; they are parsed during this call and need no release
  // afterwards.
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, data, size, Width, Height, MipLevels, Usage, Format, Pool,
                                             Filter, MipFilter, ColorKey, pSrcInfo, pPalette, ppTexture);
}
HRESULT WINAPI D3DXCreateTextureFromResourceA(LPDIRECT3DDEVICE9 pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                              LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromResourceExA(pDevice, hSrcModule, pSrcResource, D3DX_DEFAULT, D3DX_DEFAULT,
                                          D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                          D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                                       UINT SrcDataSize, UINT Size, UINT MipLevels, DWORD Usage,
                                                       D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                                       DWORD MipFilter, D3DCOLOR ColorKey,
                                                       D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                       LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  (void)pPalette;
  if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppCubeTexture) return D3DERR_INVALIDCALL;
  *ppCubeTexture = nullptr;
  FileImage img;
  // Any readable image gets through here; whether it has the six faces of a cube is checked in
  // CubeFromImage.
  HRESULT hr = qmdx::ReadImage(pSrcData, SrcDataSize, &img);
  if (FAILED(hr)) return hr;
  return CubeFromImage(pDevice, img, Size, MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo,
                       ppCubeTexture);
}
HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                                     UINT SrcDataSize, LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  return D3DXCreateCubeTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 nullptr, nullptr, ppCubeTexture);
}
HRESULT WINAPI D3DXCreateCubeTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                              LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  if (!pDevice || !pSrcFile || !ppCubeTexture) return D3DERR_INVALIDCALL;
  *ppCubeTexture = nullptr;
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadWholeFile(pSrcFile, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.empty()) return D3DXERR_INVALIDDATA;
  return D3DXCreateCubeTextureFromFileInMemory(pDevice, bytes.data(), (UINT)bytes.size(), ppCubeTexture);
}

// ---- Surfaces -----------------------------------------------------------------
namespace {
// Common end of the surface loaders: crop, colour key, scale, write. src is taken by value so that
// callers can move their image in and it can be changed here without another copy.
HRESULT LoadIntoSurface(IDirect3DSurface9* dest, const RECT* destRect, Rgba src, const RECT* srcRect, DWORD filter,
                        D3DCOLOR key) {
  if (!ValidFilter(filter)) return D3DERR_INVALIDCALL;
  if (srcRect) {
    if (!ValidRect(srcRect, src.width, src.height)) return D3DERR_INVALIDCALL;
    // Cropping comes before scaling, so texels outside the source rectangle cannot blend into its
    // edges.
    src = Crop(src, *srcRect);
  }
  D3DSURFACE_DESC desc{};
  if (FAILED(dest->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  RECT whole = {0, 0, (LONG)desc.Width, (LONG)desc.Height};
  if (!destRect) destRect = &whole;
  if (!ValidRect(destRect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  // A key of 0 matches only texels that are transparent black already, so it changes nothing.
  qmdx::ApplyColorKey(&src, key);
  // WriteSurface needs an image of exactly the rectangle's size, so this also runs when no scaling
  // is needed. With D3DX_FILTER_NONE the texels are copied and the area beyond the source becomes
  // transparent black.
  Rgba scaled = qmdx::Resize(src, (UINT)(destRect->right - destRect->left), (UINT)(destRect->bottom - destRect->top),
                             ImageFilter(filter));
  return WriteSurface(dest, destRect, scaled);
}
}  // namespace

HRESULT WINAPI D3DXLoadSurfaceFromFileInMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                               const RECT* pDestRect, LPCVOID pSrcData, UINT SrcDataSize,
                                               const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey,
                                               D3DXIMAGE_INFO* pSrcInfo) {
  (void)pDestPalette;
  if (!pDestSurface || !pSrcData || SrcDataSize == 0) return D3DERR_INVALIDCALL;
  FileImage img;
  HRESULT hr = qmdx::ReadImage(pSrcData, SrcDataSize, &img);
  if (FAILED(hr)) return hr;
  Rgba src;
  // Uses the first face at its top level; other faces and lower levels in the file are ignored.
  if (!qmdx::DecodeFileSurface(img, 0, 0, &src)) return D3DXERR_INVALIDDATA;
  hr = LoadIntoSurface(pDestSurface, pDestRect, std::move(src), pSrcRect, Filter, ColorKey);
  if (SUCCEEDED(hr) && pSrcInfo) *pSrcInfo = img.info;
  return hr;
}
HRESULT WINAPI D3DXLoadSurfaceFromFileA(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                        const RECT* pDestRect, LPCSTR pSrcFile, const RECT* pSrcRect, DWORD Filter,
                                        D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo) {
  std::vector<uint8_t> bytes;
  // The destination is checked only in the call below, after the file has been read, so with both
  // wrong the file's error is returned.
  HRESULT hr = ReadWholeFile(pSrcFile, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.empty()) return D3DXERR_INVALIDDATA;
  return D3DXLoadSurfaceFromFileInMemory(pDestSurface, pDestPalette, pDestRect, bytes.data(), (UINT)bytes.size(),
                                         pSrcRect, Filter, ColorKey, pSrcInfo);
}
HRESULT WINAPI D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                         const RECT* pDestRect, LPCVOID pSrcMemory, D3DFORMAT SrcFormat,
                                         UINT SrcPitch, const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect,
                                         DWORD Filter, D3DCOLOR ColorKey) {
  (void)pDestPalette;
  (void)pSrcPalette;
  // Unlike the other loaders this one needs a source rectangle, since bare memory has no size of
  // its own. Only its far corner tells how much to read.
  if (!pDestSurface || !pSrcMemory || !pSrcRect || pSrcRect->left < 0 || pSrcRect->top < 0 ||
      pSrcRect->right <= pSrcRect->left || pSrcRect->bottom <= pSrcRect->top)
    return D3DERR_INVALIDCALL;
  if (!qmdx::IsSupportedFormat(SrcFormat)) return E_FAIL;
  // The pitch must hold a full row up to the right edge, or decoding would run from one row into
  // the next.
  if (SrcPitch < qmdx::RowPitch(SrcFormat, (UINT)pSrcRect->right)) return D3DERR_INVALIDCALL;
  // The memory starts at the image's origin; decode up to the rectangle's far corner.
  Rgba src;
  // With the rectangle {16,8,48,40} this decodes 48x40 texels, and LoadIntoSurface then crops them
  // to 32x32. The result is not tested because IsSupportedFormat has already ruled out an unknown
  // format.
  qmdx::DecodeSurface(SrcFormat, static_cast<const uint8_t*>(pSrcMemory), SrcPitch, (UINT)pSrcRect->right,
                      (UINT)pSrcRect->bottom, &src);
  return LoadIntoSurface(pDestSurface, pDestRect, std::move(src), pSrcRect, Filter, ColorKey);
}
HRESULT WINAPI D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                          const RECT* pDestRect, LPDIRECT3DSURFACE9 pSrcSurface,
                                          const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                          D3DCOLOR ColorKey) {
  (void)pDestPalette;
  (void)pSrcPalette;
  if (!pDestSurface || !pSrcSurface) return D3DERR_INVALIDCALL;
  Rgba src;
  // The read lock is released before anything is written, so source and destination may be the
  // same surface.
  HRESULT hr = ReadSurface(pSrcSurface, &src);
  if (FAILED(hr)) return hr;
  return LoadIntoSurface(pDestSurface, pDestRect, std::move(src), pSrcRect, Filter, ColorKey);
}

// Rebuilds the levels below SrcLevel, each from the one above it. With 9 levels and SrcLevel 2,
// levels 3 to 8 are written. An error part way leaves the levels already written as they are.
HRESULT WINAPI D3DXFilterTexture(LPDIRECT3DBASETEXTURE9 pBaseTexture, const PALETTEENTRY* pPalette, UINT SrcLevel,
                                 DWORD Filter) {
  (void)pPalette;
  if (!pBaseTexture || !ValidFilter(Filter)) return D3DERR_INVALIDCALL;
  if (SrcLevel == D3DX_DEFAULT) SrcLevel = 0;
  D3DRESOURCETYPE type = pBaseTexture->GetType();
  if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE) return D3DERR_INVALIDCALL;
  LevelSurface levelOf = type == D3DRTYPE_TEXTURE ? Level2D : LevelCube;
  UINT faces = type == D3DRTYPE_TEXTURE ? 1 : 6, levels = pBaseTexture->GetLevelCount();
  // The last level is accepted as a source; it is read but there is nothing below it to write.
  if (SrcLevel >= levels) return D3DERR_INVALIDCALL;
  for (UINT face = 0; face < faces; ++face) {
    Rgba prev;
    {
      // The inner scope releases the source surface before the loop, which works on the RGBA copy
      // in prev.
      ComPtr<IDirect3DSurface9> s;
      HRESULT hr = levelOf(pBaseTexture, face, SrcLevel, &s);
      if (FAILED(hr)) return hr;
      hr = ReadSurface(s.p, &prev);
      if (FAILED(hr)) return hr;
    }
    for (UINT l = SrcLevel + 1; l < levels; ++l) {
      ComPtr<IDirect3DSurface9> s;
      HRESULT hr = levelOf(pBaseTexture, face, l, &s);
      if (FAILED(hr)) return hr;
      D3DSURFACE_DESC desc{};
      s->GetDesc(&desc);
      // The filtered image is kept as RGBA for the next level, so conversion losses of the surface
      // format do not add up from level to level.
      prev = qmdx::Resize(prev, desc.Width, desc.Height, MipFilter(Filter));
      hr = WriteSurface(s.p, nullptr, prev);
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

// ---- Saving -------------------------------------------------------------------
HRESULT WINAPI D3DXSaveSurfaceToFileInMemory(LPD3DXBUFFER* ppDestBuf, D3DXIMAGE_FILEFORMAT DestFormat,
                                             LPDIRECT3DSURFACE9 pSrcSurface, const PALETTEENTRY* pSrcPalette,
                                             const RECT* pSrcRect) {
  (void)pSrcPalette;
  if (!ppDestBuf) return D3DERR_INVALIDCALL;
  *ppDestBuf = nullptr;
  std::vector<uint8_t> bytes;
  HRESULT hr = SurfaceToFileBytes(DestFormat, pSrcSurface, pSrcRect, &bytes);
  if (FAILED(hr)) return hr;
  // The encoded size is known only now, so the file is built in a vector and then copied to a
  // buffer of that size, which the caller must release.
  hr = D3DXCreateBuffer((DWORD)bytes.size(), ppDestBuf);
  if (FAILED(hr)) return hr;
  std::memcpy((*ppDestBuf)->GetBufferPointer(), bytes.data(), bytes.size());
  return D3D_OK;
}
HRESULT WINAPI D3DXSaveSurfaceToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                      LPDIRECT3DSURFACE9 pSrcSurface, const PALETTEENTRY* pSrcPalette,
                                      const RECT* pSrcRect) {
  (void)pSrcPalette;
  if (!pDestFile) return D3DERR_INVALIDCALL;
  std::vector<uint8_t> bytes;
  // Encoding finishes before the target is opened, so an unreadable surface or an unsupported kind
  // does not wipe an existing file.
  HRESULT hr = SurfaceToFileBytes(DestFormat, pSrcSurface, pSrcRect, &bytes);
  if (FAILED(hr)) return hr;
  return WriteWholeFile(pDestFile, bytes.data(), bytes.size());
}
HRESULT WINAPI D3DXSaveTextureToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                      LPDIRECT3DBASETEXTURE9 pSrcTexture, const PALETTEENTRY* pSrcPalette) {
  if (!pDestFile || !pSrcTexture) return D3DERR_INVALIDCALL;
  D3DRESOURCETYPE type = pSrcTexture->GetType();
  if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE) return D3DERR_INVALIDCALL;
  // The image formats hold one picture: the top level (of the first face).
  ComPtr<IDirect3DSurface9> s;
  // The type test above leaves two cases, so anything but a plain texture is a cube here and the
  // cast in LevelCube fits.
  HRESULT hr = (type == D3DRTYPE_TEXTURE ? Level2D : LevelCube)(pSrcTexture, 0, 0, &s);
  if (FAILED(hr)) return hr;
  return D3DXSaveSurfaceToFileA(pDestFile, DestFormat, s.p, pSrcPalette, nullptr);
}
