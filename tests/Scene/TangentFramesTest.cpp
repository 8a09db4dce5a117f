// Tangent frames of meshes: frames along the texture axes, shared frames on
// seams, split vertices on mirror lines, the cache files and their checks,
// and smoothed normals with their welding keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "SceneHarness.h"
#include "TestHome.h"

namespace {


// Eight floats, 32 bytes without padding, in the order of the vertex format that Record sets.
// Arrays of it are copied as raw bytes, so a change here has to be made there too.
struct V {
  float x, y, z, nx, ny, nz, u, v;
};

// Packs vertices and 16-bit indices into a mesh record the way a scene pack stores them. The
// counts are set separately and must agree with the byte strings.
ScenePack::Mesh Record(const std::vector<V>& vertices, const std::vector<uint16_t>& indices) {
  ScenePack::Mesh m;
  m.set_materialname("none");
  m.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  m.set_numvertices((int)vertices.size());
  m.set_vertices(std::string((const char*)vertices.data(), vertices.size() * sizeof(V)));
  m.set_numindices((int)indices.size());
  m.set_indices(std::string((const char*)indices.data(), indices.size() * 2));
  return m;
}

// Points into the mesh's own buffer, so the result is good only while the mesh and that buffer
// live. Null when no tangent buffer was made.
const TangentFrame* Frames(Mesh& mesh) {
  const auto& buffer = mesh.GetCurrentTangentBuffer();
  return buffer ? static_cast<const TangentFrame*>(buffer->GetData(false)) : nullptr;
}

// Compares each component on its own within the tolerance.
void ExpectVec(const float* v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

class Tangents : public ::testing::Test {
 protected:
  void SetUp() override { Mesh::SetOptimizeMeshes(false); }
  qmscenetest::SceneFixture fixture;
  // Owns the default materials the parts get for their unknown name.
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(fixture.device());
  // The owner's name followed by the part number 0 names the cache files, hence "Quad010" below.
  GeomObject owner{"Quad01"};
};

// u runs from 0 to 1 while x runs from 0 to 2, and v does the same along y. The frames must be
// unit vectors, so the quad's side of 2 does not show in them.
TEST_F(Tangents, AFlatQuadHasItsTangentAlongUAndItsBinormalAlongV) {
  Mesh mesh(Record({{0, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 0, 0, 1, 1, 0}, {2, 2, 0, 0, 0, 1, 1, 1}, {0, 2, 0, 0, 0, 1, 0, 1}},
                   {0, 1, 2, 0, 2, 3}),
            scene.get(), &owner, 0, false);
  mesh.BuildTangentFrames(false, false);
  // The faces agree at the shared corners, so no vertex is split.
  ASSERT_EQ(mesh.GetVertexCount(), 4u);
  const TangentFrame* f = Frames(mesh);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(mesh.GetCurrentTangentBuffer()->GetSize(), 4 * sizeof(TangentFrame));
  for (int i = 0; i < 4; ++i) {
    ExpectVec(f[i].tangent, 1, 0, 0);
    ExpectVec(f[i].binormal, 0, 1, 0);
    EXPECT_EQ(f[i].one, 1.0f);
    EXPECT_EQ(f[i].w, 1.0f);
  }
  // Read as a Direct3D vertex format this is two texture coordinate sets of four floats: tangent
  // with one, binormal with w, 32 bytes together.
  EXPECT_EQ(mesh.GetCurrentTangentBuffer()->GetFormat(), 0xA0200u);
}

// The cylinder has 17 columns of two vertices. The last column repeats the first one's place and
// normal but has u = 1 instead of 0, as a texture seam needs.
TEST_F(Tangents, CylinderSeamCopiesShareATangentAlongTheCircumference) {
  const int n = 16;
  std::vector<V> v;
  std::vector<uint16_t> idx;
  for (int i = 0; i <= n; ++i) {
    // The remainder gives column 16 the angle 0 again instead of 2 pi, so both copies on the seam
    // have exactly equal positions.
    float a = 2 * std::numbers::pi_v<float> * (i % n) / n;
    for (int k = 0; k < 2; ++k) v.push_back({std::cos(a), std::sin(a), (float)k, std::cos(a), std::sin(a), 0, (float)i / n, (float)k});
  }
  for (int i = 0; i < n; ++i) {
    // Column i has its lower vertex at 2i and its upper one at 2i + 1; the next column follows at
    // b + 2 and b + 3.
    uint16_t b = (uint16_t)(2 * i);
    idx.insert(idx.end(), {b, (uint16_t)(b + 2), (uint16_t)(b + 3), b, (uint16_t)(b + 3), (uint16_t)(b + 1)});
  }
  Mesh mesh(Record(v, idx), scene.get(), &owner, 0, false);
  mesh.BuildTangentFrames(false, false);
  EXPECT_EQ(mesh.GetVertexCount(), v.size());  // no vertex added
  const TangentFrame* f = Frames(mesh);
  ASSERT_NE(f, nullptr);
  // Vertex 0 and vertex 32 are the two lower copies on the seam.
  ExpectVec(f[0].tangent, f[2 * n].tangent[0], f[2 * n].tangent[1], f[2 * n].tangent[2]);
  // Shows that the faces on both sides of the seam count. One face alone would tilt the tangent by
  // half a segment, 360 / 16 / 2 = 11.25 degrees, far outside the tolerance.
  ExpectVec(f[0].tangent, 0, 1, 0);  // along the circumference at angle 0
}

// u goes 0, 1, 0 across three columns, so the tangent points along +x on the left and -x on the
// right. Averaged on the middle line the two would cancel out, so its vertices have to be doubled.
TEST_F(Tangents, MirroredUSplitsTheMirrorLineIntoPairsWithOppositeTangents) {
  std::vector<V> v;
  // Vertex number is 2x + y, which makes 2 and 3 the middle line.
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) v.push_back({(float)x, (float)y, 0, 0, 0, 1, x == 1 ? 1.0f : 0.0f, (float)y});
  Mesh mesh(Record(v, {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}), scene.get(), &owner, 0, false);
  mesh.BuildTangentFrames(false, false);
  ASSERT_EQ(mesh.GetVertexCount(), 8u);
  ASSERT_EQ(mesh.m_Remap.size(), 8u);
  // m_Remap names the source vertex of each new one. The copies are appended, so 6 and 7 come from
  // 2 and 3 while the first six keep their numbers.
  EXPECT_EQ(mesh.m_Remap[6], 2u);
  EXPECT_EQ(mesh.m_Remap[7], 3u);
  const TangentFrame* f = Frames(mesh);
  ASSERT_NE(f, nullptr);
  // The original stays with the left faces and the copy goes to the right ones.
  ExpectVec(f[2].tangent, 1, 0, 0);
  ExpectVec(f[6].tangent, -1, 0, 0);
  // The rebuilt vertex data follows the new numbering, the record's indices stay.
  EXPECT_EQ(mesh.m_VertexData->size(), 8u * sizeof(V));
  V copy;
  std::memcpy(&copy, mesh.m_VertexData->data() + 6 * sizeof(V), sizeof copy);
  EXPECT_EQ(copy.x, 1.0f);
  EXPECT_EQ(copy.u, 1.0f);
  // Splitting renumbers indices but adds none: still 12 of 2 bytes each.
  EXPECT_EQ(mesh.GetIndexBuffer()->GetSize(), 12u * 2);
}

// The two cache files of "Quad010" written by hand into ./Tangents.
void WriteCache(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& indices,
                const std::vector<TangentFrame>& frames, bool truncateFrames = false) {
  // The path is relative, so the caller must have moved to its own temporary directory first.
  std::filesystem::create_directories("Tangents");
  FILE* f = std::fopen("Tangents/Quad010.mend", "wb");
  // The .mend file holds a count and the remap, then a count and the indices, in 32-bit numbers.
  uint32_t n = (uint32_t)remap.size(), m = (uint32_t)indices.size();
  std::fwrite(&n, 4, 1, f);
  std::fwrite(remap.data(), 4, n, f);
  std::fwrite(&m, 4, 1, f);
  std::fwrite(indices.data(), 4, m, f);
  std::fclose(f);
  f = std::fopen("Tangents/Quad010.tbn", "wb");
  // The .tbn file is bare frames without a count, so leaving out the last one can be noticed just
  // by comparing its size with the remap.
  std::fwrite(frames.data(), sizeof(TangentFrame), frames.size() - (truncateFrames ? 1 : 0), f);
  std::fclose(f);
}

// The same quad as in the flat test; mending it gives four vertices with tangent (1, 0, 0), which
// tells mended frames from the marked ones of a cache.
std::vector<V> QuadVertices() {
  return {{0, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 0, 0, 1, 1, 0}, {2, 2, 0, 0, 0, 1, 1, 1}, {0, 2, 0, 0, 0, 1, 0, 1}};
}

// The cache holds values that differ from what mending gives, so each check shows that the data
// came from the files.
TEST_F(Tangents, ACompleteCacheIsUsedWithoutMendingAndItsBufferIsATangentStream) {
  std::filesystem::current_path(qmtest::MakeTempDir("tangents"));
  // Marked frames and a five-vertex remap (vertex 0 twice) that mending would never give.
  std::vector<TangentFrame> frames(5, TangentFrame{{0.5f, 0.5f, 0.5f}, 1, {0, 0, 1}, 1});
  WriteCache({0, 1, 2, 3, 0}, {4, 1, 2, 0, 2, 3}, frames);
  // A static switch shared by all meshes, so it is turned off again right after the build.
  Mesh::SetUseTangentCache(true);
  Mesh mesh(Record(QuadVertices(), {0, 1, 2, 0, 2, 3}), scene.get(), &owner, 0, false);
  mesh.BuildTangents();
  Mesh::SetUseTangentCache(false);
  EXPECT_EQ(mesh.GetVertexCount(), 5u);
  const TangentFrame* f = Frames(mesh);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f[4].tangent[0], 0.5f);
  EXPECT_EQ(mesh.GetCurrentTangentBuffer()->GetFormat(), 0xA0200u);
  // The file's six 32-bit indices end up as 16-bit ones in the buffer, 12 bytes.
  EXPECT_EQ(mesh.GetIndexBuffer()->GetSize(), 12u);
  // The record's first index is 0; the 4 can come only from the cache.
  EXPECT_EQ(static_cast<const uint16_t*>(mesh.GetIndexBuffer()->GetData(false))[0], 4);
}

// Each case spoils one property of an otherwise matching pair of files. The whole cache must then
// be dropped, not used in part.
TEST_F(Tangents, AnInconsistentCacheIsIgnoredAndTheMeshIsMended) {
  struct Case {
    std::vector<uint32_t> remap, indices;
    bool truncate;
  } cases[] = {
      {{0, 1, 2, 9}, {0, 1, 2, 0, 2, 3}, false},  // remap beyond the mesh's vertices
      {{0, 1, 2, 3}, {0, 1, 2, 0, 2, 7}, false},  // index beyond the new vertices
      {{0, 1, 2, 3}, {0, 1, 2, 0, 2}, false},     // not whole triangles
      {{0, 1, 2, 3}, {0, 1, 2, 0, 2, 3}, true},   // short frame file
  };
  for (const Case& c : cases) {
    // A new directory for each case, so no files of the case before are found.
    std::filesystem::current_path(qmtest::MakeTempDir("tangents"));
    // As many frames as remap entries, so the frame file is wrong only where the case asks for it.
    WriteCache(c.remap, c.indices, std::vector<TangentFrame>(c.remap.size(), TangentFrame{{0.5f, 0.5f, 0.5f}, 1, {0, 0, 1}, 1}),
               c.truncate);
    Mesh::SetUseTangentCache(true);
    Mesh mesh(Record(QuadVertices(), {0, 1, 2, 0, 2, 3}), scene.get(), &owner, 0, false);
    mesh.BuildTangents();
    Mesh::SetUseTangentCache(false);
    EXPECT_EQ(mesh.GetVertexCount(), 4u);
    const TangentFrame* f = Frames(mesh);
    ASSERT_NE(f, nullptr);
    ExpectVec(f[0].tangent, 1, 0, 0);  // mended
  }
}

// Uses the mirrored strip because it has split vertices, so the remap and the changed indices have
// to survive the round trip too.
TEST_F(Tangents, ASavedCacheLoadsBackAsTheSameFrames) {
  std::filesystem::current_path(qmtest::MakeTempDir("tangents"));
  std::vector<V> v;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) v.push_back({(float)x, (float)y, 0, 0, 0, 1, x == 1 ? 1.0f : 0.0f, (float)y});
  const std::vector<uint16_t> idx = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
  Mesh mended(Record(v, idx), scene.get(), &owner, 0, false);
  // The cache switch is off here, so these frames are computed and not read.
  mended.BuildTangents();
  mended.SaveTangentCache(false);
  // Two counts of 4 bytes, 8 remap entries and 12 indices: 8 + 32 + 48 = 88 bytes.
  EXPECT_EQ(std::filesystem::file_size("Tangents/Quad010.mend"), 8u + 4 * 8 + 4 * 12);
  EXPECT_EQ(std::filesystem::file_size("Tangents/Quad010.tbn"), 32u * 8);
  Mesh::SetUseTangentCache(true);
  Mesh cached(Record(v, idx), scene.get(), &owner, 0, false);
  cached.BuildTangents();
  Mesh::SetUseTangentCache(false);
  ASSERT_EQ(cached.GetVertexCount(), mended.GetVertexCount());
  EXPECT_EQ(cached.m_Remap, mended.m_Remap);
  // Compared byte for byte, since saving and loading must not round anything.
  EXPECT_EQ(std::memcmp(Frames(cached), Frames(mended), 8 * sizeof(TangentFrame)), 0);
}

TEST_F(Tangents, SmoothedNormalsWeldByTheirKeysInSixtyFourBits) {
  // Two triangles meet at x = 1.00004 and 1.00001 (key 10000); a third
  // vertex at 0.99999 (key 9999) keeps its own normal.
  std::vector<V> v = {{1.00004f, 0, 0, 0, 0, 1, 0, 0}, {1.00004f, 1, 0, 0, 0, 1, 0, 0}, {1.00004f, 0, 1, 0, 0, 1, 0, 0},
                      {1.00001f, 0, 0, 0, 0, 1, 0, 0}, {2, 0, 0, 0, 0, 1, 0, 0}, {1.00001f, 1, 0, 0, 0, 1, 0, 0},
                      {0.99999f, 0, 0, 0, 0, 1, 0, 0}, {0.99999f, 1, 0, 0, 0, 1, 0, 0}, {0.99999f, 0, 1, 0, 0, 1, 0, 0},
                      {300000, 0, 0, 0, 0, 1, 0, 0}, {300000, 1, 0, 0, 0, 1, 0, 0}, {300000, 0, 1, 0, 0, 1, 0, 0}};
  // Faces: (0,1,2) in the x = 1 plane, (3,4,5) in z = 0, (6,7,8) in the x = 1 plane,
  // and one far beyond where 32-bit keys overflow.
  Mesh mesh(Record(v, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), scene.get(), &owner, 0, false);
  mesh.BuildSmoothedNormals();
  // Copies vertex i's normal out of the smoothed data; it follows the 12 bytes of the position.
  auto normal = [&](int i) {
    D3DXVECTOR3 n;
    std::memcpy(&n, mesh.m_SmoothedVertexData.data() + i * sizeof(V) + 12, 12);
    return n;
  };
  // Vertex 0 and 3 share a key: the mean of an x-facing and a z-facing normal.
  D3DXVECTOR3 a = normal(0), b = normal(3), c = normal(6);
  EXPECT_NEAR(a.x, b.x, 1e-6f);
  EXPECT_NEAR(a.z, b.z, 1e-6f);
  // The sum of two unit vectors at right angles, made unit length again, has both parts at the
  // root of 0.5, about 0.707. Signs depend on the winding, so sizes are compared.
  EXPECT_NEAR(std::fabs(a.x), std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(std::fabs(a.z), std::sqrt(0.5f), 1e-4f);
  // Vertex 6 lies only 0.00002 from vertex 3 but has another key, so welding goes by key and not
  // by distance.
  EXPECT_NEAR(std::fabs(c.x), 1, 1e-5f);  // alone
  D3DXVECTOR3 far = normal(9);
  EXPECT_NEAR(std::fabs(far.x), 1, 1e-5f);
  EXPECT_TRUE(mesh.m_SmoothedBuilt);
}

}  // namespace
