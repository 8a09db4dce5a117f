#include "Scene/RenderQueue.h"

#include <cmath>
#include <cstring>

namespace {

// A float as an unsigned number of the same order (NaN above +infinity).
uint32_t OrderedBits(float f) {
  if (std::isnan(f)) return 0xFFFFFFFFu;
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  if (f == 0.0f) u = 0;  // −0 and +0 are equal keys
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

}  // namespace

// A least-significant-digit radix sort over the eight bytes of the order: its
// cost per part does not grow with the queue, where a comparison sort's does
// (and falls out of the caches at 100,000 parts). Bytes that every part
// shares (most of the bucket) cost one counting pass and no moves.
void SortRenderQueue(std::vector<RenderQueueObjectPart*>& queue, std::vector<RenderQueueSortEntry>& scratch) {
  const size_t n = queue.size();
  if (n < 2) return;
  scratch.resize(2 * n);
  RenderQueueSortEntry* from = scratch.data();
  RenderQueueSortEntry* to = from + n;
  uint32_t counts[8][256];
  std::memset(counts, 0, sizeof(counts));
  for (size_t i = 0; i < n; ++i) {
    const RenderQueueObjectPart* p = queue[i];
    const uint64_t bucket = (uint32_t)p->m_Bucket ^ 0x80000000u;
    const uint64_t order = (bucket << 32) | OrderedBits(p->m_Key);
    from[i] = {order, queue[i]};
    for (int d = 0; d < 8; ++d) ++counts[d][(order >> (8 * d)) & 0xFF];
  }
  for (int d = 0; d < 8; ++d) {
    uint32_t* c = counts[d];
    if (c[(from[0].order >> (8 * d)) & 0xFF] == n) continue;  // every part has this byte
    uint32_t offset = 0;
    for (int b = 0; b < 256; ++b) {
      const uint32_t k = c[b];
      c[b] = offset;
      offset += k;
    }
    for (size_t i = 0; i < n; ++i) to[c[(from[i].order >> (8 * d)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  for (size_t i = 0; i < n; ++i) queue[i] = from[i].part;
}
