/*
 * Runs the Direct3D helper functions and the video memory queries against real GDI and Direct3D 9
 * objects. The cursor, colour key and video memory tests share the one device from
 * qmtext::Device::Get() and check ok() before they use it. Bitmaps, cursors and textures are built
 * from small patterns, passed to a helper and then read back or released by the test itself. The
 * main video memory test writes a folder tree that imitates graphics cards, points the WMI layer
 * at it and asks for the same monitor through both query paths. That folder setting outlives a
 * single query, so the test resets it at the end.
 */
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Graphics/D3DUtil.h"
#include "Graphics/VideoMemory.h"
#include "TestHome.h"
#include "TextHarness.h"

namespace {

// A 1-bit bitmap of w x h from rows of '#' (set) and '.' (clear).
HBITMAP MonoBitmap(int w, int h, const std::vector<std::string>& rows) {
  // CreateBitmap expects each row to fill whole 16-bit words, so the width is rounded up: 2 pixels
  // take 2 bytes, 32 pixels take 4.
  int stride = (w + 15) / 16 * 2;
  std::vector<uint8_t> bits((size_t)stride * h, 0);
  // Rows or characters that are left out stay 0, which is why callers may pass short rows or none
  // at all. The leftmost pixel is the highest bit of its byte: x = 9 sets 0x40 in byte 1.
  for (int y = 0; y < h && y < (int)rows.size(); ++y)
    for (int x = 0; x < w && x < (int)rows[y].size(); ++x)
      if (rows[y][x] == '#') bits[(size_t)y * stride + x / 8] |= 0x80 >> (x % 8);
  // CreateBitmap copies the bits, so the vector may go out of scope here. The caller owns the
  // handle and must delete it.
  return CreateBitmap(w, h, 1, 1, bits.data());
}

TEST(DeviceCursor, MonochromeAndColourCursorsBecomeDeviceCursors) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  // Monochrome: AND mask in the upper half, XOR image in the lower.
  HBITMAP mask = MonoBitmap(32, 64, {"################################", "....", "...."});
  // FALSE makes a cursor, with its hotspot at (3, 4). Without a colour bitmap the mask must be
  // twice the cursor's height, hence 64 rows for a 32-pixel cursor.
  ICONINFO mono{FALSE, 3, 4, mask, nullptr};
  HICON monoCursor = CreateIconIndirect(&mono);
  ASSERT_NE(nullptr, monoCursor);
  EXPECT_EQ(S_OK, SetDeviceCursorFromIcon(d.device, monoCursor));

  // The alpha byte is 0 in all pixels, so this covers a colour cursor whose image brings no alpha
  // of its own.
  std::vector<uint32_t> colors(32 * 32, 0x00FF8000);
  HBITMAP color = CreateBitmap(32, 32, 1, 32, colors.data());
  HBITMAP colorMask = MonoBitmap(32, 32, {});
  ICONINFO colour{FALSE, 0, 0, colorMask, color};
  HICON colourCursor = CreateIconIndirect(&colour);
  EXPECT_EQ(S_OK, SetDeviceCursorFromIcon(d.device, colourCursor));

  // Stock cursors carry no images here.
  EXPECT_EQ(E_FAIL, SetDeviceCursorFromIcon(d.device, LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))));
  EXPECT_EQ(E_FAIL, SetDeviceCursorFromIcon(nullptr, monoCursor));
  // CreateIconIndirect copies its bitmaps. The test therefore still owns all three and has to
  // delete them apart from the cursors.
  for (HBITMAP b : {mask, color, colorMask}) EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DestroyIcon(monoCursor));
  EXPECT_TRUE(DestroyIcon(colourCursor));
}

TEST(DeviceCursor, GdiReadsMasksBottomUp) {
  HBITMAP mask = MonoBitmap(2, 2, {"#.", ".."});
  BITMAP info;
  ASSERT_EQ((int)sizeof info, GetObjectA(mask, sizeof info, &info));
  EXPECT_EQ(2, info.bmWidth);
  EXPECT_EQ(1, info.bmBitsPixel);
  BITMAPINFO bmi{};
  // The positive height asks for bottom-up rows. The first two entries of px are then the lower
  // row "..", and the set pixel of the upper row arrives at index 2 as white.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t px[4] = {};
  HDC dc = CreateCompatibleDC(GetDC(nullptr));
  EXPECT_EQ(2, GetDIBits(dc, mask, 0, 2, px, &bmi, DIB_RGB_COLORS));
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0xFFFFFF, 0}), std::vector<uint32_t>(px, px + 4));
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(mask));
  // A second delete has to fail and GetObjectA has to return 0, which shows that the handle really
  // died with the first delete.
  EXPECT_FALSE(DeleteObject(mask));
  EXPECT_EQ(0, GetObjectA(mask, sizeof info, &info));
}

TEST(TextureColorKey, KeysMatchingPixelsByFormat) {
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  // Both pixels are opaque in the formats that have alpha: 0x83E0 is the single alpha bit 0x8000
  // plus full green 0x03E0. R5G6B5 has no alpha bits to clear, so it must be refused.
  struct Case {
    D3DFORMAT format;
    uint32_t keyed, other;
    HRESULT result;
  } cases[] = {
      {D3DFMT_A1R5G5B5, 0x83E0, 0x801F, S_OK},
      {D3DFMT_A4R4G4B4, 0xF0F0, 0xF00F, S_OK},
      {D3DFMT_A8R8G8B8, 0xFF00FF00, 0xFF0000FF, S_OK},
      {D3DFMT_R5G6B5, 0x07E0, 0x001F, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3D_OK, d.device->CreateTexture(2, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr));
    int bytes = c.format == D3DFMT_A8R8G8B8 ? 4 : 2;
    D3DLOCKED_RECT r;
    ASSERT_EQ(D3D_OK, t->LockRect(0, &r, nullptr, 0));
    // Copying only the first 2 or 4 bytes of the 32-bit value gives the right pixel because the
    // low byte comes first in memory.
    std::memcpy(r.pBits, &c.keyed, bytes);
    std::memcpy(static_cast<uint8_t*>(r.pBits) + bytes, &c.other, bytes);
    t->UnlockRect(0);
    EXPECT_EQ(c.result, SetTextureColorKey(t, 0xFF00FF00));  // opaque green
    ASSERT_EQ(D3D_OK, t->LockRect(0, &r, nullptr, 0));
    uint32_t first = 0, second = 0;
    std::memcpy(&first, r.pBits, bytes);
    std::memcpy(&second, static_cast<uint8_t*>(r.pBits) + bytes, bytes);
    t->UnlockRect(0);
    // A keyed pixel loses its colour as well as its alpha and becomes 0. After a refusal the
    // texture must be unchanged.
    EXPECT_EQ(c.result == S_OK ? 0u : c.keyed, first);
    EXPECT_EQ(c.other, second);
    t->Release();
  }
}

TEST(D3DHelpers, RecordsCubeViewsAndCamera) {
  D3DMATERIAL9 m;
  InitMaterial(m, 0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_FLOAT_EQ(0.2f, m.Ambient.g);
  EXPECT_FLOAT_EQ(0.4f, m.Diffuse.a);
  EXPECT_FLOAT_EQ(0, m.Power);
  D3DLIGHT9 l;
  // The vector (0, 3, 4) has length 5, so the direction is normalised to (0, 0.6, 0.8), while the
  // position keeps the raw 4.
  InitLight(l, D3DLIGHT_DIRECTIONAL, 0, 3, 4);
  EXPECT_FLOAT_EQ(0.8f, l.Direction.z);
  EXPECT_FLOAT_EQ(4, l.Position.z);
  EXPECT_FLOAT_EQ(1000, l.Range);
  EXPECT_FLOAT_EQ(0, l.Diffuse.a);

  D3DXMATRIX view;
  D3DXVECTOR3 in(0, 0, 1), out;
  // In view space the camera looks along +z. Each face is checked by transforming the axis it
  // should look at and expecting that axis to land on z = 1.
  GetCubeMapViewMatrix(&view, 4);  // +Z: the identity
  D3DXVec3TransformCoord(&out, &in, &view);
  EXPECT_NEAR(1, out.z, 1e-6);
  GetCubeMapViewMatrix(&view, 0);  // +X looks along x
  D3DXVECTOR3 x(1, 0, 0);
  D3DXVec3TransformCoord(&out, &x, &view);
  EXPECT_NEAR(1, out.z, 1e-6);
  GetCubeMapViewMatrix(&view, 2);  // +Y with -Z up
  D3DXVECTOR3 y(0, 1, 0), minusZ(0, 0, -1);
  D3DXVec3TransformCoord(&out, &y, &view);
  EXPECT_NEAR(1, out.z, 1e-6);
  D3DXVec3TransformCoord(&out, &minusZ, &view);
  EXPECT_NEAR(1, out.y, 1e-6);

  SimpleCamera camera;
  EXPECT_NEAR(1, camera.m_Direction.z, 1e-6);
  EXPECT_NEAR(1, camera.m_View._11, 1e-6);
  EXPECT_NEAR(1, camera.m_View._22, 1e-6);
  EXPECT_NEAR(1, camera.m_View._33, 1e-6);
  // A look-at matrix for an eye at z = -5 carries a translation of 5 in _43. The billboard matrix
  // must keep only rotation, so that entry has to be 0.
  camera.SetViewParams(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  EXPECT_FLOAT_EQ(0, camera.m_Billboard._43);
}

TEST(D3DHelpers, ArcBallTurnsWithTheLeftButtonAndMovesWithTheRight) {
  ArcBall ball;
  // In a 200 x 200 window the point (100, 100) is the centre, so the left drag to (150, 100) is
  // purely horizontal. That is why the y axis, and with it _22, stays put.
  ball.SetWindow(200, 200, 1.0f);
  ball.SetTranslationRadius(10);
  EXPECT_FALSE(ball.HandleMouseMessage(nullptr, WM_KEYDOWN, 0, 0));
  EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100)));
  EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 100)));
  EXPECT_TRUE(ball.IsDragging());
  const D3DXMATRIX& r = ball.GetRotationMatrix();
  EXPECT_LT(r._11, 0.99f);  // turned about y
  EXPECT_NEAR(1, r._22, 1e-5);
  EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(150, 100)));
  EXPECT_FALSE(ball.IsDragging());
  EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100)));
  EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(110, 100)));
  EXPECT_FLOAT_EQ(1.0f, ball.GetTranslationMatrix()._41);  // -2 * (100 - 110) * 10 / 200
}

TEST(VideoMemory, AdapterMemoryComesFromTheMatchingCardThroughWmiAndDxDiag) {
  namespace fs = std::filesystem;
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  HMONITOR monitor = MonitorFromWindow(d.window, MONITOR_DEFAULTTOPRIMARY);
  WCHAR id[512];
  ASSERT_EQ(S_OK, GetMonitorDeviceId(monitor, id));
  // The headless display's adapter reports the id of no real card.
  ASSERT_EQ(std::u16string(reinterpret_cast<const char16_t*>(id)), u"PCI\\VEN_0000&DEV_0000");
  struct Card {
    const char* name;
    const char* vendor;
    const char* device;
    const char* vram;  // null: the driver tells none
  };
  // The two query paths have separate expectations because they differ when a matching card states
  // no memory size.
  struct Case {
    const char* what;
    std::vector<Card> cards;
    HRESULT wmi;
    UINT32 wmiBytes;
    HRESULT dxdiag;
    UINT32 dxdiagBytes;
  } cases[] = {
      {"match", {{"card0", "0x8086", "0x3e92", "1"}, {"card1", "0x0000", "0x0000", "268435456"}},
       S_OK, 268435456u, S_OK, 268435456u},
      // 16 GB does not fit the 32-bit figure: its largest value stands for it.
      {"huge", {{"card1", "0x0000", "0x0000", "17163091968"}}, S_OK, 0xFFFFFFFFu, S_OK, 0xFFFFFFFFu},
      // No memory figure: WMI has no AdapterRAM; DxDiag's "n/a" reads as 0 but counts.
      {"no figure", {{"card1", "0x0000", "0x0000", nullptr}}, E_FAIL, 0, S_OK, 0},
      // Connectors of a card are not cards; another adapter is never taken.
      {"no match", {{"card0", "0x1002", "0x6613", "536870912"}, {"card0-DP-1", "0x0000", "0x0000", "1"}},
       E_FAIL, 0, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own tree, so cards written for an earlier case cannot match in a later
    // one.
    std::string root = qmtest::MakeTempDir("drm");
    for (const Card& card : c.cards) {
      fs::create_directories(root + "/" + card.name + "/device");
      std::ofstream(root + "/" + card.name + "/device/vendor") << card.vendor << "\n";
      std::ofstream(root + "/" + card.name + "/device/device") << card.device << "\n";
      // For a null figure the file is left out altogether, not written empty.
      if (card.vram) std::ofstream(root + "/" + card.name + "/device/mem_info_vram_total") << card.vram << "\n";
    }
    QmWmiSetDrmFolder(root.c_str());
    // The value 123 is none of the expected results, so a query that leaves its output untouched
    // is caught, even where 0 is expected.
    UINT32 bytes = 123;
    EXPECT_EQ(c.wmi, GetAdapterRamFromWmi(monitor, &bytes)) << c.what;
    EXPECT_EQ(c.wmiBytes, bytes) << c.what;
    bytes = 123;
    EXPECT_EQ(c.dxdiag, GetAdapterRamFromDxDiag(monitor, &bytes)) << c.what;
    EXPECT_EQ(c.dxdiagBytes, bytes) << c.what;
  }
  // Keeps the last temporary tree from staying in force for later tests.
  QmWmiSetDrmFolder(nullptr);
}

TEST(VideoMemory, UnknownMonitorsReportNoFigure) {
  UINT32 bytes = 123;
  EXPECT_EQ(E_FAIL, GetAdapterRamFromWmi(nullptr, &bytes));
  EXPECT_EQ(0u, bytes);
  bytes = 123;
  EXPECT_EQ(E_FAIL, GetAdapterRamFromDxDiag(nullptr, &bytes));
  EXPECT_EQ(0u, bytes);
  WCHAR id[512];
  EXPECT_EQ(E_FAIL, GetMonitorDeviceId(nullptr, id));
  // The monitor of a real window: a figure only with a result of S_OK.
  qmtext::Device& d = qmtext::Device::Get();
  ASSERT_TRUE(d.ok());
  HMONITOR monitor = MonitorFromWindow(d.window, MONITOR_DEFAULTTOPRIMARY);
  HRESULT hr = GetAdapterRamFromWmi(monitor, &bytes);
  // Whether the real adapter matches a card depends on the machine, so both outcomes pass. Only
  // the pairing of a failure with a figure of 0 is fixed.
  if (FAILED(hr)) {
    EXPECT_EQ(0u, bytes);
  }
  if (SUCCEEDED(GetMonitorDeviceId(monitor, id))) {
    EXPECT_NE(0, id[0]);
  }
}

}  // namespace
