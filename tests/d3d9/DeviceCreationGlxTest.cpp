// Device creation on X11 (GLX) on a private Xvfb; skipped without Xvfb.
#include <cstdlib>

#include "DeviceCreationCases.h"
#include "PrivateXServer.h"

namespace {

using namespace qmd3dtest::creation;

qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(760)));

// SDL's X11 driver instead of the offscreen one the test runner names.
class X11Driver : public ::testing::Environment {
 public:
  void SetUp() override {
    if (g_Display->Running()) setenv("SDL_VIDEODRIVER", "x11", 1);
  }
};
::testing::Environment* const g_Driver = ::testing::AddGlobalTestEnvironment(new X11Driver);

class DeviceCreationGlx : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_Display->Running()) GTEST_SKIP() << "no Xvfb";
  }
};

TEST_F(DeviceCreationGlx, DevicesAreMadeReleasedAndMadeAgainOnWindowsMadeBeforeThem) {
  RemakeDevicesOnWindowsMadeBeforeThem();
}
TEST_F(DeviceCreationGlx, TwoDevicesAtOnceEachDrawWithTheirOwnState) { TwoDevicesAtOnce(); }
TEST_F(DeviceCreationGlx, HiddenStaticWindowTakesADeviceThatDrawsAndPresents) { DeviceOnAHiddenStaticWindow(); }

}  // namespace
