// The cameras: four fly-through loops, seven stills (they look at the
// snowman's chest in the player, so only their place counts) and the six
// the snowman's trips force.
#include <cmath>
#include <functional>

#include "Layout.h"

namespace scenegen {

Mat4 LookAt(const Vec3& eye, const Vec3& target) {
  Vec3 look = Normalize(target - eye);
  Vec3 right = Normalize(Cross(look, Vec3(0, 0, 1)));
  Vec3 up = Cross(right, look);
  return Mat4::FromAxes(right, up, -look, eye);
}

namespace {

constexpr float kFov = 50;

// A closed loop of `frames` keys on the 30-per-second grid; path(t) gives
// eye and target for t in [0, 1), and the last key repeats the first.
void Loop(PackBuilder& pack, const char* name, int frames, const std::function<std::pair<Vec3, Vec3>(float)>& path) {
  std::vector<Mat4> keys;
  std::vector<int> times;
  for (int k = 0; k <= frames; ++k) {
    auto [eye, target] = path(static_cast<float>(k % frames) / frames);
    keys.push_back(LookAt(eye, target));
    times.push_back(FrameTime(k));
  }
  pack.AddCamera(name, keys, times, kFov);
}

void Still(PackBuilder& pack, const char* name, const Vec3& eye, const Vec3& target) {
  pack.AddCamera(name, {LookAt(eye, target)}, {0}, kFov);
}

}  // namespace

void BuildCameras(PackBuilder& pack, const Layout& L) {
  const float tau = 2 * kPi;
  // Camera01: a slow orbit at lamp height, the whole fir in frame.
  Loop(pack, "Camera01", 300, [&](float t) {
    float a = 3.6f + tau * t;
    Vec3 eye = L.Polar(a, 4700 + 200 * std::sin(2 * tau * t), 2150 + 250 * std::sin(tau * t * 3));
    return std::pair{eye, Vec3(0, 0, 2050 + 150 * std::sin(tau * t * 2))};
  });
  // Camera02: low along the snowman's path, looking a little ahead.
  Loop(pack, "Camera02", 360, [&](float t) {
    float a = 1.0f - tau * t;
    Vec3 eye = L.Polar(a, 3650 + 150 * std::sin(3 * tau * t), 950 + 120 * std::sin(2 * tau * t));
    return std::pair{eye, L.Polar(a - 0.55f, 900, 1350)};
  });
  // Camera03: high and wide over the roofs and lanterns.
  Loop(pack, "Camera03", 420, [&](float t) {
    float a = 0.4f + tau * t;
    Vec3 eye = L.Polar(a, 6600 + 300 * std::sin(2 * tau * t), 5000 + 300 * std::sin(tau * t));
    return std::pair{eye, Vec3(0, 0, 1300)};
  });
  // Camera04: a rising and falling glide around the upper fir and the star.
  Loop(pack, "Camera04", 330, [&](float t) {
    float a = 5.0f + tau * t;
    Vec3 eye = L.Polar(a, 4300 + 700 * std::cos(tau * t), 2900 + 600 * std::sin(tau * t));
    return std::pair{eye, Vec3(0, 0, 2800 - 300 * std::sin(tau * t))};
  });

  // Stills (the player turns them towards Dummy_target01).
  const Vec3 chest = L.Polar(L.snowmanAngle, L.snowmanRadius, 1000);
  Still(pack, "Camera_static01", L.Polar(L.houses[2].angle + kPi - 0.35f, 5200, 1500), chest);
  Still(pack, "Camera_static02", L.Polar(L.lampAngles[3] + 0.2f, 6200, 2000), chest);
  Still(pack, "Camera_static03", L.Polar(L.toysAngle - 0.55f, 4200, 1400), chest);
  Still(pack, "Camera_static04", L.Polar(L.houses[2].angle - 0.5f, 4600, 1500), chest);
  Still(pack, "Camera_static05", L.Polar(L.snowmanAngle + 0.6f, 4300, 350), chest);
  Still(pack, "Camera_static06", L.Polar(L.snowmanAngle + 1.75f, 5300, 3300), chest);
  Still(pack, "Camera_static07", L.Polar(L.snowmanAngle + 0.9f, 4000, 420), chest);

  // Forced cameras. The switch ones look at the snowman; their paths drift
  // slowly in small closed loops.
  auto drift = [&](const char* name, Vec3 eye, Vec3 target, float radius, int frames) {
    Loop(pack, name, frames, [=](float t) {
      Vec3 e = eye + Vec3(radius * std::cos(2 * kPi * t), radius * std::sin(2 * kPi * t), radius * 0.3f * std::sin(4 * kPi * t));
      return std::pair{e, target};
    });
  };
  Vec3 sw = L.Polar(L.switchAngle, L.pointRadius + L.propAhead, 1000);
  drift("Camera_switch01", L.Polar(L.switchAngle - 0.6f, 4300, 1700), sw, 200, 240);
  drift("Camera_switch02", L.Polar(L.switchAngle + 0.45f, 3300, 2300), sw, 250, 270);
  Vec3 gm = L.Polar(L.gramoAngle, L.pointRadius + L.propAhead * 0.6f, 800);
  drift("Camera_gramo01", L.Polar(L.gramoAngle - 0.42f, 3900, 1500), gm, 150, 240);
  drift("Camera_gramo02", L.Polar(L.gramoAngle + 0.36f, 3500, 1900), gm, 150, 270);
  Vec3 ty = L.Polar(L.toysAngle, L.pointRadius + L.propAhead * 0.5f, 700);
  drift("Camera_toy01", L.Polar(L.toysAngle + 0.45f, 3800, 1500), ty, 150, 210);
  drift("Camera_toy02", L.Polar(L.toysAngle - 0.38f, 3400, 1900), ty, 150, 240);
}

}  // namespace scenegen
