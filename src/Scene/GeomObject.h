// A visible object: an ordered list of mesh parts, each drawn with its own
// material, registered with the object-information overlay and handing the
// scene one render-queue part per mesh.
//
// Files: GeomObject.cpp (loading, copies, parts, drawing, overrides),
// GeomObjectBounds.cpp (bounds, picking, overlay queries, debug display),
// GeomObjectFrames.cpp (mesh-frame animation).
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Scene/Mesh.h"
#include "Scene/Object.h"
#include "Scene/ObjectInformation.h"
#include "Scene/RenderQueue.h"
#include "Utils/RefCounter.h"
#include "Utils/Timer.h"

namespace ScenePack {
class GeomObject;
}  // namespace ScenePack

class CDeviceStateManager;
class COctreeManager;
class Light;
class Material;
class Scene;

class GeomObjectPart : public RenderQueueObjectPart {
 public:
  GeomObjectPart(GeomObject* owner, uint32_t partIndex, bool transparent);
  // Blend states for the part's class, then the owner's RenderPart.
  void Render() override;
  // Distance key from the active camera; the bucket of an opaque part is its
  // vertex buffer's id, fixed at the first call.
  void ComputeSortKey() override;

  int32_t GetBucket() const { return m_Bucket; }
  void SetBucket(int32_t bucket) {
    m_Bucket = bucket;
    m_BucketAssigned = true;
  }
  float GetKey() const { return m_Key; }
  void SetTransparent(bool value) { m_Transparent = value; }
  bool IsTransparent() const { return m_Transparent; }
  Mesh* GetMesh() const;
  GeomObject* GetOwner() const { return m_pOwner; }
  uint32_t GetPartIndex() const { return m_PartIndex; }

 private:
  GeomObject* m_pOwner;
  uint32_t m_PartIndex;
  bool m_BucketAssigned = false;
  bool m_Transparent;
  CDeviceStateManager* m_pStateManager;
};

// The per-object vertex animation through mesh frames.
struct MeshAnimation {
  MeshAnimation();
  void Play(float start, float end, float offset, float speed, int32_t repeatCount, bool rewind);
  void Stop() { playing = false; }
  // Frame index, and optionally fraction and track time.
  void Evaluate(int* outFrame, float* outFraction, float* outTrackTime);
  void AddFrameTime(float time) { frameTimes.push_back(time); }
  bool IsPlaying() const { return playing; }
  float GetStart() const { return start; }
  float GetDuration() const { return duration; }
  int GetFrameTimeCount() const { return (int)frameTimes.size(); }
  void SetSpeed(float speed) { timer.SetSpeed(speed); }

  float duration = 0.0f;
  float start = 0.0f;
  int32_t repeatCount = 0;
  bool playing = false;
  bool rewind = false;
  CLocalTimer timer;
  std::vector<float> frameTimes;
};

class alignas(16) GeomObject : public Object, public CObjectInformation, public RenderQueueObject {
 public:
  typedef std::pair<float, std::vector<RefPtr<SoftwareMesh>>> MeshFrame;

  explicit GeomObject(const std::string& name);
  // From a pack record (the loading constructor); may throw the JSON parse error.
  GeomObject(const ScenePack::GeomObject& record, Scene* scene);
  static GeomObject* LoadFromPack(const ScenePack::GeomObject& record, Scene* scene) {
    return new GeomObject(record, scene);
  }
  // A copy under a new name; with shareMeshes each part is a Mesh::Clone.
  GeomObject(const GeomObject& source, const std::string& name, bool shareMeshes);
  GeomObject& operator=(const GeomObject& other);
  ~GeomObject() override;

  static void* operator new(std::size_t size) { return ::operator new(size, std::align_val_t(16)); }
  static void operator delete(void* p) { ::operator delete(p, std::align_val_t(16)); }

  // ---- Object ----
  int GetType() override { return 0; }
  bool HasGeometry() override { return true; }
  // The first part's material is alpha-textured.
  bool QueryMaterialFlag() override;
  void AnimateMesh() override;
  bool IsVisible() override { return m_Visible; }
  const float* GetWorldPosition() override { return &m_WorldMatrix._41; }
  // Also leaves the octree.
  void Invalidate() override;

  // ---- CObjectInformation (GeomObjectBounds.cpp) ----
  const std::string& GetName() override { return m_Name; }
  uint32_t GetVertexCount() override;
  uint32_t GetTriangleCount() override;
  const float* GetPosition() override { return &m_WorldMatrix._41; }
  bool PickDistance(int x, int y, float* outDistance) override;
  bool IsShown() override { return m_Visible; }

  // ---- RenderQueueObject ----
  uint32_t GetPartCount() override { return (uint32_t)m_Meshes.size(); }
  RenderQueueObjectPart* GetPart(uint32_t index) override;

  // ---- Drawing ----
  void RenderPart(IDirect3DDevice9* device, uint32_t index);
  void ApplyRenderStateOverrides();
  // Switches off, for this draw, the lights that exclude the object or cannot
  // reach it; the switched-off lights are collected.
  void CullLights(std::set<Light*>& switchedOff);
  GeomObject* Clone(const std::string& suffix, Scene* scene, Object* parentOverride, bool cloneMaterials,
                    bool shareMeshes, bool attach, bool recursive);

  // ---- Visibility and state ----
  void SetVisible(bool visible, bool recursive);
  void AddExcludingLight(Light* light);
  const std::vector<Light*>& GetExcludingLights() const { return m_ExcludingLights; }
  void SetLightCulling(bool value) { m_LightCulling = value; }
  void SetOctree(COctreeManager* manager) { m_pOctree = manager; }
  COctreeManager* GetOctree() const { return m_pOctree; }
  void SetOcclusionTest() { m_OcclusionTest = true; }
  void ClearOcclusionTest() { m_OcclusionTest = false; }
  bool GetOcclusionTest() const { return m_OcclusionTest; }
  bool IsCulled() const { return m_Culled; }
  void SetCulled(bool value) { m_Culled = value; }
  bool IsOctreeCullable() const { return m_CullingApplies; }

  // ---- Render-state overrides ----
  void SetAmbient(DWORD color) {
    m_Ambient = color;
    m_AmbientSet = true;
  }
  void ClearAmbient() { m_AmbientSet = false; }
  DWORD GetAmbient() const { return m_Ambient; }
  bool IsAmbientSet() const { return m_AmbientSet; }
  void SetZWrite(DWORD value) { m_ZWrite = value; }
  DWORD GetZWrite() const { return m_ZWrite; }
  void SetSrcBlend(DWORD value) {
    m_SrcBlend = value;
    m_SrcBlendSet = true;
  }
  void SetDestBlend(DWORD value) {
    m_DestBlend = value;
    m_DestBlendSet = true;
  }
  void SetFogColor(DWORD value) {
    m_FogColor = value;
    m_FogColorSet = true;
  }
  DWORD GetFogColor() const { return m_FogColor; }
  void EnableAlphaTest() {
    m_AlphaTestSet = true;
    m_AlphaTest = 1;
  }
  void SetAlphaTest(bool set, DWORD value) {
    m_AlphaTestSet = set;
    m_AlphaTest = value;
  }
  void SetFogEnable(bool value) {
    m_FogEnable = value;
    m_FogEnableSet = true;
  }
  void SetDepthBias(float value) {
    m_DepthBias = value;
    m_DepthBiasSet = true;
  }
  void SetAlphaBlend(bool value) {
    m_AlphaBlend = value;
    m_AlphaBlendSet = true;
  }
  void SetFogDensity(float value) {
    m_FogDensity = value;
    m_FogDensitySet = true;
  }
  void SetRenderStateOverride(D3DRENDERSTATETYPE state, DWORD value) { m_ExtraStates[state] = value; }
  void RemoveRenderStateOverride(D3DRENDERSTATETYPE state) { m_ExtraStates.erase(state); }

  // ---- Operations over all parts ----
  Mesh* GetMesh(uint32_t index) const { return index < m_Meshes.size() ? m_Meshes[index].get() : nullptr; }
  void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
  void SetMaterialsAlphaRef(DWORD value);
  void SetMapFrameRate(float framesPerSecond, int slot);
  void SetCullMode(DWORD mode);
  void SetRenderDump(bool value);
  void SetSkinning(bool value);
  bool IsSkinned();
  void BuildPickTrees();
  void SortTriangles(const D3DXVECTOR3& eye, bool farFirst);
  bool SelectVertexSource(bool selection);
  void RemoveMesh(Mesh* mesh);

  // ---- Bounds, picking, debug display (GeomObjectBounds.cpp) ----
  D3DXVECTOR3 GetLocalBoundsMin();
  D3DXVECTOR3 GetLocalBoundsMax();
  // The box kept from loading (what light culling tests).
  const D3DXVECTOR3& GetStoredLocalBoundsMin() const { return m_LocalBoundsMin; }
  const D3DXVECTOR3& GetStoredLocalBoundsMax() const { return m_LocalBoundsMax; }
  D3DXVECTOR3 GetSize();
  D3DXVECTOR3* GetWorldBoundsMin(D3DXVECTOR3* out, bool recursive);
  D3DXVECTOR3* GetWorldBoundsMax(D3DXVECTOR3* out, bool recursive);
  void GetScreenBounds(Camera* camera, float* minX, float* minY, float* maxX, float* maxY);
  bool FindNearestHit(D3DXVECTOR3* outPoint, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
  void DrawDebugBounds(uint32_t partIndex);
  void SetDebugFlags() { m_DebugFlags |= 0x3F; }
  void ClearDebugFlags() { m_DebugFlags &= ~0x3F; }
  int32_t GetDebugFlags() const { return m_DebugFlags; }
  void SetDebugFlagBits(int32_t flags) { m_DebugFlags = flags; }

  // ---- Mesh-frame animation (GeomObjectFrames.cpp) ----
  void PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int32_t repeatCount,
                         bool rewind);
  void SetMeshAnimationSpeed(float speed);
  bool IsMeshAnimationPlaying() const;
  void AddMeshFrame(uint32_t timeMs, const std::vector<RefPtr<SoftwareMesh>>& meshes);
  int GetMeshFrameCount() const;
  const MeshFrame& GetMeshFrame(int index) const;
  int32_t GetFirstMeshFrameTime() const;
  int32_t GetLastMeshFrameTime() const;
  void AddMeshAnimationEvent(float time, std::function<void(int32_t, Object*, float)> function, int32_t value);
  int32_t GetCurrentMeshFrameTime();
  MeshAnimation& GetMeshAnimation() { return m_MeshAnimation; }

 protected:
  void CopyGeomFields(const GeomObject& other);
  // No part's material asks for a technique that is not per-light.
  bool AllPartsUsePerLightTechniques();
  void ComputeLocalBounds();
  // Switches one light's device slot off for this draw.
  void SwitchLightOff(Light* light);

  std::vector<RefPtr<Mesh>> m_Meshes;
  std::vector<Light*> m_ExcludingLights;
  bool m_HasExcludingLights = false;
  MeshAnimation m_MeshAnimation;
  std::vector<MeshFrame> m_MeshFrames;
  bool m_Visible = true;
  DWORD m_Ambient = 0;
  bool m_AmbientSet = false;
  DWORD m_ZWrite = 1;
  float m_DepthBias = 0.0f;
  bool m_DepthBiasSet = false;
  DWORD m_CullModeValue = 1;
  bool m_SrcBlendSet = false;
  DWORD m_SrcBlend = 0;
  bool m_DestBlendSet = false;
  DWORD m_DestBlend = 0;
  bool m_FogColorSet = false;
  DWORD m_FogColor = 0;
  bool m_AlphaTestSet = false;
  DWORD m_AlphaTest = 0;
  bool m_AlphaBlendSet = false;
  bool m_AlphaBlend = false;
  bool m_FogEnableSet = false;
  bool m_FogEnable = true;
  float m_PrevMeshTrackTime = 0.0f;
  std::vector<AnimationEvent> m_MeshAnimationEvents;
  int32_t m_DebugFlags = 0;
  bool m_OcclusionTest = true;
  COctreeManager* m_pOctree = nullptr;
  bool m_CullingApplies = true;
  bool m_Culled = false;
  D3DXVECTOR3 m_LocalBoundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  D3DXVECTOR3 m_LocalBoundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
  bool m_LightCulling = true;
  bool m_FogDensitySet = false;
  float m_FogDensity = 0.0f;
  std::map<D3DRENDERSTATETYPE, DWORD> m_ExtraStates;
};

// The object whose part is being drawn (set by RenderPart).
GeomObject* GetCurrentGeomObject();
// Length of the debug axes (30 at start).
void SetDebugAxisLength(float length);
// Ids of the device vertex buffers in the order the sort keys first met them.
std::map<IDirect3DVertexBuffer9*, int32_t>& GetVertexBufferBuckets();

bool IsPointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& point);
int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point);
