// A scene-like frame drawn through the Direct3D 9 layer and through raw
// OpenGL written for the same work: 20,000 draws of a 100-triangle mesh at
// 1280x720, with a transform, a texture and a blend state changing between
// draws. One iteration is one frame, finished on the GPU; the CPU column is
// the main thread's. Three repetitions in random interleaving by default.
// BM_*Upload rewrite a 2048x2048 DXT5 texture and a 4 MB dynamic vertex buffer
// each frame (discarding locks against orphaned GL stores).
// QM_BENCH_DRAWS sets the draws per frame; QM_BENCH_STATES (8 unless set)
// switches the first texture stage's colour operation among that many every
// draw, so every draw changes program (raw GL: programs of the same operations).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <d3d9.h>
#include <d3d9/TestHooks.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDevice.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kTriangles = 100;
int kDraws = 20000;
// Limits how many entries of kOps and kGlslOps are used, so it must stay within 1 to 8. At 1
// neither side switches operations between draws.
int kStates = 8;
// The colour operations the states cycle through, and the same in GLSL.
const D3DTEXTUREOP kOps[8] = {D3DTOP_MODULATE,  D3DTOP_ADD,        D3DTOP_SUBTRACT,   D3DTOP_SELECTARG1,
                              D3DTOP_MODULATE2X, D3DTOP_ADDSIGNED, D3DTOP_MODULATE4X, D3DTOP_SELECTARG2};
// T is the texture colour and C the vertex colour. Entry k must stay the same operation as
// kOps[k], since both sides pick it with i % kStates.
const char* const kGlslOps[8] = {"T * C", "T + C", "T - C", "T", "2.0 * T * C", "T + C - 0.5", "4.0 * T * C", "C"};

// 24 bytes in the order kFvf prescribes: position at 0, colour at 12, texture coordinates at 16.
// RawGl::Init repeats these offsets by hand, so a change here needs one there too.
struct Vertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A small fan-shaped disc of kTriangles triangles around the origin.
void MakeMesh(std::vector<Vertex>* v, std::vector<uint16_t>* idx) {
  v->push_back({0, 0, 0, 0xFFFFFFFF, 0.5f, 0.5f});
  // Runs to kTriangles inclusive, so the last rim vertex repeats the first one's place and closes
  // the disc. With the centre that makes 102 vertices.
  for (int i = 0; i <= kTriangles; ++i) {
    float a = 6.2831853f * i / kTriangles;
    v->push_back({std::cos(a) * 0.02f, std::sin(a) * 0.03f, 0, 0xFFC0C0FF, 0.5f + std::cos(a) / 2, 0.5f + std::sin(a) / 2});
  }
  // Each triangle joins the centre to two neighbouring rim vertices: i = 0 gives 0, 1, 2 and i =
  // 99 gives 0, 100, 101, for 300 indices in all.
  for (int i = 0; i < kTriangles; ++i) {
    idx->push_back(0);
    idx->push_back((uint16_t)(i + 1));
    idx->push_back((uint16_t)(i + 2));
  }
}

// Column i % 50 and row i / 50 place the disc: draw 75 is in column 25 of row 1, so x = -0.95 +
// 0.95 = 0 and y = -0.95 + 0.0475 = -0.9025. The offsets sit in elements 12 to 14, which Direct3D
// reads as the fourth row and GL as the fourth column, so one array serves both sides.
void Translation(int i, float m[16]) {
  for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  m[12] = -0.95f + 1.9f * (float)(i % 50) / 50.0f;
  m[13] = -0.95f + 1.9f * (float)(i / 50) / 40.0f;
  m[14] = 0.5f;
}

// Owns the window, device and resources of the Direct3D side. Init must succeed before Frame is
// called; the upload benchmark and the pixel count in main borrow its device.
struct Layer {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* tex[2] = {};
  UINT vertices = 0;

  bool Init() {
    if (!qmbench::OpenBenchDevice("QmBench", kWidth, kHeight, true, &window, &d3d, &dev)) return false;
    std::vector<Vertex> v;
    std::vector<uint16_t> idx;
    MakeMesh(&v, &idx);
    vertices = (UINT)v.size();
    void* p;
    dev->CreateVertexBuffer((UINT)(v.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb, nullptr);
    // Offset 0 and size 0 lock the whole buffer.
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
    vb->Unlock();
    dev->CreateIndexBuffer((UINT)(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
    for (int t = 0; t < 2; ++t) {
      dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t], nullptr);
      D3DLOCKED_RECT lr;
      tex[t]->LockRect(0, &lr, nullptr, 0);
      // Bit 3 of x ^ y gives a checkerboard of 8x8 texel squares: (0, 0) is coloured and (8, 0)
      // white. Texture 0 is opaque green between the white, texture 1 red with alpha 0x80. The
      // pitch is in bytes, hence the division by 4. RawGl::Init builds the same texels.
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          static_cast<uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = ((x ^ y) & 8) ? 0xFFFFFFFF : (t ? 0x80FF0000 : 0xFF00FF00);
      tex[t]->UnlockRect(0);
    }
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return true;
  }

  // World matrix, texture, blending and colour operation are set again for every draw, because the
  // cost of these changes is what is measured. Nothing is presented; glFinish waits for the GPU,
  // so its work falls inside the iteration.
  void Frame() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    dev->BeginScene();
    dev->SetFVF(kFvf);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->SetIndices(ib);
    for (int i = 0; i < kDraws; ++i) {
      D3DMATRIX m;
      Translation(i, &m._11);
      dev->SetTransform(D3DTS_WORLD, &m);
      dev->SetTexture(0, tex[i & 1]);
      // Draws 3, 7, 11 and so on blend. They are all odd, so they use the half-transparent texture
      // 1 and the blending shows.
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 3) == 3);
      if (kStates > 1) dev->SetTextureStageState(0, D3DTSS_COLOROP, kOps[i % kStates]);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, kTriangles);
    }
    dev->EndScene();
    glFinish();
  }

  // Resources go before the device, the device before the Direct3D object and the window last. The
  // null checks let a Layer whose Init stopped early be destroyed too.
  ~Layer() {
    for (auto* t : tex)
      if (t) t->Release();
    if (vb) vb->Release();
    if (ib) ib->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
  }
};

// The same frame in plain GL 4.5: one program, a uniform block per draw.
struct RawGl {
  SDL_Window* window = nullptr;
  SDL_GLContext ctx = nullptr;
  // Size in bytes of the uniform store that Frame fills with matrices, 4 MiB.
  static constexpr GLsizeiptr kRing = 4 << 20;
  GLint align = 256;
  // Next free offset in the uniform store. It carries over from frame to frame and returns to 0
  // only when Frame allocates a fresh store.
  GLintptr pos = 0;
  GLuint programs[8] = {};
  GLuint program = 0, vao = 0, vb = 0, ib = 0, ubo = 0, fbo = 0, color = 0, depth = 0, tex[2] = {}, sampler = 0;

  static GLuint Shader(GLenum kind, const char* src) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  }

  bool Init() {
    window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    ctx = SDL_GL_CreateContext(window);
    if (!ctx) return false;
    SDL_GL_MakeCurrent(window, ctx);
    // The attribute locations 0, 5 and 10 must match the vertex array formats set below, and the
    // block at binding 0 is the 64-byte range that Frame binds for each draw.
    const char* vs =
        "#version 450 core\n"
        "layout(std140, binding = 0) uniform B { mat4 world; };\n"
        "layout(location = 0) in vec3 pos; layout(location = 5) in vec4 col; layout(location = 10) in vec2 uv;\n"
        "layout(location = 0) out vec4 c; layout(location = 2) out vec2 t;\n"
        "void main() { gl_Position = world * vec4(pos, 1.0); c = col; t = uv; }\n";
    // OP is a placeholder replaced below with an entry of kGlslOps. It must remain the first "OP"
    // in the text, as only the first match is replaced.
    const char* fs =
        "#version 450 core\n"
        "layout(binding = 0) uniform sampler2D s;\n"
        "layout(location = 0) in vec4 c; layout(location = 2) in vec2 t;\n"
        "layout(location = 0) out vec4 o;\n"
        "void main() { vec4 tc = texture(s, t); vec3 T = tc.rgb, C = c.rgb; o = vec4(clamp(OP, 0.0, 1.0), tc.a * c.a); }\n";
    GLuint vsObject = Shader(GL_VERTEX_SHADER, vs);
    // One program per operation, all sharing the vertex shader. They are all linked here, so a
    // frame only switches between them.
    for (int k = 0; k < 8; ++k) {
      std::string f = fs;
      f.replace(f.find("OP"), 2, kGlslOps[k]);
      programs[k] = glCreateProgram();
      glAttachShader(programs[k], vsObject);
      glAttachShader(programs[k], Shader(GL_FRAGMENT_SHADER, f.c_str()));
      glLinkProgram(programs[k]);
    }
    program = programs[0];
    std::vector<Vertex> v;
    std::vector<uint16_t> idx;
    MakeMesh(&v, &idx);
    glCreateBuffers(1, &vb);
    glNamedBufferData(vb, v.size() * sizeof(Vertex), v.data(), GL_STATIC_DRAW);
    glCreateBuffers(1, &ib);
    glNamedBufferData(ib, idx.size() * 2, idx.data(), GL_STATIC_DRAW);
    glCreateBuffers(1, &ubo);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    glNamedBufferData(ubo, kRing, nullptr, GL_STREAM_DRAW);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, vb, 0, sizeof(Vertex));
    glVertexArrayElementBuffer(vao, ib);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    // A D3DCOLOR lies in memory as blue, green, red, alpha on a little-endian machine. GL_BGRA
    // puts the channels back in order and requires the normalized flag, which maps 255 to 1.0.
    glVertexArrayAttribFormat(vao, 5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
    glVertexArrayAttribFormat(vao, 10, 2, GL_FLOAT, GL_FALSE, 16);
    // All three attributes read from binding 0, as position, colour and coordinates are
    // interleaved in one buffer.
    for (GLuint a : {0u, 5u, 10u}) {
      glVertexArrayAttribBinding(vao, a, 0);
      glEnableVertexArrayAttrib(vao, a);
    }
    for (int t = 0; t < 2; ++t) {
      std::vector<uint32_t> px(64 * 64);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px[y * 64 + x] = ((x ^ y) & 8) ? 0xFFFFFFFF : (t ? 0x80FF0000 : 0xFF00FF00);
      glCreateTextures(GL_TEXTURE_2D, 1, &tex[t]);
      glTextureStorage2D(tex[t], 1, GL_RGBA8, 64, 64);
      // This format and type pair reads each 32-bit value as ARGB, so the constants can be the
      // same as in Layer::Init.
      glTextureSubImage2D(tex[t], 0, 0, 0, 64, 64, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
    }
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Frames go to an offscreen framebuffer instead of the hidden window. It stays bound after
    // Init, and glReadPixels in main relies on that.
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, kWidth, kHeight);
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
    glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    // Every disc lies at the same depth, so equal values have to pass for a later draw to cover an
    // earlier one.
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    return true;
  }

  // Makes its own context current first, since frames of the Direct3D side can run in between. The
  // clear colour equals Layer's 0xFF203040, which lets main count drawn pixels the same way on
  // both sides.
  void Frame() {
    SDL_GL_MakeCurrent(window, ctx);
    const float clear[4] = {0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f};
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, clear);
    glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, 1.0f, 0);
    for (int i = 0; i < kDraws; ++i) {
      float m[16];
      Translation(i, m);
      // Each draw's matrix at its own place of a ring; a fresh store when it is full.
      if (pos + 64 > kRing) {
        // Draws already issued keep the old store until the GPU is done with them, so their
        // matrices are not overwritten and the CPU need not wait.
        glNamedBufferData(ubo, kRing, nullptr, GL_STREAM_DRAW);
        pos = 0;
      }
      glNamedBufferSubData(ubo, pos, 64, m);
      glBindBufferRange(GL_UNIFORM_BUFFER, 0, ubo, pos, 64);
      // The next range starts past this one, at the next aligned offset.
      pos += (64 + align - 1) / align * align;
      if (kStates > 1) glUseProgram(programs[i % kStates]);
      glBindTextureUnit(0, tex[i & 1]);
      if ((i & 3) == 3) glEnable(GL_BLEND);
      else glDisable(GL_BLEND);
      glDrawElements(GL_TRIANGLES, kTriangles * 3, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
  }

  // The context goes before its window, and takes with it the GL objects made in it.
  ~RawGl() {
    if (ctx) SDL_GL_DeleteContext(ctx);
    if (window) SDL_DestroyWindow(window);
  }
};

constexpr UINT kUploadEdge = 2048, kUploadBytes = 4 << 20;
// 512 x 512 blocks of 16 bytes make 4,194,304 bytes, one per texel and as many as kUploadBytes.
constexpr size_t kDxt5Bytes = (size_t)kUploadEdge * kUploadEdge;  // 16 bytes per 4x4 block

// Rewrites a dynamic texture and vertex buffer through discarding locks. Dynamic resources cannot
// live in the managed pool, hence D3DPOOL_DEFAULT.
struct LayerUpload {
  IDirect3DTexture9* tex = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  uint8_t value = 0;
  bool Init(IDirect3DDevice9* dev) {
    return SUCCEEDED(dev->CreateTexture(kUploadEdge, kUploadEdge, 1, D3DUSAGE_DYNAMIC, D3DFMT_DXT5, D3DPOOL_DEFAULT,
                                        &tex, nullptr)) &&
           SUCCEEDED(dev->CreateVertexBuffer(kUploadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                             &vb, nullptr));
  }
  void Frame() {
    // Gives each frame other bytes than the one before; after 255 it wraps to 0.
    ++value;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(tex->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD))) {
      // Fills the level in one run, which relies on rows of blocks following each other without
      // padding, a pitch of 8192 bytes.
      std::memset(lr.pBits, value, kDxt5Bytes);
      tex->UnlockRect(0);
    }
    void* p = nullptr;
    if (SUCCEEDED(vb->Lock(0, 0, &p, D3DLOCK_DISCARD))) {
      std::memset(p, value, kUploadBytes);
      vb->Unlock();
    }
    glFinish();
  }
};

// The raw GL counterpart of LayerUpload: fills arrays in client memory and copies them over. Both
// Init and Frame need RawGl's context to be current, as neither switches to it.
struct RawUpload {
  GLuint tex = 0, buf = 0;
  std::vector<uint8_t> texels = std::vector<uint8_t>(kDxt5Bytes), vertices = std::vector<uint8_t>(kUploadBytes);
  uint8_t value = 0;
  void Init() {
    glCreateTextures(GL_TEXTURE_2D, 1, &tex);
    glTextureStorage2D(tex, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kUploadEdge, kUploadEdge);
    glCreateBuffers(1, &buf);
    glNamedBufferData(buf, kUploadBytes, nullptr, GL_DYNAMIC_DRAW);
  }
  void Frame() {
    ++value;
    std::memset(texels.data(), value, texels.size());
    glCompressedTextureSubImage2D(tex, 0, 0, 0, kUploadEdge, kUploadEdge, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                  (GLsizei)texels.size(), texels.data());
    std::memset(vertices.data(), value, vertices.size());
    // Allocates a new store before the copy, the counterpart of the discarding lock.
    glNamedBufferData(buf, kUploadBytes, nullptr, GL_DYNAMIC_DRAW);
    glNamedBufferSubData(buf, 0, kUploadBytes, vertices.data());
    glFinish();
  }
};

// Benchmark functions receive only their State, so main hands them the objects through these
// pointers, set before the benchmarks run.
Layer* g_layer = nullptr;
LayerUpload* g_layerUpload = nullptr;
RawUpload* g_rawUpload = nullptr;
RawGl* g_raw = nullptr;

void BM_LayerFrame(benchmark::State& state) {
  g_layer->Frame();  // warm: programs compiled before timing
  // The difference after the loop shows how many programs were linked while timing; 0 means the
  // warm-up frame had covered them all.
  uint64_t links = qmd3d::ProgramLinkCount(g_layer->dev);
  for (auto _ : state) g_layer->Frame();
  // A rate counter is divided by the elapsed time, which is wall time here because of UseRealTime:
  // 30 frames in 3 s give 10.
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["links_in_timed_frames"] = (double)(qmd3d::ProgramLinkCount(g_layer->dev) - links);
}

void BM_RawGlFrame(benchmark::State& state) {
  g_raw->Frame();
  for (auto _ : state) g_raw->Frame();
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LayerUpload(benchmark::State& state) {
  // The scene is opened and closed outside the loop, so neither call is timed.
  g_layer->dev->BeginScene();
  for (auto _ : state) g_layerUpload->Frame();
  g_layer->dev->EndScene();
}

void BM_RawGlUpload(benchmark::State& state) {
  // Needed because RawUpload::Frame, unlike RawGl::Frame, does not make the context current
  // itself.
  SDL_GL_MakeCurrent(g_raw->window, g_raw->ctx);
  for (auto _ : state) g_rawUpload->Frame();
}

BENCHMARK(BM_LayerUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawGlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RawGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value already present in the environment, here and for the shader cache
  // below.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (const char* n = getenv("QM_BENCH_DRAWS")) kDraws = std::max(1, atoi(n));
  // Text that is no number reads as 0 and becomes 1, and 20 becomes 8, so i % kStates stays inside
  // the tables of operations.
  if (const char* n = getenv("QM_BENCH_STATES")) kStates = std::clamp(atoi(n), 1, 8);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  // Repetitions in random order, so that the machine's load falls on both sides alike.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=3", interleave[] = "--benchmark_enable_random_interleaving=true";
  // Inserted right after the program name, ahead of the user's own arguments, so that a repetition
  // count given on the command line comes later and wins.
  args.insert(args.begin() + 1, {repetitions, interleave});
  int n = (int)args.size();
  benchmark::Initialize(&n, args.data());
  g_layer = new Layer;
  if (!g_layer->Init()) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  g_raw = new RawGl;
  if (!g_raw->Init()) {
    std::fprintf(stderr, "no GL context\n");
    return 1;
  }
  // Both draw the same picture: count the pixels that differ from the clear colour.
  {
    g_layer->Frame();
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* sys = nullptr;
    g_layer->dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    g_layer->dev->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
    // Copies the back buffer into system memory, where it can be locked and read.
    g_layer->dev->GetRenderTargetData(bb, sys);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    long layerPixels = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        layerPixels += (static_cast<uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] & 0xFFFFFF) != 0x203040;
    sys->UnlockRect();
    sys->Release();
    bb->Release();
    g_raw->Frame();
    std::vector<uint32_t> px((size_t)kWidth * kHeight);
    // GL returns the bottom row first and Direct3D the top one, which does not matter for a count.
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
    long rawPixels = 0;
    for (uint32_t p : px) rawPixels += (p & 0xFFFFFF) != 0x203040;
    std::fprintf(stderr, "pixels drawn per frame: layer %ld, raw GL %ld\n", layerPixels, rawPixels);
  }
  g_layerUpload = new LayerUpload;
  if (!g_layerUpload->Init(g_layer->dev)) {
    std::fprintf(stderr, "no dynamic resources\n");
    return 1;
  }
  // The objects of RawUpload must be created in the raw context, which may no longer be current
  // after the Direct3D calls above.
  SDL_GL_MakeCurrent(g_raw->window, g_raw->ctx);
  g_rawUpload = new RawUpload;
  g_rawUpload->Init();
  benchmark::RunSpecifiedBenchmarks();
  delete g_raw;
  delete g_layer;
  benchmark::Shutdown();
  return 0;
}
