// Reference counting and QueryInterface for the platform/wmi objects that
// expose one interface over IUnknown. Internal to platform/wmi.
#pragma once
#include <windows.h>

#include <atomic>

namespace qmwmi {

template <class I>
class ComObject : public I {
 public:
  explicit ComObject(REFIID iid) : m_Iid(iid) {}
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == m_Iid) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --m_Refs;
    if (n == 0) delete this;
    return n;
  }

 private:
  IID m_Iid;
  std::atomic<ULONG> m_Refs{1};
};

}  // namespace qmwmi
