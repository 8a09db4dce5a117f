#include "Scene/Octree.h"

#include "Scene/GeomObject.h"

OctreeNode::~OctreeNode() {
  for (OctreeNode* child : children) delete child;
}

COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_pRoot(new OctreeNode) {}

COctreeManager::~COctreeManager() {
  for (OctreeEntry* entry : m_Entries) delete entry;
  delete m_pRoot;
}

void COctreeManager::CollectStaticObjects() {}

void COctreeManager::Build(int, int) {}

void COctreeManager::Rebuild(int, int) {}

void COctreeManager::Cull() {}

void COctreeManager::SetEnabled(bool enabled) { m_Enabled = enabled; }

void COctreeManager::ClearCulled() {
  for (OctreeEntry* entry : m_Entries) entry->object->SetCulled(false);
}

int COctreeManager::CountCulled() const {
  int count = 0;
  for (OctreeEntry* entry : m_Entries) count += entry->object->IsCulled() ? 1 : 0;
  return count;
}

void COctreeManager::AddExcludedStaticObject(const std::string&) {}

void COctreeManager::AddExcludedStaticObjectPtr(GeomObject* object) { m_ExcludedStaticObjects.push_back(object); }

void COctreeManager::RemoveObject(GeomObject*) {}

void COctreeManager::RemoveObject(Object*) {}

void COctreeManager::SetStaticMeshFrustumTest(bool) {}

void COctreeManager::DumpStaticObjects() {}

void COctreeManager::DebugDraw() {}
