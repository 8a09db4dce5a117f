// Per-program fragment cost inside the real player, loaded with LD_PRELOAD
// (bench/ffp/programs.sh). From the first presented frame on it wraps
// libepoxy's draw entry points; in every Nth frame each draw runs alone
// (glFinish before and after) inside a fragment-shader-invocations query,
// timed on the process CPU clock (all of llvmpipe's threads). Per GL program
// it fits CPU = overhead + cost * fragments over the draws, so the slope is
// the program's CPU time per fragment, free of the per-draw cost. At exit it
// prints the table and the uniform-block ranges bound per frame and binding
// point (1: the fixed-function vertex block, 9: its world transforms), and
// writes every measured program's sources into PROGSTATS_DIR
// (prog<N>.vert / .frag) when that is set.
//
// Environment: PROGSTATS_EVERY (default 25: one frame in 25 is measured),
// PROGSTATS_SKIP (default 100 frames before the first measured one: the
// loading screen), PROGSTATS_DIR.
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Fit {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  void Add(double x, double y) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  double Slope() const {
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : (sx > 0 ? sy / sx : 0);
  }
};

struct State {
  int every = 25, skip = 100;
  long frame = 0, measuredFrames = 0;
  bool measuring = false, hooked = false;
  GLuint query = 0;
  std::map<GLuint, Fit> fits;
  std::string dir;
  PFNGLDRAWARRAYSPROC drawArrays = nullptr;
  PFNGLDRAWELEMENTSPROC drawElements = nullptr;
  PFNGLDRAWELEMENTSBASEVERTEXPROC drawElementsBaseVertex = nullptr;
  PFNGLDRAWRANGEELEMENTSPROC drawRangeElements = nullptr;
  PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC drawRangeElementsBaseVertex = nullptr;
  PFNGLMULTIDRAWELEMENTSBASEVERTEXPROC multiDrawElementsBaseVertex = nullptr;
  PFNGLMULTIDRAWARRAYSPROC multiDrawArrays = nullptr;
  PFNGLBINDBUFFERRANGEPROC bindBufferRange = nullptr;
  long draws = 0;
  long blockBinds[16] = {};  // uniform-block ranges bound per binding point, in measured frames
  ~State();
};
State g;

double CpuNs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

std::string ShaderSource(GLuint program, GLenum kind) {
  GLuint shaders[4];
  GLsizei n = 0;
  glGetAttachedShaders(program, 4, &n, shaders);
  for (GLsizei i = 0; i < n; ++i) {
    GLint type = 0, len = 0;
    glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
    if (static_cast<GLenum>(type) != kind) continue;
    glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &len);
    std::string s(len > 0 ? len : 0, '\0');
    if (len > 0) glGetShaderSource(shaders[i], len, nullptr, s.data());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  return "";
}

void Save(GLuint program) {
  if (g.dir.empty()) return;
  for (auto [kind, ext] : {std::pair{GL_VERTEX_SHADER, "vert"}, std::pair{GL_FRAGMENT_SHADER, "frag"}}) {
    std::string path = g.dir + "/prog" + std::to_string(program) + "." + ext;
    if (FILE* f = std::fopen(path.c_str(), "w")) {
      std::string s = ShaderSource(program, kind);
      std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
  }
}

template <class F>
void Measured(F&& draw) {
  if (!g.measuring) {
    draw();
    return;
  }
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glFinish();
  const double t0 = CpuNs();
  glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, g.query);
  draw();
  glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
  glFinish();
  const double t1 = CpuNs();
  GLuint64 frags = 0;
  glGetQueryObjectui64v(g.query, GL_QUERY_RESULT, &frags);
  ++g.draws;
  auto [it, fresh] = g.fits.try_emplace(static_cast<GLuint>(program));
  if (fresh) Save(static_cast<GLuint>(program));
  it->second.Add(static_cast<double>(frags), t1 - t0);
}

// The wrapped function is the driver's own (SDL_GL_GetProcAddress): epoxy's
// pointer may still be its lazy stub, which calls through the pointer again
// (that is, into the wrapper) once it sees the pointer changed. Epoxy may
// also rewrite a pointer on its first call: put the wrapper back then.
void* DriverFunction(const char* name) {
  using GetProc = void* (*)(const char*);
  static GetProc get = reinterpret_cast<GetProc>(dlsym(RTLD_DEFAULT, "SDL_GL_GetProcAddress"));
  return get ? get(name) : nullptr;
}
#define QM_WRAP(ptr, field, wrapper, name)                                          \
  do {                                                                              \
    if (ptr != wrapper) {                                                           \
      void* real = DriverFunction(name);                                            \
      g.field = real ? reinterpret_cast<decltype(g.field)>(real) : ptr;             \
      ptr = wrapper;                                                                \
    }                                                                               \
  } while (0)

void GLAPIENTRY DrawArrays(GLenum m, GLint f, GLsizei c);
void GLAPIENTRY DrawElements(GLenum m, GLsizei c, GLenum t, const void* i);
void GLAPIENTRY DrawElementsBaseVertex(GLenum m, GLsizei c, GLenum t, const void* i, GLint b);
void GLAPIENTRY DrawRangeElements(GLenum m, GLuint s, GLuint e, GLsizei c, GLenum t, const void* i);
void GLAPIENTRY DrawRangeElementsBaseVertex(GLenum m, GLuint s, GLuint e, GLsizei c, GLenum t, const void* i, GLint b);
void GLAPIENTRY MultiDrawElementsBaseVertex(GLenum m, const GLsizei* c, GLenum t, const void* const* i, GLsizei n,
                                            const GLint* b);
void GLAPIENTRY MultiDrawArrays(GLenum m, const GLint* f, const GLsizei* c, GLsizei n);
void GLAPIENTRY BindBufferRange(GLenum t, GLuint i, GLuint b, GLintptr o, GLsizeiptr n);

void Hook() {
  QM_WRAP(epoxy_glDrawArrays, drawArrays, DrawArrays, "glDrawArrays");
  QM_WRAP(epoxy_glDrawElements, drawElements, DrawElements, "glDrawElements");
  QM_WRAP(epoxy_glDrawElementsBaseVertex, drawElementsBaseVertex, DrawElementsBaseVertex, "glDrawElementsBaseVertex");
  QM_WRAP(epoxy_glDrawRangeElements, drawRangeElements, DrawRangeElements, "glDrawRangeElements");
  QM_WRAP(epoxy_glDrawRangeElementsBaseVertex, drawRangeElementsBaseVertex, DrawRangeElementsBaseVertex, "glDrawRangeElementsBaseVertex");
  QM_WRAP(epoxy_glMultiDrawElementsBaseVertex, multiDrawElementsBaseVertex, MultiDrawElementsBaseVertex, "glMultiDrawElementsBaseVertex");
  QM_WRAP(epoxy_glMultiDrawArrays, multiDrawArrays, MultiDrawArrays, "glMultiDrawArrays");
  QM_WRAP(epoxy_glBindBufferRange, bindBufferRange, BindBufferRange, "glBindBufferRange");
}

void GLAPIENTRY BindBufferRange(GLenum t, GLuint i, GLuint b, GLintptr o, GLsizeiptr n) {
  if (g.measuring && t == GL_UNIFORM_BUFFER && i < 16) ++g.blockBinds[i];
  g.bindBufferRange(t, i, b, o, n);
  Hook();
}

void GLAPIENTRY DrawArrays(GLenum m, GLint f, GLsizei c) {
  Measured([&] { g.drawArrays(m, f, c); });
  Hook();
}
void GLAPIENTRY DrawElements(GLenum m, GLsizei c, GLenum t, const void* i) {
  Measured([&] { g.drawElements(m, c, t, i); });
  Hook();
}
void GLAPIENTRY DrawElementsBaseVertex(GLenum m, GLsizei c, GLenum t, const void* i, GLint b) {
  Measured([&] { g.drawElementsBaseVertex(m, c, t, i, b); });
  Hook();
}
void GLAPIENTRY DrawRangeElements(GLenum m, GLuint s, GLuint e, GLsizei c, GLenum t, const void* i) {
  Measured([&] { g.drawRangeElements(m, s, e, c, t, i); });
  Hook();
}
void GLAPIENTRY DrawRangeElementsBaseVertex(GLenum m, GLuint s, GLuint e, GLsizei c, GLenum t, const void* i, GLint b) {
  Measured([&] { g.drawRangeElementsBaseVertex(m, s, e, c, t, i, b); });
  Hook();
}
void GLAPIENTRY MultiDrawElementsBaseVertex(GLenum m, const GLsizei* c, GLenum t, const void* const* i, GLsizei n,
                                            const GLint* b) {
  Measured([&] { g.multiDrawElementsBaseVertex(m, c, t, i, n, b); });
  Hook();
}
void GLAPIENTRY MultiDrawArrays(GLenum m, const GLint* f, const GLsizei* c, GLsizei n) {
  Measured([&] { g.multiDrawArrays(m, f, c, n); });
  Hook();
}

State::~State() {
  if (fits.empty()) return;
  struct Row {
    GLuint program;
    double fragsPerFrame, slope, mean, share;
    long draws;
  };
  std::vector<Row> rows;
  double total = 0, allFrags = 0;
  for (auto& [p, f] : fits) {
    total += f.sy;
    allFrags += f.sx;
  }
  for (auto& [p, f] : fits)
    rows.push_back({p, f.sx / measuredFrames, f.Slope(), f.sx > 0 ? f.sy / f.sx : 0, f.sy / total,
                    static_cast<long>(f.n)});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.slope * a.fragsPerFrame > b.slope * b.fragsPerFrame; });
  double fragCost = 0;
  for (auto& r : rows) fragCost += r.slope * r.fragsPerFrame * measuredFrames;
  std::fprintf(stderr, "progstats: %ld measured frames, %.0f fragments per frame, %.1f ns CPU per fragment (fitted), %.1f ns with the per-draw cost\n",
               measuredFrames, allFrags / measuredFrames, allFrags > 0 ? fragCost / allFrags : 0, allFrags > 0 ? total / allFrags : 0);
  std::fprintf(stderr, "progstats: per frame %.0f draws; uniform blocks bound (binding: count)", double(draws) / measuredFrames);
  for (int i = 0; i < 16; ++i)
    if (blockBinds[i]) std::fprintf(stderr, " %d: %.0f", i, double(blockBinds[i]) / measuredFrames);
  std::fprintf(stderr, "\n");
  std::fprintf(stderr, "progstats: %8s %10s %9s %9s %8s %7s\n", "program", "frags/frm", "ns/frag", "ns/frag+", "draws", "share");
  for (auto& r : rows)
    std::fprintf(stderr, "progstats: %8u %10.0f %9.1f %9.1f %8ld %6.1f%%\n", r.program, r.fragsPerFrame, r.slope, r.mean, r.draws,
                 100 * r.share);
}

}  // namespace

// Frame boundary: the player presents through SDL.
extern "C" void SDL_GL_SwapWindow(void* window) {
  using Fn = void (*)(void*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  if (!g.hooked) {
    if (const char* e = std::getenv("PROGSTATS_EVERY")) g.every = std::max(1, std::atoi(e));
    if (const char* e = std::getenv("PROGSTATS_SKIP")) g.skip = std::atoi(e);
    if (const char* e = std::getenv("PROGSTATS_DIR")) g.dir = e;
    glGenQueries(1, &g.query);
    Hook();
    g.hooked = true;
  }
  if (g.measuring) ++g.measuredFrames;
  real(window);
  ++g.frame;
  g.measuring = g.frame >= g.skip && (g.frame - g.skip) % g.every == 0;
}
