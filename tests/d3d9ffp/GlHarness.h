// A tiny GL 4.5 harness for the fixed-function stages: an offscreen SDL
// window with a core context, a float render target, and programs made of a
// stage body wrapped the way the device wraps it (prelude, then a main that
// calls qm_stage() and applies fog unless the stage does).
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <string>
#include <vector>

#include "d3d9ffp/FixedFunction.h"
#include "gl/GlContext.h"

namespace fftest {

struct Attribute {
  int location;
  int components;
  std::vector<float> data;  // components floats per vertex
};

// What QmFixed holds, as the device fills it.
struct Fixed {
  float viewport[4] = {0, 0, 0, 0};
  float fogColor[4] = {0, 0, 0, 0};
  float fogParams[4] = {0, 1, 1, 0};
  int fogMode[4] = {0, 0, 0, 0};  // vertex mode, table mode, range, enabled
};

class GlHarness {
 public:
  static constexpr int kSize = 16;
  // Returns null (and a gtest-visible reason in Error()) when GL is missing.
  static GlHarness* Get();
  const std::string& Error() const { return error_; }

  // Compiles and links; on failure returns 0 and fills log. stageFogs: the
  // pixel stage applies fog itself (StageSource::fogAndAlphaTestDone).
  GLuint Program(const std::string& vertexBody, const std::string& pixelBody, std::string* log, bool stageFogs = false);

  // Clears the target to (0,0,0,0) and draws with the blocks bound.
  void Draw(GLuint program, GLenum mode, int vertexCount, const std::vector<Attribute>& attribs,
            const std::vector<uint8_t>& transformBlock, const std::vector<uint8_t>& vertexBlock,
            const std::vector<uint8_t>& pixelBlock, const Fixed& fixed);
  std::array<float, 4> Pixel(int x, int y);

  // A 2x2 float RGBA texture of one colour at `unit`; negative values stay,
  // as a signed bump map gives them.
  void BindSolidTexture(int unit, const std::array<float, 4>& rgba);
  void BindCheckerTexture(int unit);  // 2x2: texel (0,0) red, (1,0) green, (0,1) blue, (1,1) white
  void UnbindTextures();

 private:
  GlHarness() = default;
  bool Init();
  std::string error_;
  qmgltest::FloatTarget target_;
  GLuint vao_ = 0;
  GLuint buffers_[4] = {};
  std::vector<GLuint> textures_;
};

// Pixel centre (px, py) of the target, in clip space (y up).
inline float ClipX(int px) { return (px + 0.5f) / GlHarness::kSize * 2 - 1; }
inline float ClipY(int py) { return 1 - (py + 0.5f) / GlHarness::kSize * 2; }

}  // namespace fftest
