// A font for screen text: a texture with the glyph images, the metrics of the
// 256 character codes of one ANSI code page and kerning between pairs, loaded
// from the binary ".fnt" font image.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BitmapFont {
 public:
  struct Glyph {
    std::map<unsigned char, int32_t> kerning;  // by the character that follows
    bool valid = false;
    std::vector<std::pair<float, float>> corners;  // TL, TR, BR, BL texture coordinates
    float width = 0, height = 0;
    float du = 0, dv = 0;
    float xOffset = 0, yOffset = 0;
    float xAdvance = 0;
  };

  // On-disk records, little-endian.
  struct GlyphRecord {
    uint8_t character[4];
    int32_t xOffset, yOffset, x, y, width, height, xAdvance;
  };
  struct KerningPair {
    uint16_t first, second;
    int32_t amount;
  };
  static_assert(sizeof(GlyphRecord) == 32 && sizeof(KerningPair) == 8);

  BitmapFont() = default;

  bool LoadFromMemory(const void* data, uint32_t size);
  bool LoadFromFile(const char* path);
  bool LoadFromResource(const std::string& name);
  void Release();

  const Glyph& GetGlyph(unsigned char code) const;
  IDirect3DTexture9* GetTexture() const { return m_pTexture; }
  uint32_t GetLineHeight() const { return m_LineHeight; }

 private:
  IDirect3DTexture9* m_pTexture = nullptr;
  std::vector<Glyph> m_Glyphs;
  std::vector<KerningPair> m_KerningPairs;
  uint32_t m_LineHeight = 0;
};
