// The walks on the fixture pack: where each one ends, the backward step, the
// hub's radius steps and the footstep latches.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Scene/Object.h"
#include "SnowmanBody.h"
#include "SnowmanWalkAroundFir.h"
#include "SnowmanWorld.h"

namespace {

using snowtest::World;

// Distance from the vertical axis through the origin, which the hub's circle is centred on; height
// is ignored.
float Radius(const D3DXMATRIX& m) { return std::hypot(m._41, m._42); }

TEST(SnowmanWalk, EachWalkEndsWhereItShould) {
  // Keyed by the action that follows the walk, since that tells which point the walk was heading
  // for.
  const std::map<std::string, std::string> pointOf = {
      {"CSnowmanPushButton", "Point_switch"}, {"CSnowmanGetToy", "Point_toys01"}, {"CSnowmanStartGram", "Point_gramo"}};
  int toPoint = 0, fromToys = 0, fromSwitch = 0, reverse = 0;
  for (unsigned seed : {2u, 17u}) {
    World w(seed);
    w.MakeSnowman();
    w.Run(450.0f);
    // The length of one backward step: the speed of 800 units a second times the duration of clip
    // 9.
    const float step = 800.0f * w.snowman->GetBody()->GetClipDuration(9);
    D3DXMATRIX enteredSwitchWalk, enteredReverse;
    for (const World::Change& c : w.changes) {
      SCOPED_TRACE(c.from + " -> " + c.to);
      const D3DXMATRIX& m = c.root;
      if (c.from == "CSnowmanWalkToPoint") {
        const D3DXMATRIX& p = w.Find(pointOf.at(c.to))->m_WorldMatrix;
        EXPECT_LT(std::hypot(m._41 - p._41, m._42 - p._42), 1.0f);
        // The dot product of the two level forward axes; above 0.999 they differ by less than
        // about 2.6 degrees.
        EXPECT_GT(m._21 * p._21 + m._22 * p._22, 0.999f);  // heading along the point's +Y
        ++toPoint;
      }
      if (c.from == "CSnowmanWalkFromToysPoint") {
        EXPECT_NEAR(Radius(m), 1700.0f, 1.0f);
        ++fromToys;
      }
      // The matrix on entry is kept until the change that leaves the same walk, which always comes
      // later in the list.
      if (c.to == "CSnowmanWalkFromSwitchPoint") enteredSwitchWalk = m;
      if (c.from == "CSnowmanWalkFromSwitchPoint") {
        EXPECT_NEAR(Radius(m), 2000.0f, 1.0f);
        const float turn = std::atan2(m._42, m._41) - std::atan2(enteredSwitchWalk._42, enteredSwitchWalk._41);
        // The remainder folds the difference into half a turn either way: from 170 to -100 degrees
        // the raw difference is -270, which becomes 90. A quarter turn in either direction passes.
        EXPECT_NEAR(std::fabs(std::remainder(turn, 2 * D3DX_PI)), D3DX_PI / 2, 0.02f);
        ++fromSwitch;
      }
      if (c.to == "CSnowmanWalkReverse") enteredReverse = m;
      if (c.from == "CSnowmanWalkReverse") {
        const D3DXVECTOR3 moved(m._41 - enteredReverse._41, m._42 - enteredReverse._42, m._43 - enteredReverse._43);
        EXPECT_NEAR(D3DXVec3Length(&moved), step, 1.0f);
        // The movement is projected on the forward axis held at the start; nearly the whole step
        // has to lie against it.
        EXPECT_LT(moved.x * enteredReverse._21 + moved.y * enteredReverse._22, -0.99f * step);  // backwards
        EXPECT_NEAR(m._21, enteredReverse._21, 1e-5f);  // same heading
        ++reverse;
      }
    }
  }
  // The checks above sit behind conditions, so these counts make sure that each kind of walk
  // really took place.
  EXPECT_GT(toPoint, 3);
  EXPECT_GT(fromToys, 0);
  EXPECT_GT(fromSwitch, 1);
  EXPECT_GT(reverse, 0);
}

TEST(SnowmanWalk, HubRadiusStepsAreNoneOrTheFullStep) {
  World w(8);
  w.MakeSnowman();
  auto* hub = dynamic_cast<CSnowmanWalkAroundFir*>(w.snowman->GetActions().front());
  bool wasRunning = false;
  int paths = 0;
  for (int frame = 0; frame < 300 * 25; ++frame) {
    w.Frame();
    // A path is examined once, in the frame in which the hub begins to run it.
    const bool started = hub->IsRunning() && !wasRunning;
    wasRunning = hub->IsRunning();
    if (!started) continue;
    ++paths;
    const CSnowmanPath& p = hub->GetPath();
    ASSERT_GE(p.GetPointCount(), 2);
    for (int i = 1; i < p.GetPointCount(); ++i) {
      const D3DXVECTOR3 a = p.GetPoint(i - 1).position, b = p.GetPoint(i).position;
      const float dr = std::fabs(std::hypot(b.x, b.y) - std::hypot(a.x, a.y));
      // Neighbouring points keep their distance from the axis or differ by 200, so from 2300 the
      // next radius is 2100, 2300 or 2500.
      EXPECT_TRUE(dr < 0.5f || std::fabs(dr - 200.0f) < 0.5f) << dr;
      EXPECT_NEAR(b.z, a.z, 1e-3f);
    }
    // Whole walk cycles of at least the drawn 3.
    EXPECT_GE(hub->GetLoops(), 1);
  }
  EXPECT_GT(paths, 5);
}

TEST(SnowmanWalk, FootstepLatchFiresOncePerPassAlsoOnAJump) {
  World w(1);
  w.MakeSnowman();
  CSnowmanBody* body = w.snowman->GetBody();
  struct Case {
    std::vector<float> frames;
    int fires;
  };
  // The latch fires at the first frame at or past 8 and is armed again once the frame is below 8.
  // In the second row 12 fires, 21 is held back, 3 arms it again, 9 fires and 22 is held back,
  // which makes two. The third row fires although no frame before 8 was seen.
  const Case cases[] = {
      {{2, 5, 7.9f, 8, 8.5f, 12, 21}, 1},
      {{2, 7.9f, 12, 21, 3, 6, 9, 22}, 2},  // jumps past 8 both times
      {{9, 10, 11}, 1},
      {{2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    bool latch = false;
    w.plays.clear();
    for (float f : c.frames) snowman::Footstep(body, latch, f, 8.0f, 1);
    EXPECT_EQ(w.Plays(body->GetFootstepSound(1)), c.fires);
  }
}

TEST(SnowmanWalk, WalkCycleFootstepsOncePerCycle) {
  World w(4);
  w.MakeSnowman();
  CSnowmanBody* body = w.snowman->GetBody();
  // Count during the hub's walk cycles of the first trip.
  int cycles = 0;
  float previous = 0;
  while (w.Current() == "CSnowmanWalkAroundFir" && w.Time() < 60) {
    w.Frame();
    const float f = body->GetFrame();
    // A drop of more than 5 frames within clip 1 means that the cycle has wrapped. During other
    // clips `previous` is 0, so a change of clip is not counted as a wrap.
    if (body->GetClip() == 1 && f < previous - 5) ++cycles;
    previous = body->GetClip() == 1 ? f : 0;
  }
  ASSERT_GT(cycles, 1);
  // Foot 1 also steps at frame 23 of the stop clip on an idle trip.
  const int f1 = w.Plays(body->GetFootstepSound(1)), f2 = w.Plays(body->GetFootstepSound(2));
  EXPECT_GE(f2, cycles);
  // One step more than the finished cycles is allowed, for a cycle that had begun but not wrapped
  // when the loop ended.
  EXPECT_LE(f2, cycles + 1);
  EXPECT_GE(f1, f2);
  EXPECT_LE(f1, f2 + 1);
}

}  // namespace
