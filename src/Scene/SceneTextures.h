// The scene's texture cache and device, kept beside the scene (keyed by the
// scene object) until the scene holds them itself.
#pragma once

#include <map>
#include <string>
#include <utility>

class Scene;
struct IDirect3DBaseTexture9;
struct IDirect3DDevice9;

namespace SceneTextures {

// Ordered by the text, then by the kind number.
typedef std::pair<std::string, int> Key;
typedef std::map<Key, IDirect3DBaseTexture9*> Cache;

// The cache of the scene, created empty on first use. It holds the only
// reference to each texture in it.
Cache& GetTextureCache(Scene* scene);
// Releases every texture of the scene's cache and forgets the scene; the
// scene's end calls it.
void ReleaseTextures(Scene* scene);

IDirect3DDevice9* GetDevice(Scene* scene);
void SetDevice(Scene* scene, IDirect3DDevice9* device);

}  // namespace SceneTextures
