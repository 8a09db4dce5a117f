/*
 * Turns lines of text into textured, coloured quads and draws them with one indexed call. Adding
 * text only stores lines and counts characters; the first draw, or an explicit build, sizes the
 * buffers and writes the quads, and later draws reuse them. The built flag is reset by clearing
 * alone, so text added after a build shows up only when Build is called again. Font and clip
 * rectangles are read during the build and must be set before it.
 */
#include "Graphics/CachedText.h"
#include "Graphics/OverlayStates.h"

#include <algorithm>
#include <cmath>

namespace {

DWORD PackChannel(float c) {
  if (c >= 1.0f) return 255;
  if (c <= 0.0f) return 0;
  return static_cast<DWORD>(c * 255.0f + 0.5f);
}

// Tells on which side of the rectangle a point lies: 8 left, 4 right, 2 above, 1 below, added up
// at the corners. Points on an edge count as inside. For the rectangle 0, 0, 100, 50 the point
// (120, -5) gives 4 + 2 = 6.
int Outcode(float x, float y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int code = 0;
  if (x < static_cast<float>(left))
    code = 8;
  else if (x > static_cast<float>(right))
    code = 4;
  if (y < static_cast<float>(top))
    code += 2;
  else if (y > static_cast<float>(bottom))
    code += 1;
  return code;
}

}  // namespace

// Alpha lands in the top byte, then red, green and blue: alpha 1 with red 0.5 and no green or blue
// gives 0xFF800000.
D3DCOLOR PackColor(const D3DXCOLOR& color) {
  return PackChannel(color.a) << 24 | PackChannel(color.r) << 16 | PackChannel(color.g) << 8 | PackChannel(color.b);
}

CachedText::CachedText() = default;

CachedText::~CachedText() {
  m_pVertexBuffer.reset();
  m_pIndexBuffer.reset();
}

int32_t CachedText::AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& color,
                            float scale) {
  Line line;
  line.text = text;
  // Every position within one pixel snaps to the same place: 10.2 and 10.7 both become 10.5.
  line.x = std::floor(position.x) + 0.5f;
  line.y = std::floor(position.y) + 0.5f;
  line.color = color;
  line.scale = scale;
  m_Lines.push_back(std::move(line));
  // Counts bytes, including those without a glyph, so it is an upper bound for the quads needed.
  m_TotalCharacters += static_cast<int32_t>(text.size());
  return static_cast<int32_t>(MeasureText(text.c_str(), scale));
}

void CachedText::AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                                const D3DXCOLOR& color, float scale) {
  if (!text) return;
  float lineHeight = m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) : 0.0f;
  // The alignment is the share of the text size to move back by: 0 starts at the position, 0.5
  // centres, 1 ends there. A width of 80 centred on x 200 starts at 160. The measured width
  // already contains the scale; the line height does not.
  D3DXVECTOR2 moved(position.x - MeasureText(text, scale) * alignment.x,
                    position.y - lineHeight * scale * alignment.y);
  AddText(text, moved, color, scale);
}

float CachedText::MeasureText(const char* text, float scale) const {
  if (!text || !m_pFont) return 0.0f;
  float width = 0.0f;
  for (const char* p = text; *p; ++p) {
    const BitmapFont::Glyph& g = m_pFont->GetGlyph(static_cast<unsigned char>(*p));
    if (!g.valid) continue;
    int32_t kern = 0;
    // The last character has no follower and so no kerning. An advance of 10 with kerning -1 at
    // scale 2 adds 18.
    if (p[1]) {
      auto it = g.kerning.find(static_cast<unsigned char>(p[1]));
      if (it != g.kerning.end()) kern = it->second;
    }
    width += (g.xAdvance + static_cast<float>(kern)) * scale;
  }
  return width;
}

void CachedText::CreateBuffers(int32_t characters) {
  m_pStateManager = &CDeviceStateManager::GetInstance();
  m_pDevice = m_pStateManager->GetDevice();
  if (characters < 0) characters = 0;
  m_CharacterCapacity = characters;
  m_VertexCapacity = 4 * characters;
  m_IndexCapacity = 6 * characters;
  // With no characters, buffers from an earlier call are left as they are.
  if (characters == 0) return;
  VertexBufferManager::GetInstance().CreateManagedBuffer(
      m_pVertexBuffer, static_cast<UINT>(sizeof(Vertex) * 4 * characters), Vertex::FVF,
      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
  // Six 2-byte indices per character make 12 bytes. The index pattern never depends on the text,
  // so unlike the vertices it is not dynamic.
  IndexBufferManager::GetInstance().CreateManagedBuffer(m_pIndexBuffer, static_cast<UINT>(12 * characters),
                                                        D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                                        "CachedText");
  auto* indices = static_cast<uint16_t*>(m_pIndexBuffer->GetData(true));
  // Quads past the 16-bit range are never built, so their indices stay 0.
  int32_t quads = std::min(characters, kMaxCharacters);
  for (int32_t q = 0; q < quads; ++q) {
    // Two triangles share the corners: quad 2 gets 8, 9, 10 and 10, 11, 8. The last allowed quad,
    // 16383, starts at 65532 and ends at 65535, the largest 16-bit value.
    uint16_t base = static_cast<uint16_t>(4 * q);
    uint16_t* i = indices + 6 * q;
    i[0] = base, i[1] = base + 1, i[2] = base + 2, i[3] = base + 2, i[4] = base + 3, i[5] = base;
  }
}

// The new buffers hold no geometry and the built flag is not touched, so call this before Build.
void CachedText::Reserve(int32_t characters) { CreateBuffers(characters); }

void CachedText::Build() {
  // A missing state manager means that no buffers were ever requested. The extra 1000 characters
  // save reallocation as text grows: 250 characters give a capacity of 1250, enough until the
  // total passes that.
  if (!m_pStateManager || m_TotalCharacters > m_CharacterCapacity) CreateBuffers(m_TotalCharacters + 1000);
  BuildGeometry();
  m_bBuilt = true;
}

void CachedText::BuildGeometry() {
  if (!m_pVertexBuffer) return;
  auto* vertices = static_cast<Vertex*>(m_pVertexBuffer->GetData(true));
  if (!vertices) return;
  // Text beyond the buffer (or the 16-bit index range) is cut off.
  int32_t capacity = std::min({m_CharacterCapacity, kMaxCharacters,
                               static_cast<int32_t>(m_pVertexBuffer->GetSize() / (4 * sizeof(Vertex)))});
  int32_t q = 0;
  for (const Line& line : m_Lines) {
    if (!m_pFont) break;
    D3DCOLOR color = PackColor(line.color);
    float pen = 0.0f;
    int previous = -1;
    for (unsigned char c : line.text) {
      if (q >= capacity) break;
      const BitmapFont::Glyph& g = m_pFont->GetGlyph(c);
      // A character without a glyph takes no space and does not become the previous one, so
      // kerning applies across it.
      if (!g.valid || g.corners.size() < 4) continue;
      float kern = 0.0f;
      if (previous >= 0) {
        const BitmapFont::Glyph& p = m_pFont->GetGlyph(static_cast<unsigned char>(previous));
        auto it = p.kerning.find(c);
        if (it != p.kerning.end()) kern = static_cast<float>(it->second);
      }
      previous = c;
      // With x 5.5, scale 1, advance 10, xOffset 1 and kerning -2, the first glyph starts at 6.5
      // and the second at 5.5 + 10 + 1 - 2 = 14.5; the pen then stands at 18.
      float left = line.x + (pen + g.xOffset + kern) * line.scale;
      float top = line.y + g.yOffset * line.scale;
      float right = left + g.width * line.scale;
      float bottom = top + g.height * line.scale;
      pen += kern + g.xAdvance;
      Vertex* v = vertices + 4 * q;
      v[0] = {left, top, 0.0f, 1.0f, color, g.corners[0].first, g.corners[0].second};
      v[1] = {right, top, 0.0f, 1.0f, color, g.corners[1].first, g.corners[1].second};
      v[2] = {right, bottom, 0.0f, 1.0f, color, g.corners[2].first, g.corners[2].second};
      v[3] = {left, bottom, 0.0f, 1.0f, color, g.corners[3].first, g.corners[3].second};
      // The quad is written first and tested after; a hidden one is simply overwritten by the
      // next, which keeps the visible quads contiguous for the single draw call.
      if (IsQuadVisible(v)) ++q;
    }
  }
  m_VisibleQuads = q;
}

// Quads are kept or dropped whole, never cut. Equal corner codes mean entirely inside (0) or
// entirely off one side; a quad across the edge stays only if all its corners lie in the outer
// rectangle. With clip 0 to 100 and outer -10 to 110, a quad from 95 to 105 stays and one from 95
// to 112 goes.
bool CachedText::IsQuadVisible(const Vertex* corners) const {
  if (m_ClipLeft == kNoClip) return true;
  int codes[4];
  for (int i = 0; i < 4; ++i)
    codes[i] = Outcode(corners[i].x, corners[i].y, m_ClipLeft, m_ClipTop, m_ClipRight, m_ClipBottom);
  if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3]) return codes[0] == 0;
  for (int i = 0; i < 4; ++i)
    if (Outcode(corners[i].x, corners[i].y, m_OuterLeft, m_OuterTop, m_OuterRight, m_OuterBottom) != 0)
      return false;
  return true;
}

void CachedText::Draw() {
  if (m_TotalCharacters == 0) return;
  if (!m_bBuilt) Build();
  if (!m_pStateManager || !m_pDevice || !m_pVertexBuffer || !m_pIndexBuffer || m_VisibleQuads == 0) return;
  CDeviceStateManager& sm = *m_pStateManager;
  sm.PushStates();
  // Colour and alpha are both texture times vertex colour, so the line colour tints the glyph
  // image and its alpha fades it.
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  sm.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  sm.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  sm.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  sm.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  sm.SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
  SetScreenOverlayStates(sm, true, true);
  sm.SetRenderState(D3DRS_LIGHTING, FALSE);

  m_pDevice->SetTexture(0, m_pFont ? m_pFont->GetTexture() : nullptr);
  m_pDevice->SetTexture(1, nullptr);
  m_pDevice->SetTexture(2, nullptr);
  m_pVertexBuffer->Update();
  // The stream offset already places the vertices, so the draw call uses base vertex 0; the index
  // buffer's place goes in as the start index instead.
  m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(Vertex));
  m_pIndexBuffer->Update();
  m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
  m_pDevice->SetFVF(Vertex::FVF);
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->SetPixelShader(nullptr);
  m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * m_VisibleQuads, m_pIndexBuffer->GetStartIndex(),
                                  2 * m_VisibleQuads);
  sm.PopStates();
}

// The buffers stay allocated for the next text.
void CachedText::Clear() {
  m_Lines.clear();
  m_TotalCharacters = 0;
  m_bBuilt = false;
}

void CachedText::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Affects the next build, not quads already laid out. A left value of kNoClip turns clipping
  // off.
  m_ClipLeft = left, m_ClipTop = top, m_ClipRight = right, m_ClipBottom = bottom;
}

void CachedText::SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_OuterLeft = left, m_OuterTop = top, m_OuterRight = right, m_OuterBottom = bottom;
}

const CachedText::Vertex* CachedText::GetVertices() const {
  // Passing false leaves the upload state alone, so looking at the vertices causes no new upload.
  // The first 4 x GetVisibleQuads() entries are the current ones.
  return m_pVertexBuffer ? static_cast<const Vertex*>(m_pVertexBuffer->GetData(false)) : nullptr;
}
