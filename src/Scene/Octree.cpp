// The octree of static geometry.

#include "Scene/Octree.h"

#include <algorithm>
#include <cstdio>

#include "Graphics/DebugInfo.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

namespace {
// Sorts objects that do not move into a tree of boxes and uses it to set their culled flags. The
// manager owns one entry per object, while nodes only point to entries; a node lists every entry
// that fits wholly inside its box, so an entry may appear on several levels. Building collects the
// objects, takes their world boxes and then fills the tree, so a box stays as it was until the
// next Rebuild. The culling pass reads g_FrustumPlanes, which must already match the current
// camera.
constexpr float kFloatMax = 3.4028235e38f;
}

// ---- OctreeEntry ----

void OctreeEntry::UpdateBounds() {
  if (!object || object->GetPartCount() == 0) {
    LogPrintf(g_Log, "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
              object ? object->GetName().c_str() : "");
    // The zero box still takes part in the root's union, stretching it to include the world
    // origin.
    maxX = maxY = maxZ = minX = minY = minZ = 0;
    return;
  }
  D3DXVECTOR3 lo, hi;
  object->GetWorldBoundsMin(&lo, false);
  object->GetWorldBoundsMax(&hi, false);
  maxX = hi.x, maxY = hi.y, maxZ = hi.z;
  minX = lo.x, minY = lo.y, minZ = lo.z;
}

// ---- OctreeNode ----

OctreeNode::~OctreeNode() { Clear(); }

void OctreeNode::Clear() {
  // Deleting a child runs its destructor, which clears it in turn, so the whole subtree goes.
  // Entries belong to the manager and are only forgotten here.
  for (OctreeNode* child : children) delete child;
  children.clear();
  entries.clear();
}

// Bits 0, 1 and 2 of the index choose the maximum in x, y and z: corner 5 (binary 101) is maxX,
// minY, maxZ.
void OctreeNode::ComputeCorners() {
  for (int i = 0; i < 8; ++i)
    corners[i] = D3DXVECTOR3(i & 1 ? maxX : minX, i & 2 ? maxY : minY, i & 4 ? maxZ : minZ);
}

// A child's box must be set before this call, since entries are filtered against it; the root
// ignores its old box. An object that straddles a split fits no child and stays listed in the
// parent alone.
void OctreeNode::Build(const std::vector<OctreeEntry*>& source, int type, OctreeNode* parent, int depth) {
  entries.clear();
  if (parent) {
    for (OctreeEntry* e : source)
      if (e->maxX <= maxX && e->maxY <= maxY && e->maxZ <= maxZ && e->minX >= minX && e->minY >= minY &&
          e->minZ >= minZ)
        entries.push_back(e);
  } else {
    entries = source;
    // The inverted box lets the first entry set both ends. Without entries it stays inverted, but
    // Cull returns on an empty node before testing it.
    maxX = maxY = maxZ = -kFloatMax;
    minX = minY = minZ = kFloatMax;
    for (OctreeEntry* e : source) {
      maxX = std::max(maxX, e->maxX), maxY = std::max(maxY, e->maxY), maxZ = std::max(maxZ, e->maxZ);
      minX = std::min(minX, e->minX), minY = std::min(minY, e->minY), minZ = std::min(minZ, e->minZ);
    }
  }
  ComputeCorners();
  // A negative depth would never end; it counts as 0.
  if (depth <= 0) return;
  // Children are made even where no entry fits, so depth is costly: depth 3 adds 8 + 64 + 512 =
  // 584 nodes for type 1 and 4 + 16 + 64 = 84 for type 2. Any other type leaves just the root.
  int count = type == 1 ? 8 : type == 2 ? 4 : 0;
  for (int i = 0; i < count; ++i) {
    auto* child = new OctreeNode;
    float lo[3], hi[3];
    GetChildBounds(type, i, lo, hi);
    child->minX = lo[0], child->minY = lo[1], child->minZ = lo[2];
    child->maxX = hi[0], child->maxY = hi[1], child->maxZ = hi[2];
    children.push_back(child);
    child->Build(entries, type, this, depth - 1);
  }
}

void OctreeNode::GetChildBounds(int type, int i, float* outMin, float* outMax) const {
  const float lo[3] = {minX, minY, minZ}, hi[3] = {maxX, maxY, maxZ};
  for (int axis = 0; axis < 3; ++axis) {
    float mid = (lo[axis] + hi[axis]) * 0.5f;
    // Bit n of the child number picks the upper half on axis n. For x from 0 to 10, child 1 gets 5
    // to 10 and child 2 gets 0 to 5.
    bool upper = (i >> axis) & 1;
    if (type == 2 && axis == 2) {
      outMin[axis] = lo[axis];
      outMax[axis] = hi[axis];
    } else {
      outMin[axis] = upper ? mid : lo[axis];
      outMax[axis] = upper ? hi[axis] : mid;
    }
  }
}

void OctreeNode::TestFrustum() {
  intersects = true;
  int inside = 0;
  for (int p = 0; p < 6; ++p) {
    const D3DXPLANE& plane = g_FrustumPlanes[p];
    int count = 0;
    for (const D3DXVECTOR3& c : corners)
      if (plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0) ++count;
    // All eight corners behind one plane prove the box is outside. A box near an edge of the
    // frustum may pass every plane yet be out of view; it then counts as intersecting, which errs
    // towards drawing.
    if (count == 0) {
      intersects = false;
      break;
    }
    inside += count;
  }
  // Six planes times eight corners make 48, so every corner passed every plane. An early break
  // leaves the sum below that.
  fullyInside = inside == 48;
}

void OctreeNode::Cull(std::vector<uint8_t>* marks) {
  if (entries.empty()) return;
  fullyInside = false;
  intersects = true;
  TestFrustum();
  // A clear verdict covers every entry listed here, including those of the levels below, so the
  // walk stops.
  if (!intersects || fullyInside) {
    const bool culled = !intersects;
    for (OctreeEntry* e : entries)
      if (marks)
        (*marks)[e->index] = culled;
      else
        e->object->SetCulled(culled);
    return;
  }
  // Entries that fit no child get no verdict from a partly visible node and keep their earlier
  // mark. The caller therefore clears the marks first, and such objects are drawn.
  for (OctreeNode* child : children) child->Cull(marks);
}

void OctreeNode::RemoveEntry(OctreeEntry* entry) {
  auto it = std::find(entries.begin(), entries.end(), entry);
  if (it != entries.end()) entries.erase(it);
  // The entry can be listed on every level it fits, so the search goes on after a find. Node boxes
  // are not shrunk.
  for (OctreeNode* child : children) child->RemoveEntry(entry);
}

namespace {
void DrawBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXCOLOR& color) {
  CDebugInfo& debug = CDebugInfo::GetInstance();
  auto corner = [&](int i) { return D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
  // An edge joins two corners that differ in one bit. Drawing only from the end where the bit is
  // clear gives each of the 12 edges once.
  for (int i = 0; i < 8; ++i)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) debug.AddLine(corner(i), corner(i | bit), color);
}
}  // namespace

void OctreeNode::DebugDraw() const {
  // Red boxes show the leaves that took no entry.
  if (children.empty() && entries.empty())
    DrawBox(D3DXVECTOR3(minX, minY, minZ), D3DXVECTOR3(maxX, maxY, maxZ), D3DXCOLOR(1, 0, 0, 1));
  for (const OctreeNode* child : children) child->DebugDraw();
}

// ---- COctreeManager ----

COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_pRoot(new OctreeNode) {}

COctreeManager::~COctreeManager() {
  DeleteEntries();
  delete m_pRoot;
}

void COctreeManager::DeleteEntries() {
  // The tree goes first because its nodes point to the entries deleted next.
  m_pRoot->Clear();
  for (OctreeEntry* entry : m_Entries) delete entry;
  m_Entries.clear();
}

void COctreeManager::CollectStaticObjects() {
  if (!m_pScene) return;
  std::vector<Object*> boneObjects;
  for (const auto& [name, object] : m_pScene->GetObjects()) {
    if (!object || object->GetType() != 0) continue;
    auto* geom = static_cast<GeomObject*>(object);
    geom->SetOctree(this);
    if (geom->GetPartCount() == 0 || geom->IsBillboard()) continue;
    bool skinned = false;
    for (uint32_t i = 0; i < geom->GetPartCount(); ++i) {
      Mesh* mesh = geom->GetMesh(i);
      if (!mesh) continue;
      for (uint32_t b = 0; b < mesh->GetBoneCount(); ++b) {
        // The loop does not stop at the first bone, because the objects of all bones are gathered
        // for the step after the loop.
        skinned = true;
        Object* bone = m_pScene->FindGeomObject(mesh->GetBone(b).name);
        if (bone && std::find(boneObjects.begin(), boneObjects.end(), bone) == boneObjects.end())
          boneObjects.push_back(bone);
      }
    }
    if (skinned) continue;
    // This keeps an object from being added but does not remove an existing entry, so exclusions
    // belong before the first build.
    if (std::find(m_ExcludedStaticObjects.begin(), m_ExcludedStaticObjects.end(), geom) !=
        m_ExcludedStaticObjects.end())
      continue;
    // An object that is already an entry (a second build) keeps its one entry.
    bool known = std::any_of(m_Entries.begin(), m_Entries.end(), [&](OctreeEntry* e) { return e->object == geom; });
    geom->SetStatic(true);
    if (!known) {
      auto* entry = new OctreeEntry;
      entry->object = geom;
      m_Entries.push_back(entry);
    }
  }
  // Runs after the loop, when the static flags are settled: a bone object without bones of its own
  // may have been made static there, before or after the mesh that uses it.
  for (Object* bone : boneObjects) bone->Invalidate();
  if (Object* root = m_pScene->GetRoot())
    for (int i = 0; i < root->GetChildCount(); ++i) {
      Object* child = root->GetChild(i);
      if (child && !child->IsStatic()) child->Invalidate();
    }
}

void COctreeManager::Build(int type, int depth) {
  CollectStaticObjects();
  Rebuild(type, depth);
}

void COctreeManager::NumberEntries() {
  for (size_t i = 0; i < m_Entries.size(); ++i) m_Entries[i]->index = (int)i;
}

// The order matters: boxes are refreshed before the tree is filled, since both the root's size and
// the sorting read them.
void COctreeManager::Rebuild(int type, int depth) {
  NumberEntries();
  for (OctreeEntry* entry : m_Entries) entry->UpdateBounds();
  m_pRoot->Clear();
  m_pRoot->Build(m_Entries, type, nullptr, depth);
}

void COctreeManager::Cull() {
  if (m_Entries.empty() || !m_Enabled) return;
  // Cleared, then marked by the tree: gathered first so that each object is
  // written once (the objects, not the tree, are what costs memory traffic).
  m_Marks.assign(m_Entries.size(), 0);
  m_pRoot->Cull(&m_Marks);
  // Visible objects are written too, which lifts the flag from those culled in the previous pass.
  for (size_t i = 0; i < m_Entries.size(); ++i) m_Entries[i]->object->SetCulled(m_Marks[i] != 0);
}

void COctreeManager::SetEnabled(bool enabled) {
  // Once disabled, Cull no longer touches the flags, so objects hidden by the last pass would stay
  // hidden without this.
  if (m_Enabled && !enabled) ClearCulled();
  m_Enabled = enabled;
}

void COctreeManager::ClearCulled() {
  for (OctreeEntry* entry : m_Entries) entry->object->SetCulled(false);
}

int COctreeManager::CountCulled() const {
  int count = 0;
  for (OctreeEntry* entry : m_Entries) count += entry->object->IsCulled() ? 1 : 0;
  return count;
}

void COctreeManager::AddExcludedStaticObject(const std::string& name) {
  GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
  if (!object) {
    LogPrintf(g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
              name.c_str());
    return;
  }
  m_ExcludedStaticObjects.push_back(object);
}

void COctreeManager::AddExcludedStaticObjectPtr(GeomObject* object) { m_ExcludedStaticObjects.push_back(object); }

// The entry leaves the tree before it is deleted, so no node keeps a dangling pointer. Later
// entries move down one place and are renumbered, because the marks are looked up by index. The
// object stays static, and a later collecting Build takes it in again unless it is excluded.
void COctreeManager::RemoveObject(GeomObject* object) {
  auto it = std::find_if(m_Entries.begin(), m_Entries.end(), [&](OctreeEntry* e) { return e->object == object; });
  if (it == m_Entries.end()) return;
  OctreeEntry* entry = *it;
  m_pRoot->RemoveEntry(entry);
  m_Entries.erase(it);
  delete entry;
  NumberEntries();
  // No later pass reaches this object, so a culled flag left on it would stay.
  object->SetCulled(false);
}

void COctreeManager::RemoveObject(Object* object) {
  if (object && object->GetType() == 0) RemoveObject(static_cast<GeomObject*>(object));
}

void COctreeManager::SetStaticMeshFrustumTest(bool value) {
  for (OctreeEntry* entry : m_Entries)
    for (uint32_t i = 0; i < entry->object->GetPartCount(); ++i)
      if (Mesh* mesh = entry->object->GetMesh(i)) mesh->SetCullingEnabled(value);
}

void COctreeManager::DumpStaticObjects() {
  const char* line = "==================================================\n";
  LogPrintf(g_Log, "%s", line);
  LogPrintf(g_Log, "= Scene static objects (%d)\n", (int)m_Entries.size());
  int n = 0;
  for (OctreeEntry* entry : m_Entries) LogPrintf(g_Log, "(% 4i) Static object: \"%s\"\n", ++n, entry->object->GetName().c_str());
  LogPrintf(g_Log, "%s", line);
}

void COctreeManager::DebugDraw() {
  CDebugInfo& debug = CDebugInfo::GetInstance();
  char text[128];
  std::snprintf(text, sizeof text, "Total object count: %zu", m_Entries.size());
  debug.AddText(200, 100, text, D3DXCOLOR(1, 1, 1, 1), false);
  std::snprintf(text, sizeof text, "Cctree occluded count: %d", CountCulled());
  debug.AddText(200, 120, text, D3DXCOLOR(1, 1, 1, 1), false);
  m_pRoot->DebugDraw();
  for (OctreeEntry* e : m_Entries)
    DrawBox(D3DXVECTOR3(e->minX, e->minY, e->minZ), D3DXVECTOR3(e->maxX, e->maxY, e->maxZ), D3DXCOLOR(1, 1, 1, 1));
}

// halfSize is half an edge: centre 0 with halfSize 2 tests points at -2 and 2 on each axis. The
// first corner found inside ends the search.
bool IsCubeInFrustum(Camera* camera, const D3DXVECTOR3& centre, float halfSize) {
  const D3DXPLANE* planes = camera->UpdateFrustumPlanes();
  for (int x = -1; x <= 1; x += 2)
    for (int y = -1; y <= 1; y += 2)
      for (int z = -1; z <= 1; z += 2)
        if (IsPointInFrustum(planes, centre + D3DXVECTOR3(x * halfSize, y * halfSize, z * halfSize))) return true;
  return false;
}
