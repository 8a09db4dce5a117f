// The per-map variables of a technique: for one map slot, the texture and
// its coordinate channel, texture matrix and flags and address modes, found
// by name ("Diffuse", "DiffuseTexCoordIndex", ...) and written before passes.
#pragma once

#include <cstdint>
#include <string>

class EffectVariable;
class Map;
class Technique;

struct MapVariables {
  // Bit i set: the i-th variable below is bound.
  uint8_t flags = 0;
  EffectVariable* texture = nullptr;          // slot name
  EffectVariable* texCoordIndex = nullptr;    // + "TexCoordIndex"
  EffectVariable* transformMatrix = nullptr;  // + "TransformMatrix"
  EffectVariable* transformFlags = nullptr;   // + "TransformFlags"
  EffectVariable* addressU = nullptr;         // + "AddressU"
  EffectVariable* addressV = nullptr;         // + "AddressV"

  // Binds the six names the technique declares (never creating one).
  void Bind(Technique& technique, const std::string& slotName);
  // Writes the map's values; a static map only after it changed or when forced.
  void Update(Map* map, bool force);
};
