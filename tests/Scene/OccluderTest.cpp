// Occluder volumes: a box wholly behind a rectangle is hidden, one across its
// edge is not, two rectangles side by side do not combine, the far side of
// the rectangle flips the winding, and occluders out of view build nothing.
#include <gtest/gtest.h>

#include <memory>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/OccluderCuller.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "ScenePackBuilder.h"

namespace {

class OccluderTest : public ::testing::Test, public qmviews::ViewedScene {
 protected:
  // Standing at depth y, x from x0 to x1, z from -10 to 10.
  GeomObject* Occluder(const std::string& name, float x0, float x1, float y = 20) {
    GeomObject* g = qmviews::MakeObject(*qmviews::AddUprightRect(pack, name, x0, x1, -10, 10, y, "none"), scene.get());
    culler.AddOccluder(g);
    return g;
  }
  bool Hidden(D3DXVECTOR3 centre, float half = 1) {
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i)
      c[i] = centre + D3DXVECTOR3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
    return culler.IsHidden(c, 8);
  }
  OccluderCuller culler;
};

TEST_F(OccluderTest, WithoutOccludersTheCullerStaysOffAndHidesNothing) {
  EXPECT_FALSE(culler.IsEnabled());
  culler.Cull(camera.get());
  EXPECT_FALSE(culler.IsActive());
  EXPECT_TRUE(culler.GetVolumes().empty());
  EXPECT_FALSE(Hidden({0, 40, 0}));
}

TEST_F(OccluderTest, ABoxWhollyBehindARectangleIsHiddenAndOneAcrossItsEdgeIsNot) {
  Occluder("Occluder01", -10, 10);
  ASSERT_TRUE(culler.IsEnabled());
  const auto& record = culler.GetOccluders()[0];  // object space
  EXPECT_EQ(record.corners[0], D3DXVECTOR3(-10, -10, 0));
  EXPECT_EQ(record.corners[1], D3DXVECTOR3(-10, 10, 0));
  EXPECT_EQ(record.corners[2], D3DXVECTOR3(10, 10, 0));
  EXPECT_EQ(record.corners[3], D3DXVECTOR3(10, -10, 0));
  culler.Cull(camera.get());
  ASSERT_EQ(culler.GetVolumes().size(), 1u);
  EXPECT_TRUE(culler.IsActive());
  EXPECT_TRUE(Hidden({0, 40, 0}));
  EXPECT_TRUE(Hidden({5, 40, 5}));
  EXPECT_FALSE(Hidden({20, 40, 0}));   // along its edge: part of it shows (the view widens behind)
  EXPECT_FALSE(Hidden({0, 10, 0}));    // in front of it
  EXPECT_FALSE(Hidden({0, 30, 15}));   // across the top edge of its shadow there
}

TEST_F(OccluderTest, TwoAdjacentOccludersDoNotCombine) {
  Occluder("OccluderLeft", -10, 0);
  Occluder("OccluderRight", 0, 10);
  culler.Cull(camera.get());
  ASSERT_EQ(culler.GetVolumes().size(), 2u);
  EXPECT_TRUE(Hidden({-4, 40, 0}));
  EXPECT_TRUE(Hidden({4, 40, 0}));
  EXPECT_FALSE(Hidden({0, 40, 0}));  // covered only by both together
}

TEST_F(OccluderTest, TheOtherSideFlipsTheWindingSoTheVolumeLiesBehindAgain) {
  Occluder("Occluder01", -10, 10);
  Look({0, 60, 0}, true);  // looking down -y at the rectangle's back
  culler.Cull(camera.get());
  ASSERT_EQ(culler.GetVolumes().size(), 1u);
  EXPECT_TRUE(Hidden({0, 0, 0}));
  EXPECT_FALSE(Hidden({0, 40, 0}));
}

TEST_F(OccluderTest, AnOccluderOutOfViewBuildsNoVolume) {
  Occluder("Occluder01", -10, 10, -20);  // behind the camera
  culler.Cull(camera.get());
  EXPECT_TRUE(culler.GetVolumes().empty());
  EXPECT_FALSE(Hidden({0, -40, 0}));
}

}  // namespace
