// Local and global memory blocks. Each block carries its size in front of
// the data; a moveable block's handle is the same as its pointer here.
#include "Internal.h"

#include <cstdlib>
#include <cstring>

namespace {
// Sits directly in front of the data of each block. Allocate returns the address just past it and
// HeaderOf steps back by one header to find it again. The alignment keeps its size a multiple of
// 16, so the data starts on the same 16-byte boundary as the header.
struct alignas(16) BlockHeader {
  uint32_t magic;
  uint32_t locks;
  SIZE_T size;
};
constexpr uint32_t kMagic = 0x4D4C4251;  // "QBLM"

void* Allocate(UINT flags, SIZE_T bytes) {
  // A request for zero bytes still gets one data byte, so the returned address lies inside the
  // allocation; size records the 0 that was asked for.
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (bytes ? bytes : 1)));
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->magic = kMagic;
  h->locks = 0;
  h->size = bytes;
  if (flags & GMEM_ZEROINIT) std::memset(h + 1, 0, bytes);
  return h + 1;
}

BlockHeader* HeaderOf(void* mem) {
  if (!mem) return nullptr;
  auto* h = static_cast<BlockHeader*>(mem) - 1;
  return h->magic == kMagic ? h : nullptr;
}

// Follows the Win32 convention for both families: null means freed, and the handle itself comes
// back on failure. The lock count is not consulted.
void* Free(void* mem) {
  if (!mem) return nullptr;
  BlockHeader* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  h->magic = 0;
  std::free(h);
  return nullptr;
}
}  // namespace

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
LPVOID WINAPI LocalLock(HLOCAL mem) { return HeaderOf(mem) ? mem : nullptr; }
BOOL WINAPI LocalUnlock(HLOCAL) { return FALSE; }  // fixed blocks hold no lock count
HLOCAL WINAPI LocalFree(HLOCAL mem) { return Free(mem); }

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  BlockHeader* h = HeaderOf(mem);
  if (!h) return nullptr;
  ++h->locks;
  return mem;
}
BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  BlockHeader* h = HeaderOf(mem);
  if (!h) return FALSE;
  if (h->locks > 0) --h->locks;
  // FALSE also stands for failure, so the error is cleared when the count reaches zero. After two
  // locks, the first unlock returns TRUE and the second FALSE with NO_ERROR.
  if (h->locks == 0) SetLastError(NO_ERROR);
  return h->locks > 0 ? TRUE : FALSE;
}
HGLOBAL WINAPI GlobalFree(HGLOBAL mem) { return Free(mem); }
SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  BlockHeader* h = HeaderOf(mem);
  return h ? h->size : 0;
}
