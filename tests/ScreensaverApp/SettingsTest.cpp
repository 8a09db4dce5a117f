// Start-up switches and settings of the screensaver layer: the command line,
// the maker's switches, the log path, the settings defaults and reloads, the
// per-monitor display modes, the language and the program names.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "SaverHarness.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

using namespace qmsaver;

namespace {

// Each test seeds registry values, builds a CTestSaverApp from a command line and compares what
// the application derived from them. Maker switches have to be in place before the constructor
// runs, because the tests look at the results right after it, while most player settings are
// checked after ReadSettings. The Settings tests inherit this fixture, so they also start and end
// with a reset registry. The last test differs: it runs a live player, lets a second process ask
// for a reload, and watches the player from a driver thread.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ResetRegistry(); }
  void TearDown() override { ResetRegistry(); }
};

// Only the exact text 1 for EnableShowFPS frees the hotkey; "1 " and "true" leave it blocked.
// VSync is on when its value is missing or 1, and off for 0 and yes. The switch /w is
// case-sensitive, lowers the frame limit from 100000 to 25 and keeps the hotkey blocked even with
// EnableShowFPS at 1.
TEST_F(Startup, CommandLineAndMakerSwitches) {
  struct Case {
    const char* commandLine;
    const char* showFps;  // null: missing
    const char* vsync;
    bool wallpaper, noFpsHotkey, vsyncOn;
    float fpsLimit;
  };
  const Case cases[] = {
      {"qmplayer", nullptr, nullptr, false, true, true, 100000.0f},
      {"qmplayer", "1", "0", false, false, false, 100000.0f},
      {"qmplayer", "1 ", "1", false, true, true, 100000.0f},
      {"qmplayer", "true", "yes", false, true, false, 100000.0f},
      {"qmplayer /w", "1", nullptr, true, true, true, 25.0f},
      {"\"C:\\x/w\\qmplayer\"", nullptr, nullptr, true, true, true, 25.0f},  // anywhere, also in a path
      {"qmplayer /W", nullptr, nullptr, false, true, true, 100000.0f},
  };
  for (const Case& c : cases) {
    // A null in the table means the value is absent, so whatever the previous case wrote has to go
    // first.
    ResetRegistry();
    if (c.showFps) SetMaker("EnableShowFPS", c.showFps);
    if (c.vsync) SetMaker("EnableVSync", c.vsync);
    CTestSaverApp app(c.commandLine);
    EXPECT_EQ(app.m_bWallpaperMode, c.wallpaper) << c.commandLine;
    EXPECT_EQ(app.m_bNoFPSHotkey, c.noFpsHotkey) << c.commandLine << " " << (c.showFps ? c.showFps : "-");
    EXPECT_EQ(app.m_bVSync != 0, c.vsyncOn) << c.commandLine << " " << (c.vsync ? c.vsync : "-");
    EXPECT_FLOAT_EQ(app.m_fFPSLimit, c.fpsLimit) << c.commandLine;
  }
}

TEST_F(Startup, CreationSizeIsThePrimaryScreen) {
  CTestSaverApp app("");
  // GetSystemMetrics returns a signed int; the cast keeps the comparison with the DWORD member
  // unsigned on both sides.
  EXPECT_EQ(app.m_dwCreationWidth, (DWORD)GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(app.m_dwCreationHeight, (DWORD)GetSystemMetrics(SM_CYSCREEN));
}

// Logging is off, shown by an empty path, only for the exact value 1, and that wins over a
// configured root. "1 " and 0 leave it on. An empty root counts as none and gives the system
// directory, and a root that already ends in a backslash does not get a second one.
TEST_F(Startup, LogPathRules) {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  struct Case {
    const char* disable;
    const char* root;
    std::string path;
  };
  const Case cases[] = {
      {nullptr, nullptr, std::string(system) + "\\SaverTest.log"},
      {"1", "D:\\logs", ""},
      {"1 ", nullptr, std::string(system) + "\\SaverTest.log"},
      {"0", "D:\\logs", "D:\\logs\\SaverTest.log"},
      {nullptr, "D:\\logs\\", "D:\\logs\\SaverTest.log"},
      {nullptr, "", std::string(system) + "\\SaverTest.log"},
  };
  for (const Case& c : cases) {
    ResetRegistry();
    if (c.disable) SetMaker("DisableLogging", c.disable);
    if (c.root) SetMaker("LogsRootDir", c.root);
    CTestSaverApp app("");
    EXPECT_EQ(app.GetLogFilePath(), c.path) << (c.disable ? c.disable : "-") << " " << (c.root ? c.root : "-");
  }
}

// The number before the colon is the kind of a value, and 2 is the one read as an integer.
// AntialisingLevel, when it is such an integer, overrides the other two: with 2 it gives mode 2
// and level 2, although the quality level says 7. Otherwise EnableAntialiasing gives the mode and
// the quality level is kept even when the mode is 0. Values of kind 3 count as zero here.
TEST_F(Startup, AntialiasingAndMonitorSettings) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> values;
    int mode, level;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{{"EnableAntialiasing", "2: 1"}, {"AntialiasingQualityLevel", "2: 3"}}, 1, 3},
      {{{"EnableAntialiasing", "2: 0"}, {"AntialiasingQualityLevel", "2: 3"}}, 0, 3},
      {{{"AntialisingLevel", "2: 2"}, {"EnableAntialiasing", "2: 1"}, {"AntialiasingQualityLevel", "2: 7"}}, 2, 2},
      {{{"AntialisingLevel", "3: 2"}, {"EnableAntialiasing", "3: 1"}}, 0, 0},
  };
  for (const Case& c : cases) {
    ResetRegistry();
    for (const auto& [name, value] : c.values) SetSetting(name, value);
    CTestSaverApp app("");
    app.ReadSettings();
    // This step follows the load, since the members checked below come from the loaded settings.
    // No case writes the two monitor switches, so they must show their default of 1 each time.
    app.ApplyStartupSettings();
    EXPECT_EQ(app.m_nAntialiasingMode, c.mode);
    EXPECT_EQ(app.m_nAntialiasingLevel, c.level);
    EXPECT_EQ(app.m_bMultiMonitor, 1);
    EXPECT_EQ(app.m_bBlackScreens, 1);
  }
}

// Adds nothing to the base: the tests get a suite name of their own and keep the registry reset.
class Settings : public Startup {};

// With nothing stored, the load logs a warning but still leaves every listed setting readable with
// its default.
TEST_F(Settings, DefaultsWithoutAKeyAndTheWarning) {
  CTestSaverApp app("");
  app.ReadSettings();
  const std::pair<const char*, int> defaults[] = {
      {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},         {"ShowFPS", 0},
      {"GammaControl", 50},          {"DisableOnMouseActivate", 1},   {"SoundsVolumePercentage", 100},
      {"MusicVolumePercentage", 100}, {"DisableSound", 0},            {"DisableMusic", 0},
      {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},           {"HighQualityTextures", 1},
  };
  for (const auto& [name, value] : defaults) EXPECT_EQ(app.GetIntSetting(name), value) << name;
  EXPECT_NE(LogText().find("Warning: Can't load m_Settings!"), std::string::npos);
}

// Both values of another kind have non-zero defaults, 1 and 50, so a result of 0 shows that
// neither the default nor a conversion of the text was used.
TEST_F(Settings, WrongKindsReadAsZeroNotAsTheDefault) {
  SetSetting("DisableOnMouseActivate", "3: 1");
  SetSetting("GammaControl", "1: 70.000000");
  SetSetting("ShowBlackScreens", "garbage");
  CTestSaverApp app("");
  app.ReadSettings();
  EXPECT_EQ(app.GetIntSetting("DisableOnMouseActivate"), 0);
  EXPECT_EQ(app.GetIntSetting("GammaControl"), 0);
  // A value without a kind prefix is ignored by the load: the default stays.
  EXPECT_EQ(app.GetIntSetting("ShowBlackScreens"), 1);
}

// GammaControl has a default of 50, so removing it undoes the loaded 70. GraphicsQuality keeps the
// 3 it got from the first load, even though the registry no longer holds it.
TEST_F(Settings, ReloadRestoresVanishedDefaultsAndKeepsUndeclaredValues) {
  SetSetting("GammaControl", "2: 70");
  SetSetting("GraphicsQuality", "2: 3");
  CTestSaverApp app("");
  app.ReadSettings();
  EXPECT_EQ(app.GetIntSetting("GammaControl"), 70);
  EXPECT_EQ(app.GetIntSetting("GraphicsQuality"), 3);
  RemoveSetting("GammaControl");
  RemoveSetting("GraphicsQuality");
  // The same object loads twice, because the test is about what survives from the first load.
  app.ReadSettings();
  EXPECT_EQ(app.GetIntSetting("GammaControl"), 50);
  EXPECT_EQ(app.GetIntSetting("GraphicsQuality"), 3);
  EXPECT_NE(LogText().find("Autodetected graphics quality: 3"), std::string::npos);
}

// The second adapter looks for names ending in 1 first. It finds a width and a height there but no
// ModeFormat1, so its format comes from ModeFormat: the fallback works value by value, not for the
// whole set.
TEST_F(Settings, PerMonitorModeValuesFallBackToTheUnnumberedOnes) {
  SetSetting("ModeWidth", "2: 800");
  SetSetting("ModeHeight", "2: 600");
  SetSetting("ModeFormat", "2: 22");
  SetSetting("ModeWidth1", "2: 1024");
  SetSetting("ModeHeight1", "2: 768");
  CTestSaverApp app("");
  app.ReadSettings();
  // The position in this table is the mode index expected below: 800 x 600 is 1 and 1024 x 768 is
  // 2.
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
  for (int a = 0; a < 2; ++a) {
    auto& dev = app.m_Adapters[a].devices[0];
    dev.dwNumModes = 4;
    for (int m = 0; m < 4; ++m) dev.modes[m] = {sizes[m][0], sizes[m][1], D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8};
    app.m_Adapters[a].dwNumDevices = 1;
    // The adapter has a single device, so 3 is a deliberately wrong start; finding 0 afterwards
    // proves that ChooseDisplayMode selected the device.
    app.m_Adapters[a].dwCurrentDevice = 3;
  }
  app.m_dwNumAdapters = 2;
  app.ChooseDisplayMode(0);
  app.ChooseDisplayMode(1);
  EXPECT_EQ(app.m_Adapters[0].dwCurrentDevice, 0u);
  EXPECT_EQ(app.m_Adapters[0].devices[0].dwCurrentMode, 1u);  // 800 x 600 from the unnumbered values
  EXPECT_EQ(app.m_Adapters[1].devices[0].dwCurrentMode, 2u);  // 1024 x 768, format from the unnumbered value
  EXPECT_NE(LogText().find("Setting video mode: 1024x768x"), std::string::npos);
}

TEST_F(Settings, WallpaperSwitchLookupsNeverInsert) {
  SetSetting("SoundsInWallpaper", "2: 1");
  CTestSaverApp app("");
  app.ReadSettings();
  // Counted after the load, so that entries added by the load itself do not disturb the
  // comparison.
  const size_t entries = app.m_Settings.m_Entries.size();
  EXPECT_TRUE(app.IsSoundsInWallpaper());
  EXPECT_FALSE(app.IsMusicInWallpaper());  // missing: off, and still missing
  EXPECT_EQ(app.m_Settings.m_Entries.size(), entries);
  EXPECT_EQ(app.m_Settings.m_Entries.count("MusicInWallpaper"), 0u);
}

// The values 0 to 3 and 5 name fixed ratios. An unknown number such as 9 gives 4:3, while a value
// of the wrong kind reads as 0 and therefore gives 1.25, the same as a stored 0.
TEST_F(Settings, MonitorAspectRatioTable) {
  const std::pair<const char*, float> cases[] = {
      {"2: 0", 1.25f}, {"2: 1", 4.0f / 3.0f}, {"2: 2", 16.0f / 9.0f}, {"2: 3", 1.6f},
      {"2: 5", 7.0f / 3.0f}, {"2: 9", 4.0f / 3.0f}, {"3: 2", 1.25f},
  };
  for (const auto& [text, aspect] : cases) {
    SetSetting("MonitorAspectRatio", text);
    CTestSaverApp app("");
    app.ReadSettings();
    EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), aspect) << text;
  }
  SetSetting("MonitorAspectRatio", "2: 4");
  CTestSaverApp app("");
  app.ReadSettings();
  // With the value 4 the ratio comes from the desktop mode of the first adapter, here 1920 / 1200
  // = 1.6. The mode is filled in by hand because this test creates no device.
  app.m_Adapters[0].d3ddmDesktop = {1920, 1200, 60, D3DFMT_X8R8G8B8};
  EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), 1.6f);
}

TEST_F(Settings, TextureSizeHookHalvesOnlyWithoutHighQuality) {
  CTestSaverApp app("");
  const std::pair<int, std::pair<UINT, UINT>> cases[] = {{1, {512, 256}}, {0, {256, 128}}};
  for (const auto& [quality, size] : cases) {
    app.m_bHighQualityTextures = quality;
    UINT w = 512, h = 256;
    app.ModifyTextureSize("x", w, h);
    EXPECT_EQ(w, size.first);
    EXPECT_EQ(h, size.second);
  }
  // The loop left high quality off, so this size is halved as well; integer division turns 1 into
  // 0, and no minimum of 1 is applied.
  UINT w = 1, h = 1;
  app.ModifyTextureSize("x", w, h);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
}

// A tag counts only in lower case, without trailing blanks, as kind 3 and from the supported set;
// everything else in the table falls back to English. GetLanguage needs no ReadSettings before it.
TEST_F(Settings, LanguageTagsAreExact) {
  const std::pair<const char*, const char*> cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"},
                                                       {"3: DE", "en"}, {"3: de ", "en"}, {"2: 1", "en"},
                                                       {"3: es", "en"}};
  for (const auto& [value, tag] : cases) {
    SetSetting("Language", value);
    CTestSaverApp app("");
    EXPECT_EQ(app.GetLanguage(), tag) << value;
  }
  RemoveSetting("Language");
  CTestSaverApp app("");
  EXPECT_EQ(app.GetLanguage(), "en");
}

// LC_ALL comes before LC_MESSAGES, which comes before LANG: with ru_RU, de_DE and fr_FR set in
// that order the result is ru. Unsupported locales, C and a wholly unset environment give en, and
// that is stored too.
TEST_F(Settings, AMissingLanguageIsWrittenFromTheLocaleOnce) {
  struct Case {
    const char *all, *messages, *lang, *tag;
  } cases[] = {{nullptr, nullptr, "de_DE.UTF-8", "de"}, {nullptr, "fr_FR.UTF-8", "de_DE", "fr"},
               {"ru_RU.UTF-8", "de_DE", "fr_FR", "ru"},  {nullptr, nullptr, "it_IT.UTF-8", "en"},
               {nullptr, nullptr, "C", "en"},           {nullptr, nullptr, nullptr, "en"}};
  // The order must match the values array in the loop below, which is indexed in parallel.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  // Kept apart from the text, because an unset variable and an empty one must be restored
  // differently.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const Case& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    // The previous case left a stored language behind, which would take precedence over the
    // locale.
    RemoveSetting("Language");
    CTestSaverApp app("");
    EXPECT_EQ(app.GetLanguage(), c.tag) << c.tag;
    std::string stored;
    ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", &stored, true)));
    EXPECT_EQ(stored, std::string("3: ") + c.tag);
    setenv("LC_ALL", "fr_FR.UTF-8", 1);  // written once: a later locale does not change it
    EXPECT_EQ(app.GetLanguage(), c.tag);
  }
  // Spanish is not supported, so the answer is English, yet the stored text must come back
  // unchanged: only a missing value is filled in.
  SetSetting("Language", "3: es");  // a value of its own stays
  CTestSaverApp app("");
  EXPECT_EQ(app.GetLanguage(), "en");
  std::string stored;
  ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", &stored, true);
  EXPECT_EQ(stored, "3: es");
  // The environment belongs to the whole process, so later tests would otherwise run under the
  // last locale set here.
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST_F(Settings, StartUpErrorTextsWithTheDefaultAddressesAreTranslated) {
  CTestSaverApp app("");
  app.Translate("");  // binds the table; the language is chosen below
  ASSERT_TRUE(g_Localization.SetLanguage("de"));
  ASSERT_TRUE(g_Localization.SetTextBlock("Screensaver"));
  const std::string noDevice =
      "No hardware-accelerated Direct3D devices were found.\nPlease refer to https://brimwick.example/help";
  const std::string wallpaper = "Could not initialize wallpaper mode. Please write us at support@brimwick.example";
  // The umlaut is one byte, 0xE4, so the translated text is in a single-byte code page and not
  // UTF-8. The escape ends at the t, which is no hex digit.
  EXPECT_EQ(app.Translate(noDevice),
            "Es wurden keine hardwarebeschleunigten Direct3D-Ger\xe4te gefunden.\nWeitere Hinweise: "
            "https://brimwick.example/help");
  EXPECT_NE(app.Translate(wallpaper), wallpaper);
  // The localization object is global. Back in English, the source text is its own translation and
  // must come out unchanged.
  g_Localization.SetLanguage("en");
  EXPECT_EQ(app.Translate(noDevice), noDevice);
}

// The data file name is the short name in lower case. A missing build hash yields an empty string,
// not a failure.
TEST_F(Settings, NamesAndAMissingBuildHash) {
  CTestSaverApp app("");
  EXPECT_EQ(app.GetShortName(), "SaverTest");
  EXPECT_EQ(app.GetDataFileBaseName(), "savertest");
  EXPECT_EQ(app.GetBuildHash(), "");
  EXPECT_FALSE(app.GetVersion().empty());
}

}  // namespace

namespace {

// Counts the re-reads and keeps what the last one found, for other threads.
class CReloadingSaver : public CTestSaverApp {
 public:
  CReloadingSaver() : CTestSaverApp("") {}
  HRESULT ReadSettings() override {
    HRESULT hr = CTestSaverApp::ReadSettings();
    gamma = GetIntSetting("GammaControl");
    // Counted last: a thread that sees the higher count can rely on gamma already holding the
    // value from that read.
    ++reads;
    return hr;
  }
  std::atomic<int> reads{0}, gamma{0};
};

// Run blocks the main thread, so a driver thread changes the setting, starts the posting process
// and finally signals the quit event. The setting goes from 70 to 30, which tells the first load
// from the reload.
TEST(ReloadMessage, FromAnotherProcessTheRunningPlayerRereadsAndGoesOn) {
  ResetRegistry();
  ResetProcessState();
  SetSetting("GammaControl", "2: 70");
  CReloadingSaver app;
  ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
  EXPECT_EQ(app.gamma, 70);
  // Lets the driver leave its waits early if Run returns before it was asked to quit.
  std::atomic<bool> done{false};
  // Starting at -1 keeps a poster that was never waited for from looking like a successful exit.
  std::atomic<int> postExit{-1}, framesAtReload{0};
  std::thread driver([&] {
    // Waits up to 6000 x 5 ms, about 30 s, for two scenes, so the message reaches a player that is
    // already drawing.
    for (int i = 0; i < 6000 && app.m_nScenesRendered < 2 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SetSetting("GammaControl", "2: 30");
    // Taken before the poster starts, otherwise a quick reload could be counted already and the
    // wait below would miss it.
    const int before = app.reads;
    Child poster = StartSaver({"--post-reload"});
    postExit = WaitChild(poster, 60000);
    for (int i = 0; i < 6000 && app.reads == before && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    framesAtReload = app.m_nScenesRendered.load();
    for (int i = 0; i < 6000 && app.m_nScenesRendered < framesAtReload + 2 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick Screensaver event")) {
      SetEvent(quit);
      CloseHandle(quit);
    }
  });
  app.Run();
  // Must come before the join, or a driver still polling would hold the test until its waits run
  // out.
  done = true;
  driver.join();
  EXPECT_EQ(postExit, 0);
  EXPECT_EQ(app.gamma, 30);
  // The player went on drawing after the re-read.
  EXPECT_GE(app.m_nScenesRendered, framesAtReload + 2);
}

}  // namespace
