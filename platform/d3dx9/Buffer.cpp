// ID3DXBuffer: a block of bytes owned by a reference count.
#include <atomic>
#include <new>
#include <vector>

#include "d3dx9core.h"

namespace {

class Buffer final : public ID3DXBuffer {
 public:
  explicit Buffer(DWORD size) : bytes_(size, 0) {}

  // A successful query adds a reference that the caller must release; an unknown interface id
  // nulls the output.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
      AddRef();
      *object = static_cast<ID3DXBuffer*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The result stays in a local because members are gone after the delete; the atomic decrement
  // lets just one caller see 0.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Null when empty; otherwise valid until the last Release, as bytes_ is never resized.
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return (DWORD)bytes_.size(); }

 private:
  // Starts at 1, the creator's own reference, so D3DXCreateBuffer needs no AddRef.
  std::atomic<ULONG> refs_{1};
  std::vector<unsigned char> bytes_;
};

}  // namespace

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = nullptr;
  Buffer* b = new (std::nothrow) Buffer(NumBytes);
  if (!b) return E_OUTOFMEMORY;
  *ppBuffer = b;
  return D3D_OK;
}
