/*
 * Checks small helpers for formatting, approximate maths, noise, reference counting and buffer
 * ownership. Expected values are exact where the result is, and carry a tolerance where rounding
 * comes in. The lifetime tests follow the order of copies, moves and releases, so their steps
 * cannot be rearranged.
 */
#include "Utils/Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(Format, KeepsUpTo4090CharactersAndDropsLonger) {
  EXPECT_EQ(Format("%s", std::string(4090, 'a').c_str()).size(), 4090u);
  // One character too many gives an empty string, not a text cut to 4090.
  EXPECT_EQ(Format("%s", std::string(4091, 'a').c_str()), "");
  EXPECT_EQ(Format("%d-%s", 7, "x"), "7-x");
  EXPECT_EQ(Format(std::string("%i items"), 3), "3 items");
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(FastSqrt, MatchesTheTableRule) {
  EXPECT_EQ(FastSqrt(0.0f), 0.0f);
  EXPECT_EQ(FastSqrt(4.0f), 2.0f);
  EXPECT_EQ(FastSqrt(2.0f), std::sqrt(2.0f));
  EXPECT_EQ(FastSqrt(1.0f), 1.0f);
  float a = 3.0f, b;
  uint32_t bits;
  std::memcpy(&bits, &a, 4);
  bits |= 0x7F;  // lowest mantissa bits take no part
  std::memcpy(&b, &bits, 4);
  EXPECT_EQ(FastSqrt(a), FastSqrt(b));
  // The allowed error scales with the root: for 98765 the root is about 314.3 and the tolerance
  // about 0.031.
  for (float x : {0.01f, 0.5f, 3.0f, 123.25f, 98765.0f}) EXPECT_NEAR(FastSqrt(x), std::sqrt(x), std::sqrt(x) * 1e-4f);
}

TEST(SmallHelpers, AnglesSignsAndEasing) {
  EXPECT_FLOAT_EQ(WrapAngle(-0.5f), 6.2831855f - 0.5f);
  EXPECT_FLOAT_EQ(WrapAngle(7.0f), 7.0f - 6.2831855f);
  EXPECT_EQ(Sign(0.0f), 1.0f);
  EXPECT_EQ(Sign(-0.0f), 1.0f);
  EXPECT_EQ(Sign(-3.0f), -1.0f);
  EXPECT_FLOAT_EQ(CosineEase(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(CosineEase(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(CosineEase(0.5f), 0.5f);
}

TEST(PerlinNoise, ZeroOnTheLatticeAndBoundedBetween) {
  for (int x = -3; x <= 3; ++x)
    for (int y = -2; y <= 2; ++y) EXPECT_EQ(PerlinNoise(float(x), float(y), 5.0f), 0.0f);
  float lo = 0, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    float v = PerlinNoise(i * 0.137f, i * 0.071f, i * 0.029f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, -1.1f);
  EXPECT_LE(hi, 1.1f);
  // The limits above would also hold for a constant 0; these two show that the noise really
  // varies.
  EXPECT_LT(lo, -0.2f);
  EXPECT_GT(hi, 0.2f);
}

namespace {
struct Counted : RefCounter {
  explicit Counted(int* deaths) : m_pDeaths(deaths) {}
  ~Counted() override { ++*m_pDeaths; }
  int* m_pDeaths;
};
}  // namespace

TEST(RefCounter, SelfAssignmentKeepsTheObjectAndLastHolderDestroys) {
  int deaths = 0;
  RefPtr<Counted> a(new Counted(&deaths));
  Counted* raw = a.get();
  // Releasing the old pointer before taking the new one would drop the count to 0 and destroy the
  // object being assigned.
  a = raw;
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(raw->GetRefCount(), 1);
  {
    RefPtr<Counted> b = a;
    EXPECT_EQ(raw->GetRefCount(), 2);
  }
  a = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(MallocBuffer, FreesOnceAndMoves) {
  MallocBuffer a;
  ASSERT_TRUE(a.Allocate(16));
  std::memset(a.Get(), 1, 16);
  // The move must empty the source, or both buffers would free the same block.
  MallocBuffer b(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_NE(b.Get(), nullptr);
  b.Free();
  b.Free();
  EXPECT_EQ(b.Get(), nullptr);
}
