// Frustum culling of the scene's static geometry with a tree of boxes: an
// octree, or a quadtree over the ground plane. Objects that do not move are
// frozen and sorted into the tree; each frame a walk of the tree against the
// frustum marks them culled or not, deciding whole nodes at once.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class Camera;
class GeomObject;
class Object;
class Scene;

struct OctreeEntry {
  GeomObject* object = nullptr;
  int index = 0;  // place in the manager's entries
  float maxX = 0, maxY = 0, maxZ = 0;
  float minX = 0, minY = 0, minZ = 0;

  // The object's world box; a zero box (and a log line) without mesh parts.
  void UpdateBounds();
};

struct OctreeNode {
  std::vector<OctreeNode*> children;
  std::vector<OctreeEntry*> entries;  // not owned
  D3DXVECTOR3 corners[8];
  float maxX = 0, maxY = 0, maxZ = 0;
  float minX = 0, minY = 0, minZ = 0;
  bool intersects = true;
  bool fullyInside = false;

  ~OctreeNode();
  // Takes the source entries that lie inside the box (all of them, and their
  // union as the box, for the root) and builds `depth` levels below.
  void Build(const std::vector<OctreeEntry*>& source, int type, OctreeNode* parent, int depth);
  // Marks the entries' objects; with `marks`, the verdicts go there by entry
  // index instead (the manager writes them to the objects in one pass).
  void Cull(std::vector<uint8_t>* marks = nullptr);
  // Against g_FrustumPlanes: sets intersects and fullyInside.
  void TestFrustum();
  // The box of child i, split at the centre: octants (type 1) or x-y
  // quadrants keeping the whole z range (type 2).
  void GetChildBounds(int type, int i, float* outMin, float* outMax) const;
  void DebugDraw() const;
  void ComputeCorners();
  void Clear();
  void RemoveEntry(OctreeEntry* entry);
};

class COctreeManager {
 public:
  explicit COctreeManager(Scene* scene);
  ~COctreeManager();
  COctreeManager(const COctreeManager&) = delete;
  COctreeManager& operator=(const COctreeManager&) = delete;

  // Takes the scene's geometry objects without bones (not billboards, not
  // excluded) as static entries.
  void CollectStaticObjects();
  // Collect, refresh the boxes, build: type 1 octree, 2 quadtree.
  void Build(int type, int depth);
  // Refresh the boxes and build again without collecting.
  void Rebuild(int type, int depth);
  // The per-frame pass; nothing while there are no entries or when disabled.
  void Cull();
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_Enabled; }
  void ClearCulled();
  int CountCulled() const;
  int GetEntryCount() const { return (int)m_Entries.size(); }
  const std::vector<OctreeEntry*>& GetEntries() const { return m_Entries; }
  const OctreeNode* GetRoot() const { return m_pRoot; }
  void AddExcludedStaticObject(const std::string& name);
  void AddExcludedStaticObjectPtr(GeomObject* object);
  // The object's entry leaves the tree for good.
  void RemoveObject(GeomObject* object);
  void RemoveObject(Object* object);
  void SetStaticMeshFrustumTest(bool value);
  void DumpStaticObjects();
  void DebugDraw();

 private:
  void DeleteEntries();
  void NumberEntries();

  Scene* m_pScene;
  std::vector<OctreeEntry*> m_Entries;
  std::vector<GeomObject*> m_ExcludedStaticObjects;
  OctreeNode* m_pRoot;
  bool m_Enabled = true;
  std::vector<uint8_t> m_Marks;  // the pass's verdicts by entry index
};

// True when one of the cube's eight corners lies in the camera's frustum.
bool IsCubeInFrustum(Camera* camera, const D3DXVECTOR3& centre, float halfSize);
