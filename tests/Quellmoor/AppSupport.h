// Shared by the suites that run the scene application on the headless device.
#pragma once

#include "gpu/HeadlessDevice.h"

namespace qmscenetest {

// The debug clock, the device back at its defaults and the state cache on
// it; false when there is no headless device.
bool PrepareDevice(qmgpu::HeadlessDevice& device);

}  // namespace qmscenetest
