// LoadScene on the player's own resources (the generated pack, tuning file,
// effects and sounds embedded into this test): the log lines in order, the
// warm-up of smoke and snow, the loading bar's steps with and without sound;
// a small pack with gaps in the garland lamps and a lamp of a foreign
// material; the clean-up of a scene that stopped half-way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport.h"
#include "Effects/EffectManager.h"
#include "Girland.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "HaloManager.h"
#include "Quellmoor.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectModifier.h"
#include "Scene/ParticleSystem.h"
#include "Scene/Scene.h"
#include "Scene/SortedBatch.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "ScenePackBuilder.h"
#include "gpu/HeadlessDevice.h"

namespace {

qmgpu::HeadlessDevice& Device() {
  static auto* d = new qmgpu::HeadlessDevice({320, 240});
  return *d;
}

D3DXMATRIX Zero() {
  D3DXMATRIX m;
  std::memset(&m, 0, sizeof(m));
  return m;
}

// A disk folder searched before the embedded resources while it lives.
class FrontFolder {
 public:
  explicit FrontFolder(const std::string& folder) {
    m_Storage.SetDirectory(folder);
    Storage::CMainStorage::GetInstance().AddStorage(&m_Storage, true);
  }
  ~FrontFolder() { Storage::CMainStorage::GetInstance().RemoveStorage(&m_Storage); }

 private:
  Storage::CDiskStorage m_Storage;
};

// The application with the loading screen replaced by a counter and the
// particle warm-up watched.
class LoadingApp : public CQuellmoor3D {
 public:
  LoadingApp() : CQuellmoor3D("") {}
  void DrawLoadingScreen(int steps) override {
    m_uLoadingStep += static_cast<UINT>(steps);
    ++reports;
  }
  int PreSimulate(ParticleSystem* system, float seconds) override {
    const int n = CQuellmoor3D::PreSimulate(system, seconds);
    warmUps.push_back({system, n});
    return n;
  }
  struct WarmUp {
    ParticleSystem* system;
    int updates;
  };
  std::vector<WarmUp> warmUps;
  int reports = 0;
};

class LoadScene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qmscenetest::PrepareDevice(Device())) GTEST_SKIP() << "no headless device";
    app = std::make_unique<LoadingApp>();
    app->m_pd3dDevice = Device().device;
    app->m_hWnd = Device().window;
    Device().device->GetDeviceCaps(&app->m_d3dCaps);
    app->m_d3dsdBackBuffer.Format = D3DFMT_X8R8G8B8;
    app->m_fCurrentAspect = 4.0f / 3.0f;
    ASSERT_TRUE(app->m_Tuning.LoadFromResource());
    app->DefineSettings();
    app->m_Settings.Get("DisableMusic") = SettingValue(1);
    g_SoundLoadingProgress = app.get();
    logMark = g_Log.GetText().size();
  }
  void TearDown() override {
    if (app) {
      app->DeleteSceneObjects();
      delete app->m_pMainScene;
      app->m_pMainScene = nullptr;
      app->ReleaseSounds();
      app->m_pd3dDevice = nullptr;
      app.reset();
    }
    ReleaseDirectSound();
    g_SoundLoadingProgress = nullptr;
    g_TextureSizeModifier = nullptr;
    front.reset();
    EffectManager::DestroyInstance();
    VertexBufferManager::DeleteInstance();
    IndexBufferManager::DeleteInstance();
  }
  void Load(int disableSound) {
    app->m_Settings.Get("DisableSound") = SettingValue(disableSound);
    app->LoadScene();
  }
  std::string NewLog() const { return g_Log.GetText().substr(logMark); }
  // Serves `pack` as "Quellmoor.sss" ahead of the embedded one.
  void UsePack(const qmtest::ScenePackBuilder& pack) {
    front = std::make_unique<FrontFolder>(pack.Write("Quellmoor.sss"));
  }

  std::unique_ptr<LoadingApp> app;
  std::unique_ptr<FrontFolder> front;
  size_t logMark = 0;
};

TEST_F(LoadScene, LogsItsStepsInOrderOnTheGeneratedPack) {
  Load(1);
  const std::string log = NewLog();
  size_t at = 0;
  for (const char* line :
       {"Loading scene...\n", "Loading scene completed\n", "Setting cameras...\n", "Setting cameras completed\n",
        "Setting halos...\n", "Setting halos completed\n", "Setting particle systems...\n",
        "Setting particle systems completed\n"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
    at = found + 1;
  }
  // The generated pack has every name the loading asks for.
  EXPECT_EQ(log.find("not found"), std::string::npos) << log;
  ASSERT_NE(app->m_pMainScene->GetCurrentCamera(), nullptr);
  EXPECT_EQ(app->m_pMainScene->GetCurrentCamera()->GetName(), "Camera01");
  // Halo 0 is the star, 1 to 6 the lamps; every garland lamp has its halo.
  ASSERT_NE(app->m_pLamps, nullptr);
  EXPECT_EQ(app->m_pLamps->GetCount(), 7u);
  EXPECT_GT(app->m_GirlandLamps.size(), 0u);
  EXPECT_EQ(app->m_pGirlandsHalos->GetCount(), app->m_GirlandLamps.size());
  EXPECT_NE(app->m_pBellsSound, nullptr);
  EXPECT_NE(app->m_pSnowman, nullptr);
  // The sky box is drawn in a pass of its own: hidden, no depth writes, static vertices.
  Object* skyObject = app->m_pMainScene->FindObject("Skybox01", 3);
  ASSERT_TRUE(skyObject && skyObject->GetType() == 0);
  auto* sky = static_cast<GeomObject*>(skyObject);
  EXPECT_FALSE(sky->IsVisible());
  EXPECT_EQ(sky->GetZWrite(), (DWORD)FALSE);
  ASSERT_GT(sky->GetPartCount(), 0u);
  for (uint32_t i = 0; i < sky->GetPartCount(); ++i) EXPECT_FALSE(sky->GetMesh(i)->GetDynamicVertices()) << i;
}

// Ten seconds of smoke and 45 of each snowfall layer in 0.1 s updates; the
// single-precision countdown from 45 makes one update more than 450.
TEST_F(LoadScene, WarmsUpSmokeAndSnowBeforeTheFirstFrame) {
  Load(1);
  ASSERT_EQ(app->warmUps.size(), 4u);
  const ParticleSystem* systems[4] = {app->m_pSmoke, app->m_pSnow1, app->m_pSnow2, app->m_pSnow3};
  const int updates[4] = {100, 451, 451, 451};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(app->warmUps[i].system, systems[i]) << i;
    EXPECT_EQ(app->warmUps[i].updates, updates[i]) << i;
  }
  // The snow is falling already.
  for (ParticleSystem* s : {app->m_pSnow1, app->m_pSnow2, app->m_pSnow3}) EXPECT_GT(s->GetParticleCount(), 0);
}

// The bar's expected steps are the pack's items, plus what the sounds report
// when sound is on; either way the reports reach the expected count exactly.
TEST_F(LoadScene, LoadingStepsReachTheirEndWithAndWithoutSound) {
  auto probe = std::make_unique<Scene>(Device().device);
  const UINT items = static_cast<UINT>(probe->ParseSceneFile("Quellmoor.sss"));
  probe.reset();
  ASSERT_GT(items, 0u);

  Load(1);
  EXPECT_EQ(app->m_uExpectedLoadingSteps, items);
  EXPECT_EQ(app->m_uLoadingStep, items);
  EXPECT_FALSE(app->m_bSoundsActive);
  TearDown();
  SetUp();

  Load(0);
  if (!app->m_bSoundsActive) GTEST_SKIP() << "no sound device";
  // One report per 100000 decoded bytes of each of the seven effects: the
  // 8 s bells alone take eight.
  const UINT sounds = app->m_uExpectedLoadingSteps - items;
  EXPECT_EQ(sounds, CQuellmoor3D::CountSoundLoadingSteps());
  EXPECT_GE(sounds, 7u + 7u);
  EXPECT_EQ(app->m_uLoadingStep, app->m_uExpectedLoadingSteps);
  EXPECT_EQ(NewLog().find("Error in"), std::string::npos) << NewLog();
}

// A drawn scene leaves its camera with the billboards; once that scene is
// gone, loading another (its billboards turn as they load) must not use it.
TEST_F(LoadScene, LoadsAgainAfterADrawnSceneIsGone) {
  Load(1);
  ASSERT_TRUE(SUCCEEDED(Device().device->BeginScene()));
  app->RenderScene();
  Device().device->EndScene();
  TearDown();
  SetUp();
  Load(1);
  EXPECT_NE(NewLog().find("Loading scene completed"), std::string::npos);
}

// Garland lamps with gaps in their numbers and one of a material outside the
// four garland groups: the rest load; the foreign one keeps its slot, dark.
TEST_F(LoadScene, APackWithGapsAndAForeignLampLoadsTheRest) {
  qmtest::ScenePackBuilder b;
  const char* groups[] = {"Gir blue", "Gir red", "Gir yellow", "Gir green"};
  for (const char* g : groups) b.AddMaterial(g, {1, 1, 1, 1});
  b.AddMaterial("Brass", {1, 0.8f, 0.2f, 1});
  struct Lamp {
    const char* name;
    const char* material;
  };
  const Lamp lamps[] = {{"Girlamp01", "Gir blue"},     {"Girlamp03", "Gir red"},      {"Girlamp07", "Brass"},
                        {"Girlamp120", "Gir yellow"}, {"Girtree_lamp02", "Gir green"}};
  float x = 0;
  for (const Lamp& l : lamps) b.AddBox(l.name, {x += 100, 0, 0}, {10, 10, 10}, l.material);
  b.AddCamera("Camera01", {0, -1000, 0}, 0.8f, 4.0f / 3.0f, 1, 10000);
  UsePack(b);
  app->m_Tuning.GetValue("HaloGirlandSize") = 40.0f;
  app->m_Tuning.GetValue("HaloGirlandTreeSize") = 20.0f;
  app->m_Tuning.GetValue("HaloGirlandShowRadius") = 900.0f;
  app->m_Tuning.GetValue("HaloGirlandTreeShowRadius") = 300.0f;

  Load(1);
  const std::vector<std::string> expected = {"Girlamp01", "Girlamp03", "Girlamp07", "Girlamp120", "Girtree_lamp02"};
  ASSERT_EQ(app->m_GirlandLamps.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(app->m_GirlandLamps[i]->GetName(), expected[i]);
    EXPECT_FALSE(app->m_GirlandLamps[i]->IsVisible()) << expected[i];  // drawn by the scene's own pass
  }
  HaloManager& halos = *app->m_pGirlandsHalos;
  ASSERT_EQ(halos.GetCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Halo& h = *halos.GetHalo(i);
    EXPECT_EQ(h.m_pLampObject, app->m_GirlandLamps[i]);
    EXPECT_EQ(h.m_On && h.m_pMap, i != 2) << expected[i];  // Brass: no garland texture
    EXPECT_FLOAT_EQ(halos.GetRadius(i), i == 4 ? 300.0f : 900.0f) << expected[i];
  }
  // The tree lamp's halo is half the size of the others.
  EXPECT_GT(halos.GetHalo(0)->m_PixelSize, 4u);
  EXPECT_NEAR(halos.GetHalo(4)->m_PixelSize * 2.0, halos.GetHalo(0)->m_PixelSize, 1.0);
  // The names the small pack lacks are logged; nothing else stops.
  const std::string log = NewLog();
  for (const char* missing : {"Camera02", "Camera_static01", "Dummy_target01", "Hedra01", "Lamp01", "Skybox01"})
    EXPECT_NE(log.find(std::string("Scene object not found: ") + missing), std::string::npos) << missing;
  EXPECT_NE(log.find("Setting particle systems completed"), std::string::npos);
  EXPECT_EQ(app->m_pLamps->GetCount(), 7u);
}

// A scene whose loading stopped after the garland: the clean-up deletes what
// exists and still writes every line, in order.
TEST_F(LoadScene, CleanUpOfAHalfLoadedScene) {
  app->m_pSortedBatch = new CSortedBatch(Device().device);
  app->m_pGirland = new CGirland(nullptr, nullptr, nullptr, nullptr);
  app->m_pGirlandsHalos = new HaloManager(Device().device);
  for (int i = 0; i < 2; ++i) app->m_RotationModifier.push_back(new CNoiseRotation());
  app->m_pSnow1 =
      new ParticleSystem(Device().device, "Snowflakes1.jpg", 15, 10.0f, Zero(), Zero(), Zero(), 1.4f, 0.0f, 0.0f, false);
  app->DeleteSceneObjects();
  const std::string log = NewLog();
  size_t at = 0;
  for (const char* line : {"Delete m_pSnowman\n", "Delete m_RotationModifier\n", "Delete m_pGirland\n",
                           "Delete m_pGirlandsHalos\n", "Delete m_pLamps\n", "Delete m_pSmoke\n", "Delete sounds\n"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
    at = found + 1;
  }
  EXPECT_EQ(app->m_pSortedBatch, nullptr);
  EXPECT_EQ(app->m_pGirland, nullptr);
  EXPECT_EQ(app->m_pGirlandsHalos, nullptr);
  EXPECT_TRUE(app->m_RotationModifier.empty());
  EXPECT_EQ(app->m_pSnow1, nullptr);
}

}  // namespace
