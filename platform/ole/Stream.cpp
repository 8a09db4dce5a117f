// IStream over a global memory block (CreateStreamOnHGlobal).
#include <olectl.h>

#include <algorithm>
#include <cstring>

#include "ole/ComObject.h"

namespace {

// A stream of fixed size: Read, Write and Seek share pos_, and the limit is taken from GlobalSize
// on each call. The memory stays locked only while bytes are copied.
class HGlobalStream final : public qmole::ComObject<IStream> {
 public:
  HGlobalStream(HGLOBAL memory, bool deleteOnRelease)
      : ComObject(IID_IStream, IID_ISequentialStream), memory_(memory), delete_(deleteOnRelease) {}

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* read) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    ULONGLONG size = GlobalSize(memory_);
    // Nothing is left once a seek has gone past the end. Asking for 10 bytes at position 95 of 100
    // gives 5 and S_FALSE.
    ULONG n = (ULONG)std::min<ULONGLONG>(bytes, pos_ < size ? size - pos_ : 0);
    if (n) {
      auto* p = static_cast<const uint8_t*>(GlobalLock(memory_));
      std::memcpy(buffer, p + pos_, n);
      GlobalUnlock(memory_);
    }
    pos_ += n;
    if (read) *read = n;
    return n == bytes ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    ULONGLONG size = GlobalSize(memory_);
    if (written) *written = 0;
    // All or nothing: the block does not grow, so a write crossing its end copies no bytes, leaves
    // pos_ alone and reports 0 written.
    if (pos_ + bytes > size) return STG_E_MEDIUMFULL;
    auto* p = static_cast<uint8_t*>(GlobalLock(memory_));
    std::memcpy(p + pos_, buffer, bytes);
    GlobalUnlock(memory_);
    pos_ += bytes;
    if (written) *written = bytes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    LONGLONG base = origin == STREAM_SEEK_SET ? 0
                    : origin == STREAM_SEEK_CUR ? (LONGLONG)pos_
                    : origin == STREAM_SEEK_END ? (LONGLONG)GlobalSize(memory_)
                                                : -1;
    // An unknown origin arrives here as -1 and is refused before the move is applied.
    if (base < 0) return STG_E_INVALIDFUNCTION;
    LONGLONG to = base + move.QuadPart;
    // Only positions before the start are refused. One past the end is accepted, and Read then
    // returns no bytes.
    if (to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = (ULONGLONG)to;
    if (position) position->QuadPart = pos_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = 2;  // STGTY_STREAM
    stat->cbSize.QuadPart = GlobalSize(memory_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Write copies straight into the block, so there is nothing to flush.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Runs on the last Release. Without delete_ the block still belongs to whoever created the
  // stream.
  ~HGlobalStream() override {
    if (delete_) GlobalFree(memory_);
  }
  HGLOBAL memory_;
  bool delete_;
  ULONGLONG pos_ = 0;
};

}  // namespace

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  // The trial lock rejects a handle that cannot be locked before a stream is built on it. No block
  // is allocated here for a null handle.
  if (!memory || !GlobalLock(memory)) return E_INVALIDARG;
  GlobalUnlock(memory);
  *stream = new HGlobalStream(memory, deleteOnRelease != FALSE);
  return S_OK;
}
