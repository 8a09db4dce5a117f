/*
 * Draws tiny scenes through generated GLSL stage bodies in an offscreen context and reads the
 * float result back for comparison. One harness serves the whole process: the first Get() builds
 * it, Program() wraps two stage bodies into a linked program, Draw() clears the target and draws
 * with it, and Pixel() reads the target afterwards. Textures are bound separately and stay on
 * their units across draws until UnbindTextures().
 */
#include "GlHarness.h"

#include <cstring>

namespace fftest {

namespace {

// The stage body writes the global qm_Position, which Program() declares ahead of it; only this
// main passes it on to gl_Position.
const char* kVertexMain = R"(
void main() {
  qm_stage();
  gl_Position = qm_Position;
}
)";

// Fog as the device applies it after a pixel stage that does not.
const char* kFragmentMainByStage = R"(
layout(location = 0) out vec4 qm_FragColor;
void main() {
  qm_stage();
  qm_FragColor = qm_Color;
}
)";
// With fog on (w) and no table mode (y == 0), qm_FogIn.x already is the factor; otherwise it is a
// distance to convert. In mode 3 with params x = 2, y = 10, a distance of 4 gives 6 / 8 = 0.75, so
// three quarters of the stage colour remain. Alpha is never fogged.
const char* kFragmentMain = R"(
layout(location = 0) out vec4 qm_FragColor;
void main() {
  qm_stage();
  vec4 c = qm_Color;
  if (qm_FogMode.w != 0) {
    float f = qm_FogIn.x;
    if (qm_FogMode.y != 0) {
      float d = qm_FogIn.x;
      if (qm_FogMode.y == 3) f = (qm_FogParams.y - d) / (qm_FogParams.y - qm_FogParams.x);
      else if (qm_FogMode.y == 1) f = exp(-qm_FogParams.z * d);
      else f = exp(-(qm_FogParams.z * d) * (qm_FogParams.z * d));
    }
    c.rgb = mix(qm_FogColor.rgb, c.rgb, clamp(f, 0.0, 1.0));
  }
  qm_FragColor = c;
}
)";

GlHarness* g_harness = nullptr;  // lives until exit, like the GL driver
}  // namespace

// Init() runs once. A failure stays in error_, so later calls return null without trying again.
GlHarness* GlHarness::Get() {
  if (!g_harness) {
    g_harness = new GlHarness;
    g_harness->Init();
  }
  return g_harness->error_.empty() ? g_harness : nullptr;
}

bool GlHarness::Init() {
  error_ = qmgltest::MakeContext("ffp", kSize, kSize);
  if (!error_.empty()) return false;
  // Clip z runs 0 to 1 as in Direct3D, and clip y = +1 lands on row 0, which is why ClipY() and
  // Pixel() can share the same row numbers.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Flat shading then takes the first vertex's colour, as Direct3D does.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Without this GL ignores the point size a vertex shader writes.
  glEnable(GL_PROGRAM_POINT_SIZE);
  // With the top-left origin above, sprite t would run upwards otherwise.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  error_ = qmgltest::MakeFloatTarget(kSize, kSize, false, &target_);
  if (!error_.empty()) return false;
  glViewport(0, 0, kSize, kSize);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(4, buffers_);
  return true;
}

GLuint GlHarness::Program(const std::string& vertexBody, const std::string& pixelBody, std::string* log, bool stageFogs) {
  using qmgltest::kFixedBlock;
  std::string vs = std::string("#version 450 core\n") + kFixedBlock + "vec4 qm_Position;\n" + vertexBody + kVertexMain;
  // The pixel body reads fog as qm_Fog; the macro turns that into the input at location 12, which
  // kFragmentMain reads directly.
  std::string fs = std::string("#version 450 core\n") + kFixedBlock + "vec4 qm_Color;\nlayout(location = 12) in vec4 qm_FogIn;\n#define qm_Fog qm_FogIn\n" + pixelBody +
                   (stageFogs ? kFragmentMainByStage : kFragmentMain);
  return qmgltest::LinkProgram(vs, fs, log);
}

void GlHarness::Draw(GLuint program, GLenum mode, int vertexCount, const std::vector<Attribute>& attribs,
                     const std::vector<uint8_t>& transformBlock, const std::vector<uint8_t>& vertexBlock,
                     const std::vector<uint8_t>& pixelBlock, const Fixed& fixedIn) {
  glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
  glViewport(0, 0, kSize, kSize);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glBindVertexArray(vao_);
  // The vertex array is shared by all draws, so arrays enabled by the last one would still be on
  // although their buffers are deleted.
  for (int i = 0; i < qmgl::kAttrCount; ++i) glDisableVertexAttribArray(i);
  std::vector<GLuint> vbos(attribs.size());
  if (!vbos.empty()) glGenBuffers(static_cast<GLsizei>(vbos.size()), vbos.data());
  for (size_t i = 0; i < attribs.size(); ++i) {
    glBindBuffer(GL_ARRAY_BUFFER, vbos[i]);
    glBufferData(GL_ARRAY_BUFFER, attribs[i].data.size() * sizeof(float), attribs[i].data.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(attribs[i].location);
    // The pointer call records the buffer bound at that moment, so the bind must come first.
    // Stride 0 means tightly packed.
    glVertexAttribPointer(attribs[i].location, attribs[i].components, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  Fixed fixed = fixedIn;
  // A zero width stands for a viewport the caller left at its default; the shader then sees the
  // whole target.
  if (fixed.viewport[2] == 0) {
    fixed.viewport[2] = kSize;
    fixed.viewport[3] = kSize;
  }
  // Four 16-byte vectors go to offsets 0, 32, 48 and 64; the gaps at 16 and 80 stay zero.
  uint8_t fixedBytes[96] = {};
  std::memcpy(fixedBytes, fixed.viewport, 16);
  std::memcpy(fixedBytes + 32, fixed.fogColor, 16);
  std::memcpy(fixedBytes + 48, fixed.fogParams, 16);
  std::memcpy(fixedBytes + 64, fixed.fogMode, 16);
  const void* data[4] = {fixedBytes, vertexBlock.data(), pixelBlock.data(), transformBlock.data()};
  const size_t size[4] = {sizeof fixedBytes, vertexBlock.size(), pixelBlock.size(), transformBlock.size()};
  const int binding[4] = {qmgl::kBindFixed, qmgl::kBindFFVertex, qmgl::kBindFFPixel, qmgl::kBindFFTransform};
  for (int b = 0; b < 4; ++b) {
    glBindBuffer(GL_UNIFORM_BUFFER, buffers_[b]);
    // An empty block still gets 16 bytes of storage, with unspecified contents, so that its
    // binding point has a buffer behind it.
    glBufferData(GL_UNIFORM_BUFFER, size[b] ? size[b] : 16, size[b] ? data[b] : nullptr, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding[b], buffers_[b]);
  }
  glDrawArrays(mode, 0, vertexCount);
  glFinish();
  if (!vbos.empty()) glDeleteBuffers(static_cast<GLsizei>(vbos.size()), vbos.data());
}

std::array<float, 4> GlHarness::Pixel(int x, int y) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
  return qmgltest::ReadPixel(x, y);
}

void GlHarness::BindSolidTexture(int unit, const std::array<float, 4>& rgba) {
  GLuint t;
  glGenTextures(1, &t);
  textures_.push_back(t);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, t);
  float texels[16];
  for (int i = 0; i < 4; ++i) std::memcpy(texels + 4 * i, rgba.data(), 16);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
  // The default minifying filter needs mipmaps; with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glActiveTexture(GL_TEXTURE0);
}

void GlHarness::BindCheckerTexture(int unit) {
  GLuint t;
  glGenTextures(1, &t);
  textures_.push_back(t);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, t);
  const float texels[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
}

// Call this between cases that bind textures: it clears 2D bindings on units 0 to 15 and deletes
// every texture made since the last call.
void GlHarness::UnbindTextures() {
  for (int i = 0; i < 16; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  textures_.clear();
}

}  // namespace fftest
