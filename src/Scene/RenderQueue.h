// The render queue's items: an object that hands out parts, and a part that
// refreshes its sort data (bucket, key) and draws itself.
#pragma once

#include <cstdint>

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
