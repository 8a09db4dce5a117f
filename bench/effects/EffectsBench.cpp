// (a) One frame of 1,000 quads of 10 x 10 pixels, a third each with the
// materials BasicDiffuse, BasicDiffuseLight and BasicDiffuseBumpOmni (one
// light), drawn through Material::ApplyPass and through the same device calls
// written by hand (the same textures, states, shader objects and constants),
// each frame finished on the GPU. (b) The shipped effect files indexed,
// loaded and built with all their shaders (meta files expanded with typical
// values) by a new effect manager; the first, cold round is printed apart.
#include <benchmark/benchmark.h>

#include <d3d9.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "BenchDevice.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Scene.pb.h"

namespace {

// With the 16-pixel step in World, 40 columns and 25 rows cover 640 x 400 of the 640 x 480 target.
// The last quad, in column 39 and row 24, spans x 624 to 634 and y 384 to 394, so every quad is
// fully on screen and none overlap.
constexpr int kQuads = 1000, kWidth = 640, kHeight = 480, kColumns = 40;

// The member order must follow kFVF: position, normal, then two pairs of texture coordinates.
// sizeof(Vertex) is also the stride of stream 0.
struct Vertex {
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
// One entry per quad vertex, read from stream 1 and bound only for draws that need tangents.
struct Frame {
  float t[4], b[4];
};
constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

// SetRenderState takes a DWORD, so a float state has to be passed as its bit pattern, not
// converted: Bits(1.0f) is 0x3F800000, while a cast would give 1.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Init must succeed before either frame method runs, since both use its buffers, textures, lights
// and materials. MaterialFrame and HandFrame share World, Draw, BeginFrame and EndFrame, so those
// costs fall on both sides and the difference lies in how each pass is set up.
struct Bench {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexBuffer9 *quad = nullptr, *frames = nullptr;
  IDirect3DTexture9 *diffuse = nullptr, *light = nullptr, *bump = nullptr;
  std::unique_ptr<Material> materials[3];
  std::unique_ptr<Light> lamp;
  std::unique_ptr<SceneLights> lights;
  Camera* camera = nullptr;
  D3DXMATRIX view, projection;

  // The product x * y is at most 15 * 15 = 225, so the XOR touches only the blue byte. For
  // 0xFFC08040 the texel at x 3, y 5 becomes 0xFFC0804F.
  IDirect3DTexture9* Texture(uint32_t argb) {
    IDirect3DTexture9* t = nullptr;
    dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    // Rows are stepped by Pitch, in bytes, because the driver may pad them beyond 16 * 4 = 64
    // bytes.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) reinterpret_cast<uint32_t*>((char*)lr.pBits + y * lr.Pitch)[x] = argb ^ (x * y);
    t->UnlockRect(0);
    return t;
  }

  // Returns false if the device can't be opened or a material ends up without passes.
  bool Init() {
    if (!qmbench::OpenBenchDevice("QmEffectsBench", kWidth, kHeight, true, &window, &d3d, &dev)) return false;
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    sm.SetDevice(dev);
    sm.SetRenderState(D3DRS_LIGHTING, TRUE);
    sm.SetRenderState(D3DRS_AMBIENT, 0xFF303030);

    // Strip order: top left, top right, bottom left, bottom right. The normals point along -z,
    // towards the camera and the lamp, and both coordinate sets are equal.
    const Vertex v[4] = {{0, 0, 0.5f, 0, 0, -1, 0, 0, 0, 0},
                         {10, 0, 0.5f, 0, 0, -1, 1, 0, 1, 0},
                         {0, 10, 0.5f, 0, 0, -1, 0, 1, 0, 1},
                         {10, 10, 0.5f, 0, 0, -1, 1, 1, 1, 1}};
    // The same axes for all four vertices: x, along which u grows, and y, along which v grows.
    const Frame f[4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}},
                        {{1, 0, 0, 0}, {0, 1, 0, 0}}};
    void* p = nullptr;
    dev->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &quad, nullptr);
    quad->Lock(0, 0, &p, 0), std::memcpy(p, v, sizeof v), quad->Unlock();
    dev->CreateVertexBuffer(sizeof f, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &frames, nullptr);
    frames->Lock(0, 0, &p, 0), std::memcpy(p, f, sizeof f), frames->Unlock();

    diffuse = Texture(0xFFC08040);
    light = Texture(0xFF808080);
    bump = Texture(0xFF8080FF);
    // Here -1 marks an unused second slot and is skipped below. The row order matters: HandFrame
    // treats index 1 as the light-mapped material and index 2 as the two-pass bump material.
    const int slotSets[3][2] = {{MaterialEffect::kDiffuse, -1},
                                {MaterialEffect::kDiffuse, MaterialEffect::kLight},
                                {MaterialEffect::kDiffuse, MaterialEffect::kBump}};
    for (int i = 0; i < 3; ++i) {
      materials[i] = std::make_unique<Material>();
      materials[i]->SetName("Bench" + std::to_string(i));
      for (int slot : slotSets[i]) {
        if (slot < 0) continue;
        MapSlot& s = materials[i]->GetEffectState().m_Slots[slot];
        s.map->AddTexture(slot == MaterialEffect::kDiffuse ? diffuse : slot == MaterialEffect::kLight ? light : bump);
        s.present = true;
      }
    }

    camera = new Camera("BenchCamera");
    // HandFrame repeats this position as its eye constant; change both together.
    camera->SetWorldPosition(320, 240, -500);
    g_ActiveCamera = camera;
    // Bottom is kHeight and top is 0, so y grows downwards and one unit is one pixel. The quads' z
    // of 0.5 falls inside the 0 to 1000 depth range.
    D3DXMatrixOrthoOffCenterLH(&projection, 0, kWidth, kHeight, 0, 0, 1000);
    D3DXMatrixIdentity(&view);
    sm.SetTransform(D3DTS_VIEW, &view);
    sm.SetTransform(D3DTS_PROJECTION, &projection);

    ScenePack::Light record;
    record.mutable_object()->set_name("BenchLight");
    auto* m = record.mutable_object()->add_matrixframe()->mutable_matrix();
    // Indices 0, 5, 10 and 15 are the diagonal, which makes this the identity matrix.
    for (int k = 0; k < 16; ++k) m->add_values(k % 5 == 0 ? 1.0f : 0.0f);
    record.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* c : {record.mutable_diffuse(), record.mutable_specular(), record.mutable_ambient()})
      c->set_r(1), c->set_g(1), c->set_b(1), c->set_a(1);
    // Constant attenuation of 1 with no linear or quadratic part: the light doesn't weaken with
    // distance inside its range.
    record.set_range(2000), record.set_attenconst(1), record.set_attenlinear(0), record.set_attenquad(0);
    lamp = std::make_unique<Light>(record);
    // HandFrame repeats this position in lightPos, so the two must stay equal.
    lamp->SetWorldPosition(100, 100, -50);
    lamp->Enable();
    lights = std::make_unique<SceneLights>();
    lights->AddLight(lamp.get(), true);
    lights->BindToDevice();
    SetMultipassDepthBias(-0.00001f);
    // A material without passes would draw nothing in MaterialFrame and make that path look fast,
    // so it counts as a failure.
    for (auto& mat : materials)
      if (mat->GetNumPasses() <= 0) return false;
    return true;
  }

  // Quad 85 lands in column 5, row 2, and so at (80, 32).
  void World(int i) {
    D3DXMATRIX w;
    D3DXMatrixTranslation(&w, (float)(i % kColumns) * 16, (float)(i / kColumns) * 16, 0);
    CDeviceStateManager::GetInstance().SetTransform(D3DTS_WORLD, &w);
  }

  void Draw() { dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); }

  void BeginFrame() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    dev->SetStreamSource(0, quad, 0, sizeof(Vertex));
  }
  // Without glFinish, rendering still queued from one frame could be charged to the next
  // iteration.
  void EndFrame() {
    dev->EndScene();
    glFinish();
  }

  // The material drawing, as the mesh draws a part.
  void MaterialFrame() {
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    BeginFrame();
    for (int i = 0; i < kQuads; ++i) {
      // Integer division splits the quads into consecutive runs: 0 to 333 use material 0, 334 to
      // 666 material 1 and 667 to 999 material 2.
      Material& m = *materials[i * 3 / kQuads];
      World(i);
      const int passes = m.GetNumPasses();
      for (int p = 0; p < passes; ++p) {
        sm.PushStates();
        dev->SetStreamSource(1, m.NeedsTangents() ? frames : nullptr, 0, sizeof(Frame));
        dev->SetFVF(kFVF);
        // Returns to the fixed-function pipeline, as the previous pass may have left a vertex
        // shader bound.
        dev->SetVertexShader(nullptr);
        m.ApplyPass(dev, p);
        Draw();
        sm.PopStates();
      }
    }
    EndFrame();
  }

  // The same calls by hand.
  void DiffuseStage(CDeviceStateManager& sm, DWORD colorArg2, DWORD factor) {
    // Both callers pass a factor with alpha 0xFF, so modulating by it keeps the texture's alpha.
    sm.SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    sm.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    sm.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    sm.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    sm.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    sm.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    sm.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    sm.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    sm.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    sm.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    sm.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetTexture(0, diffuse);
    // Replaces the D3DTA_DIFFUSE set above. The ambient pass gives D3DTA_TFACTOR here, so its
    // colour is texture times factor.
    sm.SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
  }
  // A disabled colour operation ends the texture cascade, so later stages don't run either.
  void Disable(CDeviceStateManager& sm, DWORD stage) {
    sm.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dev->SetTexture(stage, nullptr);
  }

  // Repeats by hand what ApplyPass sets for the three materials. Its literals mirror Init, and a
  // change there has to be copied here or the two paths stop drawing the same picture.
  void HandFrame() {
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    Material& omni = *materials[2];
    // Only the shaders and the declaration come from the material, which keeps owning them. They
    // serve the second hand-written pass, p == 1; the ambient pass before it is fixed-function.
    const Pass& lightPass = omni.GetTechnique()->GetPass(0);
    IDirect3DVertexShader9* vs = lightPass.vertexShaders[0].shader.get();
    IDirect3DVertexDeclaration9* decl = lightPass.vertexShaders[0].declaration.get();
    IDirect3DPixelShader9* ps = lightPass.pixelShaders[0].shader.get();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DMATERIAL9 mat{};
    mat.Diffuse = mat.Ambient = {1, 1, 1, 1};
    const float eye[4] = {320, 240, -500, 0};
    const float lightPos[4] = {100, 100, -50, 0};
    const float range[4] = {1, 0, 0, std::numeric_limits<float>::infinity()};  // 0.04 / a linear factor of 0
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 0};
    BeginFrame();
    for (int i = 0; i < kQuads; ++i) {
      const int kind = i * 3 / kQuads;
      World(i);
      // The bump material takes an ambient pass and one light pass, giving 334 + 333 + 2 * 333 =
      // 1,333 draws a frame. This must match GetNumPasses for a fair comparison.
      const int passes = kind == 2 ? 2 : 1;
      for (int p = 0; p < passes; ++p) {
        sm.PushStates();
        dev->SetStreamSource(1, kind == 2 ? frames : nullptr, 0, sizeof(Frame));
        dev->SetFVF(kFVF);
        dev->SetVertexShader(nullptr);
        dev->SetMaterial(&mat);
        sm.SetRenderState(D3DRS_ALPHAREF, 0);
        sm.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        if (kind != 2 || p == 0) {
          const bool ambient = kind == 2;
          // With an ambient of 0xFF303030, a red texel of 192 comes out as 192 * 48 / 255, about
          // 36.
          DiffuseStage(sm, ambient ? D3DTA_TFACTOR : D3DTA_DIFFUSE,
                       ambient ? sm.GetRenderState(D3DRS_AMBIENT) : 0xFF000000);
          sm.SetTransform(D3DTS_TEXTURE0, &identity);
          if (kind == 1) {
            // The doubling makes mid grey neutral: a light map value of 128 gives 2 * 128 / 255,
            // about 1.
            sm.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
            sm.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            sm.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            sm.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            sm.SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            sm.SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
            sm.SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            sm.SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            sm.SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
            dev->SetTexture(1, light);
            sm.SetTransform(D3DTS_TEXTURE1, &identity);
            Disable(sm, 2);
          } else {
            Disable(sm, 1);
          }
          dev->SetPixelShader(nullptr);
          if (ambient) sm.SetRenderState(D3DRS_LIGHTING, FALSE);
        } else {
          // One plus one blending adds the light to the ambient pass already in the target, which
          // has also written the depth.
          sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
          sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
          sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
          sm.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
          sm.SetRenderState(D3DRS_FOGCOLOR, 0);
          for (DWORD s = 0; s < 3; ++s) {
            sm.SetSamplerState(s, D3DSAMP_ADDRESSU, s == 2 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            sm.SetSamplerState(s, D3DSAMP_ADDRESSV, s == 2 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
          }
          dev->SetTexture(0, diffuse);
          dev->SetTexture(1, bump);
          dev->SetTexture(2, GetNormalizationCubeMap());
          Disable(sm, 3);
          // Reads back the matrix that World set for this quad, so World must run first.
          D3DXMATRIX wvp, w = *sm.GetTransform(D3DTS_WORLD), t;
          D3DXMatrixMultiply(&wvp, &w, &view);
          D3DXMatrixMultiply(&wvp, &wvp, &projection);
          // Direct3D matrices are laid out for row vectors; transposing puts one column in each
          // register, ready for dot products.
          D3DXMatrixTranspose(&t, &wvp);
          dev->SetPixelShaderConstantF(0, nullptr, 0);
          dev->SetPixelShader(ps);
          dev->SetVertexShaderConstantF(0, &t._11, 4);
          D3DXMatrixTranspose(&t, &w);
          dev->SetVertexShaderConstantF(4, &t._11, 4);
          dev->SetVertexShaderConstantF(8, lightPos, 1);
          dev->SetVertexShaderConstantF(9, eye, 1);
          dev->SetVertexShaderConstantF(10, range, 1);
          dev->SetVertexShaderConstantF(11, white, 1);
          dev->SetVertexShaderConstantF(12, black, 1);
          for (DWORD s = 0; s < 8; ++s) {
            sm.SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
            sm.SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
          }
          dev->SetVertexShader(vs);
          // SetFVF and SetVertexDeclaration replace each other, so this has to follow the SetFVF
          // call above.
          dev->SetVertexDeclaration(decl);
          // The slight negative bias pulls the second pass towards the viewer. It equals the value
          // given to SetMultipassDepthBias in Init.
          sm.SetRenderState(D3DRS_DEPTHBIAS, Bits(-0.00001f));
        }
        Draw();
        sm.PopStates();
      }
    }
    EndFrame();
  }
};

// The static initializer runs once, so all benchmarks share one device and set of materials, which
// live until the process ends.
Bench& Get() {
  static Bench* b = [] {
    auto* s = new Bench;
    if (!s->Init()) {
      std::fprintf(stderr, "effects bench: no device or no effect\n");
      std::abort();
    }
    // The device translates shaders and fixed-function states on first use:
    // both paths draw once before anything is timed.
    s->MaterialFrame();
    s->HandFrame();
    return s;
  }();
  return *b;
}

void BM_MaterialApplyPass(benchmark::State& state) {
  // Fetched outside the loop, so setup is not timed.
  Bench& b = Get();
  for (auto _ : state) b.MaterialFrame();
}
void BM_HandWrittenCalls(benchmark::State& state) {
  Bench& b = Get();
  for (auto _ : state) b.HandFrame();
}

// Index, load and build every shipped effect with a new manager.
double LoadAllEffects() {
  static const std::map<std::string, int> typical = {{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 0},
                                                     {"LightTexCoordIndex", 1},   {"SpecularPow", 0},
                                                     {"MatDiffMixType", 1},       {"MatDiffMixIndex", 0}};
  std::map<std::string, const int*> values;
  // The binding is a reference, so &v points into the static map and stays valid after the loop.
  // Binding by value would leave dangling pointers.
  for (const auto& [name, v] : typical) values[name] = &v;
  // The clock starts before the old manager is destroyed, so its teardown is part of the result.
  const auto start = std::chrono::steady_clock::now();
  EffectManager::DestroyInstance();
  EffectManager* manager = EffectManager::GetInstance();
  manager->LoadEffectFileList();
  int techniques = 0;
  for (const auto& entry : manager->GetEffectFiles()) {
    std::shared_ptr<Effect> e = entry->GetEffect().lock();
    // An effect that isn't available is skipped and adds nothing to the count.
    if (!e) continue;
    if (e->IsMeta()) {
      // The text is split and expanded on a local copy, in that order.
      Effect copy = *e;
      copy.GetMetaText().Split();
      MakeMetaEffectWithoutStaticVariables(&copy, &values);
      techniques += copy.GetNumTechniques();
    } else {
      techniques += e->GetNumTechniques();
    }
  }
  // Keeps the compiler from dropping the count as unused.
  benchmark::DoNotOptimize(techniques);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadAllShippedEffects(benchmark::State& state) {
  // The device has to exist before effects are built.
  Get();
  // SetIterationTime expects seconds, while LoadAllEffects returns milliseconds.
  for (auto _ : state) state.SetIterationTime(LoadAllEffects() / 1000.0);
}

}  // namespace

BENCHMARK(BM_MaterialApplyPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenCalls)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library report the times passed to SetIterationTime.
BENCHMARK(BM_LoadAllShippedEffects)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
  // The materials above would be rebuilt against the new managers; build
  // them first, then time the cold load before anything else compiled.
  Get();
  std::printf("cold load of all shipped effects: %.1f ms\n", LoadAllEffects());
  // Benchmark flags are parsed only now, so a filter on the command line doesn't skip the cold
  // load.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
