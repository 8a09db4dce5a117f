/*
 * Checks text layout, kerning, clipping, buffer growth and drawing of CachedText against a tiny
 * font built in memory, whose numbers are small enough to work out by hand. Strings are queued
 * with AddText, turned into quads by Build, and then either inspected as vertices or drawn and
 * read back as pixels. What is queued after a build stays out of the quads until the next one, so
 * the order of AddText, Build and Draw matters in each test. The last test swaps the hand-made
 * font for generated font files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Graphics/CachedText.h"
#include "TextHarness.h"

using qmtext::FontImage;

namespace {

// A font of two glyphs: A (advance 6) and V (advance 5), A followed by V kerned -2.
std::vector<uint8_t> KernedFont() {
  // Glyph fields run character, x offset, y offset, texture x, texture y, width, height, advance.
  // V is therefore a 4 x 6 cell at (4, 0), shifted by (1, 2), with advance 5; '#' has no offsets,
  // so its quad starts exactly at the text position.
  FontImage f;
  f.textureWidth = 16, f.textureHeight = 16;
  f.lineHeight = 8;
  f.glyphs = {{'A', 0, 0, 0, 0, 4, 8, 6}, {'V', 1, 2, 4, 0, 4, 6, 5}, {'#', 0, 0, 8, 0, 8, 8, 8}};
  f.pairs = {{'A', 'V', -2}};
  return f.Bytes();
}

// Gives each test a fresh font and a text already bound to it. Tests that need other clip
// rectangles or no font make their own CachedText.
class CachedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies need not check the
    // device or the font again.
    ASSERT_TRUE(qmtext::Device::Get().ok());
    std::vector<uint8_t> bytes = KernedFont();
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), (uint32_t)bytes.size()));
    text.SetFont(&font);
  }
  void TearDown() override { font.Release(); }
  BitmapFont font;
  CachedText text;
};

// Positions go down to a whole pixel and then up by a half: 10.7 becomes 10.5 and -0.2 becomes
// -0.5, which cutting towards zero would turn into 0.5. The width is (6 + 5 - 2) * 1.2.
TEST_F(CachedTextTest, PositionsAreRoundedToPixelCentresAndWidthsTruncated) {
  EXPECT_EQ(10, text.AddText("AV", D3DXVECTOR2(10.7f, -0.2f), D3DXCOLOR(1, 1, 1, 1), 1.2f));  // 10.8, truncated
  EXPECT_FLOAT_EQ(10.5f, text.GetLines()[0].x);
  EXPECT_FLOAT_EQ(-0.5f, text.GetLines()[0].y);
  EXPECT_EQ(2, text.GetTotalCharacters());
  // An empty string leaves the character total as it was.
  text.AddText("", D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 1);
  EXPECT_EQ(2, text.GetTotalCharacters());
}

TEST_F(CachedTextTest, KerningMovesTheFollowingGlyphAndTheMeasure) {
  // The pair is ordered: A before V is pulled together by 2, V before A is not.
  EXPECT_FLOAT_EQ(2 * (6 + 5 - 2), text.MeasureText("AV", 2));
  EXPECT_FLOAT_EQ(2 * (5 + 6), text.MeasureText("VA", 2));
  // MeasureText looks at the very next byte; the geometry at the next valid one.
  EXPECT_FLOAT_EQ(6 + 5, text.MeasureText("A\x7FV", 1));
  // Both strings hold the same visible glyphs; the second has a byte without a glyph between them.
  // V is no hex digit, so the escape ends at 7F.
  text.AddText("AV", D3DXVECTOR2(100, 50), D3DXCOLOR(1, 0, 0, 1), 2);
  text.AddText("A\x7FV", D3DXVECTOR2(100, 80), D3DXCOLOR(1, 0, 0, 1), 2);
  text.Build();
  // Two strings of two glyphs each; the invalid byte makes no quad. With four vertices to a quad,
  // V of the first string starts at v[4] and V of the second at v[12].
  ASSERT_EQ(4, text.GetVisibleQuads());
  const CachedText::Vertex* v = text.GetVertices();
  EXPECT_FLOAT_EQ(100.5f, v[0].x);
  // V: pen 6, x offset 1, kern -2, all at scale 2 -> 100.5 + 10.
  EXPECT_FLOAT_EQ(100.5f + 10, v[4].x);
  // The y offset 2 is scaled to 4. From that corner v[5] lies 4 * 2 to the right and v[6] lies 6 *
  // 2 below.
  EXPECT_FLOAT_EQ(50.5f + 4, v[4].y);
  EXPECT_FLOAT_EQ(100.5f + 10 + 8, v[5].x);
  EXPECT_FLOAT_EQ(50.5f + 4 + 12, v[6].y);
  EXPECT_FLOAT_EQ(100.5f + 10, v[12].x);  // the invalid byte leaves the A-V kerning
  EXPECT_EQ(0xFFFF0000u, v[0].color);
  // Texture coordinates are cell edges over the texture size: left 4 / 16, right (4 + 4) / 16,
  // bottom 6 / 16. Scale does not enter.
  EXPECT_FLOAT_EQ(0.25f, v[4].u);
  EXPECT_FLOAT_EQ(0.5f, v[5].u);
  EXPECT_FLOAT_EQ(6.0f / 16, v[6].v);
}

TEST_F(CachedTextTest, ClipAndOuterClipRectangles) {
  // '#' is an 8 x 8 quad; the clip rectangle is [20, 40] x [20, 40].
  struct Case {
    float x, y;
    bool outer;
    int visible;
  } cases[] = {
      {25, 25, false, 1},  // wholly inside
      {31, 31, false, 1},  // right and bottom edges at 39.5
      {36, 25, false, 0},  // crosses the right border
      {50, 25, false, 0},  // wholly outside
      {36, 25, true, 1},   // crosses by less than the outer margin
      {55, 25, true, 0},   // wholly outside, outer or not
      {15, 15, true, 1},   // crosses two borders, inside the outer one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " outer " << c.outer);
    // A new text for each case, so that an outer rectangle set by one case cannot leak into the
    // next.
    CachedText t;
    t.SetFont(&font);
    t.SetClipRect(20, 20, 40, 40);
    if (c.outer) t.SetOuterClipRect(0, 0, 60, 60);
    t.AddText("#", D3DXVECTOR2(c.x, c.y), D3DXCOLOR(1, 1, 1, 1), 1);
    t.Build();
    EXPECT_EQ(c.visible, t.GetVisibleQuads());
  }
  // Without a clip rectangle nothing is rejected, not even a quad at negative coordinates.
  CachedText none;
  none.SetFont(&font);
  none.AddText("#", D3DXVECTOR2(-100, -100), D3DXCOLOR(1, 1, 1, 1), 1);
  none.Build();
  EXPECT_EQ(1, none.GetVisibleQuads());
}

TEST_F(CachedTextTest, BuffersGrowWithHeadRoomAndTextIsCutAtTheIndexRange) {
  // A build that needs more room allocates what it needs plus 1000: 10 gives 1010. The next string
  // brings the total to 1011, one more than fits, so the capacity becomes 1011 + 1000.
  text.AddText(std::string(10, 'A'), D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 1);
  text.Build();
  EXPECT_EQ(1010, text.GetCharacterCapacity());
  text.AddText(std::string(1001, 'A'), D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 1);
  EXPECT_EQ(10, text.GetVisibleQuads());  // not drawn before the next build
  text.Build();
  EXPECT_EQ(2011, text.GetCharacterCapacity());
  EXPECT_EQ(1011, text.GetVisibleQuads());

  text.Clear();
  // More characters than kMaxCharacters: the surplus is dropped and the build still succeeds.
  text.AddText(std::string(20000, 'A'), D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 0.01f);
  text.Build();
  EXPECT_EQ(CachedText::kMaxCharacters, text.GetVisibleQuads());
}

// Covers both a missing font and a font object that was never loaded. Drawing with no quads must
// also get through a scene.
TEST_F(CachedTextTest, NoFontMeasuresAndBuildsNothing) {
  CachedText t;
  EXPECT_EQ(0, t.AddText("AV", D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 1));
  BitmapFont empty;
  t.SetFont(&empty);
  EXPECT_EQ(0, t.AddText("AV", D3DXVECTOR2(0, 0), D3DXCOLOR(1, 1, 1, 1), 1));
  t.Build();
  EXPECT_EQ(0, t.GetVisibleQuads());
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.BeginScene());
  t.Draw();
  d.EndScene();
}

TEST_F(CachedTextTest, DrawsGlyphPixelsWhereTheLayoutPutsThem) {
  qmtext::Device& d = qmtext::Device::Get();
  // The first Draw builds by itself, as no Build is called here. The quad covers 20.5 to 36.5
  // across and 30.5 to 46.5 down, so (28, 38) and (35, 45) are inside while x = 18 and x = 38 are
  // just outside.
  text.AddText("#", D3DXVECTOR2(20, 30), D3DXCOLOR(0, 1, 0, 1), 2);  // 16 x 16 at (20.5, 30.5)
  ASSERT_TRUE(d.BeginScene());
  text.Draw();
  text.AddText("#", D3DXVECTOR2(200, 30), D3DXCOLOR(1, 0, 0, 1), 1);  // queued after the build: not drawn
  text.Draw();
  d.EndScene();
  EXPECT_LE(qmtext::ColorDistance(0xFF00FF00, d.Pixel(28, 38)), 8);
  EXPECT_LE(qmtext::ColorDistance(0xFF00FF00, d.Pixel(35, 45)), 8);
  EXPECT_EQ(0xFF000000u, d.Pixel(18, 38));
  EXPECT_EQ(0xFF000000u, d.Pixel(38, 38));
  EXPECT_EQ(0xFF000000u, d.Pixel(204, 34));
}

TEST_F(CachedTextTest, GeneratedFontIsLegibleOnScreen) {
  qmtext::Device& d = qmtext::Device::Get();
  BitmapFont latin;
  ASSERT_TRUE(latin.LoadFromFile(qmtext::FontPath("NEWFONT.FNT").c_str()));
  CachedText t;
  t.SetFont(&latin);
  t.AddText("AVATAR Wolf jumps: 0123456789", D3DXVECTOR2(4, 4), D3DXCOLOR(1, 1, 1, 1), 0.5f);
  // The literal is split after E7 and DF because the following a and e are hex digits and would be
  // read as part of the escape.
  t.AddText("\xC0 la fran\xE7" "aise, Gr\xFC\xDF" "e, \xE9t\xE9", D3DXVECTOR2(4, 30), D3DXCOLOR(1, 1, 0, 1), 0.5f);
  t.AddText("Tuning.Colors.Path.r = 0.25", D3DXVECTOR2(4, 56), D3DXCOLOR(0.5f, 1, 0.5f, 1), 1.0f);
  t.AddText("small 0.35", D3DXVECTOR2(4, 110), D3DXCOLOR(1, 1, 1, 1), 0.35f);
  BitmapFont cyrillic;
  ASSERT_TRUE(cyrillic.LoadFromFile(qmtext::FontPath("RUSFONT.FNT").c_str()));
  CachedText r;
  r.SetFont(&cyrillic);
  r.AddText("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!", D3DXVECTOR2(4, 140), D3DXCOLOR(1, 1, 1, 1), 0.6f);
  ASSERT_TRUE(d.BeginScene());
  t.Draw();
  r.Draw();
  d.EndScene();
  if (const char* dir = std::getenv("QM_SCREENSHOT_DIR")) d.Screenshot(std::string(dir) + "/fonts.png");
  // Some ink on the first line, none between the lines.
  int ink = 0, gap = 0;
  // Row 14 cuts through the first line, which starts at y = 4; row 27 lies above the second, which
  // starts at 30. The gap uses the lower threshold, so fainter stray pixels count as well.
  for (int x = 0; x < 300; ++x) {
    ink += qmtext::ColorDistance(0xFF000000, d.Pixel(x, 14)) > 128;
    gap += qmtext::ColorDistance(0xFF000000, d.Pixel(x, 27)) > 64;
  }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(0, gap);
  latin.Release();
  cyrillic.Release();
}

}  // namespace
