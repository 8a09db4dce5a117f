// The holiday pack the build makes, loaded and drawn from its first camera:
// it loads without damaged records, and a frame draws and colours the picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "TestHome.h"
#include "gpu/HeadlessDevice.h"

namespace {

// Holds the scene fixture and the pack's folder as pointers, because SetUp may stop before the
// folder is opened.
class ShippedPack : public ::testing::Test {
 protected:
  void SetUp() override {
    qmscenetest::Device(320, 240);
    fixture = std::make_unique<qmscenetest::SceneFixture>();
    // GTEST_SKIP returns from SetUp, so packFolder stays null and the test body does not run.
    // TearDown still does, and resetting a null pointer is harmless.
    if (!std::filesystem::exists(QM_SCENE_PACK)) GTEST_SKIP() << "no pack at " << QM_SCENE_PACK;
    packFolder = std::make_unique<qmtest::ScopedDiskStorage>(QM_SCENE_DIR);
  }
  // Released in the reverse order of SetUp: the folder's storage goes before the fixture it was
  // opened under.
  void TearDown() override {
    packFolder.reset();
    fixture.reset();
  }
  std::unique_ptr<qmscenetest::SceneFixture> fixture;
  std::unique_ptr<qmtest::ScopedDiskStorage> packFolder;
};

TEST_F(ShippedPack, LoadsAndDrawsAFrameFromItsFirstCamera) {
  qmgpu::HeadlessDevice& d = qmscenetest::Device();
  auto scene = std::make_unique<Scene>(d.device);
  // A positive count shows that the pack can be read, before Load, whose outcome is judged by the
  // log.
  const int items = scene->ParseSceneFile("Quellmoor.sss");
  ASSERT_GT(items, 0);
  scene->Load("Quellmoor.sss", nullptr);
  const std::string log = fixture->NewLog();
  EXPECT_EQ(log.find("damaged mesh"), std::string::npos) << log;
  EXPECT_EQ(log.find("FAILED to"), std::string::npos) << log;
  ASSERT_TRUE(scene->GetCurrentCamera());
  for (auto& [name, object] : scene->GetObjects())
    if (object->GetType() == 2) static_cast<Camera*>(object)->SetAspectRatio(320.0f / 240.0f);
  // Cleared to opaque black, so a pixel with any colour must come from the frame.
  d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  d.device->BeginScene();
  scene->Render();
  d.device->EndScene();
  EXPECT_GT(Mesh::GetDrawCallCount(), 10u);
  std::vector<uint32_t> pixels = d.Read();
  size_t coloured = 0;
  // The mask drops alpha, which the clear has set to 0xFF in the whole target.
  for (uint32_t p : pixels) coloured += (p & 0xFFFFFF) != 0 ? 1 : 0;
  // At 320 x 240 there are 76800 pixels, so more than 19200 must be coloured.
  EXPECT_GT(coloured, pixels.size() / 4);
  d.Screenshot(qmtest::HomeDir() + "/ShippedPack.png");
}

}  // namespace
