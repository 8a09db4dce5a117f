// Counts of a presented frame: GL draws the layer issued and fragments shaded
// (the fragment-shader invocations of the pipeline statistics query).

#include "d3d9/FrameStats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmd3d {

bool FrameStats::Enabled() {
  static const bool on = [] {
    const char* v = std::getenv("QM_D3D9_STATS");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void FrameStats::Start() {
  if (!Enabled()) return;
  if (!on_) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query") && epoxy_gl_version() < 46) {
      std::fprintf(stderr, "d3d9 stats: no pipeline statistics query; fragments are not counted\n");
    } else {
      glGenQueries(1, &query_);  // Mesa 22 refuses this target in glCreateQueries
    }
    on_ = true;
  }
  draws_ = 0;
  if (query_) {
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query_);
    active_ = true;
  }
}

void FrameStats::EndFrame(int width, int height) {
  if (!on_) return;
  GLuint64 fragments = 0;
  if (active_) {
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &fragments);
    active_ = false;
  }
  std::fprintf(stderr, "d3d9 stats: frame %llu draws %llu fragments %llu pixels %llu\n",
               (unsigned long long)++frame_, (unsigned long long)draws_, (unsigned long long)fragments,
               (unsigned long long)width * (unsigned long long)height);
}

void FrameStats::Release() {
  if (active_) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
  if (query_) glDeleteQueries(1, &query_);
  query_ = 0;
  active_ = on_ = false;
}

}  // namespace qmd3d
