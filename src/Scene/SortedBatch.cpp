// The triangle-sorted transparent batch.

#include "Scene/SortedBatch.h"

#include <algorithm>
#include <cstring>

#include "Effects/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Helpers.h"

// ---- VertexFormatInfo ----

VertexFormatInfo::VertexFormatInfo(DWORD fvf) {
  // The offset grows in the fixed order in which Direct3D lays out FVF components. Position,
  // normal, diffuse and one texture set give offsets 0, 12, 24 and 28.
  int offset = 0;
  if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ) {
    hasPosition = true;
    positionOffset = offset;
    offset += 12;
  }
  if (fvf & D3DFVF_NORMAL) {
    hasNormal = true;
    normalOffset = offset;
    offset += 12;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    hasDiffuse = true;
    diffuseOffset = offset;
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    hasSpecular = true;
    specularOffset = offset;
    offset += 4;
  }
  int sets = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // Only the first four sets are kept, each read as two floats, hence the step of 8 bytes.
  texCount = std::min(sets, 4);
  for (int i = 0; i < texCount; ++i, offset += 8) texOffset[i] = offset;
}

void VertexFormatInfo::Convert(const uint8_t* source, BatchVertex* out) const {
  // Components the source format lacks stay zero.
  std::memset(out, 0, sizeof *out);
  if (hasPosition) std::memcpy(out->position, source + positionOffset, 12);
  if (hasNormal) std::memcpy(out->normal, source + normalOffset, 12);
  if (hasDiffuse) std::memcpy(&out->diffuse, source + diffuseOffset, 4);
  if (hasSpecular) std::memcpy(&out->specular, source + specularOffset, 4);
  for (int i = 0; i < texCount; ++i) std::memcpy(out->tex[i], source + texOffset[i], 8);
}

// ---- CSortedBatch ----

CSortedBatch::CSortedBatch(IDirect3DDevice9* device) : m_pDevice(device) {}

CSortedBatch::~CSortedBatch() { ReleaseBuffers(); }

// Gives the byte counts back to the state manager along with the buffers. The vertex and triangle
// arrays are kept, so the next Draw can build everything again.
void CSortedBatch::ReleaseBuffers() {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  if (m_pVertexBuffer) {
    m_pVertexBuffer->Release();
    m_pVertexBuffer = nullptr;
    sm.ReleaseVertexBufferBytes(m_VertexBufferBytes);
    m_VertexBufferBytes = 0;
  }
  if (m_pIndexBuffer) {
    m_pIndexBuffer->Release();
    m_pIndexBuffer = nullptr;
    sm.ReleaseIndexBufferBytes(m_IndexBufferBytes);
    m_IndexBufferBytes = 0;
  }
  m_VerticesUploaded = false;
  m_DrawRanges.clear();
}

// Both buffers live in the default pool, and Direct3D 9 cannot reset the device until such
// resources are released.
void CSortedBatch::OnLostDevice() { ReleaseBuffers(); }

void CSortedBatch::AddParts(GeomObject* object) {
  if (!object) return;
  for (uint32_t i = 0; i < object->GetPartCount(); ++i) AddPart(object, i);
}

// Appends the part's converted vertices to the shared array and records one triangle per valid
// face. The GPU buffers take their size from these arrays when created and keep it until
// ReleaseBuffers.
void CSortedBatch::AddPart(GeomObject* object, uint32_t index) {
  Mesh* mesh = object ? object->GetMesh(index) : nullptr;
  if (!mesh || !mesh->m_VertexBuffer) return;
  VertexFormatInfo info(mesh->m_VertexBuffer->GetFormat());
  const int first = (int)m_Vertices.size();
  const uint32_t stride = mesh->m_Stride;
  const auto* source = static_cast<const uint8_t*>(mesh->m_VertexBuffer->GetData(false));
  uint32_t count = 0;
  if (source && stride) {
    // Trusts the smaller of the declared count and what the buffer can hold: 3200 bytes at stride
    // 32 allow 100 vertices, even if the mesh claims 120.
    count = std::min<uint32_t>(mesh->m_NumVertices, mesh->m_VertexBuffer->GetSize() / stride);
    m_Vertices.resize(first + count);
    for (uint32_t v = 0; v < count; ++v) info.Convert(source + (size_t)v * stride, &m_Vertices[first + v]);
  }
  const auto* indices = mesh->m_IndexBuffer ? static_cast<const uint16_t*>(mesh->m_IndexBuffer->GetData(false)) : nullptr;
  if (!indices) return;
  // A face is three 16-bit indices, 6 bytes.
  uint32_t faces = std::min<uint32_t>(mesh->m_NumTriangles, mesh->m_IndexBuffer->GetSize() / 6);
  for (uint32_t f = 0; f < faces; ++f) {
    BatchTriangle t{};
    D3DXVECTOR3 sum(0, 0, 0);
    bool inRange = true;
    for (int k = 0; k < 3; ++k) {
      t.indices[k] = indices[3 * f + k];
      if (t.indices[k] >= count) {
        inRange = false;
        continue;
      }
      const float* p = m_Vertices[first + t.indices[k]].position;
      sum += D3DXVECTOR3(p[0], p[1], p[2]);
    }
    // A face naming a vertex the part does not have would draw garbage.
    if (!inRange) continue;
    // The centre stays in object space; ComputeDistances applies the owner's world matrix on each
    // draw, so moving objects still sort correctly.
    t.centre = sum * 0.33333334f;
    t.distance = 0;
    t.owner = object;
    t.part = mesh;
    t.material = mesh->m_pMaterial;
    // Indices stay relative to the part and this base is added at draw time, so the whole batch
    // may exceed the 16-bit index range.
    t.firstVertex = first;
    t.vertexCount = (int)count;
    m_Triangles.push_back(t);
  }
}

bool CSortedBatch::UploadVertices() {
  // Rounded down to a multiple of 64, so 200 bytes become 192; anything under 64 leaves nothing to
  // draw.
  const UINT bytes = (UINT)(m_Vertices.size() * sizeof(BatchVertex)) / 64 * 64;
  if (bytes < 64) return false;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  if (!m_pVertexBuffer) {
    if (FAILED(sm.CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, BatchVertex::FVF, D3DPOOL_DEFAULT,
                                     &m_pVertexBuffer)) ||
        !m_pVertexBuffer) {
      m_pVertexBuffer = nullptr;
      return false;
    }
    m_VertexBufferBytes = bytes;
    m_VerticesUploaded = false;
  }
  // Vertices are uploaded once per buffer; only the index order changes from draw to draw.
  if (!m_VerticesUploaded) {
    // A failed lock leaves the buffer unfilled; the next draw tries again.
    void* data = nullptr;
    if (FAILED(m_pVertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) return false;
    std::memcpy(data, m_Vertices.data(), bytes);
    m_pVertexBuffer->Unlock();
    m_VerticesUploaded = true;
  }
  return true;
}

void CSortedBatch::ComputeDistances(Camera* camera) {
  const D3DXMATRIX& cw = camera->m_WorldMatrix;
  const D3DXVECTOR3 eye(cw._41, cw._42, cw._43);
  for (BatchTriangle& t : m_Triangles) {
    D3DXVECTOR3 c;
    // Reads the owner through its raw pointer, so an object must stay alive while its triangles
    // are in the batch.
    D3DXVec3TransformCoord(&c, &t.centre, &t.owner->m_WorldMatrix);
    D3DXVECTOR3 d = c - eye;
    float squared = D3DXVec3LengthSq(&d);
    t.distance = squared == 0.0f ? 0.0f : FastSqrt(squared);
  }
}

void CSortedBatch::SortAndBuild(Camera* camera) {
  ComputeDistances(camera);
  // Farthest first, because each blended triangle must be drawn over what lies behind it.
  // Triangles at equal distance have no fixed order.
  std::sort(m_Triangles.begin(), m_Triangles.end(),
            [](const BatchTriangle& a, const BatchTriangle& b) { return a.distance > b.distance; });
  BuildIndexBuffer();
}

bool CSortedBatch::BuildIndexBuffer() {
  // Cleared before anything can fail, so a failed create or lock leaves no ranges and Draw stops
  // there.
  m_DrawRanges.clear();
  if (m_Triangles.empty()) return false;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  const UINT bytes = (UINT)(m_Triangles.size() * 6);
  if (!m_pIndexBuffer) {
    if (FAILED(sm.CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                    &m_pIndexBuffer)) ||
        !m_pIndexBuffer) {
      m_pIndexBuffer = nullptr;
      return false;
    }
    m_IndexBufferBytes = bytes;
  }
  void* data = nullptr;
  if (FAILED(m_pIndexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) return false;
  auto* out = static_cast<uint16_t*>(data);
  const BatchTriangle* key = &m_Triangles[0];
  m_DrawRanges.emplace_back(0, 0);
  int32_t written = 0;
  for (const BatchTriangle& t : m_Triangles) {
    // A new range starts whenever material, part or owner changes, which keeps the sorted order
    // intact. Each range holds its first index position and its triangle count: the order A, A, B,
    // A gives (0, 2), (6, 1), (9, 1).
    if (t.material != key->material || t.part != key->part || t.owner != key->owner) {
      m_DrawRanges.emplace_back(written, 0);
      key = &t;
    }
    out[written++] = t.indices[0];
    out[written++] = t.indices[1];
    out[written++] = t.indices[2];
    ++m_DrawRanges.back().second;
  }
  m_pIndexBuffer->Unlock();
  return true;
}

// The vertices must be uploaded first, then the triangles sorted for this camera, since the ranges
// drawn below index into the sorted array.
void CSortedBatch::Draw(Camera* camera) {
  if (m_Vertices.empty() || !camera) return;
  if (!UploadVertices()) return;
  SortAndBuild(camera);
  if (m_DrawRanges.empty()) return;
  camera->Apply(m_pDevice);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // Paired with PopStates at the end; an early return between the two would leave the pushed
  // states behind.
  sm.PushStates();
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Lighting then takes its colours from the material and not from the vertices.
  sm.SetRenderState(D3DRS_COLORVERTEX, FALSE);
  m_pDevice->SetFVF(BatchVertex::FVF);
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->SetStreamSource(0, m_pVertexBuffer, 0, sizeof(BatchVertex));
  // Counted from the created buffer, which may be shorter than the array because of the rounding.
  const int total = (int)(m_VertexBufferBytes / sizeof(BatchVertex));
  for (const auto& [start, count] : m_DrawRanges) {
    m_pDevice->SetIndices(m_pIndexBuffer);
    // The start counts indices, so start 6 means triangle 2. That triangle can speak for the whole
    // range, as all its triangles share owner, part and material.
    const BatchTriangle& t = m_Triangles[start / 3];
    // The owner's own ambient wins, then that of the part's scene, then black.
    DWORD ambient = t.owner->IsAmbientSet() ? t.owner->GetAmbient()
                    : t.part->GetScene()    ? t.part->GetScene()->GetAmbientColor()
                                            : 0;
    sm.SetRenderState(D3DRS_AMBIENT, ambient);
    // Through the cache: the material's world variables read it.
    sm.SetTransform(D3DTS_WORLD, &t.owner->m_WorldMatrix);
    if (t.material) t.material->ApplyPass(m_pDevice, 0);
    // Set after ApplyPass so that the material's pass cannot override it; both sides of each
    // triangle are drawn.
    sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Keeps the vertex range inside the buffer: with 100 in total, a part of 20 starting at 90 is
    // cut to 10, and one starting at 100 is skipped.
    int vertices = std::min(t.vertexCount, total - t.firstVertex);
    if (vertices <= 0) continue;
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, t.firstVertex, 0, (UINT)vertices, (UINT)start, (UINT)count);
  }
  sm.PopStates();
}
