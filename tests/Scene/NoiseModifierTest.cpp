// The random helpers and the noise generators: the runtime's sequence at its
// ends, axes switched by amplitude and range, the animated output scale,
// and the vertex and rotation modifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "ScenePackBuilder.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "Scene/ObjectModifier.h"
#include "Utils/Helpers.h"
#include "Utils/Timer.h"

namespace {

// A seed whose first rand() is `value`, from the runtime's documented
// generator: seed * 214013 + 2531011, result (seed >> 16) & 0x7fff.
unsigned SeedGiving(int value) {
  // The loop ends for each value from 0 to 32767: the multiplier is odd, so the step maps the 2^32
  // states one to one and reaches each 15-bit result. A value outside that range would never
  // return. State 0 gives 2531011 >> 16 = 38, so SeedGiving(38) is 0.
  for (uint32_t s = 0;; ++s)
    if ((int)(((s * 214013u + 2531011u) >> 16) & 0x7fff) == value) return s;
}

TEST(RandomSigned, IsMinusOneAtZeroAndOneAtTheTop) {
  // Seeding again before each call makes the chosen value the next one that rand() returns. The
  // ends -1 and 1 are exact floats, so EXPECT_EQ is enough here.
  srand(SeedGiving(0));
  EXPECT_EQ(RandomSigned(), -1.0f);
  srand(SeedGiving(32767));
  EXPECT_EQ(RandomSigned(), 1.0f);
  srand(SeedGiving(32767));
  EXPECT_FLOAT_EQ(RandomRange(2, 6), 6.0f);
  srand(SeedGiving(0));
  EXPECT_FLOAT_EQ(RandomRange(2, 6), 2.0f);
}

// The global timer outlives a single test, so SetUp puts time and step back to known values each
// time. The tests read GetTime() for their expected phase, which keeps the rounding of the summed
// steps the same on both sides.
class NoiseTime : public ::testing::Test {
 protected:
  qmscenetest::SceneFixture fixture;
  void SetUp() override {
    EnableDebugTime();
    clock = GetGlobalTimer();
    clock->SetTime(0);
    clock->SetSpeed(0.05f);  // the debug clock's step
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) clock->Update();
  }
  CTimer* clock = nullptr;
};

TEST_F(NoiseTime, AmplitudeSwitchesOnlyTheAxesItNames) {
  CNoiseCoord n;
  n.SetSpeed(1);
  n.SetTimeOffset(0.3f);
  // Only z gets an amplitude. The axes at 0 must give exactly 0, while z samples the noise along
  // its first coordinate at time plus offset.
  n.SetAmplitude(0, 0, 0.5f);
  Tick(3);
  D3DXVECTOR3 v = n.Evaluate();
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  float t = (float)GetGlobalTimer()->GetTime();
  EXPECT_FLOAT_EQ(v.z, PerlinNoise(t + 0.3f, 0, 0) * 0.5f);
}

TEST_F(NoiseTime, UnsignedNoiseGivesHalfTheScaleOnAxesThatAreOff) {
  CNoiseCoord n;
  // The arguments are the three upper ends, then the three lower ends. x and y have equal ends and
  // count as off, yet still give 0.5 * 3 = 1.5. z runs from 1 to 2 before scaling: a mapped noise
  // of 0.5 gives (0.5 + 1) * 3 = 4.5.
  n.SetRange(0, 0, 2, 0, 0, 1);
  n.AnimateScale(3, 0);  // at once
  Tick(2);
  D3DXVECTOR3 v = n.Evaluate();
  EXPECT_FLOAT_EQ(v.x, 0.5f * 3);
  EXPECT_FLOAT_EQ(v.y, 0.5f * 3);
  float t = (float)GetGlobalTimer()->GetTime();
  float z = (PerlinNoise(t, 0, 0) + 1) * 0.5f;
  EXPECT_FLOAT_EQ(v.z, ((2 - 1) * z + 1) * 3);
}

TEST_F(NoiseTime, TheTimeOffsetIsTakenOnlyByTheFirstEvaluation) {
  CNoiseCoord a, b;
  a.SetAmplitude(1);
  b.SetAmplitude(1);
  a.SetTimeOffset(5);
  b.SetTimeOffset(5);
  Tick(4);
  a.Evaluate();
  a.SetTimeOffset(50);  // too late
  D3DXVECTOR3 va = a.Evaluate();
  // b is the control: its first evaluation comes in the same tick with offset 5. If a had picked
  // up 50, the two vectors would differ.
  D3DXVECTOR3 vb = b.Evaluate();
  EXPECT_EQ(va, vb);
}

TEST_F(NoiseTime, AnimatedScaleMovesLinearlyAndStays) {
  CNoiseCoord n;
  n.SetRange(0, 0, 0, 0, 0, 0);  // unsigned, every axis 0.5
  // The scale starts at 1 and needs 0.5 s to reach 2. With steps of 0.25 s it is 1.5 after one
  // tick and 2 after two, and the third tick must not carry it on to 2.5.
  n.AnimateScale(2, 0.5f);
  clock->SetSpeed(0.25f);
  Tick();
  EXPECT_FLOAT_EQ(n.Evaluate().x, 0.5f * 1.5f);
  Tick();
  EXPECT_FLOAT_EQ(n.Evaluate().x, 0.5f * 2.0f);
  Tick();
  EXPECT_FLOAT_EQ(n.Evaluate().x, 0.5f * 2.0f);
}

TEST_F(NoiseTime, NoiseRotationTurnsTheWorldInTheObjectsOwnFrame) {
  GeomObject toy("Toy01");
  D3DXMatrixTranslation(&toy.m_WorldMatrix, 5, 6, 7);
  CNoiseRotation r;
  r.SetSpeed(1, 1, 1);
  r.SetTimeOffset(10);
  r.SetAmplitude(0.07f, 0.07f, 0.5f);
  EXPECT_EQ(r.GetName(), "NoiseRotation");
  Tick(5);
  // Apply overwrites the world matrix, so the expected product needs this copy taken first.
  D3DXMATRIX before = toy.m_WorldMatrix;
  r.Apply(&toy);
  float t = (float)GetGlobalTimer()->GetTime();
  // Each angle reads the noise along a different coordinate: x uses the third, y the second and z
  // the first. The same phase t + 10 therefore gives three separate angles.
  float ax = PerlinNoise(0, 0, t + 10) * 0.07f, ay = PerlinNoise(0, t + 10, 0) * 0.07f,
        az = PerlinNoise(t + 10, 0, 0) * 0.5f;
  D3DXMATRIX rx, ry, rz;
  D3DXMatrixRotationX(&rx, ax);
  D3DXMatrixRotationY(&ry, ay);
  D3DXMatrixRotationZ(&rz, az);
  // D3DX multiplies row vectors from the left, so the leftmost factor acts first. The turns come
  // before the old world matrix and leave its translation (5, 6, 7) alone.
  D3DXMATRIX expected = ry * rx * rz * before;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(((float*)toy.m_WorldMatrix)[i], ((float*)expected)[i], 1e-5f);
  EXPECT_FLOAT_EQ(toy.m_WorldMatrix._41, 5);  // about its own origin
}

TEST_F(NoiseTime, VertexNoiseLeavesObjectsThatAreNotGeometry) {
  Object plain("Plain");
  MaxNoiseModifier m;
  m.SetParameters(1, 1, 1, 0.3f, 0.3f, 0.3f);
  Tick();
  m.Apply(&plain);  // nothing to move, nothing breaks
  GeomObject empty("Empty");
  m.Apply(&empty);
  SUCCEED();
}


// Vertex positions as the buffer holds them.
std::vector<D3DXVECTOR3> Positions(GeomObject& g) {
  // Reads mesh 0 only and returns a copy, so a result stays comparable after a later Apply. The
  // position is the first 12 bytes of each vertex, three floats; the stride skips the rest.
  Mesh* m = g.GetMesh(0);
  std::vector<D3DXVECTOR3> out(m->GetVertexCount());
  const auto* bytes = static_cast<const uint8_t*>(m->GetVertexBuffer()->GetData(false));
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes + i * m->GetStride(), 12);
  return out;
}

class VertexNoise : public NoiseTime {
 protected:
  void SetUp() override {
    // The base SetUp must run too, or clock stays null and Tick would go through a null pointer.
    NoiseTime::SetUp();
    // Set before MakeObject builds the mesh, since the tests address vertices 0 to 3 by the order
    // given below.
    Mesh::SetOptimizeMeshes(false);
    scene = std::make_unique<Scene>(fixture.device());
    // Vertex 0 at the origin, vertex 1 the farthest.
    qmtest::ScenePackBuilder pack;
    ScenePack::GeomObject* record = pack.AddBox("Garland01", {0, 0, 0}, {1, 1, 1}, "none");
    // Drops the box's own mesh so that the one added next is mesh 0, which Positions reads.
    record->mutable_meshframe(0)->clear_mesh();
    // The distances from the origin are 0, 4, 2 and about 1.73; the distance weight test relies on
    // the first three.
    pack.AddMesh(record, "none", 0x112, 4,
                 qmviews::VertexBytes({{0, 0, 0, 0, 0, 1, 0, 0}, {4, 0, 0, 0, 0, 1, 0, 0}, {0, 2, 0, 0, 0, 1, 0, 0},
                                       {1, 1, 1, 0, 0, 1, 0, 0}}),
                 6, qmviews::IndexBytes({0, 1, 2, 1, 2, 3}));
    object = qmviews::MakeObject(*record, scene.get());
    rest = Positions(*object);
  }
  // Destroyed before the base class's fixture, so the device outlives the scene that uses it.
  std::unique_ptr<Scene> scene;
  GeomObject* object = nullptr;  // the scene's
  std::vector<D3DXVECTOR3> rest;
};

TEST_F(VertexNoise, ZeroStrengthKeepsTheRestPositions) {
  MaxNoiseModifier m;
  m.SetParameters(1, 1, 1, 0, 0, 0);
  Tick();
  m.Apply(object);
  EXPECT_EQ(Positions(*object), rest);
  // The dynamic usage is expected even when no vertex moves.
  EXPECT_TRUE(object->GetMesh(0)->GetUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(VertexNoise, EachAxisMovesByTheNoiseOfTheOtherTwo) {
  MaxNoiseModifier m;
  m.SetParameters(2, 1, 0.5f, 0.3f, 0.2f, 0.1f);
  Tick(3);
  m.Apply(object);
  m.Apply(object);  // a second call in the same tick changes nothing
  // Three ticks have passed, yet the phase moved by one delta only: it advances when Apply runs,
  // not with the elapsed time.
  float t = 0.5f + 0.05f;  // phase + one delta x frequency
  std::vector<D3DXVECTOR3> moved = Positions(*object);
  for (size_t i = 0; i < rest.size(); ++i) {
    // The offset is added to the rest position, so it doesn't pile up over calls. Vertex 1 at (4,
    // 0, 0) samples at (8, 0, 0), and its y becomes PerlinNoise(8, 0, 0.55) * 0.2.
    D3DXVECTOR3 p = rest[i], s = p * 2;
    EXPECT_FLOAT_EQ(moved[i].x, p.x + PerlinNoise(s.y, s.z, t) * 0.3f);
    EXPECT_FLOAT_EQ(moved[i].y, p.y + PerlinNoise(s.x, s.z, t) * 0.2f);
    EXPECT_FLOAT_EQ(moved[i].z, p.z + PerlinNoise(s.x, s.y, t) * 0.1f);
  }
}

TEST_F(VertexNoise, DistanceWeightMovesTheFarthestFullyAndTheOriginNotAtAll) {
  MaxNoiseModifier m;
  m.SetParameters(1, 1, 0.7f, 1, 1, 1);
  m.SetDistanceWeight(true);
  Tick();
  m.Apply(object);
  std::vector<D3DXVECTOR3> moved = Positions(*object);
  EXPECT_EQ(moved[0], rest[0]);
  float t = 0.7f + 0.05f;
  // Vertex 1 has weight (4 / 4) squared = 1, so the noise is added in full.
  EXPECT_FLOAT_EQ(moved[1].y, rest[1].y + PerlinNoise(4, 0, t));
  EXPECT_FLOAT_EQ(moved[2].x, rest[2].x + PerlinNoise(2, 0, t) * 0.25f);  // (2 / 4) squared
}

TEST_F(VertexNoise, BeyondTheFadeEndTheLastPositionsStay) {
  Camera camera("Camera01");
  SetNoiseCamera(&camera);
  MaxNoiseModifier m;
  m.SetParameters(1, 1, 0.3f, 1, 1, 1);
  m.SetDistanceFade(true, 10, 100);
  camera.SetWorldPosition(0, -50, 0);  // half way: half the effect
  Tick();
  m.Apply(object);
  std::vector<D3DXVECTOR3> half = Positions(*object);
  float t = 0.3f + 0.05f;
  // The object sits at the origin, so the distance is 50 and the factor 50 / 90, about 0.556.
  float fade = (100 - 50.0f) / (100 - 10);
  EXPECT_FLOAT_EQ(half[1].y, rest[1].y + PerlinNoise(4, 0, t) * fade);
  camera.SetWorldPosition(0, -100, 0);  // at the end
  Tick();
  m.Apply(object);
  // At the end distance the buffer is left as it was; the vertices don't return to their rest
  // positions.
  EXPECT_EQ(Positions(*object), half);
  // The noise camera is a global pointer to a local object, so it must be cleared before the
  // camera goes out of scope.
  SetNoiseCamera(nullptr);
  Tick();
  m.Apply(object);  // no camera: nothing
  EXPECT_EQ(Positions(*object), half);
}

}  // namespace
