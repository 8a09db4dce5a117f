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

#define EXPECT_COLOR_NEAR(actual, expected, tol)                                                 \
  do {                                                                                           \
    const auto& a_ = (actual);                                                                   \
    const auto& e_ = (expected);                                                                 \
    for (int c_ = 0; c_ < 4; ++c_) EXPECT_NEAR(a_[c_], e_[c_], tol) << "channel " << c_;          \
  } while (0)

}  // namespace fftest
