/*
 * Checks the DirectDraw helpers against hand-written fakes, since DirectDraw itself cannot be
 * created here, and checks the bitmap writer against real GDI. The fakes stand in for a surface, a
 * DirectDraw object and a colour control. They reject badly filled structures, record what they
 * are asked for and return values that each test has set beforehand. A test then compares the
 * helper's result with those records. The last test writes small files and inspects them byte by
 * byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Graphics/DirectDrawSurface.h"
#include "TestHome.h"
#include "TextHarness.h"
#include "Utils/Log.h"

namespace {

// Gives any COM interface a dummy IUnknown. The reference counts are constant and nothing is ever
// deleted, so the fakes can live on the stack or inside one another.
template <class T>
struct Unknown : T {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

struct FakeSurface : Unknown<IDirectDrawSurface7> {
  DDPIXELFORMAT format{};
  HRESULT lockResult = DD_OK;
  int fills = 0;
  uint8_t pixels[64] = {};
  HRESULT STDMETHODCALLTYPE Blt(RECT*, IDirectDrawSurface7*, RECT*, DWORD flags, LPDDBLTFX fx) override {
    // Only a fill with colour 0 and a correctly sized effects structure counts, so a helper that
    // forgets dwSize shows up as a missing fill.
    if ((flags & DDBLT_COLORFILL) && fx && fx->dwSize == 100 && fx->dwFillColor == 0) ++fills;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT f) override {
    // The caller must fill in the structure's size before the call; anything else fails.
    if (f->dwSize != 32) return DDERR_GENERIC;
    *f = format;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE Lock(RECT*, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
    // A failed lock leaves the descriptor untouched, so the helper must not read a pointer from
    // it.
    if (lockResult != DD_OK) return lockResult;
    desc->lpSurface = pixels;
    desc->lPitch = 16;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock(RECT*) override { return DD_OK; }
};

struct FakeDirectDraw : Unknown<IDirectDraw7> {
  DWORD acceptedFourCC = 0;
  std::vector<DDSURFACEDESC2> requests;
  FakeSurface surface;
  DDCAPS caps{};
  HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out, IUnknown*) override {
    requests.push_back(*desc);
    // Only requests that name a FOURCC format can be refused. Plain surfaces succeed with the
    // default acceptedFourCC of 0.
    bool fourcc = desc->dwFlags & DDSD_PIXELFORMAT && desc->ddpfPixelFormat.dwFlags & DDPF_FOURCC;
    if (fourcc && desc->ddpfPixelFormat.dwFourCC != acceptedFourCC) return DDERR_UNSUPPORTED;
    *out = &surface;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver, LPDDCAPS emulation) override {
    // Accepts only a request for the driver's capabilities, without the emulation ones, in a
    // structure of the expected size.
    if (!driver || emulation || driver->dwSize != 380) return DDERR_GENERIC;
    DWORD size = driver->dwSize;
    *driver = caps;
    // The copy overwrote dwSize with the value from caps, which tests leave at 0, so the caller's
    // size is put back.
    driver->dwSize = size;
    return DD_OK;
  }
};

struct FakeColorControl : Unknown<IDirectDrawColorControl> {
  DDCOLORCONTROL current{};
  int sets = 0;
  HRESULT STDMETHODCALLTYPE GetColorControls(LPDDCOLORCONTROL c) override {
    *c = current;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorControls(LPDDCOLORCONTROL c) override {
    // Stores the structure whole, flags included, so a test can see exactly which controls the
    // last call meant to change.
    current = *c;
    ++sets;
    return DD_OK;
  }
};

TEST(DirectDraw, IsAbsent) {
  // Starts from a non-null value to show that the failing call itself clears the output.
  void* dd = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(DirectDrawCreateEx(nullptr, &dd, IID_IUnknown, nullptr)));
  EXPECT_EQ(nullptr, dd);
  EXPECT_EQ(nullptr, LoadLibraryA("ddraw.dll"));
}

TEST(DirectDraw, PixelFormatsAreAnalysedPerChannel) {
  // For the mask 0x7E0 the lowest set bit is 5 and six bits are set. That gives shift 5, maximum
  // 63 and a loss of 8 - 6 = 2. An absent alpha mask gives 0, 0 and the full loss of 8.
  struct Case {
    DWORD bits, r, g, b, a;
    uint8_t bytes, shifts[4], maxima[4];
    int8_t losses[4];
  } cases[] = {
      {16, 0xF800, 0x7E0, 0x1F, 0, 2, {11, 5, 0, 0}, {31, 63, 31, 0}, {3, 2, 3, 8}},
      {32, 0xFF0000, 0xFF00, 0xFF, 0, 4, {16, 8, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 8}},
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, {16, 8, 0, 24}, {255, 255, 255, 255}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    FakeSurface s;
    s.format = {32, DDPF_RGB, 0, c.bits, c.r, c.g, c.b, c.a};
    SurfaceFormatInfo info;
    ASSERT_EQ(DD_OK, AnalyseSurfacePixelFormat(&s, &info));
    EXPECT_EQ(c.bytes, info.bytesPerPixel);
    EXPECT_EQ((std::vector<int>{c.shifts[0], c.shifts[1], c.shifts[2], c.shifts[3]}),
              (std::vector<int>{info.redShift, info.greenShift, info.blueShift, info.alphaShift}));
    EXPECT_EQ((std::vector<int>{c.maxima[0], c.maxima[1], c.maxima[2], c.maxima[3]}),
              (std::vector<int>{info.redMax, info.greenMax, info.blueMax, info.alphaMax}));
    EXPECT_EQ((std::vector<int>{c.losses[0], c.losses[1], c.losses[2], c.losses[3]}),
              (std::vector<int>{info.redLoss, info.greenLoss, info.blueLoss, info.alphaLoss}));
  }
  EXPECT_EQ(0, CountSetBits(0));
  EXPECT_EQ(32, CountSetBits(0xFFFFFFFF));
  // No bit set also gives 0, the same answer as for bit 0, so callers must test for an empty mask
  // themselves.
  EXPECT_EQ(0, LowestSetBit(0));
  EXPECT_EQ(31, LowestSetBit(0x80000000));
  EXPECT_TRUE(HasAllFlags(0x7, 0x5));
  EXPECT_FALSE(HasAllFlags(0x3, 0x5));
  LONG v = -4;
  // Clamps in place to 0 up to the given maximum, both ends included.
  ClampToRange(&v, 10);
  EXPECT_EQ(0, v);
  v = 11;
  ClampToRange(&v, 10);
  EXPECT_EQ(10, v);
}

TEST(DirectDraw, OverlayCapsAndSurfaces) {
  FakeDirectDraw dd;
  dd.caps.dwCaps = DDCAPS_OVERLAY | DDCAPS_ALIGNSIZEDEST;
  dd.caps.dwCKeyCaps = DDCKEYCAPS_DESTOVERLAY;
  dd.caps.dwMinOverlayStretch = 500;
  dd.caps.dwMaxOverlayStretch = 20000;
  dd.caps.dwAlignSizeDest = 8;
  OverlayCaps caps{};
  ASSERT_EQ(DD_OK, GetOverlayCaps(&dd, &caps));
  EXPECT_TRUE(caps.overlay);
  EXPECT_FALSE(caps.stretch);
  EXPECT_TRUE(caps.destinationColorKey);
  EXPECT_FALSE(caps.sourceColorKey);
  EXPECT_TRUE(caps.destinationSizeAlignment);
  // The driver states stretch factors in thousandths: 500 becomes 0.5 and 20000 becomes 20. They
  // are filled in although the stretch capability is off.
  EXPECT_FLOAT_EQ(0.5f, caps.minStretch);
  EXPECT_FLOAT_EQ(20.0f, caps.maxStretch);
  EXPECT_EQ(8u, caps.destinationSizeStep);

  IDirectDrawSurface7* surface = nullptr;
  ASSERT_EQ(DD_OK, CreateDirectDrawSurface(&dd, 256, 512, DDSURF_TEXTURE | DDSURF_MIPMAPS | DDSURF_CLEAR, 0,
                                           nullptr, &surface));
  // Refers into the vector of requests, which the next CreateSurface may reallocate. All checks on
  // t must come before that call.
  const DDSURFACEDESC2& t = dd.requests.back();
  // The smaller side sets the count: 8 levels take 256 down to 2.
  EXPECT_EQ(8u, t.dwMipMapCount);
  EXPECT_EQ((DWORD)(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT), t.dwFlags);
  EXPECT_EQ((DWORD)(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX), t.ddsCaps.dwCaps);
  EXPECT_EQ(1, dd.surface.fills);
  ASSERT_EQ(DD_OK, CreateDirectDrawSurface(&dd, 0, 0, DDSURF_PRIMARY | DDSURF_PRIMARYFLIP, 2, nullptr, &surface));
  const DDSURFACEDESC2& p = dd.requests.back();
  // No width or height flag is set for a primary surface, as its size comes from the display mode.
  EXPECT_EQ((DWORD)(DDSD_CAPS | DDSD_BACKBUFFERCOUNT), p.dwFlags);
  EXPECT_EQ((DWORD)(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), p.ddsCaps.dwCaps);
  EXPECT_EQ(2u, p.dwBackBufferCount);
}

TEST(DirectDraw, OverlaySurfaceTriesUyvyThenYuy2) {
  FakeDirectDraw dd;
  dd.acceptedFourCC = 0x32595559;  // "YUY2"
  IDirectDrawSurface7* surface = nullptr;
  DDPIXELFORMAT format{};
  EXPECT_EQ(1, CreateOverlaySurface(&dd, 640, 480, &surface, &format));
  // The first format was refused and the second accepted, so there are exactly two requests, and
  // format reports the one that succeeded.
  ASSERT_EQ(2u, dd.requests.size());
  EXPECT_EQ(0x59565955u, dd.requests[0].ddpfPixelFormat.dwFourCC);  // "UYVY"
  EXPECT_EQ(0x1027u, dd.requests[0].dwFlags);
  EXPECT_EQ(0x4098u, dd.requests[0].ddsCaps.dwCaps);
  EXPECT_EQ(0x32595559u, format.dwFourCC);
  EXPECT_EQ(1, dd.surface.fills);

  // With acceptedFourCC left at 0 both formats are refused. The result is then -1, and the null
  // format pointer is allowed.
  FakeDirectDraw none;
  size_t before = g_Log.GetText().size();
  EXPECT_EQ(-1, CreateOverlaySurface(&none, 640, 480, &surface, nullptr));
  std::string logged = g_Log.GetText().substr(before);
  // Compares from the final message to the end of the log, so earlier output is ignored but
  // nothing may follow the message.
  EXPECT_EQ("Error while creating overlay no overlay formats support.\n",
            logged.substr(logged.find("Error while")));
}

TEST(DirectDraw, LockAndColorControls) {
  FakeSurface s;
  LONG pitch = 0;
  EXPECT_EQ(s.pixels, LockSurfaceForWriting(&s, &pitch));
  EXPECT_EQ(16, pitch);
  s.lockResult = (HRESULT)0x8876021CL;  // still drawing
  EXPECT_EQ(nullptr, LockSurfaceForWriting(&s, &pitch));

  FakeColorControl c;
  c.current.dwFlags = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST;
  c.current.lBrightness = 9950;
  c.current.lContrast = 100;
  // Returns the flags the control reported before the change, while the write names only the one
  // control being adjusted.
  EXPECT_EQ((DWORD)(DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST), AdjustColorControl(&c, DDCOLOR_BRIGHTNESS, 1));
  // One step up from 9950 would pass the limit, so the value stops at 10000. One step down from
  // 100 likewise stops at 0.
  EXPECT_EQ(10000, c.current.lBrightness);
  EXPECT_EQ((DWORD)DDCOLOR_BRIGHTNESS, c.current.dwFlags);
  AdjustColorControl(&c, DDCOLOR_CONTRAST, -1);
  EXPECT_EQ(0, c.current.lContrast);
  AdjustColorControl(&c, DDCOLOR_HUE, 3);
  EXPECT_EQ(5, c.current.lHue);
  // With no control chosen, or a change of 0, nothing may be written to the device.
  int sets = c.sets;
  AdjustColorControl(&c, 0, 5);
  AdjustColorControl(&c, DDCOLOR_GAMMA, 0);
  EXPECT_EQ(sets, c.sets);
}

TEST(BitmapWriter, WritesA24BitBottomUpFile) {
  // Rows top-down: red, green, blue / white, black, grey.
  uint32_t pixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, pixels);
  ASSERT_NE(nullptr, bitmap);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  std::string path = qmtest::MakeTempDir("bmp") + "/frame.bmp";
  WriteBitmapFile(path.c_str(), dc, bitmap, 3, 2);
  std::vector<uint8_t> f = qmtext::ReadFile(path);
  // 14 bytes of file header, 40 of info header and two rows of 12. Three pixels take 9 bytes,
  // padded to the next multiple of 4.
  ASSERT_EQ(78u, f.size());
  // Reads a little-endian number. The top byte is made unsigned before the shift, since 24 bits
  // could push it into the sign bit of an int.
  auto u32 = [&](size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24; };
  EXPECT_EQ('B', f[0]);
  EXPECT_EQ('M', f[1]);
  EXPECT_EQ(78u, u32(2));
  EXPECT_EQ(54u, u32(10));
  EXPECT_EQ(40u, u32(14));
  EXPECT_EQ(3u, u32(18));
  // A positive height marks the rows as stored bottom-up.
  EXPECT_EQ(2u, u32(22));
  EXPECT_EQ(24, f[28]);
  EXPECT_EQ(24u, u32(34));
  // First stored row is the bottom one: white, black, grey, then 3 padding bytes.
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}),
            std::vector<uint8_t>(f.begin() + 54, f.begin() + 66));
  // The top row comes last, and each pixel is stored as blue, green, red: red becomes 0, 0, 255.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0}), std::vector<uint8_t>(f.begin() + 66, f.begin() + 75));

  // The folder "none" does not exist, so the file cannot be opened, and the call must simply
  // return.
  std::string missing = qmtest::MakeTempDir("bmp2") + "/none/frame.bmp";
  WriteBitmapFile(missing.c_str(), dc, bitmap, 3, 2);
  EXPECT_TRUE(qmtext::ReadFile(missing).empty());
  std::string noLines = qmtest::MakeTempDir("bmp3") + "/frame.bmp";
  // The address of the pixel array is no bitmap handle, so GDI delivers no rows and no content may
  // be written.
  WriteBitmapFile(noLines.c_str(), dc, reinterpret_cast<HBITMAP>(&pixels), 3, 2);  // not a bitmap
  EXPECT_TRUE(qmtext::ReadFile(noLines).empty());
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
}

}  // namespace
