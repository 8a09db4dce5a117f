// The render queue's items: an object that hands out parts, and a part that
// refreshes its sort data (bucket, key) and draws itself.
#pragma once

#include <cstdint>
#include <vector>

class RenderQueueObjectPart {
 public:
  virtual ~RenderQueueObjectPart() = default;
  virtual void Render() = 0;
  virtual void ComputeSortKey() = 0;

  int32_t m_Bucket = 0;
  float m_Key = 0.0f;
};

class RenderQueueObject {
 public:
  virtual ~RenderQueueObject() = default;
  virtual uint32_t GetPartCount() = 0;
  // The part for that index, made on first request (callers ask 0, 1, ...).
  virtual RenderQueueObjectPart* GetPart(uint32_t index) = 0;
};

// Bucket first (signed), then key; a NaN key is never less.
inline bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
  if (a->m_Bucket != b->m_Bucket) return a->m_Bucket < b->m_Bucket;
  return a->m_Key < b->m_Key;
}

// One part's bucket and key as one ordered number, beside the part.
struct RenderQueueSortEntry {
  uint64_t order;
  RenderQueueObjectPart* part;
};

// Sorts the queue in place by bucket, then key (stable). The keys are
// gathered into `scratch` (kept by the caller, so no frame allocates once it
// is large enough) and sorted there, in one block of memory however the parts
// are spread. NaN keys come after all others of their bucket.
void SortRenderQueue(std::vector<RenderQueueObjectPart*>& queue, std::vector<RenderQueueSortEntry>& scratch);
