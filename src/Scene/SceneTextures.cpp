/*
 * Keeps one entry per scene, created on first use by GetTextureCache or SetDevice; GetDevice and
 * ReleaseTextures only look it up, so asking about an unknown scene adds nothing.
 */
#include "Scene/SceneTextures.h"

#include <d3d9.h>

namespace SceneTextures {
namespace {
struct Entry {
  Cache cache;
  IDirect3DDevice9* device = nullptr;
};
std::map<Scene*, Entry>& Entries() {
  // Never deleted, so the map stays usable while static objects are being destroyed.
  static auto* entries = new std::map<Scene*, Entry>;
  return *entries;
}
}  // namespace

Cache& GetTextureCache(Scene* scene) { return Entries()[scene].cache; }

void ReleaseTextures(Scene* scene) {
  auto it = Entries().find(scene);
  if (it == Entries().end()) return;
  for (auto& [key, texture] : it->second.cache)
    if (texture) texture->Release();
  Entries().erase(it);
}

IDirect3DDevice9* GetDevice(Scene* scene) {
  auto it = Entries().find(scene);
  return it == Entries().end() ? nullptr : it->second.device;
}

void SetDevice(Scene* scene, IDirect3DDevice9* device) { Entries()[scene].device = device; }

}  // namespace SceneTextures
