/*
 * Collects debug lines, triangles, texts, graphs and timed console lines in one lazily created
 * object and draws them together. The Add methods append to vertex lists or text caches, while
 * immediate texts skip the queues and are drawn on the spot. Render brackets its state changes
 * with PushStates and PopStates and draws lines, triangles, 3D texts, the console background and
 * the queued 2D texts, in that order. It leaves the queues filled, so Clear has to run between
 * frames or old content is drawn again. Console lines and graph histories outlive Clear.
 */
#include "Graphics/DebugInfo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Graphics/DXUtil.h"
#include "Utils/Log.h"

namespace {

CDebugInfo* g_pDebugInfo = nullptr;

// Frees the overlay during static destruction if DeleteInstance has not done so; after
// DeleteInstance the pointer is null and the delete does nothing.
struct DeleteAtExit {
  ~DeleteAtExit() {
    delete g_pDebugInfo;
    g_pDebugInfo = nullptr;
  }
} g_DeleteAtExit;

// Formatting buffers shared by the console and the messages.
char g_ConsoleBuffer[2048];
char g_MessageBuffer[2048];

// A null format counts as an empty one, and vsnprintf terminates the text even when it cuts it
// off.
void Format(char* buffer, const char* format, va_list args) {
  // At most 2046 characters are kept.
  std::vsnprintf(buffer, 2047, format ? format : "", args);
}

}  // namespace

CDebugInfo& CDebugInfo::GetInstance() {
  // After DeleteInstance the next call builds a fresh, empty overlay, so references taken before
  // it must not be used any more.
  if (!g_pDebugInfo) g_pDebugInfo = new CDebugInfo;
  return *g_pDebugInfo;
}

void CDebugInfo::DeleteInstance() {
  delete g_pDebugInfo;
  g_pDebugInfo = nullptr;
}

CDebugInfo::CDebugInfo()
    : m_pStateManager(&CDeviceStateManager::GetInstance()), m_Timer(GetGlobalTimer(), 1.0f, 0.0f) {
  // No font files ship beside the program here: the generated font the
  // program embeds serves when neither file is in the current folder.
  if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt") &&
      !m_Font.LoadFromResource("newfont.fnt"))
    LogPrintf(g_Log, "CDebugInfo: FAILED to find any fonts\n");
  for (CachedText* t : {&m_Text, &m_ImmediateText, &m_Text3D}) {
    t->SetFont(&m_Font);
    t->DisableFiltering();
  }
}

CDebugInfo::~CDebugInfo() { m_Font.Release(); }

void CDebugInfo::AddLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXCOLOR& color) {
  D3DCOLOR c = PackColor(color);
  // AddVertex returns the new vertex's index, which goes straight into the index list: the first
  // line gets 0 and 1, the second 2 and 3. Ends are not shared between lines.
  m_Lines.AddIndex(m_Lines.AddVertex({a.x, a.y, a.z, c}));
  m_Lines.AddIndex(m_Lines.AddVertex({b.x, b.y, b.z, c}));
}

void CDebugInfo::AddLine2D(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXCOLOR& color) {
  D3DCOLOR c = PackColor(color);
  // These vertices are already in screen pixels. An rhw of 1 and z of 0 place them, untransformed,
  // at the near end of the depth range.
  m_ScreenLines.AddIndex(m_ScreenLines.AddVertex({a.x, a.y, 0.0f, 1.0f, c}));
  m_ScreenLines.AddIndex(m_ScreenLines.AddVertex({b.x, b.y, 0.0f, 1.0f, c}));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             const D3DXCOLOR& color) {
  D3DCOLOR packed = PackColor(color);
  for (const D3DXVECTOR3* p : {&a, &b, &c}) m_Triangles.AddIndex(m_Triangles.AddVertex({p->x, p->y, p->z, packed}));
}

void CDebugInfo::AddText(uint32_t x, uint32_t y, const char* text, const D3DXCOLOR& color, bool immediate) {
  if (!text) return;
  D3DXVECTOR2 position(static_cast<float>(x), static_cast<float>(y));
  if (!immediate) {
    m_Text.AddText(text, position, color, 1.0f);
    return;
  }
  // The immediate text has a cache of its own, emptied first, so drawing it neither draws nor
  // drops the texts queued in m_Text.
  m_ImmediateText.Clear();
  m_ImmediateText.AddText(text, position, color, 1.0f);
  m_ImmediateText.Draw();
}

void CDebugInfo::AddTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text,
                                const D3DXCOLOR& color, bool immediate) {
  if (!text) return;
  D3DXVECTOR2 position(static_cast<float>(x), static_cast<float>(y)), alignment(alignX, alignY);
  if (!immediate) {
    m_Text.AddTextAligned(text, position, alignment, color, 1.0f);
    return;
  }
  m_ImmediateText.Clear();
  m_ImmediateText.AddTextAligned(text, position, alignment, color, 1.0f);
  m_ImmediateText.Draw();
}

void CDebugInfo::AddText3D(const D3DXVECTOR3& position, const char* text, const D3DXCOLOR& color, float scale) {
  // Only the world position is kept; Render projects it with the view and projection current at
  // that time. A null text is stored as an empty one.
  m_Texts3D.push_back({position, text ? text : "", color, scale});
}

int32_t CDebugInfo::GetTextWidth(const char* text) const {
  return static_cast<int32_t>(m_Text.MeasureText(text, 1.0f));
}

void CDebugInfo::AddGraphValue(const std::string& name, float value) {
  std::vector<float>& history = m_Graphs[name];
  // At 4096 values the oldest 2048 go at once and the push leaves 2049, so the costly move to the
  // front happens once per 2048 additions.
  if (history.size() >= kGraphHistory) history.erase(history.begin(), history.begin() + kGraphHistory / 2);
  history.push_back(value);
}

void CDebugInfo::DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                           const D3DXCOLOR& color, const D3DXCOLOR& frameColor) {
  AddText(static_cast<uint32_t>(x + 1), static_cast<uint32_t>(y + 1), name.c_str(), color, false);
  // An unknown name creates an empty history here, and the graph then shows its name and frame
  // without bars.
  const std::vector<float>& history = m_Graphs[name];
  float mid = static_cast<float>((height - 2) / 2 + y + 1);
  // One value takes one pixel column, newest at the right. With x 10 and width 100 the newest
  // lands in column 108 and the 98th in column 11, inside the frame at 10 and 110. Bars are not
  // clamped to the frame's height, so scale has to keep them inside.
  for (int32_t i = 0; i < width - 2 && i < static_cast<int32_t>(history.size()); ++i) {
    float value = history[history.size() - 1 - i];
    float column = static_cast<float>(x + width - 2 - i);
    AddLine2D(D3DXVECTOR2(column, mid), D3DXVECTOR2(column, mid - value * scale), color);
  }
  float l = static_cast<float>(x), t = static_cast<float>(y);
  float r = static_cast<float>(x + width), b = static_cast<float>(y + height);
  AddLine2D(D3DXVECTOR2(l, t), D3DXVECTOR2(r, t), frameColor);
  AddLine2D(D3DXVECTOR2(l, t), D3DXVECTOR2(l, b), frameColor);
  AddLine2D(D3DXVECTOR2(r, t), D3DXVECTOR2(r, b), frameColor);
  AddLine2D(D3DXVECTOR2(l, b), D3DXVECTOR2(r, b), frameColor);
}

void CDebugInfo::SetConsoleLayout(int32_t x, int32_t y, int32_t lineHeight) {
  m_ConsoleX = x;
  m_ConsoleY = y;
  m_ConsoleLineHeight = lineHeight;
  m_ConsoleCursorY = y;
}

void CDebugInfo::AddConsoleText(const char* text) {
  if (!text) return;
  AddText(static_cast<uint32_t>(m_ConsoleX), static_cast<uint32_t>(m_ConsoleCursorY), text, D3DXCOLOR(1, 1, 1, 1),
          false);
  // With y 10 and a line height of 12, texts land at 10, 22 and 34. Render takes a moved cursor as
  // the sign that a background box is needed.
  m_ConsoleCursorY += m_ConsoleLineHeight;
  m_ConsoleWidth = std::max(m_ConsoleWidth, GetTextWidth(text));
}

void CDebugInfo::AddConsoleLine(float seconds, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(g_ConsoleBuffer, format, args);
  va_end(args);
  // The text is copied into the list, since the next call overwrites the buffer.
  m_ConsoleLines.push_back({seconds, g_ConsoleBuffer});
}

// Messages are kept until Clear for HasMessages and GetMessages; Render does not draw them.
void CDebugInfo::AddMessage(const char* format, ...) {
  std::memset(g_MessageBuffer, 0, sizeof g_MessageBuffer);
  va_list args;
  va_start(args, format);
  Format(g_MessageBuffer, format, args);
  va_end(args);
  m_Messages.push_back(g_MessageBuffer);
}

void CDebugInfo::Clear() {
  m_Lines.Clear();
  m_ScreenLines.Clear();
  m_Triangles.Clear();
  m_Text.Clear();
  m_Texts3D.clear();
  // Rewinding the cursor makes Render place the surviving console lines from the top again.
  m_ConsoleCursorY = m_ConsoleY;
  m_Messages.clear();
}

void CDebugInfo::Render() {
  CDeviceStateManager& sm = *m_pStateManager;
  sm.PushStates();
  if (!m_pDevice) m_pDevice = sm.GetDevice();
  if (!m_pDevice) {
    // The early exit must pop as well, to balance the push above.
    sm.PopStates();
    return;
  }

  // A bound pixel shader would replace the texture stages set below, which pass the vertex colour
  // through unchanged.
  m_pDevice->SetPixelShader(nullptr);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_COLORVERTEX, TRUE);
  sm.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  sm.SetRenderState(D3DRS_LIGHTING, FALSE);
  sm.SetRenderState(D3DRS_LASTPIXEL, TRUE);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  m_pDevice->SetTexture(0, nullptr);

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Lines and triangles are queued in world space, so a leftover world matrix would displace them.
  sm.SetTransform(D3DTS_WORLD, &identity);
  sm.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  m_Lines.Draw();
  m_ScreenLines.Draw();

  m_pDevice->SetPixelShader(nullptr);
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
  sm.SetRenderState(D3DRS_COLORVERTEX, TRUE);
  sm.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  sm.SetRenderState(D3DRS_LIGHTING, FALSE);
  sm.SetRenderState(D3DRS_LASTPIXEL, TRUE);
  // Queued triangles have no agreed winding, so both sides are drawn.
  sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  sm.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  m_pDevice->SetTexture(0, nullptr);
  m_pDevice->SetTexture(1, nullptr);
  m_Triangles.Draw();

  float delta = static_cast<float>(m_Timer.GetDelta());
  // This must precede the drawing of the box and m_Text, because AddConsoleText queues into m_Text
  // and moves the cursor. A line with 0.5 seconds left and frames of 0.2 shows at 0.3 and 0.1 and
  // is erased at -0.1.
  for (auto it = m_ConsoleLines.begin(); it != m_ConsoleLines.end();) {
    it->seconds -= delta;
    if (it->seconds > 0) {
      AddConsoleText(it->text.c_str());
      ++it;
    } else {
      it = m_ConsoleLines.erase(it);
    }
  }

  m_Text3D.Clear();
  for (const Text3D& t : m_Texts3D) {
    D3DVIEWPORT9 viewport;
    m_pDevice->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, sm.GetTransform(D3DTS_VIEW), sm.GetTransform(D3DTS_PROJECTION));
    D3DXVECTOR4 p;
    D3DXVec3Transform(&p, &t.position, &viewProjection);
    // Points not beyond the near plane are skipped before the division by w.
    if (!(p.z > 0)) continue;
    // In an 800 by 600 viewport, projected coordinates of 0.5 and 0.5 give pixel 600, 150; y is
    // flipped because screen rows count downwards.
    float sx = (p.x / p.w * 0.5f + 0.5f) * viewport.Width;
    float sy = (0.5f - p.y / p.w * 0.5f) * viewport.Height;
    size_t start = 0;
    // Each newline starts another line, m_ConsoleLineHeight lower. An empty text still passes
    // through once.
    for (int k = 0;; ++k) {
      size_t end = t.text.find('\n', start);
      std::string line = t.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      m_Text3D.AddText(line, D3DXVECTOR2(std::floor(sx), std::floor(sy) + static_cast<float>(k * m_ConsoleLineHeight)),
                       t.color, t.scale);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  m_Text3D.Draw();

  // Drawn before m_Text so that the console texts lie on top of it.
  if (m_ConsoleCursorY != m_ConsoleY) {
    RECT box = {m_ConsoleX - 5, m_ConsoleY - 5, m_ConsoleX + m_ConsoleWidth + 5, m_ConsoleCursorY + 3};
    DXUtil::DrawRectEx(m_pDevice, box, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0);
  }
  m_Text.Draw();
  sm.PopStates();
}
