// The overlay renderer's packing of frames into YUV macropixels, and its
// per-frame path on a stand-in overlay surface (lost surfaces, pitch, byte
// orders).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3DApplication/OverlayRenderer.h"

namespace {

// Packs X8R8G8B8 with the top byte zero. The parts are not masked, so each must lie in 0 to 255.
uint32_t Rgb(int r, int g, int b) { return (uint32_t)b | ((uint32_t)g << 8) | ((uint32_t)r << 16); }

// The conversion written out from its rule, for the expectations.
struct Yuv {
  int y, u, v;
};
// Each term is divided on its own and loses its fraction. For white, Y is 16 + 63 + 129 + 25 =
// 233.
Yuv Expected(int r, int g, int b) {
  return {16 + r / 4 + (65 * g) / 128 + (13 * b) / 128, 128 + (56 * b) / 128 - (19 * r) / 128 - (37 * g) / 128,
          128 + (56 * r) / 128 - (47 * g) / 128 - (9 * b) / 128};
}

TEST(OverlayPacking, WhiteAndBlackPairs) {
  struct Case {
    uint32_t pixel;
    // White gets 129 for U and V, not the neutral 128, because of the separate truncation: U is
    // 128 + 111 - 37 - 73.
    int y, u, v;
  } cases[] = {{Rgb(255, 255, 255), 233, 129, 129}, {Rgb(0, 0, 0), 16, 128, 128}};
  for (const Case& c : cases) {
    uint32_t pair[2] = {c.pixel, c.pixel};
    uint8_t out[4] = {};
    OverlayRenderer::PackRow(pair, 2, false, OverlayRenderer::PACK_UYVY, out);
    EXPECT_EQ(out[0], c.u);
    EXPECT_EQ(out[1], c.y);
    EXPECT_EQ(out[2], c.v);
    EXPECT_EQ(out[3], c.y);
  }
}

TEST(OverlayPacking, ChromaIsTheMeanOfThePair) {
  uint32_t pair[2] = {Rgb(200, 30, 90), Rgb(10, 240, 170)};
  Yuv a = Expected(200, 30, 90), b = Expected(10, 240, 170);
  uint8_t uyvy[4], yuy2[4];
  OverlayRenderer::PackRow(pair, 2, false, OverlayRenderer::PACK_UYVY, uyvy);
  OverlayRenderer::PackRow(pair, 2, false, OverlayRenderer::PACK_YUY2, yuy2);
  // U is 130 and 132, mean 131. V is 198 and 33, whose sum 231 shifts down to 115. Each pixel
  // keeps its own Y, 90 and 156.
  int u = (a.u + b.u) >> 1, v = (a.v + b.v) >> 1;
  EXPECT_EQ(std::vector<int>(uyvy, uyvy + 4), (std::vector<int>{u, a.y, v, b.y}));
  // YUY2 takes Y0, U, Y1, V.
  EXPECT_EQ(std::vector<int>(yuy2, yuy2 + 4), (std::vector<int>{a.y, u, b.y, v}));
}

TEST(OverlayPacking, ShaderConvertedInputIsRepacked) {
  // The overlay shader leaves Y in red, V in green and U in blue.
  uint32_t pair[2] = {Rgb(100, 50, 20), Rgb(102, 53, 25)};
  uint8_t out[4];
  OverlayRenderer::PackRow(pair, 2, true, OverlayRenderer::PACK_UYVY, out);
  // The channels are only reordered, with no colour conversion: the bytes are 22, 100, 51, 102.
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{(20 + 25) >> 1, 100, (50 + 53) >> 1, 102}));
}

TEST(OverlayPacking, OddWidthPacksWholePairsOnly) {
  // Five pixels make two pairs, or 8 bytes. The fifth has no partner, and the fill value 0xEE
  // shows whether anything was written for it.
  std::vector<uint32_t> row = {Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(9, 9, 9)};
  std::vector<uint8_t> out(3 * 4, 0xEE);  // one word more than the row needs
  OverlayRenderer::PackRow(row.data(), 5, false, OverlayRenderer::PACK_UYVY, out.data());
  EXPECT_EQ(out[1], 233);
  EXPECT_EQ(out[5], 16);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
}

// A flipping overlay surface in memory that can be made to report itself lost.
struct FakeSurface : IDirectDrawSurface7 {
  std::vector<uint8_t> memory;
  LONG pitch = 0;
  bool lost = false;
  bool restoreFails = false;
  int restores = 0, flips = 0, updates = 0, locks = 0;
  DWORD lastKey = 0;
  FakeSurface* attached = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is constant because the test owns the surface; a Release from the renderer must not
  // destroy it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Blt(RECT*, IDirectDrawSurface7*, RECT*, DWORD, LPDDBLTFX) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE Lock(RECT*, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
    ++locks;
    // Empty memory gives a null pointer although the lock reports success, a case the renderer has
    // to catch by itself.
    desc->lpSurface = memory.empty() ? nullptr : memory.data();
    desc->lPitch = pitch;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock(RECT*) override { return DD_OK; }
  HRESULT STDMETHODCALLTYPE IsLost() override { return lost ? DDERR_SURFACELOST : DD_OK; }
  HRESULT STDMETHODCALLTYPE Restore() override {
    ++restores;
    // A failed restore leaves the surface lost, so it keeps reporting that.
    if (restoreFails) return E_FAIL;
    lost = false;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface7*, DWORD) override {
    ++flips;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface7** out) override {
    *out = attached;
    return DD_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateOverlay(RECT*, IDirectDrawSurface7*, RECT*, DWORD, LPDDOVERLAYFX fx) override {
    ++updates;
    // Reads the colour key from the effects, so an update must come with them.
    lastKey = fx->dckDestColorkey.dwColorSpaceLowValue;
    return DD_OK;
  }
};

struct RendererOnFakes : ::testing::Test {
  FakeSurface primary, overlay, back;
  // Declared after the surfaces and so destroyed before them.
  OverlayRenderer renderer;
  // The pitch is in bytes and may be larger than a row needs. Prefilling with 0xEE makes untouched
  // bytes visible.
  void Use(int width, int height, LONG pitch) {
    back.pitch = pitch;
    back.memory.assign((size_t)pitch * height, 0xEE);
    renderer.m_iWidth = width;
    renderer.m_iHeight = height;
    renderer.m_pPrimary = &primary;
    renderer.m_pOverlay = &overlay;
    renderer.m_pBackBuffer = &back;
  }
  void TearDown() override {
    // The fakes are members; nothing of theirs is released.
    renderer.m_pPrimary = renderer.m_pOverlay = renderer.m_pBackBuffer = nullptr;
  }
};

TEST_F(RendererOnFakes, FrameRowsFollowThePitchAndFlip) {
  // Three pixels fill one 4-byte pair in a 16-byte row, so the second row must start at byte 16
  // and not right after the first.
  Use(3, 2, 16);
  std::vector<uint32_t> frame = {Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(1, 2, 3),
                                 Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(4, 5, 6)};
  ASSERT_EQ(renderer.Present(frame.data()), 0);
  EXPECT_EQ(back.memory[1], 233);   // row 0, the white pair
  EXPECT_EQ(back.memory[16 + 1], 16);  // row 1 starts one pitch later, the black pair
  EXPECT_EQ(back.memory[4], 0xEE);  // the odd pixel wrote nothing
  EXPECT_EQ(overlay.flips, 1);
  // Presenting to intact surfaces flips only; the overlay is not placed again.
  EXPECT_EQ(overlay.updates, 0);
}

TEST_F(RendererOnFakes, LostSurfacesAreRestoredAndShownWithTheStoredKey) {
  Use(2, 1, 8);
  // The first of the two updates counted below; the renderer has to remember this key for later.
  ASSERT_EQ(renderer.Show(0x100010), 0);
  overlay.lost = true;
  uint32_t frame[2] = {0, 0};
  ASSERT_EQ(renderer.Present(frame), 0);
  EXPECT_EQ(overlay.restores, 1);
  // The second update comes from Present, which restores the lost overlay and shows it again
  // without being given the key.
  EXPECT_EQ(overlay.updates, 2);
  EXPECT_EQ(overlay.lastKey, 0x100010u);
}

TEST_F(RendererOnFakes, FailedRestoreOrLockDropsTheFrame) {
  Use(2, 1, 8);
  uint32_t frame[2] = {0, 0};
  back.lost = true;
  back.restoreFails = true;
  EXPECT_EQ(renderer.Present(frame), E_FAIL);
  // Present gives up before it locks a surface it could not restore.
  EXPECT_EQ(back.locks, 0);
  back.lost = false;
  back.memory.clear();  // a lock without surface memory
  EXPECT_EQ(renderer.Present(frame), E_FAIL);
  // Neither failed frame may reach the screen, so the old picture stays.
  EXPECT_EQ(overlay.flips, 0);
}

TEST(OverlayRendererInit, FailsWithoutDirectDrawAndStaysUnready) {
  OverlayRenderer renderer;
  EXPECT_TRUE(FAILED(renderer.Init(640, 480)));
  EXPECT_FALSE(renderer.IsReady());
  // The size is stored even though Init fails.
  EXPECT_EQ(renderer.m_iWidth, 640);
  EXPECT_EQ(renderer.m_pDirectDraw, nullptr);
}

}  // namespace
