// Frustum planes of a combined matrix, the layout of an FVF vertex, and the
// clipping of a mesh part's triangles at the frustum.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/BufferManager.h"

// Left, right, top, bottom, near, far; not normalised; inside where
// a*x + b*y + c*z + d >= 0.
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& matrix);

struct FVFVertexLayout {
  uint8_t hasNormal;
  uint8_t normalOffset;
  uint8_t hasDiffuse;
  uint8_t diffuseOffset;
  uint8_t textureCount;
  uint8_t textureOffset;
};
FVFVertexLayout& GetFVFVertexLayout(FVFVertexLayout& layout, DWORD fvf);

// Cuts one mesh part at the frustum of world x view x projection (the cached
// transforms of the device state manager) into buffers of 1.5 times the
// part's size; what does not fit is left out.
class FrustumClipping {
 public:
  FrustumClipping(const std::shared_ptr<ManagedVertexBuffer>& vertices,
                  const std::shared_ptr<ManagedIndexBuffer>& indices);

  void Clip(const D3DXMATRIX& world);
  // The same with a combined matrix given directly.
  void ClipWithMatrix(const D3DXMATRIX& worldViewProjection);

  const std::shared_ptr<ManagedVertexBuffer>& GetVertexBuffer() const { return m_Vertices; }
  const std::shared_ptr<ManagedIndexBuffer>& GetIndexBuffer() const { return m_Indices; }
  UINT GetVertexCount() const { return m_VertexCount; }
  UINT GetTriangleCount() const { return m_TriangleCount; }
  // The last clip had more geometry than the buffers hold.
  bool WasTruncated() const { return m_Truncated; }

 private:
  std::shared_ptr<ManagedVertexBuffer> m_Source;
  std::vector<uint32_t> m_SourceIndices;
  UINT m_SourceVertexCount = 0;
  UINT m_Stride = 0;
  DWORD m_Fvf = 0;
  FVFVertexLayout m_Layout{};
  std::shared_ptr<ManagedVertexBuffer> m_Vertices;
  std::shared_ptr<ManagedIndexBuffer> m_Indices;
  UINT m_VertexCapacity = 0;
  UINT m_IndexCapacity = 0;
  UINT m_VertexCount = 0;
  UINT m_TriangleCount = 0;
  bool m_Truncated = false;
};
