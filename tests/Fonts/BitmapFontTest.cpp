/*
 * Loads bitmap fonts from files, a resource and memory, and compares the resulting glyphs, kerning
 * and texture with the bytes they came from. The generated fonts are also read raw: a 32-byte
 * header, 32-byte glyph records, 8-byte kerning pairs, then the texture image. Small images built
 * with FontImage cover damaged headers, the version byte, empty fonts and reloading. The tests
 * work on the fixture's one font, which is released after each of them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Graphics/BitmapFont.h"
#include "Graphics/DeviceStateManager.h"
#include "TextHarness.h"

using qmtext::FontImage;

namespace {

class BitmapFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no font is loaded without a
    // device.
    ASSERT_TRUE(qmtext::Device::Get().ok());
  }
  // Runs even when a body stops at a failed ASSERT, so the font never carries over to the next
  // test.
  void TearDown() override { font.Release(); }
  BitmapFont font;
};

int ValidCount(const BitmapFont& f) {
  int n = 0;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) n += f.GetGlyph((unsigned char)c).valid;
  return n;
}

// Reads a little-endian value. The top byte is widened first, since shifting it by 24 as an int
// could run into the sign bit. The caller must make sure that four bytes are there.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

TEST_F(BitmapFontTest, GeneratedFontsHaveTheShippedLayout) {
  for (const char* name : {"NEWFONT.FNT", "RUSFONT.FNT"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> data = qmtext::ReadFile(qmtext::FontPath(name));
    ASSERT_GT(data.size(), 32u);
    EXPECT_EQ(0, std::memcmp(data.data(), "fnt0", 4));
    EXPECT_EQ(43u, U32(data, 8));
    EXPECT_EQ(512u, U32(data, 12));
    EXPECT_EQ(512u, U32(data, 16));
    // The image size is 512 * 512 * 4 = 1048576 plus 18 bytes.
    EXPECT_EQ(1048594u, U32(data, 20));
    EXPECT_EQ(159u, U32(data, 24));
    uint32_t pairs = U32(data, 28);
    EXPECT_GT(pairs, 100u);
    // The parts must add up to the file size exactly, which rules out both gaps and trailing
    // bytes.
    EXPECT_EQ(data.size(), 32 + 159 * 32 + pairs * 8 + 1048594u);
    for (uint32_t i = 0; i < 159; ++i) {
      size_t r = 32 + i * 32;
      int32_t width = (int32_t)U32(data, r + 20);
      EXPECT_EQ(0u, U32(data, r + 4));
      EXPECT_EQ(0u, U32(data, r + 8));
      EXPECT_EQ(43u, U32(data, r + 24));
      EXPECT_GE(width, 8);
      EXPECT_LE(width, 35);
      EXPECT_EQ((uint32_t)width, U32(data, r + 28));
    }
    for (uint32_t i = 0; i < pairs; ++i) {
      // Kerning is signed: -1 is stored as 0xFFFFFFFF, and without the cast the range checks would
      // see a huge number.
      int32_t amount = (int32_t)U32(data, 32 + 159 * 32 + i * 8 + 4);
      EXPECT_GE(amount, -5);
      EXPECT_LE(amount, 3);
    }
  }
}

TEST_F(BitmapFontTest, LoadsTheGeneratedLatinFont) {
  std::vector<uint8_t> data = qmtext::ReadFile(qmtext::FontPath("NEWFONT.FNT"));
  ASSERT_TRUE(font.LoadFromFile(qmtext::FontPath("NEWFONT.FNT").c_str()));
  EXPECT_EQ(159, ValidCount(font));
  EXPECT_EQ(43u, font.GetLineHeight());
  ASSERT_NE(nullptr, font.GetTexture());
  // The 159 glyphs are codes 32 to 126 (95) and 192 to 255 (64); these three codes lie in the gap
  // between the ranges.
  for (int c : {127, 150, 191}) EXPECT_FALSE(font.GetGlyph((unsigned char)c).valid) << c;
  for (int c : {32, 126, 192, 255}) EXPECT_TRUE(font.GetGlyph((unsigned char)c).valid) << c;

  // The exclamation mark is record 1 (codes start at 32): its corners follow its rectangle.
  size_t r = 32 + 1 * 32;
  ASSERT_EQ('!', data[r]);
  float x = (float)U32(data, r + 12), y = (float)U32(data, r + 16), w = (float)U32(data, r + 20);
  const BitmapFont::Glyph& g = font.GetGlyph('!');
  ASSERT_EQ(4u, g.corners.size());
  // Corners are texture coordinates, pixels divided by the texture size of 512. Corner 0 is the
  // top left, corner 2 the opposite one, and corner 3 is back on the left edge.
  EXPECT_FLOAT_EQ(x / 512, g.corners[0].first);
  EXPECT_FLOAT_EQ(y / 512, g.corners[0].second);
  EXPECT_FLOAT_EQ(x / 512 + w / 512, g.corners[2].first);
  EXPECT_FLOAT_EQ(y / 512 + 43.0f / 512, g.corners[2].second);
  EXPECT_FLOAT_EQ(x / 512, g.corners[3].first);
  EXPECT_FLOAT_EQ(w, g.xAdvance);
  EXPECT_FLOAT_EQ(43, g.height);

  // Every kerning pair of the file lands on its two glyphs.
  uint32_t pairs = U32(data, 28);
  // The pairs start right after the glyph records, at 32 + 159 * 32 = 5120.
  size_t k = 32 + 159 * 32;
  for (uint32_t i = 0; i < pairs; ++i, k += 8) {
    // A pair holds two 16-bit codes, of which the low bytes are read, and then the amount at
    // offset 4.
    unsigned char a = data[k], b = data[k + 2];
    auto it = font.GetGlyph(a).kerning.find(b);
    ASSERT_NE(font.GetGlyph(a).kerning.end(), it);
    EXPECT_EQ((int32_t)U32(data, k + 4), it->second);
  }
  EXPECT_TRUE(font.GetGlyph('A').kerning.count('V'));  // A classic pair of the face
}

TEST_F(BitmapFontTest, LoadsTheCyrillicFontFromTheResource) {
  ASSERT_TRUE(font.LoadFromResource("rusfont.fnt"));
  EXPECT_EQ(159, ValidCount(font));
  EXPECT_TRUE(font.GetGlyph(0xC0).valid);  // А in 1251
  EXPECT_TRUE(font.GetGlyph('A').kerning.count('V'));
  // The failing load runs on a font that is already loaded and must still report false.
  EXPECT_FALSE(font.LoadFromResource("nosuchfont.fnt"));
}

TEST_F(BitmapFontTest, HostileImagesFailAndLeaveTheFontUnchanged) {
  FontImage good;
  good.glyphs = {{'A', 0, 0, 0, 0, 2, 2, 3}};
  good.pairs = {{'A', 'A', -1}};
  std::vector<uint8_t> bytes = good.Bytes();
  ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  // One byte less than the header needs.
  cases.push_back({"31 bytes", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 31)});
  std::vector<uint8_t> magic = bytes;
  magic[3] = '1';
  cases.push_back({"wrong magic", magic});
  cases.push_back({"image cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)});
  for (auto [name, count] : {std::pair{"glyph count", 0}, {"pair count", 1}, {"image size", 2}}) {
    // The middle value is picked for 32-bit arithmetic: 0x08000000 glyph records of 32 bytes make
    // 2^32, which wraps to 0 and would seem to fit any file.
    for (int64_t value : {int64_t(1000), int64_t(0x08000000), int64_t(0xFFFFFFFF)}) {
      // Each case starts from the good image, so just one field is wrong and the failure can be
      // put down to it.
      FontImage bad = good;
      (count == 0 ? bad.glyphCount : count == 1 ? bad.pairCount : bad.imageSize) = value;
      cases.push_back({name, bad.Bytes()});
    }
  }
  FontImage zeroWidth = good;
  // Texture coordinates are divided by the width, so zero has to be refused.
  zeroWidth.textureWidth = 0;
  cases.push_back({"texture width 0", zeroWidth.Bytes()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(font.LoadFromMemory(c.data.data(), (uint32_t)c.data.size()));
    // After each refusal the font still shows the first image: one glyph, its line height and its
    // kerning pair.
    EXPECT_EQ(1, ValidCount(font));
    EXPECT_EQ(10u, font.GetLineHeight());
    EXPECT_EQ(1u, font.GetGlyph('A').kerning.size());
  }
  EXPECT_FALSE(font.LoadFromMemory(nullptr, 100));
}

TEST_F(BitmapFontTest, VersionByteSelectsTheGlyphLayout) {
  // U+00E9 is 0xE9 in 1252; U+0416 has no 1252 byte and lands on "?".
  for (char version : {'0', '2', 'x', '1'}) {
    SCOPED_TRACE(version);
    FontImage image;
    image.version = version;
    image.glyphs = {{0x00E9, 0, 0, 0, 0, 1, 1, 5}, {0x0416, 0, 0, 1, 1, 1, 1, 7}};
    std::vector<uint8_t> bytes = image.Bytes();
    // Empties the font between versions, so the glyphs found below come from this image alone.
    font.Release();
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));
    EXPECT_TRUE(font.GetGlyph(0xE9).valid);
    // Only '1' maps the whole code through 1252; '0', '2' and the unknown 'x' share the other
    // branch. The advances 5 and 7 tell which record landed where.
    if (version == '1') {
      EXPECT_FLOAT_EQ(7, font.GetGlyph('?').xAdvance);
      EXPECT_EQ(2, ValidCount(font));
    } else {
      // Version 0 takes byte 0 alone: 0x0416 becomes code 0x16.
      EXPECT_FLOAT_EQ(7, font.GetGlyph(0x16).xAdvance);
      EXPECT_FALSE(font.GetGlyph('?').valid);
    }
  }
}

TEST_F(BitmapFontTest, NoGlyphsStillMakesTheTextureAndAReloadReplacesCorners) {
  FontImage empty;
  std::vector<uint8_t> bytes = empty.Bytes();
  ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));
  EXPECT_EQ(0, ValidCount(font));
  EXPECT_NE(nullptr, font.GetTexture());

  FontImage one;
  one.glyphs = {{'B', 0, 0, 2, 0, 2, 4, 3}};
  bytes = one.Bytes();
  ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));
  // The second load is deliberate: if corners were appended and not replaced, 'B' would have
  // eight.
  ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));
  EXPECT_EQ(4u, font.GetGlyph('B').corners.size());
  // The glyph starts at x 2, so 0.5 follows from a texture four pixels wide.
  EXPECT_FLOAT_EQ(0.5f, font.GetGlyph('B').corners[0].first);
  font.Release();
  EXPECT_FALSE(font.GetGlyph('B').valid);
  EXPECT_EQ(nullptr, font.GetTexture());
}

TEST_F(BitmapFontTest, LoadCountsTheTextureBytes) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The counter belongs to a shared manager, so the test measures the growth and not an absolute
  // value.
  UINT before = sm.GetLoadedTextureMemory();
  FontImage image;
  std::vector<uint8_t> bytes = image.Bytes();
  ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));
  EXPECT_EQ(before + GetTextureMemorySize(font.GetTexture()), sm.GetLoadedTextureMemory());
  EXPECT_FALSE(font.LoadFromFile("no-such-font.fnt"));
}

}  // namespace
