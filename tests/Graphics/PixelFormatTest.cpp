/*
 * Tests how colours get into and out of packed pixels, first on plain byte arrays, then on real
 * textures. The array tests pass a D3DXCOLOR through SetPixelColor and GetPixelColor and compare
 * bits. The texture tests fill levels with raw values by FillRaw, run one conversion, and read
 * single pixels back by RawAt, so the expected values are raw bits in the texture's own format.
 * Two rules recur: a channel is truncated to its field, not rounded, and a colour copy leaves the
 * alpha bits alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Graphics/PixelFormat.h"
#include "Graphics/TextureFormats.h"
#include "GraphicsHarness.h"

using qmgfxtest::Harness;

namespace {

// Field widths as GetPixelColor maps them: V8U8 and L6V5U5 have U in red and V in green, and
// L6V5U5 has its luminance in blue.
struct Layout {
  D3DFORMAT format;
  unsigned bytes;
  unsigned redBits, greenBits, blueBits;  // 0: the layout lacks the channel
};
const Layout kLayouts[] = {
    {D3DFMT_A8R8G8B8, 4, 8, 8, 8}, {D3DFMT_X8R8G8B8, 4, 8, 8, 8}, {D3DFMT_R8G8B8, 3, 8, 8, 8},
    {D3DFMT_R5G6B5, 2, 5, 6, 5},   {D3DFMT_A1R5G5B5, 2, 5, 5, 5}, {D3DFMT_X1R5G5B5, 2, 5, 5, 5},
    {D3DFMT_A4R4G4B4, 2, 4, 4, 4}, {D3DFMT_X4R4G4B4, 2, 4, 4, 4}, {D3DFMT_A8R3G3B2, 2, 3, 3, 2},
    {D3DFMT_V8U8, 2, 8, 8, 0},     {D3DFMT_L6V5U5, 2, 5, 5, 6},
};

// The largest value a field of that width holds, 31 for 5 bits. It is 0 for a missing channel, so
// callers must not divide by it then.
unsigned Max(unsigned bits) { return (1u << bits) - 1; }

}  // namespace

// Each colour goes into src, out to c, into dst and out to back. The comparison is exact, so a
// field value that lost one step through truncation on the way would show.
TEST(PixelFormat, SameLayoutCopyIsLosslessForEveryFieldValue) {
  for (const auto& l : kLayouts) {
    for (unsigned v = 0; v <= 255; ++v) {
      // dst starts with bits set in its fields, so a write that only ORs the new value in would
      // fail.
      uint8_t src[4] = {0, 0, 0, 0}, dst[4] = {0x5A, 0x5A, 0x5A, 0x5A};
      // The counter wraps at the field's size: v = 40 in a 5-bit field is 8, giving 8/31. V8U8 has
      // no blue, and the test on blueBits avoids 0/0 there.
      D3DXCOLOR in((float)(v % (Max(l.redBits) + 1)) / Max(l.redBits),
                   (float)(v % (Max(l.greenBits) + 1)) / Max(l.greenBits),
                   l.blueBits ? (float)(v % (Max(l.blueBits) + 1)) / Max(l.blueBits) : 0.0f, 0.0f);
      SetPixelColor(src, l.format, 0, in);
      D3DXCOLOR c(0.0f, 0.0f, 0.0f, 0.0f), back(0.0f, 0.0f, 0.0f, 0.0f);
      GetPixelColor(src, l.format, 0, c);
      SetPixelColor(dst, l.format, 0, c);
      GetPixelColor(dst, l.format, 0, back);
      EXPECT_EQ(back.r, in.r) << l.format << " " << v;
      EXPECT_EQ(back.g, in.g) << l.format << " " << v;
      EXPECT_EQ(back.b, in.b) << l.format << " " << v;
    }
  }
}

TEST(PixelFormat, CrossFormatCopiesTruncateIntoTheDestinationFields) {
  // Source 0x00FF8040 (A8R8G8B8) through one colour into each layout; the
  // destination's other bits (alpha) start as 0xA5 patterns and stay.
  struct Case {
    D3DFORMAT format;
    uint32_t before, expected;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0xA5000000, 0xA5FF8040}, {D3DFMT_X8R8G8B8, 0x00000000, 0x00FF8040},
      {D3DFMT_R8G8B8, 0x000000, 0xFF8040},       {D3DFMT_R5G6B5, 0x0000, 0xFBE7},
      {D3DFMT_A1R5G5B5, 0x8000, 0xFDE7},         {D3DFMT_X1R5G5B5, 0x0000, 0x7DE7},
      {D3DFMT_A4R4G4B4, 0xA000, 0xAF73},         {D3DFMT_A8R3G3B2, 0xA500, 0xA5EC},
      {D3DFMT_V8U8, 0x0000, 0x80FF},             {D3DFMT_L6V5U5, 0x0000, 0x3DFF},
  };
  // Memory order is blue, green, red, alpha.
  const uint8_t source[4] = {0x40, 0x80, 0xFF, 0x00};
  for (const auto& c : cases) {
    uint8_t dst[4];
    std::memcpy(dst, &c.before, 4);
    D3DXCOLOR colour(0.0f, 0.0f, 0.0f, 0.0f);
    GetPixelColor(source, D3DFMT_A8R8G8B8, 0, colour);
    SetPixelColor(dst, c.format, 0, colour);
    uint32_t got = 0;
    // Only the bytes of one pixel are compared; got starts at 0, so its upper bytes stay 0 for the
    // narrower formats.
    unsigned bytes = c.format == D3DFMT_A8R8G8B8 || c.format == D3DFMT_X8R8G8B8 ? 4 : c.format == D3DFMT_R8G8B8 ? 3 : 2;
    std::memcpy(&got, dst, bytes);
    EXPECT_EQ(got, c.expected) << c.format;
  }
}

TEST(PixelFormat, FieldsTruncateAndAlphaBitsStay) {
  uint8_t a8[4] = {0, 0, 0, 0x77};
  D3DXCOLOR red(254.0f / 255.0f, 1.0f, 0.0f, 0.0f);
  uint8_t r565[2] = {0, 0};
  SetPixelColor(r565, D3DFMT_R5G6B5, 0, red);
  uint16_t p;
  std::memcpy(&p, r565, 2);
  EXPECT_EQ(p >> 11, 30);  // 254 of 255 truncates to 30 of 31
  EXPECT_EQ((p >> 5) & 63, 63);
  red.r = 1.0f;
  SetPixelColor(r565, D3DFMT_R5G6B5, 0, red);
  std::memcpy(&p, r565, 2);
  EXPECT_EQ(p >> 11, 31);

  // The colour carries alpha 0, yet the 0x77 already in the alpha byte must remain.
  SetPixelColor(a8, D3DFMT_A8R8G8B8, 0, D3DXCOLOR(1.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_EQ(a8[3], 0x77);
  EXPECT_EQ(a8[2], 255);
  EXPECT_EQ(a8[0], 255);

  // V8U8: U in red, V in green; no blue or alpha.
  uint8_t uv[2] = {51, 102};
  // The 9s show that blue and alpha are really set to 0, not just left alone.
  D3DXCOLOR c(9.0f, 9.0f, 9.0f, 9.0f);
  GetPixelColor(uv, D3DFMT_V8U8, 0, c);
  EXPECT_FLOAT_EQ(c.r, 0.2f);
  EXPECT_FLOAT_EQ(c.g, 0.4f);
  EXPECT_EQ(c.b, 0.0f);
  EXPECT_EQ(c.a, 0.0f);
  uint8_t dxt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  GetPixelColor(dxt, D3DFMT_DXT1, 0, c);  // not handled: untouched
  EXPECT_FLOAT_EQ(c.r, 0.2f);
  // A block-compressed format has no single pixel to write, so the block's bytes stay too.
  SetPixelColor(dxt, D3DFMT_DXT1, 0, D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(dxt[0], 1);
}

namespace {

// Returns null on failure. The caller owns the reference and must release it. The managed pool
// allows the direct locks that FillRaw and RawAt rely on.
IDirect3DTexture9* Texture(Harness& h, UINT w, UINT hgt, UINT levels, D3DFORMAT f) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(h.device->CreateTexture(w, hgt, levels, 0, f, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  return t;
}

// Writes one 32-bit or 16-bit value into every pixel of every level.
void FillRaw(IDirect3DTexture9* t, uint32_t value) {
  for (DWORD l = 0; l < t->GetLevelCount(); ++l) {
    D3DSURFACE_DESC d;
    t->GetLevelDesc(l, &d);
    D3DLOCKED_RECT lr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), S_OK);
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x) {
        // Rows are Pitch bytes apart, which can be more than the width times the pixel size.
        uint8_t* p = (uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
        if (d.Format == D3DFMT_A8R8G8B8 || d.Format == D3DFMT_X8R8G8B8)
          ((uint32_t*)p)[x] = value;
        else
          ((uint16_t*)p)[x] = (uint16_t)value;
      }
    t->UnlockRect(l);
  }
}

// Reads one pixel under the same format rule as FillRaw; 16-bit values come back with the upper
// half 0.
uint32_t RawAt(IDirect3DTexture9* t, DWORD level, UINT x, UINT y) {
  D3DSURFACE_DESC d;
  t->GetLevelDesc(level, &d);
  D3DLOCKED_RECT lr;
  t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY);
  uint8_t* p = (uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
  uint32_t v = (d.Format == D3DFMT_A8R8G8B8 || d.Format == D3DFMT_X8R8G8B8) ? ((uint32_t*)p)[x] : ((uint16_t*)p)[x];
  t->UnlockRect(level);
  return v;
}

}  // namespace

TEST(PixelFormat, TextureCopyKeepsDestinationAlphaAndReportsMismatches) {
  Harness h;
  ASSERT_TRUE(h.ok());
  IDirect3DTexture9* dst = Texture(h, 8, 8, 2, D3DFMT_A8R8G8B8);
  IDirect3DTexture9* src = Texture(h, 8, 8, 2, D3DFMT_R5G6B5);
  ASSERT_TRUE(dst && src);
  FillRaw(dst, 0x40000000);
  FillRaw(src, 0xF800);  // pure red
  EXPECT_TRUE(CopyColorChannels(dst, src));
  EXPECT_EQ(RawAt(dst, 0, 3, 3), 0x40FF0000u);
  // The second level must be copied as well, not just the top one.
  EXPECT_EQ(RawAt(dst, 1, 1, 1), 0x40FF0000u);

  // Fewer levels and another size: the common part is copied, the result false.
  IDirect3DTexture9* small = Texture(h, 4, 4, 1, D3DFMT_A8R8G8B8);
  FillRaw(small, 0xFF00FF00);
  FillRaw(dst, 0x40000000);
  EXPECT_FALSE(CopyColorChannels(dst, small));
  // (3, 3) lies in the shared 4 x 4 corner and turns green; (4, 4) is just outside it and keeps
  // its old value.
  EXPECT_EQ(RawAt(dst, 0, 3, 3), 0x4000FF00u);
  EXPECT_EQ(RawAt(dst, 0, 4, 4), 0x40000000u);

  IDirect3DTexture9* dxt = Texture(h, 8, 8, 1, D3DFMT_DXT5);
  ASSERT_NE(dxt, nullptr);
  EXPECT_FALSE(CopyColorChannels(dst, dxt));
  EXPECT_NE(qmgfxtest::LogText().find("FAILED to read info from DXT texture!\n"), std::string::npos);
  // Still the green of the previous copy: the refused DXT source has changed nothing.
  EXPECT_EQ(RawAt(dst, 0, 0, 0), 0x4000FF00u);
  for (auto* t : {dst, src, small, dxt}) t->Release();
}

// The mean of red, green and blue is truncated into the alpha field: 0xFF0000 gives 255 / 3 = 85 =
// 0x55. With one alpha bit, 0x7FFE has a mean just under 1 and gets 0.
TEST(PixelFormat, LuminanceToAlphaIsTheMeanInTheAlphaField) {
  Harness h;
  ASSERT_TRUE(h.ok());
  struct Case {
    D3DFORMAT format;
    uint32_t pixel, expected;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x00FF0000, 0x55FF0000},  // red alone: 85
      {D3DFMT_A8R8G8B8, 0x00FFFFFF, 0xFFFFFFFF},
      {D3DFMT_A8R8G8B8, 0x00646464, 0x64646464},
      {D3DFMT_A4R4G4B4, 0x0777, 0x7777},
      {D3DFMT_R5G6B5, 0x1234, 0x1234},          // no alpha field
      {D3DFMT_A1R5G5B5, 0x7FFF, 0xFFFF},        // only white reaches 1
      {D3DFMT_A1R5G5B5, 0x7FFE, 0x7FFE},
  };
  for (const auto& c : cases) {
    IDirect3DTexture9* t = Texture(h, 4, 4, 1, c.format);
    ASSERT_NE(t, nullptr) << c.format;
    FillRaw(t, c.pixel);
    ConvertLuminanceToAlpha(t);
    EXPECT_EQ(RawAt(t, 0, 2, 1), c.expected) << c.format << " " << std::hex << c.pixel;
    t->Release();
  }
  // Every grey of A8R8G8B8 and A4R4G4B4 gets itself as alpha.
  IDirect3DTexture9* g8 = Texture(h, 256, 1, 1, D3DFMT_A8R8G8B8);
  IDirect3DTexture9* g4 = Texture(h, 16, 1, 1, D3DFMT_A4R4G4B4);
  D3DLOCKED_RECT lr;
  g8->LockRect(0, &lr, nullptr, 0);
  for (uint32_t v = 0; v < 256; ++v) ((uint32_t*)lr.pBits)[v] = v * 0x010101;
  g8->UnlockRect(0);
  g4->LockRect(0, &lr, nullptr, 0);
  for (uint32_t v = 0; v < 16; ++v) ((uint16_t*)lr.pBits)[v] = (uint16_t)(v * 0x111);
  g4->UnlockRect(0);
  ConvertLuminanceToAlpha(g8);
  ConvertLuminanceToAlpha(g4);
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(RawAt(g8, 0, v, 0) >> 24, v);
  for (uint32_t v = 0; v < 16; ++v) EXPECT_EQ(RawAt(g4, 0, v, 0) >> 12, v);
  g8->Release();
  g4->Release();
}

TEST(PixelFormat, FillsFromColourImageAndGenerator) {
  Harness h;
  ASSERT_TRUE(h.ok());
  IDirect3DTexture9* t = Texture(h, 4, 4, 2, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(0, &s);
  // Unlike the colour copies, FillSurface writes alpha too: 0.5 * 255 = 127.5 is stored as 0x7F.
  EXPECT_EQ(FillSurface(s, D3DXCOLOR(1.0f, 0.0f, 0.0f, 0.5f)), S_OK);
  EXPECT_EQ(RawAt(t, 0, 1, 1), 0x7FFF0000u);
  FloatImage image(4, std::vector<PixelRGB>(4, PixelRGB{0, 0, 0}));
  // The first index is the column and the second the row, so this is pixel (3, 0). The check at
  // (0, 3) would catch a swap.
  image[3][0] = PixelRGB{1, 1, 1};
  FillTextureFromImage(t, image);
  // Image fills set alpha to the mean colour: 1 for white, 0 for black, and 0x55 for the pure
  // green below.
  EXPECT_EQ(RawAt(t, 0, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(RawAt(t, 0, 0, 3), 0x00000000u);
  // A smaller image than the surface leaves the rest alone instead of reading past it.
  FloatImage tiny(1, std::vector<PixelRGB>(1, PixelRGB{0, 1, 0}));
  EXPECT_EQ(FillSurfaceFromImage(s, tiny), S_OK);
  EXPECT_EQ(RawAt(t, 0, 0, 0), 0x5500FF00u);
  EXPECT_EQ(RawAt(t, 0, 3, 0), 0xFFFFFFFFu);
  // The generator is given the level first, so the two levels can be told apart by colour.
  FillTextureFromFunction(t, [](unsigned level, unsigned, unsigned) {
    return level == 0 ? PixelRGB{0, 0, 1} : PixelRGB{1, 0, 0};
  });
  EXPECT_EQ(RawAt(t, 0, 2, 2), 0x550000FFu);
  EXPECT_EQ(RawAt(t, 1, 1, 1), 0x55FF0000u);
  // GetSurfaceLevel added its own reference, released apart from the texture's.
  s->Release();
  t->Release();
}

TEST(TextureFormats, ChoosersOnTheDisplayAndChannelMasks) {
  Harness h;
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(ChooseAlphaTextureFormat(h.device), D3DFMT_A8R8G8B8);
  EXPECT_EQ(ChooseAlphaTextureFormat2(h.device), D3DFMT_A8R8G8B8);
  EXPECT_EQ(ChooseLightMapFormat(h.device), D3DFMT_A8R8G8B8);
  EXPECT_EQ(ChooseOpaqueTextureFormat(h.device), D3DFMT_X8R8G8B8);
  EXPECT_EQ(GetFormatChannelMasks(D3DFMT_DXT1).bitsPerPixel, 0u);
  FormatChannelMasks m = GetFormatChannelMasks(D3DFMT_A8R3G3B2);
  // The top byte is alpha; below it lie 3 bits of red, 3 of green and 2 of blue, so green starts
  // at bit 2.
  EXPECT_EQ(m.alphaMask, 0xFF00u);
  EXPECT_EQ(m.greenShift, 2u);
}

TEST(TextureFormats, AlphaFromColourOneAndTwoLevels) {
  Harness h;
  ASSERT_TRUE(h.ok());
  // The two-level mode compares with this global: 3 falls below it and becomes transparent, while
  // 4 is not below it and becomes opaque.
  g_ColorKeyThreshold = 4;
  struct Case {
    D3DFORMAT format;
    uint32_t pixel;
    bool twoLevel;
    uint32_t expected;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x00646464, false, 0x64646464}, {D3DFMT_A8R8G8B8, 0xFF030303, true, 0x00030303},
      {D3DFMT_A8R8G8B8, 0x00040404, true, 0xFF040404},  {D3DFMT_A4R4G4B4, 0x0999, false, 0x9999},
      {D3DFMT_R5G6B5, 0xFFFF, true, 0xFFFF},
  };
  for (const auto& c : cases) {
    IDirect3DTexture9* t = Texture(h, 2, 2, 1, c.format);
    ASSERT_NE(t, nullptr);
    FillRaw(t, c.pixel);
    MakeAlphaFromColor(t, c.twoLevel);
    EXPECT_EQ(RawAt(t, 0, 1, 1), c.expected) << c.format << " " << std::hex << c.pixel;
    t->Release();
  }
  IDirect3DTexture9* t = Texture(h, 2, 2, 1, D3DFMT_A1R5G5B5);
  FillRaw(t, 0x7FFF);
  MakeAlphaFromColor(t, false);
  // Graded alpha is refused for a one-bit alpha field: the pixel stays as it was and an error is
  // logged.
  EXPECT_EQ(RawAt(t, 0, 0, 0), 0x7FFFu);
  EXPECT_NE(qmgfxtest::LogText().find("Error in src/Graphics/TexMap, line "), std::string::npos);
  t->Release();
}
