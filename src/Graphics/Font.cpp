/*
 * Draws bitmap-font text and plain filled rectangles at pixel positions through the fixed-function
 * pipeline of Direct3D 9. Initialization creates the buffers, loads the glyph texture and its text
 * descriptor, then writes the index pattern; after that a text draw rewrites only vertices, one
 * quad per character, and issues a single draw call. Render and stage states go through the shared
 * CDeviceStateManager between PushStates and PopStates, so they are put back afterwards. Streams,
 * indices, textures, shader and FVF are set directly on the device and stay as the draw left them.
 */
#include "Graphics/Font.h"

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Graphics/CachedText.h"
#include "Graphics/OverlayStates.h"

namespace {

// The members must keep the order that the FVF code implies, position then diffuse color. The size
// is asserted because sizeof is used as the stream stride.
struct RectVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
static_assert(sizeof(RectVertex) == 20);
constexpr DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Adds one texture coordinate pair after the color, as D3DFVF_TEX1 expects: 16 + 4 + 8 = 28 bytes.
struct TextVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(TextVertex) == 28);
constexpr DWORD kTextFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Shared by every caller for the rest of the run.
std::shared_ptr<ManagedVertexBuffer>* g_pRectVertices = nullptr;
std::shared_ptr<ManagedIndexBuffer>* g_pRectIndices = nullptr;

}  // namespace

void Font::DrawRect(IDirect3DDevice9* device, int32_t left, int32_t top, int32_t right, int32_t bottom, float r,
                    float g, float b, float a) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // A null device falls back to the manager's; if that is null too, nothing is drawn.
  if (!device) device = sm.GetDevice();
  if (!device) return;
  static std::shared_ptr<ManagedVertexBuffer> vertices;
  static std::shared_ptr<ManagedIndexBuffer> indices;
  // Made at the first call, and again when the managers were replaced.
  if (!vertices || !vertices->GetInfo())
    VertexBufferManager::GetInstance().CreateManagedBuffer(vertices, 4 * sizeof(RectVertex), kRectFVF,
                                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                           false, "Font::DrawRect");
  if (!indices || !indices->GetInfo()) {
    IndexBufferManager::GetInstance().CreateManagedBuffer(indices, 12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                          D3DPOOL_DEFAULT, false, "Font::DrawRect");
    // Two triangles share the edge between corners 1 and 2. With the corners ordered top left, top
    // right, bottom left, bottom right, both wind clockwise on screen, so culling treats them
    // alike.
    static const uint16_t kPattern[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(indices->GetData(true), kPattern, sizeof kPattern);
  }
  g_pRectVertices = &vertices;
  g_pRectIndices = &indices;
  ManagedVertexBuffer& vb = **g_pRectVertices;
  ManagedIndexBuffer& ib = **g_pRectIndices;
  D3DCOLOR color = PackColor(D3DXCOLOR(r, g, b, a));
  auto* v = static_cast<RectVertex*>(vb.GetData(true));
  float l = static_cast<float>(left), t = static_cast<float>(top);
  float rr = static_cast<float>(right), bb = static_cast<float>(bottom);
  // The positions are already in screen pixels; an rhw of 1 keeps them free of any perspective
  // effect.
  v[0] = {l, t, 0, 1, color};
  v[1] = {rr, t, 0, 1, color};
  v[2] = {l, bb, 0, 1, color};
  v[3] = {rr, bb, 0, 1, color};

  // Must precede the cached state changes below, since their old values are recorded in the level
  // opened here.
  sm.PushStates();
  vb.Update();
  device->SetStreamSource(0, vb.GetBuffer(), vb.GetOffset(), sizeof(RectVertex));
  ib.Update();
  device->SetIndices(ib.GetBuffer());
  // A null vertex shader selects the fixed-function pipeline, which the pretransformed vertices
  // need.
  device->SetVertexShader(nullptr);
  device->SetFVF(kRectFVF);
  for (DWORD stage = 0; stage < 3; ++stage) device->SetTexture(stage, nullptr);
  // Color and alpha are both taken from the vertex alone, so the rectangle needs no texture.
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  SetScreenOverlayStates(sm, false, true);
  // The base vertex is 0 because the stream offset already points at the first vertex. SetIndices
  // takes no offset, so the place in the index buffer is given here as the start index.
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, ib.GetStartIndex(), 2);
  sm.PopStates();
}

// One glyph for each byte value, so a lookup by unsigned char stays in range.
Font::Font() : m_Glyphs(256) {}

Font::~Font() {
  if (m_pTexture) m_pTexture->Release();
}

// The font loads its texture directly through D3DX and not through the manager's counting
// creators, so it has to report the bytes itself.
void Font::AccountTexture() {
  if (m_pTexture) CDeviceStateManager::GetInstance().AddLoadedTextureBytes(GetTextureMemorySize(m_pTexture));
}

// Stops at the first failing step and returns its code. The device is stored first because loading
// refuses to run without it.
HRESULT Font::InitFromResource(IDirect3DDevice9* device, int descriptorId, int textureId) {
  m_pDevice = device;
  HRESULT hr = CreateBuffers();
  if (FAILED(hr)) return hr;
  hr = LoadFromResource(descriptorId, textureId);
  if (FAILED(hr)) return hr;
  FillBuffers();
  return S_OK;
}

HRESULT Font::InitFromFile(IDirect3DDevice9* device, const char* name) {
  m_pDevice = device;
  HRESULT hr = CreateBuffers();
  if (FAILED(hr)) return hr;
  hr = LoadFromFile(name);
  if (FAILED(hr)) return hr;
  FillBuffers();
  return S_OK;
}

HRESULT Font::LoadFromResource(int descriptorId, int textureId) {
  if (!m_pDevice) return E_FAIL;
  IDirect3DTexture9* texture = nullptr;
  // The managed pool lets Direct3D restore the texture after a device reset. D3DX may scale the
  // image up to power-of-two sides, which does no harm as glyph coordinates are fractions of the
  // size named in the descriptor.
  HRESULT hr = D3DXCreateTextureFromResourceExA(m_pDevice, nullptr, MAKEINTRESOURCEA(textureId), D3DX_DEFAULT,
                                                D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
  if (FAILED(hr)) return hr;
  // The old texture is released only once the new one exists, so a failed load keeps it. From here
  // on the new one stays, even if the descriptor is then not found.
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = texture;
  AccountTexture();
  HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(descriptorId), RT_RCDATA);
  if (!info) return E_FAIL;
  DWORD size = SizeofResource(nullptr, info);
  HGLOBAL handle = LoadResource(nullptr, info);
  const char* data = handle ? static_cast<const char*>(LockResource(handle)) : nullptr;
  if (!data) return E_FAIL;
  // Resource data has no terminating zero, so its size goes along.
  ParseDescriptor(data, size);
  FreeResource(handle);
  return S_OK;
}

// The name comes without an extension: the image is read from name.tga and the descriptor from
// name.fnt.
HRESULT Font::LoadFromFile(const char* name) {
  if (!m_pDevice || !name) return E_FAIL;
  std::string base(name);
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileExA(m_pDevice, (base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, &texture);
  if (FAILED(hr)) return hr;
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = texture;
  AccountTexture();
  FILE* f = std::fopen((base + ".fnt").c_str(), "rb");
  if (!f) return E_FAIL;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  ParseDescriptor(text.data(), text.size());
  return S_OK;
}

// Reads the text form of a font descriptor line by line and ignores lines it does not know. Each
// line is copied into a string, which gives sscanf the terminating zero the input may lack.
void Font::ParseDescriptor(const char* text, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    // A line longer than the line buffer is cut at 1023 characters.
    std::string line(text + pos, std::min<size_t>(end - pos, 1023));
    pos = end + 1;
    if (line.compare(0, 4, "comm") == 0) {
      unsigned lineHeight, base, w, h;
      int pages;
      // A space in the pattern matches any run of blanks, so padded columns are accepted, but the
      // fields must come in this order.
      if (std::sscanf(line.c_str(), "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight, &base,
                      &w, &h, &pages) == 5) {
        m_LineHeight = lineHeight, m_Base = base, m_TextureWidth = w, m_TextureHeight = h;
        // This value is the one that stays: a base of 26 gives m_Base 20 and m_Size 20. SetSize
        // later divides by it.
        m_Base = base - 6;
        m_Size = static_cast<float>(m_Base);
      }
    } else if (line.compare(0, 4, "char") == 0) {
      int id, x, y, width, height, xo, yo, xa, page;
      // A "chars count" line also passes the prefix test, but it fails on "id=" here and is
      // skipped.
      if (std::sscanf(line.c_str(), "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i",
                      &id, &x, &y, &width, &height, &xo, &yo, &xa, &page) != 9)
        continue;
      // Before the "common" line the texture size is unknown: such lines are skipped.
      if (id < 0 || id > 255 || m_TextureWidth == 0 || m_TextureHeight == 0) continue;
      Glyph& g = m_Glyphs[id];
      float tw = static_cast<float>(m_TextureWidth), th = static_cast<float>(m_TextureHeight);
      // Pixel positions become fractions of the texture: x = 64 and width 16 in a texture 256 wide
      // give u = 0.25 and du = 0.0625.
      g.u = x / tw, g.v = y / th, g.du = width / tw, g.dv = height / th;
      g.width = static_cast<float>(width), g.height = static_cast<float>(height);
      // Lifts every glyph by 7 pixels: a yoffset of 10 is stored as 3.
      g.xOffset = static_cast<float>(xo), g.yOffset = static_cast<float>(yo - 7);
      g.xAdvance = static_cast<float>(xa);
    }
  }
}

HRESULT Font::CreateBuffers() {
  VertexBufferManager::GetInstance().CreateManagedBuffer(m_pVertexBuffer, m_VertexCapacity * sizeof(TextVertex),
                                                         kTextFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                         D3DPOOL_DEFAULT, true, "Font");
  IndexBufferManager::GetInstance().CreateManagedBuffer(m_pIndexBuffer, m_IndexCount * 2, D3DFMT_INDEX16,
                                                        D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
  // Success is judged by the two pointers.
  return m_pVertexBuffer && m_pIndexBuffer ? S_OK : E_FAIL;
}

// The indices written here are final, since drawing only changes vertices. The vertices get
// placeholder values with the current color.
void Font::FillBuffers() {
  if (!m_pVertexBuffer || !m_pIndexBuffer) return;
  D3DCOLOR color = PackColor(m_Color);
  auto* v = static_cast<TextVertex*>(m_pVertexBuffer->GetData(true));
  for (int i = 0; i < m_VertexCapacity; ++i) v[i] = {0, 0, 0, 1, color, 0, 0};
  auto* idx = static_cast<uint16_t*>(m_pIndexBuffer->GetData(true));
  for (int q = 0; q < m_QuadCapacity; ++q) {
    // Each quad owns four vertices: quad 1 uses 4, 5, 6 and 5, 7, 6. The indices are 16 bits wide,
    // so the quad capacity must stay at or below 16384.
    uint16_t b = static_cast<uint16_t>(4 * q);
    uint16_t* i = idx + 6 * q;
    i[0] = b, i[1] = b + 1, i[2] = b + 2, i[3] = b + 1, i[4] = b + 3, i[5] = b + 2;
  }
}

// Takes x and y as the top left of the line. All bytes go on that one line; a newline is looked up
// as a glyph like any other byte.
void Font::DrawText(uint32_t x, uint32_t y, const char* text) {
  if (!text || !m_pDevice || !m_pVertexBuffer || !m_pIndexBuffer) return;
  // The background goes first so that the text lies over it. It reaches 2 pixels past the text on
  // the left and right and 1 pixel above and below.
  if (m_BackgroundColor.a > 1e-6f)
    DrawRect(m_pDevice, static_cast<int32_t>(x) - 2, static_cast<int32_t>(y) - 1,
             static_cast<int32_t>(x + GetTextWidth(text)) + 2, static_cast<int32_t>(y + m_Size + 1),
             m_BackgroundColor.r, m_BackgroundColor.g, m_BackgroundColor.b, m_BackgroundColor.a);
  // The buffers hold 200 quads: longer text is cut there.
  int count = static_cast<int>(std::min<size_t>(std::strlen(text), m_QuadCapacity));
  if (count == 0) return;
  D3DCOLOR color = PackColor(m_Color);
  auto* v = static_cast<TextVertex*>(m_pVertexBuffer->GetData(true));
  float pen = static_cast<float>(x), top = static_cast<float>(y);
  for (int i = 0; i < count; ++i) {
    // Without the cast, bytes from 128 up could become negative indices where char is signed.
    const Glyph& g = m_Glyphs[static_cast<unsigned char>(text[i])];
    // With pen 100, xOffset 2, width 10 and scale 1.5, the quad runs from 103 to 118.
    float l = pen + g.xOffset * m_Scale, r = pen + (g.xOffset + g.width) * m_Scale;
    float t = top + g.yOffset * m_Scale, b = top + (g.yOffset + g.height) * m_Scale;
    TextVertex* q = v + 4 * i;
    q[0] = {l, t, 0, 1, color, g.u, g.v};
    q[1] = {r, t, 0, 1, color, g.u + g.du, g.v};
    q[2] = {l, b, 0, 1, color, g.u, g.v + g.dv};
    q[3] = {r, b, 0, 1, color, g.u + g.du, g.v + g.dv};
    pen += g.xAdvance * m_Scale;
  }
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.PushStates();
  m_pVertexBuffer->Update();
  m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(TextVertex));
  m_pIndexBuffer->Update();
  m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->SetFVF(kTextFVF);
  m_pDevice->SetTexture(0, m_pTexture);
  m_pDevice->SetTexture(1, nullptr);
  m_pDevice->SetTexture(2, nullptr);
  // Texture and vertex color are multiplied, so m_Color tints the glyphs and its alpha fades them.
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  SetScreenOverlayStates(sm, true, true);
  // Set after the overlay states so that these two values stand. When alpha testing is on, they
  // drop pixels with alpha 0.
  sm.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  sm.SetRenderState(D3DRS_ALPHAREF, 0);
  // Each character takes 4 vertices and 2 triangles: 10 characters draw 40 vertices and 20
  // triangles.
  m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * count, m_pIndexBuffer->GetStartIndex(), 2 * count);
  sm.PopStates();
}

// The factors say how much of the text lies before the point: 0 starts at x, 0.5 centers and 1
// ends there. With x = 400, width 100 and alignX 0.5 the text starts at 350. The shifted position
// must not be negative, as it is converted to unsigned.
void Font::DrawTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text) {
  DrawText(static_cast<uint32_t>(x - GetTextWidth(text) * alignX), static_cast<uint32_t>(y - alignY * m_Size), text);
}

uint32_t Font::GetTextWidth(const char* text) const {
  if (!text) return 0;
  int w = 0;
  // Advances are read from the descriptor as whole numbers, so this cast loses nothing. Only the
  // scaled total is cut: 33 at scale 1.5 gives 49.
  for (const char* p = text; *p; ++p) w = static_cast<int>(w + m_Glyphs[static_cast<unsigned char>(*p)].xAdvance);
  return static_cast<uint32_t>(w * m_Scale);
}

// Scales relative to m_Base: with m_Base 20, a size of 30 gives scale 1.5. Call it after loading,
// because parsing a descriptor sets m_Size again without touching m_Scale.
void Font::SetSize(float size) {
  m_Size = size;
  // No descriptor yet: keep the scale rather than divide by zero.
  if (m_Base != 0) m_Scale = size / static_cast<float>(m_Base);
}
