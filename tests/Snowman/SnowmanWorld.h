// The snowman's test world: a small pack with his rig as boxes on the
// 265-frame timeline (Head01 ending at 8833 ms), the three points with their
// props, the toys and the forced cameras, loaded into a Scene on the shared
// headless device, with the fixed-step clock at 0.04 s a frame. Each Frame
// advances the clock, updates the object tree and steps the snowman, in the
// player's order. Every sound the snowman plays is recorded.
#pragma once

#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

#include "CameraSwitcher.h"
#include "Girland.h"
#include "ScenePackBuilder.h"
#include "Snowman.h"
#include "Utils/TuningControl.h"

class BillBoard;
class ParticleSystem;
class Scene;
class SoundObject;

namespace snowtest {

constexpr float kStep = 0.04f;
constexpr int kHeadEndMs = 8833;

// Where the fixture puts things.
constexpr float kStartRadius = 2300.0f;

// The pack of the fixture; `skip` leaves one object out, `headEndMs` sets Head01's end.
qmtest::ScenePackBuilder MakePack(const std::string& skip = std::string(), int headEndMs = kHeadEndMs);

class World {
 public:
  // Loads the pack (the fixture's, or the named file in `folder`), seeds rand.
  explicit World(unsigned seed, const qmtest::ScenePackBuilder* pack = nullptr, bool sound = false,
                 const std::string& packFolder = std::string(), const std::string& packName = std::string());
  ~World();
  // Makes the snowman (call after setting what his constructor reads).
  void MakeSnowman();
  // One frame: clock, object tree, snowman.
  void Frame();
  // A frame without the snowman's step (for driving one action or the body).
  void Tick();
  // Frames until `seconds` have passed.
  void Run(float seconds);
  double Time() const;
  // The current action's class, or "" when none.
  std::string Current() const;
  Object* Find(const std::string& name) const;
  D3DXMATRIX Root() const;
  // Plays recorded for that sound object since the start.
  int Plays(const SoundObject* sound) const;
  std::string NewLog() const;

  // A change of the current action, seen after a Step.
  struct Change {
    double time;
    std::string from, to;
    int choice;       // the hub's choice at that moment
    D3DXMATRIX root;  // the root matrix after the step
  };
  std::vector<Change> changes;

  std::unique_ptr<TuningControl> tuning;
  Scene* scene = nullptr;
  std::unique_ptr<CGirland> girland;
  CCameraSwitcher switcher;
  std::vector<ParticleSystem*> particles;
  std::vector<BillBoard*> billboards;
  CSnowman* snowman = nullptr;
  CMusicPlayer* music = nullptr;
  bool sound = false;
  std::vector<const SoundObject*> plays;
  std::string folder;

 private:
  struct Folder;
  std::unique_ptr<Folder> m_Storage;
  size_t m_LogMark = 0;
};

// The class name of an action.
std::string ClassOf(const CSnowmanAction* action);

}  // namespace snowtest
