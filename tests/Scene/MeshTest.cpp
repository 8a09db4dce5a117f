// Meshes and geometry objects without drawing: damaged records, vertex
// limits, skinned conversion, optimised order, clones, frames, bounds, the
// pick tree against brute force, the geometric helpers and the overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"

using qmtest::ScenePackBuilder;

namespace {

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// Packs the indices as raw 16-bit values, two bytes each, the form in which AddMesh takes them.
std::string Indices(std::initializer_list<uint16_t> list) {
  std::string s;
  for (uint16_t i : list) s.append(reinterpret_cast<const char*>(&i), 2);
  return s;
}

// n × n quads in the z = 0 plane from (0, 0) to (n, n), FVF 0x112.
void Grid(int n, std::string* vertices, std::string* indices, int* vertexCount, int* indexCount) {
  // Clears the outputs first because the loops below only append; a caller may pass strings that
  // already hold data.
  vertices->clear();
  indices->clear();
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      // Eight floats, 32 bytes: position, normal along +z and one texture pair left at zero. That
      // is the layout of FVF 0x112 (XYZ, NORMAL, TEX1).
      float v[8] = {(float)x, (float)y, 0, 0, 0, 1, 0, 0};
      vertices->append(reinterpret_cast<const char*>(v), sizeof(v));
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // a and b are the lower corners, c and d the ones above them; both triangles share the
      // diagonal a-d. For n = 6 the quad at (1, 1) has a = 8, b = 9, c = 15, d = 16. The 16-bit
      // indices limit n to 255.
      uint16_t a = (uint16_t)(y * (n + 1) + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 1), d = (uint16_t)(c + 1);
      indices->append(Indices({a, b, d, a, d, c}));
    }
  *vertexCount = (n + 1) * (n + 1);
  *indexCount = n * n * 6;
}

class MeshTest : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  // Writes the pack under a fixed file name and loads it into the fixture's scene. A test that
  // calls this repeatedly gives each object its own name, so the lookup can't return an earlier
  // one.
  GeomObject* LoadOne(const ScenePackBuilder& b, const std::string& name) {
    WritePack(b, "Test.sss");
    scene->Load("Test.sss", nullptr);
    return scene->FindGeomObject(name);
  }
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(device());
};

// Each case breaks a record in one way. A broken part must stay in the list as an empty mesh,
// because dropping it would shift the numbers of the parts after it.
TEST_F(MeshTest, DamagedRecordsBecomeEmptyPartsAndKeepTheIndicesAligned) {
  std::string box, boxIndices;
  ScenePackBuilder::BoxGeometry({0, 0, 0}, {1, 1, 1}, &box, &boxIndices);
  struct Case {
    const char* what;
    int fvf, vertices;
    std::string bytes;
    int indexCount;
    std::string indexBytes;
  };
  // The box has 24 vertices of 32 bytes and 36 indices in 72 bytes, so the first two cases fall
  // one vertex and one index short. Index 3 is the first beyond three vertices. FVF 0x002 has a
  // stride of 12; 0x104 has exactly 24, so it passes the stride limit and fails for its
  // transformed position alone.
  const Case cases[] = {
      {"vertex data too short", 0x112, 24, box.substr(0, 32 * 23), 36, boxIndices},
      {"index data too short", 0x112, 24, box, 36, boxIndices.substr(0, 70)},
      {"index count not a whole number of triangles", 0x112, 24, box, 4, boxIndices.substr(0, 8)},
      {"index beyond the vertices", 0x112, 3, box.substr(0, 96), 3, Indices({0, 1, 3})},
      {"vertex stride below 24 bytes", 0x002, 3, std::string(36, '\0'), 3, Indices({0, 1, 2})},
      {"vertex format without an XYZ position", 0x104, 3, std::string(3 * 24, '\0'), 3, Indices({0, 1, 2})},
      {"negative count", 0x112, -1, box, 3, Indices({0, 1, 2})},
  };
  ScenePackBuilder b;
  ScenePack::GeomObject* object = b.AddBox("Obj", {0, 0, 0}, {1, 1, 1}, "");
  for (const Case& c : cases) b.AddMesh(object, "", c.fvf, c.vertices, c.bytes, c.indexCount, c.indexBytes);
  b.AddMesh(object, "", 0x112, 24, box, 36, boxIndices);  // a good part after the bad ones
  GeomObject* o = LoadOne(b, "Obj");
  ASSERT_TRUE(o);
  // The box from AddBox is part 0, the seven cases are parts 1 to 7 and the good mesh is part 8.
  // This is why case i is looked up as part i + 1 below.
  ASSERT_EQ(o->GetPartCount(), 2u + std::size(cases));
  const std::string log = NewLog();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    Mesh* m = o->GetMesh((uint32_t)i + 1);
    EXPECT_FALSE(m->IsValid());
    EXPECT_EQ(m->GetVertexCount(), 0u);
    EXPECT_EQ(m->GetTriangleCount(), 0u);
    EXPECT_EQ(m->GetPartIndex(), i + 1);
    EXPECT_NE(log.find("ERROR: Object Obj[" + std::to_string(i + 1) + "] has a damaged mesh (" + cases[i].what + ")"),
              std::string::npos);
  }
  Mesh* last = o->GetMesh((uint32_t)std::size(cases) + 1);
  EXPECT_TRUE(last->IsValid());
  EXPECT_EQ(last->GetTriangleCount(), 12u);
  // The render queue holds every part, so the part numbers stay those of the record.
  EXPECT_EQ(scene->GetRenderQueue().size(), std::size(cases) + 2);
}

TEST_F(MeshTest, MoreThan65535VerticesAreReportedOnce) {
  // The two counts sit on either side of the limit: 65535 is accepted silently and 65536 is
  // reported, yet still loaded with its full vertex count.
  for (int n : {65535, 65536}) {
    SCOPED_TRACE(n);
    ScenePackBuilder b;
    ScenePack::GeomObject* object = b.Pack().add_geomobject();
    object->mutable_object()->set_name("Big" + std::to_string(n));
    ScenePackBuilder::AddKeyframe(object->mutable_object(), 0, qmtest::Identity());
    b.AddMesh(object, "", 0x112, n, std::string((size_t)n * 32, '\0'), 3, Indices({0, 1, 2}));
    // Marks the end of the log before the load, so that only text written by this round is
    // searched.
    const size_t mark = NewLog().size();
    GeomObject* o = LoadOne(b, object->object().name());
    ASSERT_TRUE(o);
    const std::string line = "ERROR: Object " + object->object().name() + " contain more than 65535 vertices\n";
    const std::string log = NewLog().substr(mark);
    EXPECT_EQ(log.find(line) != std::string::npos, n == 65536);
    EXPECT_EQ(o->GetMesh(0)->GetVertexCount(), (uint32_t)n);
  }
}

TEST_F(MeshTest, SkinnedVerticesLoseTheirInfluencesToTheirOwnArray) {
  // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1: position, 3 weights, 4 indices, normal, uv.
  std::string vertices;
  // Each vertex takes 12 + 12 + 4 + 12 + 8 = 48 bytes. The fields must be appended in this order,
  // since the FVF fixes their places.
  for (int i = 0; i < 3; ++i) {
    float p[3] = {(float)i, 0, 0}, w[3] = {0.5f, 0.25f, 0.25f}, n[3] = {0, 0, 1}, uv[2] = {0, 0};
    uint8_t bones[4] = {0, 1, 2, 255};
    vertices.append(reinterpret_cast<char*>(p), 12);
    vertices.append(reinterpret_cast<char*>(w), 12);
    vertices.append(reinterpret_cast<char*>(bones), 4);
    vertices.append(reinterpret_cast<char*>(n), 12);
    vertices.append(reinterpret_cast<char*>(uv), 8);
  }
  ScenePackBuilder b;
  ScenePack::GeomObject* object = b.Pack().add_geomobject();
  object->mutable_object()->set_name("Skin");
  ScenePackBuilder::AddKeyframe(object->mutable_object(), 0, qmtest::Identity());
  ScenePack::Mesh* mesh = b.AddMesh(object, "", 0x111C, 3, vertices, 3, Indices({0, 1, 2}));
  ScenePack::Bone* bone = mesh->add_bone();
  bone->set_name("Bone01");
  // Only the low byte of the record's bone index counts: 0x1202 is read back as 2.
  bone->set_index(0x1202);
  GeomObject* o = LoadOne(b, "Skin");
  Mesh* m = o->GetMesh(0);
  // The three weights and four indices, 16 bytes, have left the vertex: FVF 0x111C with a stride
  // of 48 becomes 0x112 with a stride of 32.
  EXPECT_EQ(m->GetFVF(), 0x112u);
  EXPECT_EQ(m->GetStride(), 32u);
  ASSERT_EQ(m->GetBoneInfluences().size(), 3u);
  EXPECT_EQ(m->GetBoneInfluences()[1].weights[1], 0.25f);
  EXPECT_EQ(m->GetBoneInfluences()[2].indices[3], 255);
  // 0x208 is D3DUSAGE_DYNAMIC (0x200) with D3DUSAGE_WRITEONLY (0x8).
  EXPECT_EQ(m->GetVertexBuffer()->GetUsage(), 0x208u);
  ASSERT_EQ(m->GetBoneCount(), 1u);
  EXPECT_EQ(m->GetBoneIndex(0), 2);
  // Record order is kept (no optimisation): vertex 1 is still at x = 1.
  float x1;
  // Offset 32 is vertex 1 in the converted layout; with the record's stride it would have been 48.
  std::memcpy(&x1, m->GetVertexData()->data() + 32, 4);
  EXPECT_EQ(x1, 1.0f);
}

TEST_F(MeshTest, OptimisedOrderAgreesBetweenCopiesAndKeepsTheTriangles) {
  std::string vertices, indices;
  int vertexCount, indexCount;
  Grid(6, &vertices, &indices, &vertexCount, &indexCount);
  // A mesh with one frame may have its vertices reordered, while one with two frames must keep the
  // record's vertex order. In both cases the set of triangles has to survive.
  for (bool twoFrames : {false, true}) {
    SCOPED_TRACE(twoFrames);
    ScenePackBuilder b;
    ScenePack::GeomObject* object = b.Pack().add_geomobject();
    const std::string name = twoFrames ? "Animated" : "Still";
    object->mutable_object()->set_name(name);
    ScenePackBuilder::AddKeyframe(object->mutable_object(), 0, qmtest::Identity());
    b.AddMesh(object, "", 0x112, vertexCount, vertices, indexCount, indices);
    if (twoFrames) {
      ScenePack::MeshFrame* second = object->add_meshframe();
      second->set_time(100);
      *second->add_mesh() = object->meshframe(0).mesh(0);
    }
    Mesh* m = LoadOne(b, name)->GetMesh(0);
    // The CPU copies and the buffers hold the same order.
    EXPECT_EQ(std::memcmp(m->GetVertexData()->data(), m->GetVertexBuffer()->GetData(false), vertices.size()), 0);
    EXPECT_EQ(std::memcmp(m->GetIndexData()->data(), m->GetIndexBuffer()->GetData(false), indices.size()), 0);
    // Every record triangle is still there, by its corner positions.
    auto Corners = [](const uint8_t* v, const uint16_t* idx, int count) {
      // A multiset, so a triangle lost or doubled shows up even when an equal one exists.
      std::multiset<std::vector<float>> set;
      for (int t = 0; t < count / 3; ++t) {
        // The key holds corner positions and not indices, because reordering renumbers the
        // vertices.
        std::vector<float> key;
        for (int k = 0; k < 3; ++k) {
          float p[3];
          std::memcpy(p, v + (size_t)idx[3 * t + k] * 32, 12);
          key.insert(key.end(), p, p + 3);
        }
        // Same triangle whatever corner comes first.
        std::vector<float> best = key;
        // Takes the smallest of the three rotations ABC, BCA and CAB as the key. The reversed
        // order ACB is not among them, so a triangle whose winding was flipped counts as a
        // different one.
        for (int r = 1; r < 3; ++r) {
          std::vector<float> rotated(key.begin() + 3 * r, key.end());
          rotated.insert(rotated.end(), key.begin(), key.begin() + 3 * r);
          best = std::min(best, rotated);
        }
        set.insert(best);
      }
      return set;
    };
    EXPECT_EQ(Corners(m->GetVertexData()->data(), m->GetIndexData()->data(), indexCount),
              Corners(reinterpret_cast<const uint8_t*>(vertices.data()),
                      reinterpret_cast<const uint16_t*>(indices.data()), indexCount));
    if (twoFrames) {
      // Vertices have to match the record byte for byte here; only the triangle order is left
      // open.
      EXPECT_EQ(std::memcmp(m->GetVertexData()->data(), vertices.data(), vertices.size()), 0);
    }
  }
}

TEST_F(MeshTest, ACloneHasItsOwnVerticesAndSharesTheIndices) {
  ScenePackBuilder b;
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  Mesh* m = LoadOne(b, "Box")->GetMesh(0);
  // Clone hands over a raw pointer; the RefPtr holds the new mesh for the rest of the test.
  RefPtr<Mesh> clone(m->Clone());
  EXPECT_EQ(clone->GetVertexBuffer()->GetName(), "Box_mesh00_clone");
  EXPECT_EQ(m->GetVertexBuffer()->GetName(), "Box_mesh00");
  EXPECT_EQ(clone->GetIndexBuffer(), m->GetIndexBuffer());
  EXPECT_NE(clone->GetVertexBuffer(), m->GetVertexBuffer());
  // The clone is changed in both places, its vertex buffer and its CPU copy, since either could be
  // shared with the source by mistake. The first float is the x of vertex 0.
  float* v = static_cast<float*>(clone->GetVertexBuffer()->GetData(true));
  (*clone->GetVertexData())[0] = 7;
  v[0] = 42.0f;
  float original;
  std::memcpy(&original, m->GetVertexBuffer()->GetData(false), 4);
  EXPECT_NE(original, 42.0f);
  EXPECT_NE((*m->GetVertexData())[0], 7);
}

TEST_F(MeshTest, FramesInterpolateIntoTheVertexCopy) {
  ScenePackBuilder b;
  ScenePack::GeomObject* object = b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  ScenePack::MeshFrame* second = object->add_meshframe();
  second->set_time(100);
  ScenePack::Mesh* big = second->add_mesh();
  *big = object->meshframe(0).mesh(0);
  std::string vertices, indices;
  ScenePackBuilder::BoxGeometry({0, 0, 0}, {3, 3, 3}, &vertices, &indices);
  // Only the vertex bytes are replaced. Count, format and indices stay those of the first frame,
  // so vertex i means the same corner in both.
  big->set_vertices(vertices);
  GeomObject* o = LoadOne(b, "Box");
  ASSERT_EQ(o->GetMeshFrameCount(), 2);
  Mesh* m = o->GetMesh(0);
  // second[0] is part 0 of the frame, the counterpart of GetMesh(0).
  const SoftwareMesh& a = *o->GetMeshFrame(0).second[0].get();
  const SoftwareMesh& c = *o->GetMeshFrame(1).second[0].get();
  // The first corner has x = -1 in one frame and -3 in the other, so t = 0.5 gives -2. Going to 1
  // before 0.5 shows that a result depends on t alone and not on what the buffer held.
  for (float t : {0.0f, 1.0f, 0.5f}) {
    m->InterpolateFrames(a, c, t);
    float x;
    std::memcpy(&x, m->GetVertexBuffer()->GetData(false), 4);
    EXPECT_FLOAT_EQ(x, -1.0f * (1 - t) + -3.0f * t);
  }
  // Vertex usage for per-frame rewriting.
  m->SetUsage(m->GetUsage() | D3DUSAGE_DYNAMIC);
  EXPECT_TRUE(m->IsDynamic());
}

TEST_F(MeshTest, AMeshWithoutVerticesHasTheEmptyBox) {
  ScenePackBuilder b;
  ScenePack::GeomObject* object = b.Pack().add_geomobject();
  object->mutable_object()->set_name("Empty");
  ScenePackBuilder::AddKeyframe(object->mutable_object(), 0, qmtest::Identity());
  b.AddMesh(object, "", 0x112, 0, "", 0, "");
  GeomObject* o = LoadOne(b, "Empty");
  D3DXVECTOR3 mn, mx;
  o->GetMesh(0)->ComputeBoundsMin(&mn, kIdentity);
  o->GetMesh(0)->ComputeBoundsMax(&mx, kIdentity);
  // The empty box is inside out, with the largest float as its minimum and the negative of it as
  // its maximum. Merging it with another box by min and max therefore yields the other box
  // unchanged.
  EXPECT_EQ(mn.x, 3.4028235e38f);
  EXPECT_EQ(mx.z, -3.4028235e38f);
  EXPECT_EQ(o->GetVertexCount(), 0u);
}

TEST_F(MeshTest, TheTreePickEqualsTheBruteForcePick) {
  std::string vertices, indices;
  int vertexCount, indexCount;
  Grid(8, &vertices, &indices, &vertexCount, &indexCount);
  ScenePackBuilder b;
  ScenePack::GeomObject* object = b.Pack().add_geomobject();
  object->mutable_object()->set_name("Ground");
  // Moves the grid from 0..8 to -4..4 in x and y, which puts the ray targets within ±3.9 inside
  // it. It also makes the pick depend on the world matrix.
  ScenePackBuilder::AddKeyframe(object->mutable_object(), 0, qmtest::Translation(-4, -4, 0));
  b.AddMesh(object, "", 0x112, vertexCount, vertices, indexCount, indices);
  GeomObject* o = LoadOne(b, "Ground");
  Mesh* m = o->GetMesh(0);
  // A fixed seed, so that a failure comes back with the same rays.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> u(-3.9f, 3.9f);
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> rays;
  for (int i = 0; i < 50; ++i) {
    D3DXVECTOR3 origin(u(random), u(random), 10), target(u(random), u(random), 0);
    // The direction is the whole way to the target and is not normalised; Pick has to cope with
    // any length.
    rays.emplace_back(origin, target - origin);
  }
  std::vector<D3DXVECTOR3> brute;
  for (auto& [origin, direction] : rays) {
    D3DXVECTOR3 hit;
    // Starts beyond any valid number, so a pick that forgets to write it fails: the grid has 8 x 8
    // x 2 = 128 triangles.
    uint32_t triangle = 99999;
    ASSERT_TRUE(m->Pick(&hit, &triangle, origin, direction, o->m_WorldMatrix));
    EXPECT_LT(triangle, 128u);
    brute.push_back(hit);
  }
  // The tree is built only after the brute-force picks. Building it earlier would leave the
  // comparison with two tree picks.
  m->BuildPickTree();
  ASSERT_TRUE(m->HasPickTree());
  for (size_t i = 0; i < rays.size(); ++i) {
    D3DXVECTOR3 hit;
    ASSERT_TRUE(m->Pick(&hit, nullptr, rays[i].first, rays[i].second, o->m_WorldMatrix));
    EXPECT_NEAR(hit.x, brute[i].x, 1e-4);
    EXPECT_NEAR(hit.y, brute[i].y, 1e-4);
    EXPECT_NEAR(hit.z, 0.0f, 1e-4);
  }
  // A ray beside the ground meets nothing either way.
  D3DXVECTOR3 hit;
  EXPECT_FALSE(m->Pick(&hit, nullptr, D3DXVECTOR3(20, 20, 10), D3DXVECTOR3(0, 0, -1), o->m_WorldMatrix));
}

// ---- Geometric helpers ----

TEST(Geometry, SphereAndBoxTouchAtExactlyTheRadius) {
  const D3DXVECTOR3 mn(-1, -1, -1), mx(1, 1, 1);
  // The nearest point of the box is (1, 0, 0), at distance 1 from the centre of the sphere.
  // Distance equal to the radius counts as touching.
  EXPECT_TRUE(SphereIntersectsBox(mn, mx, 1.0f, D3DXVECTOR3(2, 0, 0)));
  EXPECT_FALSE(SphereIntersectsBox(mn, mx, 1.0f, D3DXVECTOR3(2.0001f, 0, 0)));
  // A centre inside the box has distance 0, so even a small sphere that reaches no face
  // intersects.
  EXPECT_TRUE(SphereIntersectsBox(mn, mx, 0.1f, D3DXVECTOR3(0, 0, 0)));
  // In object space: a box scaled by 10 and moved to x = 100.
  D3DXMATRIX world;
  D3DXMatrixScaling(&world, 10, 10, 10);
  world._41 = 100;
  // The box spans 90 to 110 in world x while the radius stays 5 world units. At 114.9 the gap is
  // 4.9 and at 115.1 it is 5.1; a radius scaled along with the box would accept both.
  EXPECT_TRUE(SphereIntersectsObjectBox(mn, mx, 5.0f, world, D3DXVECTOR3(114.9f, 0, 0)));
  EXPECT_FALSE(SphereIntersectsObjectBox(mn, mx, 5.0f, world, D3DXVECTOR3(115.1f, 0, 0)));
}

TEST(Geometry, LineAndTriangle) {
  const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  D3DXVECTOR3 hit;
  // The whole line counts: the triangle lies behind the origin.
  ASSERT_TRUE(IntersectLineTriangle(&hit, a, b, c, D3DXVECTOR3(0.25f, 0.25f, 5), D3DXVECTOR3(0, 0, 1)));
  // The hit lies at z = 0, five units against the direction given, so the line parameter may be
  // negative.
  EXPECT_FLOAT_EQ(hit.z, 0.0f);
  // This line runs parallel to the triangle's plane and has no single meeting point.
  EXPECT_FALSE(IntersectLineTriangle(&hit, a, b, c, D3DXVECTOR3(0.25f, 0.25f, 5), D3DXVECTOR3(1, 0, 0)));
  // The line meets the plane outside the triangle: 0.75 + 0.75 = 1.5 lies beyond the slanted edge
  // x + y = 1.
  EXPECT_FALSE(IntersectLineTriangle(&hit, a, b, c, D3DXVECTOR3(0.75f, 0.75f, 5), D3DXVECTOR3(0, 0, 1)));
}

TEST(Geometry, TriangleAndUnitCube) {
  // The cube reaches from -0.5 to 0.5 on each axis. A vertex exactly on its face counts as inside,
  // while 0.6 leaves the triangle clear of it.
  EXPECT_TRUE(TriangleIntersectsUnitCube(D3DXVECTOR3(0.5f, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(2, 1, 0)));
  EXPECT_FALSE(TriangleIntersectsUnitCube(D3DXVECTOR3(0.6f, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(2, 1, 0)));
  // A large triangle through the middle with every vertex outside.
  EXPECT_TRUE(TriangleIntersectsUnitCube(D3DXVECTOR3(-5, -5, 0), D3DXVECTOR3(5, -5, 0), D3DXVECTOR3(0, 5, 0)));
  // Across the corner (0.5, 0.5, 0.5): its plane x + y + z = s cuts the cube when s < 1.5.
  EXPECT_FALSE(TriangleIntersectsUnitCube(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 0, 2)));
  EXPECT_TRUE(TriangleIntersectsUnitCube(D3DXVECTOR3(1.4f, 0, 0), D3DXVECTOR3(0, 1.4f, 0), D3DXVECTOR3(0, 0, 1.4f)));
}

TEST(Geometry, PickTreeShape) {
  const std::vector<D3DXVECTOR3> p = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  PickTreeNode one = BuildPickTreeNode(4, D3DXVECTOR3(0, 0, 0), {0, 1, 2}, p, 0);
  EXPECT_TRUE(one.children.empty());
  // The list holds vertex indices, three to a triangle, so 3 here means one triangle.
  EXPECT_EQ(one.triangles.size(), 3u);
  PickTreeNode two = BuildPickTreeNode(4, D3DXVECTOR3(0, 0, 0), {0, 1, 2, 0, 2, 3}, p, 0);
  // With two triangles the node splits into eight children and passes its indices down, keeping
  // none itself.
  EXPECT_EQ(two.children.size(), 8u);
  EXPECT_TRUE(two.triangles.empty());
}

TEST(Geometry, AnglesOfDirections) {
  // Both start at 1, which is none of the expected results, so an output left unwritten is
  // noticed.
  float yaw = 1, pitch = 1;
  DirectionToAngles(D3DXVECTOR3(-1, 0, 0), &yaw, &pitch);
  EXPECT_FLOAT_EQ(yaw, 3.1415927f);
  EXPECT_FLOAT_EQ(pitch, 0.0f);
  DirectionToAngles(D3DXVECTOR3(0, 0, 1), &yaw, &pitch);
  EXPECT_FLOAT_EQ(yaw, 0.0f);
  // Positive z gives a negative pitch. The yaw of a vertical direction is undefined by geometry
  // and is fixed at 0.
  EXPECT_FLOAT_EQ(pitch, -1.5707964f);
  // The short way from 3 to -3 leads across pi, so the middle is pi and not the plain average 0.
  // fabs accepts -pi, which is the same direction.
  EXPECT_NEAR(std::fabs(InterpolateAngle(3.0f, -3.0f, 0.5f)), 3.1415927f, 1e-5);
  D3DXVECTOR3 d;
  AnglesToDirection(&d, 1.5707964f, 0);
  EXPECT_NEAR(d.y, 1.0f, 1e-5);
}

TEST(Geometry, PointsAndPlanes) {
  D3DXPLANE planes[6];
  // The six planes are alike, so the result turns on one condition, z + 1 >= 0. A point exactly on
  // the plane still counts as inside.
  for (int i = 0; i < 6; ++i) planes[i] = D3DXPLANE(0, 0, 1, 1);  // z > −1
  EXPECT_TRUE(IsPointInFrustum(planes, D3DXVECTOR3(0, 0, -1)));
  EXPECT_FALSE(IsPointInFrustum(planes, D3DXVECTOR3(0, 0, -1.5f)));
  EXPECT_EQ(PlaneSide(planes[0], D3DXVECTOR3(0, 0, -1)), 0);
  EXPECT_EQ(PlaneSide(planes[0], D3DXVECTOR3(0, 0, 3)), 1);
}

}  // namespace

namespace {

TEST_F(MeshTest, CloningCopiesTheSubtreeWithItsOwnVerticesAndMaterials) {
  ScenePackBuilder b;
  b.AddMaterial("Red", {1, 0, 0, 1});
  b.AddBox("Parent", {0, 0, 0}, {1, 1, 1}, "Red");
  b.AddBox("Child", {0, 0, 3}, {1, 1, 1}, "Red", "Parent");
  GeomObject* parent = LoadOne(b, "Parent");
  // Taken before cloning, so the check further down measures growth: one new entry each for the
  // parent's and the child's mesh.
  const size_t queued = scene->GetRenderQueue().size();
  GeomObject* copy = parent->Clone("_2", scene.get(), nullptr, true, true, true, true);
  ASSERT_EQ(scene->FindGeomObject("Parent_2"), copy);
  GeomObject* childCopy = scene->FindGeomObject("Child_2");
  ASSERT_TRUE(childCopy);
  EXPECT_EQ(childCopy->GetParent(), copy);
  // With a null parent the copy hangs under the scene's root, while the copied child hangs under
  // the copied parent and not under the original.
  EXPECT_EQ(copy->GetParent(), scene->GetRoot());
  EXPECT_EQ(scene->FindGeomObject("Child")->GetParent(), parent);
  EXPECT_EQ(scene->GetRenderQueue().size(), queued + 2);
  ASSERT_TRUE(scene->FindMaterial("Red_2"));
  EXPECT_EQ(copy->GetMesh(0)->GetMaterial(), scene->FindMaterial("Red_2"));
  // Both originals use "Red", and both copies must end up with the same "Red_2".
  EXPECT_EQ(childCopy->GetMesh(0)->GetMaterial(), scene->FindMaterial("Red_2"));
  EXPECT_EQ(copy->GetMesh(0)->GetVertexBuffer()->GetName(), "Parent_mesh00_clone");
  EXPECT_EQ(copy->GetMesh(0)->GetOwner(), copy);
  EXPECT_EQ(copy->GetMesh(0)->GetIndexBuffer(), parent->GetMesh(0)->GetIndexBuffer());
}

TEST_F(MeshTest, ScreenBoundsOfABoxAheadAreItsProjectedCorners) {
  ScenePackBuilder b;
  b.AddCamera("Cam", {0, -10, 0}, 1.5707964f, 1.0f, 1.0f, 100.0f);
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  GeomObject* box = LoadOne(b, "Box");
  Camera* camera = scene->GetCurrentCamera();
  // The projected corners depend on the view, so it is brought up to date before the bounds are
  // asked for.
  camera->UpdateView();
  float x0, y0, x1, y1;
  box->GetScreenBounds(camera, &x0, &y0, &x1, &y1);
  // The front face at depth 9 spans ±1/9 of the half width (32 pixels).
  EXPECT_NEAR(x0, 32 - 32.0f / 9, 1e-3);
  EXPECT_NEAR(x1, 32 + 32.0f / 9, 1e-3);
  EXPECT_NEAR(y0, 32 - 32.0f / 9, 1e-3);
  EXPECT_NEAR(y1, 32 + 32.0f / 9, 1e-3);
}

}  // namespace
