/*
 * Parses a binary font image into 256 glyph slots, each with its own kerning map, and creates the
 * texture that holds the glyph pictures. Loading from a path or an embedded resource just fetches
 * the bytes and hands them to the memory loader, which checks the sizes, then fills the metrics,
 * the kerning and last the texture. Lookups by character code fall back to a shared invalid glyph
 * while nothing is loaded.
 */
#include "Graphics/BitmapFont.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Graphics/DeviceStateManager.h"

namespace {

constexpr uint32_t kHeaderSize = 32;

// The top byte is widened to unsigned before the shift, because 128 or more shifted by 24 would
// not fit a signed int. Hex bytes 20 01 00 00 give 0x120, or 288.
uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// One UTF-16 unit to one byte of the ANSI code page (its default character
// when the page has none).
unsigned char ToAnsi(uint16_t unit) {
  WCHAR wide = static_cast<WCHAR>(unit);
  char byte = '?';
  if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &byte, 1, nullptr, nullptr) != 1) byte = '?';
  return static_cast<unsigned char>(byte);
}

const BitmapFont::Glyph kNoGlyph;

}  // namespace

bool BitmapFont::LoadFromMemory(const void* data, uint32_t size) {
  if (!data || size < kHeaderSize) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (std::memcmp(bytes, "fnt0", 4) != 0) return false;
  int version = (bytes[4] >= '0' && bytes[4] <= '9') ? bytes[4] - '0' : 0;
  uint32_t lineHeight = ReadU32(bytes + 8);
  int32_t textureWidth = static_cast<int32_t>(ReadU32(bytes + 12));
  int32_t textureHeight = static_cast<int32_t>(ReadU32(bytes + 16));
  uint32_t imageSize = ReadU32(bytes + 20);
  uint32_t glyphCount = ReadU32(bytes + 24);
  uint32_t pairCount = ReadU32(bytes + 28);

  // The file may come from the current folder: every range must lie inside
  // the data before anything is copied.
  uint64_t glyphBytes = (uint64_t)glyphCount * sizeof(GlyphRecord);
  uint64_t pairBytes = (uint64_t)pairCount * sizeof(KerningPair);
  // Summed in 64 bits so that huge counts cannot wrap past the check. Two glyphs, one pair and a
  // 100-byte image need 32 + 64 + 8 + 100 = 204 bytes.
  uint64_t needed = kHeaderSize + glyphBytes + pairBytes + imageSize;
  if (needed > size) return false;
  if (textureWidth <= 0 || textureHeight <= 0) return false;

  m_LineHeight = lineHeight;
  std::vector<GlyphRecord> records(glyphCount);
  if (glyphCount) std::memcpy(records.data(), bytes + kHeaderSize, glyphBytes);
  // Version 1 stores a UTF-16 unit in the first two bytes; for other versions the first byte is
  // taken as the code directly. That byte alone is the index below.
  if (version == 1) {
    for (GlyphRecord& r : records) {
      uint16_t unit = static_cast<uint16_t>(r.character[0] | r.character[1] << 8);
      r.character[0] = ToAnsi(unit);
    }
  }

  m_Glyphs.resize(256);
  float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
  for (const GlyphRecord& r : records) {
    Glyph& g = m_Glyphs[r.character[0]];
    // Texels become fractions of the texture: on a width of 256, x 32 and width 16 give left
    // 0.125, du 0.0625 and right 0.1875.
    g.du = r.width / tw;
    g.dv = r.height / th;
    g.width = static_cast<float>(r.width);
    g.height = static_cast<float>(r.height);
    float left = r.x / tw, top = r.y / th;
    float right = left + g.du, bottom = top + g.dv;
    g.corners.clear();  // a reload replaces the corners instead of appending
    g.corners.push_back({left, top});
    g.corners.push_back({right, top});
    g.corners.push_back({right, bottom});
    g.corners.push_back({left, bottom});
    g.xOffset = static_cast<float>(r.xOffset);
    g.yOffset = static_cast<float>(r.yOffset);
    g.xAdvance = static_cast<float>(r.xAdvance);
    g.valid = true;
  }

  m_KerningPairs.resize(pairCount);
  if (pairCount) std::memcpy(m_KerningPairs.data(), bytes + kHeaderSize + glyphBytes, pairBytes);
  // Kerning hangs on the first character and is keyed by the second; a repeated pair keeps the
  // last amount.
  for (const KerningPair& p : m_KerningPairs) m_Glyphs[ToAnsi(p.first)].kerning[ToAnsi(p.second)] = p.amount;

  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  IDirect3DDevice9* device = manager.GetDevice();
  if (!device) return false;
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
      device, bytes + kHeaderSize + glyphBytes + pairBytes, imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr,
      nullptr, &texture);
  if (FAILED(hr) || !texture) return false;
  // The old texture is let go after its replacement exists, so a failed creation keeps it.
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = texture;
  manager.AddLoadedTextureBytes(GetTextureMemorySize(texture));
  return true;
}

bool BitmapFont::LoadFromFile(const char* path) {
  if (!path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    data.insert(data.end(), chunk, chunk + n);
    if (data.size() > 0xFFFFFFFFu) break;
  }
  std::fclose(f);
  if (data.size() > 0xFFFFFFFFu) return false;
  return LoadFromMemory(data.data(), static_cast<uint32_t>(data.size()));
}

bool BitmapFont::LoadFromResource(const std::string& name) {
  HRSRC info = FindResourceA(nullptr, name.c_str(), RT_RCDATA);
  if (!info) return false;
  DWORD size = SizeofResource(nullptr, info);
  HGLOBAL handle = LoadResource(nullptr, info);
  if (!handle) return false;
  const void* data = LockResource(handle);
  bool ok = data && LoadFromMemory(data, size);
  // Metrics and pixels have been copied by now, so the font keeps no pointer into the resource.
  FreeResource(handle);
  return ok;
}

void BitmapFont::Release() {
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  m_Glyphs.clear();
  m_KerningPairs.clear();
}

// An empty table, before loading or after Release, yields the invalid glyph, so callers test its
// valid flag.
const BitmapFont::Glyph& BitmapFont::GetGlyph(unsigned char code) const {
  return code < m_Glyphs.size() ? m_Glyphs[code] : kNoGlyph;
}
