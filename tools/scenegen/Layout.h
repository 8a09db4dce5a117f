// Where things stand in the square (millimetres, z up, the fir on the origin)
// and the builders of the scene's parts.
#pragma once

#include <vector>

#include "Geometry.h"
#include "PackBuilder.h"
#include "Textures.h"

namespace scenegen {

struct Layout {
  // The snowman's walking band around the fir.
  float bandInner = 2000, bandOuter = 2700;
  // Target points on the ground: angle (radians) and distance from the axis;
  // their +Y points away from the fir, towards the prop 600 ahead.
  float toysAngle = 125 * kPi / 180, gramoAngle = 235 * kPi / 180, switchAngle = 0;
  float pointRadius = 4500, propAhead = 600;
  // Houses: angle of the centre, distance of the centre, width, depth.
  struct House {
    float angle, dist, width, depth, wallHeight, roofHeight;
    bool logs;
    int windows;  // lit windows on the front, each with a glow object
  };
  std::vector<House> houses{
      {18 * kPi / 180, 9000, 5200, 4000, 2700, 1900, true, 2},
      {75 * kPi / 180, 8800, 4600, 3800, 2600, 1700, false, 2},
      {180 * kPi / 180, 9200, 5600, 4200, 2800, 2000, true, 2},
      {292 * kPi / 180, 8900, 4800, 3800, 2600, 1800, false, 0},
  };
  int chimneyHouse = 0;
  // Lanterns: angle and distance of the post.
  std::vector<float> lampAngles{38 * kPi / 180, 95 * kPi / 180, 155 * kPi / 180,
                                205 * kPi / 180, 262 * kPi / 180, 322 * kPi / 180};
  float lampRadius = 5700, lampHeight = 2600;
  float fenceRadius = 6350;
  // The snowman's load position on the band.
  float snowmanAngle = 200 * kPi / 180, snowmanRadius = 2300;

  Vec3 Polar(float angle, float r, float z = 0) const { return {r * std::cos(angle), r * std::sin(angle), z}; }
  Vec3 LampPos(int i) const { return Polar(lampAngles[static_cast<size_t>(i)], lampRadius, lampHeight); }
};

// Paints the ground's light map (before the materials that name it).
void MakeGroundLight(PackBuilder& pack, const Layout& layout);
void BuildMaterials(PackBuilder& pack);
void BuildFir(PackBuilder& pack);
void BuildVillage(PackBuilder& pack, const Layout& layout);
void BuildSnowman(PackBuilder& pack, const Layout& layout);
void BuildCameras(PackBuilder& pack, const Layout& layout);
// The sky box, after the cameras: its side faces end where they see the ground.
void BuildSky(PackBuilder& pack);

// The fir's outer radius at height z (the branch tips).
float FirRadiusAt(float z);

// A camera matrix at eye looking at target, z up.
Mat4 LookAt(const Vec3& eye, const Vec3& target);

}  // namespace scenegen
