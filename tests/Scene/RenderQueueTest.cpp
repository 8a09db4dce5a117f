// The render queue's sort: bucket (signed), then key (negative keys of
// transparent parts included); NaN keys last in their bucket.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Scene/RenderQueue.h"

namespace {

// Feeds the sort with hand-set buckets and keys and checks the resulting order of pointers, first
// on chosen edge cases and then on random data against RenderQueueLess. The empty overrides leave
// the keys as the tests set them.
struct Part : RenderQueueObjectPart {
  Part(int32_t bucket, float key) {
    m_Bucket = bucket;
    m_Key = key;
  }
  void Render() override {}
  void ComputeSortKey() override {}
};

TEST(RenderQueue, SortsByBucketThenKey) {
  // Bucket -5 must come first, which an unsigned comparison would put last. Likewise -10.0001
  // precedes -10, although the raw bits of negative floats grow with their magnitude.
  std::vector<Part> parts = {{200000, -10.0001f}, {100001, 3}, {200000, -10}, {100000, 10},
                             {100000, 5},         {-5, 1},     {100000, -0.0f}, {100000, NAN}};
  std::vector<RenderQueueObjectPart*> queue;
  for (Part& p : parts) queue.push_back(&p);
  std::vector<RenderQueueSortEntry> scratch;
  SortRenderQueue(queue, scratch);
  std::vector<RenderQueueObjectPart*> expected = {&parts[5], &parts[6], &parts[4], &parts[3],
                                                  &parts[7], &parts[1], &parts[0], &parts[2]};
  EXPECT_EQ(queue, expected);
}

TEST(RenderQueue, AgreesWithTheComparisonOnRandomKeys) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> bucket(0, 4);
  std::uniform_real_distribution<float> key(-100, 100);
  std::vector<Part> parts;
  for (int i = 0; i < 1000; ++i) parts.emplace_back(100000 + bucket(random) * 50000, key(random));
  std::vector<RenderQueueObjectPart*> queue;
  // Pointers are taken only once the vector is complete, because growing it would move the parts.
  for (Part& p : parts) queue.push_back(&p);
  std::vector<RenderQueueSortEntry> scratch;
  SortRenderQueue(queue, scratch);
  EXPECT_TRUE(std::is_sorted(queue.begin(), queue.end(), RenderQueueLess));
  // Sorting again with the same scratch needs no new memory.
  const auto* block = scratch.data();
  // Negating the keys reverses the order inside each bucket, so the second sort has real work to
  // do.
  for (Part& p : parts) p.m_Key = -p.m_Key;
  SortRenderQueue(queue, scratch);
  EXPECT_TRUE(std::is_sorted(queue.begin(), queue.end(), RenderQueueLess));
  EXPECT_EQ(scratch.data(), block);
}

}  // namespace
