// The scene suites' shared pieces: one headless device for the process,
// handed to the device state manager, and a fresh main storage per test with
// the test's pack folder in it.
#pragma once

#include <d3d9.h>

#include <memory>
#include <string>

#include "ScenePackBuilder.h"
#include "gpu/HeadlessDevice.h"

namespace qmscenetest {

// The process-wide device (64 × 64 unless the first caller asks otherwise).
qmgpu::HeadlessDevice& Device(UINT width = 64, UINT height = 64);

// Per test: a new main storage, the device in the state manager, default
// render states, a clean debug clock at 0, the draw counters at 0.
class SceneFixture {
 public:
  SceneFixture();
  ~SceneFixture();
  IDirect3DDevice9* device() { return Device().device; }
  // Writes the pack as `name` into the test's folder (in the main storage).
  void WritePack(const qmtest::ScenePackBuilder& builder, const std::string& name);
  // The log text written since the fixture began.
  std::string NewLog() const;

  std::string folder;

 private:
  std::unique_ptr<qmtest::ScopedDiskStorage> m_Storage;
  size_t m_LogMark;
};

}  // namespace qmscenetest
