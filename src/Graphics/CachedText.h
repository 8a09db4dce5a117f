// Lines of screen text laid out once into textured quads of one vertex
// buffer, with kerning and clipping, and drawn with one call until cleared.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BitmapFont.h"
#include "Graphics/BufferManager.h"

// Holds text from AddText until Clear. Set the font and clip rectangles, add lines, then call
// Draw, which builds on first use.
class CachedText {
 public:
  struct Line {
    std::string text;
    // Top-left origin, already snapped by AddText.
    float x = 0, y = 0;
    D3DXCOLOR color;
    float scale = 1;
  };

  // Field order must match the FVF: position with rhw, diffuse colour, one texture coordinate
  // pair. That is 16 + 4 + 8 = 28 bytes, also the stream stride.
  struct Vertex {
    static constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 28);

  // 16-bit indices address at most this many quads.
  static constexpr int kMaxCharacters = 16384;
  static constexpr int kNoClip = INT32_MIN;

  CachedText();
  ~CachedText();
  CachedText(const CachedText&) = delete;
  CachedText& operator=(const CachedText&) = delete;

  // The font is borrowed and must outlive its use here. Layout uses it at build time, while the
  // texture is fetched at each draw, so build again after changing it.
  void SetFont(BitmapFont* font) { m_pFont = font; }
  BitmapFont* GetFont() const { return m_pFont; }

  int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& color, float scale);
  void AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                      const D3DXCOLOR& color, float scale);
  float MeasureText(const char* text, float scale) const;

  void Build();
  void Draw();
  void Clear();
  void Reserve(int32_t characters);
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Takes effect at the next draw without a rebuild.
  void DisableFiltering() { m_bLinearFiltering = false; }

  // Inspection.
  const std::vector<Line>& GetLines() const { return m_Lines; }
  int32_t GetTotalCharacters() const { return m_TotalCharacters; }
  int32_t GetCharacterCapacity() const { return m_CharacterCapacity; }
  int32_t GetVisibleQuads() const { return m_VisibleQuads; }
  bool IsBuilt() const { return m_bBuilt; }
  const Vertex* GetVertices() const;

 private:
  void CreateBuffers(int32_t characters);
  void BuildGeometry();
  bool IsQuadVisible(const Vertex* corners) const;

  std::vector<Line> m_Lines;
  std::shared_ptr<ManagedVertexBuffer> m_pVertexBuffer;
  std::shared_ptr<ManagedIndexBuffer> m_pIndexBuffer;
  IDirect3DDevice9* m_pDevice = nullptr;
  // Null until buffers are first requested, which Build uses as its test.
  CDeviceStateManager* m_pStateManager = nullptr;
  int32_t m_VertexCapacity = 0;
  int32_t m_IndexCapacity = 0;
  int32_t m_CharacterCapacity = 0;
  BitmapFont* m_pFont = nullptr;
  int32_t m_TotalCharacters = 0;
  bool m_bBuilt = false;
  // Set by the build; the draw call covers just this many quads.
  int32_t m_VisibleQuads = 0;
  int32_t m_ClipLeft = kNoClip, m_ClipRight = kNoClip, m_ClipTop = kNoClip, m_ClipBottom = kNoClip;
  // While unset, quads that cross the clip edge are dropped, because positions right of kNoClip
  // count as outside.
  int32_t m_OuterLeft = kNoClip, m_OuterTop = kNoClip, m_OuterRight = kNoClip, m_OuterBottom = kNoClip;
  bool m_bLinearFiltering = true;
};

// D3DXCOLOR to D3DCOLOR: 1 and above give 255, 0 and below 0, else c x 255 + 0.5.
D3DCOLOR PackColor(const D3DXCOLOR& color);
