// One drawable part of a geometry object: the vertices and 16-bit indices of
// one pack mesh record in pooled managed buffers, its material, its object-
// space box, the frustum and occluder tests, the per-pass draw, picking, and
// the tangent and bone streams. Held by reference count.
//
// Files: Mesh.cpp (building, cloning, usage, frames, bounds), MeshRender.cpp
// (culling, drawing, triangle sort, debug), MeshPick.cpp (picking and the
// geometric helpers), MeshTangents.cpp (tangent frames and caches),
// MeshSkinning.cpp (bones).
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Utils/RefCounter.h"

namespace ScenePack {
class Mesh;
}  // namespace ScenePack

class EffectVariable;
class GeomObject;
class Material;
class Object;
class OccluderCuller;
class Scene;
class Technique;

// Three weights, then four bone indices (255: not in use).
struct BoneInfluence {
  float weights[3];
  uint8_t indices[4];
};
static_assert(sizeof(BoneInfluence) == 16, "the layout of skinned vertex data");

struct MeshBone {
  std::string name;
  uint8_t index = 0;
};

// One vertex of the tangent stream (FVF 0xA0200).
struct TangentFrame {
  float tangent[3];
  float one;
  float binormal[3];
  float w;
};
static_assert(sizeof(TangentFrame) == 32, "the tangent stream stride");

// The vertex record exchanged with the tangent generator; zero when new.
struct MenderVertex {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  float s = 0, t = 0;
  float tangent[3] = {0, 0, 0};
  float binormal[3] = {0, 0, 0};
  float w = 0;
};

// A node of a mesh's triangle octree; its cube is centre ± edge / 2.
struct PickTreeNode {
  std::vector<uint32_t> triangles;  // three vertex indices each; leaves only
  std::vector<PickTreeNode> children;
  D3DXVECTOR3 centre{0, 0, 0};
  float edge = 0.0f;

  bool IsPresent() const { return !triangles.empty() || !children.empty(); }
  bool Intersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const std::vector<D3DXVECTOR3>& positions,
                 D3DXVECTOR3* outPoint) const;
};

// Positions and normals of one mesh frame (24 bytes per vertex).
class SoftwareMesh : public RefCounter {
 public:
  explicit SoftwareMesh(const ScenePack::Mesh& record);
  struct Vertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
  };
  uint32_t GetVertexCount() const { return (uint32_t)m_Vertices.size(); }
  const Vertex& GetVertex(uint32_t i) const { return m_Vertices[i]; }

  std::vector<Vertex> m_Vertices;
};

class Mesh : public RefCounter {
 public:
  Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, uint32_t partIndex, bool singleFrame);
  Mesh(const Mesh& other);
  Mesh& operator=(const Mesh& other);
  ~Mesh() override;

  // ---- Building (Mesh.cpp) ----
  void LoadFromPack(const ScenePack::Mesh& record, Scene* scene, bool singleFrame);
  void CreateBuffers(bool optimise);
  // Own vertex bytes and vertex buffer; indices and index buffer shared.
  Mesh* Clone();
  // Recreates the vertex buffer (and the current tangent buffer) with usage.
  void SetUsage(DWORD usage);
  DWORD GetUsage() const;
  void InterpolateFrames(const SoftwareMesh& a, const SoftwareMesh& b, float t);
  D3DXVECTOR3* ComputeBoundsMin(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
  D3DXVECTOR3* ComputeBoundsMax(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
  void ReleaseBuffers();
  D3DXVECTOR3* ComputeBounds(D3DXVECTOR3* out, const D3DXMATRIX& matrix, bool maximum) const;
  static void SetOptimizeMeshes(bool value);
  // Whether the record passed the size and format checks (a bad record is empty).
  bool IsValid() const { return m_Valid; }

  // ---- Accessors ----
  GeomObject* GetOwner() const { return m_pOwner; }
  uint32_t GetPartIndex() const { return m_PartIndex; }
  void SetOwner(GeomObject* owner, uint32_t partIndex) {
    m_pOwner = owner;
    m_PartIndex = partIndex;
  }
  const std::shared_ptr<ManagedVertexBuffer>& GetVertexBuffer() const { return m_VertexBuffer; }
  const std::shared_ptr<ManagedIndexBuffer>& GetIndexBuffer() const { return m_IndexBuffer; }
  uint32_t GetVertexCount() const { return m_NumVertices; }
  uint32_t GetIndexCount() const { return m_NumTriangles * 3; }
  uint32_t GetTriangleCount() const { return m_NumTriangles; }
  uint16_t GetIndex(uint32_t i) const { return (*m_IndexData)[i]; }
  const std::shared_ptr<std::vector<uint8_t>>& GetVertexData() const { return m_VertexData; }
  const std::shared_ptr<std::vector<uint16_t>>& GetIndexData() const { return m_IndexData; }
  const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_BoxCorners; }
  const std::vector<BoneInfluence>& GetBoneInfluences() const { return m_BoneInfluences; }
  bool IsTransparent() const { return m_Transparent; }
  void SetTransparent(bool value) { m_Transparent = value; }
  DWORD GetFVF() const { return m_FVF; }
  uint32_t GetStride() const { return m_Stride; }
  Material* GetMaterial() const { return m_pMaterial; }
  // Also re-derives the transparent flag from the material's maps.
  void SetMaterial(Material* material);
  bool IsCullingEnabled() const { return m_FrustumTest; }
  void SetCullingEnabled(bool value) { m_FrustumTest = value; }
  DWORD GetCullMode() const { return m_CullMode; }
  void SetCullMode(DWORD mode) { m_CullMode = mode; }
  void SetSkipFVF(bool value) { m_UseFVF = !value; }
  void SetUseMaterial(bool value) { m_UseMaterial = value; }
  void SetRenderDump(bool value) { m_RenderDump = value; }
  void SetOccluderCuller(OccluderCuller* culler) { m_pOccluderCuller = culler; }
  OccluderCuller* GetOccluderCuller() const { return m_pOccluderCuller; }
  bool IsOccludedFlag() const { return m_Occluded; }
  bool GetSmoothNormals() const { return m_SmoothNormals; }
  Scene* GetScene() const { return m_pScene; }
  // Whether the material's current technique is the per-light one.
  bool IsOmniPass() const { return m_IsOmniPass; }
  // Vertices rewritten every frame (dynamic usage).
  bool IsDynamic() const;
  // The dynamic-vertex flag (initially set): the part prepares its vertex
  // data (selects its vertex source) before each draw; a part drawn only in
  // its own pass, such as the sky box, has it cleared.
  void SetDynamicVertices(bool value) { m_DynamicVertices = value; }
  bool GetDynamicVertices() const { return m_DynamicVertices; }

  // ---- Drawing and culling (MeshRender.cpp) ----
  bool IsInFrustum(bool recompute);
  bool IsOccluded(IDirect3DDevice9* device);
  void Render(IDirect3DDevice9* device);
  void DrawDebugVectors(IDirect3DDevice9* device);
  void WriteMeshInfo(const std::string& folder);
  void SortTriangles(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst);
  bool IsInPlanes(const D3DXPLANE* planes) const;
  static uint32_t GetDrawnTriangleCount();
  static void ResetDrawnTriangleCount();
  static void AddDrawnTriangleCount(uint32_t count);
  static uint32_t GetDrawCallCount();
  static void ResetDrawCallCount();

  // ---- Picking (MeshPick.cpp) ----
  bool Pick(D3DXVECTOR3* outPoint, uint32_t* outTriangle, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
            const D3DXMATRIX& world) const;
  void BuildPickTree();
  bool HasPickTree() const { return m_PickTree.IsPresent(); }
  const PickTreeNode& GetPickTree() const { return m_PickTree; }
  void DrawPickTree(const D3DXMATRIX& matrix) const;

  // ---- Tangent frames (MeshTangents.cpp) ----
  void BuildTangents();
  void EnsureTangents();
  void BuildTangentFrames(bool smooth, bool fromCache);
  void FillMenderVertices(bool smooth, std::vector<MenderVertex>& vertices);
  std::vector<uint8_t> RemapVertexData(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& remap) const;
  void RebuildVertexBuffer(const std::vector<MenderVertex>& vertices, bool smooth, const std::vector<uint32_t>& remap);
  void RebuildIndexBuffer(const std::vector<uint32_t>& indices);
  void CreateTangentBuffer(bool smooth, const std::vector<MenderVertex>& vertices);
  bool LoadTangentCache(bool smooth);
  void SaveTangentCache(bool smooth);
  void SaveRemapFile(const std::string& path);
  bool LoadRemapFile(const std::string& name);
  static void SetUseTangentCache(bool value);
  void BuildSmoothedNormals();
  // Uploads the unsmoothed (false) or smoothed (true) vertex bytes; true when
  // the buffer's contents changed.
  bool SelectVertexSource(bool request);
  const std::shared_ptr<ManagedVertexBuffer>& GetCurrentTangentBuffer() const {
    return m_SmoothNormals ? m_SmoothedTangentBuffer : m_TangentBuffer;
  }

  // ---- Skinning (MeshSkinning.cpp) ----
  void SetSkinning(bool on);
  bool IsSkinning() const { return m_Skinning; }
  void CreateBoneInfoBuffer();
  void BindBones();
  // Binds the bone-info stream at stream; returns the next stream.
  int ApplyBones(IDirect3DDevice9* device, int stream);
  void AppendBoneNameSuffix(const std::string& suffix);
  void RenameBone(const std::string& oldName, const std::string& newName);
  uint32_t GetBoneCount() const { return (uint32_t)m_Bones.size(); }
  const MeshBone& GetBone(uint32_t i) const { return m_Bones[i]; }
  uint8_t GetBoneIndex(uint32_t i) const { return m_Bones[i].index; }

  // ---- Material glue (MeshMaterial.cpp) ----
  // Looks the record's material up in the scene (a default one of that name
  // when missing) and derives the transparent flag.
  void AssignMaterial(const ScenePack::Mesh& record, Scene* scene);
  // Rebuilds a dirty effect; the pass count (0 when the effect is not valid)
  // and the current technique.
  int PreparePasses(Technique** outTechnique);
  static bool IsOmniTechnique(Technique* technique);
  bool MaterialNeedsTangents();
  void ApplyMaterialPass(IDirect3DDevice9* device, int pass);
  // The per-pass device dump of the render dump switch.
  void DumpPass(int pass);

  // ---- Data ----
  std::shared_ptr<std::vector<uint8_t>> m_VertexData;
  std::vector<uint8_t> m_SmoothedVertexData;
  bool m_SmoothedBuilt = false;
  uint32_t m_NumVertices = 0;
  std::shared_ptr<std::vector<uint16_t>> m_IndexData;
  uint32_t m_NumTriangles = 0;
  Material* m_pMaterial = nullptr;
  Technique* m_pCachedTechnique = nullptr;
  bool m_IsOmniPass = false;
  DWORD m_FVF = 0;
  std::vector<BoneInfluence> m_BoneInfluences;
  bool m_Transparent = false;
  std::shared_ptr<ManagedVertexBuffer> m_VertexBuffer;
  uint32_t m_Stride = 0;
  std::shared_ptr<ManagedIndexBuffer> m_IndexBuffer;
  DWORD m_CullMode = 0;
  D3DXVECTOR3 m_BoundsMin{0, 0, 0};
  D3DXVECTOR3 m_BoundsMax{0, 0, 0};
  std::vector<D3DXVECTOR3> m_BoxCorners;
  D3DXPLANE m_PlanesCache[6];
  bool m_InFrustum = true;
  bool m_PlanesCacheValid = false;
  D3DXMATRIX m_WorldCache;
  bool m_FrustumTest = true;
  bool m_UseFVF = true;
  bool m_UseMaterial = true;
  std::vector<MeshBone> m_Bones;
  bool m_RenderDump = false;
  GeomObject* m_pOwner = nullptr;
  uint32_t m_PartIndex = 0;
  bool m_TangentsBuilt = false;
  std::shared_ptr<ManagedVertexBuffer> m_TangentBuffer;
  std::shared_ptr<ManagedVertexBuffer> m_SmoothedTangentBuffer;
  uint8_t m_VertexSource = 0;
  OccluderCuller* m_pOccluderCuller = nullptr;
  bool m_Occluded = false;
  std::vector<uint32_t> m_Remap;
  std::vector<uint32_t> m_Indices32;
  bool m_UsageOverridden = false;
  DWORD m_Usage = 0;
  std::vector<D3DXVECTOR3> m_PickPositions;
  PickTreeNode m_PickTree;
  Scene* m_pScene = nullptr;
  std::shared_ptr<ManagedVertexBuffer> m_BoneInfoBuffer;
  std::vector<D3DXMATRIX> m_BoneOffsets;
  std::vector<Object*> m_BoneObjects;
  std::vector<D3DXVECTOR4> m_BonePalette;
  bool m_Skinning = false;
  Material* m_pPaletteMaterial = nullptr;
  std::weak_ptr<EffectVariable> m_BoneMatricesVariable;
  bool m_BonesBound = false;
  bool m_SmoothNormals = false;
  bool m_Valid = true;
  bool m_DynamicVertices = true;
};

// ---- Geometric helpers (MeshPick.cpp) ----
bool IntersectLineTriangle(D3DXVECTOR3* outPoint, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                           const D3DXVECTOR3& p2, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
PickTreeNode BuildPickTreeNode(float edge, const D3DXVECTOR3& centre, const std::vector<uint32_t>& triangles,
                               const std::vector<D3DXVECTOR3>& positions, int depth);
bool RayIntersectsBox(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax);
bool TriangleIntersectsUnitCube(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2);
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& p0,
                           const D3DXVECTOR3& p1, const D3DXVECTOR3& p2);
bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre);
bool SphereIntersectsObjectBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                               const D3DXMATRIX& world, const D3DXVECTOR3& centre);
void DirectionToAngles(const D3DXVECTOR3& direction, float* outYaw, float* outPitch);
D3DXVECTOR3* AnglesToDirection(D3DXVECTOR3* out, float yaw, float pitch);
float InterpolateAngle(float a, float b, float t);
D3DXVECTOR3* InterpolateDirection(D3DXVECTOR3* out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);

// ---- Drawing helpers (MeshRender.cpp) ----
void SetDebugVectorsLength(float length);
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst, const uint8_t* vertices,
                             uint32_t count, uint32_t stride, uint16_t* triangles, uint32_t triangleCount);
