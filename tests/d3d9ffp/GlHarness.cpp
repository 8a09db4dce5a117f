#include "GlHarness.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace fftest {

namespace {

const char* kFixedBlock = R"(layout(std140, binding = 0) uniform QmFixed {
  vec4 qm_Viewport;
  vec4 qm_HalfPixel;
  vec4 qm_FogColor;
  vec4 qm_FogParams;
  ivec4 qm_FogMode;
  vec4 qm_AlphaTest;
};
)";

const char* kVertexMain = R"(
void main() {
  qm_stage();
  gl_Position = qm_Position;
}
)";

// Fog as the device applies it after the pixel stage.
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

GLuint Compile(GLenum type, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[4096] = {};
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    if (log) *log += std::string(type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + buf + "\n" + src;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

namespace {
GlHarness* g_harness = nullptr;  // lives until exit, like the GL driver
}  // namespace

GlHarness* GlHarness::Get() {
  if (!g_harness) {
    g_harness = new GlHarness;
    g_harness->Init();
  }
  return g_harness->error_.empty() ? g_harness : nullptr;
}

bool GlHarness::Init() {
  // No on-disk shader cache: its writer thread, still busy at exit, makes
  // LeakSanitizer's tracer crash, and a warm cache would change what runs.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error_ = std::string("SDL_Init: ") + SDL_GetError();
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* w = SDL_CreateWindow("ffp", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) {
    error_ = std::string("SDL_CreateWindow: ") + SDL_GetError();
    return false;
  }
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c) {
    error_ = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    return false;
  }
  window_ = w;
  context_ = c;
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glEnable(GL_PROGRAM_POINT_SIZE);
  // With the top-left origin above, sprite t would run upwards otherwise.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  glGenTextures(1, &color_);
  glBindTexture(GL_TEXTURE_2D, color_);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, kSize, kSize);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error_ = "float framebuffer incomplete";
    return false;
  }
  glViewport(0, 0, kSize, kSize);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(3, buffers_);
  return true;
}

GLuint GlHarness::Program(const std::string& vertexBody, const std::string& pixelBody, std::string* log) {
  std::string vs = std::string("#version 450 core\n") + kFixedBlock + "vec4 qm_Position;\n" + vertexBody + kVertexMain;
  std::string fs = std::string("#version 450 core\n") + kFixedBlock + "vec4 qm_Color;\nlayout(location = 12) in vec4 qm_FogIn;\n" + pixelBody + kFragmentMain;
  GLuint v = Compile(GL_VERTEX_SHADER, vs, log);
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, log);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[4096] = {};
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    if (log) *log += std::string("link: ") + buf;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void GlHarness::Draw(GLuint program, GLenum mode, int vertexCount, const std::vector<Attribute>& attribs,
                     const std::vector<uint8_t>& vertexBlock, const std::vector<uint8_t>& pixelBlock, const Fixed& fixedIn) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, kSize, kSize);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glBindVertexArray(vao_);
  for (int i = 0; i < qmgl::kAttrCount; ++i) glDisableVertexAttribArray(i);
  std::vector<GLuint> vbos(attribs.size());
  if (!vbos.empty()) glGenBuffers(static_cast<GLsizei>(vbos.size()), vbos.data());
  for (size_t i = 0; i < attribs.size(); ++i) {
    glBindBuffer(GL_ARRAY_BUFFER, vbos[i]);
    glBufferData(GL_ARRAY_BUFFER, attribs[i].data.size() * sizeof(float), attribs[i].data.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(attribs[i].location);
    glVertexAttribPointer(attribs[i].location, attribs[i].components, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  Fixed fixed = fixedIn;
  if (fixed.viewport[2] == 0) {
    fixed.viewport[2] = kSize;
    fixed.viewport[3] = kSize;
  }
  uint8_t fixedBytes[96] = {};
  std::memcpy(fixedBytes, fixed.viewport, 16);
  std::memcpy(fixedBytes + 32, fixed.fogColor, 16);
  std::memcpy(fixedBytes + 48, fixed.fogParams, 16);
  std::memcpy(fixedBytes + 64, fixed.fogMode, 16);
  const void* data[3] = {fixedBytes, vertexBlock.data(), pixelBlock.data()};
  const size_t size[3] = {sizeof fixedBytes, vertexBlock.size(), pixelBlock.size()};
  for (int b = 0; b < 3; ++b) {
    glBindBuffer(GL_UNIFORM_BUFFER, buffers_[b]);
    glBufferData(GL_UNIFORM_BUFFER, size[b] ? size[b] : 16, size[b] ? data[b] : nullptr, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, b, buffers_[b]);
  }
  glDrawArrays(mode, 0, vertexCount);
  glFinish();
  if (!vbos.empty()) glDeleteBuffers(static_cast<GLsizei>(vbos.size()), vbos.data());
}

std::array<float, 4> GlHarness::Pixel(int x, int y) {
  std::array<float, 4> p{};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, p.data());
  return p;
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
