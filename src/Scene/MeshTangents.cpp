// Tangent frames and smoothed normals of a mesh, and the tangent cache files.
//
// The frames come from the tangent generator (MeshMender.h); the mesh then
// rebuilds its vertex and index buffers over the split vertices and keeps a
// second stream of 32-byte frames. The cache holds a remap file (new vertex
// -> source vertex, and the new indices) and a frame file per part.

#include <windows.h>

#include <MeshMender.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "Effects/Material.h"
#include "Graphics/TexMap.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "Utils/Helpers.h"

// The records are copied between the two types with memcpy in both directions, which needs equal
// sizes.
static_assert(sizeof(MenderVertex) == sizeof(MeshMender::Vertex), "one record layout on both sides");

namespace {

constexpr DWORD kTangentFVF = 0xA0200;  // TEX2 with both sets four-dimensional
bool g_UseTangentCache = false;

// The "Tangents" folder at the front of the main storage; added again when
// the main storage was replaced since.
void EnsureCacheStorage() {
  static Storage::CDiskStorage* folder = nullptr;
  static Storage::CMainStorage* addedTo = nullptr;
  Storage::CMainStorage& main = Storage::CMainStorage::GetInstance();
  if (!folder) {
    folder = new Storage::CDiskStorage;
    folder->SetDirectory("Tangents");
  }
  if (addedTo != &main) {
    main.AddStorage(folder, true);
    addedTo = &main;
  }
}

// A whole storage file in memory; false when it is missing.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
  Storage::CMainStorage& main = Storage::CMainStorage::GetInstance();
  Storage::IStorageFile* file = main.OpenFile(name);
  if (!file) return false;
  bytes.resize(file->GetSize());
  DWORD got = bytes.empty() ? 0 : file->Read(bytes.data(), (DWORD)bytes.size());
  main.CloseFile(file);
  // Trimmed to what was really read, so a short read shows up as a size mismatch in the callers'
  // checks.
  bytes.resize(got);
  return true;
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Parses a remap file; false unless it is complete and consistent: exact
// size, remap values below sourceVertices, index count a multiple of three
// and every index below the new vertex count.
bool ParseRemapFile(const std::vector<uint8_t>& bytes, uint32_t sourceVertices, std::vector<uint32_t>& remap,
                    std::vector<uint32_t>& indices) {
  if (bytes.size() < 8) return false;
  // The layout is n, n remap values, m, m indices, all 32-bit. With n = 4 and m = 6 the file must
  // have 8 + 16 + 24 = 48 bytes. The counts are widened to 64 bits so that 4 * n cannot wrap and
  // pass the size checks.
  uint64_t n = ReadU32(bytes.data());
  if (bytes.size() < 8 + 4 * n) return false;
  uint64_t m = ReadU32(bytes.data() + 4 + 4 * n);
  // The limit of 65536 vertices matches the 16-bit index buffer the indices end up in.
  if (bytes.size() != 8 + 4 * n + 4 * m || m % 3 != 0 || n > 65536) return false;
  std::vector<uint32_t> r(n), idx(m);
  for (uint64_t i = 0; i < n; ++i) {
    r[i] = ReadU32(bytes.data() + 4 + 4 * i);
    if (r[i] >= sourceVertices) return false;
  }
  for (uint64_t i = 0; i < m; ++i) {
    idx[i] = ReadU32(bytes.data() + 8 + 4 * n + 4 * i);
    if (idx[i] >= n) return false;
  }
  // The outputs are touched only after every check has passed, so a rejected file leaves the
  // caller's vectors as they were.
  remap.swap(r);
  indices.swap(idx);
  return true;
}

// Part 2 of an owner named "box" has its smooth frames in "box2.tbns" and its smooth remap in
// "box2.mends". Reading uses the bare name because the storage already includes the folder;
// writing goes through plain files and needs the folder in the path.
std::string CacheName(const GeomObject* owner, uint32_t part, bool smooth, bool frames, bool forWriting) {
  const char* format = frames ? (smooth ? "%s%u.tbns" : "%s%u.tbn") : (smooth ? "%s%u.mends" : "%s%u.mend");
  std::string name = Format(format, owner ? owner->Object::GetName().c_str() : "", part);
  return forWriting ? "Tangents\\" + name : name;
}

}  // namespace

// One switch for all meshes; it matters only when BuildTangents runs and does not undo frames
// already built.
void Mesh::SetUseTangentCache(bool value) { g_UseTangentCache = value; }

void Mesh::BuildTangents() {
  // A successful load has already replaced m_Remap, m_Indices32 and m_NumVertices and dealt with
  // the frame buffer. The fromCache flag tells BuildTangentFrames to use these instead of mending.
  bool fromCache = g_UseTangentCache && LoadTangentCache(m_SmoothNormals);
  BuildTangentFrames(m_SmoothNormals, fromCache);
}

void Mesh::EnsureTangents() {
  // A frame buffer of either kind counts as done. Without a material there is nothing to ask
  // whether frames are needed, so the work waits for a later call.
  if (m_TangentBuffer || m_SmoothedTangentBuffer || !m_pMaterial) return;
  if (m_pMaterial->IsDirty()) m_pMaterial->RebuildEffect();
  if (m_pMaterial->NeedsTangents()) BuildTangents();
}

void Mesh::BuildTangentFrames(bool smooth, bool fromCache) {
  // Runs once per mesh: the vertex data is replaced by its split form below, and a second pass
  // would apply a remap to data that is already remapped.
  if (m_TangentsBuilt || !m_VertexData || !m_IndexData) return;
  if (smooth && m_SmoothedVertexData.empty()) BuildSmoothedNormals();
  std::vector<MenderVertex> vertices(m_NumVertices);
  if (!fromCache) {
    // Limited to the indices that really exist, should the triangle count promise more.
    size_t count = std::min<size_t>((size_t)m_NumTriangles * 3, m_IndexData->size());
    m_Indices32.assign(m_IndexData->begin(), m_IndexData->begin() + count);
    // An empty remap means one to one, so FillMenderVertices reads the source vertices in their
    // own order.
    m_Remap.clear();
  }
  FillMenderVertices(smooth, vertices);
  if (!fromCache) {
    std::vector<MeshMender::Vertex> mended(vertices.size());
    std::memcpy(static_cast<void*>(mended.data()), vertices.data(), vertices.size() * sizeof(MenderVertex));
    std::vector<uint32_t> indices(m_Indices32.begin(), m_Indices32.end()), remap;
    MeshMender mender;
    // Mend changes the vertices and indices in place and may add vertices where frames must
    // differ. For each resulting vertex, remap receives the source vertex it came from; everything
    // stored per vertex has to follow that table.
    bool ok = mender.Mend(mended, indices, remap, 0.0f, 0.0f, 0.0f, 1.0f, MeshMender::DONT_CALCULATE_NORMALS,
                          MeshMender::DONT_RESPECT_SPLITS, MeshMender::DONT_FIX_CYLINDRICAL);
    // 16-bit indices cannot address more vertices; such a mesh keeps its own.
    if (!ok || mended.size() > 65536) {
      // Marked as built although nothing was replaced, so the failing work is not repeated on each
      // call.
      m_TangentsBuilt = true;
      return;
    }
    vertices.resize(mended.size());
    std::memcpy(static_cast<void*>(vertices.data()), mended.data(), mended.size() * sizeof(MenderVertex));
    m_Indices32.assign(indices.begin(), indices.end());
    m_Remap.assign(remap.begin(), remap.end());
  }
  // This must come before m_VertexData is replaced: it reads the unsplit bytes through m_Remap,
  // and remapped bytes would be looked up through the table a second time.
  RebuildVertexBuffer(vertices, smooth, m_Remap);
  RebuildIndexBuffer(m_Indices32);
  // The counts must be set before CreateTangentBuffer, which sizes its buffer and bounds its loop
  // by m_NumVertices.
  m_NumVertices = (uint32_t)vertices.size();
  m_NumTriangles = (uint32_t)(m_Indices32.size() / 3);
  // A new vector is made instead of editing the old one, so other holders of the shared data keep
  // the unsplit vertices.
  m_VertexData = std::make_shared<std::vector<uint8_t>>(RemapVertexData(*m_VertexData, m_Remap));
  if (!m_SmoothedVertexData.empty()) m_SmoothedVertexData = RemapVertexData(m_SmoothedVertexData, m_Remap);
  // Cached frames were taken over by LoadTangentCache. The records here then hold no mended frames
  // and must not overwrite them.
  if (!fromCache) CreateTangentBuffer(smooth, vertices);
  m_TangentsBuilt = true;
}

// Builds the generator's input from the raw vertex bytes. Each field is read only if the stride
// has room for it, so a short format leaves the others at their initial values.
void Mesh::FillMenderVertices(bool smooth, std::vector<MenderVertex>& vertices) {
  DWORD coordSet = 0;
  if (m_pMaterial)
    if (Map* bump = m_pMaterial->GetBumpMap()) coordSet = bump->GetCoordIndex();
  const std::vector<uint8_t>& bytes = smooth ? m_SmoothedVertexData : *m_VertexData;
  const size_t stride = m_Stride;
  const size_t available = stride ? bytes.size() / stride : 0;
  for (size_t j = 0; j < vertices.size(); ++j) {
    // With a cached remap the records are filled in split order, several of them possibly from one
    // source vertex.
    size_t source = m_Remap.empty() ? j : m_Remap[j];
    if (source >= available) continue;
    const uint8_t* v = bytes.data() + source * stride;
    MenderVertex& out = vertices[j];
    if (stride >= 12) std::memcpy(out.position, v, 12);
    D3DXVECTOR3 n(0, 0, 1);
    if (stride >= 24) {
      D3DXVECTOR3 given;
      std::memcpy(&given, v + 12, 12);
      // A normal of practically zero length has no direction to build a frame on, so (0, 0, 1)
      // takes its place.
      if (D3DXVec3Length(&given) > 1.1920929e-7f) n = given;
    }
    out.normal[0] = n.x, out.normal[1] = n.y, out.normal[2] = n.z;
    // The first texture set starts at byte 24, after position and normal, and the second at 32;
    // any coordinate index other than 0 reads the second. With a stride of 32 and index 1, the
    // test 32 >= 40 fails and s and t stay unset by this function.
    size_t uv = coordSet != 0 ? 32 : 24;
    if (stride >= uv + 8) {
      std::memcpy(&out.s, v + uv, 4);
      std::memcpy(&out.t, v + uv + 4, 4);
    }
  }
}

std::vector<uint8_t> Mesh::RemapVertexData(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& remap) const {
  // An empty remap stands for the identity, so the bytes come back unchanged.
  if (remap.empty() || !m_Stride) return bytes;
  // Zero-filled, so an entry whose source lies outside the data becomes a vertex of zeros. With
  // stride 32 and remap {0, 1, 1} the result has 96 bytes, the last 32 repeating vertex 1.
  std::vector<uint8_t> out(remap.size() * (size_t)m_Stride);
  for (size_t i = 0; i < remap.size(); ++i)
    if (((size_t)remap[i] + 1) * m_Stride <= bytes.size())
      std::memcpy(&out[i * m_Stride], &bytes[(size_t)remap[i] * m_Stride], m_Stride);
  return out;
}

namespace {
DWORD TangentUsage(const Mesh& mesh) {
  // An explicit usage replaces the default, which is dynamic for meshes with bone influences;
  // write-only is added in both cases.
  return (mesh.m_UsageOverridden ? mesh.m_Usage : (!mesh.m_BoneInfluences.empty() ? D3DUSAGE_DYNAMIC : 0)) |
         D3DUSAGE_WRITEONLY;
}
std::string BufferName(const Mesh& mesh) {
  std::string owner = mesh.m_pOwner ? mesh.m_pOwner->Object::GetName() : std::string();
  return Format((owner + "_mesh%02u").c_str(), mesh.m_PartIndex);
}
}  // namespace

void Mesh::RebuildVertexBuffer(const std::vector<MenderVertex>& vertices, bool smooth,
                               const std::vector<uint32_t>& remap) {
  const size_t count = vertices.size();
  std::vector<BoneInfluence> kept;
  if (!m_BoneInfluences.empty()) {
    // The influences are reordered in place, so the old order is kept aside. If remap[5] is 2,
    // entry 5 must receive the old entry 2, which the loop may already have overwritten.
    kept = m_BoneInfluences;
    m_BoneInfluences.resize(count);
  }
  VertexBufferManager::GetInstance().CreateManagedBuffer(m_VertexBuffer, (UINT)(m_Stride * count), m_FVF,
                                                         TangentUsage(*this), (D3DPOOL)0, false,
                                                         BufferName(*this).c_str());
  if (!m_VertexBuffer) return;
  const std::vector<uint8_t>& source = smooth && !m_SmoothedVertexData.empty() ? m_SmoothedVertexData : *m_VertexData;
  auto* out = static_cast<uint8_t*>(m_VertexBuffer->GetData(true));
  for (size_t i = 0; i < count && out; ++i) {
    size_t from = remap.empty() ? i : remap[i];
    if ((from + 1) * m_Stride <= source.size()) std::memcpy(out + i * m_Stride, &source[from * m_Stride], m_Stride);
    // A vertex without a known source gets four unused indices, which CreateBoneInfoBuffer turns
    // into zero weights.
    if (!kept.empty()) m_BoneInfluences[i] = from < kept.size() ? kept[from] : BoneInfluence{{0, 0, 0}, {255, 255, 255, 255}};
  }
  if (!m_BoneInfluences.empty()) {
    CreateBoneInfoBuffer();
    m_BonesBound = false;
  }
}

void Mesh::RebuildIndexBuffer(const std::vector<uint32_t>& indices) {
  IndexBufferManager::GetInstance().CreateManagedBuffer(m_IndexBuffer, (UINT)(indices.size() * 2), D3DFMT_INDEX16,
                                                        D3DUSAGE_WRITEONLY, (D3DPOOL)0, false,
                                                        BufferName(*this).c_str());
  if (!m_IndexBuffer) return;
  auto* out = static_cast<uint16_t*>(m_IndexBuffer->GetData(true));
  // Both the mended and the cached path stop at 65536 vertices, so the highest index is 65535 and
  // the mask loses nothing.
  for (size_t k = 0; k < indices.size() && out; ++k) out[k] = (uint16_t)(indices[k] & 0xFFFF);
}

void Mesh::CreateTangentBuffer(bool smooth, const std::vector<MenderVertex>& vertices) {
  // Bound by reference, so the manager stores the new buffer in the mesh member itself.
  std::shared_ptr<ManagedVertexBuffer>& buffer = smooth ? m_SmoothedTangentBuffer : m_TangentBuffer;
  VertexBufferManager::GetInstance().CreateManagedBuffer(buffer, m_NumVertices * (UINT)sizeof(TangentFrame),
                                                         kTangentFVF, TangentUsage(*this), (D3DPOOL)0, false,
                                                         BufferName(*this).c_str());
  if (!buffer) return;
  auto* out = static_cast<TangentFrame*>(buffer->GetData(true));
  for (size_t i = 0; i < m_NumVertices && i < vertices.size() && out; ++i) {
    const MenderVertex& v = vertices[i];
    std::memcpy(out[i].tangent, v.tangent, 12);
    // This fills the fourth component of the first set; the second set carries the binormal and w.
    // Together they make the 32 bytes that the frame file stores per vertex.
    out[i].one = 1.0f;
    std::memcpy(out[i].binormal, v.binormal, 12);
    out[i].w = v.w;
  }
}

bool Mesh::LoadTangentCache(bool smooth) {
  EnsureCacheStorage();
  // Both files are read whole into locals and used only when they agree with
  // each other and with this mesh; otherwise the mesh is mended.
  std::vector<uint8_t> remapBytes, frameBytes;
  // The remap file comes first because it determines how many frames the second file must hold.
  if (!ReadWholeFile(CacheName(m_pOwner, m_PartIndex, smooth, false, false), remapBytes)) return false;
  if (!ReadWholeFile(CacheName(m_pOwner, m_PartIndex, smooth, true, false), frameBytes)) return false;
  std::vector<uint32_t> remap, indices;
  // The remap is checked against the vertex count before splitting, since its values are source
  // vertices; m_NumVertices must therefore still be the old count here.
  if (!ParseRemapFile(remapBytes, m_NumVertices, remap, indices)) return false;
  // For 100 remapped vertices the frame file must hold exactly 3200 bytes.
  if (frameBytes.size() != remap.size() * sizeof(TangentFrame)) return false;
  // No failure is reported past this point, so a false result means the mesh is unchanged and can
  // still be mended from its own data.
  m_Remap.swap(remap);
  m_Indices32.swap(indices);
  m_NumVertices = (uint32_t)m_Remap.size();
  std::shared_ptr<ManagedVertexBuffer>& buffer = smooth ? m_SmoothedTangentBuffer : m_TangentBuffer;
  VertexBufferManager::GetInstance().CreateManagedBuffer(buffer, m_NumVertices * (UINT)sizeof(TangentFrame),
                                                         kTangentFVF, TangentUsage(*this), (D3DPOOL)0, false,
                                                         BufferName(*this).c_str());
  if (buffer)
    if (void* out = buffer->GetData(true)) std::memcpy(out, frameBytes.data(), frameBytes.size());
  return true;
}

void Mesh::SaveTangentCache(bool smooth) {
  // Without a remap and indices no split has been made, and there is nothing to store.
  if (m_Remap.empty() || m_Indices32.empty()) return;
  // The call simply fails when the folder already exists, which is why its result is ignored.
  CreateDirectoryA("Tangents", nullptr);
  SaveRemapFile(CacheName(m_pOwner, m_PartIndex, smooth, false, true));
  FILE* f = fopen(CacheName(m_pOwner, m_PartIndex, smooth, true, true).c_str(), "wb");
  if (!f) return;
  const std::shared_ptr<ManagedVertexBuffer>& buffer = smooth ? m_SmoothedTangentBuffer : m_TangentBuffer;
  const void* data = buffer ? buffer->GetData(false) : nullptr;
  // Never reads past the buffer. A frame file that comes out short or empty does not match the
  // remap count, and LoadTangentCache rejects it.
  size_t bytes = std::min<size_t>((size_t)m_NumVertices * sizeof(TangentFrame), buffer ? buffer->GetSize() : 0);
  if (data && bytes) fwrite(data, 1, bytes, f);
  fclose(f);
}

// Writes each count directly before its array, in native byte order; ParseRemapFile depends on
// exactly this sequence.
void Mesh::SaveRemapFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  uint32_t n = (uint32_t)m_Remap.size(), m = (uint32_t)m_Indices32.size();
  fwrite(&n, 4, 1, f);
  if (n) fwrite(m_Remap.data(), 4, n, f);
  fwrite(&m, 4, 1, f);
  if (m) fwrite(m_Indices32.data(), 4, m, f);
  fclose(f);
}

// Replaces the remap, the indices and the vertex count together, or nothing at all. The vertex,
// index and frame buffers are not rebuilt here.
bool Mesh::LoadRemapFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(name, bytes)) return false;
  std::vector<uint32_t> remap, indices;
  if (!ParseRemapFile(bytes, m_NumVertices, remap, indices)) return false;
  m_Remap.swap(remap);
  m_Indices32.swap(indices);
  m_NumVertices = (uint32_t)m_Remap.size();
  return true;
}

void Mesh::BuildSmoothedNormals() {
  m_SmoothedVertexData = m_VertexData ? *m_VertexData : std::vector<uint8_t>();
  // Set before the early return as well: a mesh without room for normals keeps a plain copy of its
  // data and is not tried again.
  m_SmoothedBuilt = true;
  const size_t stride = m_Stride;
  // Position and normal take the first 24 bytes, and the new normals are written at byte 12.
  if (stride < 24 || !m_IndexData) return;
  const size_t count = std::min<size_t>(m_NumVertices, m_SmoothedVertexData.size() / stride);
  // Welding key: each coordinate x 10000 truncated toward zero, in 64 bits
  // so that large coordinates do not overflow.
  typedef std::tuple<int64_t, int64_t, int64_t> Key;
  auto keyOf = [&](size_t v) {
    float p[3];
    std::memcpy(p, &m_SmoothedVertexData[v * stride], 12);
    auto k = [](float x) {
      // 1.00004 and 1.00008 both become 10000 and weld, while 0.99999 becomes 9999 and does not.
      // Truncation toward zero also joins small values on both sides of 0.
      double scaled = std::trunc((double)(x * 10000.0f));
      // Written as a negated comparison so that NaN is caught too. Casting NaN or a value beyond
      // the 64-bit range would be undefined, so both map to 0.
      if (!(std::fabs(scaled) < 9.2e18)) return (int64_t)0;
      return (int64_t)scaled;
    };
    return Key(k(p[0]), k(p[1]), k(p[2]));
  };
  auto position = [&](size_t v) {
    D3DXVECTOR3 p;
    std::memcpy(&p, &m_SmoothedVertexData[v * stride], 12);
    return p;
  };
  std::map<Key, std::vector<size_t>> vertices;
  std::map<Key, std::vector<D3DXVECTOR3>> normals;
  // Keys depend only on positions, which do not change here, so they are computed once and reused
  // for the faces.
  std::vector<Key> keys(count);
  for (size_t v = 0; v < count; ++v) {
    keys[v] = keyOf(v);
    vertices[keys[v]].push_back(v);
  }
  const std::vector<uint16_t>& idx = *m_IndexData;
  const size_t faces = std::min<size_t>(m_NumTriangles, idx.size() / 3);
  for (size_t f = 0; f < faces; ++f) {
    size_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
    // A triangle that refers to a vertex outside the data contributes to no normal.
    if (a >= count || b >= count || c >= count) continue;
    // The edge order decides the side the normal points to. For (0,0,0), (1,0,0), (0,1,0) e1 is
    // (0,1,0) and e2 is (1,0,0), giving (0,0,-1).
    D3DXVECTOR3 p0 = position(a), p1 = position(b), p2 = position(c), e1 = p2 - p0, e2 = p1 - p0, n;
    D3DXVec3Cross(&n, &e1, &e2);
    // Unit length makes each triangle count equally, whatever its area.
    D3DXVec3Normalize(&n, &n);
    for (size_t v : {a, b, c}) normals[keys[v]].push_back(n);
  }
  // Only positions touched by a triangle appear here; other vertices keep the normal they came
  // with.
  for (auto& [key, list] : normals) {
    D3DXVECTOR3 sum(0, 0, 0);
    for (const D3DXVECTOR3& n : list) sum += n;
    D3DXVec3Normalize(&sum, &sum);
    // All vertices at one position get the same normal, including those split only for different
    // texture coordinates.
    for (size_t v : vertices[key]) std::memcpy(&m_SmoothedVertexData[v * stride + 12], &sum, 12);
  }
}

bool Mesh::SelectVertexSource(bool request) {
  // False means that nothing was copied: the source is already the requested one, there is no
  // buffer, or its memory was not available.
  if ((request ? 1 : 0) == m_VertexSource || !m_VertexBuffer) return false;
  void* data = m_VertexBuffer->GetData(true);
  if (!data) return false;
  if (m_SmoothNormals && !m_SmoothedBuilt) BuildSmoothedNormals();
  const std::vector<uint8_t>& source = m_SmoothNormals ? m_SmoothedVertexData : *m_VertexData;
  // The smallest of the three sizes bounds the copy, since the data and the buffer need not match
  // the current vertex count.
  size_t bytes = std::min<size_t>({(size_t)m_Stride * m_NumVertices, source.size(), m_VertexBuffer->GetSize()});
  if (bytes) std::memcpy(data, source.data(), bytes);
  // Recorded only after the copy, so a failed attempt can be repeated with the same request.
  m_VertexSource = request ? 1 : 0;
  return true;
}
