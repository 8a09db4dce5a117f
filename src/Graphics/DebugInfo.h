// The process-wide debug overlay: lines, triangles, texts, graphs and console
// lines queued by any code during a frame and drawn over the scene at once.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BitmapFont.h"
#include "Graphics/BufferManager.h"
#include "Graphics/CachedText.h"
#include "Utils/Timer.h"

// Growable vertex and index lists in system memory, copied into dynamic
// device buffers when drawn.
template <class TVertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
class SimpleMesh {
 public:
  // The returned index stays valid until Clear, after which numbering starts at 0 again.
  uint32_t AddVertex(const TVertex& v) {
    m_Vertices.push_back(v);
    return static_cast<uint32_t>(m_Vertices.size() - 1);
  }
  void AddIndex(uint32_t i) { m_Indices.push_back(i); }
  void Clear() {
    m_Vertices.clear();
    m_Indices.clear();
  }
  // Makes both buffers large enough and adds about a fifth: 100 vertices reserve 120, so growth up
  // to 120 needs no new buffer. Capacities never shrink, and each buffer grows on its own.
  void EnsureCapacity(int32_t vertices, int32_t indices) {
    if (!m_pStateManager) m_pStateManager = &CDeviceStateManager::GetInstance();
    if (m_VertexCapacity < vertices) {
      m_VertexCapacity = static_cast<int32_t>(vertices * 1.2f);
      VertexBufferManager::GetInstance().CreateManagedBuffer(
          m_pVertexBuffer, static_cast<UINT>(m_VertexCapacity * sizeof(TVertex)), FVF,
          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "SimpleMesh");
    }
    if (m_IndexCapacity < indices) {
      m_IndexCapacity = static_cast<int32_t>(indices * 1.2f);
      // Indices are 32 bits wide, hence the factor 4 here and in Update, and a mesh may exceed
      // 65536 vertices.
      IndexBufferManager::GetInstance().CreateManagedBuffer(m_pIndexBuffer, static_cast<UINT>(m_IndexCapacity * 4),
                                                            D3DFMT_INDEX32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                            D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
  }
  void Update() {
    if (m_Vertices.empty() || m_Indices.empty()) return;
    // Has to come before the copies: it creates the buffers on first use and makes them hold the
    // whole lists.
    EnsureCapacity(static_cast<int32_t>(m_Vertices.size()), static_cast<int32_t>(m_Indices.size()));
    std::memcpy(m_pVertexBuffer->GetData(true), m_Vertices.data(), m_Vertices.size() * sizeof(TVertex));
    std::memcpy(m_pIndexBuffer->GetData(true), m_Indices.data(), m_Indices.size() * 4);
  }
  // Copies the lists into the managed buffers, updates each buffer before reading its position,
  // then binds and draws. The lists stay filled, so a second call draws the same again. Without a
  // device or without indices nothing happens.
  void Draw() {
    if (m_Vertices.empty() || m_Indices.empty()) return;
    if (!m_pDevice) m_pDevice = CDeviceStateManager::GetInstance().GetDevice();
    if (!m_pDevice) return;
    Update();
    m_pVertexBuffer->Update();
    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(TVertex));
    m_pIndexBuffer->Update();
    m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(FVF);
    // Six indices make three lines or two triangles, and an incomplete last primitive is dropped
    // by the division. Everything but a line list is counted as triangles, so another primitive
    // type needs its own formula here.
    UINT count = static_cast<UINT>(m_Indices.size());
    m_pDevice->DrawIndexedPrimitive(Primitive, 0, 0, static_cast<UINT>(m_Vertices.size()),
                                    m_pIndexBuffer->GetStartIndex(),
                                    Primitive == D3DPT_LINELIST ? count / 2 : count / 3);
  }

  const std::vector<TVertex>& GetVertices() const { return m_Vertices; }
  const std::vector<uint32_t>& GetIndices() const { return m_Indices; }
  int32_t GetVertexCapacity() const { return m_VertexCapacity; }
  int32_t GetIndexCapacity() const { return m_IndexCapacity; }

 private:
  // The entries of m_Indices are positions in this list, which is why Clear empties both together.
  std::vector<TVertex> m_Vertices;
  std::vector<uint32_t> m_Indices;
  // Fetched on the first Draw that has something to draw, then kept for the life of the mesh.
  IDirect3DDevice9* m_pDevice = nullptr;
  std::shared_ptr<ManagedVertexBuffer> m_pVertexBuffer;
  std::shared_ptr<ManagedIndexBuffer> m_pIndexBuffer;
  CDeviceStateManager* m_pStateManager = nullptr;
  // Capacities count elements, not bytes, and are 0 until the first buffer is made.
  int32_t m_VertexCapacity = 0;
  int32_t m_IndexCapacity = 0;
};

class CDebugInfo {
 public:
  // The field order has to match D3DFVF_XYZ | D3DFVF_DIFFUSE: position first, then the packed
  // colour.
  struct LineVertex {
    float x, y, z;
    D3DCOLOR color;
  };
  // The rhw field marks the position as already transformed, so the device applies no world, view
  // or projection matrix to it.
  struct ScreenLineVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  // The device steps through the buffers by sizeof, so padding would shift every following vertex:
  // three floats and a colour make 16 bytes, four floats and a colour 20.
  static_assert(sizeof(LineVertex) == 16 && sizeof(ScreenLineVertex) == 20);
  struct Text3D {
    D3DXVECTOR3 position;
    std::string text;
    D3DXCOLOR color;
    float scale;
  };
  // seconds is the time left to live; Render counts it down and removes the line once it is no
  // longer positive.
  struct ConsoleLine {
    float seconds;
    std::string text;
  };

  using LineMesh = SimpleMesh<LineVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
  using ScreenLineMesh = SimpleMesh<ScreenLineVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
  using TriangleMesh = SimpleMesh<LineVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;

  // Only the newest values of a graph are ever drawn; older ones are dropped.
  static constexpr size_t kGraphHistory = 4096;

  static CDebugInfo& GetInstance();
  // Frees the overlay with its font texture while the device still exists.
  static void DeleteInstance();
  CDebugInfo();
  ~CDebugInfo();
  // The text caches are handed the address of this object's m_Font, which a memberwise copy would
  // not redirect to its own font.
  CDebugInfo(const CDebugInfo&) = delete;
  CDebugInfo& operator=(const CDebugInfo&) = delete;

  void AddLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXCOLOR& color);
  void AddLine2D(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXCOLOR& color);
  void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& color);

  // A null text is ignored. An immediate text is drawn during the call; others wait for Render and
  // stay queued until Clear.
  void AddText(uint32_t x, uint32_t y, const char* text, const D3DXCOLOR& color, bool immediate);
  void AddTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text, const D3DXCOLOR& color,
                      bool immediate);
  void AddText3D(const D3DXVECTOR3& position, const char* text, const D3DXCOLOR& color, float scale);
  // Measured at scale 1, with the fraction of a pixel cut off.
  int32_t GetTextWidth(const char* text) const;
  uint32_t GetLineHeight() const { return m_Font.GetLineHeight(); }

  void AddGraphValue(const std::string& name, float value);
  void DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                 const D3DXCOLOR& color, const D3DXCOLOR& frameColor);

  void SetConsoleLayout(int32_t x, int32_t y, int32_t lineHeight);
  void AddConsoleText(const char* text);
  // The arguments have to match the printf-style format, as nothing checks them.
  void AddConsoleLine(float seconds, const char* format, ...);
  void AddMessage(const char* format, ...);
  bool HasMessages() const { return !m_Messages.empty(); }

  // Meant to run once per frame, followed by Clear: each call takes time off the console lines and
  // queues the live ones into m_Text anew.
  void Render();
  void Clear();

  // Shapes.
  void AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
              const D3DXCOLOR& color);
  void AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& color);
  void AddBoxCorners(const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2, const D3DXVECTOR3& c3,
                     const D3DXVECTOR3& c4, const D3DXVECTOR3& c5, const D3DXVECTOR3& c6, const D3DXVECTOR3& c7,
                     const D3DXCOLOR& color);
  void AddCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& axis, float radius, const D3DXCOLOR& color);
  void AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& color);
  void AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
               const D3DXCOLOR& color);
  void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length, float radius, bool spokesToTop,
                   bool spokesToBase, const D3DXCOLOR& color, float startAngle);
  void AddGrid(const D3DXVECTOR3& centre, float width, float height, int32_t cellsX, int32_t cellsY,
               const D3DXCOLOR& color);
  void AddDiamond(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& color);
  void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color);

  // Inspection.
  const LineMesh& GetLines() const { return m_Lines; }
  const ScreenLineMesh& GetScreenLines() const { return m_ScreenLines; }
  const TriangleMesh& GetTriangles() const { return m_Triangles; }
  const std::list<ConsoleLine>& GetConsoleLines() const { return m_ConsoleLines; }
  const std::vector<std::string>& GetMessages() const { return m_Messages; }
  CachedText& GetText() { return m_Text; }
  CachedText& GetText3D() { return m_Text3D; }
  BitmapFont& GetFont() { return m_Font; }
  CLocalTimer& GetTimer() { return m_Timer; }
  int32_t GetConsoleCursorY() const { return m_ConsoleCursorY; }
  int32_t GetConsoleWidth() const { return m_ConsoleWidth; }

 private:
  CDeviceStateManager* m_pStateManager;
  // Null until a Render call finds a device, then kept.
  IDirect3DDevice9* m_pDevice = nullptr;
  LineMesh m_Lines;
  ScreenLineMesh m_ScreenLines;
  TriangleMesh m_Triangles;
  // Declared before the caches that receive its address, so it is constructed before them and
  // destroyed after them.
  BitmapFont m_Font;
  CachedText m_Text;
  CachedText m_ImmediateText;
  // Holds the projected lines of m_Texts3D and is rebuilt in each Render; m_Texts3D keeps the
  // world positions until Clear.
  CachedText m_Text3D;
  std::vector<Text3D> m_Texts3D;
  // Values per graph name, oldest first. DrawGraph reads them from the back.
  std::map<std::string, std::vector<float>> m_Graphs;
  // The cursor is the y of the next console text and equals m_ConsoleY while there is none. The
  // width is that of the widest console text so far; Clear does not reset it.
  int32_t m_ConsoleX = 0, m_ConsoleY = 0, m_ConsoleWidth = 0, m_ConsoleLineHeight = 0, m_ConsoleCursorY = 0;
  std::vector<std::string> m_Messages;
  std::list<ConsoleLine> m_ConsoleLines;
  CLocalTimer m_Timer;
};
