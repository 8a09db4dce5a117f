// Internal: counts of one presented frame, for measuring the layer's cost
// (QM_D3D9_STATS=1). Off, a draw costs one untaken branch.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace qmd3d {

class FrameStats {
 public:
  // Whether QM_D3D9_STATS=1 was set when the process first asked.
  static bool Enabled();
  bool on() const { return on_; }
  // Starts counting, on the device's context (after it is made, and after
  // each present).
  void Start();
  void CountDraw() {
    if (on_) ++draws_;
  }
  // GL has one occlusion query at a time: the application's own ones pause
  // the count, and the samples they counted join it.
  void PauseForQuery();
  void ResumeAfterQuery(GLuint applicationQuery);
  // Ends the frame before its buffers are swapped and prints
  // "d3d9 stats: frame <n> draws <d> fragments <f> pixels <w*h> shaded <s>".
  void EndFrame(int width, int height);
  void Release();

 private:
  void BeginSpan();
  void EndSpan();
  bool on_ = false;
  bool spanActive_ = false;
  int paused_ = 0;
  GLuint shaded_ = 0;              // fragment-shader invocations of the frame
  std::vector<GLuint> spans_;      // sample counts of the frame's spans
  std::vector<GLuint> free_;       // query objects for later spans
  uint64_t frame_ = 0, draws_ = 0, extraSamples_ = 0;
};

}  // namespace qmd3d
