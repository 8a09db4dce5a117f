/*
 * Cuts a mesh part's triangle list at the six planes of a combined matrix. The constructor keeps
 * the source vertex buffer and a 32-bit copy of the indices and makes the output buffers; a clip
 * reads the vertices again but not the source index buffer. It first copies the source vertices to
 * the front of the output, so source indices stay valid there, then appends new corners behind
 * them. Triangles inside the frustum pass unchanged, the others are cut plane by plane and written
 * as fans. The counts and the truncation flag describe the latest clip.
 */
#include "Graphics/Frustum.h"

#include <algorithm>
#include <cstring>

#include "Graphics/DeviceStateManager.h"

// Vectors are rows here, so clip x, y, z and w are the products with columns 1 to 4, and -w <= x
// becomes column 4 plus column 1. Near is column 3 alone because Direct3D depth starts at 0. An
// identity matrix gives (1, 0, 0, 1) for left, that is x >= -1.
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& m) {
  planes[0] = D3DXPLANE(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
  planes[1] = D3DXPLANE(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
  planes[2] = D3DXPLANE(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
  planes[3] = D3DXPLANE(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
  planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);
  planes[5] = D3DXPLANE(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
}

// Offsets start after a 12-byte position, and an element that is present pushes the later ones
// back: normal, diffuse and one texture set give a texture offset of 24 + 4 = 28.
FVFVertexLayout& GetFVFVertexLayout(FVFVertexLayout& l, DWORD fvf) {
  l.normalOffset = 12;
  l.hasDiffuse = 0;
  l.diffuseOffset = 12;
  l.textureOffset = 12;
  if (fvf & D3DFVF_NORMAL) {
    l.hasNormal = 1;
    l.diffuseOffset = 24;
    l.textureOffset = 24;
  } else {
    l.hasNormal = 0;
  }
  l.textureCount = (uint8_t)((fvf >> 8) & 15);
  if (l.textureCount == 0) return l;
  if (fvf & D3DFVF_DIFFUSE) {
    l.hasDiffuse = 1;
    l.textureOffset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) l.textureOffset += 4;
  return l;
}

FrustumClipping::FrustumClipping(const std::shared_ptr<ManagedVertexBuffer>& vertices,
                                 const std::shared_ptr<ManagedIndexBuffer>& indices)
    : m_Source(vertices) {
  m_Fvf = vertices->GetFormat();
  m_Stride = vertices->GetElementSize();
  m_SourceVertexCount = vertices->GetElementCount();
  GetFVFVertexLayout(m_Layout, m_Fvf);
  const uint8_t* data = static_cast<const uint8_t*>(indices->GetData(false));
  UINT count = indices->GetElementCount();
  m_SourceIndices.resize(count);
  for (UINT i = 0; i < count; ++i) {
    if (indices->GetElementSize() == 2) {
      uint16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      m_SourceIndices[i] = v;
    } else {
      std::memcpy(&m_SourceIndices[i], data + 4 * i, 4);
    }
  }
  // Room for half as much again, with indices rounded down to whole triangles: 33 indices give 49,
  // then 48.
  m_VertexCapacity = m_SourceVertexCount + m_SourceVertexCount / 2;
  m_IndexCapacity = (count + count / 2) / 3 * 3;
  // The minimum sizes keep an empty part from asking for a zero-byte buffer.
  VertexBufferManager::GetInstance().CreateManagedBuffer(m_Vertices, std::max(1u, m_VertexCapacity) * m_Stride, m_Fvf,
                                                         D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                         "FrustumClipping");
  IndexBufferManager::GetInstance().CreateManagedBuffer(m_Indices, std::max(3u, m_IndexCapacity) * 2, D3DFMT_INDEX16,
                                                        D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                        "FrustumClipping");
}

void FrustumClipping::Clip(const D3DXMATRIX& world) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &world, sm.GetTransform(D3DTS_VIEW));
  D3DXMatrixMultiply(&m, &m, sm.GetTransform(D3DTS_PROJECTION));
  ClipWithMatrix(m);
}

namespace {
float PlaneDistance(const D3DXPLANE& p, const float* v) { return p.a * v[0] + p.b * v[1] + p.c * v[2] + p.d; }
}  // namespace

void FrustumClipping::ClipWithMatrix(const D3DXMATRIX& matrix) {
  D3DXPLANE planes[6];
  ExtractFrustumPlanes(planes, matrix);
  m_Truncated = false;
  m_TriangleCount = 0;
  const uint8_t* src = static_cast<const uint8_t*>(m_Source->GetData(false));
  uint8_t* dst = static_cast<uint8_t*>(m_Vertices->GetData(true));
  uint16_t* out = static_cast<uint16_t*>(m_Indices->GetData(true));
  // 16-bit indices can name no more vertices than this.
  UINT vertexLimit = std::min<UINT>(m_VertexCapacity, 65536);
  UINT copied = std::min(m_SourceVertexCount, vertexLimit);
  std::memcpy(dst, src, (size_t)copied * m_Stride);
  m_VertexCount = copied;
  if (copied < m_SourceVertexCount) m_Truncated = true;
  UINT indexCount = 0;
  const UINT pairs = std::min<UINT>(m_Layout.textureCount, 3);

  // Positions are read from the output buffer, so corners added by one plane can be tested against
  // the next.
  auto position = [&](uint32_t v) { return reinterpret_cast<const float*>(dst + (size_t)v * m_Stride); };
  auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (indexCount + 3 > m_IndexCapacity) return m_Truncated = true, false;
    out[indexCount++] = (uint16_t)a;
    out[indexCount++] = (uint16_t)b;
    out[indexCount++] = (uint16_t)c;
    ++m_TriangleCount;
    return true;
  };
  // A new corner between a and b at t; false when the buffer is full.
  auto interpolate = [&](uint32_t a, uint32_t b, float t, uint32_t& result) {
    if (m_VertexCount >= vertexLimit) return m_Truncated = true, false;
    uint8_t* v = dst + (size_t)m_VertexCount * m_Stride;
    const uint8_t* va = dst + (size_t)a * m_Stride;
    const uint8_t* vb = dst + (size_t)b * m_Stride;
    // Starting from all of a's bytes gives the new corner a's colours and whatever else is not
    // interpolated below.
    std::memcpy(v, va, m_Stride);
    auto lerp = [&](size_t offset, int n) {
      for (int i = 0; i < n; ++i) {
        float x, y;
        std::memcpy(&x, va + offset + 4 * i, 4);
        std::memcpy(&y, vb + offset + 4 * i, 4);
        float r = x + (y - x) * t;
        std::memcpy(v + offset + 4 * i, &r, 4);
      }
    };
    lerp(0, 3);
    if (m_Layout.hasNormal) lerp(m_Layout.normalOffset, 3);
    for (UINT p = 0; p < pairs; ++p)
      if (m_Layout.textureOffset + 8 * (p + 1) <= m_Stride) lerp(m_Layout.textureOffset + 8 * p, 2);
    result = m_VertexCount++;
    return true;
  };

  std::vector<uint32_t> polygon, next;
  bool full = false;
  for (size_t i = 0; i + 2 < m_SourceIndices.size() && !full; i += 3) {
    uint32_t a = m_SourceIndices[i], b = m_SourceIndices[i + 1], c = m_SourceIndices[i + 2];
    if (a >= copied || b >= copied || c >= copied) continue;
    bool inside = true;
    for (const auto& p : planes)
      if (PlaneDistance(p, position(a)) < 0 || PlaneDistance(p, position(b)) < 0 || PlaneDistance(p, position(c)) < 0)
        inside = false;
    if (inside) {
      full = !emit(a, b, c);
      continue;
    }
    polygon.assign({a, b, c});
    for (const auto& p : planes) {
      if (polygon.empty() || full) break;
      next.clear();
      for (size_t k = 0; k < polygon.size() && !full; ++k) {
        uint32_t u = polygon[k], w = polygon[(k + 1) % polygon.size()];
        float du = PlaneDistance(p, position(u)), dw = PlaneDistance(p, position(w));
        if (du >= 0) next.push_back(u);
        // The ends lie on different sides, so du - dw cannot be zero and t stays within 0 to 1: du
        // = 3 and dw = -1 give 0.75.
        if ((du >= 0) != (dw >= 0)) {
          uint32_t corner;
          if (!interpolate(u, w, du / (du - dw), corner)) {
            full = true;
            break;
          }
          next.push_back(corner);
        }
      }
      polygon.swap(next);
    }
    // A polygon cut only in part is dropped rather than drawn.
    if (full) break;
    // The polygon stays convex, so a fan from its first corner covers it; five corners give three
    // triangles, fewer than three give none.
    for (size_t k = 1; k + 1 < polygon.size(); ++k)
      if (!emit(polygon[0], polygon[k], polygon[k + 1])) {
        full = true;
        break;
      }
  }
}
