// Mesh culling and drawing: the cached frustum test, the occluder test, the
// per-pass draw with its streams, the counters, debug vectors and the
// triangle sort.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/OccluderCuller.h"

namespace {

// Culls, draws and sorts meshes and counts what was drawn. IsInFrustum and IsOccluded test the
// eight corners of the mesh's box in world space. Render runs the material's passes, each between
// PushStates and PopStates so that its states do not carry over into the next. DrawDebugVectors
// shows the mesh as wires with its normals and tangent frames, and SortTriangles reorders the
// index buffer by distance from the eye. The counters, corner scratch and sort distances are
// unguarded globals shared between meshes, so this work belongs on one thread.
uint32_t g_DrawnTriangles = 0;
uint32_t g_DrawCalls = 0;
float g_DebugVectorsLength = 0.01f;
D3DXVECTOR3 g_CornerScratch[8];
const float* g_SortDistances = nullptr;

float PlaneValue(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Whether some plane has every corner outside it (on it counts as outside).
bool OutsideSomePlane(const D3DXPLANE* planes, const D3DXVECTOR3* corners) {
  // The positive side of a plane is the inside. The test errs towards visible: a box near a
  // frustum corner can miss the volume and still have some corner inside each plane.
  for (int k = 0; k < 6; ++k) {
    bool inside = false;
    for (int i = 0; i < 8 && !inside; ++i) inside = PlaneValue(planes[k], corners[i]) > 0.0f;
    if (!inside) return true;
  }
  return false;
}

}  // namespace

void SetDebugVectorsLength(float length) { g_DebugVectorsLength = length; }

uint32_t Mesh::GetDrawnTriangleCount() { return g_DrawnTriangles; }
void Mesh::ResetDrawnTriangleCount() { g_DrawnTriangles = 0; }
void Mesh::AddDrawnTriangleCount(uint32_t count) { g_DrawnTriangles += count; }
uint32_t Mesh::GetDrawCallCount() { return g_DrawCalls; }
void Mesh::ResetDrawCallCount() { g_DrawCalls = 0; }

bool Mesh::IsInFrustum(bool recompute) {
  // Without recompute the last answer is returned, even if the camera or the mesh has moved since.
  if (!recompute) return m_InFrustum;
  const D3DXMATRIX* world = CDeviceStateManager::GetInstance().GetTransform(D3DTS_WORLD);
  // The comparison is byte by byte, so values that are equal but stored differently, such as 0 and
  // -0, merely cost a recomputation.
  if (m_PlanesCacheValid && std::memcmp(m_PlanesCache, g_FrustumPlanes, sizeof(m_PlanesCache)) == 0 &&
      std::memcmp(&m_WorldCache, world, sizeof(D3DXMATRIX)) == 0)
    return m_InFrustum;
  std::memcpy(m_PlanesCache, g_FrustumPlanes, sizeof(m_PlanesCache));
  m_WorldCache = *world;
  m_PlanesCacheValid = true;
  // A mesh that can't be measured counts as visible.
  if (m_BoxCorners.size() < 8 || !m_pOwner) return m_InFrustum = true;
  D3DXVECTOR3 corners[8];
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &m_pOwner->m_WorldMatrix);
  m_InFrustum = !OutsideSomePlane(g_FrustumPlanes, corners);
  return m_InFrustum;
}

// Runs the frustum test on planes given by the caller and leaves the cached answer alone; the
// array must hold six planes.
bool Mesh::IsInPlanes(const D3DXPLANE* planes) const {
  if (m_BoxCorners.size() < 8 || !m_pOwner) return true;
  D3DXVECTOR3 corners[8];
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &m_pOwner->m_WorldMatrix);
  return !OutsideSomePlane(planes, corners);
}

bool Mesh::IsOccluded(IDirect3DDevice9* device) {
  m_Occluded = false;
  if (!m_pOccluderCuller || !m_pOwner || !m_pOwner->GetOcclusionTest() || m_pOccluderCuller->GetOccluders().empty())
    return false;
  if (m_BoxCorners.size() < 8) return false;
  D3DXMATRIX world;
  if (!device || FAILED(device->GetTransform(D3DTS_WORLD, &world)))
    world = *CDeviceStateManager::GetInstance().GetTransform(D3DTS_WORLD);
  for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&g_CornerScratch[i], &m_BoxCorners[i], &world);
  for (const OccluderCuller::Occluder& volume : m_pOccluderCuller->GetVolumes()) {
    // Here the positive side is outside, the reverse of the frustum test. The mesh is hidden when
    // no corner is on the positive side of any of the five planes. One volume has to cover the
    // whole box: two that hide half each do not add up.
    m_Occluded = true;
    for (int k = 0; k < 5 && m_Occluded; ++k)
      for (int i = 0; i < 8; ++i)
        if (PlaneValue(volume.planes[k], g_CornerScratch[i]) > 0.0f) {
          m_Occluded = false;
          break;
        }
    if (m_Occluded) return true;
  }
  return false;
}

void Mesh::Render(IDirect3DDevice9* device) {
  if (!device || !m_VertexBuffer || !m_IndexBuffer || m_NumTriangles == 0) return;
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  int passes = 1;
  Technique* technique = nullptr;
  const bool useMaterial = m_pMaterial && m_UseMaterial;
  // A material without a technique gives 0 passes and nothing is drawn; a mesh drawn without its
  // material keeps the single pass.
  if (useMaterial) passes = PreparePasses(&technique);
  if (passes < 0) return;
  // The technique's name is compared only when the technique changes. This has to come before
  // SelectVertexSource, which is passed the flag.
  if (useMaterial && technique && technique != m_pCachedTechnique) {
    m_pCachedTechnique = technique;
    m_IsOmniPass = IsOmniTechnique(technique);
  }
  if (m_DynamicVertices) SelectVertexSource(m_SmoothNormals && m_IsOmniPass);
  const bool needsTangents = useMaterial && MaterialNeedsTangents();
  for (int p = 0; p < passes; ++p) {
    manager.PushStates();
    // Stream 0 carries the vertices, stream 1 the tangents, and the bones take the next free one:
    // 2 when tangents are bound, otherwise 1. An unused stream is unbound so that a buffer from an
    // earlier draw does not stay attached.
    int nextStream = 1;
    if (needsTangents) {
      if (!GetCurrentTangentBuffer()) BuildTangents();
      if (const auto& tangents = GetCurrentTangentBuffer()) {
        tangents->Update();
        device->SetStreamSource(1, tangents->GetBuffer(), tangents->GetOffset(), 32);
        nextStream = 2;
      } else {
        device->SetStreamSource(1, nullptr, 0, 0);
      }
    } else {
      device->SetStreamSource(1, nullptr, 0, 0);
    }
    if (m_Skinning && m_BoneInfoBuffer)
      ApplyBones(device, nextStream);
    else
      device->SetStreamSource((UINT)nextStream, nullptr, 0, 0);
    if (m_UseFVF) {
      device->SetFVF(m_FVF);
      device->SetVertexShader(nullptr);
    }
    if (useMaterial) ApplyMaterialPass(device, p);
    // Set after the material pass so that the mesh's own cull mode wins; 0 means the mesh has
    // none.
    if (m_CullMode != 0) manager.SetRenderState(D3DRS_CULLMODE, m_CullMode);
    if (m_RenderDump) DumpPass(p);
    m_IndexBuffer->Update();
    device->SetIndices(m_IndexBuffer->GetBuffer());
    m_VertexBuffer->Update();
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), m_Stride);
    const UINT startIndex = m_IndexBuffer->GetStartIndex();
    if (manager.UpdateClipPlane()) {
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_NumVertices, startIndex, 1);
      manager.UpdateClipPlane();
    }
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_NumVertices, startIndex, m_NumTriangles);
    // Counted once per pass: 500 triangles in 3 passes add 1500 here and 3 to the draw calls.
    g_DrawnTriangles += m_NumTriangles;
    g_DrawCalls += 1;
    manager.PopStates();
  }
}

void Mesh::DrawDebugVectors(IDirect3DDevice9* device) {
  if (!device || !m_VertexBuffer || !m_IndexBuffer || !m_pOwner) return;
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  manager.PushStates();
  m_VertexBuffer->Update();
  m_IndexBuffer->Update();
  device->SetIndices(m_IndexBuffer->GetBuffer());
  device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), 0, m_Stride);
  device->SetFVF(m_FVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  manager.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  manager.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // Stage 0 takes colour and alpha from this factor alone and stage 1 is off, so the wires are
  // white whatever the vertices or textures hold.
  manager.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  manager.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  manager.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  manager.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // The stream was bound at offset 0, so the buffer's offset is passed as a base vertex: 640 bytes
  // at stride 32 is vertex 20. This needs an offset that is a multiple of the stride.
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (INT)(m_VertexBuffer->GetOffset() / m_Stride), 0, m_NumVertices,
                               m_IndexBuffer->GetStartIndex(), m_NumTriangles);
  g_DrawnTriangles += m_NumTriangles;

  const D3DXMATRIX& w = m_pOwner->m_WorldMatrix;
  D3DXMATRIX inverse, n;
  if (D3DXMatrixInverse(&inverse, nullptr, &w)) {
    // The inverse transpose keeps normals at right angles to the surface under uneven scaling. If
    // there is no inverse, only the wires are drawn.
    D3DXMatrixTranspose(&n, &inverse);
    const float l = g_DebugVectorsLength;
    auto* vertices = static_cast<const uint8_t*>(m_VertexBuffer->GetData(false));
    const auto& tangentBuffer = GetCurrentTangentBuffer();
    auto* frames = tangentBuffer ? static_cast<const TangentFrame*>(tangentBuffer->GetData(false)) : nullptr;
    const uint32_t frameCount = tangentBuffer ? tangentBuffer->GetSize() / 32 : 0;
    CDebugInfo& debug = CDebugInfo::GetInstance();
    const uint32_t count = std::min<uint32_t>(m_NumVertices, m_VertexBuffer->GetSize() / m_Stride);
    for (uint32_t i = 0; vertices && i < count; ++i) {
      D3DXVECTOR3 position, normal, p, v;
      std::memcpy(&position, vertices + (size_t)i * m_Stride, 12);
      // The normal is read from the 12 bytes after the position, so the vertex format must keep it
      // there.
      std::memcpy(&normal, vertices + (size_t)i * m_Stride + 12, 12);
      D3DXVec3TransformCoord(&p, &position, &w);
      D3DXVec3TransformNormal(&v, &normal, &n);
      debug.AddLine(p, p + l * v, D3DXCOLOR(1, 0, 0, 1));
      if (frames && i < frameCount) {
        D3DXVECTOR3 t(frames[i].tangent), b(frames[i].binormal);
        D3DXVec3TransformNormal(&v, &t, &n);
        debug.AddLine(p, p + l * v, D3DXCOLOR(0, 1, 0, 1));
        D3DXVec3TransformNormal(&v, &b, &n);
        debug.AddLine(p, p + l * v, D3DXCOLOR(0, 0, 1, 1));
      }
    }
  }
  manager.PopStates();
}

void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst, const uint8_t* vertices,
                             uint32_t count, uint32_t stride, uint16_t* triangles, uint32_t triangleCount) {
  std::vector<float> distance(count);
  for (uint32_t i = 0; i < count; ++i) {
    D3DXVECTOR3 p, q;
    std::memcpy(&p, vertices + (size_t)i * stride, 12);
    D3DXVec3TransformCoord(&q, &p, &world);
    D3DXVECTOR3 d = q - eye;
    distance[i] = D3DXVec3Length(&d);
  }
  // Key reads the distances through this global, so it must be set before sorting, and it is
  // cleared because the vector dies on return.
  g_SortDistances = distance.data();
  struct Triangle {
    uint16_t i[3];
  };
  // A Triangle overlays three consecutive indices, so sorting moves whole triangles and keeps
  // their winding.
  auto* begin = reinterpret_cast<Triangle*>(triangles);
  // The key is the mean distance of the corners: 3, 6 and 9 give 6. An index beyond count adds 0
  // instead of reading past the vector.
  auto Key = [count](const Triangle& t) {
    float sum = 0.0f;
    for (uint16_t index : t.i) sum += index < count ? g_SortDistances[index] : 0.0f;
    return sum * 0.33333334f;
  };
  if (farFirst)
    std::sort(begin, begin + triangleCount, [&](const Triangle& a, const Triangle& b) { return Key(a) > Key(b); });
  else
    std::sort(begin, begin + triangleCount, [&](const Triangle& a, const Triangle& b) { return Key(a) < Key(b); });
  g_SortDistances = nullptr;
}

void Mesh::SortTriangles(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst) {
  if (!m_VertexBuffer || !m_IndexBuffer) return;
  auto* indices = static_cast<uint16_t*>(m_IndexBuffer->GetData(true));
  auto* vertices = static_cast<const uint8_t*>(m_VertexBuffer->GetData(false));
  const uint32_t count = std::min<uint32_t>(m_NumVertices, m_VertexBuffer->GetSize() / std::max(1u, m_Stride));
  // A triangle takes 6 bytes, three 16-bit indices, so the count can't run past the index buffer.
  const uint32_t triangles = std::min<uint32_t>(m_NumTriangles, m_IndexBuffer->GetSize() / 6);
  SortTrianglesByDistance(eye, world, farFirst, vertices, count, m_Stride, indices, triangles);
}
