// One frame of 400 small static meshes (120 vertices each) drawn from the
// buffer managers' shared buffers and from one device buffer per mesh, for
// the same vertex stream. One iteration is one frame, finished on the GPU.
// "Still" frames change nothing; "OneChanged" frames rewrite one mesh.
#include <benchmark/benchmark.h>

#include <d3d9.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/Vertices.h"

namespace {

// Compares two ways of storing many small meshes by drawing identical frames from each. Get builds
// a single Scene on first use, which holds every mesh twice, once per storage scheme, and all four
// benchmarks share it. Each benchmark calls DirectFrame or ManagedFrame with the mesh to rewrite,
// or -1 for none, and both end in Finish. RatioReporter picks the medians out of the results and
// prints the ratios after the table.
constexpr int kMeshes = 400, kVertices = 120, kWidth = 640, kHeight = 480;

// Lays the meshes out on a 20 by 20 grid: mesh 45 is column 5, row 2, so it starts at x = -0.475,
// y = -0.76. Writes exactly kVertices vertices to out, which must have room for them.
void MakeMesh(int mesh, SpriteVertex* out) {
  float x0 = -0.95f + 1.9f * (float)(mesh % 20) / 20.0f, y0 = -0.95f + 1.9f * (float)(mesh / 20) / 20.0f;
  for (int i = 0; i < kVertices; ++i) {
    // Every three vertices form one small triangle, and each triangle sits 0.001 to the right of
    // the one before.
    float dx = (i % 3 == 1) ? 0.04f : 0.0f, dy = (i % 3 == 2) ? 0.04f : 0.0f;
    out[i] = SpriteVertex(D3DXVECTOR3(x0 + dx + 0.001f * (float)(i / 3), y0 + dy, 0.5f), D3DXVECTOR3(0, 0, -1),
                          0, 0);
  }
}

// Entry m of both vectors holds mesh m, so an index means the same mesh in either scheme.
struct Scene {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  std::vector<IDirect3DVertexBuffer9*> direct;
  std::vector<std::shared_ptr<ManagedVertexBuffer>> managed;

  bool Init() {
    if (!qmbench::OpenBenchDevice("QmGraphicsBench", kWidth, kHeight, false, &window, &d3d, &dev)) return false;
    CDeviceStateManager::GetInstance().SetDevice(dev);
    std::vector<SpriteVertex> v(kVertices);
    for (int m = 0; m < kMeshes; ++m) {
      MakeMesh(m, v.data());
      IDirect3DVertexBuffer9* vb = nullptr;
      dev->CreateVertexBuffer(kVertices * sizeof(SpriteVertex), D3DUSAGE_WRITEONLY, SpriteVertex::FVF,
                              D3DPOOL_MANAGED, &vb, nullptr);
      void* p = nullptr;
      vb->Lock(0, 0, &p, 0);
      std::memcpy(p, v.data(), v.size() * sizeof(SpriteVertex));
      vb->Unlock();
      direct.push_back(vb);
      std::shared_ptr<ManagedVertexBuffer> b;
      VertexBufferManager::GetInstance().CreateManagedBuffer(b, kVertices * sizeof(SpriteVertex), SpriteVertex::FVF,
                                                             D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, false, "Bench");
      std::memcpy(b->GetData(true), v.data(), v.size() * sizeof(SpriteVertex));
      managed.push_back(b);
    }
    // Set once here because the frame methods change only the stream source; both schemes
    // therefore draw under the same state.
    dev->SetFVF(SpriteVertex::FVF);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return true;
  }

  // Without glFinish an iteration could end while its draws were still queued, and their cost
  // would land in a later one.
  void Finish() {
    dev->EndScene();
    glFinish();
  }

  void DirectFrame(int changed) {
    dev->BeginScene();
    if (changed >= 0) {
      void* p = nullptr;
      // Offset 0 and size 0 lock the whole buffer, and MakeMesh writes straight into it.
      direct[changed]->Lock(0, 0, &p, 0);
      MakeMesh(changed, static_cast<SpriteVertex*>(p));
      direct[changed]->Unlock();
    }
    for (int m = 0; m < kMeshes; ++m) {
      dev->SetStreamSource(0, direct[m], 0, sizeof(SpriteVertex));
      dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kVertices / 3);
    }
    Finish();
  }

  void ManagedFrame(int changed) {
    dev->BeginScene();
    // The rewrite comes before the loop asks for buffers and offsets, so the draws use what holds
    // after it.
    if (changed >= 0) MakeMesh(changed, static_cast<SpriteVertex*>(managed[changed]->GetData(true)));
    for (int m = 0; m < kMeshes; ++m) {
      ManagedVertexBuffer& b = *managed[m];
      // Meshes can share a buffer, so the byte offset selects this one and the draw still starts
      // at vertex 0.
      dev->SetStreamSource(0, b.GetBuffer(), b.GetOffset(), sizeof(SpriteVertex));
      dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kVertices / 3);
    }
    Finish();
  }
};

Scene& Get() {
  // Built once and kept until the process ends, so set-up falls outside the timed loops. A failed
  // Init aborts.
  static Scene* scene = [] {
    auto* s = new Scene;
    if (!s->Init()) std::abort();
    return s;
  }();
  return *scene;
}

void BM_DirectStill(benchmark::State& state) {
  Scene& s = Get();
  for (auto _ : state) s.DirectFrame(-1);
}
void BM_ManagedStill(benchmark::State& state) {
  Scene& s = Get();
  for (auto _ : state) s.ManagedFrame(-1);
}
void BM_DirectOneChanged(benchmark::State& state) {
  Scene& s = Get();
  int i = 0;
  // Walks through the meshes in turn, returning to mesh 0 after 399.
  for (auto _ : state) s.DirectFrame(i++ % kMeshes);
}
void BM_ManagedOneChanged(benchmark::State& state) {
  Scene& s = Get();
  int i = 0;
  for (auto _ : state) s.ManagedFrame(i++ % kMeshes);
}

// Repeated and run interleaved in random order, so neither side runs cold or
// alone; the ratios are of the medians.
BENCHMARK(BM_DirectStill)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ManagedStill)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DirectOneChanged)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ManagedOneChanged)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Prints the managed/direct ratio of the median times after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores each median under its function's name, then passes the runs on so that the normal table
  // still appears.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* c : {"Still", "OneChanged"}) {
      // A name that was filtered out reads as 0 from the map, and the test below then skips its
      // ratio. A managed median of 1500 against a direct one of 2000 prints 0.750.
      double direct = medians_[std::string("BM_Direct") + c], managed = medians_[std::string("BM_Managed") + c];
      if (direct > 0) std::printf("median ratio managed/direct, %s: %.3f\n", c, managed / direct);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // Goes in directly after the program name, ahead of the user's own flags.
  args.insert(args.begin() + 1, interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
