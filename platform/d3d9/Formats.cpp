/*
 * Maps D3D9 surface formats to the OpenGL internal format, upload format, type and swizzle that
 * stand in for them, and computes how many bytes their pixel data takes. Small builder functions
 * fill one constant table, which FindFormat searches by D3DFORMAT. The entry it returns is then
 * passed to RowPitch, RowCount or LevelSize, which choose between block and per-pixel arithmetic
 * by testing blockBytes.
 */
#include "d3d9/Formats.h"

#include <algorithm>

namespace qmd3d {
namespace {

FormatInfo Plain(D3DFORMAT f, GLenum internal, GLenum format, GLenum type, int bpp, bool rt = false) {
  FormatInfo i;
  i.format = f;
  i.internalFormat = internal;
  i.glFormat = format;
  i.glType = type;
  i.bytesPerPixel = bpp;
  i.renderTarget = rt;
  return i;
}
// Takes the entry by value and returns the changed copy, so it can wrap a Plain call inside the
// table initializer. Each argument names the source that the sampled r, g, b or a reads from.
FormatInfo Swz(FormatInfo i, GLint r, GLint g, GLint b, GLint a) {
  i.swizzle[0] = r;
  i.swizzle[1] = g;
  i.swizzle[2] = b;
  i.swizzle[3] = a;
  return i;
}
// Sizes here are bytes per 4x4 block, not per pixel. A nonzero blockBytes is what switches the
// size functions to block arithmetic.
FormatInfo Block(D3DFORMAT f, GLenum internal, int bytes) {
  FormatInfo i;
  i.format = f;
  i.internalFormat = internal;
  i.blockBytes = bytes;
  return i;
}
// Goes through Plain without the last argument, so depth entries keep renderTarget false and are
// marked by the depth flag instead.
FormatInfo Depth(D3DFORMAT f, GLenum internal, GLenum format, GLenum type, int bpp, int d, int s) {
  FormatInfo i = Plain(f, internal, format, type, bpp);
  i.depth = true;
  i.depthBits = d;
  i.stencilBits = s;
  return i;
}

const FormatInfo* Table(size_t* count) {
  // Swizzles supply what the GL storage lacks: X8R8G8B8 shares RGBA8 with A8R8G8B8 but reads alpha
  // as one, L8 spreads its single red channel over r, g and b, and A8 keeps its alpha in red. The
  // packed _REV types with GL_BGRA match D3D's layout, with blue in the lowest bits.
  static const FormatInfo table[] = {
      Plain(D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true),
      Swz(Plain(D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true), GL_RED, GL_GREEN,
          GL_BLUE, GL_ONE),
      Plain(D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true),
      Swz(Plain(D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true), GL_RED, GL_GREEN, GL_BLUE, GL_ONE),
      Plain(D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3),
      Plain(D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true),
      Swz(Plain(D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true), GL_RED, GL_GREEN,
          GL_BLUE, GL_ONE),
      Plain(D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true),
      Plain(D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true),
      Swz(Plain(D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true), GL_RED, GL_GREEN,
          GL_BLUE, GL_ONE),
      Plain(D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true),
      Plain(D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true),
      Swz(Plain(D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1), GL_ZERO, GL_ZERO, GL_ZERO, GL_RED),
      Swz(Plain(D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1), GL_RED, GL_RED, GL_RED, GL_ONE),
      Swz(Plain(D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2), GL_RED, GL_RED, GL_RED, GL_GREEN),
      Swz(Plain(D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2), GL_RED, GL_RED, GL_RED, GL_ONE),
      Swz(Plain(D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2), GL_RED, GL_GREEN, GL_ONE, GL_ONE),
      Plain(D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4),
      Swz(Plain(D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, true), GL_RED, GL_GREEN, GL_ONE, GL_ONE),
      Plain(D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, true),
      Swz(Plain(D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true), GL_RED, GL_ONE, GL_ONE, GL_ONE),
      Swz(Plain(D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, true), GL_RED, GL_GREEN, GL_ONE, GL_ONE),
      Plain(D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, true),
      Swz(Plain(D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, true), GL_RED, GL_ONE, GL_ONE, GL_ONE),
      Swz(Plain(D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, true), GL_RED, GL_GREEN, GL_ONE, GL_ONE),
      Plain(D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true),
      Block(D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8),
      Block(D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16),
      Block(D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16),
      Block(D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16),
      Block(D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16),
      Depth(D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 16, 0),
      Depth(D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 16, 0),
      Depth(D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 24, 0),
      Depth(D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 24, 8),
      Depth(D3DFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 32, 0),
      Depth(D3DFMT_D24FS8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 24, 8),
  };
  *count = sizeof(table) / sizeof(table[0]);
  // The table is a function static, built on the first call, so pointers into it stay valid after
  // return.
  return table;
}

}  // namespace

// Linear scan that returns a pointer into the shared table, which the caller must not free. A
// format with no entry gives nullptr, so check before dereferencing.
const FormatInfo* FindFormat(D3DFORMAT format) {
  size_t n;
  const FormatInfo* t = Table(&n);
  for (size_t i = 0; i < n; ++i)
    if (t[i].format == format) return &t[i];
  return nullptr;
}

UINT RowPitch(const FormatInfo& f, UINT width) {
  // Partial blocks round up: a DXT1 row 10 pixels wide needs (10 + 3) / 4 = 3 blocks, or 24 bytes.
  // The max keeps at least one block even for width 0.
  if (f.blockBytes) return std::max(1u, (width + 3) / 4) * f.blockBytes;
  // For example, 5 pixels of R8G8B8 take 15 bytes and give a pitch of 16.
  return (width * f.bytesPerPixel + 3) & ~3u;  // rows are padded to whole DWORDs
}

// Counts rows of blocks for compressed formats, so it must be paired with RowPitch rather than the
// pixel height. Height 10 gives 3 block rows; height 0 still gives 1, but 0 for uncompressed
// formats.
UINT RowCount(const FormatInfo& f, UINT height) { return f.blockBytes ? std::max(1u, (height + 3) / 4) : height; }

size_t LevelSize(const FormatInfo& f, UINT width, UINT height) {
  // A 10x10 DXT5 level is 48 * 3 = 144 bytes. The cast makes this final product size_t arithmetic.
  return (size_t)RowPitch(f, width) * RowCount(f, height);
}

}  // namespace qmd3d
