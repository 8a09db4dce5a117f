// What reaches the window: the back buffer flipped once, through the gamma ramp.
#include <gtest/gtest.h>

#include <d3dx9shader.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceHarness.h"

using qmd3dtest::Harness;
using qmd3dtest::ScreenVertex;

namespace {

// The window's pixel at (x, y) counted from its top, as 0xRRGGBB. The
// headless surface keeps what the last Present drew.
uint32_t WindowPixel(int x, int y, int height) {
  // The bytes start at zero and GL leaves them alone when a read fails, so a failed read comes
  // back as black.
  uint8_t p[4] = {};
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  // GL counts rows from the bottom, so the row is mirrored: with a height of 32, y = 0 reads GL
  // row 31 and y = 20 reads row 11.
  glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// The red band sits at the top alone, so an image flipped twice or not at all would show the clear
// colour in row 0. The second half presents the same drawing again through an inverted ramp.
TEST(Present, ImageIsUprightAndGammaApplied) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  h.Quad(0, 0, 32, 2, 0xFFFF0000);  // the top two rows red
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(WindowPixel(3, 0, 32), 0xFF0000u);
  EXPECT_EQ(WindowPixel(3, 20, 32), 0x204060u);

  D3DGAMMARAMP ramp;
  // Ramp entries are 16 bits wide. Multiplying by 257 stretches 0..255 to the full 0..65535, and
  // 255 - i inverts the channel, so 0x20 goes out as 0xDF.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)((255 - i) * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Nothing was drawn since the first Present, so the change comes from the ramp alone: red turns
  // into cyan, and 0x204060 into 0xDFBF9F.
  EXPECT_EQ(WindowPixel(3, 0, 32), 0x00FFFFu);
  EXPECT_EQ(WindowPixel(3, 20, 32), 0xDFBF9Fu);
  // The identity ramp goes back, or later Presents on this device would still come out inverted.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(i * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

TEST(Present, SourceAndDestinationRectangles) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // This Present turns the window black first, so green found below must have come from the
  // Present with rectangles.
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  h.Quad(16, 16, 32, 32, 0xFF00FF00);  // bottom-right quarter green
  // Right and bottom edges are exclusive. The 16x16 source shrinks into pixels 0..7 both ways,
  // which makes (7, 7) the last pixel of the destination.
  RECT src{16, 16, 32, 32}, dst{0, 0, 8, 8};
  ASSERT_EQ(d->Present(&src, &dst, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(WindowPixel(1, 1, 32), 0x00FF00u);
  EXPECT_EQ(WindowPixel(7, 7, 32), 0x00FF00u);
}

// The window's whole image, rows from the top, as 0xRRGGBB.
std::vector<uint32_t> WindowImage(int width, int height) {
  // With four bytes per pixel a row's length is a multiple of four, so GL's default pack alignment
  // adds no padding and the rows lie back to back.
  std::vector<uint8_t> p((size_t)width * height * 4);
  GLint bound = 0;
  // The read binding is saved and put back around the read, so code that relies on the current
  // read framebuffer doesn't end up reading the window.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)bound);
  std::vector<uint32_t> out((size_t)width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Flips the rows while unpacking: in a 32x32 image, output row 0 is taken from GL row 31,
      // which starts at byte 31 * 32 * 4 = 3968.
      const uint8_t* q = &p[((size_t)(height - 1 - y) * width + x) * 4];
      out[(size_t)y * width + x] = (uint32_t)q[0] << 16 | (uint32_t)q[1] << 8 | q[2];
    }
  return out;
}

// Surfaces carry an alpha byte that WindowImage leaves at zero. Masking it off lets both kinds of
// image be compared with a plain ==.
std::vector<uint32_t> Rgb(std::vector<uint32_t> v) {
  for (uint32_t& p : v) p &= 0xFFFFFF;
  return v;
}

// The members follow the order the vertex format prescribes, position and then colour, and sizeof
// gives the stride of the draws, so a new member would need a matching format flag.
struct ClipVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE with identity matrices: clip space
  float x, y, z;
  D3DCOLOR color;
};

// What one frame leaves: the back buffer read back, a copy of it made with
// StretchRect, the window after Present and after presenting it again, and
// the front buffer.
struct Frame {
  // Each image is 32x32 as 0xRRGGBB with the top row first, so any two can be compared directly.
  // An image whose read failed stays empty or short and fails that comparison.
  std::vector<uint32_t> back, copy, shown, again, front;
};

// Coordinates count from the top left corner. The colour is what the window shows after the gamma
// ramp, and the comparison allows a distance of one for rounding.
struct Probe {
  int x, y;
  uint32_t rgb;  // in the window
};

// The function draws between BeginScene and EndScene on a target already cleared to 0x102030 with
// lighting off. It is a plain function pointer, so the lambdas can't capture. Give exactly three
// probes: a missing one would be zero-filled and demand black at (0, 0).
struct DirectCase {
  const char* name;
  void (*draw)(IDirect3DDevice9* d);
  Probe probes[3];
};

// One frame of `c`, drawn with the automatic depth buffer (the back buffer
// then lives in the window) or with a depth buffer of its own (which keeps
// it in its texture, presented by a pass).
Frame DrawFrame(Harness& h, const DirectCase& c, bool ownDepth) {
  IDirect3DDevice9* d = h.device;
  h.ResetToDefaults();
  IDirect3DSurface9* depth = nullptr;
  if (ownDepth) {
    EXPECT_EQ(d->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    d->SetDepthStencilSurface(depth);
  }
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // 0x102030 is the background the probes expect where nothing was drawn. Depth goes to 1.0, so
  // quads at 0.3 or 0.6 pass the first depth test.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
  d->BeginScene();
  c.draw(d);
  d->EndScene();
  Frame f;
  // Read before Present, so this is the frame as drawn, without the ramp the window applies.
  f.back = Rgb(h.Read());
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(d->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr), D3D_OK);
  // Both surfaces are 32x32 and the filter is point, so this is a one-to-one copy that has to
  // match the back buffer exactly.
  EXPECT_EQ(d->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_POINT), D3D_OK);
  f.copy = Rgb(h.Read(copy));
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  f.shown = WindowImage(32, 32);
  // Nothing is drawn in between: presenting a second time must show the same picture, neither
  // flipped again nor put through the ramp twice.
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  f.again = WindowImage(32, 32);
  IDirect3DSurface9* front = nullptr;
  // GetFrontBufferData takes an A8R8G8B8 surface in system memory, whatever the format of the back
  // buffer.
  EXPECT_EQ(d->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
  EXPECT_EQ(d->GetFrontBufferData(0, front), D3D_OK);
  D3DLOCKED_RECT lr;
  if (front->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    // Pitch is in bytes and the pointer steps in pixels, hence the division by four: with a pitch
    // of 128, row 2 starts at pixel 64.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        f.front.push_back(static_cast<const uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] & 0xFFFFFF);
    front->UnlockRect();
  }
  front->Release();
  copy->Release();
  back->Release();
  // The device keeps its own reference to a bound depth surface, so this gives up just the one
  // from the creation.
  if (depth) depth->Release();
  D3DGAMMARAMP ramp;
  // A case may have set its own ramp while drawing. The identity ramp returns only after the
  // window was captured, so the next frame starts without it.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(i * 257);
  d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  return f;
}

// The corners go out in the order given, so the caller decides the winding, which the culling case
// depends on.
void Tri(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, float x2, float y2, D3DCOLOR c) {
  ScreenVertex v[3] = {{x0, y0, 0.5f, 1, c}, {x1, y1, 0.5f, 1, c}, {x2, y2, 0.5f, 1, c}};
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
}

// The strip runs top left, top right, bottom left, bottom right, so its first triangle is
// clockwise and survives the default culling. Right and bottom edges are exclusive: 2 to 20 covers
// pixels 2..19.
void ScreenQuad(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c, float z) {
  ScreenVertex v[4] = {{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x0, y1, z, 1, c}, {x1, y1, z, 1, c}};
  d->SetFVF(qmd3dtest::kScreenFvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
}

// A probe that expects 0x102030 checks a pixel the draws must leave alone. The others sit where a
// flipped or shifted image would show another colour.
const DirectCase kDirectCases[] = {
    {"depth-tested quads",
     [](IDirect3DDevice9* d) {
       ScreenQuad(d, 2, 2, 20, 20, 0xFFFF0000, 0.3f);
       ScreenQuad(d, 10, 10, 30, 30, 0xFF00FF00, 0.6f);  // behind the first where they overlap
     },
     {{15, 15, 0xFF0000}, {25, 25, 0x00FF00}, {1, 1, 0x102030}}},
    {"gamma ramp",
     [](IDirect3DDevice9* d) {
       // The quad fills rows 0..15 and the ramp inverts what the window shows: 0x204060 becomes
       // 0xDFBF9F, and the background 0x102030 below it becomes 0xEFDFCF. The back buffer keeps
       // the colours as drawn.
       ScreenQuad(d, 0, 0, 32, 16, 0xFF204060, 0.5f);
       D3DGAMMARAMP ramp;
       for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)((255 - i) * 257);
       d->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
     },
     {{3, 3, 0xDFBF9F}, {3, 20, 0xEFDFCF}, {31, 15, 0xDFBF9F}}},
    {"viewport and scissor rectangle",
     [](IDirect3DDevice9* d) {
       // The viewport spans x 4..23 and y 6..15. The scissor set later leaves x 8..23 and y 7..11
       // for the draw, so (10, 8) is blue, while (5, 7) keeps the green of the clear.
       D3DVIEWPORT9 vp{4, 6, 20, 10, 0.0f, 1.0f};
       d->SetViewport(&vp);
       d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);  // the viewport only
       RECT scissor{8, 7, 30, 12};
       // The scissor comes after the clear; enabled earlier, it would have narrowed the clear as
       // well and (5, 7) would not be green.
       d->SetScissorRect(&scissor);
       d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
       // Transformed vertices over the whole viewport.
       ClipVertex v[4] = {{-1, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {-1, -1, 0.5f, 0xFF0000FF},
                          {1, -1, 0.5f, 0xFF0000FF}};
       d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
       d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ClipVertex));
     },
     {{10, 8, 0x0000FF}, {5, 7, 0x00FF00}, {2, 2, 0x102030}}},
    {"culling by screen winding",
     [](IDirect3DDevice9* d) {
       Tri(d, 0, 0, 14, 0, 0, 14, 0xFFFF0000);      // clockwise: drawn
       Tri(d, 18, 0, 18, 14, 32, 0, 0xFF00FF00);    // counter-clockwise: culled
       d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
       Tri(d, 0, 18, 0, 32, 14, 18, 0xFF0000FF);    // counter-clockwise, now drawn
     },
     {{2, 2, 0xFF0000}, {20, 2, 0x102030}, {2, 20, 0x0000FF}}},
    {"point sprite",
     [](IDirect3DDevice9* d) {
       IDirect3DTexture9* tex = nullptr;
       d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
       D3DLOCKED_RECT lr;
       const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // red green / blue white
       tex->LockRect(0, &lr, nullptr, 0);
       // Copies row by row, as the pitch may be larger than the 8 bytes that two texels take.
       for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
       tex->UnlockRect(0);
       d->SetTexture(0, tex);
       // Point filtering gives each texel a flat 4x4 block of the 8-pixel sprite, so the probes
       // find pure colours. Red over blue on the left shows that the sprite isn't upside down.
       d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
       d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
       d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
       d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
       const float size = 8.0f;
       // Render states are DWORDs, so the float travels as its bit pattern and not as the number
       // 8.
       d->SetRenderState(D3DRS_POINTSIZE, *reinterpret_cast<const DWORD*>(&size));
       ClipVertex point{0, 0, 0.5f, 0xFFFFFFFF};  // the centre: pixels 12..19
       d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
       d->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(ClipVertex));
       // A bound texture is held by the device; unbinding first lets the Release below drop the
       // last reference.
       d->SetTexture(0, nullptr);
       tex->Release();
     },
     {{13, 13, 0xFF0000}, {13, 18, 0x0000FF}, {18, 18, 0xFFFFFF}}},
    {"a fill through the texture between draws",
     [](IDirect3DDevice9* d) {
       ScreenQuad(d, 0, 0, 16, 32, 0xFFFF0000, 0.5f);
       IDirect3DSurface9* back = nullptr;
       d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
       // The fill covers pixels 8..23, over part of the red quad, and the blue quad then covers
       // its columns from 20 on. (18, 18) lies outside both quads, so its green can come from the
       // fill alone.
       RECT r{8, 8, 24, 24};
       d->ColorFill(back, &r, 0xFF00FF00);
       back->Release();
       ScreenQuad(d, 20, 0, 32, 32, 0xFF0000FF, 0.5f);
     },
     {{4, 4, 0xFF0000}, {18, 18, 0x00FF00}, {26, 4, 0x0000FF}}},
    {"pixel position input",
     [](IDirect3DDevice9* d) {
       // The shader turns the pixel position into colour: x = 16 gives 16 / 32 = 0.5, about 0x80
       // in red, and y = 28 gives 0.875, about 0xE0 in green. Counting y from the bottom would
       // darken that second probe.
       const std::string text = "float4 main(float2 p : VPOS) : COLOR { return float4(p.x / 32.0, p.y / 32.0, 0, 1); }";
       ID3DXBuffer* code = nullptr;
       // A failed ASSERT leaves just this lambda; DrawFrame goes on to EndScene and the readbacks.
       ASSERT_EQ(D3DXCompileShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, "main", "ps_3_0", 0, &code,
                                   nullptr, nullptr),
                 D3D_OK);
       IDirect3DPixelShader9* ps = nullptr;
       d->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps);
       code->Release();
       d->SetPixelShader(ps);
       ScreenQuad(d, 0, 0, 32, 32, 0xFFFFFFFF, 0.5f);
       d->SetPixelShader(nullptr);
       ps->Release();
     },
     {{16, 0, 0x800000}, {0, 28, 0x00E000}, {8, 8, 0x404000}}},
};

// Drawn into the window or into the back buffer's texture, a frame looks the
// same everywhere: back buffer, copies of it, window, front buffer.
TEST(Present, TheWindowShowsWhatTheBackBufferTextureWouldHave) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  for (const DirectCase& c : kDirectCases) {
    SCOPED_TRACE(c.name);
    const Frame direct = DrawFrame(h, c, false);
    const Frame copied = DrawFrame(h, c, true);
    // The probes index this image directly, so its size is checked first.
    ASSERT_EQ(direct.shown.size(), 32u * 32u);
    // The probes look at the direct frame alone. The exact comparison of the two windows below
    // extends them to the frame with its own depth buffer.
    for (const Probe& p : c.probes)
      EXPECT_LE(qmd3dtest::ColorDistance(direct.shown[p.y * 32 + p.x], p.rgb), 1)
          << std::hex << direct.shown[p.y * 32 + p.x] << " at " << std::dec << p.x << "," << p.y;
    EXPECT_EQ(direct.back, copied.back);
    EXPECT_EQ(direct.copy, copied.copy);
    EXPECT_EQ(direct.copy, direct.back);
    EXPECT_EQ(direct.shown, copied.shown);
    EXPECT_EQ(direct.again, direct.shown);
    EXPECT_EQ(copied.again, copied.shown);
    EXPECT_EQ(direct.front, direct.back);  // the gamma ramp is the screen's, not the front buffer's
    EXPECT_EQ(copied.front, copied.back);
  }
  h.ResetToDefaults();
}

// Present parameters Direct3D refuses are refused by CreateDevice, Reset
// and CreateAdditionalSwapChain alike.
TEST(Present, InvalidSwapEffectsCountsAndIntervalsAreRefused) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // Each row has one bad field and two valid ones. The effects 0, 4 and 0x40 lie outside discard,
  // flip and copy, which are 1 to 3, and the count is one above the maximum of 3.
  struct Case { D3DSWAPEFFECT effect; UINT count; UINT interval; } cases[] = {
      {(D3DSWAPEFFECT)0, 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {(D3DSWAPEFFECT)4, 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {(D3DSWAPEFFECT)0x40, 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {D3DSWAPEFFECT_DISCARD, D3DPRESENT_BACK_BUFFERS_MAX + 1, D3DPRESENT_INTERVAL_IMMEDIATE},
      {D3DSWAPEFFECT_DISCARD, 1, D3DPRESENT_INTERVAL_TWO},
      {D3DSWAPEFFECT_DISCARD, 1, D3DPRESENT_INTERVAL_FOUR},
      {D3DSWAPEFFECT_DISCARD, 1, 0x12345},
  };
  for (const Case& c : cases) {
    // Starts from the harness's own parameters, so a refusal can be put down to the fields changed
    // here.
    D3DPRESENT_PARAMETERS pp = h.pp;
    pp.SwapEffect = c.effect;
    pp.BackBufferCount = c.count;
    pp.PresentationInterval = c.interval;
    const std::string what = "effect " + std::to_string(c.effect) + " count " + std::to_string(c.count) +
                             " interval " + std::to_string(c.interval);
    // The structure is both input and output for these calls, so each gets a fresh copy and can't
    // see values written back by the one before.
    D3DPRESENT_PARAMETERS copy = pp;
    IDirect3DSwapChain9* chain = nullptr;
    EXPECT_EQ(d->CreateAdditionalSwapChain(&copy, &chain), D3DERR_INVALIDCALL) << what;
    copy = pp;
    EXPECT_EQ(d->Reset(&copy), D3DERR_INVALIDCALL) << what;
    copy = pp;
    IDirect3DDevice9* other = nullptr;
    EXPECT_EQ(h.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, h.window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &copy, &other),
              D3DERR_INVALIDCALL)
        << what;
    // Should a device be created after all, it is released here and doesn't linger into the next
    // case.
    if (other) other->Release();
  }
  // The device still works after the refused Reset.
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  h.ResetToDefaults();
}

// A chain without a window of its own presents to the focus window and says
// so; no back-buffer count reads back as one.
TEST(Present, ChainWithoutAWindowUsesTheFocusWindow) {
  Harness& h = Harness::Get();
  ASSERT_TRUE(h.ok());
  IDirect3DDevice9* d = h.device;
  // The zeroed structure has no device window and a back-buffer count of 0, the two values the
  // chain must fill in.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferWidth = pp.BackBufferHeight = 8;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(d->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  D3DPRESENT_PARAMETERS got{};
  ASSERT_EQ(chain->GetPresentParameters(&got), D3D_OK);
  EXPECT_EQ(got.hDeviceWindow, h.window);
  EXPECT_EQ(got.BackBufferCount, 1u);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  chain->Release();
  // The device's own chain as well.
  ASSERT_EQ(d->GetSwapChain(0, &chain), D3D_OK);
  ASSERT_EQ(chain->GetPresentParameters(&got), D3D_OK);
  EXPECT_EQ(got.hDeviceWindow, h.window);
  EXPECT_EQ(got.BackBufferCount, 1u);
  chain->Release();
}

}  // namespace
