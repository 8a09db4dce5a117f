// The behaviour graph on the fixture pack with seeded rand: the first
// excursions and their cooldowns, the order when several are due, the
// anti-repetition of the idle trips, the edges every step follows, and the
// forced camera of each excursion.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Scene/Object.h"
#include "SnowmanBody.h"
#include "SnowmanWalkAroundFir.h"
#include "SnowmanWorld.h"

namespace {

using snowtest::World;

// Relies on the hub standing at the front of the action list; World::Frame looks for it in the
// same place when it records a choice.
CSnowmanWalkAroundFir* Hub(World& w) { return dynamic_cast<CSnowmanWalkAroundFir*>(w.snowman->GetActions().front()); }

struct Trip {
  double time;
  int choice;
  std::vector<std::string> actions;
};

// The trips of a run, from the hub's changes.
std::vector<Trip> Trips(const World& w) {
  // A trip opens at each change that leaves the hub and gathers the targets that follow. The
  // change back to the hub has another `from`, so it still lands in the open trip, which is why a
  // finished trip ends with the hub's own name. The last trip may be cut short by the end of the
  // run.
  std::vector<Trip> trips;
  for (const World::Change& c : w.changes) {
    if (c.from == "CSnowmanWalkAroundFir") trips.push_back({c.time, c.choice, {}});
    // Changes seen before the hub is first left belong to no trip and are dropped.
    if (!trips.empty()) trips.back().actions.push_back(c.to);
  }
  return trips;
}

// Keyed by the hub's choice: 1, 2 and 4 lead to a place, 0 and 3 are the idle trips. The hub is
// left out at the start of each list but closes it, to match what Trips collects.
const std::map<int, std::vector<std::string>>& TripTable() {
  static const std::map<int, std::vector<std::string>> table = {
      {0, {"CSnowmanStartLooking", "CSnowmanRandomWait", "CSnowmanEndLooking", "CSnowmanWalkAroundFir"}},
      {3, {"CSnowmanHatOff", "CSnowmanWalkAroundFir"}},
      {1,
       {"CSnowmanWalkToPoint", "CSnowmanGetToy", "CSnowmanWalkFromToysPoint", "CSnowmanSetToy", "CSnowmanStartLooking",
        "CSnowmanRandomWait", "CSnowmanEndLooking", "CSnowmanWalkAroundFir"}},
      {2, {"CSnowmanWalkToPoint", "CSnowmanPushButton", "CSnowmanWalkFromSwitchPoint", "CSnowmanWalkAroundFir"}},
      {4,
       {"CSnowmanWalkToPoint", "CSnowmanStartGram", "CSnowmanWalkReverse", "CSnowmanWalkFromSwitchPoint",
        "CSnowmanWalkAroundFir"}},
  };
  return table;
}

TEST(SnowmanGraph, FirstExcursionsCooldownsAndTrips) {
  for (unsigned seed : {1u, 7u, 42u, 1234u, 99991u}) {
    SCOPED_TRACE(seed);
    World w(seed);
    w.MakeSnowman();
    CSnowmanWalkAroundFir* hub = Hub(w);
    // The cooldowns are read before the run, while they still hold the full wait from time 0 that
    // the trip times are compared with below.
    const float sw = hub->GetCooldown(2), toys = hub->GetCooldown(1), gramo = hub->GetCooldown(4);
    // The shortened one comes first: the switch at 0.3, or the toys at 0.6, of 100-200 s.
    const bool switchFirst = sw < toys;
    // Multiplied out, 0.3 of 100 to 200 s gives 30 to 60 s for the switch, and 0.6 gives 60 to 120
    // s for the toys. The place that was not shortened keeps the full range.
    if (switchFirst) {
      EXPECT_GE(sw, 30.0f); EXPECT_LE(sw, 60.0f);
      EXPECT_GE(toys, 100.0f); EXPECT_LE(toys, 200.0f);
    } else {
      EXPECT_GE(toys, 60.0f); EXPECT_LE(toys, 120.0f);
      EXPECT_GE(sw, 100.0f); EXPECT_LE(sw, 200.0f);
    }
    EXPECT_GE(gramo, 160.0f); EXPECT_LE(gramo, 260.0f);

    // Well past 260 s, the longest cooldown allowed above, so that all three places can come up.
    w.Run(420.0f);
    const std::vector<Trip> trips = Trips(w);
    ASSERT_GT(trips.size(), 5u);
    int firstPlace = -1;
    std::set<int> seen;
    int run = 0, last = -1;
    for (size_t i = 0; i < trips.size(); ++i) {
      const Trip& t = trips[i];
      seen.insert(t.choice);
      // Only the first trip to a place is compared. Its cooldown is a lower bound for the start,
      // not the exact moment.
      if (firstPlace < 0 && (t.choice == 1 || t.choice == 2 || t.choice == 4)) {
        firstPlace = t.choice;
        EXPECT_EQ(t.choice, switchFirst ? 2 : 1);
        EXPECT_GE(t.time, switchFirst ? sw : toys);
      }
      if (t.choice == 4) {
        EXPECT_GE(t.time, 160.0);
      }
      // Trips to a place touch neither `run` nor `last`, so they don't break a series: the choices
      // 0, 0, 2, 0 count as a run of 3. At most four equal idle trips may follow each other in
      // this sense.
      if (t.choice == 0 || t.choice == 3) {
        run = t.choice == last ? run + 1 : 1;
        last = t.choice;
        EXPECT_LE(run, 4) << "trip " << i;
      }
      // Every finished trip follows its table back to the hub.
      if (i + 1 < trips.size()) {
        // The last trip is left out because the run may have ended in the middle of it. A choice
        // without a table entry makes at() throw, which fails the test as well.
        EXPECT_EQ(t.actions, TripTable().at(t.choice)) << "trip " << i;
      }
    }
    EXPECT_TRUE(seen.count(1) && seen.count(2) && seen.count(4));
  }
}

// The bare timer updates move the clock by 300 * 25 steps of 0.04 s, 300 s in all, without
// stepping the snowman. No trip can start meanwhile, so all three places are due at his first
// chance and only the hub's order among them decides.
TEST(SnowmanGraph, DueExcursionsGoSwitchToysGramophone) {
  World w(5);
  w.MakeSnowman();
  // Every cooldown runs out before the first trip.
  for (int i = 0; i < 300 * 25; ++i) GetGlobalTimer()->Update();
  w.Run(200.0f);
  std::vector<int> places;
  for (const Trip& t : Trips(w))
    if (t.choice == 1 || t.choice == 2 || t.choice == 4) places.push_back(t.choice);
  // Guards the range of three taken from the vector below.
  ASSERT_GE(places.size(), 3u);
  EXPECT_EQ(std::vector<int>(places.begin(), places.begin() + 3), (std::vector<int>{2, 1, 4}));
}

TEST(SnowmanGraph, OneChangePerStepAlongTheEdges) {
  // The allowed pairs come from walking each trip of the table from the hub; trip 3, for example,
  // gives hub to CSnowmanHatOff and CSnowmanHatOff to hub.
  static const std::set<std::pair<std::string, std::string>> edges = [] {
    std::set<std::pair<std::string, std::string>> e;
    for (const auto& [choice, actions] : TripTable()) {
      std::string from = "CSnowmanWalkAroundFir";
      for (const std::string& to : actions) e.insert({from, to}), from = to;
    }
    return e;
  }();
  World w(3);
  w.MakeSnowman();
  w.Run(300.0f);
  double lastTime = -1.0;
  for (const World::Change& c : w.changes) {
    // World::Frame compares the action before and after a whole Step, so two changes in one step
    // would be recorded as a single pair. Hub to CSnowmanGetToy, with the walk between them lost,
    // is no edge and would fail here.
    EXPECT_TRUE(edges.count({c.from, c.to})) << c.from << " -> " << c.to;
    EXPECT_GT(c.time, lastTime);  // never two in one frame
    lastTime = c.time;
  }
}

TEST(SnowmanGraph, ExcursionForcesACameraOfItsPlace) {
  struct Expect {
    const char* first;
    const char* second;
    float hold;
  };
  const std::map<int, Expect> cameras = {
      {1, {"Camera_toy01", "Camera_toy02", 7.0f}},
      {2, {"Camera_switch01", "Camera_switch02", 12.0f}},
      {4, {"Camera_gramo01", "Camera_gramo02", 12.0f}},
  };
  World w(11);
  w.MakeSnowman();
  CSnowmanWalkAroundFir* hub = Hub(w);
  std::set<int> checked;
  bool wasRunning = false;
  for (int frame = 0; frame < 400 * 25 && checked.size() < 3; ++frame) {
    // A cut far away: the forced one comes after the path's end time.
    w.switcher.m_Period = 1e6f;
    // Cleared before each frame, so a camera found afterwards was set by this frame's step.
    w.switcher.m_pNext = nullptr;
    w.Frame();
    // Only the frame in which the hub's path begins counts, since that is when the camera is
    // forced and the remaining time still equals the whole path.
    const bool started = hub->IsRunning() && !wasRunning;
    wasRunning = hub->IsRunning();
    if (!started || !cameras.count(hub->GetChoice())) continue;
    const Expect& e = cameras.at(hub->GetChoice());
    ASSERT_NE(w.switcher.m_pNext, nullptr);
    const std::string name = w.switcher.m_pNext->GetName();
    EXPECT_TRUE(name == e.first || name == e.second) << name;
    // Period minus elapsed time is what remains until the cut, so the cut falls at the end of the
    // hub's path.
    EXPECT_NEAR(w.switcher.m_Period - w.switcher.GetTime(), hub->GetPath().GetEndTime(), 1e-3);
    EXPECT_EQ(w.switcher.m_NextPeriod, e.hold);
    checked.insert(hub->GetChoice());
  }
  EXPECT_EQ(checked.size(), 3u);
}

TEST(SnowmanGraph, MissingCameraIsPassedAsNull) {
  const qmtest::ScenePackBuilder pack = snowtest::MakePack("Camera_switch01");
  bool nullSeen = false;
  // The seed decides both which place comes first and which of its two cameras is picked, so
  // several seeds are tried until the absent camera is drawn.
  for (unsigned seed = 1; seed < 12 && !nullSeen; ++seed) {
    World w(seed, &pack);
    w.MakeSnowman();
    w.switcher.m_Period = 1e6f;
    w.switcher.m_pNext = w.Find("Camera_toy01");  // overwritten by the forced one
    // A shortened switch cooldown is at most 60 s, so such a trip can begin within these 70 s.
    w.Run(70.0f);
    for (const Trip& t : Trips(w))
      if (t.choice == 2 && !w.switcher.m_pNext) nullSeen = true;
  }
  EXPECT_TRUE(nullSeen);
}

}  // namespace
