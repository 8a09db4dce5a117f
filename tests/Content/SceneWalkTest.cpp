// The snowman's walks are clear: nothing but the ground, the snowman and the
// carried toys stands on the walking band or on the straight ways from the
// band out to the three target points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "ScenePackFixture.h"

namespace {

using content::ScenePackFixture;
using content::Vec;

const ScenePackFixture& F() { return ScenePackFixture::Get(); }

bool Exempt(const std::string& name) {
  if (name == "Ground01" || name == "Skybox01" || std::regex_match(name, std::regex("Toy0[1-3]"))) return true;
  if (name == "Dummy_snowman02") return true;
  auto a = F().Ancestors(name);
  return std::find(a.begin(), a.end(), "Dummy_snowman02") != a.end();
}

// Distance from p to the segment a-b in the ground plane.
float SegmentDistance(const Vec& p, const Vec& a, const Vec& b) {
  float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(SceneWalk, BandAndWaysToThePointsAreFree) {
  ASSERT_TRUE(F().Loaded());
  struct Way {
    Vec from, to;
  };
  std::vector<Way> ways;
  for (const char* p : {"Point_toys01", "Point_switch", "Point_gramo"}) {
    Vec to = content::Row(F().World(p), 3);
    float r = std::hypot(to.x, to.y);
    ASSERT_GT(r, 2700) << p;
    ways.push_back({{to.x * 2700 / r, to.y * 2700 / r, 0}, to});
  }
  size_t checked = 0;
  for (const std::string& n : F().ObjectNames()) {
    if (Exempt(n)) continue;
    for (const Vec& v : F().WorldVertices(n)) {
      ++checked;
      if (v.z >= 1500) continue;
      float r = std::hypot(v.x, v.y);
      if (r >= 1700 && r <= 2900) {
        ADD_FAILURE() << n << " stands on the walking band at (" << v.x << ", " << v.y << ", " << v.z << ")";
        break;
      }
      bool blocked = false;
      for (const Way& w : ways)
        if (SegmentDistance(v, w.from, w.to) < 300) blocked = true;
      if (blocked) {
        ADD_FAILURE() << n << " blocks a way to a target point at (" << v.x << ", " << v.y << ", " << v.z << ")";
        break;
      }
    }
  }
  EXPECT_GT(checked, 10000u);
}

}  // namespace
