// Bitmap font generator: rasterises a scalable font with FreeType into the
// ".fnt" font image the player draws its text with.
//
//   fontgen <font file> <1252|1251> <output .fnt>
//
// The image holds the codes 32-126 and 192-255 of the code page, each glyph in
// a cell of the full line height whose width is its advance (8 to 35 pixels),
// so the x and y offsets are 0. The atlas is a 512 x 512 32-bit TGA, top-left
// origin, white with the coverage in alpha.
//
// Kerning pairs are stored as UTF-16 units that the reader turns into bytes
// through the ANSI code page (1252). For the Cyrillic font the units are
// therefore written as the 1252 characters whose bytes are the 1251 codes of
// the pair, so the pairs land on the right glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLineHeight = 43;
constexpr int kPixelSize = 32;
constexpr int kAtlas = 512;
constexpr int kMinWidth = 8;
constexpr int kMaxWidth = 35;
constexpr int kMinKern = -5;
constexpr int kMaxKern = 3;

// Unicode of a byte of the code page (only the codes the font carries).
uint32_t ToUnicode(int codePage, int code) {
  if (code < 128) return code;
  if (codePage == 1251) return 0x0410 + (code - 192);  // А..я
  return code;                                          // 1252: À..ÿ
}

struct Record {
  int32_t character, xOffset, yOffset, x, y, width, height, advance;
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fontgen <font file> <1252|1251> <output .fnt>\n");
    return 2;
  }
  int codePage = std::atoi(argv[2]);
  if (codePage != 1252 && codePage != 1251) {
    std::fprintf(stderr, "fontgen: code page %s not supported\n", argv[2]);
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library)) return 1;
  if (FT_New_Face(library, argv[1], 0, &face)) {
    std::fprintf(stderr, "fontgen: cannot open %s\n", argv[1]);
    FT_Done_FreeType(library);
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, kPixelSize);
  // Baseline placed so that ascender and descender share the line evenly.
  int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
  int baseline = ascender + (kLineHeight - ascender - descender) / 2;

  std::vector<int> codes;
  for (int c = 32; c <= 126; ++c) codes.push_back(c);
  for (int c = 192; c <= 255; ++c) codes.push_back(c);

  std::vector<uint8_t> alpha(kAtlas * kAtlas, 0);
  std::vector<Record> records;
  int penX = 1, penY = 0;
  for (int code : codes) {
    FT_UInt index = FT_Get_Char_Index(face, ToUnicode(codePage, code));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
      std::fprintf(stderr, "fontgen: no glyph for code %d\n", code);
      FT_Done_Face(face);
      FT_Done_FreeType(library);
      return 1;
    }
    FT_GlyphSlot g = face->glyph;
    int width = std::clamp(static_cast<int>((g->advance.x + 32) >> 6), kMinWidth, kMaxWidth);
    if (penX + width + 1 > kAtlas) {
      penX = 1;
      penY += kLineHeight + 1;
    }
    if (penY + kLineHeight > kAtlas) {
      std::fprintf(stderr, "fontgen: atlas full\n");
      return 1;
    }
    // Ink is centred in the cell when the bitmap is wider than the advance.
    int left = g->bitmap_left;
    if (left + static_cast<int>(g->bitmap.width) > width) left = std::max(0, (width - static_cast<int>(g->bitmap.width)) / 2);
    int top = baseline - g->bitmap_top;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      int y = top + static_cast<int>(row);
      if (y < 0 || y >= kLineHeight) continue;
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        int x = left + static_cast<int>(col);
        if (x < 0 || x >= width) continue;
        uint8_t v = g->bitmap.buffer[row * g->bitmap.pitch + col];
        alpha[(penY + y) * kAtlas + penX + x] = v;
      }
    }
    records.push_back({code, 0, 0, penX, penY, width, kLineHeight, width});
    penX += width + 1;
  }

  struct Pair {
    uint16_t first, second;
    int32_t amount;
  };
  std::vector<Pair> pairs;
  if (FT_HAS_KERNING(face)) {
    for (int a : codes) {
      FT_UInt ia = FT_Get_Char_Index(face, ToUnicode(codePage, a));
      for (int b : codes) {
        FT_UInt ib = FT_Get_Char_Index(face, ToUnicode(codePage, b));
        FT_Vector k;
        if (FT_Get_Kerning(face, ia, ib, FT_KERNING_DEFAULT, &k)) continue;
        int amount = static_cast<int>(std::lround(k.x / 64.0));
        if (amount == 0) continue;
        pairs.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(b), std::clamp(amount, kMinKern, kMaxKern)});
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;  // uncompressed true colour
  tga[12] = kAtlas & 0xFF, tga[13] = kAtlas >> 8;
  tga[14] = kAtlas & 0xFF, tga[15] = kAtlas >> 8;
  tga[16] = 32;
  tga[17] = 0x28;  // 8 alpha bits, top-left origin
  tga.reserve(18 + kAtlas * kAtlas * 4);
  for (uint8_t a : alpha) {
    tga.push_back(255), tga.push_back(255), tga.push_back(255), tga.push_back(a);
  }

  std::vector<uint8_t> out = {'f', 'n', 't', '0', '0', 0xCC, 0xCC, 0xCC};
  Put32(out, kLineHeight);
  Put32(out, kAtlas);
  Put32(out, kAtlas);
  Put32(out, static_cast<uint32_t>(tga.size()));
  Put32(out, static_cast<uint32_t>(records.size()));
  Put32(out, static_cast<uint32_t>(pairs.size()));
  for (const Record& r : records) {
    for (int32_t v : {r.character, r.xOffset, r.yOffset, r.x, r.y, r.width, r.height, r.advance})
      Put32(out, static_cast<uint32_t>(v));
  }
  for (const Pair& p : pairs) {
    Put16(out, p.first);
    Put16(out, p.second);
    Put32(out, static_cast<uint32_t>(p.amount));
  }
  out.insert(out.end(), tga.begin(), tga.end());

  FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[3]);
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  std::printf("fontgen: %s: %zu glyphs, %zu kerning pairs\n", argv[3], records.size(), pairs.size());
  return 0;
}
