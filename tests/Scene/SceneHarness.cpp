#include "SceneHarness.h"

#include "Effects/EffectManager.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Mesh.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace qmscenetest {

qmgpu::HeadlessDevice& Device(UINT width, UINT height) {
  static auto* device = new qmgpu::HeadlessDevice({width, height});
  return *device;
}

SceneFixture::SceneFixture() : m_LogMark(g_Log.GetText().size()) {
  // Objects take their animation clocks from the global timer when made.
  EnableDebugTime();
  // The effect manager reads through the main storage it was made with.
  EffectManager::DestroyInstance();
  Storage::CMainStorage::SetInstance(nullptr);
  qmgpu::HeadlessDevice& d = Device();
  // Default-pool buffers of an earlier test go before the device is reset.
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
  d.ResetToDefaults();
  CDeviceStateManager::GetInstance().SetDevice(d.device);
  folder = qmtest::MakeTempDir("scene");
  m_Storage = std::make_unique<qmtest::ScopedDiskStorage>(folder);
  Mesh::ResetDrawCallCount();
  Mesh::ResetDrawnTriangleCount();
}

SceneFixture::~SceneFixture() {
  m_Storage.reset();
  EffectManager::DestroyInstance();
  Storage::CMainStorage::SetInstance(nullptr);
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
}

void SceneFixture::WritePack(const qmtest::ScenePackBuilder& builder, const std::string& name) {
  builder.Write(name, folder);
}

std::string SceneFixture::NewLog() const { return g_Log.GetText().substr(m_LogMark); }

}  // namespace qmscenetest
