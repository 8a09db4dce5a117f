/*
 * Gives tests that call OpenGL directly a context, a float target and shader programs, and reports
 * failures as text instead of throwing. MakeContext has to succeed first, because the other
 * functions work on the current context. MakeFloatTarget leaves its framebuffer bound, so drawing
 * and ReadPixel then use it.
 */
#include "GlContext.h"

#include <SDL.h>


namespace qmgltest {

const std::string& MakeContext(const char* title, int width, int height) {
  // The lambda runs once, so the title and size of later calls have no effect. The string is never
  // freed, which keeps the returned reference valid during exit as well.
  static const std::string* error = [&] {
    auto* e = new std::string;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *e = std::string("SDL_Init: ") + SDL_GetError();
      return e;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
      *e = std::string("SDL_CreateWindow: ") + SDL_GetError();
      return e;
    }
    if (!SDL_GL_CreateContext(w)) *e = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    return e;
  }();
  return *error;
}

std::string MakeFloatTarget(int width, int height, bool withDepth, FloatTarget* t) {
  glGenTextures(1, &t->color);
  glBindTexture(GL_TEXTURE_2D, t->color);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, width, height);
  if (withDepth) {
    glGenTextures(1, &t->depth);
    glBindTexture(GL_TEXTURE_2D, t->depth);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT32F, width, height);
  }
  glGenFramebuffers(1, &t->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->color, 0);
  if (withDepth) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t->depth, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return "float framebuffer incomplete";
  return {};
}

// Under std140 each member takes 16 bytes, 96 in all, with the integer qm_FogMode at offset 64.
// The text has no #version line, so it belongs after one.
const char* const kFixedBlock = R"(layout(std140, binding = 0) uniform QmFixed {
  vec4 qm_Viewport;
  vec4 qm_HalfPixel;
  vec4 qm_FogColor;
  vec4 qm_FogParams;
  ivec4 qm_FogMode;
  vec4 qm_AlphaTest;
};
)";

GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = source.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[8192] = {};
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    if (log) *log += std::string(type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + buf + "\n" + source + "\n";
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log) {
  GLuint v = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
  GLuint f = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, log);
  // Checked only after both stages were compiled, so the log shows the errors of both at once.
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Attached shaders are only marked here; GL frees them together with the program, so the caller
  // has just the program to delete.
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

// GL counts y from the bottom row, so (0, 0) is the lower left pixel.
std::array<float, 4> ReadPixel(int x, int y) {
  std::array<float, 4> p{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, p.data());
  return p;
}

}  // namespace qmgltest
