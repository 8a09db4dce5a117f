// Transform and lighting: one point per draw lands on the centre pixel of a
// float target, so the pixel is the vertex's lit colour.
#include <gtest/gtest.h>

#include <cmath>

#include "FFDraw.h"

using namespace qmffp;
using namespace fftest;

namespace {

constexpr float kTol = 2e-3f;

// The point sits at (cx, cy, 0.5) in world = eye space.
const float cx = ClipX(8), cy = ClipY(8), cz = 0.5f;

// Base state for the lit tests. With colorVertex off the material supplies the colours, and its
// alpha of 0.6 shows that lit alpha comes from the material's diffuse and not from the light.
FFVertexState LitState() {
  FFVertexState s;
  s.layout.normal = true;
  s.lighting = 1;
  s.colorVertex = 0;
  s.material.diffuse = {0.8f, 0.6f, 0.5f, 0.6f};
  return s;
}

Attribute Normal(float x, float y, float z) { return {qmgl::kAttrNormal0, 3, {x, y, z}}; }

// The direction is the way the light travels, so the L of the lighting formula is its negative.
FFLight Directional(FFVector dir, FFColor diffuse) {
  FFLight l;
  l.type = 3;
  l.direction = dir;
  l.diffuse = diffuse;
  return l;
}

// White diffuse makes the result the material colour times N.L and the attenuation.
FFLight PointAt(FFVector pos, float a0, float a1, float a2, float range) {
  FFLight l;
  l.type = 1;
  l.position = pos;
  l.diffuse = {1, 1, 1, 1};
  l.attenuation0 = a0;
  l.attenuation1 = a1;
  l.attenuation2 = a2;
  l.range = range;
  return l;
}

// The normal is appended to the other attributes, and the pixel shows the first colour varying, so
// the pixel stages have no say in the result.
Color Diffuse(const FFVertexState& s, Attribute normal, std::vector<Attribute> more = {}) {
  more.push_back(normal);
  return RenderPoint(s, FFPixelState{}, more, ShowVarying(qmgl::kVarColor0));
}

Color Specular(const FFVertexState& s, Attribute normal) {
  return RenderPoint(s, FFPixelState{}, {normal}, ShowVarying(qmgl::kVarColor1));
}

}  // namespace

TEST(d3d9ffpLighting, DirectionalDiffuseFollowsTheAngle) {
  struct Case { float nx, nz, ndotl; };
  // Light travels along +z; normals towards the viewer at 0, 60 and 90+ degrees.
  const Case cases[] = {{0, -1, 1}, {std::sin(1.0471976f), -0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    FFVertexState s = LitState();
    s.lights[0] = Directional({0, 0, 1}, {0.5f, 0.25f, 1, 1});
    s.lightEnabled[0] = true;
    Color got = Diffuse(s, Normal(c.nx, 0, c.nz));
    EXPECT_COLOR_NEAR(got, (Color{0.4f * c.ndotl, 0.15f * c.ndotl, 0.5f * c.ndotl, 0.6f}), kTol) << "N.L " << c.ndotl;
  }
}

TEST(d3d9ffpLighting, AmbientAndEmissive) {
  FFVertexState s = LitState();
  s.ambient = 0xFF336699;  // global ambient
  s.material.ambient = {1, 0.5f, 0.25f, 1};
  s.material.emissive = {0.1f, 0.0f, 0.05f, 0};
  s.lights[0] = Directional({0, 0, 1}, {0, 0, 0, 0});
  s.lights[0].ambient = {0.2f, 0.2f, 0.2f, 0};
  s.lightEnabled[0] = true;
  Color got = Diffuse(s, Normal(1, 0, 0));  // no diffuse term
  const float ga[3] = {0x33 / 255.f, 0x66 / 255.f, 0x99 / 255.f};
  // Global and light ambient add up before the material scales them, and emissive comes on top:
  // red is 0.1 + 1 * (0.2 + 0.2) = 0.5, green 0.5 * (0.4 + 0.2) = 0.3. Alpha is still the
  // material's diffuse alpha.
  EXPECT_COLOR_NEAR(got, (Color{0.1f + 1 * (ga[0] + 0.2f), 0.5f * (ga[1] + 0.2f), 0.05f + 0.25f * (ga[2] + 0.2f), 0.6f}), kTol);
}

TEST(d3d9ffpLighting, PointLightAttenuationAndRange) {
  struct Case { float a0, a1, a2, range, expected; };
  // The light is 2 units in front of the vertex, straight along the normal.
  const Case cases[] = {{0, 1, 0, 10, 0.5f}, {1, 0, 0.25f, 10, 0.5f}, {1, 0, 0, 10, 1.0f}, {0, 0, 1, 10, 0.25f},
                        {1, 0, 0, 1.5f, 0.0f}};
  for (const Case& c : cases) {
    FFVertexState s = LitState();
    s.lights[0] = PointAt({cx, cy, cz - 2}, c.a0, c.a1, c.a2, c.range);
    s.lightEnabled[0] = true;
    Color got = Diffuse(s, Normal(0, 0, -1));
    EXPECT_COLOR_NEAR(got, (Color{0.8f * c.expected, 0.6f * c.expected, 0.5f * c.expected, 0.6f}), kTol)
        << c.a0 << " " << c.a1 << " " << c.a2 << " range " << c.range;
  }
}

TEST(d3d9ffpLighting, SpotLightConeAndFalloff) {
  const float theta = 0.4f, phi = 1.2f, falloff = 2.0f;
  struct Case { float angle; float expected; };
  // theta and phi are full cone angles, hence the halves: full light within 0.2 radians of the
  // axis, none beyond 0.6. At 0.4 the cosines give (0.921 - 0.825) / (0.980 - 0.825), about 0.62,
  // and the falloff of 2 squares it to about 0.38.
  auto between = [&](float a) {
    float rho = std::cos(a), ct = std::cos(theta / 2), cp = std::cos(phi / 2);
    return std::pow((rho - cp) / (ct - cp), falloff);
  };
  // Angle between the spot axis and the direction to the vertex.
  const Case cases[] = {{0.0f, 1.0f}, {0.15f, 1.0f}, {0.4f, between(0.4f)}, {0.7f, 0.0f}};
  for (const Case& c : cases) {
    FFVertexState s = LitState();
    FFLight l;
    l.type = 2;
    l.position = {cx, cy, cz - 2};
    // The axis tilts while the light stays in place, so N.L and the distance do not change and
    // only the cone factor varies.
    l.direction = {0, std::sin(c.angle), std::cos(c.angle)};
    l.diffuse = {1, 1, 1, 1};
    l.attenuation0 = 1;
    l.range = 100;
    l.theta = theta;
    l.phi = phi;
    l.falloff = falloff;
    s.lights[0] = l;
    s.lightEnabled[0] = true;
    Color got = Diffuse(s, Normal(0, 0, -1));
    EXPECT_COLOR_NEAR(got, (Color{0.8f * c.expected, 0.6f * c.expected, 0.5f * c.expected, 0.6f}), kTol) << "angle " << c.angle;
  }
}

TEST(d3d9ffpLighting, SpecularWithPowerAndViewer) {
  const float cx0 = cx, cy0 = cy;
  auto norm = [](float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  // Light head-on and from 60 degrees above; the normal faces the viewer.
  const float lights[2][3] = {{0, 0, -1}, {0, std::sin(1.0471976f), -0.5f}};
  for (int local = 0; local < 2; ++local)
    for (const auto& L : lights) {
      FFVertexState s = LitState();
      s.specularEnable = 1;
      s.localViewer = local;
      s.material.specular = {1, 0.5f, 0.25f, 1};
      s.material.power = 10;
      // Black diffuse leaves the specular term alone; the direction is negated because L points
      // towards the light.
      FFLight l = Directional({-L[0], -L[1], -L[2]}, {0, 0, 0, 0});
      l.specular = {0.5f, 1, 1, 1};
      s.lights[0] = l;
      s.lightEnabled[0] = true;
      // H = norm(toViewer + L); toViewer is -z at infinity or towards the eye.
      float v[3] = {0, 0, -1};
      if (local) {
        // The eye is at the origin of eye space, so the vector to the viewer is the negated vertex
        // position.
        v[0] = -cx0, v[1] = -cy0, v[2] = -cz;
        norm(v);
      }
      float h[3] = {v[0] + L[0], v[1] + L[1], v[2] + L[2]};
      norm(h);
      // With the viewer at infinity and the light at 60 degrees, h before scaling is (0, 0.866,
      // -1.5) with length 1.732. That makes N.H 0.866, and its tenth power is about 0.24.
      const float f = std::pow(-h[2], 10.0f);  // N = (0, 0, -1)
      EXPECT_COLOR_NEAR(Specular(s, Normal(0, 0, -1)), (Color{0.5f * f, 0.5f * f, 0.25f * f, 1}), kTol)
          << "local " << local << " light y " << L[1];
    }
  // Facing away from the light: no specular at all.
  FFVertexState s = LitState();
  s.specularEnable = 1;
  s.material.specular = {1, 1, 1, 1};
  s.material.power = 10;
  // This light travels along -z and reaches the back of the surface. The colour is black, but
  // alpha stays 1 as for any lit specular result here.
  s.lights[0] = Directional({0, 0, -1}, {0, 0, 0, 0});
  s.lights[0].specular = {1, 1, 1, 1};
  s.lightEnabled[0] = true;
  EXPECT_COLOR_NEAR(Specular(s, Normal(0, 0, -1)), (Color{0, 0, 0, 1}), kTol);
}

TEST(d3d9ffpLighting, SpecularNeedsSpecularEnable) {
  FFVertexState s = LitState();
  s.material.specular = {1, 1, 1, 1};
  s.material.power = 4;
  FFLight l = Directional({0, 0, 1}, {0, 0, 0, 0});
  l.specular = {1, 1, 1, 1};
  s.lights[0] = l;
  s.lightEnabled[0] = true;
  s.specularEnable = 0;
  // Alpha is 0 here, not the 1 of computed specular: the output is the default for a missing
  // specular colour.
  EXPECT_COLOR_NEAR(Specular(s, Normal(0, 0, -1)), (Color{0, 0, 0, 0}), kTol);
  // The vertex's own specular colour passes instead.
  s.layout.specular = true;
  Attribute spec{qmgl::kAttrColor1, 4, {0.25f, 0.5f, 0.75f, 1}};
  EXPECT_COLOR_NEAR(RenderPoint(s, FFPixelState{}, {Normal(0, 0, -1), spec}, ShowVarying(qmgl::kVarColor1)),
                    (Color{0.25f, 0.5f, 0.75f, 1}), kTol);
}

// White light straight along the normal makes the output equal the diffuse material colour, so the
// pixel tells which source was used. COLOR1 is the first vertex colour, held in kAttrColor0.
TEST(d3d9ffpLighting, MaterialSourcesFromVertexColours) {
  const Attribute color0{qmgl::kAttrColor0, 4, {0.5f, 1, 0.25f, 0.8f}};
  struct Case { uint32_t colorVertex, source; bool hasColor; Color expected; };
  const Case cases[] = {
      {1, 1, true, {0.5f, 1, 0.25f, 0.8f}},     // COLOR1 from the vertex
      {0, 1, true, {0.8f, 0.6f, 0.5f, 0.6f}},   // COLORVERTEX off: material
      {1, 2, true, {0.8f, 0.6f, 0.5f, 0.6f}},   // COLOR2 absent: material
      {1, 1, false, {0.8f, 0.6f, 0.5f, 0.6f}},  // COLOR1 absent: material
  };
  for (const Case& c : cases) {
    FFVertexState s = LitState();
    s.colorVertex = c.colorVertex;
    s.diffuseMaterialSource = c.source;
    s.layout.diffuse = c.hasColor;
    s.lights[0] = Directional({0, 0, 1}, {1, 1, 1, 1});
    s.lightEnabled[0] = true;
    std::vector<Attribute> more;
    if (c.hasColor) more.push_back(color0);
    EXPECT_COLOR_NEAR(Diffuse(s, Normal(0, 0, -1), more), c.expected, kTol) << c.colorVertex << " " << c.source;
  }
}

TEST(d3d9ffpLighting, NormalizeNormals) {
  for (int normalize = 0; normalize < 2; ++normalize) {
    FFVertexState s = LitState();
    // Small enough that the doubled result stays below the clamp at 1: red reaches 0.8.
    s.material.diffuse = {0.4f, 0.3f, 0.2f, 1};
    s.normalizeNormals = normalize;
    s.lights[0] = Directional({0, 0, 1}, {1, 1, 1, 1});
    s.lightEnabled[0] = true;
    const float k = normalize ? 1.0f : 2.0f;  // a normal of length 2 doubles N.L unless normalised
    EXPECT_COLOR_NEAR(Diffuse(s, Normal(0, 0, -2)), (Color{0.4f * k, 0.3f * k, 0.2f * k, 1}), kTol);
  }
}

TEST(d3d9ffpLighting, UnlitColoursAndDefaults) {
  FFVertexState s;
  s.lighting = 0;
  // Missing diffuse reads white, missing specular black.
  EXPECT_COLOR_NEAR(RenderPoint(s, FFPixelState{}, {}, ShowVarying(0)), (Color{1, 1, 1, 1}), kTol);
  // The missing specular default has alpha 0, while the missing diffuse default has alpha 1.
  EXPECT_COLOR_NEAR(RenderPoint(s, FFPixelState{}, {}, ShowVarying(1)), (Color{0, 0, 0, 0}), kTol);
  s.layout.diffuse = true;
  s.layout.specular = true;
  std::vector<Attribute> cols = {{qmgl::kAttrColor0, 4, {0.25f, 0.5f, 0.75f, 1}}, {qmgl::kAttrColor1, 4, {0.5f, 0, 1, 0.5f}}};
  EXPECT_COLOR_NEAR(RenderPoint(s, FFPixelState{}, cols, ShowVarying(0)), (Color{0.25f, 0.5f, 0.75f, 1}), kTol);
  EXPECT_COLOR_NEAR(RenderPoint(s, FFPixelState{}, cols, ShowVarying(1)), (Color{0.5f, 0, 1, 0.5f}), kTol);
}

TEST(d3d9ffpLighting, LitColoursClampToOne) {
  FFVertexState s = LitState();
  s.material.diffuse = {1, 1, 1, 1};
  s.material.emissive = {0.5f, 0.5f, 0.5f, 0};
  s.lights[0] = Directional({0, 0, 1}, {2, 0.25f, 1, 1});
  s.lightEnabled[0] = true;
  // The sum is clamped, not the separate terms: red is 0.5 + 2 and blue 0.5 + 1, both cut to 1,
  // while green stays at 0.5 + 0.25 = 0.75.
  EXPECT_COLOR_NEAR(Diffuse(s, Normal(0, 0, -1)), (Color{1, 0.75f, 1, 1}), kTol);
}

TEST(d3d9ffpLighting, WorldViewProjectionOrder) {
  // clip = (p * world) * view * projection with world = scale 2, view =
  // translate (t, 0, 0): the point lands on the centre only in that order.
  FFVertexState s;
  s.lighting = 0;
  s.world[0].m[0][0] = s.world[0].m[1][1] = s.world[0].m[2][2] = 2;
  const float t = 0.25f;
  s.view.m[3][0] = t;
  s.pointList = true;
  // A one-pixel point covers just its own pixel, so a misplaced vertex leaves the clear colour (0,
  // 0, 0, 0) at (8, 8).
  s.pointSize = 1;
  FFPixelState p;
  p.pointList = true;
  p.stages[0].colorOp = 2;  // SELECTARG1 diffuse
  p.stages[0].colorArg1 = 0;
  // Doubling gives cx - t and the view adds t back. In the opposite order x would end at cx + t,
  // two pixels to the right, since a pixel is 0.125 wide in clip space.
  std::vector<Attribute> a = {{qmgl::kAttrPosition0, 3, {(cx - t) / 2, cy / 2, cz / 2}}};
  Color got = Render(s, p, a, GL_POINTS, 1, 8, 8);
  EXPECT_COLOR_NEAR(got, (Color{1, 1, 1, 1}), kTol);
}

TEST(d3d9ffpLighting, VertexBlendMixesWorldMatrices) {
  // 1WEIGHTS: eye = w * (p * WORLD) + (1 - w) * (p * WORLD1). WORLD moves x
  // by +0.4, WORLD1 by -0.4; with w = 0.25 the point moves by -0.2.
  for (int weights : {1, 0}) {  // the weight attribute present, or absent (reads 0)
    FFVertexState s;
    s.lighting = 0;
    s.vertexBlend = 1;
    s.layout.blendWeights = static_cast<uint8_t>(weights);
    s.world[0].m[3][0] = 0.4f;
    s.world[1].m[3][0] = -0.4f;
    s.pointList = true;
    FFPixelState p;
    p.pointList = true;
    p.stages[0].colorOp = 2;
    p.stages[0].colorArg1 = 0;
    // With w = 0.25 the move is 0.25 * 0.4 - 0.75 * 0.4 = -0.2. Without the attribute w is 0, so
    // WORLD1 alone applies and moves x by -0.4. The vertex starts at cx - shift to end on the
    // centre pixel.
    const float shift = weights ? -0.2f : -0.4f;
    std::vector<Attribute> a = {{qmgl::kAttrPosition0, 3, {cx - shift, cy, cz}}};
    if (weights) a.push_back({qmgl::kAttrBlendWeight0, 1, {0.25f}});
    EXPECT_COLOR_NEAR(Render(s, p, a, GL_POINTS, 1, 8, 8), (Color{1, 1, 1, 1}), kTol) << "weights " << weights;
  }
}
