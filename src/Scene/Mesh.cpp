// Building meshes from pack records: checks, skinned conversion, buffers with
// the vertex-cache optimisation, clones, usage changes, frames and bounds.
#include "Scene/Mesh.h"

#include <d3dx9.h>
#include <dxerr.h>

#include <algorithm>
#include <cstring>

#include "Graphics/Frustum.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {

// Read while a mesh loads, so a change affects only meshes loaded afterwards.
bool g_OptimizeMeshes = true;
constexpr float kMax = 3.4028235e38f;
// D3DFVF_LASTBETA_UBYTE4 (0x1000) together with D3DFVF_XYZB4 (0x00C). Clearing both and adding
// D3DFVF_XYZ turns a skinned format into the plain one.
constexpr DWORD kSkinnedBits = 0x100C;

// Testing for either bit is enough after CheckRecord, which lets through just two position
// layouts: plain XYZ with neither bit, and XYZB4 with both.
bool IsSkinnedFormat(DWORD fvf) { return (fvf & kSkinnedBits) != 0; }

// Why a record cannot be used, or null when it can.
const char* CheckRecord(const ScenePack::Mesh& record) {
  // Two layouts are accepted: a plain XYZ position, or XYZB4 whose last beta holds four byte
  // indices. For the second, usedFormat becomes the format the mesh will have once LoadFromPack
  // has moved the bone data out, so the size test below judges the final vertex.
  const DWORD fvf = (DWORD)record.vertexformat();
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  DWORD usedFormat = fvf;
  if (position == D3DFVF_XYZB4 && (fvf & D3DFVF_LASTBETA_UBYTE4))
    usedFormat = (fvf & ~kSkinnedBits) | D3DFVF_XYZ;
  else if (position != D3DFVF_XYZ || (fvf & D3DFVF_LASTBETA_UBYTE4))
    return "vertex format without an XYZ position";
  // InterpolateFrames writes 24 bytes of position and normal at every stride; a shorter vertex
  // would let it run into the next one.
  if (D3DXGetFVFVertexSize(usedFormat) < 24) return "vertex stride below 24 bytes";
  // This must come before the casts below, where a negative count would turn into a huge unsigned
  // one.
  if (record.numvertices() < 0 || record.numindices() < 0) return "negative count";
  // The data length is checked against the record's own format, not the converted one, and in 64
  // bits so that the product cannot wrap.
  const uint64_t stride = D3DXGetFVFVertexSize(fvf);
  if ((uint64_t)record.vertices().size() < (uint64_t)record.numvertices() * stride) return "vertex data too short";
  if ((uint64_t)record.indices().size() < 2ull * (uint64_t)record.numindices()) return "index data too short";
  if (record.numindices() % 3 != 0) return "index count not a whole number of triangles";
  const std::string& bytes = record.indices();
  // Every whole index in the data is checked, even beyond the stated count, since LoadFromPack
  // copies them all. The low byte comes first: 0x2C, 0x01 is index 300.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t index = (uint8_t)bytes[i] | ((uint32_t)(uint8_t)bytes[i + 1] << 8);
    if (index >= (uint32_t)record.numvertices()) return "index beyond the vertices";
  }
  return nullptr;
}

}  // namespace

void Mesh::SetOptimizeMeshes(bool value) { g_OptimizeMeshes = value; }

// ---- SoftwareMesh ----

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& record) {
  const uint32_t stride = D3DXGetFVFVertexSize((DWORD)record.vertexformat());
  const std::string& bytes = record.vertices();
  // A vertex shorter than position plus normal leaves the frame empty, because the copy below
  // takes 24 bytes from each.
  if (record.numvertices() <= 0 || stride < 24) return;
  // Only whole vertices present in the record are copied.
  const size_t count = std::min<size_t>((size_t)record.numvertices(), bytes.size() / stride);
  m_Vertices.resize(count);
  // Only the leading 24 bytes of each vertex are kept; the stride steps over the rest, such as
  // texture coordinates.
  for (size_t i = 0; i < count; ++i) std::memcpy(&m_Vertices[i], bytes.data() + i * stride, sizeof(Vertex));
}

// ---- Mesh ----

Mesh::Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, uint32_t partIndex, bool singleFrame)
    : m_pOwner(owner), m_PartIndex(partIndex), m_pScene(scene) {
  D3DXMatrixIdentity(&m_WorldCache);
  std::memset(m_PlanesCache, 0, sizeof(m_PlanesCache));
  // Must be set before LoadFromPack, which uses it to choose the vertex source. Without a scene or
  // an owner it is false.
  m_SmoothNormals = scene && owner && scene->MatchesMeshPattern(owner->GetName());
  // LoadFromPack writes through both pointers, so the arrays must exist first; they stay empty for
  // a damaged record.
  m_VertexData = std::make_shared<std::vector<uint8_t>>();
  m_IndexData = std::make_shared<std::vector<uint16_t>>();
  LoadFromPack(record, scene, singleFrame);
  // An identity matrix leaves the box in object space.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  ComputeBoundsMin(&m_BoundsMin, identity);
  ComputeBoundsMax(&m_BoundsMax, identity);
  m_BoxCorners = {m_BoundsMin,
                  m_BoundsMax,
                  D3DXVECTOR3(m_BoundsMin.x, m_BoundsMin.y, m_BoundsMax.z),
                  D3DXVECTOR3(m_BoundsMin.x, m_BoundsMax.y, m_BoundsMax.z),
                  D3DXVECTOR3(m_BoundsMax.x, m_BoundsMin.y, m_BoundsMax.z),
                  D3DXVECTOR3(m_BoundsMax.x, m_BoundsMin.y, m_BoundsMin.z),
                  D3DXVECTOR3(m_BoundsMax.x, m_BoundsMax.y, m_BoundsMin.z),
                  D3DXVECTOR3(m_BoundsMin.x, m_BoundsMax.y, m_BoundsMin.z)};
}

Mesh::Mesh(const Mesh& other) : RefCounter(other) { *this = other; }

// Vertex bytes, index bytes and managed buffers are shared with the source, while plain vectors
// such as bones and remap tables are copied. The base class is not assigned, so the reference
// count of this mesh is untouched. The copy constructor relies on this list too: a new field must
// be added here or copies will lose it.
Mesh& Mesh::operator=(const Mesh& other) {
  if (this == &other) return *this;
  m_VertexData = other.m_VertexData;
  m_SmoothedVertexData = other.m_SmoothedVertexData;
  m_SmoothedBuilt = other.m_SmoothedBuilt;
  m_NumVertices = other.m_NumVertices;
  m_IndexData = other.m_IndexData;
  m_NumTriangles = other.m_NumTriangles;
  m_pMaterial = other.m_pMaterial;
  m_pCachedTechnique = other.m_pCachedTechnique;
  m_IsOmniPass = other.m_IsOmniPass;
  m_FVF = other.m_FVF;
  m_BoneInfluences = other.m_BoneInfluences;
  m_Transparent = other.m_Transparent;
  m_VertexBuffer = other.m_VertexBuffer;
  m_Stride = other.m_Stride;
  m_IndexBuffer = other.m_IndexBuffer;
  m_CullMode = other.m_CullMode;
  m_BoundsMin = other.m_BoundsMin;
  m_BoundsMax = other.m_BoundsMax;
  m_BoxCorners = other.m_BoxCorners;
  std::memcpy(m_PlanesCache, other.m_PlanesCache, sizeof(m_PlanesCache));
  m_InFrustum = other.m_InFrustum;
  m_PlanesCacheValid = other.m_PlanesCacheValid;
  m_WorldCache = other.m_WorldCache;
  m_FrustumTest = other.m_FrustumTest;
  m_UseFVF = other.m_UseFVF;
  m_UseMaterial = other.m_UseMaterial;
  m_Bones = other.m_Bones;
  m_RenderDump = other.m_RenderDump;
  m_pOwner = other.m_pOwner;
  m_PartIndex = other.m_PartIndex;
  m_TangentsBuilt = other.m_TangentsBuilt;
  m_TangentBuffer = other.m_TangentBuffer;
  m_SmoothedTangentBuffer = other.m_SmoothedTangentBuffer;
  m_VertexSource = other.m_VertexSource;
  m_pOccluderCuller = other.m_pOccluderCuller;
  m_Occluded = other.m_Occluded;
  m_Remap = other.m_Remap;
  m_Indices32 = other.m_Indices32;
  m_UsageOverridden = other.m_UsageOverridden;
  m_Usage = other.m_Usage;
  m_PickPositions = other.m_PickPositions;
  m_PickTree = other.m_PickTree;
  m_pScene = other.m_pScene;
  m_BoneInfoBuffer = other.m_BoneInfoBuffer;
  m_BoneOffsets = other.m_BoneOffsets;
  m_BoneObjects = other.m_BoneObjects;
  m_BonePalette = other.m_BonePalette;
  m_Skinning = other.m_Skinning;
  m_pPaletteMaterial = other.m_pPaletteMaterial;
  m_BoneMatricesVariable = other.m_BoneMatricesVariable;
  m_BonesBound = other.m_BonesBound;
  m_SmoothNormals = other.m_SmoothNormals;
  m_Valid = other.m_Valid;
  m_DynamicVertices = other.m_DynamicVertices;
  return *this;
}

Mesh::~Mesh() = default;

void Mesh::LoadFromPack(const ScenePack::Mesh& record, Scene* scene, bool singleFrame) {
  const std::string ownerName = m_pOwner ? m_pOwner->GetName() : std::string();
  if (const char* problem = CheckRecord(record)) {
    LogPrintf(g_Log, "ERROR: Object %s[%u] has a damaged mesh (%s); the part is left empty\n", ownerName.c_str(),
              m_PartIndex, problem);
    // The part stays in place with zero counts and a plausible format, but gets no buffers, so
    // code that uses them must allow for null. Its material is still assigned.
    m_Valid = false;
    m_FVF = D3DFVF_XYZ | D3DFVF_NORMAL;
    m_Stride = D3DXGetFVFVertexSize(m_FVF);
    m_NumVertices = 0;
    m_NumTriangles = 0;
    AssignMaterial(record, scene);
    return;
  }
  m_FVF = (DWORD)record.vertexformat();
  if (m_FVF & D3DFVF_DIFFUSE) LogPrintf(g_Log, "Object %s[%u] have vertex color.\n", ownerName.c_str(), m_PartIndex);
  m_Stride = D3DXGetFVFVertexSize(m_FVF);
  if (record.numvertices() > 0xFFFF)
    LogPrintf(g_Log, "ERROR: Object %s contain more than 65535 vertices\n", ownerName.c_str());
  m_NumVertices = (uint32_t)record.numvertices();
  m_VertexData->assign(record.vertices().begin(), record.vertices().end());

  // Splits each skinned vertex in two. The source holds 12 bytes of position, 16 of weights and
  // bone indices, then the rest; the bone part goes to m_BoneInfluences and the remainder closes
  // up. With a normal and one pair of texture coordinates, a 48-byte vertex becomes 32 bytes.
  if (IsSkinnedFormat(m_FVF)) {
    const DWORD newFormat = (m_FVF & ~kSkinnedBits) | D3DFVF_XYZ;
    const uint32_t newStride = D3DXGetFVFVertexSize(newFormat);
    std::vector<uint8_t> converted((size_t)newStride * m_NumVertices);
    m_BoneInfluences.resize(m_NumVertices);
    const uint8_t* src = m_VertexData->data();
    for (uint32_t i = 0; i < m_NumVertices; ++i) {
      const uint8_t* v = src + (size_t)i * m_Stride;
      uint8_t* out = converted.data() + (size_t)i * newStride;
      std::memcpy(out, v, 12);
      std::memcpy(out + 12, v + 28, m_Stride - 28);
      std::memcpy(&m_BoneInfluences[i], v + 12, sizeof(BoneInfluence));
    }
    // Format and stride change only after the loop, which still reads with the old stride; from
    // here on both describe the converted bytes.
    m_FVF = newFormat;
    m_Stride = newStride;
    *m_VertexData = std::move(converted);
  }

  const std::string& indexBytes = record.indices();
  m_IndexData->resize(indexBytes.size() / 2);
  if (!m_IndexData->empty()) std::memcpy(m_IndexData->data(), indexBytes.data(), m_IndexData->size() * 2);
  m_NumTriangles = (uint32_t)record.numindices() / 3;

  // Optimising moves vertices to new positions. That would break the match by position with
  // m_BoneInfluences, or with the other frames that InterpolateFrames blends, so skinned and
  // multi-frame meshes keep their order.
  CreateBuffers(m_BoneInfluences.empty() && singleFrame && g_OptimizeMeshes);
  SelectVertexSource(m_SmoothNormals);
  AssignMaterial(record, scene);
  if (!m_BoneInfluences.empty()) {
    // Bone indices in the vertex data are single bytes, so only the low eight bits are kept here.
    for (const ScenePack::Bone& bone : record.bone()) m_Bones.push_back({bone.name(), (uint8_t)(bone.index() & 0xFF)});
  }
}

// Fills both buffers from the byte arrays and, when optimising, reorders triangles first and
// vertices second. The arrays are updated along with the buffers, so that bounds, index reads and
// a later rebuild see the same order as the device. If a D3DX call fails, the error is logged and
// the order reached so far is used.
void Mesh::CreateBuffers(bool optimise) {
  const std::string name = Format((m_pOwner ? m_pOwner->GetName() : std::string()) + "_mesh%02u", m_PartIndex);
  const UINT indexBytes = (UINT)(m_IndexData->size() * 2);
  IndexBufferManager::GetInstance().CreateManagedBuffer(m_IndexBuffer, indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                        D3DPOOL_DEFAULT, false, name.c_str());
  auto* indexCopy = static_cast<uint16_t*>(m_IndexBuffer->GetData(true));
  if (optimise && m_NumTriangles == 0) optimise = false;
  if (optimise) {
    std::vector<DWORD> faceRemap(m_NumTriangles);
    HRESULT hr = D3DXOptimizeFaces(m_IndexData->data(), m_NumTriangles, m_NumVertices, FALSE, faceRemap.data());
    if (FAILED(hr)) {
      LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n",
                m_pOwner ? m_pOwner->GetName().c_str() : "", DXGetErrorString(hr));
      optimise = false;
    } else {
      // The whole list is copied first so that indices beyond the last counted triangle are kept
      // too.
      if (indexBytes) std::memcpy(indexCopy, m_IndexData->data(), indexBytes);
      for (uint32_t i = 0; i < m_NumTriangles; ++i) {
        // The map is read as new place to old triangle: faceRemap[0] = 5 brings indices 15 to 17
        // to places 0 to 2. An entry out of range leaves the triangle that was there.
        const uint32_t from = faceRemap[i] < m_NumTriangles ? faceRemap[i] : i;
        std::memcpy(indexCopy + 3 * i, m_IndexData->data() + 3 * from, 6);
      }
      // The vertex step below reads m_IndexData, so it has to hold the new triangle order by then.
      std::memcpy(m_IndexData->data(), indexCopy, indexBytes);
    }
  }
  if (!optimise && indexBytes) std::memcpy(indexCopy, m_IndexData->data(), indexBytes);

  // A usage set through SetUsage wins; otherwise skinned meshes get a dynamic buffer and others a
  // static one. Write-only is added in either case.
  const DWORD usage =
      (m_UsageOverridden ? m_Usage : (m_BoneInfluences.empty() ? 0 : D3DUSAGE_DYNAMIC)) | D3DUSAGE_WRITEONLY;
  const UINT vertexBytes = m_Stride * m_NumVertices;
  VertexBufferManager::GetInstance().CreateManagedBuffer(m_VertexBuffer, vertexBytes, m_FVF, usage, D3DPOOL_DEFAULT,
                                                         false, name.c_str());
  auto* vertexCopy = static_cast<uint8_t*>(m_VertexBuffer->GetData(true));
  bool verticesPlaced = false;
  if (optimise) {
    std::vector<DWORD> vertexRemap(m_NumVertices);
    HRESULT hr = D3DXOptimizeVertices(m_IndexData->data(), m_NumTriangles, m_NumVertices, FALSE, vertexRemap.data());
    if (FAILED(hr)) {
      LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n",
                m_pOwner ? m_pOwner->GetName().c_str() : "", DXGetErrorString(hr));
    } else {
      // Vertices no triangle uses keep their slot when the map leaves them out.
      std::memcpy(vertexCopy, m_VertexData->data(), vertexBytes);
      // This map is read the other way round, from old vertex to new place. With vertexRemap[7] =
      // 0, the bytes of vertex 7 go to slot 0 and every index 7 becomes 0, so vertices and indices
      // must both be moved or triangles would point at the wrong vertices.
      for (uint32_t i = 0; i < m_NumVertices; ++i) {
        if (vertexRemap[i] >= m_NumVertices) continue;
        std::memcpy(vertexCopy + (size_t)vertexRemap[i] * m_Stride, m_VertexData->data() + (size_t)i * m_Stride,
                    m_Stride);
      }
      for (uint32_t k = 0; k < 3 * m_NumTriangles; ++k) {
        const uint16_t old = (*m_IndexData)[k];
        if (old < m_NumVertices && vertexRemap[old] < m_NumVertices) indexCopy[k] = (uint16_t)vertexRemap[old];
      }
      std::memcpy(m_VertexData->data(), vertexCopy, vertexBytes);
      std::memcpy(m_IndexData->data(), indexCopy, indexBytes);
      verticesPlaced = true;
    }
  }
  // Reached when no optimising was asked for and also when either D3DX step failed; the vertices
  // then go up in their loaded order.
  if (!verticesPlaced && vertexBytes) std::memcpy(vertexCopy, m_VertexData->data(), vertexBytes);
}

Mesh* Mesh::Clone() {
  // The copy starts out sharing everything, then gets its own vertex bytes and buffer, so
  // animating one mesh does not move the other.
  auto* clone = new Mesh(*this);
  clone->m_VertexData = std::make_shared<std::vector<uint8_t>>(*m_VertexData);
  const std::string name =
      Format((m_pOwner ? m_pOwner->GetName() : std::string()) + "_mesh%02u_clone", m_PartIndex);
  const DWORD usage =
      (m_UsageOverridden ? m_Usage : (m_BoneInfluences.empty() ? 0 : D3DUSAGE_DYNAMIC)) | D3DUSAGE_WRITEONLY;
  const UINT bytes = m_Stride * m_NumVertices;
  VertexBufferManager::GetInstance().CreateManagedBuffer(clone->m_VertexBuffer, bytes, m_FVF, usage, D3DPOOL_DEFAULT,
                                                         false, name.c_str());
  // The contents come from the source's buffer, not its byte array, because InterpolateFrames
  // writes only to the buffer. The clone thus starts in the pose last written. The smaller size
  // bounds the copy.
  if (m_VertexBuffer && bytes)
    std::memcpy(clone->m_VertexBuffer->GetData(true), m_VertexBuffer->GetData(false),
                std::min<UINT>(bytes, m_VertexBuffer->GetSize()));
  else
    clone->m_VertexBuffer->GetData(true);
  return clone;
}

DWORD Mesh::GetUsage() const { return m_VertexBuffer ? m_VertexBuffer->GetUsage() : m_Usage; }

bool Mesh::IsDynamic() const { return (GetUsage() & D3DUSAGE_DYNAMIC) != 0; }

void Mesh::SetUsage(DWORD usage) {
  const std::string name = Format((m_pOwner ? m_pOwner->GetName() : std::string()) + "_mesh%02u", m_PartIndex);
  // Does nothing for a missing buffer or one that already has the usage. Otherwise the contents
  // are copied before the pointer is swapped; a mesh copy that shares the old buffer keeps it.
  auto Recreate = [&](std::shared_ptr<ManagedVertexBuffer>& buffer) {
    if (!buffer || buffer->GetUsage() == usage) return;
    std::shared_ptr<ManagedVertexBuffer> fresh;
    VertexBufferManager::GetInstance().CreateManagedBuffer(fresh, buffer->GetSize(), buffer->GetFormat(), usage,
                                                           buffer->GetPool(), buffer->IsSeparate(), name.c_str());
    std::memcpy(fresh->GetData(true), buffer->GetData(false), buffer->GetSize());
    buffer = fresh;
  };
  Recreate(m_VertexBuffer);
  // Only the tangent buffer matching the current normal mode is recreated; the other keeps its
  // usage.
  Recreate(m_SmoothNormals ? m_SmoothedTangentBuffer : m_TangentBuffer);
  // Recorded even if no buffer was changed, so that CreateBuffers and Clone use the same usage
  // later.
  m_UsageOverridden = true;
  m_Usage = usage;
}

// Blends two frames straight into the vertex buffer: t = 0 gives a, t = 1 gives b, and heights 0
// and 4 at t = 0.25 give 1. m_VertexData is left alone, so bounds computed from it do not follow
// the animation.
void Mesh::InterpolateFrames(const SoftwareMesh& a, const SoftwareMesh& b, float t) {
  if (!m_VertexBuffer) return;
  auto* data = static_cast<uint8_t*>(m_VertexBuffer->GetData(false));
  if (!data) return;
  // The smallest count wins, so frames of unequal length leave the vertices at the end as they
  // were.
  const uint32_t count =
      std::min({m_NumVertices, a.GetVertexCount(), b.GetVertexCount(), m_VertexBuffer->GetSize() / m_Stride});
  for (uint32_t i = 0; i < count; ++i) {
    SoftwareMesh::Vertex v;
    D3DXVec3Lerp(&v.position, &a.GetVertex(i).position, &b.GetVertex(i).position, t);
    D3DXVec3Lerp(&v.normal, &a.GetVertex(i).normal, &b.GetVertex(i).normal, t);
    // Only position and normal are overwritten; whatever follows them in the vertex stays.
    std::memcpy(data + (size_t)i * m_Stride, &v, sizeof(v));
  }
  m_VertexBuffer->GetData(true);
}

D3DXVECTOR3* Mesh::ComputeBounds(D3DXVECTOR3* out, const D3DXMATRIX& matrix, bool maximum) const {
  // Starting from the opposite extreme lets the first vertex replace it. With no vertices the
  // start value is returned, so an empty mesh has a minimum above its maximum.
  const float start = maximum ? -kMax : kMax;
  *out = D3DXVECTOR3(start, start, start);
  const uint8_t* data = m_VertexData->data();
  // The count is limited to the whole vertices held in the array, and a zero stride gives none
  // instead of a division by zero.
  const uint32_t count = m_Stride ? std::min<uint32_t>(m_NumVertices, (uint32_t)(m_VertexData->size() / m_Stride)) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    D3DXVECTOR3 p, q;
    std::memcpy(&p, data + (size_t)i * m_Stride, sizeof(p));
    D3DXVec3TransformCoord(&q, &p, &matrix);
    if (maximum)
      D3DXVec3Maximize(out, out, &q);
    else
      D3DXVec3Minimize(out, out, &q);
  }
  return out;
}

D3DXVECTOR3* Mesh::ComputeBoundsMin(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const {
  return ComputeBounds(out, matrix, false);
}

D3DXVECTOR3* Mesh::ComputeBoundsMax(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const {
  return ComputeBounds(out, matrix, true);
}

// Drops only this mesh's references, so buffers shared with copies live on. The byte arrays
// remain, and CreateBuffers can fill new buffers from them.
void Mesh::ReleaseBuffers() {
  m_VertexBuffer.reset();
  m_IndexBuffer.reset();
}
