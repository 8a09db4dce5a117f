// Intrusive reference count of data shared by several holders.
#pragma once

#include <cstdint>
#include <utility>

class RefCounter {
 public:
  RefCounter() = default;
  RefCounter(const RefCounter&) : m_RefCount(0) {}
  RefCounter& operator=(const RefCounter&) { return *this; }
  virtual ~RefCounter() = default;

  void AddRef() { ++m_RefCount; }
  // Destroys the object when the last holder lets go.
  void Release() {
    if (--m_RefCount == 0) delete this;
  }
  int32_t GetRefCount() const { return m_RefCount; }

  int32_t m_RefCount = 0;
};

// A holder slot: takes the new reference before it drops the old one, so
// assigning an object to the slot that already holds it keeps it alive.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(T* p) : m_p(p) {  // NOLINT: implicit like a raw pointer
    if (m_p) m_p->AddRef();
  }
  RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
  RefPtr(RefPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ~RefPtr() {
    if (m_p) m_p->Release();
  }
  RefPtr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(m_p, p);
    if (old) old->Release();
    return *this;
  }
  RefPtr& operator=(const RefPtr& o) { return *this = o.m_p; }
  RefPtr& operator=(RefPtr&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};
