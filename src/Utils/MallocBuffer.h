// Owner of one malloc-allocated byte buffer.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

// Owns one malloc block and frees it on destruction, before a new allocation and when another
// buffer is moved in. A move or Detach hands the block on and leaves null behind, so one owner
// frees it.
class MallocBuffer {
 public:
  MallocBuffer() = default;
  // Takes ownership, so p must be null or come from malloc.
  explicit MallocBuffer(void* p) : m_pData(p) {}
  MallocBuffer(const MallocBuffer&) = delete;
  MallocBuffer& operator=(const MallocBuffer&) = delete;
  MallocBuffer(MallocBuffer&& o) noexcept : m_pData(std::exchange(o.m_pData, nullptr)) {}
  MallocBuffer& operator=(MallocBuffer&& o) noexcept {
    // Without this test a self-move would free the block it is meant to keep.
    if (this != &o) {
      Free();
      m_pData = std::exchange(o.m_pData, nullptr);
    }
    return *this;
  }
  ~MallocBuffer() { Free(); }

  void Free() {
    if (m_pData) {
      std::free(m_pData);
      m_pData = nullptr;
    }
  }
  // Frees what was held and allocates size bytes; false when out of memory.
  bool Allocate(size_t size) {
    Free();
    // malloc(0) may return null, which would look like running out of memory.
    m_pData = std::malloc(size ? size : 1);
    return m_pData != nullptr;
  }
  void* Get() const { return m_pData; }
  unsigned char* Bytes() const { return static_cast<unsigned char*>(m_pData); }
  void* Detach() { return std::exchange(m_pData, nullptr); }

  void* m_pData = nullptr;
};
