// Internal: counts of one presented frame, for measuring the layer's cost
// (QM_D3D9_STATS=1). Off, a draw costs one untaken branch.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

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
  // Ends the frame before its buffers are swapped and prints
  // "d3d9 stats: frame <n> draws <d> fragments <f> pixels <w*h>".
  void EndFrame(int width, int height);
  void Release();

 private:
  bool on_ = false;
  bool active_ = false;
  GLuint query_ = 0;
  uint64_t frame_ = 0, draws_ = 0;
};

}  // namespace qmd3d
