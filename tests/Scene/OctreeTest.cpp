// The octree of static objects: far and near boxes, agreement with the
// per-object frustum test, quadrant bounds, straddling entries, objects that
// leave the tree, and excluded names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Octree.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "ScenePackBuilder.h"
#include "Utils/Log.h"

namespace {

class OctreeTest : public ::testing::Test, public qmviews::ViewedScene {
 protected:
  GeomObject* Box(const std::string& name, D3DXVECTOR3 at, float half = 1) {
    return qmviews::MakeObject(*pack.AddBox(name, {at.x, at.y, at.z}, {half, half, half}, "none"), scene.get());
  }
  // Brute force: outside when all eight world corners fail one plane.
  static bool BruteCulled(GeomObject* g) {
    D3DXVECTOR3 lo, hi;
    g->GetWorldBoundsMin(&lo, false);
    g->GetWorldBoundsMax(&hi, false);
    for (const D3DXPLANE& p : g_FrustumPlanes) {
      int inside = 0;
      for (int i = 0; i < 8; ++i) {
        D3DXVECTOR3 c(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        inside += D3DXPlaneDotCoord(&p, &c) > 0;
      }
      if (inside == 0) return true;
    }
    return false;
  }
};

TEST_F(OctreeTest, AnEmptyManagerCullsNothing) {
  GeomObject* b = Box("Box01", {0, -50, 0});
  COctreeManager* m = scene->GetOctreeManager();
  ASSERT_NE(m, nullptr);
  m->Cull();
  EXPECT_EQ(m->CountCulled(), 0);
  EXPECT_FALSE(b->IsCulled());
}

TEST_F(OctreeTest, AFarBoxIsCulledAndANearOneIsNot) {
  // Apart on every axis, so that each box fits in a child of the root, and
  // the root's centre at the eye: behind and beyond lie in nodes wholly outside.
  GeomObject* near = Box("Near", {-5, 50, -5});
  GeomObject* far = Box("Far", {5, 5000, 5});
  GeomObject* behind = Box("Behind", {-5, -5000, 5});
  scene->BuildOctree(1, 3);
  COctreeManager* m = scene->GetOctreeManager();
  EXPECT_EQ(m->GetEntryCount(), 3);
  EXPECT_TRUE(near->IsStatic());
  m->Cull();
  EXPECT_FALSE(near->IsCulled());
  EXPECT_TRUE(far->IsCulled());
  EXPECT_TRUE(behind->IsCulled());
  EXPECT_EQ(scene->CountOctreeCulled(), 2);
  m->SetEnabled(false);  // switching off clears the marks
  EXPECT_EQ(m->CountCulled(), 0);
}

TEST_F(OctreeTest, TheOctreeCullsOnlyWhatThePerObjectTestCulls) {
  srand(5);
  std::vector<GeomObject*> boxes;
  for (int i = 0; i < 300; ++i)
    boxes.push_back(Box("Box" + std::to_string(i),
                        {(float)(rand() % 2000 - 1000), (float)(rand() % 2000 - 1000), (float)(rand() % 200 - 100)},
                        (float)(1 + rand() % 20)));
  for (int type : {1, 2}) {
    scene->GetOctreeManager()->Build(type, 4);
    for (D3DXVECTOR3 eye : {D3DXVECTOR3(0, -900, 0), D3DXVECTOR3(300, 0, 50), D3DXVECTOR3(-700, 500, 0)}) {
      Look(eye);
      scene->GetOctreeManager()->Cull();
      int culled = 0;
      for (GeomObject* b : boxes) {
        if (b->IsCulled()) {
          ++culled;
          EXPECT_TRUE(BruteCulled(b)) << b->Object::GetName();
        }
      }
      EXPECT_GT(culled, 0);
    }
  }
}

TEST_F(OctreeTest, AQuadtreeOfDepthOneHasFourFullHeightQuadrants) {
  Box("A", {-100, -100, -30});
  Box("B", {100, 100, 40});
  COctreeManager* m = scene->GetOctreeManager();
  m->Build(2, 1);
  const OctreeNode* root = m->GetRoot();
  ASSERT_EQ(root->children.size(), 4u);
  float area = 0;
  for (const OctreeNode* c : root->children) {
    EXPECT_FLOAT_EQ(c->minZ, root->minZ);
    EXPECT_FLOAT_EQ(c->maxZ, root->maxZ);
    EXPECT_FLOAT_EQ(c->maxX - c->minX, (root->maxX - root->minX) / 2);
    EXPECT_FLOAT_EQ(c->maxY - c->minY, (root->maxY - root->minY) / 2);
    area += (c->maxX - c->minX) * (c->maxY - c->minY);
    EXPECT_TRUE(c->children.empty());
  }
  EXPECT_FLOAT_EQ(area, (root->maxX - root->minX) * (root->maxY - root->minY));
  m->Build(1, 1);
  EXPECT_EQ(m->GetRoot()->children.size(), 8u);
}

TEST_F(OctreeTest, ABoxAcrossTheRootsCentreFollowsTheRootsDecision) {
  Box("Corner1", {-500, -500, 0});
  Box("Corner2", {500, 500, 0});
  GeomObject* middle = Box("Middle", {0, 0, 0}, 5);
  COctreeManager* m = scene->GetOctreeManager();
  m->Build(2, 2);
  const OctreeNode* root = m->GetRoot();
  for (const OctreeNode* c : root->children)
    for (const OctreeEntry* e : c->entries) EXPECT_NE(e->object, middle);
  // The whole root out of view: everything culled.
  Look({0, 2000, 0});
  m->Cull();
  EXPECT_TRUE(middle->IsCulled());
  EXPECT_EQ(m->CountCulled(), 3);
  // Part of the root in view (looking at one corner from far away, past the
  // middle): the root decides nothing, so the middle stays unculled even
  // though it is out of view.
  Look({500, 400, 0});
  m->Cull();
  EXPECT_FALSE(middle->IsCulled());
  EXPECT_TRUE(BruteCulled(middle));
}

TEST_F(OctreeTest, AnInvalidatedStaticObjectLeavesTheTree) {
  GeomObject* a = Box("A", {-5, 50, -5});
  GeomObject* b = Box("B", {5, 5000, 5});
  scene->BuildOctree(1, 2);
  COctreeManager* m = scene->GetOctreeManager();
  m->Cull();
  ASSERT_TRUE(b->IsCulled());
  b->Invalidate();
  EXPECT_FALSE(b->IsStatic());
  EXPECT_EQ(m->GetEntryCount(), 1);
  EXPECT_FALSE(b->IsCulled());
  for (const OctreeEntry* e : m->GetRoot()->entries) EXPECT_NE(e->object, b);
  m->Cull();
  EXPECT_FALSE(b->IsCulled());
  EXPECT_TRUE(a->IsStatic());
}

TEST_F(OctreeTest, ExcludedNamesStayMovingAndUnknownNamesAreLogged) {
  GeomObject* a = Box("Mover", {0, 50, 0});
  Box("Still", {0, 60, 0});
  scene->AddExcludedStaticObject("Mover");
  scene->AddExcludedStaticObject("Nobody");
  EXPECT_NE(g_Log.GetText().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Nobody\n"),
            std::string::npos);
  scene->BuildOctree(1, 1);
  EXPECT_EQ(scene->GetOctreeManager()->GetEntryCount(), 1);
  EXPECT_FALSE(a->IsStatic());
}

}  // namespace
