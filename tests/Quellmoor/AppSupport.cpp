/*
 * Prepares the device for scene tests; the debug clock is switched on even when the result is
 * false.
 */
#include "AppSupport.h"

#include "Graphics/DeviceStateManager.h"
#include "Utils/Timer.h"

namespace qmscenetest {

bool PrepareDevice(qmgpu::HeadlessDevice& device) {
  EnableDebugTime();
  if (!device.device) return false;
  device.ResetToDefaults();
  CDeviceStateManager::GetInstance().SetDevice(device.device);
  return true;
}

}  // namespace qmscenetest
