// Alpha-blended geometry drawn triangle by triangle from far to near: the
// vertices of the added parts in one shared vertex buffer, the sorted
// indices rewritten into one dynamic index buffer every frame.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Graphics/DeviceStateManager.h"

class Camera;
class GeomObject;
class Material;
class Mesh;

// 64 bytes, FVF 0x4D2: XYZ | NORMAL | DIFFUSE | SPECULAR | TEX4.
struct BatchVertex {
  static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4;
  float position[3];
  float normal[3];
  D3DCOLOR diffuse;
  D3DCOLOR specular;
  float tex[4][2];
};
static_assert(sizeof(BatchVertex) == 64 && BatchVertex::FVF == 0x4D2);

struct BatchTriangle {
  uint16_t indices[3];  // relative to the part's first vertex
  D3DXVECTOR3 centre;   // object space
  float distance;
  GeomObject* owner;
  Mesh* part;
  Material* material;
  int firstVertex;
  int vertexCount;
};

// Where the components of one source vertex format lie, and the conversion
// of one source vertex into a batch vertex.
struct VertexFormatInfo {
  explicit VertexFormatInfo(DWORD fvf);
  void Convert(const uint8_t* source, BatchVertex* out) const;

  bool hasPosition = false, hasNormal = false, hasDiffuse = false, hasSpecular = false;
  int positionOffset = 0, normalOffset = 0, diffuseOffset = 0, specularOffset = 0;
  int texCount = 0;
  int texOffset[4] = {};
};

class CSortedBatch : public CDeviceObject {
 public:
  explicit CSortedBatch(IDirect3DDevice9* device);
  ~CSortedBatch() override;
  CSortedBatch(const CSortedBatch&) = delete;
  CSortedBatch& operator=(const CSortedBatch&) = delete;

  // Every mesh part of the object, in part order.
  void AddParts(GeomObject* object);
  void AddPart(GeomObject* object, uint32_t index);
  // Sorts far to near from the camera and draws.
  void Draw(Camera* camera);

  // Creates the vertex buffer when missing and fills it; false when there is
  // no filled buffer to draw from.
  bool UploadVertices();
  void ComputeDistances(Camera* camera);
  void SortAndBuild(Camera* camera);
  // False (and no ranges) when the index buffer cannot be made or locked.
  bool BuildIndexBuffer();

  // The default-pool buffers go; the next draw makes and fills new ones.
  void OnLostDevice() override;

  const std::vector<BatchVertex>& GetVertices() const { return m_Vertices; }
  const std::vector<BatchTriangle>& GetTriangles() const { return m_Triangles; }
  const std::vector<std::pair<int32_t, int32_t>>& GetDrawRanges() const { return m_DrawRanges; }
  IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_pVertexBuffer; }
  IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_pIndexBuffer; }

 private:
  void ReleaseBuffers();

  IDirect3DVertexBuffer9* m_pVertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_pIndexBuffer = nullptr;
  std::vector<BatchVertex> m_Vertices;
  IDirect3DDevice9* m_pDevice;
  std::vector<BatchTriangle> m_Triangles;
  std::vector<std::pair<int32_t, int32_t>> m_DrawRanges;  // first index, triangle count
  UINT m_VertexBufferBytes = 0;
  UINT m_IndexBufferBytes = 0;
  bool m_VerticesUploaded = false;
};
