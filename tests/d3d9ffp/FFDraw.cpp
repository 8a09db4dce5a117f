/*
 * Runs fixed-function states through the real generators and fillers, draws with the shared GL
 * harness and reads back one pixel. RenderPoint and RenderScreenQuad only adjust the states and
 * add vertex attributes before handing over to Render, where all GL work happens. The harness
 * context outlives each call, so state switched on for a draw has to be switched off again.
 */
#include "FFDraw.h"

#include <cmath>

namespace fftest {

std::string ShowVarying(int location) {
  // The fog varying is already declared by the harness's fragment prelude.
  if (location == qmgl::kVarFog) return "void qm_stage() { qm_Color = qm_FogIn; }\n";
  return "layout(location = " + std::to_string(location) + ") in vec4 qm_Shown;\nvoid qm_stage() { qm_Color = qm_Shown; }\n";
}

// Problems are recorded with ADD_FAILURE and yield a zero colour, because ASSERT macros cannot be
// used in a function that returns a value.
Color Render(const qmffp::FFVertexState& vs, const qmffp::FFPixelState& ps, const std::vector<Attribute>& attribs,
             GLenum mode, int count, int px, int py, const std::string& pixelBody, const Fixed& fixed) {
  GlHarness* gl = GlHarness::Get();
  if (!gl) {
    ADD_FAILURE() << "no GL context";
    return {};
  }
  std::string log;
  const std::string vbody = qmffp::GenerateVertexStage(qmffp::MakeKey(vs)).glsl;
  const qmgl::StageSource generated = qmffp::GeneratePixelStage(qmffp::MakeKey(ps));
  const std::string pbody = pixelBody.empty() ? generated.glsl : pixelBody;
  // The last argument is true only if the generated pixel stage is in use and reports fog and
  // alpha test as done. A replacement body passes false, whatever the generated stage would have
  // done.
  GLuint prog = gl->Program(vbody, pbody, &log, pixelBody.empty() && generated.fogAndAlphaTestDone);
  if (!prog) {
    ADD_FAILURE() << log;
    return {};
  }
  std::vector<uint8_t> tb, vb, pb;
  qmffp::FillVertexTransformBlock(vs, tb);
  qmffp::FillVertexBlock(vs, vb);
  qmffp::FillPixelBlock(ps, pb);
  // The device enables the GL clip distances of the planes in CLIPPLANEENABLE.
  for (int i = 0; i < 6; ++i)
    if (vs.clipPlaneEnable & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
  gl->Draw(prog, mode, count, attribs, tb, vb, pb, fixed);
  // All six go off, enabled or not, so no plane leaks into the next draw.
  for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glDeleteProgram(prog);
  return gl->Pixel(px, py);
}

// States and attributes are changed on copies. Both stages need pointList, and positionT is
// cleared because the position has three components and goes through the matrices.
Color RenderPoint(qmffp::FFVertexState vs, const qmffp::FFPixelState& ps, std::vector<Attribute> extra,
                  const std::string& pixelBody, const Fixed& fixed, float z) {
  vs.pointList = true;
  vs.pointSize = 1;
  vs.layout.positionT = false;
  extra.push_back({qmgl::kAttrPosition0, 3, {ClipX(8), ClipY(8), z}});
  qmffp::FFPixelState p = ps;
  p.pointList = true;
  return Render(vs, p, extra, GL_POINTS, 1, 8, 8, pixelBody, fixed);
}

Color RenderScreenQuad(qmffp::FFVertexState vs, const qmffp::FFPixelState& ps, const Color& diffuse,
                       std::vector<Attribute> extra, int px, int py, const std::string& pixelBody, const Fixed& fixed) {
  vs.layout.positionT = true;
  vs.layout.diffuse = true;
  const float s = GlHarness::kSize;
  // Two triangles as a strip: (0,0) (s,0) (0,s) (s,s).
  extra.push_back({qmgl::kAttrPosition0, 4, {0, 0, 0.5f, 1, s, 0, 0.5f, 1, 0, s, 0.5f, 1, s, s, 0.5f, 1}});
  std::vector<float> col;
  // One copy per corner, as attributes are read per vertex: 16 floats in all.
  for (int i = 0; i < 4; ++i) col.insert(col.end(), diffuse.begin(), diffuse.end());
  extra.push_back({qmgl::kAttrColor0, 4, col});
  return Render(vs, ps, extra, GL_TRIANGLE_STRIP, 4, px, py, pixelBody, fixed);
}

testing::AssertionResult ColorNear(const char* actualExpr, const char* expectedExpr, const char*,
                                   const Color& a, const Color& e, float tol) {
  bool ok = true;
  // The tolerance is inclusive, and a NaN channel fails because its comparison is false.
  for (int i = 0; i < 4; ++i) ok = ok && std::fabs(a[i] - e[i]) <= tol;
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actualExpr << " = (" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3]
                                     << ") but " << expectedExpr << " = (" << e[0] << ", " << e[1] << ", " << e[2] << ", "
                                     << e[3] << "), tolerance " << tol;
}

uint32_t Argb(float r, float g, float b, float a) {
  // Clamping first keeps a channel from spilling into its neighbour. Halves round up: 0.5 * 255 =
  // 127.5 becomes 128, so Argb(1, 0.5f, 0, 1) is 0xFFFF8000.
  auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)); };
  return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
}

}  // namespace fftest
