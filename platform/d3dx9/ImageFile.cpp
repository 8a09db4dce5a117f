#include "ImageFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <stb_image.h>
#include <turbojpeg.h>

namespace qmdx {
namespace {

// ---- DDS layout (offsets from the start of the file, magic included) -------
constexpr size_t kDdsHeaderEnd = 128;
constexpr DWORD kDdsdMipMapCount = 0x20000;
constexpr DWORD kDdpfAlphaPixels = 0x1;
constexpr DWORD kDdpfAlpha = 0x2;
constexpr DWORD kDdpfFourCC = 0x4;
constexpr DWORD kDdpfRgb = 0x40;
constexpr DWORD kDdpfLuminance = 0x20000;
constexpr DWORD kDdsCaps2Cubemap = 0x200;
constexpr DWORD kDdsCaps2AllFaces = 0xfc00;
constexpr DWORD kDdsCaps2Volume = 0x200000;

DWORD Le32(const uint8_t* p) { return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }

bool IsDds(const uint8_t* d, size_t n) { return n >= 4 && std::memcmp(d, "DDS ", 4) == 0; }

struct MaskEntry {
  DWORD bits, r, g, b, a;
  D3DFORMAT format;
};
const MaskEntry kDdsRgb[] = {
    {32, 0xff0000, 0xff00, 0xff, 0xff000000, D3DFMT_A8R8G8B8}, {32, 0xff0000, 0xff00, 0xff, 0, D3DFMT_X8R8G8B8},
    {32, 0xff, 0xff00, 0xff0000, 0xff000000, D3DFMT_A8B8G8R8}, {32, 0xff, 0xff00, 0xff0000, 0, D3DFMT_X8B8G8R8},
    {32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000, D3DFMT_A2R10G10B10},
    {32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000, D3DFMT_A2B10G10R10},
    {24, 0xff0000, 0xff00, 0xff, 0, D3DFMT_R8G8B8},        {16, 0xf800, 0x07e0, 0x001f, 0, D3DFMT_R5G6B5},
    {16, 0x7c00, 0x03e0, 0x001f, 0x8000, D3DFMT_A1R5G5B5}, {16, 0x7c00, 0x03e0, 0x001f, 0, D3DFMT_X1R5G5B5},
    {16, 0x0f00, 0x00f0, 0x000f, 0xf000, D3DFMT_A4R4G4B4}, {16, 0x0f00, 0x00f0, 0x000f, 0, D3DFMT_X4R4G4B4},
    {16, 0xe0, 0x1c, 0x03, 0xff00, D3DFMT_A8R3G3B2},       {8, 0xe0, 0x1c, 0x03, 0, D3DFMT_R3G3B2},
};

D3DFORMAT DdsFormat(const uint8_t* d) {
  DWORD flags = Le32(d + 80), fourcc = Le32(d + 84), bits = Le32(d + 88);
  DWORD r = Le32(d + 92), g = Le32(d + 96), b = Le32(d + 100), a = Le32(d + 104);
  if (flags & kDdpfFourCC) {
    D3DFORMAT f = D3DFMT_UNKNOWN;  // FourCC codes and numeric codes alike
    return FormatFromCode(fourcc, &f) ? f : D3DFMT_UNKNOWN;
  }
  if (!(flags & kDdpfAlphaPixels)) a = 0;
  if (flags & kDdpfRgb) {
    for (const MaskEntry& e : kDdsRgb)
      if (e.bits == bits && e.r == r && e.g == g && e.b == b && e.a == a) return e.format;
    return D3DFMT_UNKNOWN;
  }
  if (flags & kDdpfLuminance) {
    if (bits == 8 && r == 0xff && !a) return D3DFMT_L8;
    if (bits == 16 && r == 0xffff && !a) return D3DFMT_L16;
    if (bits == 16 && r == 0xff && a == 0xff00) return D3DFMT_A8L8;
    if (bits == 8 && r == 0x0f && a == 0xf0) return D3DFMT_A4L4;
    return D3DFMT_UNKNOWN;
  }
  if ((flags & kDdpfAlpha) && bits == 8 && Le32(d + 104) == 0xff) return D3DFMT_A8;
  return D3DFMT_UNKNOWN;
}

UINT FullChain(UINT w, UINT h) {
  UINT n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    ++n;
  }
  return n;
}

// Parses the header; with `image` also copies every surface. Every size is
// checked against the data before it is read.
HRESULT ReadDds(const uint8_t* d, size_t n, D3DXIMAGE_INFO* info, FileImage* image) {
  if (n < kDdsHeaderEnd || Le32(d + 4) != 124 || Le32(d + 76) != 32) return D3DXERR_INVALIDDATA;
  UINT height = Le32(d + 12), width = Le32(d + 16);
  DWORD flags = Le32(d + 8), caps2 = Le32(d + 112);
  if (width == 0 || height == 0 || width > kMaxImageEdge || height > kMaxImageEdge ||
      (uint64_t)width * height > kMaxImagePixels)
    return D3DXERR_INVALIDDATA;
  if (caps2 & kDdsCaps2Volume) return D3DXERR_INVALIDDATA;
  D3DFORMAT format = DdsFormat(d);
  if (format == D3DFMT_UNKNOWN) return D3DXERR_INVALIDDATA;
  UINT levels = (flags & kDdsdMipMapCount) ? Le32(d + 28) : 1;
  if (levels == 0) levels = 1;
  if (levels > FullChain(width, height)) return D3DXERR_INVALIDDATA;
  UINT faces = 1;
  if (caps2 & kDdsCaps2Cubemap) {
    // Only complete cube maps; a partial one has no meaning for a cube texture.
    if ((caps2 & kDdsCaps2AllFaces) != kDdsCaps2AllFaces || width != height) return D3DXERR_INVALIDDATA;
    faces = 6;
  }
  uint64_t offset = kDdsHeaderEnd;
  for (UINT f = 0; f < faces; ++f) {
    UINT w = width, h = height;
    for (UINT l = 0; l < levels; ++l) {
      uint64_t bytes = SurfaceBytes(format, w, h);
      if (offset + bytes > n) return D3DXERR_INVALIDDATA;
      if (image) {
        FileSurface s;
        s.width = w;
        s.height = h;
        s.pitch = RowPitch(format, w);
        s.bits.assign(d + offset, d + offset + bytes);
        image->surfaces.push_back(std::move(s));
      }
      offset += bytes;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  D3DXIMAGE_INFO i{};
  i.Width = width;
  i.Height = height;
  i.Depth = 1;
  i.MipLevels = levels;
  i.Format = format;
  i.ResourceType = faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
  i.ImageFileFormat = D3DXIFF_DDS;
  if (info) *info = i;
  if (image) {
    image->info = i;
    image->format = format;
    image->faces = faces;
    image->levels = levels;
  }
  return D3D_OK;
}

bool IsJpeg(const uint8_t* d, size_t n) { return n >= 2 && d[0] == 0xFF && d[1] == 0xD8; }

// Which file kind stb is to read. Only the kinds this program ships are
// read: PNG, BMP and TGA here, JPEG through libjpeg-turbo (stb's JPEG
// reader in this version writes past its Huffman tables on hostile files).
// The other kinds stb knows (GIF, PSD, PIC, PNM, HDR) are refused by their
// signatures, so stb never tries them on outside data. Anything without a
// signature is tried as TGA, the one kind that has none.
bool StbKind(const uint8_t* d, size_t n, D3DXIMAGE_FILEFORMAT* kind) {
  auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(d, sig, len) == 0; };
  if (starts("BM", 2)) *kind = D3DXIFF_BMP;
  else if (starts("\x89PNG", 4)) *kind = D3DXIFF_PNG;
  // stb would take FF FF ... D8 for a JPEG start: nothing opening with FF goes to it.
  else if (d[0] == 0xFF) return false;
  else if (starts("P5", 2) || starts("P6", 2) || starts("#?", 2) || starts("GIF8", 4) || starts("8BPS", 4) ||
           starts("\x53\x80\xF6\x34", 4))
    return false;
  else *kind = D3DXIFF_TGA;
  return true;
}

// TGA and BMP readers fill missing pixel data instead of failing, so a few
// hostile bytes could stand for a huge picture: require the data that the
// header's size implies (an RLE packet covers at most 128 pixels).
bool PlausibleSize(D3DXIMAGE_FILEFORMAT kind, const uint8_t* d, size_t n, uint64_t pixels) {
  if (kind == D3DXIFF_TGA) {
    if (n < 18) return false;
    uint8_t type = d[2], bpp = d[16];
    uint64_t head = 18 + (uint64_t)d[0] + (uint64_t)(d[5] | (d[6] << 8)) * ((d[7] + 7) / 8);
    if (type >= 1 && type <= 3) return head + pixels * ((bpp + 7) / 8) <= n;
    return head + (pixels + 127) / 128 * 2 <= n;
  }
  if (kind == D3DXIFF_BMP) {
    if (n < 30) return false;
    // Bits per pixel sit after 16-bit sizes in the old 12-byte header.
    size_t at = Le32(d + 14) == 12 ? 24 : 28;
    uint64_t bpp = std::max(1, d[at] | (d[at + 1] << 8));
    return 14 + 12 + pixels * bpp / 8 <= n;
  }
  return true;
}

HRESULT StbInfo(const uint8_t* d, size_t n, D3DXIMAGE_INFO* info) {
  D3DXIMAGE_FILEFORMAT kind;
  if (n == 0 || n > (size_t)INT_MAX || !StbKind(d, n, &kind)) return D3DXERR_INVALIDDATA;
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(d, (int)n, &w, &h, &comp)) return D3DXERR_INVALIDDATA;
  if (w <= 0 || h <= 0 || (UINT)w > kMaxImageEdge || (UINT)h > kMaxImageEdge || (uint64_t)w * h > kMaxImagePixels)
    return D3DXERR_INVALIDDATA;
  if (!PlausibleSize(kind, d, n, (uint64_t)w * h)) return D3DXERR_INVALIDDATA;
  info->Width = (UINT)w;
  info->Height = (UINT)h;
  info->Depth = 1;
  info->MipLevels = 1;
  info->Format = comp == 1 ? D3DFMT_L8 : comp == 2 ? D3DFMT_A8L8 : comp == 4 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  info->ResourceType = D3DRTYPE_TEXTURE;
  info->ImageFileFormat = kind;
  return D3D_OK;
}

// JPEG through TurboJPEG; with `image` also decoded, as X8R8G8B8. Warnings
// (a few stray bytes) are accepted as libjpeg accepts them; errors are not.
HRESULT ReadJpeg(const uint8_t* d, size_t n, D3DXIMAGE_INFO* info, FileImage* image) {
  if (n > (size_t)0x7fffffff) return D3DXERR_INVALIDDATA;
  tjhandle tj = tjInitDecompress();
  if (!tj) return E_OUTOFMEMORY;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  HRESULT hr = D3D_OK;
  if (tjDecompressHeader3(tj, d, (unsigned long)n, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 || h <= 0 ||
      (UINT)w > kMaxImageEdge || (UINT)h > kMaxImageEdge || (uint64_t)w * h > kMaxImagePixels)
    hr = D3DXERR_INVALIDDATA;
  // libjpeg pads a short file out to the size its header gives; every 8 x 8
  // block takes at least a couple of bits, so far fewer bytes cannot be a
  // picture of that size.
  if (SUCCEEDED(hr) && (uint64_t)w * h / 1024 > n) hr = D3DXERR_INVALIDDATA;
  D3DXIMAGE_INFO i{};
  if (SUCCEEDED(hr)) {
    i.Width = (UINT)w;
    i.Height = (UINT)h;
    i.Depth = 1;
    i.MipLevels = 1;
    i.Format = colorspace == TJCS_GRAY ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    i.ResourceType = D3DRTYPE_TEXTURE;
    i.ImageFileFormat = D3DXIFF_JPG;
  }
  if (SUCCEEDED(hr) && image) {
    FileSurface s;
    s.width = i.Width;
    s.height = i.Height;
    s.pitch = (size_t)s.width * 4;
    s.bits.resize(s.pitch * s.height);
    if (tjDecompress2(tj, d, (unsigned long)n, s.bits.data(), w, (int)s.pitch, h, TJPF_BGRX, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj) != TJERR_WARNING) {
      hr = D3DXERR_INVALIDDATA;
    } else {
      for (size_t p = 3; p < s.bits.size(); p += 4) s.bits[p] = 0xff;
      image->info = i;
      image->format = D3DFMT_X8R8G8B8;
      image->faces = 1;
      image->levels = 1;
      image->surfaces.push_back(std::move(s));
    }
  }
  tjDestroy(tj);
  if (SUCCEEDED(hr) && info) *info = i;
  return hr;
}

}  // namespace

HRESULT ReadImageInfo(const void* data, size_t size, D3DXIMAGE_INFO* info) {
  if (!data || !info) return D3DERR_INVALIDCALL;
  const uint8_t* d = static_cast<const uint8_t*>(data);
  if (IsDds(d, size)) return ReadDds(d, size, info, nullptr);
  if (IsJpeg(d, size)) return ReadJpeg(d, size, info, nullptr);
  return StbInfo(d, size, info);
}

HRESULT ReadImage(const void* data, size_t size, FileImage* image) {
  if (!data || !image) return D3DERR_INVALIDCALL;
  *image = FileImage();
  const uint8_t* d = static_cast<const uint8_t*>(data);
  if (IsDds(d, size)) return ReadDds(d, size, nullptr, image);
  if (IsJpeg(d, size)) return ReadJpeg(d, size, nullptr, image);

  D3DXIMAGE_INFO info{};
  HRESULT hr = StbInfo(d, size, &info);
  if (FAILED(hr)) return hr;
  int w = 0, h = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(d, (int)size, &w, &h, &comp, 4);
  if (!px) return D3DXERR_INVALIDDATA;
  if ((UINT)w != info.Width || (UINT)h != info.Height) {
    stbi_image_free(px);
    return D3DXERR_INVALIDDATA;
  }
  // Kept as A8R8G8B8 (B, G, R, A bytes), or X8R8G8B8 for opaque files.
  FileSurface s;
  s.width = info.Width;
  s.height = info.Height;
  s.pitch = (size_t)s.width * 4;
  s.bits.resize(s.pitch * s.height);
  bool alpha = comp == 2 || comp == 4;
  for (size_t i = 0; i < (size_t)w * h; ++i) {
    s.bits[i * 4 + 0] = px[i * 4 + 2];
    s.bits[i * 4 + 1] = px[i * 4 + 1];
    s.bits[i * 4 + 2] = px[i * 4 + 0];
    s.bits[i * 4 + 3] = alpha ? px[i * 4 + 3] : 0xff;
  }
  stbi_image_free(px);
  image->info = info;
  image->format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  image->faces = 1;
  image->levels = 1;
  image->surfaces.push_back(std::move(s));
  return D3D_OK;
}

bool DecodeFileSurface(const FileImage& image, UINT face, UINT level, Rgba* out) {
  if (face >= image.faces || level >= image.levels) return false;
  const FileSurface& s = image.At(face, level);
  return DecodeSurface(image.format, s.bits.data(), s.pitch, s.width, s.height, out);
}

}  // namespace qmdx
