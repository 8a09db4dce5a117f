// Display set-up of the screensaver layer: the emulated viewport, the
// frame-rate limit text, text sizes, the hotkeys a run offers and the
// write-back of the two display switches.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "Graphics/DXUtil.h"
#include "Graphics/DeviceStateManager.h"
#include "SaverHarness.h"
#include "TestHome.h"
#include "Utils/Timer.h"
#include "Utils/Registry.h"

using namespace qmsaver;

namespace {

D3DVIEWPORT9 Full(DWORD w, DWORD h) { return D3DVIEWPORT9{0, 0, w, h, 0.0f, 1.0f}; }

// The wanted shape is a physical one, so the mode's pixel shape counts as well. For 1024 x 768 on
// 4:3 the pixels are square: 1024 / 1.6 = 640 lines, with (768 - 640) / 2 = 64 above.
TEST(EmulatedViewport, LargestCentredViewportOfTheWantedShape) {
  struct Case {
    DWORD w, h;
    float monitor, emulated;
    DWORD x, y, vw, vh;
  };
  const Case cases[] = {
      // 4:3 mode on a 4:3 monitor, 16:10 wanted: bars above and below.
      {1024, 768, 4.0f / 3.0f, 1.6f, 0, 64, 1024, 640},
      // Three monitors in one mode, shown as 32:9 in the middle.
      {5760, 1080, 5760.0f / 1080.0f, 32.0f / 9.0f, 960, 0, 3840, 1080},
      // A 5:4 mode stretched on a 16:9 monitor: pixels are wide, so 16:10 needs bars left and right.
      {1280, 1024, 16.0f / 9.0f, 1.6f, 64, 0, 1152, 1024},
      // Same shape as the screen: unchanged.
      {1280, 800, 1.6f, 1.6f, 0, 0, 1280, 800},
  };
  for (const Case& c : cases) {
    // In the 1280 x 1024 case a pixel is (16 / 9) / (5 / 4) = 1.422 times as wide as high, so
    // 16:10 takes 1024 x 1.6 / 1.422 = 1152 columns.
    D3DVIEWPORT9 v = ComputeEmulatedViewport(Full(c.w, c.h), c.monitor, c.emulated);
    EXPECT_EQ(v.X, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(v.Y, c.y) << c.w << "x" << c.h;
    EXPECT_EQ(v.Width, c.vw) << c.w << "x" << c.h;
    EXPECT_EQ(v.Height, c.vh) << c.w << "x" << c.h;
    // The physical shape of the result is the wanted one.
    const float physical = (float)v.Width / (float)v.Height * c.monitor / ((float)c.w / (float)c.h);
    // The tolerance leaves room for sizes rounded to whole pixels.
    EXPECT_NEAR(physical, c.emulated, 0.01f);
  }
}

// A height or a monitor shape of 0 would otherwise become a divisor; the viewport then comes back
// as it was given.
TEST(EmulatedViewport, DegenerateInputKeepsTheFullViewport) {
  D3DVIEWPORT9 v = ComputeEmulatedViewport(Full(0, 0), 1.6f, 1.6f);
  EXPECT_EQ(v.Width, 0u);
  v = ComputeEmulatedViewport(Full(800, 600), 0.0f, 1.6f);
  EXPECT_EQ(v.Width, 800u);
  EXPECT_EQ(v.Height, 600u);
}

// Leading blanks and a plus sign are accepted and text after the digits is ignored, so "25fps" is
// 25. Zero, negative numbers and text without digits are no limit, and a number above 2147483647
// is refused rather than wrapped.
TEST(FpsLimitText, OnlyPositiveDecimalNumbersInRangeAreLimits) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"60", true, 60},         {"  30", true, 30},  {"+45", true, 45},         {"25fps", true, 25},
      {"0", false, 0},          {"-5", false, 0},    {"abc", false, 0},         {"", false, 0},
      {"99999999999", false, 0}, {"2147483647", true, 2147483647}, {"2147483648", false, 0},
  };
  for (const Case& c : cases) {
    // The number is compared only after a success, so its content after a failure is left open.
    int n = -1;
    EXPECT_EQ(ParseFpsLimit(c.text, &n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
}

// Each factor holds up to and including its width: 640, 800, 1024 and 1280 in this order. Wider
// back buffers get 1.0.
TEST(TextSize, FactorByBackBufferWidthBoundsInclusive) {
  const float factors[4] = {1.5f, 1.35f, 1.2f, 1.1f};
  const std::pair<UINT, float> cases[] = {{320, 1.5f},  {640, 1.5f},  {641, 1.35f}, {800, 1.35f}, {1024, 1.2f},
                                          {1025, 1.1f}, {1280, 1.1f}, {1281, 1.0f}, {3840, 1.0f}};
  for (const auto& [w, f] : cases) EXPECT_FLOAT_EQ(TextSizeFactorForWidth(w, factors), f) << w;
}

// InitDeviceObjects on a real headless device.
class DeviceObjects : public ::testing::Test {
 protected:
  // Registry and process state are shared by the whole test program, so both are reset before a
  // test writes its own settings.
  void SetUp() override {
    ResetRegistry();
    ResetProcessState();
    ASSERT_TRUE(SharedDevice().ok());
  }
  void TearDown() override { ResetRegistry(); }
  // Key texts in the order in which the app lists them; the tests compare this order too.
  std::vector<std::string> Keys(CScreensaverApp& app) {
    std::vector<std::string> keys;
    for (auto* b : app.m_Hotkeys) keys.push_back(b->keyText);
    return keys;
  }
  // Takes the app through start-up in the order it needs: tuning values, settings, device, device
  // objects. Registry values and preset members have to be in place before this call, because
  // ReadSettings and InitDeviceObjects use them.
  void Init(CTestSaverApp& app) {
    app.m_Tuning.LoadFromResource();
    app.ReadSettings();
    AttachDevice(app, SharedDevice());
    app.InitDeviceObjects();
  }
};

// W is offered because the monitor is not widescreen. F and F9 are missing because their maker
// switches are not set.
TEST_F(DeviceObjects, HotkeysOfAScreensaverRunOnAFourThreeMonitor) {
  SetSetting("MonitorAspectRatio", "2: 1");
  CTestSaverApp app("");
  Init(app);
  EXPECT_EQ(Keys(app), (std::vector<std::string>{"F1", "W", "M", "P", "S"}));
  EXPECT_FLOAT_EQ(app.m_fCurrentAspect, 4.0f / 3.0f);
  app.DeleteDeviceObjects();
}

// Each switch adds its key at a fixed place: F right after F1, and F9 at the end.
TEST_F(DeviceObjects, FpsAndRecordingHotkeysFollowTheMakerSwitches) {
  SetMaker("EnableShowFPS", "1");
  SetMaker("EnableVideoRecording", "1");
  SetSetting("MonitorAspectRatio", "2: 2");  // 16:9 counts as widescreen: no W
  CTestSaverApp app("");
  Init(app);
  EXPECT_EQ(Keys(app), (std::vector<std::string>{"F1", "F", "M", "P", "S", "F9"}));
  app.DeleteDeviceObjects();
}

// Even with the maker switch on, "/w" leaves out F, and S is gone as well.
TEST_F(DeviceObjects, WallpaperModeOffersNeitherFpsNorSettings) {
  SetMaker("EnableShowFPS", "1");
  SetSetting("MonitorAspectRatio", "2: 3");
  CTestSaverApp app("/w");
  Init(app);
  EXPECT_EQ(Keys(app), (std::vector<std::string>{"F1", "M", "P"}));
  app.DeleteDeviceObjects();
}

// A limit of -1 in the table marks a text that must be rejected; the app then falls back to the
// refresh rate of 75. 4294967296 is 2 to the power 32 and would become 0 if cut to 32 bits.
TEST_F(DeviceObjects, CustomFpsLimitTexts) {
  const std::pair<const char*, float> cases[] = {{"40", 40.0f}, {"0", -1.0f}, {"-3", -1.0f}, {"fast", -1.0f},
                                                 {"4294967296", -1.0f}};
  for (const auto& [text, limit] : cases) {
    SetMaker("CustomFPSLimit", text);
    CTestSaverApp app("");
    // Set before Init, which takes the fallback limit from it.
    app.m_fRefreshRate = 75.0f;
    Init(app);
    EXPECT_FLOAT_EQ(app.m_fFPSLimit, limit < 0 ? 75.0f : limit) << text;
    app.DeleteDeviceObjects();
    ResetProcessState();
  }
}

// One setting names the monitor's shape, the other turns the emulation on. The current aspect must
// then be the emulated 1.6 and not the monitor's 4:3.
TEST_F(DeviceObjects, WidescreenEmulationOnAFourThreeMonitorNarrowsTheViewport) {
  SetSetting("MonitorAspectRatio", "2: 1");
  SetSetting("WidescreenMode", "2: 1");
  CTestSaverApp app("");
  Init(app);
  EXPECT_TRUE(app.m_bWidescreenEmulation);
  EXPECT_FLOAT_EQ(app.m_fCurrentAspect, 1.6f);
  // 800 x 600 on a 4:3 monitor: 16:10 is 500 high, 50 from the top.
  EXPECT_EQ(app.m_EmulatedViewport.Height, 500u);
  EXPECT_EQ(app.m_EmulatedViewport.Y, 50u);
  app.DeleteDeviceObjects();
}

// Two runs over the same registry: the first changes nothing, the second changes both switches.
TEST_F(DeviceObjects, DisplaySwitchesAreWrittenBackOnlyWhenToggled) {
  SetSetting("ShowFPS", "2: 0");
  SetMaker("EnableShowFPS", "1");
  {
    CTestSaverApp app("");
    Init(app);
    app.DeleteDeviceObjects();
  }
  std::string text;
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "ShowFPS", &text, true)));
  EXPECT_EQ(text, "2: 0");
  // The value did not exist before the run, and an untouched switch must not create it.
  EXPECT_TRUE(FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "WidescreenMode", &text, true)));
  ResetProcessState();
  {
    CTestSaverApp app("");
    Init(app);
    // The hotkey turns the display on from the stored 0, and that change is what gets "2: 1"
    // written.
    EXPECT_TRUE(app.OnHotkey('F'));
    app.m_bWidescreenEmulation = true;
    // Sets the state and its changed mark directly, in place of the W key. The new state needs the
    // mark to be written back.
    app.m_bWidescreenChanged = true;
    app.DeleteDeviceObjects();
  }
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "ShowFPS", &text, true)));
  EXPECT_EQ(text, "2: 1");
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "WidescreenMode", &text, true)));
  EXPECT_EQ(text, "2: 1");
}

// GraphicsQuality decides when it is present, whatever HighQualityTextures says; the older case
// without it falls back to HighQualityTextures. Without high quality both sides are halved, 512 x
// 256 to 256 x 128.
TEST_F(DeviceObjects, HighQualityTexturesFollowGraphicsQualityFirst) {
  struct Case {
    const char* quality;  // null: missing
    const char* high;
    UINT expectWidth;
  };
  const Case cases[] = {{nullptr, "2: 1", 512}, {nullptr, "2: 0", 256}, {"2: 2", "2: 0", 512}, {"2: 1", "2: 1", 256}};
  for (const Case& c : cases) {
    ResetRegistry();
    if (c.quality) SetSetting("GraphicsQuality", c.quality);
    SetSetting("HighQualityTextures", c.high);
    CTestSaverApp app("");
    Init(app);
    UINT w = 512, h = 256;
    ASSERT_NE(g_TextureSizeModifier, nullptr);
    // Width and height are passed by reference and changed in place.
    g_TextureSizeModifier->ModifyTextureSize("a.dds", w, h);
    EXPECT_EQ(w, c.expectWidth);
    EXPECT_EQ(h, c.expectWidth / 2);
    app.DeleteDeviceObjects();
    // Cleared by hand, so the null check in the next round shows that its own Init set the
    // pointer.
    g_TextureSizeModifier = nullptr;
    ResetProcessState();
  }
}

// The expected filters are worked out from the real device's capabilities, so the test holds
// whatever the device supports.
TEST_F(DeviceObjects, SamplerFiltersFollowTheCapsTheSettingAndTheAdapter) {
  D3DCAPS9 caps{};
  ASSERT_TRUE(SUCCEEDED(SharedDevice().device->GetDeviceCaps(&caps)));
  // The order of choice: anisotropic if allowed and supported, then linear, then point, and 0 if
  // none is supported.
  auto pick = [&](bool aniso, DWORD a, DWORD l, DWORD p) -> DWORD {
    if (aniso && (caps.TextureFilterCaps & a)) return D3DTEXF_ANISOTROPIC;
    if (caps.TextureFilterCaps & l) return D3DTEXF_LINEAR;
    return (caps.TextureFilterCaps & p) ? D3DTEXF_POINT : 0;
  };
  struct Case {
    const char* disableAniso;
    DWORD deviceId;
  };
  // The last two device ids are ones the app treats specially; 0x0001 is an ordinary one.
  const Case cases[] = {{"2: 0", 0x0001}, {"2: 1", 0x0001}, {"2: 0", 0x0028}, {"2: 0", 0x00A0}};
  for (const Case& c : cases) {
    ResetRegistry();
    ResetProcessState();
    SetSetting("DisableAnisotropicFiltering", c.disableAniso);
    CTestSaverApp app("");
    // Replaced before Init, because the filters are chosen during it.
    app.m_Adapters[0].d3dAdapterIdentifier.DeviceId = c.deviceId;
    Init(app);
    const bool aniso = std::string(c.disableAniso) == "2: 0";
    CDeviceStateManager& states = CDeviceStateManager::GetInstance();
    // Two stages far apart, so setting the first stage alone would not pass.
    for (DWORD stage : {0u, 7u}) {
      EXPECT_EQ(states.GetSamplerState(stage, D3DSAMP_MAGFILTER),
                pick(aniso, D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT));
      EXPECT_EQ(states.GetSamplerState(stage, D3DSAMP_MINFILTER),
                pick(aniso, D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT));
      // A listed adapter gets point filtering between mip levels even where linear is supported;
      // its other two filters are not affected.
      const bool listed = c.deviceId != 0x0001;
      const DWORD mip = (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !listed ? D3DTEXF_LINEAR : D3DTEXF_POINT;
      EXPECT_EQ(states.GetSamplerState(stage, D3DSAMP_MIPFILTER), mip) << c.deviceId;
    }
    EXPECT_EQ(states.GetRenderState(D3DRS_ALPHAFUNC), (DWORD)D3DCMP_GREATER);
    app.DeleteDeviceObjects();
  }
}

// The factor is 0.5 + setting / 100: 50 gives 1.0, 100 gives 1.5 and 30 gives 0.8. Above 1 the
// curve is used, below 1 the scale, and at exactly 1 the ramp is not touched.
TEST_F(DeviceObjects, GammaControlPicksTheRampFunction) {
  IDirect3DDevice9* device = SharedDevice().device;
  D3DGAMMARAMP untouched{};
  device->GetGammaRamp(0, &untouched);
  struct Case {
    const char* setting;
    DXUtil::GammaFunction function;  // null: the ramp is left alone
    double factor;
  };
  const Case cases[] = {{"2: 50", nullptr, 1.0}, {"2: 100", DXUtil::GammaCurve, 1.5}, {"2: 0", DXUtil::GammaScale, 0.5},
                        {"2: 30", DXUtil::GammaScale, 0.8}};
  for (const Case& c : cases) {
    ResetRegistry();
    ResetProcessState();
    // The ramp belongs to the shared device and outlives each app, so each case starts from the
    // saved one.
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &untouched);
    SetSetting("GammaControl", c.setting);
    CTestSaverApp app("");
    Init(app);
    EXPECT_NEAR(app.m_fGammaFactor, c.factor, 1e-6) << c.setting;
    D3DGAMMARAMP got{}, expected = untouched;
    device->GetGammaRamp(0, &got);
    if (c.function) {
      // Applied after the app's ramp was read, then read back through the same device, so both
      // sides of the comparison took the same way.
      DXUtil::SetGammaRamp(device, c.function, c.factor);
      device->GetGammaRamp(0, &expected);
    }
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << c.setting;
    app.DeleteDeviceObjects();
  }
  // Puts the saved ramp back for the tests that follow.
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &untouched);
}

// Draws real frames and checks the picture at a few places, then follows the lowest and highest
// frame rate over two frames.
TEST_F(DeviceObjects, AFrameWithTheFpsLineAndTheHelp) {
  SetMaker("EnableShowFPS", "1");
  SetSetting("ShowFPS", "2: 1");
  CTestSaverApp app("");
  Init(app);
  ASSERT_EQ(app.m_bShowFPS, 1);
  // Given by hand, so the frame statistics below have known numbers.
  app.m_fFPS = 25.0f;
  app.DrawTitle();
  // Past the first help line's fade-in.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Brings the global timer up to date after the sleep, before Render draws the help by it.
  GetGlobalTimer()->Update();
  app.Render();
  std::vector<uint32_t> pixels = SharedDevice().Read();
  SharedDevice().Screenshot(qmtest::HomeDir() + "/frame-overlays.png");
  ASSERT_EQ(pixels.size(), 800u * 600u);
  // The FPS line at (8, 8) in 1024 x 768 units: yellow text (LogoColor 255, 255, 0).
  int yellow = 0;
  // At 800 x 600 the text starts at 8 x 800 / 1024 = 6.25 pixels, well inside this 120 x 40
  // corner.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      uint32_t p = pixels[y * 800 + x];
      // Bounds instead of an exact colour, since the smoothed edges of the letters are blended
      // with the background.
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60) ++yellow;
    }
  EXPECT_GT(yellow, 20);
  // The scene below the overlays: the known top colour away from the text.
  EXPECT_EQ(pixels[150 * 800 + 700] & 0xFFFFFF, CTestSaverApp::kTopColour & 0xFFFFFF);
  EXPECT_TRUE(app.m_bExitOnInput);
  EXPECT_EQ(app.m_nFrameCount, 1);
  // The first frame's rate becomes the lowest one, so the starting value must not be taken for a
  // measured rate.
  EXPECT_FLOAT_EQ(app.m_fLowestFPS, 25.0f);
  // A slow frame below 1 fps still lowers the lowest rate.
  app.m_fFPS = 0.8f;
  // The second frame lowers the minimum to 0.8 and must leave the maximum at 25.
  app.Render();
  EXPECT_FLOAT_EQ(app.m_fLowestFPS, 0.8f);
  EXPECT_FLOAT_EQ(app.m_fHighestFPS, 25.0f);
  app.DeleteDeviceObjects();
}

}  // namespace
