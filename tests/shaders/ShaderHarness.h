// A small GL 4.5 harness for translated stages: an offscreen SDL window with
// a core context and a float target. Stage bodies are wrapped as the device
// wraps them (prelude with qm_Position / qm_Color, a main calling qm_stage()).
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "d3d9/GlslStage.h"
#include "d3dx9shader/ShaderTranslator.h"

namespace shtest {

using Vec4 = std::array<float, 4>;

struct Texture {
  qmgl::SamplerKind kind = qmgl::SamplerKind::Tex2D;
  int width = 1, height = 1;
  std::vector<Vec4> texels;  // row by row; a cube map holds six faces (+X, -X, +Y, -Y, +Z, -Z) one after the other
};

struct Setup {
  std::vector<Vec4> vsConst;  // registers from c0
  std::vector<Vec4> psConst;
  std::map<int, Vec4> attribs;                     // attribute location -> value at every corner
  std::map<int, std::array<Vec4, 4>> cornerAttribs;  // per corner: top-left, top-right, bottom-left, bottom-right
  std::map<int, Texture> textures;                 // texture unit -> texture
  int tableFogMode = 0;                            // qm_FogMode.y of QmFixed
};

constexpr int kSize = 8;

// Draws a quad over the whole target and returns the pixel (px, py) (row 0
// at the top). On a GL or program error returns NaNs and fills *log.
Vec4 Run(const std::string& vertexBody, const std::string& pixelBody, const Setup& setup, int px, int py,
         std::string* log, float* depth = nullptr);
// Null when there is no GL 4.5 context here (the reason in *why).
bool HaveGl(std::string* why);

// Assembles, failing the current test with the error text.
std::vector<uint32_t> Asm(const std::string& text);
// Translates, failing the current test with the error text.
std::string Stage(const std::vector<uint32_t>& code, const qmsh::TranslateOptions& options = {});

// Vertex stage that passes attributes through: position (location 0) to
// qm_Position, colours and texture coordinates to the varyings.
std::string PassThroughVertex();
// (Texture coordinates 0-5 only: GL guarantees 16 attribute locations.)
// Pixel stage that shows one varying (by location) as the colour.
std::string ShowVarying(int location);

}  // namespace shtest
