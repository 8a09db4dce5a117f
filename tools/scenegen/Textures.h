// The painted textures: those embedded in the pack and the loose glows,
// flakes and sparks the player reads by file name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "PackBuilder.h"

namespace scenegen {

// Half the sky box's edge (millimetres); its textures are painted for it.
constexpr float kSkyHalf = 15000;

// Adds every surface texture the scene's materials name.
void MakeSceneTextures(PackBuilder& pack);

// The glows on black (their luminance becomes alpha), by file name.
std::vector<std::pair<std::string, Image>> MakeLooseTextures();

// A warm pool of light on the ground, in world millimetres.
struct LightPool {
  float x, y, radius, strength;
  Color color;
};
// Light map of the square from -half..half in x and y (u along x, v along -y).
Image PaintGroundLightMap(int size, float half, const std::vector<LightPool>& pools);

}  // namespace scenegen
