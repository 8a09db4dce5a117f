// Pooled vertex and index buffers. Every logical buffer keeps a system copy;
// all logical buffers of equal format, usage and pool share one device buffer
// that is uploaded lazily, and only over the range that changed where it can.
// On device loss the device buffers go; the next use rebuilds them.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

namespace buffer_detail {

// Overloads on the format type (DWORD for vertices, D3DFORMAT for indices) let one template serve
// both kinds of buffer.
inline UINT ElementSize(DWORD fvf) { return GetVertexStride(fvf); }
inline UINT ElementSize(D3DFORMAT format) { return GetIndexStride(format); }

inline HRESULT Create(UINT size, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out) {
  return CreateAccountedVertexBuffer(size, usage, fvf, pool, out);
}
inline HRESULT Create(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out) {
  return CreateAccountedIndexBuffer(size, usage, format, pool, out);
}
// The pointer only selects the overload; its value is ignored, so null is fine.
inline void ReleaseBytes(IDirect3DVertexBuffer9*, UINT bytes) { ReleaseAccountedVertexBufferBytes(bytes); }
inline void ReleaseBytes(IDirect3DIndexBuffer9*, UINT bytes) { ReleaseAccountedIndexBufferBytes(bytes); }

// The operation names of the creation message are fixed texts.
inline const char* UpdateName(IDirect3DVertexBuffer9*) {
  return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
         "UpdateManagedBuffers";
}
inline const char* UpdateName(IDirect3DIndexBuffer9*) {
  return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
         "UpdateManagedBuffers";
}

// The system copies come from aligned_alloc, which must be paired with free and not with delete.
struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace buffer_detail

// Limit caps the elements that may gather in one shared device buffer; Step is the number of
// elements by which device buffers grow.
template <class TBuffer, class TFormat, uint32_t Limit, uint32_t Step>
class CBufferManager;

// One logical buffer: a system copy that callers write, plus its place in a device buffer owned by
// a TBufferInfo. Write through GetData(true), then ask for the buffer and offset; those getters
// upload first when something is pending.
template <class TBuffer, class TFormat, uint32_t Limit, uint32_t Step>
class CManagedBuffer {
 public:
  using Manager = CBufferManager<TBuffer, TFormat, Limit, Step>;
  using Info = typename Manager::TBufferInfo;

  CManagedBuffer(UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool separate, const char* name)
      : m_Size(size), m_Separate(separate), m_Format(format), m_Usage(usage), m_Pool(pool),
        m_ElementSize(buffer_detail::ElementSize(format)), m_Name(name ? name : "") {
    m_ElementCount = m_ElementSize ? size / m_ElementSize : 0;
    // aligned_alloc wants a multiple of the alignment, so 100 bytes become 112. A size of 0 still
    // gets 16 bytes, which keeps the pointer usable.
    size_t alloc = ((size_t)size + 15) / 16 * 16;
    m_Data.reset(static_cast<uint8_t*>(std::aligned_alloc(16, alloc ? alloc : 16)));
    std::memset(m_Data.get(), 0, alloc ? alloc : 16);
  }
  CManagedBuffer(const CManagedBuffer&) = delete;
  CManagedBuffer& operator=(const CManagedBuffer&) = delete;

  // The system copy; with modify true it is marked for upload first.
  void* GetData(bool modify) {
    // Any upload sets the flag again, so a caller that keeps the pointer and writes later must
    // call this again, or the change stays in the system copy.
    if (modify) m_Uploaded = false;
    return m_Data.get();
  }
  void Update() {
    // The early exit makes repeated calls cheap. Otherwise the shared info does the upload, which
    // may also carry other pending buffers along.
    if (m_Uploaded) return;
    if (auto info = m_Info.lock()) info->UpdateManagedBuffers();
  }
  // Null once the manager is gone: its infos released their device buffers.
  TBuffer GetBuffer() {
    Update();
    return m_Info.expired() ? nullptr : m_pDeviceBuffer;
  }
  UINT GetOffset() {
    // An upload can move this buffer when an earlier one was dropped, so the offset is read only
    // after updating.
    Update();
    return m_Offset;
  }
  UINT GetStartIndex() {
    Update();
    // Converts bytes to elements: offset 2400 with 2-byte indices is start index 1200.
    return m_ElementSize ? m_Offset / m_ElementSize : 0;
  }

  UINT GetSize() const { return m_Size; }
  UINT GetElementSize() const { return m_ElementSize; }
  UINT GetElementCount() const { return m_ElementCount; }
  TFormat GetFormat() const { return m_Format; }
  DWORD GetUsage() const { return m_Usage; }
  D3DPOOL GetPool() const { return m_Pool; }
  bool IsSeparate() const { return m_Separate; }
  bool IsUploaded() const { return m_Uploaded; }
  const std::string& GetName() const { return m_Name; }
  std::shared_ptr<Info> GetInfo() const { return m_Info.lock(); }

 private:
  friend Manager;
  friend Info;

  std::unique_ptr<uint8_t, buffer_detail::AlignedFree> m_Data;
  UINT m_Size;
  // Weak on purpose of ownership: the manager holds the infos, and an info holds its entries
  // weakly too, so neither side keeps the other alive.
  std::weak_ptr<Info> m_Info;
  // Borrowed from the info, without a reference of its own. Null also tells the upload that this
  // buffer has no place in the device buffer yet.
  TBuffer m_pDeviceBuffer = nullptr;
  UINT m_Offset = 0;
  bool m_Uploaded = false;
  bool m_Separate;
  TFormat m_Format;
  DWORD m_Usage;
  D3DPOOL m_Pool;
  UINT m_ElementSize;
  UINT m_ElementCount = 0;
  std::string m_Name;
};

// Sorts logical buffers into infos by format, usage and pool. Adding a buffer only records it;
// device memory is created and filled when a logical buffer is next used. Losing the device drops
// the device buffers but keeps infos and system copies, from which the next use rebuilds.
template <class TBuffer, class TFormat, uint32_t Limit, uint32_t Step>
class CBufferManager : public CDeviceObject {
 public:
  using Buffer = CManagedBuffer<TBuffer, TFormat, Limit, Step>;

  // One device buffer shared by the logical buffers of one format, usage and
  // pool; the entries are laid out in join order.
  struct TBufferInfo {
    // Sum of the entry sizes. It still includes dropped entries until an upload removes them.
    UINT requiredBytes = 0;
    // Size of the device buffer as created, 0 when there is none; the same figure is handed back
    // to the byte accounting on release.
    UINT allocatedBytes = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    TFormat format{};
    TBuffer deviceBuffer = nullptr;
    UINT elementSize = 0;
    UINT elementCount = 0;
    std::vector<std::weak_ptr<Buffer>> entries;
    // What the last upload rewrote, for diagnostics.
    UINT lastUploadStart = 0;
    UINT lastUploadEnd = 0;
    UINT uploadCount = 0;

    TBufferInfo() = default;
    TBufferInfo(const TBufferInfo&) = delete;
    TBufferInfo& operator=(const TBufferInfo&) = delete;
    ~TBufferInfo() {
      if (deviceBuffer) deviceBuffer->Release();
    }

    void ReleaseDeviceBuffer() {
      // Must come before the size is zeroed, since the accounting needs it.
      if (allocatedBytes) buffer_detail::ReleaseBytes(deviceBuffer, allocatedBytes);
      allocatedBytes = 0;
      if (deviceBuffer) deviceBuffer->Release();
      deviceBuffer = nullptr;
      for (auto& weak : entries) {
        if (auto entry = weak.lock()) {
          // Clearing both fields makes the next Update of each entry come back here; requiredBytes
          // stays, so the rebuild knows its size.
          entry->m_Uploaded = false;
          entry->m_pDeviceBuffer = nullptr;
        }
      }
    }

    // Works in four steps: grow the device buffer if needed, pick the byte range to rewrite, copy
    // the entries of that range while closing gaps, and recount the totals if any entry was gone.
    void UpdateManagedBuffers() {
      if (entries.empty()) {
        ReleaseDeviceBuffer();
        requiredBytes = 0;
        elementCount = 0;
        return;
      }
      bool isNew = false;
      if (requiredBytes > allocatedBytes) {
        ReleaseDeviceBuffer();
        UINT step = elementSize * Step;
        // Rounds up to whole steps and leaves spare room. With 28-byte vertices and a Step of 5000
        // a step is 140000 bytes: 150000 required gives 280000, and so does exactly 140000.
        UINT newSize = (requiredBytes / step + 1) * step;
        TBuffer created = nullptr;
        HRESULT hr = buffer_detail::Create(newSize, usage, format, pool, &created);
        if (SUCCEEDED(hr) && created) {
          deviceBuffer = created;
          allocatedBytes = newSize;
          isNew = true;
        } else {
          LogPrintf(g_Log, "FAILED to create buffer: %s (%s)\n", buffer_detail::UpdateName(TBuffer{}),
                    GetHResultName(hr));
        }
      }
      // After a failed creation the entries remain marked as not uploaded, so a later use tries
      // again.
      if (!deviceBuffer) return;
      // Discarding throws away the old contents, so dynamic buffers skip the range search below
      // and are rewritten whole.
      DWORD lockFlags = (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;

      size_t first = 0, last = entries.size() - 1;
      UINT start = 0, end = requiredBytes;
      // Narrows the range to what changed. With sizes 100, 200 and 300 and only the second
      // modified, bytes 100 to 300 are rewritten; if the third changed too, the end becomes 600.
      if (!isNew && !(usage & D3DUSAGE_DYNAMIC)) {
        UINT running = 0;
        bool found = false;
        bool whole = false;
        for (size_t i = 0; i < entries.size(); ++i) {
          auto entry = entries[i].lock();
          if (!entry) {
            // The size of a dropped entry is no longer known, so the offsets after it cannot be
            // worked out here; everything is laid out again.
            whole = true;
            break;
          }
          if (!entry->m_pDeviceBuffer) {  // joined since the last upload
            // Entries are in join order, so whatever follows a new entry is new as well and the
            // range runs to the end.
            if (!found) start = running, first = i;
            found = true;
            end = requiredBytes;
            last = entries.size() - 1;
            break;
          }
          if (!entry->m_Uploaded) {
            if (!found) start = running, first = i;
            found = true;
            end = running + entry->m_Size;
            last = i;
          }
          running += entry->m_Size;
        }
        if (whole) {
          first = 0, last = entries.size() - 1, start = 0, end = requiredBytes;
        } else if (!found) {
          return;
        }
      }

      uint8_t* locked = nullptr;
      // Lock treats a size of 0 at offset 0 as the whole buffer, so an empty range is not locked
      // at all.
      if (end > start) {
        void* p = nullptr;
        if (FAILED(deviceBuffer->Lock(start, end - start, &p, lockFlags)) || !p) return;
        locked = static_cast<uint8_t*>(p);
      }
      lastUploadStart = start;
      lastUploadEnd = end;
      ++uploadCount;
      bool removed = false;
      UINT running = 0;
      size_t i = first;
      // Counts down the entries of the range, dropped ones included, while i moves on only past
      // those that are kept.
      for (size_t remaining = last - first + 1; remaining > 0 && i < entries.size(); --remaining) {
        auto entry = entries[i].lock();
        if (!entry) {  // dropped: the entries after it move down
          entries.erase(entries.begin() + (std::ptrdiff_t)i);
          removed = true;
          continue;
        }
        // The range never grows past the required bytes, which only shrink
        // when entries drop out.
        if (locked && running + entry->m_Size <= end - start)
          std::memcpy(locked + running, entry->m_Data.get(), entry->m_Size);
        // Offsets follow the new layout: if the second of sizes 100, 200 and 300 was dropped, the
        // third moves from 300 to 100.
        entry->m_Offset = start + running;
        entry->m_pDeviceBuffer = deviceBuffer;
        entry->m_Uploaded = true;
        running += entry->m_Size;
        ++i;
      }
      if (locked) deviceBuffer->Unlock();
      // In that example the total falls from 600 to 400. The lower element count also lets new
      // buffers join this info again.
      if (removed) {
        requiredBytes = 0;
        elementCount = 0;
        for (auto& weak : entries) {
          if (auto entry = weak.lock()) {
            requiredBytes += entry->m_Size;
            elementCount += entry->m_ElementCount;
          }
        }
      }
    }
  };

  static CBufferManager& GetInstance() {
    if (!s_pInstance) s_pInstance = new CBufferManager;
    return *s_pInstance;
  }
  // Unlike GetInstance this creates nothing, and gives null before first use or after deletion.
  static CBufferManager* PeekInstance() { return s_pInstance; }
  // The application's clean-up deletes the managers.
  static void DeleteInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
  }

  void CreateManagedBuffer(std::shared_ptr<Buffer>& out, UINT size, TFormat format, DWORD usage, D3DPOOL pool,
                           bool separate, const char* name) {
    D3DCAPS9* caps = CDeviceStateManager::GetInstance().GetDeviceCaps();
    // Without stream offsets a vertex stream has to start at byte 0, so the buffer must not be
    // placed behind others.
    if (!(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) separate = true;
    // Replacing the pointer may drop the previous logical buffer; its info notices that at its
    // next upload.
    out = std::make_shared<Buffer>(size, format, usage, pool, separate, name);
    AddManagedBuffer(out);
  }

  void AddManagedBuffer(const std::shared_ptr<Buffer>& buffer) {
    std::shared_ptr<TBufferInfo> info;
    if (!buffer->m_Separate) {
      for (auto& candidate : m_Infos) {
        // The sum is 64-bit because the vertex limit is the largest 32-bit value. For indices,
        // 999000 + 2000 exceeds 1000000 and opens a new info; a single buffer above the limit
        // still gets one.
        if (candidate->format == buffer->m_Format && candidate->usage == buffer->m_Usage &&
            candidate->pool == buffer->m_Pool &&
            (uint64_t)candidate->elementCount + buffer->m_ElementCount <= Limit) {
          info = candidate;
          break;
        }
      }
    }
    if (!info) {
      info = std::make_shared<TBufferInfo>();
      info->format = buffer->m_Format;
      info->usage = buffer->m_Usage;
      info->pool = buffer->m_Pool;
      info->elementSize = buffer->m_ElementSize;
      m_Infos.push_back(info);
    }
    info->entries.push_back(buffer);
    info->requiredBytes += buffer->m_Size;
    info->elementCount += buffer->m_ElementCount;
    buffer->m_Info = info;
  }

  void OnLostDevice() override {
    // Direct3D 9 cannot reset a device while default-pool resources are alive, so they are
    // released here.
    for (auto& info : m_Infos) info->ReleaseDeviceBuffer();
  }

  const std::vector<std::shared_ptr<TBufferInfo>>& GetInfos() const { return m_Infos; }

  ~CBufferManager() override = default;

 private:
  CBufferManager() = default;

  static inline CBufferManager* s_pInstance = nullptr;
  std::vector<std::shared_ptr<TBufferInfo>> m_Infos;
};

using VertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
using IndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000>;
using ManagedVertexBuffer = VertexBufferManager::Buffer;
using ManagedIndexBuffer = IndexBufferManager::Buffer;

// Byte counts of resources that other parts create directly through the device.
class CResourceManager {
 public:
  static CResourceManager& GetInstance();
  static void SetInstance(CResourceManager* record);
  static CResourceManager* PeekInstance();

  void AddTexture(const std::string& name, IDirect3DBaseTexture9* texture);

  UINT m_TextureBytes = 0;
  UINT m_VertexBufferBytes = 0;
  UINT m_IndexBufferBytes = 0;
};
