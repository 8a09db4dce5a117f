// A hidden SDL window with a current GL 4.5 core context for tests that talk
// to GL directly, a float render target, and shader compile/link helpers.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <string>

namespace qmgltest {

// Made on the first call and kept until exit, like the GL driver; later
// calls return the first result. Empty when the context is current,
// otherwise the reason.
const std::string& MakeContext(const char* title, int width, int height);

// An RGBA32F colour texture (and a DEPTH_COMPONENT32F one when asked) as
// the framebuffer's attachments; the framebuffer is left bound.
struct FloatTarget {
  GLuint fbo = 0, color = 0, depth = 0;
};
// Empty on success, otherwise the reason.
std::string MakeFloatTarget(int width, int height, bool withDepth, FloatTarget* target);

// The device's QmFixed uniform block, as the stages declare it.
extern const char* const kFixedBlock;

// Compiles one stage; on failure returns 0 and appends the info log and the
// source to *log (when given).
GLuint CompileShader(GLenum type, const std::string& source, std::string* log);
// Compiles and links both stages; on failure returns 0 and appends to *log.
GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log);

// One RGBA float pixel of the bound read framebuffer.
std::array<float, 4> ReadPixel(int x, int y);

}  // namespace qmgltest
