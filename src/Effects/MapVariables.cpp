/*
 * Connects one map slot with the technique variables named after it. Bind records the variables it
 * finds as pointers and flag bits, and Update writes the map's values through those whose bit is
 * set. Bind must run again when the technique changes, since the pointers lead into its variables.
 */
#include "Effects/MapVariables.h"

#include "Effects/Effect.h"
#include "Graphics/TexMap.h"

void MapVariables::Bind(Technique& technique, const std::string& slotName) {
  static const char* const kSuffixes[6] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
                                           "AddressV"};
  EffectVariable** targets[6] = {&texture, &texCoordIndex, &transformMatrix, &transformFlags, &addressU, &addressV};
  // Suffix, target and bit share the index: i = 3 is "TransformFlags", transformFlags and bit 8.
  for (int i = 0; i < 6; ++i) {
    const std::string name = slotName + kSuffixes[i];
    auto it = technique.variables.find(name);
    if (it != technique.variables.end() && it->second.variable) {
      flags |= (uint8_t)(1u << i);
      *targets[i] = it->second.variable.get();
    } else {
      // The old pointer stays; the cleared bit keeps Update from using it.
      flags &= (uint8_t)~(1u << i);
    }
  }
}

void MapVariables::Update(Map* map, bool force) {
  // An animated map reports a change on every call; a static one only once
  // after it changed.
  if (!map->TakeChanged() && !force) return;
  if (flags & 1) texture->SetTexture(map->GetCurrentTexture());
  if (flags & 2) texCoordIndex->SetDWORD(map->GetCoordIndex());
  if (flags & 4) transformMatrix->SetMatrix(*map->GetTextureMatrix());
  if (flags & 8) transformFlags->SetDWORD(map->GetTransformFlags());
  if (flags & 16) addressU->SetDWORD(map->GetAddressU());
  if (flags & 32) addressV->SetDWORD(map->GetAddressV());
}
