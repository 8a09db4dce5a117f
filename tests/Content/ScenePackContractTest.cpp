// The generated pack against what the player looks up in it: the names with
// their kinds, keys, parents and materials, the naming hazards, the layout
// distances, the records' own consistency and the snowman's timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "ScenePackFixture.h"

namespace {

using content::Kind;
using content::ScenePackFixture;
using content::Vec;

const ScenePackFixture& F() { return ScenePackFixture::Get(); }

// Two digits with a leading zero, as the looked-up names are spelled: Num("Lamp", 3) is "Lamp03".
std::string Num(const char* base, int i) {
  char b[64];
  std::snprintf(b, sizeof b, "%s%02d", base, i);
  return b;
}

// Still means exactly one matrix key; Animated means at least two, with the time range starting at
// 0 and ending at the last key; Any leaves the keys unchecked beyond there being one.
enum class Anim { Still, Animated, Any };

// One object the pack must hold. Not to be confused with content::Row, which takes a row out of a
// matrix.
struct Row {
  std::string name;
  Kind kind;
  Anim anim;
  std::string parent = "*";  // "*" any, "" top-level
};

// Inventory of the names the player finds by exact name.
std::vector<Row> ContractRows() {
  std::vector<Row> rows;
  for (int i = 1; i <= 4; ++i) rows.push_back({Num("Camera", i), Kind::Camera, Anim::Animated});
  for (int i = 1; i <= 7; ++i) rows.push_back({Num("Camera_static", i), Kind::Camera, Anim::Still});
  for (const char* c : {"Camera_switch", "Camera_gramo", "Camera_toy"})
    for (int i = 1; i <= 2; ++i) rows.push_back({Num(c, i), Kind::Camera, Anim::Animated});
  rows.push_back({"Dummy_target01", Kind::Dummy, Anim::Still, "Dummy_snowman02"});
  rows.push_back({"Gramo_disc01", Kind::Mesh, Anim::Animated});
  rows.push_back({"Gramo_det02", Kind::Mesh, Anim::Animated});
  rows.push_back({"Gramophone01", Kind::Mesh, Anim::Any});
  for (int i = 1; i <= 4; ++i) rows.push_back({Num("Girlyanda", i), Kind::Mesh, Anim::Still});
  rows.push_back({"Hedra01", Kind::Mesh, Anim::Still});
  for (int i = 1; i <= 6; ++i) rows.push_back({Num("Lamp", i), Kind::Mesh, Anim::Still});
  for (int i = 1; i <= 6; ++i) rows.push_back({Num("Window_halo", i), Kind::Mesh, Anim::Still});
  rows.push_back({"Dummy_smoke01", Kind::Dummy, Anim::Still});
  rows.push_back({"Skybox01", Kind::Mesh, Anim::Still, ""});
  rows.push_back({"Tree_stvol01", Kind::Mesh, Anim::Still});
  for (int i = 1; i <= 3; ++i) rows.push_back({Num("Toy", i), Kind::Mesh, Anim::Still, ""});
  rows.push_back({"Dummy_toy01", Kind::Dummy, Anim::Any});
  for (const char* p : {"Point_toys01", "Point_switch", "Point_gramo"}) rows.push_back({p, Kind::Dummy, Anim::Still});
  rows.push_back({"Electrobox02", Kind::Mesh, Anim::Still});
  rows.push_back({"Electrobox04", Kind::Mesh, Anim::Animated});
  rows.push_back({"Hlopushka01", Kind::Mesh, Anim::Animated});
  rows.push_back({"Dummy_flash01", Kind::Dummy, Anim::Any, "Hlopushka01"});
  // The snowman chain: the still, top-level Dummy_snowman02 carries the animated Dummy_snowman01,
  // which carries both Botinok meshes and Snowbody01, which in turn carries Snowbody02.
  // Dummy_target01 hangs on the still dummy, so it does not follow the animation of the inner one.
  rows.push_back({"Dummy_snowman02", Kind::Dummy, Anim::Still, ""});
  rows.push_back({"Dummy_snowman01", Kind::Dummy, Anim::Animated, "Dummy_snowman02"});
  rows.push_back({"Botinok01", Kind::Mesh, Anim::Animated, "Dummy_snowman01"});
  rows.push_back({"Botinok02", Kind::Mesh, Anim::Animated, "Dummy_snowman01"});
  rows.push_back({"Snowbody01", Kind::Mesh, Anim::Animated, "Dummy_snowman01"});
  rows.push_back({"Snowbody02", Kind::Mesh, Anim::Animated, "Snowbody01"});
  rows.push_back({"Head01", Kind::Mesh, Anim::Animated});
  rows.push_back({"Dummy_meter01", Kind::Dummy, Anim::Still});
  rows.push_back({"Dummy_meter02", Kind::Dummy, Anim::Still});
  return rows;
}

// Words instead of enum numbers, so a failed comparison reads as "mesh object" against "missing".
const char* KindName(Kind k) {
  switch (k) {
    case Kind::Dummy: return "dummy";
    case Kind::Mesh: return "mesh object";
    case Kind::Camera: return "camera";
    case Kind::Light: return "light";
    default: return "missing";
  }
}

// Collects the kinds as a set, so repeated maps count once. The underscore in typename_ is how
// protobuf names the accessor of a field that is a C++ keyword.
std::set<std::string> MapKinds(const ScenePack::Material& m) {
  std::set<std::string> kinds;
  for (const auto& t : m.texturemap()) kinds.insert(t.typename_());
  return kinds;
}

bool HasAlpha(const ScenePack::Material& m) {
  auto k = MapKinds(m);
  return k.count("Alpha") || k.count("DiffuseAlpha");
}

// Reads just the first part of the first mesh frame. A missing object or one without parts gives
// "", so the garland check fails with its message instead of reading an absent part.
std::string FirstPartMaterial(const std::string& name) {
  const auto* g = F().Geom(name);
  if (!g || g->meshframe_size() == 0 || g->meshframe(0).mesh_size() == 0) return "";
  return g->meshframe(0).mesh(0).materialname();
}

class ScenePackContract : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the pack
  // without checking again that it loaded.
  void SetUp() override { ASSERT_TRUE(F().Loaded()) << "the generated pack in " << QM_SCENE_DIR << " does not parse"; }
};

TEST_F(ScenePackContract, EveryLookedUpNameHasItsKindKeysAndParent) {
  for (const Row& r : ContractRows()) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KindName(F().KindOf(r.name)), std::string(KindName(r.kind))) << r.name;
    const auto* p = F().Props(r.name);
    if (!p) continue;
    ASSERT_GE(p->matrixframe_size(), 1) << r.name;
    if (r.anim == Anim::Still) {
      EXPECT_EQ(p->matrixframe_size(), 1) << r.name << " should have one key";
    }
    if (r.anim == Anim::Animated) {
      EXPECT_GE(p->matrixframe_size(), 2) << r.name << " should be animated";
      EXPECT_EQ(p->animtimestart(), 0) << r.name;
      EXPECT_GT(p->animtimeend(), 0) << r.name;
      EXPECT_EQ(p->animtimeend(), p->matrixframe(p->matrixframe_size() - 1).time()) << r.name;
    }
    if (r.parent != "*") {
      EXPECT_EQ(F().Parent(r.name), r.parent) << r.name;
    }
  }
  for (const char* m : {"Gir blue", "Gir red", "Gir yellow", "Gir green"}) EXPECT_NE(F().MaterialNamed(m), nullptr) << m;
}

TEST_F(ScenePackContract, NamesAreUniqueAndHazardFree) {
  std::set<std::string> seen;
  std::vector<std::string> all;
  // Geometry, cameras and lights share one set of names, so a camera and a mesh with equal names
  // count as a clash.
  for (const auto& g : F().Pack().geomobject()) all.push_back(g.object().name());
  for (const auto& c : F().Pack().camera()) all.push_back(c.object().name());
  for (const auto& l : F().Pack().light()) all.push_back(l.object().name());
  // regex_match needs the whole name to fit, hence the trailing ".*": "Fir.*" takes "Fir01" but
  // not "bb_Fir01".
  const std::regex fir("Fir.*"), lamp("Lamp.*"), bb("bb_.*|bb2_.*|bb3.*"),
      toys("Gransmallball.*|Smallball.*|Paper.*|Granshishka.*|Star.*|Bell.*|Gransphere.*|Shishka.*|Glassphere.*");
  for (const std::string& n : all) {
    EXPECT_TRUE(seen.insert(n).second) << "name used twice: " << n;
    EXPECT_EQ(n.find("Occluder"), std::string::npos) << n << " would become an occluder";
    if (std::regex_match(n, lamp)) {
      // Any name that starts with Lamp must be one of the six: "Lamp07" and "Lampshade01" both
      // fail.
      EXPECT_TRUE(std::regex_match(n, std::regex("Lamp0[1-6]"))) << n << " loses depth writes";
    }
    if (std::regex_match(n, bb)) {
      EXPECT_TRUE(std::regex_match(n, std::regex("bb_Winter_kust.*|bb_Winter_tree.*"))) << n;
    }
    if (std::regex_match(n, fir)) {
      // Fir objects stay top-level and childless, and the ancestor check below repeats the rule
      // from the other side for every object at any depth.
      EXPECT_EQ(F().Parent(n), "") << n;
      EXPECT_TRUE(F().Children(n).empty()) << n << " would hide its children";
      EXPECT_TRUE(HasAlpha(*F().MaterialNamed(FirstPartMaterial(n)))) << n << " needs alpha cards";
    }
    for (const std::string& a : F().Ancestors(n)) EXPECT_FALSE(std::regex_match(a, fir)) << n << " hangs under " << a;
    if (std::regex_match(n, toys)) {
      EXPECT_EQ(F().KindOf(n), Kind::Mesh) << n;
    }
  }
  // Dummy_toy01: its first child would be taken as the carried toy.
  EXPECT_TRUE(F().Children("Dummy_toy01").empty());
  // The carried toys: top-level, no swinging-group names, a diffuse map on every part.
  for (int i = 1; i <= 3; ++i) {
    std::string t = Num("Toy", i);
    EXPECT_FALSE(std::regex_match(t, toys));
    const auto* g = F().Geom(t);
    ASSERT_NE(g, nullptr) << t;
    for (const auto& mesh : g->meshframe(0).mesh()) EXPECT_TRUE(MapKinds(*F().MaterialNamed(mesh.materialname())).count("Diffuse")) << t;
  }
}

TEST_F(ScenePackContract, GarlandBulbsAreStillAndColoured) {
  const std::set<std::string> gir{"Gir blue", "Gir red", "Gir yellow", "Gir green"};
  int bulbs = 0;
  for (const std::string& n : F().ObjectNames()) {
    if (!std::regex_match(n, std::regex("Girlamp[0-9]{2,3}|Girtree_lamp[0-9]{2}"))) continue;
    ++bulbs;
    EXPECT_TRUE(gir.count(FirstPartMaterial(n))) << n << " has no garland material";
    // One key on the bulb, and below one key on each ancestor, together mean that its world
    // position never changes.
    EXPECT_EQ(F().Props(n)->matrixframe_size(), 1) << n;
    for (const std::string& a : F().Ancestors(n)) {
      EXPECT_FALSE(std::regex_match(a, std::regex("Fir.*|Girlyanda.*"))) << n << " under " << a;
      EXPECT_EQ(F().Props(a)->matrixframe_size(), 1) << n << " under the animated " << a;
    }
  }
  // Without a lower limit the loop would pass even if no name fitted the pattern.
  EXPECT_GE(bulbs, 40);
  for (const std::string& m : gir) {
    const auto* mat = F().MaterialNamed(m);
    ASSERT_NE(mat, nullptr);
    EXPECT_LE(mat->ambient().r(), 1.0f) << m;
    // White sums to 1 + 1 + 1 = 3; a tinted diffuse such as (0.2, 0.4, 1) sums to 1.6 and fails.
    EXPECT_FLOAT_EQ(mat->diffuse().r() + mat->diffuse().g() + mat->diffuse().b(), 3.0f) << m << " hue must be in the texture";
    EXPECT_TRUE(MapKinds(*mat).count("Diffuse")) << m;
  }
}

TEST_F(ScenePackContract, AlphaTestedGroupsHaveAlpha) {
  const std::regex groups("Serpantin.*|Girlyanda.*|bb_Winter_kust.*|Winter_vetka.*|bb_Winter_tree.*|Window_halo.*");
  for (const auto& g : F().Pack().geomobject()) {
    if (!std::regex_match(g.object().name(), groups)) continue;
    for (const auto& mesh : g.meshframe(0).mesh())
      EXPECT_TRUE(HasAlpha(*F().MaterialNamed(mesh.materialname()))) << g.object().name();
  }
}

TEST_F(ScenePackContract, MaterialsPickShippedBasicEffects) {
  // Condition sets of the shipped "Basic" effects (the kinds a material's
  // maps make, "DiffuseAlpha" counting as "Diffuse").
  const std::set<std::set<std::string>> conditions{
      {"Diffuse"}, {"Diffuse", "Alpha"}, {"Diffuse", "Environment"}, {"Diffuse", "Light"},
      {"Diffuse", "Bump"}, {"Diffuse", "Light", "Alpha"}, {"Diffuse", "Bump", "Light"}};
  std::set<std::string> images;
  for (const auto& t : F().Pack().textureimage()) images.insert(t.name());
  for (const auto& m : F().Pack().material()) {
    std::set<std::string> kinds;
    for (const auto& t : m.texturemap()) {
      // A map of kind "DiffuseAlpha" adds "Diffuse" only, so it does not turn the set into Diffuse
      // with Alpha.
      kinds.insert(t.typename_() == "DiffuseAlpha" ? "Diffuse" : t.typename_());
      EXPECT_GT(t.width(), 0) << m.name();
      EXPECT_GT(t.height(), 0) << m.name();
      ASSERT_GT(t.texture_size(), 0) << m.name();
      for (const std::string& tex : t.texture()) EXPECT_TRUE(images.count(tex)) << m.name() << " names a missing " << tex;
      if (t.typename_() == "Environment") {
        EXPECT_EQ(t.texture_size(), 6) << m.name() << " cube faces";
      }
      if (t.typename_() == "Light") {
        EXPECT_EQ(t.texcoordchannel(), 1) << m.name();
      }
    }
    EXPECT_TRUE(conditions.count(kinds)) << m.name() << " selects no shipped effect";
  }
}

TEST_F(ScenePackContract, MeshRecordsAreConsistent) {
  std::set<std::string> materials;
  for (const auto& m : F().Pack().material()) materials.insert(m.name());
  for (const auto& g : F().Pack().geomobject())
    for (const auto& frame : g.meshframe())
      for (const auto& mesh : frame.mesh()) {
        const std::string& n = g.object().name();
        int size = content::VertexSize(mesh.vertexformat());
        ASSERT_GT(size, 0) << n;
        EXPECT_EQ(mesh.vertexformat() & 0x100C, 0) << n << " would be skinned";
        // Indices are 16 bits wide, so the vertex count has to stay within that range.
        EXPECT_LE(mesh.numvertices(), 65535) << n;
        // The buffer must hold exactly count times size: 100 vertices of 32 bytes need 3,200. The
        // cast comes first so that the product is computed as size_t.
        EXPECT_EQ(mesh.vertices().size(), static_cast<size_t>(mesh.numvertices()) * size) << n;
        EXPECT_EQ(mesh.numindices() % 3, 0) << n;
        EXPECT_EQ(mesh.indices().size(), static_cast<size_t>(mesh.numindices()) * 2) << n;
        const auto* idx = reinterpret_cast<const unsigned char*>(mesh.indices().data());
        for (int i = 0; i < mesh.numindices(); ++i) {
          // Joins the low byte and the high byte: 0x34, 0x12 gives 0x1234, or 4660. Reading
          // through unsigned char keeps bytes above 127 from turning negative.
          int v = idx[2 * i] | (idx[2 * i + 1] << 8);
          if (v >= mesh.numvertices()) {
            ADD_FAILURE() << n << " index " << v << " past " << mesh.numvertices();
            break;
          }
        }
        EXPECT_TRUE(materials.count(mesh.materialname())) << n << " uses a missing material " << mesh.materialname();
      }
}

TEST_F(ScenePackContract, TexturesArePowerOfTwoJpegs) {
  for (const auto& t : F().Pack().textureimage()) {
    const std::string& d = t.data();
    ASSERT_GE(d.size(), 4u) << t.name();
    EXPECT_EQ(static_cast<unsigned char>(d[0]), 0xFF) << t.name();
    EXPECT_EQ(static_cast<unsigned char>(d[1]), 0xD8) << t.name();
    // Frame header (SOF0): height and width.
    size_t sof = d.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos) << t.name();
    // After the two marker bytes come two for the segment length and one for the sample precision,
    // so height starts at offset 5 and width at 7, high byte first: 02 00 is 512.
    int h = (static_cast<unsigned char>(d[sof + 5]) << 8) | static_cast<unsigned char>(d[sof + 6]);
    int w = (static_cast<unsigned char>(d[sof + 7]) << 8) | static_cast<unsigned char>(d[sof + 8]);
    for (int s : {w, h}) {
      // A power of two has a single bit set: 256 & 255 is 0, while 300 & 299 is 296.
      EXPECT_TRUE(s >= 64 && s <= 1024 && (s & (s - 1)) == 0) << t.name() << " is " << w << "x" << h;
    }
  }
}

TEST_F(ScenePackContract, CamerasAreLeftHandedPerspectiveLoops) {
  for (const auto& c : F().Pack().camera()) {
    const std::string& n = c.object().name();
    const auto& p = c.projectionmatrix();
    ASSERT_EQ(p.values_size(), 16) << n;
    // Element 11 copies view-space z into w; +1 is the left-handed form, -1 the right-handed one.
    EXPECT_FLOAT_EQ(p.values(11), 1.0f) << n << " is not a left-handed perspective";
    EXPECT_FLOAT_EQ(p.values(15), 0.0f) << n;
    // Element 5 is the cotangent of half the vertical angle: 2.0 gives 2 * atan(0.5), about 53
    // degrees.
    float fov = 2 * std::atan(1 / p.values(5)) * 180 / 3.14159265f;
    EXPECT_GE(fov, 45) << n;
    EXPECT_LE(fov, 55) << n;
    // Undoes the projection: element 10 is far / (far - near) and element 14 is -near times that.
    // With near 50 and far 60000 they are about 1.000834 and -50.04, and dividing -50.04 by
    // -0.000834 gives back about 60000.
    float far = p.values(14) / (1 - p.values(10)), near = (1 - 1 / p.values(10)) * far;
    EXPECT_NEAR(near, 50, 1) << n;
    EXPECT_NEAR(far, 60000, 100) << n;
    const auto& o = c.object();
    // No roll: the camera's right axis stays horizontal.
    for (int k = 0; k < o.matrixframe_size(); ++k)
      EXPECT_NEAR(o.matrixframe(k).matrix().values(2), 0, 1e-4) << n << " key " << k;
    if (o.matrixframe_size() > 1) {
      auto first = F().Local(n, 0), last = F().Local(n, o.matrixframe_size() - 1);
      // All 16 elements are compared, so the rotation as well as the position has to return to the
      // start.
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(first[i], last[i], 1e-2) << n << " does not close its loop";
    }
  }
}

TEST_F(ScenePackContract, LayoutDistances) {
  // Row 3 of the world matrix holds the position.
  auto pos = [](const std::string& n) { return content::Row(F().World(n), 3); };
  // Distance from the vertical z axis; height plays no part.
  auto radius = [](const Vec& v) { return std::hypot(v.x, v.y); };
  Vec trunk = pos("Tree_stvol01");
  EXPECT_NEAR(radius(trunk), 0, 1);
  EXPECT_GE(trunk.z, 1000);
  EXPECT_LE(trunk.z, 2000);
  struct Target {
    const char* point;
    const char* prop;
  };
  for (Target t : {Target{"Point_toys01", "Toybox01"}, Target{"Point_switch", "Electrobox02"}, Target{"Point_gramo", "Gramophone01"}}) {
    // Row 1 is the object's own y axis in world space, taken here as the direction it faces.
    Vec p = pos(t.point), fwd = content::Row(F().World(t.point), 1), q = pos(t.prop);
    EXPECT_NEAR(p.z, 0, 1) << t.point;
    EXPECT_GE(radius(p), 4000) << t.point;
    EXPECT_LE(radius(p), 5000) << t.point;
    // Splits the offset to the prop into a part along the facing direction (dot product) and a
    // part across it (cross product). From (4000, 0) facing (1, 0), a prop at (4600, 100) is 600
    // ahead and 100 to the side, which passes.
    float ahead = (q.x - p.x) * fwd.x + (q.y - p.y) * fwd.y;
    float side = std::fabs(-(q.x - p.x) * fwd.y + (q.y - p.y) * fwd.x);
    EXPECT_GE(ahead, 500) << t.prop << " in front of " << t.point;
    EXPECT_LE(ahead, 700) << t.prop << " in front of " << t.point;
    EXPECT_LE(side, 150) << t.prop;
  }
  // The switch box faces -X, the snowman arriving along +X.
  EXPECT_GT(content::Row(F().World("Point_switch"), 1).x, 0.99f);
  EXPECT_GT(pos("Electrobox02").x, pos("Point_switch").x);
  Vec smoke = pos("Dummy_smoke01");
  EXPECT_GE(smoke.z, 5000);
  EXPECT_LE(smoke.z, 7000);
  EXPECT_NEAR(content::Distance(pos("Dummy_meter01"), pos("Dummy_meter02")), 1000, 0.01);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_LE(radius(pos(Num("Lamp", i))), 12000) << Num("Lamp", i);
    EXPECT_LE(radius(pos(Num("Window_halo", i))), 12000) << Num("Window_halo", i);
  }
  // The fir: under 4500 with its star, within 1500 of the axis, under 20,000 triangles.
  size_t triangles = 0;
  for (const std::string& n : F().ObjectNames()) {
    if (!std::regex_match(n, std::regex("Fir.*"))) continue;
    // Measures transformed vertices, not object origins, so a branch that reaches out too far is
    // caught.
    for (const Vec& v : F().WorldVertices(n)) {
      EXPECT_LE(radius(v), 1500) << n;
      EXPECT_LE(v.z, 4500) << n;
    }
    for (const auto& m : F().Geom(n)->meshframe(0).mesh()) triangles += static_cast<size_t>(m.numindices() / 3);
  }
  // The lower limit catches an empty or stripped fir, which would meet the upper limits without
  // trouble.
  EXPECT_GT(triangles, 2000u);
  EXPECT_LT(triangles, 20000u);
  EXPECT_LE(pos("Hedra01").z + 200, 4500);
  // The sky box: inside the sky pass's far plane, beyond every camera, and
  // near enough that the sky fog (0.0099 per metre, towards a bright blue)
  // leaves at least 80 % of the painted night at the face centres.
  float half = 0;
  for (const Vec& v : F().WorldVertices("Skybox01")) half = std::max({half, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  EXPECT_LE(half, 22000);
  EXPECT_LT(half * std::sqrt(3.0f) / 1000, 149800);
  // Each key of each camera, plus 2,000 units of margin, must lie closer to the origin than the
  // box faces: with a half-size of 22,000 that allows less than 20,000.
  for (const auto& c : F().Pack().camera())
    for (int k = 0; k < c.object().matrixframe_size(); ++k)
      EXPECT_LT(content::Distance(content::Row(F().Local(c.object().name(), k), 3), {}) + 2000, half) << c.object().name();
  // Lights and ambient.
  int points = 0;
  // The comparison adds 1 for a point light and 0 for another type.
  for (const auto& l : F().Pack().light()) points += l.type() == ScenePack::Light::POINT;
  EXPECT_GE(points, 2);
  EXPECT_LE(points, 4);
  ASSERT_TRUE(F().Pack().has_environment());
  EXPECT_TRUE(F().Pack().environment().has_ambient());
}

}  // namespace
