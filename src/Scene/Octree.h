// Frustum culling of the scene's static geometry with a tree of boxes.
#pragma once

#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;

struct OctreeEntry {
  GeomObject* object = nullptr;
  float maxX = 0, maxY = 0, maxZ = 0;
  float minX = 0, minY = 0, minZ = 0;
};

struct OctreeNode {
  std::vector<OctreeNode*> children;
  std::vector<OctreeEntry*> entries;
  ~OctreeNode();
};

class COctreeManager {
 public:
  explicit COctreeManager(Scene* scene);
  ~COctreeManager();
  COctreeManager(const COctreeManager&) = delete;
  COctreeManager& operator=(const COctreeManager&) = delete;

  void CollectStaticObjects();
  void Build(int type, int depth);
  void Rebuild(int type, int depth);
  // The per-frame pass; nothing while there are no entries.
  void Cull();
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_Enabled; }
  void ClearCulled();
  int CountCulled() const;
  int GetEntryCount() const { return (int)m_Entries.size(); }
  void AddExcludedStaticObject(const std::string& name);
  void AddExcludedStaticObjectPtr(GeomObject* object);
  void RemoveObject(GeomObject* object);
  void RemoveObject(Object* object);
  void SetStaticMeshFrustumTest(bool value);
  void DumpStaticObjects();
  void DebugDraw();

 private:
  Scene* m_pScene;
  std::vector<OctreeEntry*> m_Entries;
  std::vector<GeomObject*> m_ExcludedStaticObjects;
  OctreeNode* m_pRoot;
  bool m_Enabled = true;
};
