// (a) 20,000 live particles (four systems of 5,000 with the start, speed,
// rate and size noises on) updated and drawn per frame, main-thread CPU with
// the draws dropped, wall time on the real device, and CPU with turbulence. (b) COctreeManager::Cull against
// the per-object test (eight world corners against six planes) over 10,000
// static boxes, about a tenth in view, as a quadtree of depth 4 and an
// octree of depth 3; the counter "wrong" counts boxes the tree culls that the
// per-object test keeps. (c) The sorted batch's distances, sort and index
// write at 20,000 triangles.
#include <benchmark/benchmark.h>

#include <d3d9.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "DrawDroppingDevice.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Octree.h"
#include "Scene/ParticleSystem.h"
#include "Scene/Scene.h"
#include "Scene/SortedBatch.h"
#include "ScenePackBuilder.h"

namespace {

// Times three parts of the scene code on one shared device. Device wraps the real device in a
// DrawDroppingDevice, so a benchmark can run the full drawing code and choose whether the draws go
// through. The particle runs build fresh systems each time, while the box field and the sorted
// batch are built once and reused. The benchmarks place a camera before their timed loops, and the
// two culling benchmarks look at the same field from the same spot, so their times can be
// compared.
constexpr int kWidth = 640, kHeight = 480;

struct Device {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* real = nullptr;
  std::unique_ptr<DrawDroppingDevice> dropping;

  bool Init() {
    if (!qmbench::OpenBenchDevice("QmCullingBench", kWidth, kHeight, true, &window, &d3d, &real)) return false;
    dropping = std::make_unique<DrawDroppingDevice>(real);
    // The state manager gets the wrapper too, so drawing that takes its device from there obeys
    // forwardDraws as well.
    CDeviceStateManager::GetInstance().SetDevice(dropping.get());
    return true;
  }
};

Device& GetDevice() {
  // Created on first use and shared by everything below; without a device the process exits with
  // status 1.
  static Device* device = [] {
    auto* d = new Device;
    if (!d->Init()) {
      std::fprintf(stderr, "culling bench: no device\n");
      std::exit(1);
    }
    return d;
  }();
  return *device;
}

// A camera at `eye` looking along +y (local -z), z up.
void Place(Camera& camera, float x, float y, float z) {
  // The rows are the images of the local axes, with the position last. For an eye at (0, -20, 0),
  // the local point (0, 0, -10) lands at (0, -10, 0).
  camera.m_LocalMatrix = camera.m_WorldMatrix = D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, x, y, z, 1);
  camera.Apply(CDeviceStateManager::GetInstance().GetDevice());
}

// ---- (a) Particles ----

std::vector<std::unique_ptr<ParticleSystem>> MakeParticles(bool turbulence) {
  Device& d = GetDevice();
  std::vector<std::unique_ptr<ParticleSystem>> systems;
  // Restarts rand from a fixed seed, so anything that draws on it gets the same sequence for every
  // set of systems.
  srand(3);
  for (int i = 0; i < 4; ++i) {
    D3DXMATRIX emitter, velocity, gravity;
    // The emitters stand at x = -30, -10, 10 and 30, in a row in front of the camera.
    D3DXMatrixTranslation(&emitter, (float)(i * 20 - 30), 50, 0);
    D3DXMatrixTranslation(&velocity, 0, 0, -2);
    D3DXMatrixTranslation(&gravity, 0, 0, -0.5f);
    // 1,000 a second living 5 s: 5,000 alive once it runs.
    auto s = std::make_unique<ParticleSystem>(d.dropping.get(), "none.png", 2, 1000.0f, emitter, velocity, gravity,
                                              5.0f, 0.5f, 0.5f, true);
    s->SetNoiseStartPosition(20, 20, 20);
    s->SetNoiseStartVelocity(0.5f, 0.5f, 0.5f);
    s->SetNoiseParticlesPerSecond(10);
    s->SetSpin(-1, 1);
    // The player's systems set no turbulence; it costs three Perlin values a
    // particle and step.
    s->SetTurbulence(turbulence, {0.5f, 0.5f, 0.5f}, {0.002f, 0.002f, 0.002f});
    s->m_UseCurrentRate = true;
    s->Reset();
    // 60 steps of 0.1 s cover 6 s, longer than the 5 s lifetime, so births and deaths already
    // balance when timing starts.
    for (int k = 0; k < 60; ++k) s->Update(0.1f);
    systems.push_back(std::move(s));
  }
  return systems;
}

void Particles(benchmark::State& state, bool draw, bool turbulence) {
  Device& d = GetDevice();
  auto systems = MakeParticles(turbulence);
  Camera camera("Camera01");
  Place(camera, 0, -20, 0);
  // The wrapper is shared, so the flag is set on every run instead of relying on what the last
  // benchmark left.
  d.dropping->forwardDraws = draw;
  size_t live = 0;
  for (auto _ : state) {
    double t0 = qmbench::ThreadSeconds();
    auto w0 = std::chrono::steady_clock::now();
    d.real->BeginScene();
    for (auto& s : systems) {
      // A step of 0.04 s is one frame at 25 per second, in which the base rate of 1,000 a second
      // adds about 40 particles per system.
      s->Update(0.04f);
      s->Render();
    }
    d.real->EndScene();
    // Presenting falls inside the measured wall time, and is left out when the draws are dropped.
    if (draw) d.real->Present(nullptr, nullptr, nullptr, nullptr);
    double cpu = qmbench::ThreadSeconds() - t0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // Reports the chosen clock by hand, which is why these benchmarks are registered with
    // UseManualTime. The live count below comes after the clocks are read and costs nothing in the
    // result.
    state.SetIterationTime(draw ? wall : cpu);
    live = 0;
    for (auto& s : systems) live += s->GetParticleCount();
  }
  state.counters["live"] = (double)live;
}
void ParticlesCpu(benchmark::State& state) { Particles(state, false, false); }
void ParticlesWall(benchmark::State& state) { Particles(state, true, false); }
void ParticlesTurbulenceCpu(benchmark::State& state) { Particles(state, false, true); }

// ---- (b) Octree against the per-object test ----

struct Field {
  // The scene is what the tree is built from, and boxes lists the same objects for the per-object
  // test, so both methods judge one set.
  std::unique_ptr<Scene> scene;
  std::vector<GeomObject*> boxes;
  std::unique_ptr<Camera> camera;

  void Init() {
    scene = std::make_unique<Scene>(GetDevice().dropping.get());
    qmtest::ScenePackBuilder b;
    // A fixed seed gives the same field on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> xy(-1000, 1000), z(-100, 100), size(1, 6);
    for (int i = 0; i < 10000; ++i) {
      float h = size(random);
      ScenePack::GeomObject* record =
          b.AddBox("Box" + std::to_string(i), {xy(random), xy(random), z(random)}, {h, h, h}, "none");
      auto* g = new GeomObject(*record, scene.get());
      // The world matrix is filled in by hand because the corner test reads it directly and no
      // scene update runs here first.
      g->m_WorldMatrix = g->m_LocalMatrix;
      scene->AddObject(g);
      boxes.push_back(g);
    }
    camera = std::make_unique<Camera>("Camera01");
    camera->SetFov(0.6f);
    camera->SetFarPlane(1000);
  }
  // About a tenth of the field in view from the field's edge.
  void Look() { Place(*camera, 0, -1000, 0); }
  // A box counts as outside only when all eight corners lie behind or on one and the same plane. A
  // box beyond a corner of the view, with no single plane excluding it, is kept, so the test errs
  // towards keeping.
  static bool OutsidePlanes(GeomObject* g) {
    const D3DXVECTOR3& lo = g->GetStoredLocalBoundsMin();
    const D3DXVECTOR3& hi = g->GetStoredLocalBoundsMax();
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
      // The bits of i choose low or high per axis: i = 5 gives high x, low y, high z.
      D3DXVECTOR3 c(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
      D3DXVec3TransformCoord(&corners[i], &c, &g->m_WorldMatrix);
    }
    for (const D3DXPLANE& p : g_FrustumPlanes) {
      int inside = 0;
      for (const D3DXVECTOR3& c : corners) inside += D3DXPlaneDotCoord(&p, &c) > 0;
      if (!inside) return true;
    }
    return false;
  }
};

Field& GetField() {
  static Field* field = [] {
    auto* f = new Field;
    f->Init();
    return f;
  }();
  return *field;
}

void BruteForce(benchmark::State& state) {
  Field& f = GetField();
  f.Look();
  int kept = 0;
  for (auto _ : state) {
    // Starts again each iteration, so the counter reports one pass and not the sum of all.
    kept = 0;
    for (GeomObject* g : f.boxes) kept += !Field::OutsidePlanes(g);
    benchmark::DoNotOptimize(kept);
  }
  state.counters["in_view"] = kept;
}

void OctreeCull(benchmark::State& state) {
  Field& f = GetField();
  COctreeManager* m = f.scene->GetOctreeManager();
  // Building the tree happens before the loop, so only Cull is timed. The two arguments come from
  // the Args pairs at registration.
  m->Build((int)state.range(0), (int)state.range(1));
  f.Look();
  for (auto _ : state) m->Cull();
  int wrong = 0, culled = 0;
  for (GeomObject* g : f.boxes)
    if (g->IsCulled()) {
      // The flags read here are those of the last Cull. A box the tree keeps although it is
      // outside does not count as wrong; that costs a draw but loses nothing from the picture.
      ++culled;
      wrong += !Field::OutsidePlanes(g);
    }
  state.counters["culled"] = culled;
  state.counters["wrong"] = wrong;
}

// ---- (c) Sorted batch ----

void BatchSort(benchmark::State& state) {
  Device& d = GetDevice();
  static std::unique_ptr<Scene> scene;
  static CSortedBatch* batch = nullptr;
  static Camera* camera = nullptr;
  // The library may call this function several times while it settles on an iteration count, so
  // the batch is built on the first call and kept in the statics.
  if (!batch) {
    scene = std::make_unique<Scene>(d.dropping.get());
    qmtest::ScenePackBuilder b;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> p(-10, 10);
    // Ten parts of 2,000 triangles each (the fir's budget: 20,000).
    for (int part = 0; part < 10; ++part) {
      // Eight floats, 32 bytes, laid out in the order the raw vertex data is handed to AddMesh.
      struct V {
        float p[3], n[3], uv[2];
      };
      std::vector<V> v;
      std::vector<uint16_t> idx;
      for (int t = 0; t < 2000; ++t) {
        float x = p(random), y = p(random), z = p(random);
        for (int k = 0; k < 3; ++k) {
          // No vertices are shared, so a part has 2,000 * 3 = 6,000 of them, which fits 16-bit
          // indices.
          idx.push_back((uint16_t)v.size());
          v.push_back({{x + 0.1f * k, y, z + 0.1f * (k == 2)}, {0, -1, 0}, {0, 0}});
        }
      }
      ScenePack::GeomObject* record = b.AddBox("Fir" + std::to_string(part), {0, 0, 0}, {1, 1, 1}, "none");
      // AddBox supplies a record with a box mesh; that mesh is removed so the part holds just the
      // triangles added next.
      record->mutable_meshframe(0)->clear_mesh();
      b.AddMesh(record, "none", 0x112, (int)v.size(), std::string((const char*)v.data(), v.size() * sizeof(V)),
                (int)idx.size(), std::string((const char*)idx.data(), idx.size() * 2));
      auto* g = new GeomObject(*record, scene.get());
      g->m_WorldMatrix = g->m_LocalMatrix;
      scene->AddObject(g);
    }
    batch = new CSortedBatch(d.dropping.get());
    for (const auto& [name, object] : scene->GetObjects())
      if (object->GetType() == 0) batch->AddParts(static_cast<GeomObject*>(object));
    camera = new Camera("Camera01");
    Place(*camera, 0, -30, 0);
    // Runs once all the parts are in and before the first sort, so the upload is not timed.
    batch->UploadVertices();
  }
  int frame = 0;
  for (auto _ : state) {
    // Element _41 is the camera's x position, which swings between -5 and 5.
    camera->m_WorldMatrix._41 = 5.0f * std::sin(0.1f * frame++);  // keys change every frame
    batch->SortAndBuild(camera);
  }
  state.counters["triangles"] = (double)batch->GetTriangles().size();
}

}  // namespace

BENCHMARK(ParticlesCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ParticlesWall)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ParticlesTurbulenceCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BruteForce)->Unit(benchmark::kMicrosecond);
// The pairs are passed to Build as they stand: first the quadtree of depth 4, then the octree of
// depth 3.
BENCHMARK(OctreeCull)->Args({2, 4})->Args({1, 3})->Unit(benchmark::kMicrosecond);
BENCHMARK(BatchSort)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
