// CPU time per fragment of fragment programs, each drawn as full-screen
// quads into a 1920x1080 RGBA8 target on llvmpipe:
//   bench_ffp_quads [-r reps] name=prog.frag ...
// The programs are whole fragment sources as the device links them (as
// ProgramStats writes them). A generic vertex stage feeds every varying
// (colours, texture coordinates that cover each texture about twice, a fog
// depth from 2 to 200 down the screen); every texture unit holds a 256x256
// mipmapped RGBA8 2D texture (trilinear), a cube and a volume texture; the
// uniform blocks hold exp table fog and an alpha test GREATER 0.25, as the
// scene's sorted batch has them. Programs run interleaved in random order;
// prints the median ns per fragment of each and the machine's load.
#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Measures how much CPU time fragment programs cost when rasterised in software. main reads the
// sources named on the command line, opens a hidden window for a GL 4.5 context, and sets up one
// off-screen target, one quad, and the textures and uniform buffers the programs share. All of
// that is bound once and stays bound, so the timed loop changes nothing but the current program.
// Link pairs each source with the same vertex stage before any timing starts, which keeps compile
// time out of the samples. The samples are collected per program, and their medians are printed at
// the end.
constexpr int kW = 1920, kH = 1080, kDraws = 8;

// The stages are matched by location number, so a fragment source has to read its inputs at these
// locations. With p from -1 to 1, uv runs from 0 to 1; the fog depth is 2 at the bottom edge, 101
// halfway and 200 at the top.
const char* kVertex = R"(#version 450 core
layout(location = 0) in vec2 p;
layout(location = 0) out vec4 qm_Color0;
layout(location = 1) out vec4 qm_Color1;
layout(location = 2) out vec4 t0;
layout(location = 3) out vec4 t1;
layout(location = 4) out vec4 t2;
layout(location = 5) out vec4 t3;
layout(location = 12) out vec4 qm_Fog;
void main() {
  gl_Position = vec4(p, 0.5, 1.0);
  vec2 uv = p * 0.5 + 0.5;
  qm_Color0 = vec4(uv, 0.6, 0.9);
  qm_Color1 = vec4(0.1, uv.y, 0.2, 0.7);
  t0 = vec4(uv * 2.0, 0.5, 1.0);
  t1 = vec4(uv.yx * 2.0, 0.5, 1.0);
  t2 = vec4(uv * 2.0 - 1.0, 0.7, 1.0);
  t3 = vec4(uv, 0.3, 1.0);
  qm_Fog = vec4(mix(2.0, 200.0, uv.y), 0.0, 0.0, 1.0);
}
)";

// The process clock adds up the time of all threads, so work the driver hands to its own
// rasteriser threads is counted, while time spent waiting is not.
double CpuNs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// Returns 0 after printing the log when compilation fails. GL never hands out 0 as a shader name,
// so Link can test for it.
GLuint Compile(GLenum kind, const std::string& src) {
  GLuint s = glCreateShader(kind);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "compile: %s\n", log);
    return 0;
  }
  return s;
}

// Also returns 0 on failure, which main takes as the signal to stop.
GLuint Link(const std::string& fragment) {
  GLuint v = Compile(GL_VERTEX_SHADER, kVertex), f = Compile(GL_FRAGMENT_SHADER, fragment);
  if (!v || !f) return 0;
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "link: %s\n", log);
    return 0;
  }
  return p;
}

void MakeTextures() {
  std::vector<uint8_t> px(256 * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* q = &px[(y * 256 + x) * 4];
      // The four channels differ so that no two carry the same pattern. Alpha wraps at 256: x =
      // 100, y = 50 gives 700 + 150 = 850, stored as 82.
      q[0] = uint8_t(x);
      q[1] = uint8_t(y);
      q[2] = uint8_t(x ^ y);
      q[3] = uint8_t((x * 7 + y * 3) & 0xFF);
    }
  for (int unit = 0; unit < 4; ++unit) {
    GLuint t[3];
    glCreateTextures(GL_TEXTURE_2D, 1, &t[0]);
    // Nine levels take 256 down to 1 (256 is 2 to the 8th, plus the base level), so the mipmap
    // chain is complete.
    glTextureStorage2D(t[0], 9, GL_RGBA8, 256, 256);
    glTextureSubImage2D(t[0], 0, 0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glGenerateTextureMipmap(t[0]);
    glTextureParameteri(t[0], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(t[0], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &t[1]);
    glTextureStorage2D(t[1], 1, GL_RGBA8, 64, 64);
    // The DSA call addresses a cube face as a layer, through the z offset. A face needs 64 * 64 =
    // 4096 texels, so each one reuses the first 16 rows of px.
    for (int face = 0; face < 6; ++face)
      glTextureSubImage3D(t[1], 0, 0, 0, face, 64, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glTextureParameteri(t[1], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glCreateTextures(GL_TEXTURE_3D, 1, &t[2]);
    glTextureStorage3D(t[2], 1, GL_RGBA8, 16, 16, 16);
    // 16 * 16 * 16 is again 4096 texels, well inside px.
    glTextureSubImage3D(t[2], 0, 0, 0, 0, 16, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glTextureParameteri(t[2], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Each texture binds to its own target, so the 2D, cube and volume textures share a unit
    // without displacing one another, and the sampler type in the program picks between them.
    for (GLuint tex : t) glBindTextureUnit(unit, tex);
  }
}

void MakeBlocks() {
  // QmFixed: viewport, half pixel, fog colour, fog params, fog mode (ivec4),
  // alpha test; then the fixed-function pixel block's texture factor.
  std::vector<uint8_t> fixed(256, 0);
  const float viewport[4] = {0, 0, kW, kH}, fogColor[4] = {0.6f, 0.7f, 0.8f, 1}, fogParams[4] = {10, 200, 0.01f, 0};
  const int32_t fogMode[4] = {0, 1, 0, 1};
  const float alphaTest[4] = {0.25f, 5, 1, 0};
  // The offsets follow the block's layout in 16-byte steps. Bytes 16 to 31, the half pixel, stay
  // zero, and the fog mode is copied as integers because the shader reads an ivec4.
  std::memcpy(&fixed[0], viewport, 16);
  std::memcpy(&fixed[32], fogColor, 16);
  std::memcpy(&fixed[48], fogParams, 16);
  std::memcpy(&fixed[64], fogMode, 16);
  std::memcpy(&fixed[80], alphaTest, 16);
  // 4096 floats make 16384 bytes, the block size every GL implementation must support. This one
  // buffer backs bindings 1 to 9.
  std::vector<float> rest(4096, 0.5f);
  rest[0] = rest[1] = rest[2] = rest[3] = 1;  // texture factor
  GLuint b[2];
  glCreateBuffers(2, b);
  glNamedBufferData(b[0], fixed.size(), fixed.data(), GL_STATIC_DRAW);
  glNamedBufferData(b[1], rest.size() * 4, rest.data(), GL_STATIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, b[0]);
  for (int i = 1; i < 10; ++i) glBindBufferBase(GL_UNIFORM_BUFFER, i, b[1]);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 9;
  std::vector<std::pair<std::string, std::string>> progs;  // name, source
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-r" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
      continue;
    }
    // Splits at the first '=', so "fog=a.frag" is shown as "fog"; an argument without one serves
    // as both name and path.
    const size_t eq = a.find('=');
    std::ifstream in(eq == std::string::npos ? a : a.substr(eq + 1));
    std::stringstream ss;
    ss << in.rdbuf();
    progs.emplace_back(eq == std::string::npos ? a : a.substr(0, eq), ss.str());
  }
  if (progs.empty()) {
    std::fprintf(stderr, "usage: bench_ffp_quads [-r reps] name=prog.frag ...\n");
    return 2;
  }
  std::printf("machine load before: %s", [] {
    std::ifstream f("/proc/loadavg");
    std::string s;
    std::getline(f, s);
    return (s + "\n");
  }().c_str());
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  // SDL reads these attributes when it creates the window, so they must be set before that.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* w = SDL_CreateWindow("quads", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w || !SDL_GL_CreateContext(w)) {
    std::fprintf(stderr, "no GL: %s\n", SDL_GetError());
    return 1;
  }
  GLuint fbo, rb;
  glCreateFramebuffers(1, &fbo);
  glCreateRenderbuffers(1, &rb);
  glNamedRenderbufferStorage(rb, GL_RGBA8, kW, kH);
  glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, kW, kH);
  GLuint vao, vbo;
  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glCreateVertexArrays(1, &vao);
  glCreateBuffers(1, &vbo);
  glNamedBufferData(vbo, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexArrayVertexBuffer(vao, 0, vbo, 0, 8);
  glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vao, 0, 0);
  glEnableVertexArrayAttrib(vao, 0);
  glBindVertexArray(vao);
  MakeTextures();
  MakeBlocks();
  std::vector<GLuint> ids;
  for (auto& [name, src] : progs) {
    ids.push_back(Link(src));
    if (!ids.back()) {
      std::fprintf(stderr, "%s does not link\n", name.c_str());
      return 1;
    }
  }
  std::vector<std::vector<double>> ns(progs.size());
  // The fixed seed gives the same sequence of orders on every run.
  std::mt19937 rng(29);
  std::vector<size_t> order(progs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int r = 0; r <= reps; ++r) {  // the first round warms up
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      glUseProgram(ids[i]);
      // Drains earlier work first, so it is not charged to this program.
      glFinish();
      const double t0 = CpuNs();
      for (int d = 0; d < kDraws; ++d) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Waits for each quad, so its shading is complete before the next one covers it and before
        // the clock is read.
        glFinish();
      }
      const double t1 = CpuNs();
      // Eight quads make 16,588,800 fragments, so 16.6 ms of CPU time comes out as about 1 ns.
      if (r > 0) ns[i].push_back((t1 - t0) / (double(kDraws) * kW * kH));
    }
  }
  for (size_t i = 0; i < progs.size(); ++i) {
    std::sort(ns[i].begin(), ns[i].end());
    // With the default nine samples, index 4 of the sorted list is the true middle.
    std::printf("%-24s %6.1f ns per fragment (median of %d)\n", progs[i].first.c_str(), ns[i][ns[i].size() / 2], reps);
  }
  std::ifstream f("/proc/loadavg");
  std::string s;
  std::getline(f, s);
  std::printf("machine load after: %s\n", s.c_str());
  return 0;
}
