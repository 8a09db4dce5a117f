// The snowman's per-frame cost (one Process of a walk to a point, which
// looks up the path and builds the root matrix) and the cost of rebuilding
// the hub's path round the fir, on the build's holiday pack.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "CameraSwitcher.h"
#include "Girland.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "ScenePackBuilder.h"
#include "Snowman.h"
#include "SnowmanWalk.h"
#include "SnowmanWalkAroundFir.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "gpu/HeadlessDevice.h"

namespace {

struct Pack {
  Pack() {
    EnableDebugTime();
    srand(1);
    CDeviceStateManager::GetInstance().SetDevice(device.device);
    storage = std::make_unique<qmtest::ScopedDiskStorage>(QM_SCENE_DIR);
    scene = std::make_unique<Scene>(device.device);
    scene->Load("Quellmoor.sss", nullptr);
    scene->GetRoot()->UpdateTree();
    snowman = std::make_unique<CSnowman>(scene.get(), nullptr, &girland, &particles, &billboards, &switcher, &tuning,
                                         false);
  }
  template <class T>
  T* Find() {
    for (CSnowmanAction* a : snowman->GetActions())
      if (auto* t = dynamic_cast<T*>(a)) return t;
    return nullptr;
  }
  qmgpu::HeadlessDevice device{{64, 64}};
  std::unique_ptr<qmtest::ScopedDiskStorage> storage;
  std::unique_ptr<Scene> scene;
  CGirland girland{nullptr, nullptr, nullptr, nullptr};
  CCameraSwitcher switcher;
  TuningControl tuning;
  std::vector<ParticleSystem*> particles;
  std::vector<BillBoard*> billboards;
  std::unique_ptr<CSnowman> snowman;
};

Pack& Shared() {
  static auto* p = new Pack();
  return *p;
}

void BM_WalkStep(benchmark::State& state) {
  Pack& p = Shared();
  if (!p.snowman->IsReady()) return state.SkipWithError("no snowman in the pack");
  CSnowmanWalkToPoint* walk = p.Find<CSnowmanWalkToPoint>();
  GetGlobalTimer()->SetSpeed(1e-5f);  // the walk stays in its cycles
  walk->Process();
  for (auto _ : state) {
    GetGlobalTimer()->Update();
    benchmark::DoNotOptimize(walk->Process());
  }
}
BENCHMARK(BM_WalkStep);

void BM_HubPathRebuild(benchmark::State& state) {
  Pack& p = Shared();
  if (!p.snowman->IsReady()) return state.SkipWithError("no snowman in the pack");
  auto* hub = p.Find<CSnowmanWalkAroundFir>();
  hub->Process();  // a choice and its walk cycles
  for (auto _ : state) {
    hub->SetLoops(9);  // the longest walk a trip draws
    hub->BuildPath();
    benchmark::DoNotOptimize(hub->GetPath().GetEndTime());
  }
  state.counters["points"] = hub->GetPath().GetPointCount();
}
BENCHMARK(BM_HubPathRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
