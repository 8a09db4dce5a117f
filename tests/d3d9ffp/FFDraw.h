// Drawing helpers shared by the fixed-function tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "GlHarness.h"
#include "d3d9ffp/FixedFunction.h"

namespace fftest {

using Color = std::array<float, 4>;

// A pixel stage that shows one varying as the colour (a programmable pixel
// stage paired with the generated vertex stage, as the device allows).
std::string ShowVarying(int location);

// Generates both stages from the states, draws `count` vertices as `mode`
// and returns the pixel at (px, py). A non-empty pixelBody replaces the
// generated pixel stage. Fails the test when GL or the program is missing.
Color Render(const qmffp::FFVertexState& vs, const qmffp::FFPixelState& ps, const std::vector<Attribute>& attribs,
             GLenum mode, int count, int px, int py, const std::string& pixelBody = "", const Fixed& fixed = {});

// One point at the centre pixel (8, 8) of the target: position (x, y, z) in
// world space with all matrices identity, so world = eye = clip.
Color RenderPoint(qmffp::FFVertexState vs, const qmffp::FFPixelState& ps, std::vector<Attribute> extra,
                  const std::string& pixelBody = "", const Fixed& fixed = {}, float z = 0.5f);

// A quad over the whole target of pre-transformed vertices (pixels, rhw 1)
// with the given diffuse colour; extra attributes are per corner (4 values).
Color RenderScreenQuad(qmffp::FFVertexState vs, const qmffp::FFPixelState& ps, const Color& diffuse,
                       std::vector<Attribute> extra, int px = 8, int py = 8, const std::string& pixelBody = "",
                       const Fixed& fixed = {});

// D3DCOLOR from floats.
uint32_t Argb(float r, float g, float b, float a);

// Channel-wise comparison that prints both colours; streams like EXPECT_*.
testing::AssertionResult ColorNear(const char* actualExpr, const char* expectedExpr, const char* tolExpr,
                                   const Color& actual, const Color& expected, float tol);
#define EXPECT_COLOR_NEAR(actual, expected, tol) EXPECT_PRED_FORMAT3(::fftest::ColorNear, actual, expected, tol)

}  // namespace fftest
