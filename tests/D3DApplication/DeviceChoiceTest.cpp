// Adapter enumeration and device creation against a fake IDirect3D9: mode
// filtering, de-duplication, order and cap, the depth-format order, the
// multisample mapping and the fallback chain with its log lines. Devices
// that the fake lets through are real headless ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "TestHome.h"
#include "Utils/Log.h"

namespace {

// Answers the enumeration queries from public fields that a test fills before handing the object
// to the app. Device requests are recorded, then either failed from a script or passed on to a
// real Direct3D object. It lives on the test's stack, so each test sets m_pD3D back to null before
// the app goes away.
class FakeD3D : public IDirect3D9 {
 public:
  FakeD3D() : real_(Direct3DCreate9(D3D_SDK_VERSION)) {}
  ~FakeD3D() {
    if (real_) real_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // owned by the test
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return adapters; }
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    *id = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(id->Description, sizeof id->Description, "Fake adapter %u", a);
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY%u", a + 1);
    return D3D_OK;
  }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT, D3DFORMAT f) override {
    // Counts the same subset that EnumAdapterModes indexes, so indexes 0 to count - 1 are valid
    // for a format and the next one fails.
    return (UINT)std::count_if(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == f; });
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT, D3DFORMAT f, UINT i, D3DDISPLAYMODE* out) override {
    // The index is decremented only when the format matches, because && stops early otherwise.
    // Asking for R5G6B5 with i = 1 skips the first R5G6B5 entry, which takes i to 0, and returns
    // the second.
    for (const auto& m : modes)
      if (m.Format == f && i-- == 0) return *out = m, D3D_OK;
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* m) override {
    *m = desktop;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT f, D3DFORMAT, BOOL) override {
    // The test is on the display format alone. The back buffer format and the windowed flag are
    // ignored, so refusing the desktop's format also rules out windowed use.
    return std::find(refusedFormats.begin(), refusedFormats.end(), f) == refusedFormats.end() ? D3D_OK
                                                                                              : D3DERR_NOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                                              D3DFORMAT check) override {
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
      // Recorded before the answer is known, so refused candidates appear in depthAsked too, in
      // the order they were asked.
      depthAsked.push_back(check);
      return std::find(depthFormats.begin(), depthFormats.end(), check) != depthFormats.end() ? D3D_OK
                                                                                             : D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                                       DWORD* levels) override {
    // Every sample type is accepted; only the number of quality levels varies between tests. The
    // pointer is optional in this call, hence the check.
    if (levels) *levels = qualityLevels;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override {
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    caps->DevCaps = hwTransform ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0;
    caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps->NumberOfAdaptersInGroup = 1;
    return D3D_OK;
  }
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT a, D3DDEVTYPE t, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                         IDirect3DDevice9** out) override {
    // Recorded before the scripted failures are looked at, so asked counts failed attempts too.
    // Two failures followed by a success leave three entries.
    asked.push_back(*pp);
    if (!failures.empty()) {
      // Each call uses up one scripted result from the front. Once the list is empty, requests go
      // through to the real object.
      HRESULT hr = failures.front();
      failures.erase(failures.begin());
      return hr;
    }
    // A real device that the headless stand-in can make of the request.
    D3DPRESENT_PARAMETERS real = *pp;
    // Only the copy is changed. The entry in asked keeps the app's own full-screen, format, swap
    // and multisample choices, and those are what the tests compare.
    real.Windowed = TRUE;
    real.BackBufferFormat = D3DFMT_X8R8G8B8;
    real.SwapEffect = D3DSWAPEFFECT_DISCARD;
    real.MultiSampleType = D3DMULTISAMPLE_NONE;
    real.MultiSampleQuality = 0;
    real.EnableAutoDepthStencil = FALSE;
    // The adapter-group flag is masked out because with it Direct3D reads an array of present
    // parameters, one for each head, and real is a single structure.
    return real_->CreateDevice(a, t, focus, flags & ~(DWORD)D3DCREATE_ADAPTERGROUP_DEVICE, &real, out);
  }

  UINT adapters = 1;
  // The mode enumeration is expected to pick as current when the list contains it, and whose
  // format decides whether windowed use is possible.
  D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;
  std::vector<D3DFORMAT> refusedFormats, depthFormats{D3DFMT_D24S8, D3DFMT_D16}, depthAsked;
  std::vector<HRESULT> failures;
  std::vector<D3DPRESENT_PARAMETERS> asked;
  // Quality values run from 0 to one less than this, so 4 allows 0 to 3.
  DWORD qualityLevels = 4;
  bool hwTransform = true;

 private:
  IDirect3D9* real_;
  ULONG refs_ = 1;
};

struct App : CD3DApplication {
  App() : CD3DApplication("") {}
  HRESULT ConfirmDevice(D3DCAPS9*, DWORD behavior, D3DFORMAT) override {
    // Only a behavior exactly equal to hardware vertex processing is refused. Any other value
    // passes, which leaves enumeration a way to accept the adapter.
    return refuseHardware && behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING ? E_FAIL : S_OK;
  }
  bool refuseHardware = false;
};

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The window the framework would have made: 400x300, set up as Create does.
void GiveWindow(App& app) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "QmDeviceChoiceTest";
  // The class stays registered for the life of the process, so later calls fail here. The result
  // is ignored because CreateWindowExA then finds the class from the first call.
  RegisterClassA(&wc);
  app.m_hWnd = CreateWindowExA(0, wc.lpszClassName, "t", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                               nullptr);
  app.m_hWndFocus = app.m_hWnd;
  // A WS_POPUP window has no frame, so the client rectangle is the full 400x300.
  GetClientRect(app.m_hWnd, &app.m_rcWindowClient);
}

std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    // Cuts the prefix at the first separator only, so a later " - " in the message survives.
    // Spaces after the separator are kept as well, which the indented "Trying" lines depend on. A
    // line without a separator is returned whole.
    size_t dash = l.find(" - ");
    lines.push_back(dash == std::string::npos ? l : l.substr(dash + 3));
  }
  return lines;
}

D3DDISPLAYMODE Mode(UINT w, UINT h, UINT hz, D3DFORMAT f) { return D3DDISPLAYMODE{w, h, hz, f}; }

}  // namespace

// Five of the eight modes survive. 320x240 and 640x400 are dropped while 640x480 stays, and the 75
// Hz entry folds into the 60 Hz one of the same size and format. The rest sort by size, with
// R5G6B5 ahead of X8R8G8B8 at equal size.
TEST(DeviceChoice, ModesAreFilteredDeduplicatedAndSorted) {
  FakeD3D d3d;
  d3d.modes = {Mode(800, 600, 60, D3DFMT_X8R8G8B8),  Mode(800, 600, 75, D3DFMT_X8R8G8B8),
               Mode(640, 400, 60, D3DFMT_X8R8G8B8),  Mode(320, 240, 60, D3DFMT_R5G6B5),
               Mode(1024, 768, 60, D3DFMT_R5G6B5),  Mode(640, 480, 60, D3DFMT_X8R8G8B8),
               Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_R5G6B5)};
  App app;
  app.m_pD3D = &d3d;
  ASSERT_EQ(app.EnumerateAdapters(), S_OK);
  const auto& dev = app.m_Adapters[0].devices[0];
  const struct {
    UINT w, h;
    D3DFORMAT f;
  } want[] = {{640, 480, D3DFMT_X8R8G8B8},
              {800, 600, D3DFMT_R5G6B5},
              {800, 600, D3DFMT_X8R8G8B8},
              {1024, 768, D3DFMT_R5G6B5},
              {1024, 768, D3DFMT_X8R8G8B8}};
  // A fatal check, since the loop below indexes the table by the length of want.
  ASSERT_EQ(dev.dwNumModes, std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(dev.modes[i].Width, want[i].w) << i;
    EXPECT_EQ(dev.modes[i].Height, want[i].h) << i;
    EXPECT_EQ(dev.modes[i].Format, want[i].f) << i;
    EXPECT_EQ(dev.modes[i].dwBehavior, (DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(dev.modes[i].DepthStencilFormat, D3DFMT_D24S8);
  }
  EXPECT_TRUE(dev.bCanDoWindowed);
  // Index 4 is 1024x768 in X8R8G8B8, equal to the fake's desktop in size and format.
  EXPECT_EQ(dev.dwCurrentMode, 4u) << "the desktop's mode";
  EXPECT_TRUE(app.m_bWindowed);
  app.m_pD3D = nullptr;
}

TEST(DeviceChoice, ModeTableHoldsAtMost150) {
  FakeD3D d3d;
  // 200 distinct widths, 640 to 839, so de-duplication cannot bring the count under the cap.
  for (UINT w = 640; w < 640 + 200; ++w) d3d.modes.push_back(Mode(w, 480, 60, D3DFMT_X8R8G8B8));
  App app;
  app.m_pD3D = &d3d;
  ASSERT_EQ(app.EnumerateAdapters(), S_OK);
  const auto& dev = app.m_Adapters[0].devices[0];
  EXPECT_EQ(dev.dwNumModes, 150u);
  // Width 789 in the last slot means that the 50 modes from 790 up are the ones left out.
  EXPECT_EQ(dev.modes[149].Width, 640u + 149);
  app.m_pD3D = nullptr;
}

TEST(DeviceChoice, RefusedFormatsAndSoftwareVertexProcessing) {
  FakeD3D d3d;
  d3d.modes = {Mode(800, 600, 60, D3DFMT_R5G6B5), Mode(800, 600, 60, D3DFMT_X8R8G8B8)};
  d3d.refusedFormats = {D3DFMT_X8R8G8B8};  // the desktop format: no windowed device
  App app;
  // The fake's caps still report hardware transform, so it is ConfirmDevice's refusal that pushes
  // the choice to software vertex processing.
  app.refuseHardware = true;
  app.m_pD3D = &d3d;
  ASSERT_EQ(app.EnumerateAdapters(), S_OK);
  const auto& dev = app.m_Adapters[0].devices[0];
  ASSERT_EQ(dev.dwNumModes, 1u);
  EXPECT_EQ(dev.modes[0].Format, D3DFMT_R5G6B5);
  EXPECT_EQ(dev.modes[0].dwBehavior, (DWORD)D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  EXPECT_FALSE(dev.bCanDoWindowed);

  FakeD3D none;
  // The only listed mode is smaller than 640x480 and gets filtered out. The fake's 1024x768
  // desktop does not count as a mode by itself, so the adapter ends up with none.
  none.modes = {Mode(512, 384, 60, D3DFMT_X8R8G8B8)};
  App empty;
  empty.m_pD3D = &none;
  EXPECT_EQ(empty.EnumerateAdapters(), D3DAPPERR_NOCOMPATIBLEDEVICES);
  empty.m_pD3D = nullptr;
  app.m_pD3D = nullptr;
}

// Candidates below the minimum depth or stencil bits must be skipped without a query. With 24 and
// 4 bits, D32 and D24X8 have no stencil, so D24S8 is asked first and, being unsupported, is
// followed by D24X4S4. With 16 and 0 bits, D15S1 is never asked although the fake supports it.
TEST(DeviceChoice, DepthFormatsAreTriedInOrder) {
  const struct {
    DWORD minDepth, minStencil;
    std::vector<D3DFORMAT> supported;
    bool found;
    D3DFORMAT chosen;
    std::vector<D3DFORMAT> asked;
  } cases[] = {
      {16, 0, {D3DFMT_D16, D3DFMT_D24S8}, true, D3DFMT_D24S8,
       {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8}},
      {16, 0, {D3DFMT_D15S1}, false, D3DFMT_UNKNOWN,
       {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}},
      {24, 4, {D3DFMT_D16, D3DFMT_D24X4S4}, true, D3DFMT_D24X4S4, {D3DFMT_D24S8, D3DFMT_D24X4S4}},
      {15, 1, {D3DFMT_D15S1}, true, D3DFMT_D15S1, {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1}},
  };
  for (const auto& c : cases) {
    FakeD3D d3d;
    d3d.depthFormats = c.supported;
    App app;
    app.m_pD3D = &d3d;
    app.m_dwMinDepthBits = c.minDepth;
    app.m_dwMinStencilBits = c.minStencil;
    // The case that finds nothing expects this to read D3DFMT_UNKNOWN afterwards.
    D3DFORMAT got = D3DFMT_UNKNOWN;
    EXPECT_EQ(app.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &got), c.found);
    EXPECT_EQ(got, c.chosen);
    // Compares the whole list, so both the order and the stop at the first supported format are
    // checked. In the first case D16 is supported but never reached.
    EXPECT_EQ(d3d.depthAsked, c.asked);
    app.m_pD3D = nullptr;
  }
}

// Mode 0 gives no multisampling at any level. In mode 2 the level picks the sample count: 1, 2 and
// 5 give 2, 4 and 8 samples, while 0 and -1 give none. In mode 1 the level becomes the quality,
// capped at levels - 1, so 9 with 4 levels becomes 3.
TEST(DeviceChoice, MultisampleMapping) {
  const struct {
    int mode, level;
    DWORD levels;
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
  } cases[] = {
      {0, 3, 4, D3DMULTISAMPLE_NONE, 0},        {2, 0, 4, D3DMULTISAMPLE_NONE, 0},
      {2, 1, 4, D3DMULTISAMPLE_2_SAMPLES, 0},   {2, 2, 4, D3DMULTISAMPLE_4_SAMPLES, 0},
      {2, 5, 4, D3DMULTISAMPLE_8_SAMPLES, 0},   {2, -1, 4, D3DMULTISAMPLE_NONE, 0},
      {1, 2, 4, D3DMULTISAMPLE_NONMASKABLE, 2}, {1, 9, 4, D3DMULTISAMPLE_NONMASKABLE, 3},
      {1, 2, 0, D3DMULTISAMPLE_NONMASKABLE, 2},  // no levels reported: the request stays
  };
  for (const auto& c : cases) {
    FakeD3D d3d;
    d3d.modes = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8)};
    d3d.qualityLevels = c.levels;
    d3d.failures = {D3DERR_DEVICELOST};  // stop right after the first request
    App app;
    app.m_pD3D = &d3d;
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    GiveWindow(app);
    app.m_nAntialiasingMode = c.mode;
    app.m_nAntialiasingLevel = c.level;
    EXPECT_EQ(app.InitializeDevice(), D3DERR_DEVICELOST);
    // A lost device is not retried, so there is exactly one request to inspect and no device to
    // clean up.
    ASSERT_EQ(d3d.asked.size(), 1u);
    EXPECT_EQ(d3d.asked[0].MultiSampleType, c.type) << c.mode << "/" << c.level;
    EXPECT_EQ(d3d.asked[0].MultiSampleQuality, c.quality) << c.mode << "/" << c.level;
    DestroyWindow(app.m_hWnd);
    app.m_pD3D = nullptr;
  }
}

// The chain goes from the chosen mode to windowed, then to 640x480x16, then gives up. A start in
// windowed mode goes straight to 640x480x16. A lost device ends the chain at whichever attempt
// reports it, without a "Trying" line.
TEST(DeviceChoice, FallbackChainLogsEveryAttempt) {
  const std::string log = qmtest::MakeTempDir("fallback") + "/fallback.log";
  ASSERT_TRUE(OpenLogFile(log.c_str()));
  const struct {
    std::vector<HRESULT> failures;
    BOOL windowed;
    HRESULT result;
    size_t attempts;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, FALSE, S_OK, 1, {}},
      {{D3DERR_NOTAVAILABLE}, FALSE, S_OK, 2,
       {"ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in windowed mode"}},
      {{D3DERR_NOTAVAILABLE, D3DERR_INVALIDCALL}, FALSE, S_OK, 3,
       {"ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in windowed mode",
        "ERROR: Failed to create device D3DERR_INVALIDCALL", "       Trying to create device in 640x480x16 mode"}},
      {{D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3DERR_OUTOFVIDEOMEMORY}, FALSE, D3DERR_OUTOFVIDEOMEMORY, 3,
       {"ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in windowed mode",
        "ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in 640x480x16 mode",
        "Can't CreateDevice: D3DERR_OUTOFVIDEOMEMORY!"}},
      {{D3DERR_NOTAVAILABLE}, TRUE, S_OK, 2,
       {"ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in 640x480x16 mode"}},
      {{D3DERR_DEVICELOST}, FALSE, D3DERR_DEVICELOST, 1, {"Can't CreateDevice: D3DERR_DEVICELOST!"}},
      {{D3DERR_NOTAVAILABLE, D3DERR_DEVICELOST}, FALSE, D3DERR_DEVICELOST, 2,
       {"ERROR: Failed to create device D3DERR_NOTAVAILABLE", "       Trying to create device in windowed mode",
        "Can't CreateDevice: D3DERR_DEVICELOST!"}},
  };
  for (const auto& c : cases) {
    FakeD3D d3d;
    // The 16-bit 640x480 mode sorts to index 0 and is the target of the last fallback. The other
    // mode equals the desktop and is the starting choice.
    d3d.modes = {Mode(640, 480, 60, D3DFMT_R5G6B5), Mode(1024, 768, 60, D3DFMT_X8R8G8B8)};
    d3d.failures = c.failures;
    App app;
    app.m_pD3D = &d3d;
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    GiveWindow(app);
    // Set after EnumerateAdapters, which turns windowed mode on itself when the desktop format
    // allows it.
    app.m_bWindowed = c.windowed;
    // All cases write to one log file, so only lines from this count onward belong to the current
    // case.
    size_t before = LogLines(log).size();
    EXPECT_EQ(app.InitializeDevice(), c.result);
    EXPECT_EQ(d3d.asked.size(), c.attempts);
    std::vector<std::string> lines = LogLines(log);
    std::vector<std::string> chain;
    // Keeps just the lines that begin with one of the three prefixes; anything else the app logs
    // during creation is not part of the comparison.
    for (size_t i = before; i < lines.size(); ++i)
      if (lines[i].rfind("ERROR", 0) == 0 || lines[i].rfind("       Trying", 0) == 0 ||
          lines[i].rfind("Can't", 0) == 0)
        chain.push_back(lines[i]);
    EXPECT_EQ(chain, c.lines) << c.failures.size() << " failures";
    // Success on the third attempt means that both the chosen mode and windowed mode failed, so
    // the last request must be the 640x480x16 one.
    if (c.attempts >= 3 && c.result == S_OK) {
      const D3DPRESENT_PARAMETERS& last = d3d.asked.back();
      EXPECT_EQ(last.BackBufferWidth, 640u);
      EXPECT_EQ(last.BackBufferHeight, 480u);
      EXPECT_EQ(last.BackBufferFormat, D3DFMT_R5G6B5);
      EXPECT_EQ(last.SwapEffect, D3DSWAPEFFECT_COPY);
      EXPECT_EQ(app.m_Adapters[0].devices[0].dwCurrentMode, 0u) << "the 640x480x16 mode";
    }
    if (c.result == S_OK) {
      EXPECT_TRUE(app.m_bActive);
      EXPECT_NE(app.m_pd3dDevice, nullptr);
      // Runs while the window and the fake still exist, since the device was created for that
      // window.
      app.Cleanup();
    }
    app.m_pD3D = nullptr;
    DestroyWindow(app.m_hWnd);
  }
}
