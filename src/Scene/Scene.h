// One loaded scene: materials, lights, geometry objects and cameras built
// from scene packs and linked under the root "SceneRoot", the registry of
// objects and materials by name, the render queue, the light binder, the
// octree manager, the occluder culler and the scene's texture cache.
//
// Files: Scene.cpp (construction, loading, registry, lookups), SceneRender.cpp
// (the render pass and the screen helpers), SceneTuning.cpp (tuning bindings).
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Effects/EffectManager.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.pb.h"

class Camera;
class COctreeManager;
class Effect;
class GeomObject;
class Light;
class Material;
class Object;
class OccluderCuller;
class SceneLights;
class TuningControl;

class Scene : public EffectUpdateObserver {
 public:
  // Told after every loaded item; the application redraws its loading screen.
  class CLoadingProgressHandler {
   public:
    virtual ~CLoadingProgressHandler() = default;
    virtual void OnLoadingProgress(int index, int total) = 0;
  };

  typedef std::pair<std::string, int> TextureKey;
  typedef std::map<TextureKey, IDirect3DBaseTexture9*> TextureCache;

  explicit Scene(IDirect3DDevice9* device);
  ~Scene() override;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // ---- Loading ----
  // Loads a pack (the cached parse when there is one); failures are logged.
  // Invalid JSON metadata throws the library's parse error, after the load's
  // texture folder has left the main storage.
  void Load(const std::string& fileName, CLoadingProgressHandler* handler);
  // Parses the named pack into the cache of parsed packs and returns its item
  // count (images + materials + geometry objects + cameras + lights); 0 when
  // the file cannot be opened.
  int ParseSceneFile(const std::string& fileName);
  // The parsed pack of that name, or null.
  ScenePack::Scene* FindParsedPack(const std::string& fileName) const;
  // Registers the object (ignored when null; a duplicate name is logged).
  void AddObject(Object* object);
  void RemoveObject(Object* object);

  // ---- Lookups ----
  // kind 3 any, else the object's GetType must equal it.
  Object* FindObject(const std::string& name, int kind = 3) const;
  GeomObject* FindGeomObject(const std::string& name) const;
  Light* FindLight(const std::string& name) const;
  Camera* FindCamera(const std::string& name) const;
  Material* FindMaterial(const std::string& name) const;
  Material* GetMaterialByIndex(int index) const;
  int GetMaterialCount() const { return (int)m_Materials.size(); }
  // Every registered object whose whole name matches the ECMAScript pattern.
  void ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback);
  void ForEachObjectWithData(const std::string& pattern, const std::function<void(Object*, void*)>& callback,
                             void* data);
  void ForEachMaterial(const std::string& pattern, void (*function)(Material*));
  void ForEachMaterial(const std::string& pattern, void (*function)(Material*, void*), void* data);
  void SetLoadingHook(const std::string& pattern, std::function<void(bool)> hook);
  void NotifyObjectLoading(const std::string& itemName, bool before);
  void AddMeshPattern(const std::string& pattern) { m_MeshPatterns.push_back(pattern); }
  bool MatchesMeshPattern(const std::string& name) const;

  // ---- Rendering (SceneRender.cpp) ----
  void Render();
  // The pass without the queue.
  void PrepareRender();

  // ---- Lights ----
  void SetLightList(SceneLights* lights);
  void EnableAllLights();
  void DisableAllLights();
  SceneLights* GetLightList() const { return m_pLightBinder; }
  const std::vector<Light*>& GetLights() const { return m_Lights; }

  // ---- Octree and occluders ----
  void BuildOctree(int type, int depth);
  void CullOctree();
  void SetOctreeEnabled(bool enabled);
  int CountOctreeCulled();
  void AddExcludedStaticObject(const std::string& name);
  void AddExcludedStaticObjectPtr(GeomObject* object);
  void RemoveFromOctree(GeomObject* object);
  void RemoveFromOctree(Object* object);
  void DumpStaticObjects();
  void DebugDrawOctree();
  void EnableOccluders();
  void DisableOccluders();
  COctreeManager* GetOctreeManager() const { return m_pOctree; }
  OccluderCuller* GetOccluderCuller() const { return m_pOccluderCuller; }

  // ---- Tuning (SceneTuning.cpp) ----
  void BindTuning(const std::string& prefix, TuningControl* tuning);
  void BindLightTuning(const std::string& prefix, TuningControl* tuning);
  void BindMaterialTuning(const std::string& prefix, TuningControl* tuning);
  void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

  // ---- Texture cache ----
  IDirect3DBaseTexture9* FindCachedTexture(const std::string& name, int kind) const;
  // Stores (or replaces) the entry; the scene releases it when destroyed.
  void CacheTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture);
  const TextureCache& GetTextureCache() const { return m_TextureCache; }

  // ---- Accessors ----
  const std::string& GetFileName() const { return m_FileName; }
  const std::string& GetFirstFileName() const { return m_FirstFileName; }
  std::vector<RenderQueueObjectPart*>& GetRenderQueue() { return m_RenderQueue; }
  GeomObject* GetRoot() const { return m_pRoot; }
  Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
  void SetCurrentCamera(Camera* camera) { m_pCurrentCamera = camera; }
  IDirect3DDevice9* GetDevice() const { return m_pDevice; }
  DWORD GetAmbientColor() const { return m_AmbientColor; }
  const std::map<std::string, Object*>& GetObjects() const { return m_Objects; }
  const std::map<std::string, Material*>& GetMaterials() const { return m_Materials; }
  // Materials may be added directly (cloned materials); the scene owns them.
  std::map<std::string, Material*>& GetMaterialMap() { return m_Materials; }
  // Takes a material made for a name missing from the scene; deleted with it.
  void AdoptMaterial(Material* material) { m_OrphanMaterials.push_back(material); }
  int GetItemCount() const { return m_ItemCount; }
  // The free-flying debug camera becomes current.
  void UseControlledCamera();

  // Converts a colour component to a byte as the ambient colour does.
  static DWORD ColorComponentToByte(float c);

 protected:
  // Materials of a pack, in pack order (SceneMaterials.cpp).
  void LoadMaterials(const ScenePack::Scene& pack, const std::map<std::string, const ScenePack::TextureImage*>& images,
                     const std::function<void()>& progress);
  void DeleteMaterials();

  std::string m_FileName;
  std::map<std::string, Object*> m_Objects;
  GeomObject* m_pRoot = nullptr;
  std::map<std::string, Material*> m_Materials;
  std::vector<Light*> m_Lights;
  Camera* m_pCurrentCamera = nullptr;
  TextureCache m_TextureCache;
  IDirect3DDevice9* m_pDevice = nullptr;
  bool m_OwnsLightBinder = true;
  SceneLights* m_pLightBinder = nullptr;
  DWORD m_AmbientColor = 0;
  std::map<std::string, std::function<void(bool)>> m_LoadingHooks;
  OccluderCuller* m_pOccluderCuller = nullptr;
  COctreeManager* m_pOctree = nullptr;
  std::vector<RenderQueueObjectPart*> m_RenderQueue;
  std::vector<RenderQueueSortEntry> m_SortScratch;  // reused by every sort
  std::unordered_map<std::string, ScenePack::Scene*> m_ParsedScenes;
  int m_ItemCount = 0;
  TuningControl* m_pTuning = nullptr;
  std::string m_FirstFileName;
  std::vector<std::string> m_MeshPatterns;
  // Duplicates and materials made for missing names: owned, never registered.
  std::vector<Object*> m_UnregisteredObjects;
  std::vector<Material*> m_OrphanMaterials;
};

// Spaces and full stops become underscores.
std::string SanitizeTuningName(const std::string& name);

// Screen point of ProjectToScreen.
struct ScreenPoint {
  float x, y, depth, rhw;
};
// Projects the translation row of world with the cached view and projection.
int ProjectToScreen(IDirect3DDevice9* device, const D3DXMATRIX& world, ScreenPoint* out);
bool IsOnScreen(IDirect3DDevice9* device, const ScreenPoint& point);
