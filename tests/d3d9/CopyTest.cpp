// Copies between surfaces and textures: which StretchRect and ColorFill calls
// are refused, UpdateTexture pairing levels by size, UpdateSurface with DXT
// blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceHarness.h"

using qmd3dtest::Harness;

namespace {

// Checks copy calls by their return codes and by the bytes or pixels that reach the destination.
// Accepted and refused combinations are mostly listed in tables that a loop runs in order. Where
// contents matter, a source is filled with recognisable bytes, copied, and the destination is
// locked and compared; DXT1 fills are decoded on the CPU first. Level hands out a surface
// reference that the caller must release, which the tests do alongside releasing the textures
// themselves.
IDirect3DSurface9* Level(IDirect3DTexture9* t, UINT level) {
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(level, &s);
  return s;
}

TEST(Copies, StretchRectAndColorFillRefuseWhatDirect3DRefuses) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  IDirect3DTexture9 *rtTex = nullptr, *plainTex = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTex, nullptr),
            D3D_OK);
  ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainTex, nullptr), D3D_OK);
  IDirect3DSurface9 *rt = nullptr, *offscreen = nullptr, *ds = nullptr, *ds2 = nullptr, *dsBig = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &offscreen, nullptr), D3D_OK);
  // These two share size and format, so a refused copy between them can only come from the
  // rectangles. The next two surfaces each differ from them in one respect, size or format.
  for (IDirect3DSurface9** s : {&ds, &ds2})
    ASSERT_EQ(d->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, s, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &dsBig, nullptr), D3D_OK);
  IDirect3DSurface9* ds16 = nullptr;
  ASSERT_EQ(d->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &ds16, nullptr), D3D_OK);
  IDirect3DSurface9* rtLevel = Level(rtTex, 0);
  IDirect3DSurface9* plainLevel = Level(plainTex, 0);

  const RECT whole{0, 0, 16, 16}, part{0, 0, 8, 8};
  // A null rectangle stands for the whole surface. The entries point at the locals whole and part,
  // so those have to outlive the table.
  struct Stretch {
    const char* what;
    IDirect3DSurface9 *src, *dst;
    const RECT *srcRect, *dstRect;
    D3DTEXTUREFILTERTYPE filter;
    HRESULT expected;
  } stretches[] = {
      {"into a texture that is not a target", rt, plainLevel, nullptr, nullptr, D3DTEXF_NONE, D3DERR_INVALIDCALL},
      {"into a render-target texture", rt, rtLevel, nullptr, nullptr, D3DTEXF_POINT, D3D_OK},
      {"from a render-target texture", rtLevel, rt, &part, &whole, D3DTEXF_LINEAR, D3D_OK},
      {"anisotropic filter", rt, rtLevel, nullptr, nullptr, D3DTEXF_ANISOTROPIC, D3DERR_INVALIDCALL},
      {"pyramidal filter", rt, rtLevel, nullptr, nullptr, D3DTEXF_PYRAMIDALQUAD, D3DERR_INVALIDCALL},
      {"gaussian filter", rt, rtLevel, nullptr, nullptr, D3DTEXF_GAUSSIANQUAD, D3DERR_INVALIDCALL},
      {"whole depth buffer", ds, ds2, nullptr, nullptr, D3DTEXF_NONE, D3D_OK},
      {"whole depth buffer, rectangles given", ds, ds2, &whole, &whole, D3DTEXF_POINT, D3D_OK},
      {"part of a depth buffer", ds, ds2, &part, &part, D3DTEXF_NONE, D3DERR_INVALIDCALL},
      {"part of a depth buffer, source only", ds, ds2, &part, nullptr, D3DTEXF_NONE, D3DERR_INVALIDCALL},
      {"depth buffers of different sizes", ds, dsBig, nullptr, nullptr, D3DTEXF_NONE, D3DERR_INVALIDCALL},
      {"depth buffers of different formats", ds, ds16, nullptr, nullptr, D3DTEXF_NONE, D3DERR_INVALIDCALL},
  };
  for (const Stretch& c : stretches)
    EXPECT_EQ(d->StretchRect(c.src, c.srcRect, c.dst, c.dstRect, c.filter), c.expected) << c.what;

  struct Fill { const char* what; IDirect3DSurface9* s; HRESULT expected; } fills[] = {
      {"texture that is not a target", plainLevel, D3DERR_INVALIDCALL},
      {"render-target texture", rtLevel, D3D_OK},
      {"render target", rt, D3D_OK},
      {"offscreen plain surface", offscreen, D3D_OK},
  };
  // A null rectangle fills the whole surface. This runs after the stretches, so the colour read
  // from rt below comes from the fill and not from an earlier copy into it.
  for (const Fill& c : fills) EXPECT_EQ(d->ColorFill(c.s, nullptr, 0xFF336699), c.expected) << c.what;
  // What the refused fill did not touch and the accepted one did.
  EXPECT_EQ(h.Read(rt)[5 * 16 + 5], 0xFF336699u);

  for (IDirect3DSurface9* s : {rtLevel, plainLevel, rt, offscreen, ds, ds2, dsBig, ds16}) s->Release();
  rtTex->Release();
  plainTex->Release();
}

// The colour of texel (x, y) of a DXT1 image of `width`, decoded by the
// format's rules (four-colour blocks when color0 > color1, else three and black).
uint32_t DecodeDxt1(const uint8_t* blocks, UINT pitch, UINT x, UINT y) {
  // A block is 8 bytes for 4x4 texels, and pitch counts the bytes of one row of blocks, not of
  // texels. Texel (9, 5) is in block column 2 of block row 1, at pitch + 16.
  const uint8_t* b = blocks + (size_t)(y / 4) * pitch + (size_t)(x / 4) * 8;
  // Both endpoints are little-endian 16-bit values with 5 bits of red, 6 of green and 5 of blue.
  uint16_t c0 = (uint16_t)(b[0] | b[1] << 8), c1 = (uint16_t)(b[2] | b[3] << 8);
  auto expand = [](uint16_t c, int channel) -> int {
    int bits = channel == 1 ? 6 : 5, shift = channel == 0 ? 11 : channel == 1 ? 5 : 0;
    int v = (c >> shift) & ((1 << bits) - 1);
    // Repeating the high bits in the low ones stretches the value over the full range: 31 becomes
    // 248 | 7 = 255 and 0 stays 0, where a plain shift would stop at 248.
    return bits == 6 ? (v << 2 | v >> 4) : (v << 3 | v >> 2);
  };
  // Each texel row has one index byte, with the leftmost texel in the lowest two bits. Texel (5,
  // 6) reads byte 6 of its block, shifted right by 2.
  uint32_t index = (b[4 + (y & 3)] >> ((x & 3) * 2)) & 3;
  uint32_t out = 0xFF000000u;
  for (int ch = 0; ch < 3; ++ch) {
    int a = expand(c0, ch), z = expand(c1, ch), v;
    // The block's mode comes from comparing the raw 16-bit endpoints, not the expanded channels.
    // Equal endpoints select the three-colour mode, where indices 0, 1 and 2 all give the same
    // colour.
    if (index == 0) v = a;
    else if (index == 1) v = z;
    else if (c0 > c1) v = index == 2 ? (2 * a + z) / 3 : (a + 2 * z) / 3;
    else v = index == 2 ? (a + z) / 2 : 0;
    out |= (uint32_t)v << (16 - 8 * ch);
  }
  // Index 3 of the three-colour mode is transparent black, so the alpha set above has to be
  // cleared too.
  if (c0 <= c1 && index == 3) out = 0;
  return out;
}

TEST(Copies, ColorFillOfADxt1OffscreenSurfaceWritesSolidBlocks) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(h.device->CreateOffscreenPlainSurface(16, 8, D3DFMT_DXT1, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
  ASSERT_EQ(h.device->ColorFill(s, nullptr, 0xFF20C040), D3D_OK);
  // Aligned to the 4x4 blocks: it covers block columns 1 and 2 of the second block row, so no
  // block has to hold both colours.
  RECT corner{4, 4, 12, 8};
  ASSERT_EQ(h.device->ColorFill(s, &corner, 0xFFF08000), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (UINT y = 0; y < 8; ++y)
    for (UINT x = 0; x < 16; ++x) {
      bool inCorner = x >= 4 && x < 12 && y >= 4;
      uint32_t want = inCorner ? 0xFFF08000u : 0xFF20C040u;
      // The endpoints cannot hold each 8-bit value exactly, hence the tolerance. Red 0xF0 cut to 5
      // bits is 30, which expands to 247, 7 away from 240.
      EXPECT_LE(qmd3dtest::ColorDistance(DecodeDxt1(static_cast<uint8_t*>(lr.pBits), lr.Pitch, x, y), want, false), 8)
          << x << "," << y;
    }
  s->UnlockRect();
  s->Release();
}

// Fills every byte of each level of `t` with a value of that level's size.
uint8_t Mark(UINT width) { return (uint8_t)(0x10 + width); }

// A failed ASSERT in here returns from this helper only; the calling test is marked as failed but
// carries on.
void MarkLevels(IDirect3DTexture9* t) {
  for (UINT l = 0; l < t->GetLevelCount(); ++l) {
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(l, &desc);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
    // DXT1 rows are rows of blocks, rounded up so that levels under 4 texels high still count one:
    // height 32 gives 8 rows, height 2 gives 1.
    UINT rows = desc.Format == D3DFMT_DXT1 ? (desc.Height + 3) / 4 : desc.Height;
    std::memset(lr.pBits, Mark(desc.Width), (size_t)lr.Pitch * rows);
    t->UnlockRect(l);
  }
}

TEST(Copies, UpdateTextureCopiesEachLevelFromTheSourceLevelOfItsSize) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // A level count of 0 asks for the full chain down to 1x1. From 32 into 16, source level 1 pairs
  // with destination level 0, so equal level numbers do not mean equal sizes.
  struct Case {
    D3DFORMAT format;
    UINT srcSize, srcLevels, dstSize, dstLevels;
    HRESULT expected;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 32, 0, 16, 0, D3D_OK},  // the top source level is dropped
      {D3DFMT_A8R8G8B8, 64, 0, 8, 0, D3D_OK},   // three top levels dropped
      {D3DFMT_A8R8G8B8, 16, 0, 16, 0, D3D_OK},
      {D3DFMT_DXT1, 32, 0, 8, 0, D3D_OK},
      {D3DFMT_A8R8G8B8, 16, 1, 16, 0, D3DERR_INVALIDCALL},  // no source for the smaller levels
      {D3DFMT_A8R8G8B8, 16, 0, 32, 0, D3DERR_INVALIDCALL},  // no source for the top level
  };
  for (const Case& c : cases) {
    IDirect3DTexture9 *src = nullptr, *dst = nullptr;
    ASSERT_EQ(d->CreateTexture(c.srcSize, c.srcSize, c.srcLevels, 0, c.format, D3DPOOL_SYSTEMMEM, &src, nullptr),
              D3D_OK);
    ASSERT_EQ(d->CreateTexture(c.dstSize, c.dstSize, c.dstLevels, 0, c.format, D3DPOOL_DEFAULT, &dst, nullptr), D3D_OK);
    MarkLevels(src);
    EXPECT_EQ(d->UpdateTexture(src, dst), c.expected) << c.srcSize << " into " << c.dstSize;
    // Contents are checked only for accepted updates; a refused one is judged by its return code
    // alone.
    if (c.expected == D3D_OK) {
      for (UINT l = 0; l < dst->GetLevelCount(); ++l) {
        D3DSURFACE_DESC desc;
        dst->GetLevelDesc(l, &desc);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(dst->LockRect(l, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The mark expected is that of the destination level's own width. Pairing by level number
        // instead would put 0x30 from the 32 wide level into the 16 wide one, where 0x20 is
        // wanted.
        EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[0], Mark(desc.Width)) << "format " << c.format << " level " << l;
        dst->UnlockRect(l);
      }
    }
    src->Release();
    dst->Release();
  }
}

TEST(Copies, UpdateSurfaceMovesDxtBlocksToBlockAlignedPoints) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // An 8x8 source of two block colours: left blocks 0x11.., right blocks 0x22..
  IDirect3DSurface9* src = nullptr;
  ASSERT_EQ(d->CreateOffscreenPlainSurface(8, 8, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &src, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
  // An 8x8 DXT1 image has two rows of two blocks, and each memset writes one 8-byte block.
  for (int row = 0; row < 2; ++row) {
    std::memset(static_cast<uint8_t*>(lr.pBits) + row * lr.Pitch, 0x11, 8);
    std::memset(static_cast<uint8_t*>(lr.pBits) + row * lr.Pitch + 8, 0x22, 8);
  }
  src->UnlockRect();
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 0, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  IDirect3DSurface9* top = Level(tex, 0);
  // The byte at the start of each block of the top level (4x4 blocks).
  auto blocks = [&]() {
    std::vector<uint8_t> out;
    D3DLOCKED_RECT l{};
    // A failed lock returns an empty vector, which the size check at the call catches before any
    // element is read.
    if (top->LockRect(&l, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
    for (int by = 0; by < 4; ++by)
      for (int bx = 0; bx < 4; ++bx) out.push_back(static_cast<uint8_t*>(l.pBits)[by * l.Pitch + bx * 8]);
    top->UnlockRect();
    return out;
  };
  // First the whole level, from a surface of its size: every block 0x33.
  IDirect3DSurface9* whole = nullptr;
  ASSERT_EQ(d->CreateOffscreenPlainSurface(16, 16, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &whole, nullptr), D3D_OK);
  ASSERT_EQ(whole->LockRect(&lr, nullptr, 0), D3D_OK);
  // Sixteen texel rows make four rows of blocks, so the size is the pitch times 4 and not times
  // 16.
  std::memset(lr.pBits, 0x33, (size_t)lr.Pitch * 4);
  whole->UnlockRect();
  ASSERT_EQ(d->UpdateSurface(whole, nullptr, top, nullptr), D3D_OK);
  whole->Release();
  // The 8x8 source lands on block columns 2 and 3 of block rows 2 and 3, the lower right quarter
  // of the level.
  POINT corner{8, 8};
  ASSERT_EQ(d->UpdateSurface(src, nullptr, top, &corner), D3D_OK);
  // Takes just the right block column of the source, two blocks of 0x22, and puts it at block
  // column 0, rows 1 and 2.
  RECT right{4, 0, 8, 8};
  POINT origin{0, 4};
  ASSERT_EQ(d->UpdateSurface(src, &right, top, &origin), D3D_OK);
  std::vector<uint8_t> got = blocks();
  ASSERT_EQ(got.size(), 16u);
  const uint8_t o = 0x33;
  // Listed row by row, four blocks to a row. Blocks still at 0x33 show that neither partial copy
  // wrote outside its area.
  const uint8_t want[16] = {o, o, o, o,  0x22, o, o, o,  0x22, o, 0x11, 0x22,  o, o, 0x11, 0x22};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], want[i]) << "block " << i % 4 << "," << i / 4;

  // Both sizes would fit inside the level, so only the alignment is at fault: x = 6 and left = 2
  // are not multiples of 4.
  POINT odd{6, 4};
  RECT unaligned{2, 0, 6, 4};
  EXPECT_EQ(d->UpdateSurface(src, nullptr, top, &odd), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->UpdateSurface(src, &unaligned, top, nullptr), D3DERR_INVALIDCALL);

  // A 2x2 mip is less than a block: its whole rectangle is still accepted.
  IDirect3DTexture9* small = nullptr;
  ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
  MarkLevels(small);
  // Level 2 of the 8x8 chain (8, 4, 2, 1) is 2x2, the same size as level 3 of the 16x16 chain.
  IDirect3DSurface9* from = Level(small, 2);
  IDirect3DSurface9* to = Level(tex, 3);  // 2x2 as well
  RECT all{0, 0, 2, 2};
  EXPECT_EQ(d->UpdateSurface(from, &all, to, nullptr), D3D_OK);
  ASSERT_EQ(tex->LockRect(3, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Mark(2) is 0x12, a value none of the earlier fills used, so finding it shows that the small
  // level's block arrived.
  EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[0], Mark(2));
  tex->UnlockRect(3);
  // Into a larger level it would end inside a destination block: refused.
  for (UINT level : {0u, 1u, 2u}) {
    IDirect3DSurface9* larger = Level(tex, level);  // 16, 8 and 4 wide
    EXPECT_EQ(d->UpdateSurface(from, nullptr, larger, nullptr), D3DERR_INVALIDCALL) << "level " << level;
    EXPECT_EQ(d->UpdateSurface(from, &all, larger, nullptr), D3DERR_INVALIDCALL) << "level " << level;
    larger->Release();
  }

  for (IDirect3DSurface9* s : {src, top, from, to}) s->Release();
  tex->Release();
  small->Release();
}

}  // namespace
