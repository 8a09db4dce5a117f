// The tray menu's sound switches: the settings tree value, the registry text
// and the muted-here memory of a stopped wallpaper.

#include <gtest/gtest.h>
#include <windows.h>

#include "TestSaverApp.h"
#include "Utils/Registry.h"

namespace {

std::string Stored(CTestSaverApp& app, const char* name) {
  std::string text;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, app.GetSettingsKey(), name, &text, true))) return "<none>";
  return text;
}

TEST(WallpaperSwitches, EachFlipWritesTheNewValue) {
  for (const char* name : {"SoundsInWallpaper", "MusicInWallpaper"}) {
    CTestSaverApp app("/w");
    // The start value goes into the settings tree only, so the registry text checked below has to
    // come from the toggle.
    app.m_Settings.Get(name) = SettingValue(0);
    app.m_bActive = 1;
    bool sounds = std::string(name) == "SoundsInWallpaper";
    auto flip = [&] { sounds ? app.ToggleSoundsInWallpaper() : app.ToggleMusicInWallpaper(); };
    flip();
    // The registry holds the number behind a "2: " prefix, while the tree gives the bare number.
    // Both are checked after each flip because a toggle must keep them in step.
    EXPECT_EQ(Stored(app, name), "2: 1") << name;
    EXPECT_EQ(app.PeekIntSetting(name), 1) << name;
    flip();
    EXPECT_EQ(Stored(app, name), "2: 0") << name;
    EXPECT_EQ(app.PeekIntSetting(name), 0) << name;
  }
}

TEST(WallpaperSwitches, ATextValueCountsAsOffAndAStoppedWallpaperRemembers) {
  CTestSaverApp app("/w");
  // The first toggle below ends at 1, the result of flipping a 0, so text that is not a number was
  // read as off.
  app.m_Settings.Get("SoundsInWallpaper") = SettingValue("yes");
  app.m_bActive = 0;
  app.m_bSoundsMutedHere = false;
  app.ToggleSoundsInWallpaper();
  EXPECT_EQ(Stored(app, "SoundsInWallpaper"), "2: 1");
  EXPECT_TRUE(app.m_bSoundsMutedHere) << "the next start unmutes them";
  // Turning the switch off again while still stopped must also take back the flag, or the next
  // start would unmute sounds the user has just disabled.
  app.ToggleSoundsInWallpaper();
  EXPECT_FALSE(app.m_bSoundsMutedHere);
}

}  // namespace

namespace {

TEST(WallpaperStopStart, StopMutesAndStartUnmutesWhatTheWallpaperPlays) {
  CTestSaverApp app("/w");
  app.m_Settings.Get("SoundsInWallpaper") = SettingValue(1);
  app.m_bSoundsActive = true;
  app.m_bActive = 1;
  app.StopWallpaper();
  EXPECT_TRUE(app.IsStopped());
  EXPECT_TRUE(app.m_bSoundsMutedHere);
  app.StartWallpaper();  // same display size, no desktop child: no restart
  EXPECT_FALSE(app.IsStopped());
  EXPECT_FALSE(app.m_bSoundsMutedHere);
}

TEST(WallpaperStopStart, WithoutWallpaperSoundsNothingIsMuted) {
  CTestSaverApp app("/w");
  // This is the only input that differs from the test above: sounds are active, but the switch is
  // off, so stopping must not claim to have muted them.
  app.m_Settings.Get("SoundsInWallpaper") = SettingValue(0);
  app.m_bSoundsActive = true;
  app.m_bActive = 1;
  app.StopWallpaper();
  EXPECT_FALSE(app.m_bSoundsMutedHere);
}

}  // namespace

namespace {

// Passes a menu choice straight to the handler: the id sits in the low word and the high word is
// 0. The handler answers 0 for a command and -1 for a message it leaves alone.
LRESULT Command(CTestSaverApp& app, WPARAM id) { return app.OnWallpaperMessage(nullptr, WM_COMMAND, id, 0); }

TEST(WallpaperMenuCommands, EachCommandReachesItsOperation) {
  CTestSaverApp app("/w");
  app.m_Settings.Get("SoundsInWallpaper") = SettingValue(0);
  app.m_bActive = 1;
  EXPECT_EQ(Command(app, 1003), 0);
  EXPECT_TRUE(app.IsStopped());
  EXPECT_EQ(Command(app, 0), 0);  // a dismissed menu does nothing
  EXPECT_TRUE(app.IsStopped());
  EXPECT_EQ(Command(app, 1002), 0);
  EXPECT_FALSE(app.IsStopped());
  EXPECT_EQ(Command(app, 1008), 0);
  EXPECT_EQ(Stored(app, "SoundsInWallpaper"), "2: 1");
  EXPECT_EQ(Command(app, 1006), 0);
  EXPECT_TRUE(app.IsAutostartEnabled());
  std::string run;
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                           "BrimwickAnimatedWallpaper", &run, true)));
  EXPECT_FALSE(run.empty());
  EXPECT_EQ(Command(app, 1006), 0);
  // The second 1006 switches autostart off by leaving an empty text under the name, so this read
  // must still succeed.
  std::string after;
  ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                           "BrimwickAnimatedWallpaper", &after, true)));
  EXPECT_EQ(after, "");
  EXPECT_FALSE(app.IsAutostartEnabled());
  // 1002 had started the wallpaper again, so the stopped state seen here is the work of 1001.
  EXPECT_EQ(Command(app, 1001), 0);
  EXPECT_TRUE(app.IsStopped());
  // A control's notification is not a menu command.
  EXPECT_EQ(app.OnWallpaperMessage(nullptr, WM_COMMAND, MAKEWPARAM(1003, 1), 0), -1);
}

}  // namespace
