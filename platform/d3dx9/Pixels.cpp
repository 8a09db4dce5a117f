/*
 * Converts surfaces between Direct3D pixel formats and an RGBA image with 8 bits per channel,
 * which is the common ground for colour keying and resizing. Each format belongs to one of three
 * families: DXT blocks, packed integers described by channel masks, or floating-point channels.
 * Decoding and encoding try the families in that order and return false for a format in none of
 * them. The caller supplies the surface memory and its pitch; for DXT formats the pitch spans a
 * row of 4x4 blocks, not a row of texels.
 */
#include "Pixels.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <stb_dxt.h>
#include <stb_image_resize.h>

namespace qmdx {
namespace {

// Packed formats described by their channel masks (A, R, G, B) in a
// little-endian pixel of `bytes` bytes; luminance formats keep L in the R mask.
struct MaskFormat {
  D3DFORMAT format;
  UINT bytes;
  // A zero mask marks an absent channel: reading it yields a default and writing it contributes no
  // bits.
  uint32_t a, r, g, b;
  bool luminance;
};

// An X format differs from its A twin only in the zero alpha mask, which is what makes it decode
// as opaque and report no alpha.
const MaskFormat kMaskFormats[] = {
    {D3DFMT_R8G8B8, 3, 0, 0xff0000, 0xff00, 0xff, false},
    {D3DFMT_A8R8G8B8, 4, 0xff000000, 0xff0000, 0xff00, 0xff, false},
    {D3DFMT_X8R8G8B8, 4, 0, 0xff0000, 0xff00, 0xff, false},
    {D3DFMT_R5G6B5, 2, 0, 0xf800, 0x07e0, 0x001f, false},
    {D3DFMT_X1R5G5B5, 2, 0, 0x7c00, 0x03e0, 0x001f, false},
    {D3DFMT_A1R5G5B5, 2, 0x8000, 0x7c00, 0x03e0, 0x001f, false},
    {D3DFMT_A4R4G4B4, 2, 0xf000, 0x0f00, 0x00f0, 0x000f, false},
    {D3DFMT_R3G3B2, 1, 0, 0xe0, 0x1c, 0x03, false},
    {D3DFMT_A8, 1, 0xff, 0, 0, 0, false},
    {D3DFMT_A8R3G3B2, 2, 0xff00, 0xe0, 0x1c, 0x03, false},
    {D3DFMT_X4R4G4B4, 2, 0, 0x0f00, 0x00f0, 0x000f, false},
    {D3DFMT_A2B10G10R10, 4, 0xc0000000, 0x3ff, 0xffc00, 0x3ff00000, false},
    {D3DFMT_A8B8G8R8, 4, 0xff000000, 0xff, 0xff00, 0xff0000, false},
    {D3DFMT_X8B8G8R8, 4, 0, 0xff, 0xff00, 0xff0000, false},
    {D3DFMT_A2R10G10B10, 4, 0xc0000000, 0x3ff00000, 0xffc00, 0x3ff, false},
    {D3DFMT_L8, 1, 0, 0xff, 0, 0, true},
    {D3DFMT_A8L8, 2, 0xff00, 0xff, 0, 0, true},
    {D3DFMT_A4L4, 1, 0xf0, 0x0f, 0, 0, true},
    {D3DFMT_L16, 2, 0, 0xffff, 0, 0, true},
};

// Floating-point formats: channel count and bytes per channel (2 = half).
struct FloatFormat {
  D3DFORMAT format;
  UINT channels;
  UINT channelBytes;
};
const FloatFormat kFloatFormats[] = {
    {D3DFMT_R16F, 1, 2},          {D3DFMT_G16R16F, 2, 2}, {D3DFMT_A16B16G16R16F, 4, 2},
    {D3DFMT_R32F, 1, 4},          {D3DFMT_G32R32F, 2, 4}, {D3DFMT_A32B32G32R32F, 4, 4},
};

const MaskFormat* FindMask(D3DFORMAT f) {
  for (const MaskFormat& m : kMaskFormats)
    if (m.format == f) return &m;
  return nullptr;
}
const FloatFormat* FindFloat(D3DFORMAT f) {
  for (const FloatFormat& m : kFloatFormats)
    if (m.format == f) return &m;
  return nullptr;
}

bool IsDxt(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}
// DXT1 stores just the 8-byte colour part; the other DXT formats put 8 bytes of alpha in front of
// it. The answer is meaningful for DXT formats only.
UINT BlockBytes(D3DFORMAT f) { return f == D3DFMT_DXT1 ? 8 : 16; }

// The count of trailing zeros is undefined for 0, hence the guard.
int Shift(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }

// Scales a channel of any width in the table to 0..255 with rounding, so a full field gives
// exactly 255. A 5-bit 16 becomes (16 * 255 + 15) / 31 = 132. The widest mask has 16 bits, so the
// product fits in 32 bits.
uint8_t Expand(uint32_t pixel, uint32_t mask, uint8_t missing) {
  if (!mask) return missing;
  uint32_t max = mask >> Shift(mask);
  uint32_t v = (pixel & mask) >> Shift(mask);
  return (uint8_t)((v * 255u + max / 2) / max);
}
// Rounded inverse of Expand: 132 in a 5-bit field gives (132 * 31 + 127) / 255 = 16 again, then
// moves to the mask's position.
uint32_t Compress(uint8_t c, uint32_t mask) {
  if (!mask) return 0;
  uint32_t max = mask >> Shift(mask);
  return (((uint32_t)c * max + 127u) / 255u) << Shift(mask);
}

// The weights add up to 1, so white stays 255 and greys keep their value.
uint8_t Luminance(const uint8_t* p) {
  return (uint8_t)std::lround(p[0] * 0.2125f + p[1] * 0.7154f + p[2] * 0.0721f);
}

// Moves the exponent from bias 15 to bias 127 and widens the mantissa by 13 bits, so 0x3c00
// becomes 1.0.
float HalfToFloat(uint16_t h) {
  uint32_t sign = (uint32_t)(h & 0x8000) << 16, exp = (h >> 10) & 0x1f, man = h & 0x3ff;
  uint32_t bits;
  if (exp == 0) {
    if (man == 0) {
      bits = sign;
    } else {  // subnormal
      // A float can hold every half subnormal as a normal number, so the mantissa is shifted until
      // its leading one reaches bit 10. For 0x0200 that takes one shift, leaving exponent 112,
      // which is 2^-15.
      exp = 127 - 15 + 1;
      while (!(man & 0x400)) {
        man <<= 1;
        --exp;
      }
      bits = sign | (exp << 23) | ((man & 0x3ff) << 13);
    }
  } else if (exp == 31) {
    // Infinity keeps a zero mantissa and NaN a nonzero one.
    bits = sign | 0x7f800000 | (man << 13);
  } else {
    bits = sign | ((exp - 15 + 127) << 23) | (man << 13);
  }
  return std::bit_cast<float>(bits);
}
// Excess mantissa bits are cut off, not rounded. 1.0 gets exponent 15 and becomes 0x3c00.
uint16_t FloatToHalf(float f) {
  // Values here come from 8-bit channels in 0..1, so no overflow handling
  // beyond clamping is needed.
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  uint32_t sign = (bits >> 16) & 0x8000;
  int exp = (int)((bits >> 23) & 0xff) - 127 + 15;
  uint32_t man = bits & 0x7fffff;
  if (exp <= 0) {
    if (exp < -10) return (uint16_t)sign;
    // Subnormal halves have no implied leading one, so it is made explicit before shifting. 2^-15
    // has exponent 0 here and gives 0x800000 >> 14 = 0x200.
    man |= 0x800000;
    return (uint16_t)(sign | (man >> (14 - exp)));
  }
  if (exp >= 31) return (uint16_t)(sign | 0x7c00);
  return (uint16_t)(sign | (exp << 10) | (man >> 13));
}

// NaN reads as 0.
uint8_t UnitToByte(float v) { return v >= 1.0f ? 255 : !(v > 0.0f) ? 0 : (uint8_t)(v * 255.0f + 0.5f); }

// ---- DXT blocks -----------------------------------------------------------
void Rgb565(uint16_t c, uint8_t out[3]) {
  out[0] = Expand(c, 0xf800, 0);
  out[1] = Expand(c, 0x07e0, 0);
  out[2] = Expand(c, 0x001f, 0);
}

// Decodes the colour half of a block into 16 RGBA texels.
void DecodeColourBlock(const uint8_t* b, bool dxt1, uint8_t out[16][4]) {
  uint16_t c0 = (uint16_t)(b[0] | (b[1] << 8)), c1 = (uint16_t)(b[2] | (b[3] << 8));
  uint8_t pal[4][4];
  Rgb565(c0, pal[0]);
  Rgb565(c1, pal[1]);
  pal[0][3] = pal[1][3] = 255;
  // In DXT1 the order of the raw 565 endpoints selects the palette: first greater than second
  // means four colours, otherwise three plus a hole. The other formats use four colours whatever
  // the order.
  if (!dxt1 || c0 > c1) {
    for (int i = 0; i < 3; ++i) {
      // Rounded thirds between the endpoints: 255 and 0 give 170 and 85.
      pal[2][i] = (uint8_t)((2 * pal[0][i] + pal[1][i] + 1) / 3);
      pal[3][i] = (uint8_t)((pal[0][i] + 2 * pal[1][i] + 1) / 3);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) {
      pal[2][i] = (uint8_t)((pal[0][i] + pal[1][i]) / 2);
      pal[3][i] = 0;
    }
    pal[2][3] = 255;
    pal[3][3] = 0;  // transparent black
  }
  uint32_t idx = (uint32_t)b[4] | ((uint32_t)b[5] << 8) | ((uint32_t)b[6] << 16) | ((uint32_t)b[7] << 24);
  // Texels run row by row from the top left, two bits each, starting at the lowest bit.
  for (int t = 0; t < 16; ++t) std::memcpy(out[t], pal[(idx >> (2 * t)) & 3], 4);
}

void DecodeDxtBlock(D3DFORMAT f, const uint8_t* b, uint8_t out[16][4]) {
  if (f == D3DFMT_DXT1) {
    DecodeColourBlock(b, true, out);
    return;
  }
  // Colour has to be decoded first, because it fills alpha with 255 and the code below then
  // overwrites it. DXT2 and DXT4 take the same paths as DXT3 and DXT5, so their colours come out
  // as stored.
  DecodeColourBlock(b + 8, false, out);
  if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
    for (int t = 0; t < 16; ++t) {
      // Even texels sit in the low nibble of a byte, odd ones in the high nibble. Multiplying by
      // 17 maps 0..15 onto 0..255 exactly.
      uint8_t nibble = (b[t / 2] >> ((t & 1) * 4)) & 0xf;
      out[t][3] = (uint8_t)(nibble * 17);
    }
    return;
  }
  uint8_t a[8];
  a[0] = b[0];
  a[1] = b[1];
  // The endpoint order selects the alpha ramp: eight interpolated steps, or six steps plus exact 0
  // and 255. With 255 and 0, entry 2 is (6 * 255 + 3) / 7 = 219.
  if (a[0] > a[1]) {
    for (int i = 1; i < 7; ++i) a[i + 1] = (uint8_t)(((7 - i) * a[0] + i * a[1] + 3) / 7);
  } else {
    for (int i = 1; i < 5; ++i) a[i + 1] = (uint8_t)(((5 - i) * a[0] + i * a[1] + 2) / 5);
    a[6] = 0;
    a[7] = 255;
  }
  // The sixteen 3-bit indices fill 48 bits and straddle byte borders, so they are gathered into
  // one 64-bit value first.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= (uint64_t)b[2 + i] << (8 * i);
  for (int t = 0; t < 16; ++t) out[t][3] = a[(bits >> (3 * t)) & 7];
}

// Turns a four-colour DXT1 block into the three-colour form, where index 3
// is transparent black: texels with alpha below one half become holes, the
// others take the nearest of the two end colours and their midpoint.
void EncodePunchThrough(const uint8_t in[16][4], uint8_t* b) {
  uint16_t c0 = (uint16_t)(b[0] | (b[1] << 8)), c1 = (uint16_t)(b[2] | (b[3] << 8));
  // The first endpoint must not exceed the second, or a decoder would read the block as
  // four-colour. Equal endpoints also select the three-colour form.
  if (c0 > c1) std::swap(c0, c1);
  b[0] = (uint8_t)c0;
  b[1] = (uint8_t)(c0 >> 8);
  b[2] = (uint8_t)c1;
  b[3] = (uint8_t)(c1 >> 8);
  uint8_t pal[3][3];
  Rgb565(c0, pal[0]);
  Rgb565(c1, pal[1]);
  for (int i = 0; i < 3; ++i) pal[2][i] = (uint8_t)((pal[0][i] + pal[1][i]) / 2);
  uint32_t idx = 0;
  for (int t = 0; t < 16; ++t) {
    // Index 3 is the hole and stays in place for texels with alpha below 128. All indices are
    // rebuilt because the old ones refer to the four-colour palette.
    uint32_t best = 3;
    if (in[t][3] >= 128) {
      int bestDist = 1 << 30;
      for (uint32_t k = 0; k < 3; ++k) {
        int d = 0;
        for (int i = 0; i < 3; ++i) d += (in[t][i] - pal[k][i]) * (in[t][i] - pal[k][i]);
        if (d < bestDist) {
          bestDist = d;
          best = k;
        }
      }
    }
    idx |= best << (2 * t);
  }
  for (int i = 0; i < 4; ++i) b[4 + i] = (uint8_t)(idx >> (8 * i));
}

// Expects 16 RGBA texels in row order and writes 8 bytes for DXT1 or 16 for the others.
void EncodeDxtBlock(D3DFORMAT f, const uint8_t in[16][4], uint8_t* b) {
  const uint8_t* src = &in[0][0];
  if (f == D3DFMT_DXT1) {
    stb_compress_dxt_block(b, src, 0, STB_DXT_HIGHQUAL);
    bool holes = false;
    for (int t = 0; t < 16; ++t) holes |= in[t][3] < 128;
    // Blocks without holes stay as stb wrote them, since the three-colour form has fewer shades to
    // offer.
    if (holes) EncodePunchThrough(in, b);
  } else if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
    for (int t = 0; t < 16; t += 2) {
      // Rounds alpha to four bits, so 255 gives 15 and 128 gives 8, the reverse of the factor 17
      // used when decoding.
      uint8_t lo = (uint8_t)((in[t][3] * 15 + 127) / 255), hi = (uint8_t)((in[t + 1][3] * 15 + 127) / 255);
      b[t / 2] = (uint8_t)(lo | (hi << 4));
    }
    stb_compress_dxt_block(b + 8, src, 0, STB_DXT_HIGHQUAL);
  } else {
    // With the alpha argument set, stb writes the interpolated alpha block and then the colour
    // block, 16 bytes in all.
    stb_compress_dxt_block(b, src, 1, STB_DXT_HIGHQUAL);
  }
}

}  // namespace

bool IsSupportedFormat(D3DFORMAT f) { return FindMask(f) || FindFloat(f) || IsDxt(f); }

// Accepts a raw numeric code only if it names a format handled here; on failure the output is left
// untouched.
bool FormatFromCode(DWORD code, D3DFORMAT* out) {
  const D3DFORMAT dxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  for (D3DFORMAT f : dxt)
    if ((DWORD)f == code) return *out = f, true;
  for (const MaskFormat& m : kMaskFormats)
    if ((DWORD)m.format == code) return *out = m.format, true;
  for (const FloatFormat& m : kFloatFormats)
    if ((DWORD)m.format == code) return *out = m.format, true;
  return false;
}
bool IsCompressed(D3DFORMAT f) { return IsDxt(f); }
// DXT1 reports false even though its three-colour blocks can decode to transparent texels.
bool HasAlpha(D3DFORMAT f) {
  if (IsDxt(f)) return f != D3DFMT_DXT1;
  if (const MaskFormat* m = FindMask(f)) return m->a != 0;
  if (const FloatFormat* m = FindFloat(f)) return m->channels == 4;
  return false;
}

// Tightly packed size of one row, without alignment padding. Partial blocks count as whole ones: a
// DXT1 row 5 texels wide takes 2 blocks, or 16 bytes. An unknown format gives 0.
size_t RowPitch(D3DFORMAT f, UINT width) {
  if (IsDxt(f)) return (size_t)std::max(1u, (width + 3) / 4) * BlockBytes(f);
  if (const MaskFormat* m = FindMask(f)) return (size_t)width * m->bytes;
  if (const FloatFormat* m = FindFloat(f)) return (size_t)width * m->channels * m->channelBytes;
  return 0;
}
// Counts rows of blocks for DXT, so that it multiplies correctly with RowPitch.
size_t RowCount(D3DFORMAT f, UINT height) { return IsDxt(f) ? std::max(1u, (height + 3) / 4) : height; }
size_t SurfaceBytes(D3DFORMAT f, UINT width, UINT height) { return RowPitch(f, width) * RowCount(f, height); }

bool DecodeSurface(D3DFORMAT f, const uint8_t* bits, size_t pitch, UINT w, UINT h, Rgba* out) {
  *out = Rgba(w, h);
  if (IsDxt(f)) {
    uint8_t block[16][4];
    for (UINT by = 0; by < (h + 3) / 4; ++by) {
      const uint8_t* row = bits + by * pitch;
      for (UINT bx = 0; bx < (w + 3) / 4; ++bx) {
        DecodeDxtBlock(f, row + bx * BlockBytes(f), block);
        for (UINT t = 0; t < 16; ++t) {
          UINT x = bx * 4 + t % 4, y = by * 4 + t / 4;
          // Edge blocks can reach past the image, so texels outside it are dropped.
          if (x < w && y < h) std::memcpy(out->At(x, y), block[t], 4);
        }
      }
    }
    return true;
  }
  if (const MaskFormat* m = FindMask(f)) {
    for (UINT y = 0; y < h; ++y) {
      const uint8_t* row = bits + y * pitch;
      for (UINT x = 0; x < w; ++x) {
        uint32_t p = 0;
        // Assembling the pixel byte by byte handles 3-byte pixels and unaligned rows alike.
        for (UINT i = 0; i < m->bytes; ++i) p |= (uint32_t)row[x * m->bytes + i] << (8 * i);
        uint8_t* o = out->At(x, y);
        if (m->luminance) {
          o[0] = o[1] = o[2] = Expand(p, m->r, 0);
        } else {
          o[0] = Expand(p, m->r, 0);
          o[1] = Expand(p, m->g, 0);
          o[2] = Expand(p, m->b, 0);
        }
        o[3] = Expand(p, m->a, 255);
        if (f == D3DFMT_A8) o[0] = o[1] = o[2] = 0;
      }
    }
    return true;
  }
  if (const FloatFormat* m = FindFloat(f)) {
    for (UINT y = 0; y < h; ++y) {
      const uint8_t* row = bits + y * pitch;
      for (UINT x = 0; x < w; ++x) {
        // Channels the format lacks read as 1, so a one-channel surface decodes with green, blue
        // and alpha at 255.
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (UINT i = 0; i < m->channels; ++i) {
          const uint8_t* p = row + (x * m->channels + i) * m->channelBytes;
          if (m->channelBytes == 2) {
            c[i] = HalfToFloat((uint16_t)(p[0] | (p[1] << 8)));
          } else {
            std::memcpy(&c[i], p, 4);
          }
        }
        uint8_t* o = out->At(x, y);
        // Values outside 0..1 are clamped, so high-range content loses its excess here.
        for (int i = 0; i < 4; ++i) o[i] = UnitToByte(c[i]);
      }
    }
    return true;
  }
  return false;
}

// Mirror of DecodeSurface, writing into memory that must hold pitch bytes for each row, or each
// row of blocks.
bool EncodeSurface(D3DFORMAT f, const Rgba& img, uint8_t* bits, size_t pitch) {
  UINT w = img.width, h = img.height;
  if (IsDxt(f)) {
    uint8_t block[16][4];
    for (UINT by = 0; by < (h + 3) / 4; ++by) {
      uint8_t* row = bits + by * pitch;
      for (UINT bx = 0; bx < (w + 3) / 4; ++bx) {
        // Texels past the edge repeat the last row and column.
        for (UINT t = 0; t < 16; ++t) {
          // With a zero width or height the block loops do not run, so the subtractions cannot
          // wrap here.
          UINT x = std::min(bx * 4 + t % 4, w - 1), y = std::min(by * 4 + t / 4, h - 1);
          std::memcpy(block[t], img.At(x, y), 4);
        }
        EncodeDxtBlock(f, block, row + bx * BlockBytes(f));
      }
    }
    return true;
  }
  if (const MaskFormat* m = FindMask(f)) {
    for (UINT y = 0; y < h; ++y) {
      uint8_t* row = bits + y * pitch;
      for (UINT x = 0; x < w; ++x) {
        const uint8_t* s = img.At(x, y);
        uint32_t p;
        if (m->luminance) {
          p = Compress(Luminance(s), m->r) | Compress(s[3], m->a);
        } else {
          p = Compress(s[0], m->r) | Compress(s[1], m->g) | Compress(s[2], m->b) | Compress(s[3], m->a);
          // Unused X bits are written as ones, as Direct3D expects of X8 formats.
          if (!m->a && m->bytes == 4) p |= ~(m->r | m->g | m->b);
        }
        for (UINT i = 0; i < m->bytes; ++i) row[x * m->bytes + i] = (uint8_t)(p >> (8 * i));
      }
    }
    return true;
  }
  if (const FloatFormat* m = FindFloat(f)) {
    for (UINT y = 0; y < h; ++y) {
      uint8_t* row = bits + y * pitch;
      for (UINT x = 0; x < w; ++x) {
        const uint8_t* s = img.At(x, y);
        for (UINT i = 0; i < m->channels; ++i) {
          float c = s[i] / 255.0f;
          uint8_t* p = row + (x * m->channels + i) * m->channelBytes;
          if (m->channelBytes == 2) {
            uint16_t hv = FloatToHalf(c);
            p[0] = (uint8_t)hv;
            p[1] = (uint8_t)(hv >> 8);
          } else {
            std::memcpy(p, &c, 4);
          }
        }
      }
    }
    return true;
  }
  return false;
}

void ApplyColorKey(Rgba* img, D3DCOLOR key) {
  // A key of 0 means that keying is off.
  if (key == 0) return;
  uint8_t a = (uint8_t)(key >> 24), r = (uint8_t)(key >> 16), g = (uint8_t)(key >> 8), b = (uint8_t)key;
  for (size_t i = 0; i + 3 < img->px.size(); i += 4) {
    uint8_t* p = &img->px[i];
    // The key is packed as ARGB while texels are stored as RGBA, and all four channels must match
    // exactly. Key 0xffff00ff clears opaque magenta but leaves half-transparent magenta alone.
    if (p[0] == r && p[1] == g && p[2] == b && p[3] == a) p[0] = p[1] = p[2] = p[3] = 0;
  }
}

Rgba Resize(const Rgba& src, UINT w, UINT h, DWORD filter) {
  if (src.width == w && src.height == h) return src;
  Rgba out(w, h);
  if (src.width == 0 || src.height == 0 || w == 0 || h == 0) return out;
  // The low byte selects the filter; higher flag bits are ignored.
  DWORD kind = filter & 0xff;
  if (kind == D3DX_FILTER_NONE) {
    // No scaling: just the overlapping top-left area is copied.
    for (UINT y = 0; y < std::min(h, src.height); ++y)
      std::memcpy(out.At(0, y), src.At(0, y), (size_t)std::min(w, src.width) * 4);
    return out;
  }
  if (kind == D3DX_FILTER_POINT) {
    for (UINT y = 0; y < h; ++y) {
      // Samples at pixel centres: shrinking 4 rows to 2 picks rows 1 and 3. The result stays below
      // the source height, and the 64-bit arithmetic avoids overflow.
      UINT sy = (UINT)(((uint64_t)y * 2 + 1) * src.height / (2 * (uint64_t)h));
      for (UINT x = 0; x < w; ++x) {
        UINT sx = (UINT)(((uint64_t)x * 2 + 1) * src.width / (2 * (uint64_t)w));
        std::memcpy(out.At(x, y), src.At(sx, sy), 4);
      }
    }
    return out;
  }
  // Filter kinds other than none, point and box use the triangle filter.
  stbir_filter f = kind == D3DX_FILTER_BOX ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
  // Strides of 0 mean tightly packed rows. The four channels are filtered independently, without
  // alpha weighting or gamma conversion, so the colour of transparent texels blends into their
  // neighbours.
  stbir_resize_uint8_generic(src.px.data(), (int)src.width, (int)src.height, 0, out.px.data(), (int)w, (int)h, 0, 4,
                             STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, f, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

}  // namespace qmdx
