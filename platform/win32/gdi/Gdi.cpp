// GDI objects live in process memory: a bitmap is a pixel array, a device
// context only a token (nothing is drawn through it here). Handles are
// checked against the live objects, so a stale or foreign handle fails.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Rows follow the padding of device-dependent bitmaps: 1-bit rows are rounded up to 16 bits, so a
// width of 17 takes 4 bytes. NewBitmap keeps data at exactly stride * height bytes, and PixelAt
// relies on that because it checks no bounds.
struct Bitmap {
  int width, height, bits;  // bits per pixel: 1 or 32
  int stride;               // bytes per row
  std::vector<uint8_t> data;  // rows top-down
};
struct Dc {
  bool screen;
};
// The two bitmaps in info are the icon's own copies. They are registered in g_bitmaps like others,
// and DestroyIcon frees them.
struct Icon {
  ICONINFO info;
};

// Guards the three sets and the objects in them. The mutex is not recursive, so FindBitmap,
// NewBitmap and CopyBitmap do not lock; their callers must already hold it. For the same reason an
// entry point must not call another locking entry point while it holds the lock.
std::mutex g_lock;
std::set<Bitmap*> g_bitmaps;
std::set<Dc*> g_dcs;
std::set<Icon*> g_icons;
// The shared screen context is not in g_dcs, so DeleteDC refuses it and ReleaseDC accepts nothing
// else.
Dc g_screen{true};

// Only the pointer value is compared, so a stale handle is not dereferenced. Null gives null, as
// it is not in the set.
Bitmap* FindBitmap(HGDIOBJ h) {
  auto* b = static_cast<Bitmap*>(h);
  return g_bitmaps.count(b) ? b : nullptr;
}

// The caller must hold g_lock. A source has to supply stride * height bytes in the same top-down,
// padded layout; without one the pixels start at zero. The size limit keeps the stride within an
// int: 65536 * 4 is 262144.
Bitmap* NewBitmap(int width, int height, int bits, const void* source) {
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 32) || width > 65536 || height > 65536) return nullptr;
  auto* b = new Bitmap{width, height, bits, bits == 1 ? (width + 15) / 16 * 2 : width * 4, {}};
  b->data.assign((size_t)b->stride * height, 0);
  if (source) std::memcpy(b->data.data(), source, b->data.size());
  g_bitmaps.insert(b);
  return b;
}

HBITMAP CopyBitmap(HBITMAP h) {
  Bitmap* b = FindBitmap(h);
  if (!b) return nullptr;
  return reinterpret_cast<HBITMAP>(NewBitmap(b->width, b->height, b->bits, b->data.data()));
}

// 0x00RRGGBB of one pixel.
uint32_t PixelAt(const Bitmap& b, int x, int y) {
  const uint8_t* row = b.data.data() + (size_t)y * b.stride;
  // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts it right by
  // 5. A set bit is white.
  if (b.bits == 1) return (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v & 0xFFFFFF;
}

}  // namespace

HDC WINAPI GetDC(HWND) { return reinterpret_cast<HDC>(&g_screen); }

int WINAPI ReleaseDC(HWND, HDC hdc) { return hdc == reinterpret_cast<HDC>(&g_screen) ? 1 : 0; }

HDC WINAPI CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> lock(g_lock);
  Dc* dc = new Dc{false};
  g_dcs.insert(dc);
  return reinterpret_cast<HDC>(dc);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(g_lock);
  Dc* dc = reinterpret_cast<Dc*>(hdc);
  if (!g_dcs.erase(dc)) return FALSE;
  delete dc;
  return TRUE;
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  return reinterpret_cast<HBITMAP>(NewBitmap(width, height, (int)bitsPerPixel, bits));
}

// Takes no lock itself, because CreateBitmap does.
HBITMAP WINAPI CreateCompatibleBitmap(HDC, int width, int height) { return CreateBitmap(width, height, 1, 32, nullptr); }

int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  std::lock_guard<std::mutex> lock(g_lock);
  Bitmap* b = FindBitmap(object);
  if (!b) return 0;
  // A null buffer asks for the size needed, so this answer comes before the size check.
  if (!out) return sizeof(BITMAP);
  if (size < (int)sizeof(BITMAP)) return 0;
  BITMAP info{0, b->width, b->height, b->stride, 1, (WORD)b->bits, nullptr};
  std::memcpy(out, &info, sizeof info);
  return sizeof(BITMAP);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(g_lock);
  Bitmap* b = static_cast<Bitmap*>(object);
  if (!g_bitmaps.erase(b)) return FALSE;
  delete b;
  return TRUE;
}

// Copies scan lines as 24- or 32-bit pixels, or fills in the header when bits is null. hdc only
// has to be non-null. The requested size may differ from the bitmap's: columns past its right edge
// come out black, while rows past its bottom are neither written nor counted.
int WINAPI GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  if (!hdc || !info || usage != DIB_RGB_COLORS) return 0;
  std::lock_guard<std::mutex> lock(g_lock);
  Bitmap* b = FindBitmap(bitmap);
  if (!b) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (!bits) {  // the caller asks for the format only
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = (DWORD)(b->width * 4 * b->height);
    return b->height;
  }
  if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0)
    return 0;
  int width = (int)h.biWidth;
  bool topDown = h.biHeight < 0;
  int height = topDown ? -(int)h.biHeight : (int)h.biHeight;
  int bytes = h.biBitCount / 8;
  // DIB rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, and the stride is 16.
  size_t stride = ((size_t)width * bytes + 3) / 4 * 4;
  int copied = 0;
  for (UINT line = start; line < start + lines && (int)line < height; ++line) {
    // DIB line 0 is the bottom row unless the height is negative.
    int row = topDown ? (int)line : height - 1 - (int)line;
    if (row >= b->height) continue;
    uint8_t* out = static_cast<uint8_t*>(bits) + (size_t)(line - start) * stride;
    for (int x = 0; x < width; ++x) {
      uint32_t p = x < b->width ? PixelAt(*b, x, row) : 0;
      // DIB pixels are stored blue, green, red, so the low byte goes first.
      out[x * bytes + 0] = (uint8_t)p;
      out[x * bytes + 1] = (uint8_t)(p >> 8);
      out[x * bytes + 2] = (uint8_t)(p >> 16);
      if (bytes == 4) out[x * bytes + 3] = 0;
    }
    ++copied;
  }
  return copied;
}

// The mask is required, the colour bitmap optional. Both handles are checked before anything is
// allocated. The icon gets copies, so the caller still owns the bitmaps passed in and may delete
// them.
HICON WINAPI CreateIconIndirect(PICONINFO info) {
  if (!info || !info->hbmMask) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!FindBitmap(info->hbmMask) || (info->hbmColor && !FindBitmap(info->hbmColor))) return nullptr;
  Icon* icon = new Icon{*info};
  icon->info.hbmMask = CopyBitmap(info->hbmMask);
  icon->info.hbmColor = info->hbmColor ? CopyBitmap(info->hbmColor) : nullptr;
  g_icons.insert(icon);
  return reinterpret_cast<HICON>(icon);
}

BOOL WINAPI GetIconInfo(HICON handle, PICONINFO info) {
  if (!info) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  Icon* icon = reinterpret_cast<Icon*>(handle);
  // Stock cursors have no images in this layer.
  if (!g_icons.count(icon)) return FALSE;
  *info = icon->info;
  // The caller receives fresh copies and must free them with DeleteObject; the icon's own bitmaps
  // stay with it until DestroyIcon.
  info->hbmMask = CopyBitmap(icon->info.hbmMask);
  info->hbmColor = icon->info.hbmColor ? CopyBitmap(icon->info.hbmColor) : nullptr;
  return TRUE;
}

BOOL WINAPI DestroyIcon(HICON handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  Icon* icon = reinterpret_cast<Icon*>(handle);
  if (!g_icons.erase(icon)) return FALSE;
  for (HBITMAP b : {icon->info.hbmMask, icon->info.hbmColor}) {
    // Erases directly because DeleteObject would lock g_lock a second time. A missing colour
    // bitmap is null and is skipped, as is one already deleted.
    Bitmap* bm = FindBitmap(b);
    if (bm) {
      g_bitmaps.erase(bm);
      delete bm;
    }
  }
  delete icon;
  return TRUE;
}
