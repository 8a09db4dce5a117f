// The single actions driven on the fixture pack: the random wait, the toy,
// end-looking with and without its step back, the push, the cracker and the
// gramophone, and silence with sound off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Effects/Material.h"
#include "Graphics/TexMap.h"
#include "Scene/BillBoard.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Object.h"
#include "Scene/ParticleSystem.h"
#include "Scene/Scene.h"
#include "SnowmanBody.h"
#include "SnowmanLooking.h"
#include "SnowmanProps.h"
#include "SnowmanToy.h"
#include "SnowmanWorld.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"

namespace {

using snowtest::World;

// Process until the action hands over; returns the frames it took.
int RunAction(World& w, CSnowmanAction* a, CSnowmanAction* next, const std::function<void()>& each = {}) {
  // The first call starts the action without a tick and must return the action itself. After that
  // each frame is a tick, a Process and then `each`, which therefore also sees the frame of the
  // hand-over.
  EXPECT_EQ(a->Process(), a);
  for (int frame = 1; frame < 5000; ++frame) {
    w.Tick();
    CSnowmanAction* r = a->Process();
    if (each) each();
    if (r != a) {
      EXPECT_EQ(r, next);
      return frame;
    }
  }
  ADD_FAILURE() << "never ended";
  return -1;
}

// The first action of type T in the snowman's own graph, or null if it has none; the tests below
// use the result unchecked and so need a complete snowman.
template <class T>
T* Action(World& w) {
  for (CSnowmanAction* a : w.snowman->GetActions())
    if (auto* t = dynamic_cast<T*>(a)) return t;
  return nullptr;
}

TEST(SnowmanActions, RandomWaitLastsOneAndAHalfToTwoAndAHalfSeconds) {
  World w(1);
  for (unsigned seed : {1u, 2u, 3u, 50u, 777u}) {
    srand(seed);
    CSnowmanRandomWait wait(1.5f, 2.5f);
    CSnowmanWait next(1);
    wait.AddNext(&next);
    const int frames = RunAction(w, &wait, &next);
    EXPECT_GE(wait.GetWaitTime(), 1.5f);
    EXPECT_LE(wait.GetWaitTime(), 2.5f);
    // An action can end only on a frame, so the frames counted may differ from the drawn time by
    // up to one step; the rest allows for float rounding.
    EXPECT_NEAR(frames * snowtest::kStep, wait.GetWaitTime(), snowtest::kStep + 1e-4f);
  }
}

// Needs a GeomObject whose first mesh has a DiffuseMap, since neither cast is checked.
BYTE Opacity(Object* toy) {
  auto* g = dynamic_cast<GeomObject*>(toy);
  return static_cast<DiffuseMap*>(g->GetMesh(0)->GetMaterial()->GetDiffuseMap())->GetOpacity();
}

TEST(SnowmanActions, ToyIsTakenOnceFadesInAndStaysWhereItWasHung) {
  World w(3);
  w.MakeSnowman();
  GetGlobalTimer()->SetSpeed(0.05f);  // whole 0.25 s steps for the fade
  CSnowmanBody* body = w.snowman->GetBody();
  CSnowmanGetToy take(body, w.scene);
  CSnowmanSetToy hang(body, w.scene);
  CSnowmanWait next(1);
  take.AddNext(&next);
  hang.AddNext(&next);
  Object* hand = w.Find("Dummy_toy01");
  Object* toy = nullptr;
  float takenAt = -1;
  // Pairs of the seconds since the toy was taken and its opacity then.
  std::vector<std::pair<float, int>> fade;
  RunAction(w, &take, &next, [&] {
    if (!toy && take.GetToy()) {
      toy = take.GetToy();
      takenAt = static_cast<float>(w.Time());
      // The toy may not appear in the hand before frame 31 of the timeline.
      EXPECT_GE(body->GetFrame(), 31.0f);
    }
    if (toy) fade.push_back({static_cast<float>(w.Time()) - takenAt, Opacity(toy)});
  });
  ASSERT_NE(toy, nullptr);
  // Taking moves the toy: the hand is its only holder and the scene root no longer has it.
  EXPECT_EQ(hand->GetChildCount(), 1);
  EXPECT_EQ(hand->GetChild(0), toy);
  EXPECT_FALSE(w.scene->GetRoot()->HasChild(toy));
  // The fade is linear over half a second: 0 at the start, 255 * 0.25 / 0.5 = 127.5 cut to 127
  // halfway, then 255. Times are differences of floats, hence the tolerances.
  for (auto [t, o] : fade) {
    if (std::fabs(t) < 1e-4f) {
      EXPECT_EQ(o, 0);
    }
    if (std::fabs(t - 0.25f) < 1e-4f) {
      EXPECT_EQ(o, 127);
    }
    if (t >= 0.5f - 1e-4f) {
      EXPECT_EQ(o, 255);
    }
  }
  w.Tick();
  D3DXMATRIX released;
  RunAction(w, &hang, &next, [&] {
    if (hand->GetChildCount() == 0 && released._44 != 1.0f) released = toy->m_LocalMatrix;
  });
  EXPECT_EQ(hand->GetChildCount(), 0);
  // No action runs during these ticks, so whatever still moved the toy would show here.
  for (int i = 0; i < 10; ++i) w.Tick();
  EXPECT_EQ(toy->m_LocalMatrix, released);
  // World and local matrix being equal means that no parent transform acts on the toy any more.
  EXPECT_EQ(toy->m_WorldMatrix, released);
}

TEST(SnowmanActions, EndLookingWithAndWithoutItsStepBack) {
  // Only second visits are counted, and the eleven seeds together must bring both outcomes.
  int withStep = 0, without = 0;
  for (unsigned seed = 1; seed < 12; ++seed) {
    World w(seed);
    w.MakeSnowman();
    CSnowmanBody* body = w.snowman->GetBody();
    CSnowmanEndLooking look(body);
    CSnowmanWait next(1);
    look.AddNext(&next);
    // The first visit always steps back (no step yet, counted as at the axis);
    // the second, 2300 from it, by a coin flip.
    for (int visit = 0; visit < 2; ++visit) {
      std::vector<int> clips;
      const D3DXMATRIX start = w.Root();
      RunAction(w, &look, &next, [&] {
        // Records a clip only when it changes, so one clip played over many frames is a single
        // entry.
        if (clips.empty() || clips.back() != body->GetClip()) clips.push_back(body->GetClip());
      });
      // Looking alone gives the two entries 4 and 5; the step back adds clips between two such
      // looks, so more than two entries mean that he stepped.
      const bool stepped = clips.size() > 2;
      if (visit == 0) {
        EXPECT_TRUE(stepped);
      }
      if (stepped) {
        EXPECT_EQ(clips, (std::vector<int>{4, 5, 8, 9, 10, 3, 4, 5})) << seed;
        EXPECT_GT(look.GetPauseTime(), 1.0f - 1e-6f);
        EXPECT_LE(look.GetPauseTime(), 2.0f);
        EXPECT_NE(w.Root(), start);
      } else {
        EXPECT_EQ(clips, (std::vector<int>{4, 5})) << seed;
        // Without the step the root must be exactly where it was, not just near it.
        EXPECT_EQ(w.Root(), start);
      }
      if (visit == 1) ++(stepped ? withStep : without);
    }
  }
  EXPECT_GT(without, 0);
  EXPECT_GT(withStep, 0);
}

TEST(SnowmanActions, EveryPushChangesTheGarlandLeverAndSparksAt98FootstepAt101) {
  for (int modes : {2, 8}) {
    World w(9);
    // A garland with two modes can only flip, so its new mode is known exactly: 1 - before. With 8
    // the world's own garland stays, and only a change is required.
    if (modes == 2) {
      w.girland = std::make_unique<CGirland>(nullptr, nullptr, nullptr, nullptr);
      w.girland->AddMode(1), w.girland->AddMode(1);
      w.girland->SetMode(0);
    }
    // Tuning values are set before the snowman is made; this 18 is the number of sparks expected
    // to be pending at the push.
    w.tuning->GetValue("SP1MaxParticles") = 18;
    w.MakeSnowman();
    CSnowmanBody* body = w.snowman->GetBody();
    auto* push = Action<CSnowmanPushButton>(w);
    CSnowmanWait next(1);
    push->AddNext(&next);  // the graph's successor is first; only it is returned
    Object* lever = w.Find("Electrobox04");
    for (int visit = 0; visit < 3; ++visit) {
      const int before = w.girland->GetMode();
      float leverFrame = -1, stepFrame = -1;
      // Plays are counted from here, so that the single footstep below is checked for each visit
      // by itself.
      w.plays.clear();
      CSnowmanAction* graphNext = nullptr;
      EXPECT_EQ(push->Process(), push);
      for (int f = 0; f < 500; ++f) {
        w.Tick();
        // Read before Process, so this is the frame the action acts on, even if it starts another
        // clip.
        const float frame = body->GetFrame();
        CSnowmanAction* r = push->Process();
        if (leverFrame < 0 && w.Plays(push->GetPushSound())) {
          // Lever, sparks and both sounds in the same frame.
          leverFrame = frame;
          EXPECT_TRUE(lever->IsAnimationPlaying());
          EXPECT_FLOAT_EQ(lever->GetAnimationSpeed(), 0.5f);
          EXPECT_LT(lever->GetAnimationTime(), 1.0f);
          EXPECT_EQ(push->GetSparks()->GetPendingCount(), 18);
          EXPECT_EQ(w.Plays(push->GetSparkleSound()), 1);
        }
        if (stepFrame < 0 && w.Plays(body->GetFootstepSound(1))) stepFrame = body->GetFrame();
        // Any other action ends the visit. If none comes within 500 frames, graphNext stays null
        // and the assertion below stops the test.
        if (r != push) {
          graphNext = r;
          break;
        }
      }
      ASSERT_NE(graphNext, nullptr);
      EXPECT_NE(w.girland->GetMode(), before);
      if (modes == 2) {
        EXPECT_EQ(w.girland->GetMode(), 1 - before);
      }
      EXPECT_GE(leverFrame, 98.0f);
      EXPECT_LT(leverFrame, 98.5f);  // a frame is 0.48 timeline frames at speed 0.4
      EXPECT_GE(stepFrame, 101.0f);
      EXPECT_EQ(w.Plays(body->GetFootstepSound(1)), 1);
    }
  }
}

TEST(SnowmanActions, CrackerShowsDuringItsClipOnlyAndTheFlashAtLeastOneFrame) {
  World w(4);
  // A very short life for the flash, set before the snowman is made; it must still be visible in
  // one frame, which flashFrames counts.
  w.tuning->GetValue("HlopushkaBillBoardLiveTime") = 0.0015f;
  w.MakeSnowman();
  CSnowmanBody* body = w.snowman->GetBody();
  auto* hat = Action<CSnowmanHatOff>(w);
  Object* cracker = w.Find("Hlopushka01");
  EXPECT_FALSE(cracker->IsVisible());
  EXPECT_FALSE(hat->GetFlash()->m_Visible);
  for (int visit = 0; visit < 2; ++visit) {
    int flashFrames = 0;
    w.plays.clear();
    EXPECT_EQ(hat->Process(), hat);
    for (int f = 0; f < 2000; ++f) {
      w.Tick();
      CSnowmanAction* r = hat->Process();
      // Left before the checks, since the cracker is already hidden in the frame of the hand-over.
      if (r != hat) break;
      EXPECT_EQ(body->GetClip(), 13);
      EXPECT_TRUE(cracker->IsVisible());
      if (hat->GetFlash()->m_Visible) {
        ++flashFrames;
        // The flash belongs to the bang, at frame 173 or later, not to the whole clip.
        EXPECT_GE(body->GetFrame(), 173.0f);
      }
    }
    EXPECT_FALSE(cracker->IsVisible());
    EXPECT_EQ(flashFrames, 1);
    EXPECT_EQ(w.Plays(hat->GetSound()), 1);
  }
}

// A silent track that counts its stops. It never reports playing, so the stops counted do not
// depend on a track being in play.
class CountingTrack : public MusicTrack {
 public:
  void Stop() override { ++stops; }
  bool Play(bool) override { return true; }
  bool IsPlaying() override { return false; }
  int stops = 0;
};

TEST(SnowmanActions, GramophonePlaysThenStopsTheTracksAtFrame220) {
  // Without a player the action must still make its own sound once and run to its end, leaving the
  // tracks alone.
  for (bool withPlayer : {true, false}) {
    World w(6);
    CMusicPlayer player;
    CountingTrack* tracks[4];
    // `t` is a reference, so the assignment also fills `tracks`, through which the counters are
    // read later.
    for (CountingTrack*& t : tracks) player.AppendTrack(t = new CountingTrack());
    if (withPlayer) w.music = &player;
    w.MakeSnowman();
    CSnowmanBody* body = w.snowman->GetBody();
    auto* gram = Action<CSnowmanStartGram>(w);
    float soundFrame = -1, stopFrame = -1;
    EXPECT_EQ(gram->Process(), gram);
    for (int f = 0; f < 3000; ++f) {
      w.Tick();
      CSnowmanAction* r = gram->Process();
      if (soundFrame < 0 && w.Plays(gram->GetSound())) soundFrame = body->GetFrame();
      // The first track stands for all here; the others are checked by their counts after the
      // loop.
      if (stopFrame < 0 && tracks[0]->stops) stopFrame = body->GetFrame();
      if (r != gram) break;
    }
    EXPECT_GE(soundFrame, 200.0f);
    EXPECT_LT(soundFrame, 201.0f);
    EXPECT_EQ(w.Plays(gram->GetSound()), 1);
    if (withPlayer) {
      EXPECT_GE(stopFrame, 220.0f);
      // Three of the four tracks are stopped, once each; the last must be left alone.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(tracks[i]->stops, 1) << i;
      EXPECT_EQ(tracks[3]->stops, 0);
      EXPECT_NE(player.GetCurrentTrack(), -1);  // Next ran: a track is current
    } else {
      for (CountingTrack* t : tracks) EXPECT_EQ(t->stops, 0);
    }
  }
}

TEST(SnowmanActions, WithSoundOffNothingIsLoaded) {
  World w(2);
  w.MakeSnowman();
  w.Run(120.0f);
  CSnowmanBody* body = w.snowman->GetBody();
  std::vector<SoundObject*> sounds = {body->GetFootstepSound(1), body->GetFootstepSound(2),
                                      Action<CSnowmanPushButton>(w)->GetPushSound(),
                                      Action<CSnowmanPushButton>(w)->GetSparkleSound(),
                                      Action<CSnowmanHatOff>(w)->GetSound(), Action<CSnowmanStartGram>(w)->GetSound()};
  // Sounds were asked for during the run, so the null buffers below mean that nothing was loaded,
  // not that nothing was played.
  EXPECT_FALSE(w.plays.empty());
  for (SoundObject* s : sounds) {
    EXPECT_EQ(s->m_pDSBuffer, nullptr);
    EXPECT_FALSE(s->IsPlaying());
  }
}

}  // namespace
