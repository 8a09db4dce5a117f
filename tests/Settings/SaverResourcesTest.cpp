// qmsaver's resources besides the dialog: the display name, the icon group,
// and the preview still through OLE (sizes in HIMETRIC, Render's source
// rectangle in HIMETRIC with y upwards).
#include <windows.h>
#include <olectl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "win32/user/PaintBuffer.h"

namespace {

// When the resource is missing, *size stays as it was, so callers start it at 0. The returned
// memory belongs to the module and must not be freed.
const void* Resource(LPCSTR name, LPCSTR type, DWORD* size) {
  HRSRC r = FindResourceA(nullptr, name, type);
  if (!r) return nullptr;
  *size = SizeofResource(nullptr, r);
  return LockResource(LoadResource(nullptr, r));
}

// The caller owns the returned reference and must release it. The checks inside don't stop the
// function, so a failed load comes back as null and callers have to test for that.
IPicture* LoadStill() {
  DWORD size = 0;
  const void* bytes = Resource(MAKEINTRESOURCEA(150), "JPEGFILE", &size);
  if (!bytes) return nullptr;
  // A stream over global memory needs a movable block, so the resource's bytes are copied into
  // one.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it with its last reference; freeing it here as
  // well would be a double free.
  EXPECT_EQ(CreateStreamOnHGlobal(memory, TRUE, &stream), S_OK);
  IPicture* picture = nullptr;
  EXPECT_EQ(OleLoadPicture(stream, (LONG)size, FALSE, IID_IPicture, reinterpret_cast<void**>(&picture)), S_OK);
  stream->Release();
  return picture;
}

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

}  // namespace

TEST(SaverResources, StringOneIsTheDisplayName) {
  DWORD size = 0;
  // The 1 is a block number, not a string id: string n lies in block n / 16 + 1 at position n %
  // 16, so string 1 is the second entry of block 1.
  auto* block = static_cast<const uint16_t*>(Resource(MAKEINTRESOURCEA(1), RT_STRING, &size));
  ASSERT_NE(block, nullptr);
  // Block 1 holds strings 0 to 15: a length, then that many UTF-16 units.
  const uint16_t* p = block;
  std::u16string strings[16];
  for (auto& s : strings) {
    // `p - block` counts 16-bit units, hence the 2 to compare it with a size in bytes.
    ASSERT_LT((size_t)(p - block) * 2, size);
    s.assign(reinterpret_cast<const char16_t*>(p + 1), *p);
    // The strings have no terminator. One of 24 units takes 25 with its length, and an empty one
    // takes just the length.
    p += 1 + *p;
  }
  EXPECT_EQ(strings[1], u"Quellmoor 3D Screensaver");
  // After 16 strings the walk must stand exactly at the end, with nothing left over.
  EXPECT_EQ((size_t)(p - block) * 2, size);
}

TEST(SaverResources, IconGroupHundredNamesIconsThatExist) {
  DWORD size = 0;
  auto* dir = static_cast<const uint8_t*>(Resource(MAKEINTRESOURCEA(100), RT_GROUP_ICON, &size));
  ASSERT_NE(dir, nullptr);
  uint16_t type, count;
  // The fields are copied out with memcpy because they needn't be aligned: the first entry's size
  // field starts at byte 14.
  std::memcpy(&type, dir + 2, 2);
  std::memcpy(&count, dir + 4, 2);
  EXPECT_EQ(type, 1);
  // A 6-byte header and 14 bytes for each icon, so 3 icons make 48. The loop trusts `count`, so a
  // mismatch has to stop the test before entries are read past the end.
  ASSERT_EQ(size, 6u + 14u * count);
  ASSERT_GE(count, 1);
  for (int i = 0; i < count; ++i) {
    // In an entry, byte 0 is the width, bytes 8 to 11 the icon's size in bytes and bytes 12 and 13
    // its resource id.
    const uint8_t* e = dir + 6 + 14 * i;
    uint32_t bytes;
    uint16_t id;
    std::memcpy(&bytes, e + 8, 4);
    std::memcpy(&id, e + 12, 2);
    DWORD iconSize = 0;
    auto* icon = static_cast<const uint8_t*>(Resource(MAKEINTRESOURCEA(id), RT_ICON, &iconSize));
    ASSERT_NE(icon, nullptr) << id;
    EXPECT_EQ(iconSize, bytes);
    // PNG-compressed: the width in its header matches the directory's.
    ASSERT_GT(iconSize, 24u);
    // PNG stores the width big-endian in bytes 16 to 19, so byte 19 is its low byte. A width of
    // 256 matches as well: it is 0 in both places.
    EXPECT_EQ(icon[19], e[0]);
  }
}

TEST(SaverResources, TheStillIsItsSizeInHimetric) {
  IPicture* picture = LoadStill();
  ASSERT_NE(picture, nullptr);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  // 2540 HIMETRIC to the inch at 96 pixels to the inch.
  EXPECT_EQ(w, std::lround(152 * 2540 / 96.0));
  // Dividing by 96.0 keeps the fraction for the rounding: the width is 4021.67 and becomes 4022,
  // the height 3016.25 and becomes 3016.
  EXPECT_EQ(h, std::lround(114 * 2540 / 96.0));
  picture->Release();
}

TEST(SaverResources, BadDataIsNoPicture) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 64);
  std::memset(GlobalLock(memory), 0xFF, 64);
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(memory, TRUE, &stream), S_OK);
  // Starts as a non-null value so that the check below proves a failed load clears the pointer.
  IPicture* picture = reinterpret_cast<IPicture*>(1);
  EXPECT_EQ(OleLoadPicture(stream, 64, FALSE, IID_IPicture, reinterpret_cast<void**>(&picture)),
            CTL_E_INVALIDPICTURE);
  EXPECT_EQ(picture, nullptr);
  stream->Release();
}

// Render's source rectangle runs up from the bottom row: (0, h, w, -h) is
// upright, (0, 0, w, h) upside down, (0, h, w / 2, -h) the left half widened.
TEST(SaverResources, RenderTakesItsSourceInHimetricWithYUpwards) {
  IPicture* picture = LoadStill();
  ASSERT_NE(picture, nullptr);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "SaverResourcesTest";
  RegisterClassA(&wc);
  // A popup without borders has a client area of exactly 152 by 114, one window pixel for each
  // pixel of the still.
  HWND window = CreateWindowExA(0, "SaverResourcesTest", "", WS_POPUP, 0, 0, 152, 114, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  // Paints the still over the whole window with the given source rectangle and returns the pixels.
  // They are copied before EndPaint, because the pointer is obtained through the paint DC.
  auto Draw = [&](LONG ySrc, LONG cxSrc, LONG cySrc) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(window, &ps);
    EXPECT_EQ(picture->Render(hdc, 0, 0, 152, 114, 0, ySrc, cxSrc, cySrc, nullptr), S_OK);
    uint32_t* px = nullptr;
    int bw = 0, bh = 0;
    EXPECT_TRUE(qmuser::PaintPixels(hdc, &px, &bw, &bh));
    EXPECT_EQ(bw, 152);
    EXPECT_EQ(bh, 114);
    std::vector<uint32_t> copy(px, px + (size_t)bw * bh);
    EndPaint(window, &ps);
    return copy;
  };
  std::vector<uint32_t> upright = Draw(h, w, -h), flipped = Draw(0, w, h), half = Draw(h, w / 2, -h);
  size_t mirrored = 0, widened = 0;
  for (int y = 0; y < 114; ++y)
    for (int x = 0; x < 152; ++x) {
      // A comparison adds 1 when it holds. Row 0 of the upright picture is compared with row 113
      // of the flipped one.
      mirrored += upright[(size_t)y * 152 + x] == flipped[(size_t)(113 - y) * 152 + x];
      widened += half[(size_t)y * 152 + x] == upright[(size_t)y * 152 + x / 2];
    }
  EXPECT_EQ(mirrored, 152u * 114u);
  // 95 percent of the 17328 pixels is 16461, and more than that must match.
  EXPECT_GT(widened, 152u * 114u * 95 / 100);  // half-pixel centres may round the other way
  DestroyWindow(window);
  picture->Release();
}
