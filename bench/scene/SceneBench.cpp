// (a) Scene::Render of 2,000 geometry objects (40 shapes of 12 to 504
// triangles, 16 shared materials, 3 point lights) seen by a camera that moves
// through the field: main-thread CPU time per frame with the draws dropped
// (DrawDroppingDevice), allocations per frame, the same with the draws going
// on into the layer, and wall time per frame on the real device. (b) The render queue's sort with keys changing every
// frame at 1k, 10k and 100k parts.
#include <benchmark/benchmark.h>

#include <d3d9.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "BenchDevice.h"
#include "DrawDroppingDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "ScenePackBuilder.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"

// ---- Allocation count ----

namespace {
std::atomic<unsigned long> g_Allocations{0};
}

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_Allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kObjects = 2000, kShapes = 40, kMaterials = 16, kWidth = 640, kHeight = 480;

// A box whose faces are cut into s × t quads: 12 s t triangles.
void SubdividedBox(int s, int t, qmtest::Vec3 h, std::string* vertices, std::string* indices) {
  struct V {
    float p[3], n[3], uv[2];
  };
  std::vector<V> vs;
  std::vector<uint16_t> is;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const uint16_t base = (uint16_t)vs.size();
      for (int j = 0; j <= t; ++j)
        for (int i = 0; i <= s; ++i) {
          float a = -1 + 2.0f * i / s, b = -1 + 2.0f * j / t;
          float c[3];
          c[axis] = sign;
          c[(axis + 1) % 3] = a;
          c[(axis + 2) % 3] = b;
          V v{{c[0] * h.x, c[1] * h.y, c[2] * h.z}, {0, 0, 0}, {(float)i / s, (float)j / t}};
          v.n[axis] = sign;
          vs.push_back(v);
        }
      for (int j = 0; j < t; ++j)
        for (int i = 0; i < s; ++i) {
          uint16_t q = (uint16_t)(base + j * (s + 1) + i);
          for (uint16_t k : {q, (uint16_t)(q + 1), (uint16_t)(q + s + 2), q, (uint16_t)(q + s + 2), (uint16_t)(q + s + 1)})
            is.push_back(k);
        }
    }
  vertices->assign(reinterpret_cast<const char*>(vs.data()), vs.size() * sizeof(V));
  indices->assign(reinterpret_cast<const char*>(is.data()), is.size() * 2);
}

struct Field {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* real = nullptr;
  std::unique_ptr<DrawDroppingDevice> dropping;
  std::unique_ptr<Scene> scene;
  std::string folder;
  int triangles = 0;

  bool Init() {
    if (!qmbench::OpenBenchDevice("QmSceneBench", kWidth, kHeight, true, &window, &d3d, &real)) return false;
    dropping = std::make_unique<DrawDroppingDevice>(real);
    // Everything goes through the wrapper, so the state cache stays true to
    // the device whether the draws are dropped or not.
    CDeviceStateManager::GetInstance().SetDevice(dropping.get());

    qmtest::ScenePackBuilder b;
    for (int m = 0; m < kMaterials; ++m)
      b.AddMaterial("M" + std::to_string(m), {(m & 1) * 0.8f + 0.1f, ((m >> 1) & 3) * 0.3f, ((m >> 3) & 1) * 0.9f, 1});
    std::vector<std::pair<std::string, std::string>> shapes;
    for (int k = 0; k < kShapes; ++k) {
      // From 1 × 1 (12 triangles) up to 6 × 7 (504) per face.
      const int s = 1 + k * 5 / (kShapes - 1), t = 1 + (k * 6 + 3) / (kShapes - 1);
      std::string v, i;
      SubdividedBox(s, t, {0.5f + 0.05f * (k % 7), 0.5f + 0.04f * (k % 5), 0.6f + 0.03f * (k % 3)}, &v, &i);
      shapes.emplace_back(v, i);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(-40, 40), y(-150, 150), z(-3, 6);
    for (int o = 0; o < kObjects; ++o) {
      ScenePack::GeomObject* object = b.Pack().add_geomobject();
      object->mutable_object()->set_name("Obj" + std::to_string(o));
      qmtest::ScenePackBuilder::AddKeyframe(object->mutable_object(), 0, qmtest::Translation(x(random), y(random), z(random)));
      const auto& [v, i] = shapes[(size_t)(o % kShapes)];
      b.AddMesh(object, "M" + std::to_string(o % kMaterials), 0x112, (int)(v.size() / 32), v, (int)(i.size() / 2), i);
      triangles += (int)(i.size() / 6);
    }
    for (int l = 0; l < 3; ++l) b.AddLight("Lamp" + std::to_string(l), ScenePack::Light::POINT, {0, -100.0f + 100 * l, 8}, {1, 1, 1, 1}, 80);
    b.AddCamera("Camera01", {0, -20, 2}, 1.5f, (float)kWidth / kHeight, 1.0f, 1000.0f);
    folder = (std::filesystem::temp_directory_path() / ("qm-scene-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    b.Write("Field.sss", folder);
    storage->SetDirectory(folder);
    Storage::CMainStorage::GetInstance().AddStorage(storage.get(), false);
    scene = std::make_unique<Scene>(dropping.get());
    scene->Load("Field.sss", nullptr);
    return scene->GetRenderQueue().size() == (size_t)kObjects;
  }

  // Moves the camera along the field for frame f.
  void Place(int f) {
    Camera* camera = scene->GetCurrentCamera();
    const float y = 20.0f * std::sin(f * 0.05f) - 20.0f;
    const float yaw = 0.3f * std::sin(f * 0.031f);
    camera->m_LocalMatrix = D3DXMATRIX(std::cos(yaw), std::sin(yaw), 0, 0, 0, 0, 1, 0, std::sin(yaw), -std::cos(yaw), 0,
                                       0, 0, y, 2, 1);
  }

  // Waits for the device to finish the frame (reads its target back).
  void Finish() {
    IDirect3DSurface9* target = nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(real->GetRenderTarget(0, &target))) {
      IDirect3DSurface9* copy = nullptr;
      real->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
      if (copy && SUCCEEDED(real->GetRenderTargetData(target, copy)) &&
          SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        copy->UnlockRect();
      if (copy) copy->Release();
      target->Release();
    }
  }

  void Frame(bool draw) {
    dropping->forwardDraws = draw;
    real->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    real->BeginScene();
    scene->Render();
    real->EndScene();
  }

  std::unique_ptr<Storage::CDiskStorage> storage = std::make_unique<Storage::CDiskStorage>();
};

Field& GetField() {
  static Field* field = [] {
    auto* f = new Field;
    if (!f->Init()) {
      std::fprintf(stderr, "scene bench: set-up failed\n");
      std::exit(1);
    }
    return f;
  }();
  return *field;
}

void SceneRenderCpu(benchmark::State& state) {
  Field& field = GetField();
  int frame = 0;
  field.Place(frame++);
  field.Frame(false);  // buffers upload, buckets are met
  unsigned long drawn = 0, frames = 0, allocations = 0;
  for (auto _ : state) {
    field.Place(frame++);
    field.dropping->draws = 0;
    field.dropping->forwardDraws = false;
    const unsigned long before = g_Allocations.load();
    const double start = qmbench::ThreadSeconds();
    field.scene->Render();
    const double end = qmbench::ThreadSeconds();
    allocations += g_Allocations.load() - before;
    state.SetIterationTime(end - start);
    drawn += field.dropping->draws;
    ++frames;
  }
  state.counters["objects_drawn"] = (double)drawn / (double)frames;
  state.counters["allocations_per_frame"] = (double)allocations / (double)frames;
}
BENCHMARK(SceneRenderCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same frame with the draws going on into the layer: its program choice,
// uniform uploads and GL draws on the main thread's CPU clock as well. The
// device finishes each frame outside the timed part.
void SceneRenderLayerCpu(benchmark::State& state) {
  Field& field = GetField();
  int frame = 0;
  unsigned long frames = 0;
  for (auto _ : state) {
    field.Place(frame++);
    field.dropping->forwardDraws = true;
    const double start = qmbench::ThreadSeconds();
    field.real->BeginScene();
    field.scene->Render();
    field.real->EndScene();
    const double end = qmbench::ThreadSeconds();
    state.SetIterationTime(end - start);
    field.Finish();
    ++frames;
  }
  state.counters["frames"] = (double)frames;
}
BENCHMARK(SceneRenderLayerCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void SceneRenderWall(benchmark::State& state) {
  Field& field = GetField();
  int frame = 0;
  for (auto _ : state) {
    field.Place(frame++);
    const auto start = std::chrono::steady_clock::now();
    field.Frame(true);
    field.Finish();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["triangles"] = field.triangles;
}
BENCHMARK(SceneRenderWall)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- Queue sort ----

struct FakePart : RenderQueueObjectPart {
  void Render() override {}
  void ComputeSortKey() override {}
};

void QueueSort(benchmark::State& state) {
  const size_t n = (size_t)state.range(0);
  std::vector<FakePart> parts(n);
  std::vector<RenderQueueObjectPart*> queue;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> key(1, 500);
  for (size_t i = 0; i < n; ++i) {
    parts[i].m_Bucket = 100000 + (int32_t)(i % 8) + (i % 10 == 0 ? 100000 : 0);
    parts[i].m_Key = key(random);
    queue.push_back(&parts[i]);
  }
  std::vector<RenderQueueSortEntry> scratch;
  for (auto _ : state) {
    state.PauseTiming();
    // Keys drift a little every frame, as a moving camera makes them.
    for (FakePart& p : parts) p.m_Key += key(random) * 0.01f - 2.5f;
    state.ResumeTiming();
    SortRenderQueue(queue, scratch);
    benchmark::DoNotOptimize(queue.data());
  }
  state.counters["ns_per_part_per_log2n"] = benchmark::Counter(
      (double)n * std::log2((double)n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(QueueSort)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
