/*
 * Wraps translated stage bodies into complete GL programs, draws one quad with them and reads a
 * single pixel back. Asm and Stage turn shader text into a GLSL body, PassThroughVertex and
 * ShowVarying supply ready-made ones, and Run links a vertex and a pixel body between the preludes
 * and mains defined here. The context, float target, vertex array and uniform buffers are made
 * once, on first use, and shared by all calls. Run therefore sets the state it needs each time and
 * deletes only the objects it made itself.
 */
#include "ShaderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "d3dx9shader/Assembler.h"
#include "gl/GlContext.h"

namespace shtest {
namespace {

// An empty error means that the other members are usable.
struct Gl {
  std::string error;
  qmgltest::FloatTarget target;
  GLuint vao = 0;
  GLuint ubo[3] = {};
};

// The static initialiser runs once per process, so a failed setup is remembered and not tried
// again. The object is never freed, as later tests go on using it.
Gl* Context() {
  static Gl* gl = [] {
    auto* g = new Gl;
    g->error = qmgltest::MakeContext("shaders", kSize, kSize);
    if (!g->error.empty()) return g;
    // Gives clip space the Direct3D depth range 0 to 1 and puts clip y = 1 in window row 0. That
    // is why row 0 of glReadPixels in Run is the top row.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    g->error = qmgltest::MakeFloatTarget(kSize, kSize, true, &g->target);
    if (!g->error.empty()) return g;
    glGenVertexArrays(1, &g->vao);
    glGenBuffers(3, g->ubo);
    return g;
  }();
  return gl;
}

using qmgltest::kFixedBlock;
// The stage body writes the global qm_Position from qm_stage(), and the main appended after the
// body copies it to gl_Position.
const std::string kVertexPrelude = std::string("#version 450 core\n") + kFixedBlock + "vec4 qm_Position;\n";
const char* kVertexMain = "\nvoid main() {\n  qm_stage();\n  gl_Position = qm_Position;\n}\n";
const std::string kFragmentPrelude =
    std::string("#version 450 core\n") + kFixedBlock +
    // The harness draws into a texture, whose rows count from the top as the device's do.
    "vec4 qm_FragCoord() { return gl_FragCoord; }\n"
    "vec4 qm_Color;\nlayout(location = 0) out vec4 qm_FragColor;\n";
const char* kFragmentMain = "\nvoid main() {\n  qm_stage();\n  qm_FragColor = qm_Color;\n}\n";

}  // namespace

// Overwrites *why on success too, with an empty string.
bool HaveGl(std::string* why) {
  Gl* g = Context();
  *why = g->error;
  return g->error.empty();
}

Vec4 Run(const std::string& vertexBody, const std::string& pixelBody, const Setup& setup, int px, int py,
         std::string* log, float* depth) {
  // NaN compares false with everything, so a caller's EXPECT_NEAR fails on the error result even
  // if it ignores the log.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Vec4 fail = {nan, nan, nan, nan};
  Gl* g = Context();
  if (!g->error.empty()) {
    *log = g->error;
    return fail;
  }
  GLuint prog = qmgltest::LinkProgram(kVertexPrelude + vertexBody + kVertexMain,
                                       kFragmentPrelude + pixelBody + kFragmentMain, log);
  if (!prog) return fail;
  glBindFramebuffer(GL_FRAMEBUFFER, g->target.fbo);
  glViewport(0, 0, kSize, kSize);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // GL writes depth only while the depth test is enabled; GL_ALWAYS keeps the test from rejecting
  // anything.
  glDepthFunc(GL_ALWAYS);
  glUseProgram(prog);
  glBindVertexArray(g->vao);
  GLint maxAttribs = 16;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
  // The vertex array object outlives the call, so arrays enabled by an earlier draw would still
  // point at its deleted buffers.
  for (int i = 0; i < std::min<int>(qmgl::kAttrCount, maxAttribs); ++i) glDisableVertexAttribArray(GLuint(i));
  // Triangle strip: top-left, top-right, bottom-left, bottom-right (clip space, y up).
  std::map<int, std::array<Vec4, 4>> corners = setup.cornerAttribs;
  if (!corners.count(qmgl::kAttrPosition0))
    corners[qmgl::kAttrPosition0] = {{{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}}};
  // A constant attribute replaces a per-corner one at the same location.
  for (const auto& [loc, value] : setup.attribs) corners[loc] = {value, value, value, value};
  std::vector<GLuint> vbos(corners.size());
  glGenBuffers(GLsizei(vbos.size()), vbos.data());
  size_t i = 0;
  for (const auto& [loc, data] : corners) {
    // glVertexAttribPointer records the buffer bound at that moment, hence one bind for each
    // location.
    glBindBuffer(GL_ARRAY_BUFFER, vbos[i++]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(data), data.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(GLuint(loc));
    glVertexAttribPointer(GLuint(loc), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  // Registers the setup does not give read as zero. The setup's vectors must not be longer than
  // the register counts, because the copies below do not check.
  std::vector<Vec4> vsc(qmgl::kVSFloatRegisters, Vec4{0, 0, 0, 0}), psc(qmgl::kPSFloatRegisters, Vec4{0, 0, 0, 0});
  std::copy(setup.vsConst.begin(), setup.vsConst.end(), vsc.begin());
  std::copy(setup.psConst.begin(), setup.psConst.end(), psc.begin());
  glBindBuffer(GL_UNIFORM_BUFFER, g->ubo[0]);
  glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(vsc.size() * 16), vsc.data(), GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, qmgl::kBindVSFloat, g->ubo[0]);
  glBindBuffer(GL_UNIFORM_BUFFER, g->ubo[1]);
  glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(psc.size() * 16), psc.data(), GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, qmgl::kBindPSFloat, g->ubo[1]);
  // QmFixed: table fog mode from the setup, the rest zero.
  int fixedBlock[24] = {};
  // Index 17 is 4 * 4 + 1, the y of the fifth group of four.
  fixedBlock[17] = setup.tableFogMode;
  glBindBuffer(GL_UNIFORM_BUFFER, g->ubo[2]);
  glBufferData(GL_UNIFORM_BUFFER, sizeof fixedBlock, fixedBlock, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, qmgl::kBindFixed, g->ubo[2]);
  std::vector<GLuint> textures;
  for (const auto& [unit, tex] : setup.textures) {
    GLuint t;
    glGenTextures(1, &t);
    textures.push_back(t);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    GLenum target = GL_TEXTURE_2D;
    if (tex.kind == qmgl::SamplerKind::Cube) {
      target = GL_TEXTURE_CUBE_MAP;
      glBindTexture(target, t);
      // Texels per face, the stride between faces: in a 1 x 1 cube map, -Z is face 5 and starts at
      // texel 5.
      size_t face = size_t(tex.width * tex.height);
      for (int fi = 0; fi < 6; ++fi)
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + fi), 0, GL_RGBA32F, tex.width, tex.height, 0, GL_RGBA,
                     GL_FLOAT, tex.texels.data() + face * size_t(fi));
    } else if (tex.kind == qmgl::SamplerKind::Volume) {
      target = GL_TEXTURE_3D;
      glBindTexture(target, t);
      glTexImage3D(target, 0, GL_RGBA32F, tex.width, tex.height, 1, 0, GL_RGBA, GL_FLOAT, tex.texels.data());
    } else {
      glBindTexture(target, t);
      glTexImage2D(target, 0, GL_RGBA32F, tex.width, tex.height, 0, GL_RGBA, GL_FLOAT, tex.texels.data());
    }
    // GL's default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  }
  glActiveTexture(GL_TEXTURE0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  Vec4 out{};
  glReadPixels(px, py, 1, 1, GL_RGBA, GL_FLOAT, out.data());
  if (depth) glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
  // Read after both glReadPixels calls, so a failed readback also yields the NaN result.
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) *log += "GL error " + std::to_string(err);
  if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
  glDeleteBuffers(GLsizei(vbos.size()), vbos.data());
  glDeleteProgram(prog);
  return err == GL_NO_ERROR ? out : fail;
}

// EXPECT does not stop the test, so the tokens come back even after an error and go on to Stage.
std::vector<uint32_t> Asm(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string errors;
  bool ok = qmsh::Assemble(text.data(), text.size(), {}, "test", &tokens, &errors);
  EXPECT_TRUE(ok) << errors << "\n" << text;
  return tokens;
}

std::string Stage(const std::vector<uint32_t>& code, const qmsh::TranslateOptions& options) {
  qmgl::StageSource out;
  std::string error;
  bool ok = qmsh::TranslateShader(code.data(), code.size(), options, &out, &error);
  EXPECT_TRUE(ok) << error;
  return out.glsl;
}

// Input locations must agree with the qmgl::kAttr values used as keys in Setup::attribs, and
// output locations with the varyings a translated pixel stage reads.
std::string PassThroughVertex() {
  std::string s;
  s += "layout(location = 0) in vec4 a_Position;\n";
  s += "layout(location = 5) in vec4 a_Color0;\nlayout(location = 6) in vec4 a_Color1;\n";
  s += "layout(location = 0) out vec4 qm_Color0;\nlayout(location = 1) out vec4 qm_Color1;\n";
  // Set 5 takes location 15, the last of the 16 that GL guarantees.
  for (int i = 0; i < 6; ++i) {
    s += "layout(location = " + std::to_string(10 + i) + ") in vec4 a_TexCoord" + std::to_string(i) + ";\n";
    s += "layout(location = " + std::to_string(2 + i) + ") out vec4 qm_TexCoord" + std::to_string(i) + ";\n";
  }
  s += "void qm_stage() {\n  qm_Position = a_Position;\n  qm_Color0 = a_Color0;\n  qm_Color1 = a_Color1;\n";
  for (int i = 0; i < 6; ++i) s += "  qm_TexCoord" + std::to_string(i) + " = a_TexCoord" + std::to_string(i) + ";\n";
  s += "}\n";
  return s;
}

// With PassThroughVertex, 0 and 1 are the colours and 2 + n is texture coordinate n.
std::string ShowVarying(int location) {
  return "layout(location = " + std::to_string(location) +
         ") in vec4 qm_Shown;\nvoid qm_stage() { qm_Color = qm_Shown; }\n";
}

}  // namespace shtest
