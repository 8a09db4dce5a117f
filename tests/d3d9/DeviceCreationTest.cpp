// Device creation headless: SDL's offscreen driver, on EGL.
#include "DeviceCreationCases.h"

namespace {

using namespace qmd3dtest::creation;

// First in the binary: its windows are made before any device.
TEST(DeviceCreation, DevicesAreMadeReleasedAndMadeAgainOnWindowsMadeBeforeThem) {
  RemakeDevicesOnWindowsMadeBeforeThem();
}
TEST(DeviceCreation, TwoDevicesAtOnceEachDrawWithTheirOwnState) { TwoDevicesAtOnce(); }
TEST(DeviceCreation, HiddenStaticWindowTakesADeviceThatDrawsAndPresents) { DeviceOnAHiddenStaticWindow(); }

}  // namespace
