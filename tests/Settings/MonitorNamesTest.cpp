// The monitor list's names on a private X server: a monitor's EDID (the RandR
// output property "EDID", here a made-up one) gives its model id in the
// monitor's device id and its name through the WMI monitor ids; without an
// EDID name the device string stands.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FakeDirect3D.h"
#include "MonitorNames.h"
#include "PrivateXServer.h"
#include "SettingsDlg.h"

namespace {
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(760)));

// 128 bytes: maker "BRW", product 0x1234, a range descriptor and, when
// `name` is given, a name descriptor.
std::vector<uint8_t> FakeEdid(const char* name, bool goodChecksum = true) {
  std::vector<uint8_t> e(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(e.data(), header, 8);
  const unsigned maker = (2u << 10) | (18u << 5) | 23u;  // B R W
  e[8] = static_cast<uint8_t>(maker >> 8);
  e[9] = static_cast<uint8_t>(maker);
  e[10] = 0x34;
  e[11] = 0x12;
  e[18] = 1;
  e[19] = 4;
  e[57] = 0xFD;  // range limits
  if (name) {
    e[75] = 0xFC;
    size_t i = 0;
    for (; name[i] && i < 13; ++i) e[77 + i] = static_cast<uint8_t>(name[i]);
    if (i < 13) e[77 + i++] = 0x0A;
    for (; i < 13; ++i) e[77 + i] = ' ';
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + e[i]);
  e[127] = static_cast<uint8_t>(256 - sum + (goodChecksum ? 0 : 1));
  return e;
}

// Sets (or, with null, removes) the EDID of the server's first output.
bool SetEdid(const std::vector<uint8_t>* edid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  bool ok = res && res->noutput > 0;
  if (ok) {
    Atom property = XInternAtom(d, "EDID", False);
    if (edid)
      XRRChangeOutputProperty(d, res->outputs[0], property, XA_INTEGER, 8, PropModeReplace, edid->data(),
                              static_cast<int>(edid->size()));
    else
      XRRDeleteOutputProperty(d, res->outputs[0], property);
    XSync(d, False);
  }
  if (res) XRRFreeScreenResources(res);
  XCloseDisplay(d);
  return ok;
}

// Adapters on the layer's real monitors, side by side.
class MonitorDirect3D : public FakeDirect3D {
 public:
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override {
    return MonitorFromPoint({static_cast<LONG>(1024 * adapter + 512), 384}, MONITOR_DEFAULTTONULL);
  }
};

DISPLAY_DEVICEA Monitor(int index) {
  DISPLAY_DEVICEA adapter{}, monitor{};
  adapter.cb = monitor.cb = sizeof(DISPLAY_DEVICEA);
  EXPECT_TRUE(EnumDisplayDevicesA(nullptr, static_cast<DWORD>(index), &adapter, 0));
  EXPECT_TRUE(EnumDisplayDevicesA(adapter.DeviceName, 0, &monitor, 0));
  return monitor;
}
}  // namespace

TEST(MonitorNames, SecondPathComponentSkipsEmptyPieces) {
  const struct {
    const char16_t* text;
    const char16_t* second;
  } cases[] = {{u"MONITOR\\BRW1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000", u"BRW1234"},
               {u"DISPLAY\\BRW1234\\1&0&UID0_0", u"BRW1234"},
               {u"\\\\first\\\\\\second\\", u"second"},
               {u"only", u""},
               {u"", u""},
               {u"\\\\\\", u""}};
  for (const auto& c : cases) EXPECT_TRUE(SecondPathComponentW(c.text) == c.second);
}

TEST(MonitorNames, TheEdidNamesTheMonitorsElseTheDeviceStringDoes) {
  if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("QUELLMOOR_TEST_DISPLAYS", "2", 1);  // a second, identical monitor
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // SDL's start polls the server's outputs, which drops properties set before.
  Monitor(0);
  const std::vector<uint8_t> named = FakeEdid("Brimwick 27"), unnamed = FakeEdid(nullptr),
                             broken = FakeEdid("Brimwick 27", false);
  const struct {
    const char* what;
    const std::vector<uint8_t>* edid;
    const char* model;
    const char* friendly;
  } cases[] = {{"named EDID", &named, "BRW1234", "Brimwick 27"},
               {"EDID without a name", &unnamed, "BRW1234", ""},
               {"bad checksum", &broken, "Default_Monitor", ""},
               {"no EDID", nullptr, "Default_Monitor", ""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEdid(c.edid)) << c.what;
    const DISPLAY_DEVICEA monitor = Monitor(0);
    EXPECT_EQ(std::string(monitor.DeviceID),
              std::string("MONITOR\\") + c.model + "\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000")
        << c.what;
    EXPECT_EQ(GetMonitorFriendlyNames(monitor), c.friendly) << c.what;

    MonitorDirect3D d3d;
    FakeAdapter a;
    a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}};
    d3d.adapters = {a, a};
    CSettingsDlg dlg;
    dlg.DefineDefaults();
    ASSERT_EQ(dlg.EnumerateDisplayAdapters(&d3d), S_OK) << c.what;
    ASSERT_EQ(dlg.m_Monitors.size(), 2u);
    // The second monitor is a copy of the first: the same model, the same name.
    EXPECT_EQ(dlg.m_Monitors[0].name, *c.friendly ? c.friendly : monitor.DeviceString) << c.what;
    EXPECT_EQ(dlg.m_Monitors[1].name, *c.friendly ? c.friendly : Monitor(1).DeviceString) << c.what;
  }
  CoUninitialize();
}
