// Particle emission and stepping, the capacity limits, the runtime's random
// sequence, and camera-facing quads in pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Scene/ObjectModifier.h"
#include "Scene/ParticleSystem.h"
#include "SceneHarness.h"
#include "SceneViews.h"
#include "ScenePackBuilder.h"
#include "TestHome.h"

namespace {

// Steps particle systems with fixed time slices and compares particle counts, ages, vertices and
// pixels with values worked out by hand. Most tests switch emission off and queue an exact number
// of particles, so that nothing else is born between steps. Drawing tests set the camera first,
// since the quads are built from the view transform during Render. The fixture member is built
// afresh for each test.
class Particles : public ::testing::Test {
 protected:
  qmscenetest::SceneFixture fixture;
};

IDirect3DDevice9* Dev() { return qmscenetest::Device().device; }

// Packs a vector into the translation row of a matrix, the form in which the constructors take
// their vectors; the third matrix is gravity.
D3DXMATRIX Row(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// Capacity follows from the arguments as trunc(perSecond x lifetime), so a test picks both: 10 a
// second for 1 s leaves room for 10 particles.
std::unique_ptr<ParticleSystem> MakeSystem(float perSecond, float lifetime, const char* texture = "missing.png",
                                           D3DXVECTOR3 gravity = {0, 0, 0}) {
  return std::make_unique<ParticleSystem>(Dev(), texture, 4, perSecond, Row(0, 0, 0), Row(0, 0, 0),
                                          Row(gravity.x, gravity.y, gravity.z), lifetime, 0.0f, 0.0f, false);
}

std::vector<Particle> Snapshot(const ParticleSystem& s) { return {s.GetParticles().begin(), s.GetParticles().end()}; }

// The size check must come first: it keeps memcmp from reading past the shorter vector. Comparing
// bytes is stricter than comparing floats, as 0 and -0 differ here.
bool SameBits(const std::vector<Particle>& a, const std::vector<Particle>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Particle)) == 0;
}

// Seeds before the system exists, so every random draw it makes comes from this seed. Room for 80
// particles against roughly 20 born in half a second keeps the capacity limit out of the result.
std::vector<Particle> RunNoisy(unsigned seed) {
  srand(seed);
  auto s = MakeSystem(40, 2);
  s->SetNoiseParticlesPerSecond(10);
  s->SetNoiseStartPosition(1, 2, 3);
  s->SetNoiseStartVelocity(0.5f, 0.5f, 0.5f);
  s->SetNoiseGravity(0.1f, 0.1f, 0.1f);
  s->SetNoiseLifetime(0.3f);
  s->SetNoiseParticleSize(1);
  s->SetSpin(-1, 1);
  s->SetTurbulence(1, {1, 1, 1}, {0.01f, 0.01f, 0.01f});
  s->Reset();
  for (int i = 0; i < 10; ++i) s->Update(0.05f);
  return Snapshot(*s);
}

TEST_F(Particles, TheSameSeedSpawnsBitIdenticalParticlesAndAnotherSeedDiffers) {
  std::vector<Particle> a = RunNoisy(1234), b = RunNoisy(1234), c = RunNoisy(99);
  // Two empty snapshots would also count as identical, so some particles are required first.
  ASSERT_GT(a.size(), 5u);
  EXPECT_TRUE(SameBits(a, b));
  EXPECT_FALSE(SameBits(a, c));
}

TEST_F(Particles, UpdateRunsStepsOfAtMostATenthOfASecond) {
  // One particle in the first step; with constant acceleration its position
  // shows the step sizes (velocity first, then position, per step).
  auto s = MakeSystem(10, 100, "missing.png", {0, 0, 1});
  s->m_Emission = true;
  s->Reset();
  s->Update(0.25f);
  ASSERT_FALSE(s->GetParticles().empty());
  // The front particle is the one born in the first step.
  const Particle& first = s->GetParticles().front();
  float v = 0, z = 0;
  // By hand: v = 0.1, 0.2, 0.25 and z = 0.01, 0.03, 0.0425. A single step of 0.25 would give
  // 0.0625 instead, so the position tells the two apart.
  for (float dt : {0.1f, 0.1f, 0.05f}) {
    v += 1.0f * dt;
    z += v * dt;
  }
  EXPECT_FLOAT_EQ(first.position.z, z);
  // The full 0.25 shows that a particle also ages during the step in which it is born.
  EXPECT_FLOAT_EQ(first.age, 0.25f);
  s->Update(0.0f);  // nothing at all
  EXPECT_FLOAT_EQ(s->GetParticles().front().age, 0.25f);
}

TEST_F(Particles, EightPerSecondEmitsOnEverySecondStepOfOneSixteenth) {
  auto s = MakeSystem(8, 100);
  s->Reset();
  std::vector<size_t> counts;
  for (int i = 0; i < 8; ++i) {
    s->Update(0.0625f);
    counts.push_back(s->GetParticleCount());
  }
  // Each step adds 8 x 0.0625 = 0.5 of a particle and the fraction carries over: 0.5 gives 0, 1.0
  // gives 1, 1.5 still 1. Both numbers are exact in binary, so rounding cannot shift a birth to
  // another step.
  EXPECT_EQ(counts, (std::vector<size_t>{0, 1, 1, 2, 2, 3, 3, 4}));
}

TEST_F(Particles, ABurstIsCappedByTheFreeCapacity) {
  auto s = MakeSystem(10, 1);  // capacity 10
  ASSERT_EQ(s->GetMaxParticles(), 10);
  s->m_Emission = false;
  s->SetPendingCount(4);
  s->Update(0.01f);
  EXPECT_EQ(s->GetParticleCount(), 4u);
  // With 4 alive only 6 places are free, so 6 of the 25 are born and 19 dropped. The lifetime of 1
  // s far exceeds the time stepped here, so no death frees a place.
  s->SetPendingCount(25);
  s->Update(0.01f);
  EXPECT_EQ(s->GetParticleCount(), 10u);
  EXPECT_EQ(s->GetPendingCount(), 0);  // the excess is dropped, not deferred
  s->Update(0.01f);
  EXPECT_EQ(s->GetParticleCount(), 10u);
}

TEST_F(Particles, CapacityGrowsOnlyAndStopsAtSixteenBitIndices) {
  auto s = MakeSystem(10, 1);
  s->SetMaxParticles(5);
  EXPECT_EQ(s->GetMaxParticles(), 10);
  s->SetMaxParticles(20);
  EXPECT_EQ(s->GetMaxParticles(), 20);
  // Four vertices for each of the 20 particles; the array grows together with the capacity.
  EXPECT_EQ(s->GetVertices().size(), 80u);
  s->SetMaxParticles(100000);
  EXPECT_EQ(s->GetMaxParticles(), ParticleSystem::kMaxCapacity);
  auto huge = MakeSystem(100000, 10);  // trunc(rate x lifetime) is capped too
  // 16384 quads of four vertices make 65536, whose last index, 65535, is the largest that 16 bits
  // hold.
  EXPECT_EQ(huge->GetMaxParticles(), 16384);
}

TEST_F(Particles, AParticleLivesUntilAStepFindsItsAgeAboveItsLifetime) {
  auto s = MakeSystem(10, 0.2f);  // capacity 2
  s->m_Emission = false;
  s->SetPendingCount(1);
  s->Update(0.1f);  // age 0.1
  // Doubling 0.1f gives exactly 0.2f, so this really tests equality and not a rounding error.
  s->Update(0.1f);  // age 0.2 = lifetime: still alive
  EXPECT_EQ(s->GetParticleCount(), 1u);
  s->Update(0.05f);  // age 0.25
  EXPECT_EQ(s->GetParticleCount(), 1u);
  s->Update(0.05f);  // removed at the start of this step
  EXPECT_EQ(s->GetParticleCount(), 0u);
}

TEST_F(Particles, SmokeWithoutCapacityDrawsNothingAndZeroTimesGiveNoNaN) {
  qmviews::LookAt({0, -20, 0}, {0, 0, 0});
  Smoke smoke(Dev(), "missing.jpg", 4, 10, Row(0, 0, 0), Row(0, 0, 1), Row(0, 0, 0), 1.0f, 0.0f, 0.0f, true);
  smoke.m_Emission = false;
  smoke.SetPendingCount(5);
  smoke.Update(0.1f);
  ASSERT_EQ(smoke.GetParticleCount(), 5u);
  Dev()->BeginScene();
  smoke.Render();  // its own vertex array is still empty: nothing is written
  EXPECT_TRUE(smoke.GetSmokeVertices().empty());
  // The base capacity is already 10, yet this call is still needed: it sizes the smoke's own
  // vertex array to 10 x 4 = 40.
  smoke.SetMaxParticles(10);
  smoke.Render();
  smoke.RenderAlphaBlended();
  smoke.RenderAlphaBlendedFadeIn();
  Dev()->EndScene();
  ASSERT_EQ(smoke.GetSmokeVertices().size(), 40u);
  for (const SmokeVertex& v : smoke.GetSmokeVertices()) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  }
  // Birth and lifetime equal after noise: the base system's shrink divides by nothing.
  auto s = std::make_unique<ParticleSystem>(Dev(), "missing.png", 4, 10.0f, Row(0, 0, 0), Row(0, 0, 0),
                                            Row(0, 0, 0), 0.5f, 0.5f, 0.0f, true);
  s->m_Emission = false;
  s->SetPendingCount(2);
  s->Update(0.1f);
  s->Update(0.5f);
  Dev()->BeginScene();
  s->Render();
  Dev()->EndScene();
  // Two particles of four vertices each occupy the first eight entries.
  for (size_t i = 0; i < 8; ++i) {
    const SpriteVertex& v = s->GetVertices()[i];
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  }
}

TEST_F(Particles, SmokeFadesOutOverItsHideTime) {
  qmviews::LookAt({0, -20, 0}, {0, 0, 0});
  Smoke smoke(Dev(), "missing.jpg", 4, 10, Row(0, 0, 0), Row(0, 0, 0), Row(0, 0, 0), 1.0f, 0.0f, 0.5f, true);
  smoke.SetMaxParticles(10);
  smoke.m_Emission = false;
  smoke.SetPendingCount(1);
  smoke.Update(0.1f);
  smoke.Update(0.7f);  // age 0.8: 0.2 s left of a 0.5 s fade
  Dev()->BeginScene();
  smoke.Render();
  Dev()->EndScene();
  uint32_t alpha = smoke.GetSmokeVertices()[0].diffuse >> 24;
  // 0.2 / 0.5 x 255 = 102; the added 0.5 rounds to nearest. Only the alpha byte fades, the colour
  // below it stays white.
  EXPECT_EQ(alpha, (uint32_t)(0.2f / 0.5f * 255 + 0.5f));
  EXPECT_EQ(smoke.GetSmokeVertices()[0].diffuse & 0xFFFFFF, 0xFFFFFFu);
}

// One white particle at the origin, drawn from a camera looking along
// `direction` at distance 20; returns the picture.
std::vector<uint32_t> DrawOne(const std::string& folder, const D3DXVECTOR3& direction, const D3DXVECTOR3& up) {
  // The image must be on disk before the constructor is given its name.
  qmviews::WriteFile(folder, "white.png", qmtest::MakeSolidPng(8, 8, 0xFFFFFFFF));
  auto s = std::make_unique<ParticleSystem>(Dev(), "white.png", 8, 10.0f, Row(0, 0, 0), Row(0, 0, 0),
                                            Row(0, 0, 0), 100.0f, 0.0f, 0.0f, false);
  // Without a random starting angle, two calls give comparable pictures.
  s->m_AngleRange = 0;
  s->m_Emission = false;
  s->SetPendingCount(1);
  s->Update(0.01f);
  qmviews::LookAt(-direction * 20.0f, {0, 0, 0}, up);
  // Clearing depth as well keeps an earlier call's quad from hiding this one.
  Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Dev()->BeginScene();
  s->Render();
  Dev()->EndScene();
  return qmscenetest::Device().Read();
}

TEST_F(Particles, QuadsFaceTheCamera) {
  std::vector<uint32_t> front = DrawOne(fixture.folder, {0, 1, 0}, {0, 0, 1});
  // The direction is divided by its length, so the camera stays 20 away and the quad keeps its
  // size on screen.
  std::vector<uint32_t> side = DrawOne(fixture.folder, D3DXVECTOR3(1, 1, -1) / std::sqrt(3.0f), {0, 0, 1});
  qmscenetest::Device().Screenshot(qmviews::ShotPath("particle.png"));
  const int w = 64;
  auto at = [&](const std::vector<uint32_t>& p, int x, int y) { return p[(size_t)y * w + x] & 0xFFFFFF; };
  // The quad's diagonals run along the screen axes: a diamond around the centre.
  EXPECT_EQ(at(front, 32, 32), 0xFFFFFFu);
  EXPECT_EQ(at(front, 32 + 6, 32), 0xFFFFFFu);
  EXPECT_EQ(at(front, 32, 32 - 6), 0xFFFFFFu);
  EXPECT_EQ(at(front, 32 + 7, 32 - 7), 0u);
  EXPECT_EQ(at(front, 2, 2), 0u);
  // Seen from anywhere it is the same picture.
  int differing = 0;
  // Up to four of the pixels may differ, which leaves room for rounding along the slanted edges.
  for (size_t i = 0; i < front.size(); ++i) differing += qmgpu::ColorDistance(front[i], side[i]) > 8;
  EXPECT_LE(differing, 4);
}

TEST_F(Particles, ASpinningQuadTurnsAboutTheViewAxisByItsAngle) {
  qmviews::LookAt({3, -20, 4}, {0, 0, 0});
  auto s = MakeSystem(10, 100);
  s->m_AngleRange = 0;
  // Equal limits leave no range to draw from: the spin is exactly 2, and at age 0.25 the turn is
  // 0.5 radians.
  s->SetSpin(2, 2);
  s->m_Emission = false;
  s->SetPendingCount(1);
  s->Update(0.1f);
  s->Update(0.15f);
  Dev()->BeginScene();
  s->Render();
  Dev()->EndScene();
  const Particle& p = s->GetParticles().front();
  // The rule: half the size along the camera's right and up, turned by
  // spin x age about right x up.
  const D3DXMATRIX& view = *CDeviceStateManager::GetInstance().GetTransform(D3DTS_VIEW);
  // With row vectors, the first two columns of the view matrix are the camera's right and up in
  // world space.
  D3DXVECTOR3 right(view._11, view._21, view._31), up(view._12, view._22, view._32), axis, a, b;
  D3DXVec3Normalize(&right, &right);
  D3DXVec3Normalize(&up, &up);
  D3DXVec3Cross(&axis, &right, &up);
  D3DXMATRIX turn;
  D3DXMatrixRotationAxis(&turn, &axis, 2 * p.age);
  right *= p.size / 2;
  up *= p.size / 2;
  D3DXVec3TransformNormal(&a, &right, &turn);
  D3DXVec3TransformNormal(&b, &up, &turn);
  const SpriteVertex* q = s->GetVertices().data();
  // Vertex 0 lies at minus right and vertex 1 at plus up, so the corners sit on the camera's axes
  // and an unturned quad appears as a diamond.
  EXPECT_NEAR(q[0].x, p.position.x - a.x, 1e-4f);
  EXPECT_NEAR(q[0].z, p.position.z - a.z, 1e-4f);
  EXPECT_NEAR(q[1].x, p.position.x + b.x, 1e-4f);
  EXPECT_NEAR(q[1].y, p.position.y + b.y, 1e-4f);
  EXPECT_NEAR(q[1].z, p.position.z + b.z, 1e-4f);
}

}  // namespace
