// A simple text drawer (a texture and a text descriptor, one string per call,
// at most 200 characters) and the solid screen rectangle used everywhere.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"

class Font {
 public:
  struct Glyph {
    float u = 0, v = 0, du = 0, dv = 0;
    float width = 0, height = 0;
    float xOffset = 0, yOffset = 0, xAdvance = 0;
  };

  static constexpr int kQuadCapacity = 200;

  // Blended solid rectangle between two corners; a null device is the state
  // manager's, and without one nothing is drawn.
  static void DrawRect(IDirect3DDevice9* device, int32_t left, int32_t top, int32_t right, int32_t bottom, float r,
                       float g, float b, float a);

  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  HRESULT InitFromResource(IDirect3DDevice9* device, int descriptorId, int textureId);
  HRESULT InitFromFile(IDirect3DDevice9* device, const char* name);
  HRESULT LoadFromResource(int descriptorId, int textureId);
  HRESULT LoadFromFile(const char* name);
  // Reads the "common" and "char" lines of a descriptor text.
  void ParseDescriptor(const char* text, size_t size);
  HRESULT CreateBuffers();
  void FillBuffers();

  void DrawText(uint32_t x, uint32_t y, const char* text);
  void DrawTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text);
  uint32_t GetTextWidth(const char* text) const;
  void SetSize(float size);
  float GetSize() const { return m_Size; }
  void SetColor(const D3DXCOLOR& color) { m_Color = color; }
  void SetBackgroundColor(const D3DXCOLOR& color) { m_BackgroundColor = color; }

  const Glyph& GetGlyph(unsigned char code) const { return m_Glyphs[code]; }
  uint32_t GetBase() const { return m_Base; }
  uint32_t GetLineHeight() const { return m_LineHeight; }
  IDirect3DTexture9* GetTexture() const { return m_pTexture; }

 private:
  void AccountTexture();

  D3DXCOLOR m_Color{1, 1, 1, 1};
  D3DXCOLOR m_BackgroundColor{0, 0, 0, 0};
  float m_Scale = 1;
  uint32_t m_TextureWidth = 0, m_TextureHeight = 0, m_Base = 0, m_LineHeight = 0;
  IDirect3DDevice9* m_pDevice = nullptr;
  IDirect3DTexture9* m_pTexture = nullptr;
  int32_t m_VertexCapacity = 4 * kQuadCapacity;
  int32_t m_IndexCount = 6 * kQuadCapacity;
  int32_t m_QuadCapacity = kQuadCapacity;
  std::shared_ptr<ManagedVertexBuffer> m_pVertexBuffer;
  std::shared_ptr<ManagedIndexBuffer> m_pIndexBuffer;
  std::vector<Glyph> m_Glyphs;
  float m_Size = 0;
};
