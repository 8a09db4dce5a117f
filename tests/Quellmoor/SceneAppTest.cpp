// The scene application without its pack: fog states per capability, mode
// and forced linear fog; the adapters that force linear fog (through the
// stand-in's PCI id hook); tuning reactions; settings; the clean-up log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "AppSupport.h"
#include "Graphics/DeviceStateManager.h"
#include "HaloManager.h"
#include "Quellmoor.h"
#include "Scene/Camera.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "gpu/HeadlessDevice.h"

namespace {

// One device serves every test here. It is created on first use and never deleted, so its state
// outlives a test and SetUp has to prepare it again each time.
qmgpu::HeadlessDevice& Device() {
  static auto* d = new qmgpu::HeadlessDevice({640, 480});
  return *d;
}

// Render states are DWORDs, and a float state travels as its raw bit pattern, not as a converted
// number: 10.0f becomes 0x41200000, not 10. The memcpy reads the bits without breaking the
// aliasing rules.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

class SceneApp : public ::testing::Test {
 protected:
  // A skip leaves app null, and TearDown still runs afterwards.
  void SetUp() override {
    if (!qmscenetest::PrepareDevice(Device())) GTEST_SKIP() << "no headless device";
    app = std::make_unique<CQuellmoor3D>("");
    app->m_pd3dDevice = Device().device;
    g_ForceLinearFog = false;
  }
  // The device belongs to Device(), so the application gives up its pointer before the fixture
  // destroys it. The fog flag is global and would otherwise carry over into the next test.
  void TearDown() override {
    if (app) app->m_pd3dDevice = nullptr;
    g_ForceLinearFog = false;
  }
  DWORD State(D3DRENDERSTATETYPE s) { return CDeviceStateManager::GetInstance().GetRenderState(s); }
  std::unique_ptr<CQuellmoor3D> app;
};

TEST_F(SceneApp, FogStatesByCapabilityModeAndForcedLinear) {
  struct Case {
    DWORD caps;
    int mode;
    bool forced;
    DWORD enable;      // expected D3DRS_FOGENABLE, ~0u: untouched
    DWORD tableMode;   // expected D3DRS_FOGTABLEMODE
    DWORD vertexMode;  // expected D3DRS_FOGVERTEXMODE
    bool linearRange;  // start and end written (else density)
  };
  // With both capabilities table fog wins: the first row expects EXP as the table mode and NONE as
  // the vertex mode. Forcing replaces the requested mode, so EXP2 comes out as LINEAR, but without
  // either capability even a forced mode writes nothing.
  const DWORD T = D3DPRASTERCAPS_FOGTABLE, V = D3DPRASTERCAPS_FOGVERTEX;
  const Case cases[] = {
      {T | V, D3DFOG_EXP, false, TRUE, D3DFOG_EXP, D3DFOG_NONE, false},
      {T, D3DFOG_NONE, false, TRUE, D3DFOG_NONE, D3DFOG_NONE, false},  // table fog stays on with mode none
      {T, D3DFOG_EXP2, true, TRUE, D3DFOG_LINEAR, D3DFOG_NONE, true},
      {T, D3DFOG_LINEAR, false, TRUE, D3DFOG_LINEAR, D3DFOG_NONE, true},
      {V, D3DFOG_EXP, false, TRUE, D3DFOG_NONE, D3DFOG_EXP, false},
      {V, D3DFOG_NONE, false, FALSE, D3DFOG_NONE, D3DFOG_NONE, false},  // vertex fog off with mode none
      {V, D3DFOG_EXP, true, TRUE, D3DFOG_NONE, D3DFOG_LINEAR, true},
      {0, D3DFOG_EXP, false, ~0u, D3DFOG_NONE, D3DFOG_NONE, false},
      {0, D3DFOG_LINEAR, true, ~0u, D3DFOG_NONE, D3DFOG_NONE, false},
  };
  FogParams fog;
  fog.Color = 0xFF112233;
  fog.Density = 0.25f;
  fog.Start = 10.0f;
  fog.End = 500.0f;
  for (const Case& c : cases) {
    CDeviceStateManager::GetInstance().SetDevice(Device().device);  // cache back to the defaults
    // Read after the reset, so the rows marked ~0u compare with the default and not with what the
    // previous row left.
    const DWORD before = State(D3DRS_FOGENABLE);
    app->m_d3dCaps.RasterCaps = c.caps;
    g_ForceLinearFog = c.forced;
    fog.Mode = c.mode;
    app->ApplyFog(fog);
    SCOPED_TRACE(testing::Message() << "caps " << c.caps << " mode " << c.mode << " forced " << c.forced);
    EXPECT_EQ(State(D3DRS_FOGENABLE), c.enable == ~0u ? before : c.enable);
    EXPECT_EQ(State(D3DRS_FOGTABLEMODE), c.tableMode);
    EXPECT_EQ(State(D3DRS_FOGVERTEXMODE), c.vertexMode);
    if (c.caps == 0) {
      EXPECT_NE(State(D3DRS_FOGCOLOR), fog.Color);
      // Nothing was written, so the density state does not hold fog.Density and the last check
      // below would fail for these rows.
      continue;
    }
    EXPECT_EQ(State(D3DRS_FOGCOLOR), fog.Color);
    // Each comparison works both ways: a linear row must have written the start and left the
    // density alone, any other row the reverse.
    EXPECT_EQ(State(D3DRS_FOGSTART) == Bits(fog.Start), c.linearRange);
    EXPECT_EQ(State(D3DRS_FOGDENSITY) == Bits(fog.Density), !c.linearRange);
  }
}

TEST_F(SceneApp, LinearFogAdapterList) {
  for (DWORD id : {0x4242u, 0x514Fu, 0x5D44u, 0x5C63u}) EXPECT_TRUE(IsLinearFogAdapter(id)) << std::hex << id;
  // 0x4243 and 0x5D45 lie one above listed ids, so a match by range instead of by exact id would
  // fail here.
  for (DWORD id : {0x0001u, 0x4243u, 0x5D45u, 0u}) EXPECT_FALSE(IsLinearFogAdapter(id)) << std::hex << id;
}

// The stand-in reports an id outside the list; the test hook sets a listed one.
TEST_F(SceneApp, SamplerStatesForceLinearFogOnListedAdapters) {
  for (const char* id : {"", "0x5148"}) {
    // The empty string stands for the round without the hook.
    if (*id)
      setenv("QUELLMOOR_TEST_PCI_DEVICE_ID", id, 1);
    else
      unsetenv("QUELLMOOR_TEST_PCI_DEVICE_ID");
    // Cleared in each round, so a true flag can only come from this round's SetSamplerStates.
    g_ForceLinearFog = false;
    // Fetched again after the variable changes, so the stored identifier belongs to this round.
    ASSERT_EQ(Device().d3d->GetAdapterIdentifier(0, 0, &app->m_Adapters[0].d3dAdapterIdentifier), D3D_OK);
    Device().device->GetDeviceCaps(&app->m_d3dCaps);
    app->m_dwCurrentMonitor = 0;
    app->SetSamplerStates();
    EXPECT_EQ(g_ForceLinearFog, *id != 0) << "id '" << id << "'";
  }
  // The environment is shared by the whole process; a leftover id would reach later tests.
  unsetenv("QUELLMOOR_TEST_PCI_DEVICE_ID");
}

TEST_F(SceneApp, CameraNoSelectsByTruncatedNumber) {
  app->m_pMainScene = new Scene(Device().device);
  for (const char* n : {"Camera03", "Camera12", "Camera07"}) app->m_pMainScene->AddObject(new Camera(n));
  struct Case {
    float value;
    const char* expected;
  };
  // 3.7 is cut to 3 and selects "Camera03", where rounding would ask for 04. The row with 5 must
  // follow the one with 7, because it expects the earlier choice to remain.
  for (const Case& c : {Case{3.7f, "Camera03"}, Case{12.0f, "Camera12"}, Case{7.0f, "Camera07"}, Case{5.0f, "Camera07"}}) {
    app->m_Tuning.GetValue("CameraNo") = c.value;
    float v = c.value;
    app->OnValueChanged("CameraNo", v);
    ASSERT_NE(app->m_pMainScene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(app->m_pMainScene->GetCurrentCamera()->GetName(), c.expected) << c.value;  // 5: none, keeps 07
  }
  // A speed of 0 or below changes nothing.
  Camera* current = app->m_pMainScene->GetCurrentCamera();
  current->SetAnimationSpeed(0.5f);
  // The last value is positive but so small that it counts as zero too.
  for (float speed : {0.0f, -1.0f, 0.000001f}) {
    app->m_Tuning.GetValue("CameraSpeed") = speed;
    app->OnValueChanged("CameraSpeed", speed);
    EXPECT_FLOAT_EQ(current->GetAnimationSpeed(), 0.5f);
  }
  float two = 2.0f;
  app->m_Tuning.GetValue("CameraSpeed") = two;
  app->OnValueChanged("CameraSpeed", two);
  EXPECT_FLOAT_EQ(current->GetAnimationSpeed(), 2.0f);
  delete app->m_pMainScene;
  app->m_pMainScene = nullptr;
}

// "HaloStarSize" begins with "Halo": it re-applies the lamp values, not the star's.
TEST_F(SceneApp, HaloNamesReapplyTheLampValuesOnly) {
  app->m_pLamps = new HaloManager(Device().device);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // Index 0 is the star and 1 to 6 are the lamps. An empty texture name still takes an index, so
  // the numbering holds without image files. Size 10 gives each halo a starting radius of 300.
  for (int i = 0; i < 7; ++i) app->m_pLamps->AddHalo("", 10, m, 100, 100);
  app->m_Tuning.GetValue("HaloLampShowRadius") = 123.0f;
  app->m_Tuning.GetValue("HaloLampRotationSpeed") = 4.0f;
  // A decoy: if the star's values were applied as well, halo 0 would read 999 below instead of
  // 300.
  app->m_Tuning.GetValue("HaloStarShowRadius") = 999.0f;
  // The argument stays 0 while the lamps end up at 123 and 4, so those values come from m_Tuning.
  float v = 0;
  app->OnValueChanged("HaloStarSize", v);
  EXPECT_FLOAT_EQ(app->m_pLamps->GetRadius(0), 300.0f);  // the star keeps size x 30
  for (size_t i = 1; i <= 6; ++i) {
    EXPECT_FLOAT_EQ(app->m_pLamps->GetRadius(i), 123.0f);
    EXPECT_FLOAT_EQ(app->m_pLamps->GetHalo(i)->m_RotationSpeed, 4.0f);
  }
  delete app->m_pLamps;
  app->m_pLamps = nullptr;
}

TEST_F(SceneApp, NamesAndSettings) {
  EXPECT_EQ(app->GetShortName(), "Quellmoor");
  EXPECT_EQ(app->m_strScreensaverName, "Quellmoor 3D Screensaver");
  EXPECT_EQ(app->m_strWallpaperName, "Quellmoor 3D Animated Wallpaper");
  EXPECT_EQ(app->m_strDataFileBaseName, "quellmoor");
  EXPECT_EQ(app->m_strVersion, "1.2");
  // 3 and 4 sit on either side of the limit. DefineSettings runs again for each count because the
  // default is worked out from the caps at that moment.
  for (DWORD textures : {1u, 3u, 4u, 8u}) {
    app->m_d3dCaps.MaxSimultaneousTextures = textures;
    app->DefineSettings();
    EXPECT_EQ(app->GetIntSetting("HighQualityTextures"), textures >= 4 ? 1 : 0);
  }
  EXPECT_EQ(app->GetIntSetting("ModeFormat"), 22);
  EXPECT_EQ(app->GetIntSetting("SwitchPeriodCam"), 15);
  EXPECT_EQ(app->GetIntSetting("MusicVolumePercentage"), 80);
}

// On a scene that never loaded, the clean-up deletes nothing and logs all eight lines.
TEST_F(SceneApp, DeleteSceneObjectsOnAnEmptyScene) {
  // The log is global and already holds text from earlier tests; only what follows this mark is
  // examined.
  const size_t start = g_Log.GetText().size();
  app->DeleteSceneObjects();
  const std::string text = g_Log.GetText().substr(start);
  size_t at = 0;
  for (const char* line : {"Delete m_pSnowman", "Delete m_RotationModifier", "Delete m_pGirland",
                           "Delete m_pGirlandsHalos", "Delete m_pLamps", "Delete m_pSmoke", "Delete sounds"}) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    // The next search starts from this hit, which checks the order. After a miss the position
    // stays, so the remaining names are still looked for.
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(app->m_pGirland, nullptr);
  EXPECT_EQ(app->m_pLamps, nullptr);
  EXPECT_EQ(app->m_pBellsSound, nullptr);
}

}  // namespace
