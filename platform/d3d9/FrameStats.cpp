// Counts of a presented frame: GL draws the layer issued, samples that passed
// the depth and stencil tests (occlusion queries over the frame's spans) and
// fragment-shader invocations (a pipeline statistics query).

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

// Does nothing while a span is open or the count is paused, so Start may call it during an
// application query. Objects in free_ are used first; glGenQueries runs only when none is left.
void FrameStats::BeginSpan() {
  if (spanActive_ || paused_) return;
  GLuint q = 0;
  if (free_.empty()) {
    glGenQueries(1, &q);
  } else {
    q = free_.back();
    free_.pop_back();
  }
  glBeginQuery(GL_SAMPLES_PASSED, q);
  spans_.push_back(q);
  spanActive_ = true;
}

void FrameStats::EndSpan() {
  if (!spanActive_) return;
  glEndQuery(GL_SAMPLES_PASSED);
  spanActive_ = false;
}

void FrameStats::Start() {
  if (!Enabled()) return;
  if (!on_) {
    // Mesa 22 refuses this target in glCreateQueries.
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query"))
      glGenQueries(1, &shaded_);
    on_ = true;
  }
  draws_ = 0;
  extraSamples_ = 0;
  // Runs through pauses too: its target differs from that of the occlusion queries, so both can be
  // active together.
  if (shaded_) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, shaded_);
  BeginSpan();
}

void FrameStats::PauseForQuery() {
  if (!on_) return;
  EndSpan();
  ++paused_;
}

void FrameStats::ResumeAfterQuery(GLuint applicationQuery) {
  if (!on_ || paused_ == 0) return;
  GLuint samples = 0;
  // Waits for the GPU, and needs the application's query to have ended already, as GL gives no
  // result for an active one.
  glGetQueryObjectuiv(applicationQuery, GL_QUERY_RESULT, &samples);
  extraSamples_ += samples;
  // Pauses nest: after two, the first resume leaves paused_ at 1 and only the second opens a new
  // span.
  if (--paused_ == 0) BeginSpan();
}

void FrameStats::EndFrame(int width, int height) {
  if (!on_) return;
  EndSpan();
  // Spans of 100 and 50 samples around an application query of 30 add up to 180.
  uint64_t fragments = extraSamples_;
  for (GLuint q : spans_) {
    GLuint64 n = 0;
    glGetQueryObjectui64v(q, GL_QUERY_RESULT, &n);
    fragments += n;
    free_.push_back(q);
  }
  spans_.clear();
  GLuint64 shaded = 0;
  if (shaded_) {
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    glGetQueryObjectui64v(shaded_, GL_QUERY_RESULT, &shaded);
  }
  std::fprintf(stderr, "d3d9 stats: frame %llu draws %llu fragments %llu pixels %llu shaded %llu\n",
               (unsigned long long)++frame_, (unsigned long long)draws_, (unsigned long long)fragments,
               (unsigned long long)width * (unsigned long long)height, (unsigned long long)shaded);
}

// Needs the context current to delete the queries. frame_ is kept, so numbering carries on after a
// later Start.
void FrameStats::Release() {
  if (!on_) return;
  EndSpan();
  if (shaded_) {
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    glDeleteQueries(1, &shaded_);
  }
  for (GLuint q : spans_) glDeleteQueries(1, &q);
  for (GLuint q : free_) glDeleteQueries(1, &q);
  spans_.clear();
  free_.clear();
  shaded_ = 0;
  on_ = false;
}

}  // namespace qmd3d
