// The RGB to YUV pixel shader of the kind the wallpaper's overlay pass uses:
// Y in red, V in green, U in blue, chroma offset by one half. Both shader
// suites draw it, through the translator alone and through the device.
#pragma once

namespace shtest {

inline constexpr const char* kOverlayRgbToYuvPs = R"(ps.1.1
def c0, 0.299, 0.587, 0.114, 0
def c1, 0.5, -0.4187, -0.0813, 0
def c2, -0.1687, -0.3313, 0.5, 0
def c3, 1, 0, 0, 0
def c4, 0, 1, 0, 0
def c5, 0, 0, 1, 0
def c6, 0, 0.5, 0.5, 1
tex t0
dp3 r0, t0, c0
mul r0, r0, c3
dp3 r1, t0, c1
mad r0, r1, c4, r0
dp3 r1, t0, c2
mad r0, r1, c5, r0
add r0, r0, c6
)";

}  // namespace shtest
