/*
 * Checks the rectangle helper, the descriptor parser and the text drawing of Font. The rectangle
 * tests draw on the shared device and read pixels back, while the parser test feeds descriptor
 * text straight in and needs no device. The first test depends on running before anything has
 * called Device::Get, because that call binds a device to the state manager for the rest of the
 * program.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Graphics/Font.h"
#include "TextHarness.h"

namespace {

TEST(FontRect, WithoutAnyDeviceDrawsNothingAndMakesNoBuffers) {
  // Runs first in this program: the state manager has no device yet.
  ASSERT_EQ(nullptr, CDeviceStateManager::GetInstance().GetDevice());
  Font::DrawRect(nullptr, 0, 0, 10, 10, 1, 1, 1, 1);
  // PeekInstance looks without creating, so the check itself does not bring the manager to life.
  EXPECT_EQ(nullptr, VertexBufferManager::PeekInstance());
}

TEST(FontRect, BlendsTheAreaBetweenTheCornersEitherWayRound) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  // The forward round passes a null device and must fall back on the state manager's; the reversed
  // round passes the device and swaps the corners.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    d.Clear(0xFFFFFFFF);
    ASSERT_TRUE(d.BeginScene());
    if (reversed)
      Font::DrawRect(d.device, 110, 40, 10, 20, 0, 0, 0, 0.5f);
    else
      Font::DrawRect(nullptr, 10, 20, 110, 40, 0, 0, 0, 0.5f);
    d.EndScene();
    // One read-back serves all six samples; Pixel would copy the whole back buffer for each.
    std::vector<uint32_t> px = d.Read();
    auto at = [&](int x, int y) { return px[(size_t)y * d.width + x]; };
    // Black at alpha 0.5 over white gives about 0x80 per channel. The area includes its left and
    // top edges and stops before 110 and 40, so columns 10 to 109 and rows 20 to 39 are blended.
    EXPECT_LE(qmtext::ColorDistance(0xFF808080, at(10, 20)), 2);
    EXPECT_LE(qmtext::ColorDistance(0xFF808080, at(109, 39)), 2);
    EXPECT_EQ(0xFFFFFFFFu, at(9, 30));
    EXPECT_EQ(0xFFFFFFFFu, at(110, 30));
    EXPECT_EQ(0xFFFFFFFFu, at(50, 19));
    EXPECT_EQ(0xFFFFFFFFu, at(50, 40));
  }
}

TEST(FontRect, DrawsAgainAfterTheBufferManagersWereReplaced) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  for (int round = 0; round < 2; ++round) {
    d.Clear();
    ASSERT_TRUE(d.BeginScene());
    Font::DrawRect(nullptr, 0, 0, 8, 8, 1, 1, 1, 1);
    d.EndScene();
    EXPECT_EQ(0xFFFFFFFFu, d.Pixel(4, 4)) << round;
    // Dropping both managers makes the second round start without the buffers of the first; a
    // pointer kept from round 0 would be stale.
    VertexBufferManager::DeleteInstance();
    IndexBufferManager::DeleteInstance();
  }
}

// Texture coordinates are divided by scaleW and scaleH, which is why a char line ahead of the
// common line cannot be used. The line for 67 lacks its offsets and advance and is skipped too.
// Skipped glyphs read back with advance 0.
TEST(FontDescriptor, ReadsCommonAndCharLines) {
  Font font;
  std::string text =
      "info face=x\n"
      "char id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7 page=0\n"  // before common: skipped
      "common lineHeight=40 base=30 scaleW=256 scaleH=128 pages=1\n"
      "char id=66 x=32 y=64 width=8 height=16 xoffset=1 yoffset=10 xadvance=9 page=0\n"
      "char id=300 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 page=0\n"
      "char id=67 x=0 y=0 width=1 height=1\n"
      "char id=68 x=4 y=4 width=4 height=4 xoffset=0 yoffset=0 xadvance=4 page=0";
  font.ParseDescriptor(text.data(), text.size());
  EXPECT_EQ(24u, font.GetBase());
  EXPECT_FLOAT_EQ(24, font.GetSize());
  EXPECT_EQ(40u, font.GetLineHeight());
  const Font::Glyph& b = font.GetGlyph('B');
  EXPECT_FLOAT_EQ(32.0f / 256, b.u);
  EXPECT_FLOAT_EQ(64.0f / 128, b.v);
  EXPECT_FLOAT_EQ(8.0f / 256, b.du);
  EXPECT_FLOAT_EQ(3, b.yOffset);
  EXPECT_FLOAT_EQ(9, b.xAdvance);
  EXPECT_FLOAT_EQ(0, font.GetGlyph('A').xAdvance);
  EXPECT_FLOAT_EQ(0, font.GetGlyph('C').xAdvance);
  EXPECT_FLOAT_EQ(4, font.GetGlyph('D').xAdvance);  // the last line needs no line feed
  EXPECT_EQ(9u + 9u, font.GetTextWidth("BB"));
  // Width scales with size over base: at 24 two B's take 18, at 48 twice that.
  font.SetSize(48);
  EXPECT_EQ(36u, font.GetTextWidth("BB"));
}

TEST(FontText, DrawsAtMostTheCharactersItsBuffersHold) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  std::string dir = std::string(QM_FONT_DIR);
  Font font;
  // No texture file: the load fails but the buffers exist.
  EXPECT_TRUE(FAILED(font.InitFromFile(d.device, (dir + "/missing").c_str())));
  std::string text = "common lineHeight=10 base=16 scaleW=16 scaleH=16 pages=1\n"
                     "char id=35 x=0 y=0 width=4 height=4 xoffset=0 yoffset=7 xadvance=4 page=0\n";
  font.ParseDescriptor(text.data(), text.size());
  font.FillBuffers();
  font.SetColor(D3DXCOLOR(0, 0, 1, 1));
  font.SetBackgroundColor(D3DXCOLOR(1, 0, 0, 1));
  ASSERT_TRUE(d.BeginScene());
  // At 4 units each, 500 characters are much wider than the 512-pixel target, so the background
  // must still be there at x = 500. The sample at x = 9 shows that it also reaches left of the
  // text position.
  font.DrawText(10, 100, std::string(500, '#').c_str());
  d.EndScene();
  // The background spans the whole text; no crash past the 200th quad.
  EXPECT_LE(qmtext::ColorDistance(0xFFFF0000, d.Pixel(9, 106)), 2);
  EXPECT_LE(qmtext::ColorDistance(0xFFFF0000, d.Pixel(500, 106)), 2);
}

}  // namespace
