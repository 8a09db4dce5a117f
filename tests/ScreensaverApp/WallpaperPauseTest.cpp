// A wallpaper layer's idle passes around a real screensaver process: the
// screensaver's start sets the pause event, the wallpaper pauses and mutes
// what it plays, and resumes about a second after the screensaver's mutex
// is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SaverHarness.h"
#include "Sound/MusicPlayer.h"

using namespace qmsaver;

namespace {

// The test calls OnIdle itself about every 20 ms until a condition holds or the time is up, in
// place of the application's own loop. With it a wallpaper object in this process is watched as it
// pauses for a real screensaver process and resumes once that process has ended.
template <class F>
bool IdleUntil(CScreensaverApp& app, F done, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    app.OnIdle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(WallpaperPause, PausesAroundAScreensaverAndResumes) {
  ResetRegistry();
  SetSetting("SoundsInWallpaper", "2: 1");
  SetSetting("MusicInWallpaper", "2: 1");
  CTestSaverApp app("/w");
  ASSERT_TRUE(app.m_bWallpaperMode);
  app.ReadSettings();
  // An auto-reset event, created before the screensaver starts so that its signal finds the event.
  // The name is how the two processes share it.
  app.m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, "Brimwick Animated Wallpaper pause event");
  ASSERT_NE(app.m_hPauseEvent, nullptr);
  // Create is not called here, so the active state, the sound flag and the music player are set up
  // by hand for the pause to act on.
  app.m_bActive = 1;
  app.m_bSoundsActive = true;
  app.m_pMusicPlayer = new CMusicPlayer();

  Child saver = StartSaver({});
  ASSERT_TRUE(IdleUntil(app, [&] { return app.m_bPausedByScreensaver != 0; }, 60000)) << ReadFile(saver.stderrPath);
  EXPECT_EQ(app.m_bActive, 0u);
  EXPECT_TRUE(app.m_bSoundsMutedHere);
  EXPECT_TRUE(app.m_bMusicMutedHere);
  // Still paused while the screensaver runs.
  IdleUntil(app, [] { return false; }, 1200);
  EXPECT_EQ(app.m_bPausedByScreensaver, 1);

  HANDLE quit = nullptr;
  // Polls for up to 3000 x 20 ms, one minute, until the screensaver's quit event can be opened.
  for (int i = 0; i < 3000 && !quit; ++i) {
    quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Brimwick Screensaver event");
    if (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  CloseHandle(quit);
  ASSERT_EQ(WaitChild(saver, 60000), 0) << ReadFile(saver.stderrPath);
  const auto gone = std::chrono::steady_clock::now();
  // The measured delay is only recorded; the test itself demands no more than a resume within ten
  // seconds.
  ASSERT_TRUE(IdleUntil(app, [&] { return app.m_bPausedByScreensaver == 0; }, 10000));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
  RecordProperty("resume_after_ms", static_cast<int>(seconds * 1000));
  EXPECT_EQ(app.m_bActive, 1u);
  EXPECT_FALSE(app.m_bSoundsMutedHere);
  EXPECT_FALSE(app.m_bMusicMutedHere);
  app.ReleaseSounds();
  CloseHandle(app.m_hPauseEvent);
  app.m_hPauseEvent = nullptr;
  KillChild(saver);
}

}  // namespace
