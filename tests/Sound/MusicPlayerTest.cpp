// The music player's command queue and fades, over tracks whose position the
// test moves frame by frame on the fixed-step clock.
#include <gtest/gtest.h>

#include <vector>

#include "SoundFixtures.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Timer.h"

namespace {

// The timer's speed and the tracks' step both use this value, so fade time and track position move
// together: a 0.5 s fade spans about five frames.
constexpr double kFrame = 0.1;

// Holds no sound: its position moves only when the test calls Advance. The public fields let a
// test read what the player did to it, such as how often it was started or whether it was asked to
// loop.
class FakeTrack : public MusicTrack {
 public:
  explicit FakeTrack(float duration) : m_Length(duration) {}
  bool Play(bool loop) override {
    m_Playing = true;
    m_Loop = loop;
    m_Pos = 0;
    ++m_Starts;
    return true;
  }
  void Stop() override {
    m_Playing = false;
    m_Pos = 0;
  }
  bool IsPlaying() override { return m_Playing; }
  float GetPosition() override { return m_Pos; }
  float GetDuration() override { return m_Length; }
  void ToggleMute() override { m_Muted = !m_Muted; }
  void Release() override { Stop(); }
  // A looping track keeps the overshoot when it wraps: at length 6, a position of 6.05 becomes
  // 0.05. A plain track stops itself, and the player can learn of that only through IsPlaying.
  void Advance(float dt) {
    if (!m_Playing) return;
    m_Pos += dt;
    if (m_Pos >= m_Length) {
      if (m_Loop) m_Pos -= m_Length;
      else Stop();
    }
  }
  void ApplyVolume(int percent) override { m_Applied = percent; }

  float m_Length;
  float m_Pos = 0;
  bool m_Playing = false;
  bool m_Loop = false;
  bool m_Muted = false;
  int m_Starts = 0;
  // -1 is no percentage, so it shows that ApplyVolume has not been called yet.
  int m_Applied = -1;
};

class MusicPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnableDebugTime();
    GetGlobalTimer()->SetSpeed(static_cast<float>(kFrame));
  }
  // Track 0 lasts 10 s and track 1 lasts 6 s. Both start at volume 0, so a louder reading later on
  // comes from the player. The fixture keeps plain pointers to look at the tracks and does not
  // delete them itself.
  void SetUp() override {
    m_Player = std::make_unique<CMusicPlayer>();
    for (float d : {10.0f, 6.0f}) {
      auto* t = new FakeTrack(d);
      t->SetVolume(0);
      m_Tracks.push_back(t);
      m_Player->AppendTrack(t);
    }
  }
  // One frame: the clock moves, the tracks play on, the player updates.
  void Frame() {
    // The order matters: the player must see the new time and the new track positions of the same
    // frame, or fades would be measured a frame off.
    GetGlobalTimer()->Update();
    for (FakeTrack* t : m_Tracks) t->Advance(static_cast<float>(kFrame));
    m_Player->Update();
  }
  std::unique_ptr<CMusicPlayer> m_Player;
  std::vector<FakeTrack*> m_Tracks;
};

using C = MusicCommand;

// The second argument of Push marks an interrupt. Idle/1 clears the two normal commands waiting
// before it. Stop/0 queued behind an interrupt, however, survives the next Idle/1, which is why
// three entries remain. Popping an empty queue gives Stop.
TEST(MusicCommandQueue, InterruptsDropPendingNormalCommands) {
  MusicCommandQueue q;
  q.Push(C::PlayOnce, 0);
  q.Push(C::FadeIn, 0);
  q.Push(C::Idle, 1);
  ASSERT_EQ(q.Entries().size(), 1u);
  EXPECT_TRUE(q.IsInterrupted());
  q.Free();
  q.Push(C::Idle, 1);
  q.Push(C::Stop, 0);
  q.Push(C::Idle, 1);
  EXPECT_EQ(q.Entries().size(), 3u);
  EXPECT_EQ(q.Pop(), C::Idle);
  EXPECT_FALSE(q.IsInterrupted());  // front is Stop/0 now
  EXPECT_EQ(q.Pop(), C::Stop);
  EXPECT_TRUE(q.IsInterrupted());  // front is Idle/1
  EXPECT_EQ(q.Pop(), C::Idle);
  EXPECT_EQ(q.Pop(), C::Stop);  // empty queue
}

TEST(MusicTrackVolume, RangeMapsThePercentage) {
  // The rows follow min + in * (max - min) / 100: 50 in 20..80 gives 20 + 30 = 50. An input of 0
  // gives the minimum, so 10..20 yields 10 rather than silence.
  struct Case {
    int min, max, in, out;
  } cases[] = {{0, 80, 50, 40}, {0, 100, 37, 37}, {20, 80, 50, 50}, {10, 20, 0, 10}};
  for (const Case& c : cases) {
    FakeTrack t(1);
    t.SetVolumeRange(c.min, c.max);
    t.SetVolume(c.in);
    EXPECT_EQ(t.GetVolume(), c.out);
    EXPECT_EQ(t.m_Applied, c.out);
  }
}

TEST_F(MusicPlayerTest, WithoutTheOutsideLibraryItFallsBack) {
  EXPECT_FALSE(m_Player->IsBassUsable());
  EXPECT_TRUE(soundtest::LogHas("Loading bass library FAILED!\n"));
  // The fixture adds tracks 0 and 1, so index 2 is the first one out of range.
  EXPECT_EQ(m_Player->GetTrack(2), nullptr);
  CMusicPlayer empty;
  empty.Play(true, true);  // no tracks: nothing happens
  EXPECT_EQ(empty.GetCurrentTrack(), -1);
}

TEST_F(MusicPlayerTest, PlayOnceWithFadesRunsTheListInOrderAndWraps) {
  m_Player->SetFadeInTime(0.5f);
  m_Player->SetFadeOutTime(3.0f);
  // The first flag asks for looping and the second for fades. Without looping, the player walks
  // through the list.
  m_Player->Play(false, true);
  FakeTrack& a = *m_Tracks[0];
  FakeTrack& b = *m_Tracks[1];
  ASSERT_TRUE(a.IsPlaying());
  EXPECT_EQ(a.GetVolume(), 0);  // starts silent

  std::vector<int> volumes;
  for (int i = 0; i < 6; ++i) {
    Frame();
    volumes.push_back(a.GetVolume());
  }
  // Linear rise over 0.5 s; the frame after the fade the full volume.
  EXPECT_EQ(volumes, (std::vector<int>{20, 40, 60, 80, 80, 100}));
  EXPECT_EQ(m_Player->GetCurrentCommand(), C::WaitFadePoint);

  // Full until less than 3 s remain, then down to 0 over 3 s, stopped.
  int frames = 0;
  // The limit of 200 frames is 20 s, twice the track's length, so a player that never leaves the
  // wait fails the test instead of hanging it.
  while (m_Player->GetCurrentCommand() == C::WaitFadePoint && frames++ < 200) {
    EXPECT_EQ(a.GetVolume(), 100);
    Frame();
  }
  // The 10 s track less the 3 s fade leaves 7 s. The tolerance allows for one frame of 0.1 s and
  // for rounding.
  EXPECT_NEAR(a.GetPosition(), 7.0f, 0.15f);
  Frame();
  EXPECT_EQ(m_Player->GetCurrentCommand(), C::FadeOut);
  int last = 100;
  // 3 s are 30 frames, so 29 of them stop just short of silence. The volume may stay level between
  // frames but must not rise.
  for (int i = 0; i < 29; ++i) {
    Frame();
    EXPECT_LE(a.GetVolume(), last);
    last = a.GetVolume();
  }
  EXPECT_LT(last, 10);
  // These frames finish the fade and let the queue move on to the second track, which starts at 0
  // because it fades in as well.
  Frame();
  Frame();
  EXPECT_FALSE(a.IsPlaying());
  EXPECT_TRUE(b.IsPlaying());
  EXPECT_EQ(m_Player->GetActiveTrack(), 1);
  EXPECT_EQ(b.GetVolume(), 0);

  // The second track the same way, then the first again.
  for (int i = 0; i < 200 && a.m_Starts < 2; ++i) Frame();
  EXPECT_FALSE(b.IsPlaying());
  EXPECT_EQ(a.m_Starts, 2);
  EXPECT_TRUE(a.IsPlaying());
}

TEST_F(MusicPlayerTest, StopIsIgnoredDuringFadeInAndFadesOutAfterwards) {
  m_Player->SetFadeInTime(1.0f);
  m_Player->SetFadeOutTime(0.5f);
  m_Player->Play(true, true);
  FakeTrack& a = *m_Tracks[0];
  Frame();
  ASSERT_EQ(m_Player->GetCurrentCommand(), C::FadeIn);
  m_Player->Stop(true);
  EXPECT_EQ(m_Player->GetCurrentCommand(), C::FadeIn);
  // Twelve frames outlast the 1 s fade-in, so Stop is tried again in a state that accepts it.
  for (int i = 0; i < 12; ++i) Frame();
  ASSERT_EQ(m_Player->GetCurrentCommand(), C::WaitFadePoint);
  EXPECT_EQ(a.GetVolume(), 100);
  m_Player->Stop(true);
  EXPECT_EQ(m_Player->GetCurrentCommand(), C::FadeOut);
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_FALSE(a.IsPlaying());
  EXPECT_EQ(a.GetVolume(), 0);
  // -1 means that no track is active.
  EXPECT_EQ(m_Player->GetActiveTrack(), -1);
}

TEST_F(MusicPlayerTest, NextFadesOutAndLoopsTheFollowingTrack) {
  m_Player->SetFadeInTime(0.2f);
  m_Player->SetFadeOutTime(0.5f);
  m_Player->Play(false, true);
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(m_Player->GetCurrentCommand(), C::WaitFadePoint);
  m_Player->Next();
  EXPECT_EQ(m_Player->GetCurrentCommand(), C::FadeOut);
  // One second covers the 0.5 s fade-out, the change of track and the 0.2 s fade-in.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_FALSE(m_Tracks[0]->IsPlaying());
  ASSERT_TRUE(m_Tracks[1]->IsPlaying());
  // Play was called without looping, yet the track reached through Next is started as a loop.
  EXPECT_TRUE(m_Tracks[1]->m_Loop);
  EXPECT_EQ(m_Tracks[1]->GetVolume(), 100);
  m_Player->SetVolume(60);
  EXPECT_EQ(m_Tracks[1]->GetVolume(), 60);
  m_Player->ToggleMute();
  EXPECT_TRUE(m_Tracks[0]->m_Muted && m_Tracks[1]->m_Muted);
}

TEST_F(MusicPlayerTest, TrackThatStopsByItselfEndsTheWait) {
  m_Player->Play(false, false);
  FakeTrack& a = *m_Tracks[0];
  ASSERT_TRUE(a.IsPlaying());
  EXPECT_EQ(a.GetVolume(), 100);
  // Without fades the full volume is set at once, and the player waits for the track's end instead
  // of a fade point.
  EXPECT_EQ(m_Player->GetCurrentCommand(), C::WaitEnd);
  // The position is still far from 10 s, so only IsPlaying can tell the player to move on.
  a.Stop();  // a broken stream
  Frame();
  Frame();
  EXPECT_TRUE(m_Tracks[1]->IsPlaying());
}

}  // namespace
