// The generated pack as the player embeds it, loaded into a Scene on the
// headless device and drawn at 1920 x 1080 from each of the 17 named
// cameras the way the scene application draws a frame: the sky box first
// with its own projection and fog, then the scene with the main fog, the fir
// cards back to front, the garland bulbs and the window glows. Every picture
// goes to QM_SCREENSHOT_DIR (or the test's home) and must not be black or a
// single colour. Also: every material of the pack selects a technique of the
// shipped effects. QM_SCREENSHOT_HIDE leaves parts out, for measuring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "Effects/Material.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/SortedBatch.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "gpu/HeadlessDevice.h"

namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

// Tuning values of the fog passes (the shipped control file's).
constexpr D3DCOLOR kFog = D3DCOLOR_XRGB(17, 48, 165);      // 0.07, 0.190002, 0.65
constexpr D3DCOLOR kSkyFog = D3DCOLOR_XRGB(38, 63, 252);   // 0.15, 0.25, 0.99
constexpr float kFogDensity = 0.000152f, kSkyFogDensity = 0.0099f;

DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

qmgpu::HeadlessDevice& Device() {
  static auto* d = new qmgpu::HeadlessDevice({kWidth, kHeight});
  return *d;
}

std::vector<std::string> CameraNames() {
  std::vector<std::string> n{"Camera01", "Camera02", "Camera03", "Camera04"};
  for (int i = 1; i <= 7; ++i) n.push_back("Camera_static0" + std::to_string(i));
  for (const char* c : {"Camera_switch0", "Camera_gramo0", "Camera_toy0"})
    for (int i = 1; i <= 2; ++i) n.push_back(c + std::to_string(i));
  return n;
}

class SceneScreenshots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnableDebugTime();
    qmgpu::HeadlessDevice& d = Device();
    if (!d.device) return;
    d.ResetToDefaults();
    CDeviceStateManager::GetInstance().SetDevice(d.device);
    scene = new Scene(d.device);
    size_t mark = g_Log.GetText().size();
    scene->Load("Quellmoor.sss", nullptr);
    loadLog = g_Log.GetText().substr(mark);
    // As the scene application sets the pack up after loading.
    float aspect = static_cast<float>(kWidth) / kHeight;
    scene->ForEachObject(".*", [aspect](Object* o) {
      if (o->GetType() == 2) static_cast<Camera*>(o)->SetAspectRatio(aspect);
    });
    scene->GetRoot()->UpdateTree();
    batch = new CSortedBatch(d.device);
    scene->ForEachObject("Fir.*", [](Object* o) {
      auto* g = static_cast<GeomObject*>(o);
      g->SetVisible(false, true);
      batch->AddParts(g);
    });
    for (const char* p : {"Serpantin.*", "Girlyanda.*"})
      scene->ForEachObject(p, [](Object* o) {
        auto* g = static_cast<GeomObject*>(o);
        g->SetAlphaTest(true, TRUE);
        g->SetMaterialsAlphaRef(200);
      });
    for (const char* p : {"bb_Winter_kust.*", "Winter_vetka.*", "bb_Winter_tree.*"})
      scene->ForEachObject(p, [](Object* o) {
        auto* g = static_cast<GeomObject*>(o);
        g->SetAlphaTest(true, TRUE);
        g->SetMaterialsAlphaRef(150);
      });
    scene->ForEachObject("Girlamp.*|Girtree_lamp.*", [](Object* o) {
      auto* g = static_cast<GeomObject*>(o);
      g->SetZWrite(FALSE);
      g->SetVisible(false, true);
      lamps.push_back(g);
    });
    scene->ForEachObject("Lanternglass.*|Lamp.*|Hedra01", [](Object* o) { static_cast<GeomObject*>(o)->SetZWrite(FALSE); });
    for (int i = 1; i <= 6; ++i) {
      auto* g = static_cast<GeomObject*>(scene->FindObject("Window_halo0" + std::to_string(i)));
      if (g) {
        g->SetVisible(false, true);
        glows.push_back(g);
      }
    }
    sky = static_cast<GeomObject*>(scene->FindObject("Skybox01"));
    if (sky) {
      sky->SetVisible(false, true);
      sky->SetZWrite(FALSE);
    }
    // The cracker shows only in its clip, the toys only when carried.
    for (const char* n : {"Hlopushka01", "Toy01", "Toy02", "Toy03"})
      if (auto* g = static_cast<GeomObject*>(scene->FindObject(n))) g->SetVisible(false, true);
    // QM_SCREENSHOT_HIDE=<regex>: objects whose names match are not drawn
    // (the sky box's and Fir01's name stand for the sky pass and the fir
    // batch), so that the frame statistics show what a part of the scene costs.
    if (const char* hide = std::getenv("QM_SCREENSHOT_HIDE")) {
      std::regex re(hide);
      scene->ForEachObject(".*", [&](Object* o) {
        if (std::regex_match(o->GetName(), re) && o->GetType() == 0) static_cast<GeomObject*>(o)->SetVisible(false, true);
      });
      if (std::regex_match(std::string("Skybox01"), re)) sky = nullptr;
      if (std::regex_match(std::string("Fir01"), re)) hideFir = true;
    }
    Object* target = scene->FindObject("Dummy_target01");
    for (const std::string& n : CameraNames())
      if (n.rfind("Camera_static", 0) == 0 || n.rfind("Camera_switch", 0) == 0)
        if (Camera* c = scene->FindCamera(n)) c->SetTargetObject(target);
  }

  static void TearDownTestSuite() {
    delete batch;
    delete scene;
    batch = nullptr;
    scene = nullptr;
    lamps.clear();
    glows.clear();
    VertexBufferManager::DeleteInstance();
    IndexBufferManager::DeleteInstance();
  }

  void SetUp() override {
    if (!Device().device) GTEST_SKIP() << "no headless device";
    ASSERT_NE(scene, nullptr);
  }

  static void Fog(D3DCOLOR color, float density) {
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    sm.SetRenderState(D3DRS_FOGENABLE, TRUE);
    sm.SetRenderState(D3DRS_FOGCOLOR, color);
    sm.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    sm.SetRenderState(D3DRS_FOGDENSITY, Bits(density));
  }

  // One frame as the scene application draws it.
  static void DrawFrame(Camera* camera) {
    IDirect3DDevice9* dev = Device().device;
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    scene->SetCurrentCamera(camera);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFog, 1.0f, 0);
    dev->BeginScene();
    dev->SetTexture(0, nullptr);
    for (int s = 0; s < 3; ++s) {
      sm.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      sm.SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    camera->Apply(dev);
    // Sky: near 2, far about 149,800, the view scaled by 0.001.
    D3DXMATRIX proj = *sm.GetTransform(D3DTS_PROJECTION), view = *sm.GetTransform(D3DTS_VIEW), scale;
    proj._33 = 1.0000134f;
    proj._43 = -2.0000267f;
    D3DXMatrixScaling(&scale, 0.001f, 0.001f, 0.001f);
    D3DXMATRIX skyView = view * scale;
    sm.SetTransform(D3DTS_PROJECTION, &proj);
    sm.SetTransform(D3DTS_VIEW, &skyView);
    Fog(kSkyFog, kSkyFogDensity);
    if (sky) {
      sky->SetVisible(true, true);
      for (uint32_t i = 0; i < sky->GetPartCount(); ++i) sky->RenderPart(dev, i);
      sky->SetVisible(false, true);
    }
    sm.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    Fog(kFog, kFogDensity);
    scene->Render();
    if (scene->GetLightList()) scene->GetLightList()->BindToDevice();
    sm.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    if (!hideFir) batch->Draw(camera);
    for (GeomObject* g : lamps) {
      g->SetVisible(true, true);
      for (uint32_t i = 0; i < g->GetPartCount(); ++i) g->RenderPart(dev, i);
      g->SetVisible(false, true);
    }
    sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    sm.SetRenderState(D3DRS_FOGENABLE, FALSE);
    for (GeomObject* g : glows) g->SetVisible(true, true);
    for (GeomObject* g : glows) g->RenderPart(dev, 0);
    for (GeomObject* g : glows) g->SetVisible(false, true);
    sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->EndScene();
  }

  static Scene* scene;
  static std::string loadLog;
  static CSortedBatch* batch;
  static GeomObject* sky;
  static inline bool hideFir = false;
  static std::vector<GeomObject*> lamps, glows;
};

Scene* SceneScreenshots::scene = nullptr;
std::string SceneScreenshots::loadLog;
CSortedBatch* SceneScreenshots::batch = nullptr;
GeomObject* SceneScreenshots::sky = nullptr;
std::vector<GeomObject*> SceneScreenshots::lamps, SceneScreenshots::glows;

TEST_F(SceneScreenshots, ThePackLoadsCleanlyWithEveryLookedUpName) {
  // No missing texture, unknown map, refused object or effect not found.
  for (const char* bad : {"FAILED", "ERROR", "Error", "Can't", "unknown"})
    EXPECT_EQ(loadLog.find(bad), std::string::npos) << "the load logged:\n" << loadLog;
  std::vector<std::string> names = CameraNames();
  for (const char* n : {"Dummy_target01", "Gramo_disc01", "Gramo_det02", "Hedra01", "Dummy_smoke01", "Skybox01",
                        "Tree_stvol01", "Toy01", "Toy02", "Toy03", "Dummy_toy01", "Point_toys01", "Point_switch",
                        "Point_gramo", "Electrobox02", "Electrobox04", "Hlopushka01", "Dummy_flash01", "Dummy_snowman01",
                        "Dummy_snowman02", "Botinok01", "Botinok02", "Snowbody01", "Snowbody02", "Head01",
                        "Dummy_meter01", "Dummy_meter02"})
    names.push_back(n);
  for (int i = 1; i <= 6; ++i) {
    names.push_back("Lamp0" + std::to_string(i));
    names.push_back("Window_halo0" + std::to_string(i));
  }
  for (int i = 1; i <= 4; ++i) names.push_back("Girlyanda0" + std::to_string(i));
  for (const std::string& n : names) EXPECT_NE(scene->FindObject(n), nullptr) << n;
  for (const char* m : {"Gir blue", "Gir red", "Gir yellow", "Gir green"}) EXPECT_NE(scene->FindMaterial(m), nullptr) << m;
  EXPECT_GE(scene->GetLights().size(), 2u);
  EXPECT_LE(scene->GetLights().size(), 4u);
  EXPECT_GE(lamps.size(), 40u);
}

TEST_F(SceneScreenshots, EveryMaterialSelectsAShippedTechnique) {
  ASSERT_GT(scene->GetMaterialCount(), 30);
  for (int i = 0; i < scene->GetMaterialCount(); ++i) {
    Material* m = scene->GetMaterialByIndex(i);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->GetTechnique(), nullptr) << m->GetName() << " has no technique";
  }
}

TEST_F(SceneScreenshots, EveryNamedCameraShowsAPicture) {
  const char* env = std::getenv("QM_SCREENSHOT_DIR");
  std::string folder = env && *env ? env : qmtest::HomeDir();
  for (const std::string& name : CameraNames()) {
    SCOPED_TRACE(name);
    Camera* camera = scene->FindCamera(name);
    ASSERT_NE(camera, nullptr) << name;
    DrawFrame(camera);
    std::vector<uint32_t> px = Device().Read();
    ASSERT_EQ(px.size(), static_cast<size_t>(kWidth) * kHeight);
    // Presented, so the layer's frame statistics (QM_D3D9_STATS=1) give
    // each camera's fragments; the last camera's present ends the run.
    Device().device->Present(nullptr, nullptr, nullptr, nullptr);
    std::set<uint32_t> colours;
    size_t dark = 0;
    for (size_t i = 0; i < px.size(); i += 97) {
      uint32_t c = px[i] & 0xFFFFFF;
      colours.insert(c);
      if (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) < 24) ++dark;
    }
    EXPECT_GT(colours.size(), 200u) << name << " is a single-colour picture";
    EXPECT_LT(dark * 2, px.size() / 97) << name << " is mostly black";
    EXPECT_TRUE(Device().Screenshot(folder + "/" + name + ".png")) << folder;
  }
}

}  // namespace
