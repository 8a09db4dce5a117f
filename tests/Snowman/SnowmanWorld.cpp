/*
 * Builds a small scene and drives the snowman through it on a fixed-step clock, so that a seed
 * repeats the same run. The constructor resets the global managers and the timer, mounts and loads
 * the pack on a shared headless device, and seeds rand last; MakeSnowman has to follow before
 * frames can move him. Each frame then advances the clock and the object tree before his step, and
 * a change of action is recorded by comparing the action on both sides of that step. Because the
 * timer, the managers and the sound hook are global, only one World should be alive at a time.
 */
#include "SnowmanWorld.h"

#include <cstdlib>
#include <typeinfo>

#include "Effects/EffectManager.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "SnowmanAction.h"
#include "SnowmanWalkAroundFir.h"
#include "Sound/SoundObject.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "gpu/HeadlessDevice.h"

namespace snowtest {

namespace {

// Made on first use and never deleted, so it outlives every World; the constructor resets its
// state instead of making another.
qmgpu::HeadlessDevice& Device() {
  static auto* d = new qmgpu::HeadlessDevice({64, 64});
  return *d;
}

// The third row is fixed at +Z, so x and y must be level unit vectors with x cross y = +Z for the
// matrix to be a pure rotation and position.
std::vector<float> Oriented(qmtest::Vec3 x, qmtest::Vec3 y, qmtest::Vec3 p) {
  return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, 0, 0, 1, 0, p.x, p.y, p.z, 1};
}

uint32_t ToyPixel(int, int, void*) { return 0xFFCC2020u; }

}  // namespace

qmtest::ScenePackBuilder MakePack(const std::string& skip, int headEndMs) {
  qmtest::ScenePackBuilder b;
  b.AddMaterial("white", {1, 1, 1, 1});
  b.AddTextureImage("toy.png", qmtest::MakePng(4, 4, ToyPixel, nullptr));
  b.AddDiffuseMaterial("toy", "toy.png");
  // Returns null for the skipped object, which `orient` accepts. A positive endMs adds a second
  // key at the same place, so the box has a timeline of that length without moving; with 0 it gets
  // none.
  auto box = [&](const std::string& name, qmtest::Vec3 p, const std::string& parent, int endMs,
                 const std::string& material = "white") -> ScenePack::GeomObject* {
    if (name == skip) return nullptr;
    ScenePack::GeomObject* o = b.AddBox(name, p, {50, 50, 50}, material, parent);
    if (endMs > 0) {
      qmtest::ScenePackBuilder::AddKeyframe(o->mutable_object(), endMs, qmtest::Translation(p.x, p.y, p.z));
      qmtest::ScenePackBuilder::SetAnimationRange(o->mutable_object(), 0, endMs);
    }
    return o;
  };
  auto orient = [](ScenePack::GeomObject* o, qmtest::Vec3 x, qmtest::Vec3 y, qmtest::Vec3 p) {
    if (!o) return;
    // The key already there is removed first, so that the oriented one is the only key left.
    o->mutable_object()->clear_matrixframe();
    qmtest::ScenePackBuilder::AddKeyframe(o->mutable_object(), 0, Oriented(x, y, p));
  };
  const int T = kHeadEndMs;
  // The rig: standing on the hub circle, facing along it (+Y at +X).
  box("Dummy_snowman02", {kStartRadius, 0, 0}, "", 0);
  box("Dummy_snowman01", {0, 0, 0}, "Dummy_snowman02", T);
  box("Botinok01", {100, 0, 50}, "Dummy_snowman01", T);
  box("Botinok02", {-100, 0, 50}, "Dummy_snowman01", T);
  box("Snowbody01", {0, 0, 300}, "Dummy_snowman01", T);
  box("Snowbody02", {0, 0, 400}, "Snowbody01", T);
  // Only the head follows headEndMs; the rest of the rig keeps the standard end, so a test can
  // vary this one alone.
  box("Head01", {0, 0, 300}, "Snowbody02", headEndMs);
  box("Hlopushka01", {300, 100, 0}, "Snowbody02", T);
  box("Dummy_flash01", {0, 100, 0}, "Hlopushka01", T);
  box("Dummy_toy01", {-300, 200, 0}, "Snowbody02", T);
  // The points face outwards; each prop stands in front of its point.
  orient(box("Point_toys01", {0, 4500, 0}, "", 0), {1, 0, 0}, {0, 1, 0}, {0, 4500, 0});
  // For the switch, x = (0, 1, 0) and y = (-1, 0, 0) give +Z as their cross product, and +Y leads
  // from -4500 towards the box at -5100, 600 units ahead.
  orient(box("Point_switch", {-4500, 0, 0}, "", 0), {0, 1, 0}, {-1, 0, 0}, {-4500, 0, 0});
  orient(box("Point_gramo", {0, -4500, 0}, "", 0), {-1, 0, 0}, {0, -1, 0}, {0, -4500, 0});
  box("Electrobox02", {-5100, 0, 800}, "", 0);
  box("Electrobox04", {-5050, 0, 900}, "", 1000);
  box("Gramophone01", {0, -5100, 0}, "", 0);
  for (const char* toy : {"Toy01", "Toy02", "Toy03"}) box(toy, {0, 0, -2000}, "", 0, "toy");
  const char* cameras[] = {"Camera_toy01", "Camera_toy02", "Camera_switch01", "Camera_switch02", "Camera_gramo01",
                           "Camera_gramo02"};
  // Cameras don't go through `box`, so the skipped name is tested here again.
  for (const char* c : cameras)
    if (skip != c) b.AddCamera(c, {0, -9000, 1500}, 1.0f, 1.33f, 10.0f, 50000.0f);
  return b;
}

struct World::Folder {
  std::unique_ptr<qmtest::ScopedDiskStorage> disk;
};

// The log position is taken before anything is loaded, so NewLog also covers messages from
// loading.
World::World(unsigned seed, const qmtest::ScenePackBuilder* pack, bool withSound, const std::string& packFolder,
             const std::string& packName)
    : tuning(std::make_unique<TuningControl>()), sound(withSound), m_Storage(std::make_unique<Folder>()),
      m_LogMark(g_Log.GetText().size()) {
  // With debug time on, each Update adds kStep instead of real time, which makes a run independent
  // of the machine's speed.
  EnableDebugTime();
  GetGlobalTimer()->SetSpeed(kStep);
  GetGlobalTimer()->SetTime(0.0f);
  // What an earlier World left in the global managers is dropped before the device is reset and
  // handed over again.
  EffectManager::DestroyInstance();
  ::Storage::CMainStorage::SetInstance(nullptr);
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
  Device().ResetToDefaults();
  CDeviceStateManager::GetInstance().SetDevice(Device().device);
  std::string name = packName.empty() ? "Snowman.sss" : packName;
  folder = packFolder;
  // A given folder is read as it stands; only without one is a pack written, into a fresh
  // temporary folder.
  if (folder.empty()) {
    folder = qmtest::MakeTempDir("snowman");
    const qmtest::ScenePackBuilder fallback = MakePack();
    (pack ? *pack : fallback).Write(name, folder);
  }
  // Must be mounted before Load, which finds the pack by name, and stays mounted until the
  // destructor.
  m_Storage->disk = std::make_unique<qmtest::ScopedDiskStorage>(folder);
  scene = new Scene(Device().device);
  scene->Load(name, nullptr);
  scene->GetRoot()->UpdateTree();
  girland = std::make_unique<CGirland>(nullptr, nullptr, nullptr, nullptr);
  girland->AddSceneModes(1, 1, 1, 1);
  girland->SetMode(0);
  snowman::g_SoundHook = [this](SoundObject* s) { plays.push_back(s); };
  // Seeding comes after loading, so random numbers drawn there can't shift the sequence that the
  // snowman sees from his constructor on.
  srand(seed);
}

// The hook captures this World and is cleared first. The snowman goes before the scene and before
// the members whose addresses he was given.
World::~World() {
  snowman::g_SoundHook = nullptr;
  delete snowman;
  delete scene;
  m_Storage.reset();
  EffectManager::DestroyInstance();
  ::Storage::CMainStorage::SetInstance(nullptr);
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
}

void World::MakeSnowman() {
  snowman = new CSnowman(scene, music, girland.get(), &particles, &billboards, &switcher, tuning.get(), sound);
}

void World::Tick() {
  GetGlobalTimer()->Update();
  scene->GetRoot()->UpdateTree();
}

void World::Frame() {
  Tick();
  if (!snowman) return;
  const CSnowmanAction* before = snowman->GetCurrentAction();
  snowman->Step();
  const CSnowmanAction* after = snowman->GetCurrentAction();
  if (after != before && before && after) {
    // The choice is read after the step, so a change that leaves the hub carries the number of the
    // trip just begun. It is -1 if the front action is not the hub.
    const auto* hub = dynamic_cast<const CSnowmanWalkAroundFir*>(snowman->GetActions().front());
    changes.push_back({Time(), ClassOf(before), ClassOf(after), hub ? hub->GetChoice() : -1, Root()});
  }
}

void World::Run(float seconds) {
  // The half step keeps rounding in the clock from adding or losing a frame: Run(0.08) from 0
  // stops at the first time not below 0.06, which is after two frames.
  const double end = Time() + seconds - kStep / 2;
  while (Time() < end) Frame();
}

double World::Time() const { return GetGlobalTimer()->GetTime(); }

std::string World::Current() const {
  return snowman && snowman->GetCurrentAction() ? ClassOf(snowman->GetCurrentAction()) : std::string();
}

Object* World::Find(const std::string& name) const { return scene->FindObject(name); }

D3DXMATRIX World::Root() const { return Find("Dummy_snowman02")->m_LocalMatrix; }

int World::Plays(const SoundObject* sound) const {
  int n = 0;
  for (const SoundObject* p : plays) n += p == sound;
  return n;
}

std::string World::NewLog() const { return g_Log.GetText().substr(m_LogMark); }

std::string ClassOf(const CSnowmanAction* action) {
  // typeid needs a real object to give the derived class, so the callers here test for null first.
  // The digits in front are stripped: "14CSnowmanHatOff" becomes "CSnowmanHatOff".
  std::string n = typeid(*action).name();
  // Itanium names: the length, then the name.
  size_t i = 0;
  while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
  return n.substr(i);
}

}  // namespace snowtest
