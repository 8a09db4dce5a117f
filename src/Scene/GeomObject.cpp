/*
 * Draws scene objects built from meshes, giving the render queue one part per mesh. A part
 * computes its own bucket and sort key, sets the blend states and hands back to its owner, which
 * rejects hidden or culled meshes, applies its state overrides, turns off lights that should not
 * reach it and draws. Parts refer to meshes by index, so part and mesh order must agree. Device
 * state goes through the shared state manager, and a push and pop pair around each draw keeps one
 * object's overrides from reaching the next.
 */
#include "Scene/GeomObject.h"

#include <cmath>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Octree.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"

namespace {

// Set by RenderPart just before a mesh is tested and drawn. It owns nothing; the destructor clears
// it so that it cannot outlive its object.
GeomObject* g_CurrentGeomObject = nullptr;

// The bits of a float as a render-state value.
DWORD FloatBits(float f) {
  // Direct3D 9 takes float render states as raw bits in a DWORD: 1.0f must arrive as 0x3F800000,
  // whereas a cast would pass 1.
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}

}  // namespace

GeomObject* GetCurrentGeomObject() { return g_CurrentGeomObject; }

// Numbers vertex buffers in the order they are first seen. The map is allocated once and never
// destroyed, so it stays usable during static destruction. Its keys are plain pointers that hold
// no reference.
std::map<IDirect3DVertexBuffer9*, int32_t>& GetVertexBufferBuckets() {
  static auto* buckets = new std::map<IDirect3DVertexBuffer9*, int32_t>;
  return *buckets;
}

// ---- GeomObjectPart ----

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t partIndex, bool transparent)
    : m_pOwner(owner), m_PartIndex(partIndex), m_Transparent(transparent),
      m_pStateManager(&CDeviceStateManager::GetInstance()) {
  // Opaque parts later move to 100000 plus a buffer number, which stays below the transparent
  // bucket as long as there are fewer than 100000 buffers.
  m_Bucket = transparent ? 200000 : 100000;
  m_Key = 0.0f;
}

Mesh* GeomObjectPart::GetMesh() const { return m_pOwner->GetMesh(m_PartIndex); }

// The key is the distance from the active camera to the object's position, plus a small offset per
// part that separates parts of one object. Part 2 at distance 50 gets 50.0002, or -50.0002 when
// transparent, so in ascending order opaque parts run near to far and transparent ones far to
// near. Without an active camera only the part index counts.
void GeomObjectPart::ComputeSortKey() {
  double d = 0.0;
  if (g_ActiveCamera) {
    const float* c = g_ActiveCamera->GetWorldPosition();
    const float* o = m_pOwner->GetWorldPosition();
    double dx = (double)c[0] - o[0], dy = (double)c[1] - o[1], dz = (double)c[2] - o[2];
    d = (float)std::sqrt(dx * dx + dy * dy + dz * dz);
    // A NaN key compares false with everything and would break the ordering a sort relies on.
    if (std::isnan(d)) d = 0.0;
  }
  float key = (float)d + (float)m_PartIndex * 0.0001f;
  m_Key = m_Transparent ? -key : key;
  // The bucket is chosen once, at the first sort, so opaque parts that share a vertex buffer share
  // a bucket. Meshes without a buffer share the null entry. The third distinct buffer gets number
  // 2 and bucket 100002.
  if (!m_Transparent && !m_BucketAssigned) {
    m_BucketAssigned = true;
    Mesh* mesh = GetMesh();
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (mesh && mesh->GetVertexBuffer()) buffer = mesh->GetVertexBuffer()->GetBuffer();
    auto& buckets = GetVertexBufferBuckets();
    auto it = buckets.find(buffer);
    if (it == buckets.end()) it = buckets.emplace(buffer, (int32_t)buckets.size()).first;
    m_Bucket = 100000 + it->second;
  }
}

// Both branches set the blend and test switches, because the previous part's values would
// otherwise remain. The owner's overrides are applied later, in RenderPart, and so win over these.
void GeomObjectPart::Render() {
  if (m_Transparent) {
    m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pStateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pStateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_pStateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  } else {
    m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pStateManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  }
  m_pOwner->RenderPart(m_pStateManager->GetDevice(), m_PartIndex);
}

// ---- Construction ----

GeomObject::GeomObject(const std::string& name) : Object(name) {}

// The first frame supplies the meshes that are drawn. With more than one frame, each frame also
// gets a software copy of its meshes and a key time, converted from milliseconds: 1500 becomes
// 1.5.
GeomObject::GeomObject(const ScenePack::GeomObject& record, Scene* scene) : Object(record.object()) {
  const int n = record.meshframe_size();
  // Sized up front because frames are stored by index below; a single frame needs no animation
  // data.
  if (n > 1) m_MeshFrames.resize((size_t)n);
  for (int f = 0; f < n; ++f) {
    const ScenePack::MeshFrame& frame = record.meshframe(f);
    const float time = (float)frame.time() * 0.001f;
    if (f == 0) {
      m_Meshes.clear();
      m_Meshes.resize((size_t)frame.mesh_size());
      for (int i = 0; i < frame.mesh_size(); ++i)
        m_Meshes[(size_t)i] = new Mesh(frame.mesh(i), scene, this, (uint32_t)i, n == 1);
    }
    if (n > 1) {
      m_MeshAnimation.AddFrameTime(time);
      std::vector<RefPtr<SoftwareMesh>> meshes;
      meshes.reserve((size_t)frame.mesh_size());
      for (int i = 0; i < frame.mesh_size(); ++i) meshes.emplace_back(new SoftwareMesh(frame.mesh(i)));
      m_MeshFrames[(size_t)f] = MeshFrame(time, std::move(meshes));
    }
  }
  ComputeLocalBounds();
}

// CopyGeomFields first makes this object point at the source's meshes. They are then replaced with
// new Mesh objects, so that SetOwner does not take the source's meshes away from it.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool shareMeshes)
    : Object(source, name), CObjectInformation(source), RenderQueueObject(source) {
  CopyGeomFields(source);
  m_Meshes.clear();
  for (size_t i = 0; i < source.m_Meshes.size(); ++i) {
    Mesh* mesh = shareMeshes ? source.m_Meshes[i]->Clone() : new Mesh(*source.m_Meshes[i]);
    mesh->SetOwner(this, (uint32_t)i);
    m_Meshes.emplace_back(mesh);
  }
  m_Parts.clear();
}

// Unlike the copy constructor, this leaves both objects holding the same Mesh objects, so a change
// made to a mesh through one shows in the other.
GeomObject& GeomObject::operator=(const GeomObject& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  CopyGeomFields(other);
  return *this;
}

// Copies field by field for both the copy constructor and assignment; a new member must be added
// here or copies will miss it.
void GeomObject::CopyGeomFields(const GeomObject& other) {
  m_Meshes = other.m_Meshes;
  m_ExcludingLights = other.m_ExcludingLights;
  m_HasExcludingLights = other.m_HasExcludingLights;
  m_MeshAnimation = other.m_MeshAnimation;
  m_MeshFrames = other.m_MeshFrames;
  m_Visible = other.m_Visible;
  m_Ambient = other.m_Ambient;
  m_AmbientSet = other.m_AmbientSet;
  m_ZWrite = other.m_ZWrite;
  m_DepthBias = other.m_DepthBias;
  m_DepthBiasSet = other.m_DepthBiasSet;
  m_CullModeValue = other.m_CullModeValue;
  m_SrcBlendSet = other.m_SrcBlendSet;
  m_SrcBlend = other.m_SrcBlend;
  m_DestBlendSet = other.m_DestBlendSet;
  m_DestBlend = other.m_DestBlend;
  m_FogColorSet = other.m_FogColorSet;
  m_FogColor = other.m_FogColor;
  m_AlphaTestSet = other.m_AlphaTestSet;
  m_AlphaTest = other.m_AlphaTest;
  m_AlphaBlendSet = other.m_AlphaBlendSet;
  m_AlphaBlend = other.m_AlphaBlend;
  m_FogEnableSet = other.m_FogEnableSet;
  m_FogEnable = other.m_FogEnable;
  m_PrevMeshTrackTime = other.m_PrevMeshTrackTime;
  m_MeshAnimationEvents = other.m_MeshAnimationEvents;
  m_DebugFlags = other.m_DebugFlags;
  m_OcclusionTest = other.m_OcclusionTest;
  m_pOctree = other.m_pOctree;
  m_CullingApplies = other.m_CullingApplies;
  m_Culled = other.m_Culled;
  m_LocalBoundsMin = other.m_LocalBoundsMin;
  m_LocalBoundsMax = other.m_LocalBoundsMax;
  // Parts store a pointer to their owner and a cached bucket, so they are not copied; GetPart
  // builds new ones on demand.
  m_Parts.clear();
  m_LightCulling = other.m_LightCulling;
  m_FogDensitySet = other.m_FogDensitySet;
  m_FogDensity = other.m_FogDensity;
  m_ExtraStates = other.m_ExtraStates;
}

GeomObject::~GeomObject() {
  if (g_CurrentGeomObject == this) g_CurrentGeomObject = nullptr;
}

// CullLights tests against these stored bounds, so they must be computed again after the mesh
// geometry changes.
void GeomObject::ComputeLocalBounds() {
  m_LocalBoundsMin = GetLocalBoundsMin();
  m_LocalBoundsMax = GetLocalBoundsMax();
}

// ---- Object ----

void GeomObject::Invalidate() {
  // An object about to move must leave the octree, which holds it by its old place. The children
  // follow because their world matrices depend on this one.
  if (m_pOctree) m_pOctree->RemoveObject(this);
  m_Static = false;
  for (Object* child : m_Children) child->Invalidate();
}

RenderQueueObjectPart* GeomObject::GetPart(uint32_t index) {
  // Null past the last mesh lets a caller walk the parts without knowing their number.
  if (index >= m_Meshes.size()) return nullptr;
  // Parts are made in order; a request past the next one makes the ones between.
  while (m_Parts.size() <= index) {
    uint32_t i = (uint32_t)m_Parts.size();
    // Transparency is read once, when the part is made. Parts live on the heap, so returned
    // pointers survive growth of the vector but not a clear of m_Parts.
    m_Parts.push_back(std::make_shared<GeomObjectPart>(this, i, m_Meshes[i]->IsTransparent()));
  }
  return m_Parts[index].get();
}

// The type check makes the static_cast valid. It also stops the recursion at other kinds of child,
// so geometry below a child camera or light is not reached.
void GeomObject::SetVisible(bool visible, bool recursive) {
  m_Visible = visible;
  if (!recursive) return;
  for (Object* child : m_Children)
    if (child->GetType() == 0) static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

void GeomObject::AddExcludingLight(Light* light) {
  m_ExcludingLights.push_back(light);
  m_HasExcludingLights = true;
}

// ---- Drawing ----

void GeomObject::RenderPart(IDirect3DDevice9* device, uint32_t index) {
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  // An object that is hidden or culled can still show its debug bounds, provided the index names
  // an existing mesh.
  if (m_Meshes.empty() || index >= m_Meshes.size() || !m_Visible || (m_Culled && m_CullingApplies)) {
    if (m_DebugFlags != 0 && index < m_Meshes.size()) {
      manager.PushStates();
      manager.SetTransform(D3DTS_WORLD, &m_WorldMatrix);
      DrawDebugBounds(index);
      manager.PopStates();
    }
    return;
  }
  g_CurrentGeomObject = this;
  manager.SetTransform(D3DTS_WORLD, &m_WorldMatrix);
  Mesh* mesh = m_Meshes[index].get();
  // The frustum test runs first, so the occlusion test is spent only on meshes in view. Both exits
  // come before PushStates and leave no unmatched push.
  if (mesh->IsCullingEnabled()) {
    if (!mesh->IsInFrustum(true)) return;
    if (mesh->IsOccluded(device)) return;
  }
  manager.PushStates();
  ApplyRenderStateOverrides();
  std::set<Light*> switchedOff;
  CullLights(switchedOff);
  mesh->Render(device);
  if (m_DebugFlags != 0) DrawDebugBounds(index);
  // Turns the lights back on for the next object. The slot is read and checked again, and only
  // lights still enabled in the scene are restored.
  for (Light* light : switchedOff) {
    int slot = light->GetSlot();
    if (light->IsEnabled() && slot >= 0 && slot < CDeviceStateManager::kLights && !manager.IsLightEnabled(slot))
      manager.LightEnable(slot, TRUE);
  }
  manager.PopStates();
}

// Depth writing is always set, the other named states only when their flag says so. The extra
// states come last and win over a named one for the same state.
void GeomObject::ApplyRenderStateOverrides() {
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  manager.SetRenderState(D3DRS_ZWRITEENABLE, m_ZWrite);
  if (m_AmbientSet) manager.SetRenderState(D3DRS_AMBIENT, m_Ambient);
  if (m_SrcBlendSet) manager.SetRenderState(D3DRS_SRCBLEND, m_SrcBlend);
  if (m_DestBlendSet) manager.SetRenderState(D3DRS_DESTBLEND, m_DestBlend);
  if (m_FogColorSet) manager.SetRenderState(D3DRS_FOGCOLOR, m_FogColor);
  if (m_AlphaTestSet) manager.SetRenderState(D3DRS_ALPHATESTENABLE, m_AlphaTest);
  if (m_FogEnableSet) manager.SetRenderState(D3DRS_FOGENABLE, m_FogEnable ? TRUE : FALSE);
  if (m_DepthBiasSet) manager.SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_DepthBias));
  if (m_AlphaBlendSet) manager.SetRenderState(D3DRS_ALPHABLENDENABLE, m_AlphaBlend ? 1 : 0);
  if (m_FogDensitySet) manager.SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_FogDensity));
  for (auto& [state, value] : m_ExtraStates) manager.SetRenderState(state, value);
}

// A slot outside the device range means the light is not bound, so there is nothing to switch off.
void GeomObject::SwitchLightOff(Light* light) {
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  int slot = light->GetSlot();
  if (slot >= 0 && slot < CDeviceStateManager::kLights && manager.IsLightEnabled(slot)) manager.LightEnable(slot, FALSE);
}

// Explicitly excluded lights always go. Lights out of range are dropped only when light culling is
// on and all parts use per-light techniques. Each light is collected in the set, which absorbs
// duplicates, so RenderPart can restore it.
void GeomObject::CullLights(std::set<Light*>& switchedOff) {
  if (m_HasExcludingLights) {
    for (Light* light : m_ExcludingLights) {
      if (!light->IsEnabled()) continue;
      SwitchLightOff(light);
      switchedOff.insert(light);
    }
  }
  if (!AllPartsUsePerLightTechniques()) return;
  if (!m_LightCulling) return;
  SceneLights* binder = CDeviceStateManager::GetInstance().GetLightOwner();
  if (!binder) return;
  for (int i = 0; i < binder->GetLightCount(); ++i) {
    Light* light = binder->GetLight(i);
    if (!light->IsEnabled()) continue;
    const float* p = light->GetWorldPosition();
    // The box is in local space, so the world matrix goes along to place it. A light with range
    // 100 whose centre is 150 from the nearest point of the box is switched off.
    if (!SphereIntersectsObjectBox(m_LocalBoundsMin, m_LocalBoundsMax, light->GetD3DLight().Range, m_WorldMatrix,
                                   D3DXVECTOR3(p[0], p[1], p[2]))) {
      SwitchLightOff(light);
      switchedOff.insert(light);
    }
  }
}

// ---- Operations over all parts ----

void GeomObject::SetCullMode(DWORD mode) {
  m_CullModeValue = mode;
  for (auto& mesh : m_Meshes) mesh->SetCullMode(mode);
}

void GeomObject::SetRenderDump(bool value) {
  for (auto& mesh : m_Meshes) mesh->SetRenderDump(value);
}

void GeomObject::SetSkinning(bool value) {
  for (auto& mesh : m_Meshes) mesh->SetSkinning(value);
}

// True only when all meshes are skinned, and therefore also true for an object without meshes.
bool GeomObject::IsSkinned() {
  for (auto& mesh : m_Meshes)
    if (!mesh->IsSkinning()) return false;
  return true;
}

void GeomObject::BuildPickTrees() {
  for (auto& mesh : m_Meshes) mesh->BuildPickTree();
}

void GeomObject::SortTriangles(const D3DXVECTOR3& eye, bool farFirst) {
  for (auto& mesh : m_Meshes) mesh->SortTriangles(eye, m_WorldMatrix, farFirst);
}

bool GeomObject::SelectVertexSource(bool selection) {
  CDeviceStateManager::GetInstance().SetTransform(D3DTS_WORLD, &m_WorldMatrix);
  bool changed = false;
  // The |= operator does not short-circuit, so each mesh switches its source even after an earlier
  // one has reported a change.
  for (auto& mesh : m_Meshes) changed |= mesh->SelectVertexSource(selection);
  return changed;
}

void GeomObject::RemoveMesh(Mesh* mesh) {
  for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it) {
    if (it->get() != mesh) continue;
    // Erasing invalidates the iterator, so the loop must end here. Meshes behind the removed one
    // move down by one index.
    m_Meshes.erase(it);
    return;
  }
}
