// Reference counting and QueryInterface for the layer's COM objects that
// expose one interface (and, for streams, its base) over IUnknown. Header
// only: platform/ole and platform/wmi use it.
#pragma once
#include <windows.h>

#include <atomic>

namespace qmole {

template <class I>
class ComObject : public I {
 public:
  explicit ComObject(REFIID iid, REFIID base = IID_IUnknown) : m_Iid(iid), m_Base(base) {}
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == m_Iid || riid == m_Base) {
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
  IID m_Base;
  std::atomic<ULONG> m_Refs{1};
};

}  // namespace qmole
