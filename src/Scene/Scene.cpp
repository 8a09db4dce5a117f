/*
 * Holds the scene's named objects, materials and cached textures, and fills them from scene packs.
 * A pack can be parsed ahead of time; loading takes the parsed pack, or parses it then, and
 * creates materials, lights, geometry and cameras in that order. Only when all of them exist are
 * they linked into a tree under one root and registered, which puts geometry parts in the render
 * queue and lights in the light binder. Lookups by name or pattern work on the registered objects,
 * while octree and occluder calls are passed on to their managers. The scene deletes what is
 * registered with it, so removing an object hands it back to the caller.
 */
#include "Scene/Scene.h"

#include <windows.h>

#include <algorithm>
#include <regex>

#include "Graphics/TexMap.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/OccluderCuller.h"
#include "Scene/Octree.h"
#include "Scene/ScenePackReader.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "Utils/Log.h"

namespace {

// The ambient colour of a pack's environment, for the length of one load.
struct AmbientSettings {
  // Stays false when the pack gives no ambient colour, and the objects then keep their own.
  bool hasColor = false;
  float r = 0, g = 0, b = 0, a = 1.0f;
  std::vector<std::string> excluded;

  bool IsExcluded(const std::string& name) const {
    return hasColor && std::find(excluded.begin(), excluded.end(), name) != excluded.end();
  }
};

// Takes the load's texture folder out of the main storage on every way out.
class TextureFolderGuard {
 public:
  explicit TextureFolderGuard(std::shared_ptr<Storage::CDiskStorage> storage) : m_Storage(std::move(storage)) {}
  ~TextureFolderGuard() {
    // The main storage was given a bare pointer, so it must drop that while the shared pointer
    // still keeps the folder alive. Null means the load had no texture folder.
    if (m_Storage) Storage::CMainStorage::GetInstance().RemoveStorage(m_Storage.get());
  }
  TextureFolderGuard(const TextureFolderGuard&) = delete;
  TextureFolderGuard& operator=(const TextureFolderGuard&) = delete;

 private:
  std::shared_ptr<Storage::CDiskStorage> m_Storage;
};

// A whole-name match; a pattern that does not compile matches nothing.
bool MatchesWhole(const std::regex* re, const std::string& name) { return re && std::regex_match(name, *re); }

// Returns null for a bad pattern, so the error is logged and the callers simply match nothing
// instead of passing on an exception. As whole names are compared, "Tree" finds only "Tree", while
// "Tree.*" also finds "Tree01".
std::unique_ptr<std::regex> Compile(const std::string& pattern) {
  try {
    return std::make_unique<std::regex>(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    LogPrintf(g_Log, "ERROR: invalid name pattern \"%s\"\n", pattern.c_str());
    return nullptr;
  }
}

}  // namespace

// Rounds to the nearest byte and clamps outside 0 to 1, so 0.5 gives 128 and 1.7 gives 255.
DWORD Scene::ColorComponentToByte(float c) {
  if (c >= 1.0f) return 255;
  if (c <= 0.0f) return 0;
  return (DWORD)(c * 255.0f + 0.5f);
}

// ---- Construction ----

Scene::Scene(IDirect3DDevice9* device) : m_pDevice(device) {
  m_ParsedScenes.max_load_factor(1.0f);
  m_ParsedScenes.rehash(8);
  // The root is not entered in m_Objects, so name lookups do not return it and the destructor
  // deletes it separately.
  m_pRoot = new GeomObject("SceneRoot");
  m_pLightBinder = new SceneLights;
  m_pOccluderCuller = new OccluderCuller;
  m_pOctree = new COctreeManager(this);
}

Scene::~Scene() {
  for (auto& [name, object] : m_Objects) delete object;
  m_Objects.clear();
  // These lost a name clash during a load and are absent from m_Objects, so nothing is deleted
  // twice.
  for (Object* object : m_UnregisteredObjects) delete object;
  m_UnregisteredObjects.clear();
  DeleteMaterials();
  for (auto& [key, texture] : m_TextureCache)
    if (texture) texture->Release();
  m_TextureCache.clear();
  // A binder passed to SetLightList belongs to the caller and is left alone.
  if (m_OwnsLightBinder) delete m_pLightBinder;
  m_pLightBinder = nullptr;
  delete m_pRoot;
  m_pRoot = nullptr;
  delete m_pOccluderCuller;
  delete m_pOctree;
  // What remains here was parsed but not loaded, since Load takes its pack out of the table.
  for (auto& [name, pack] : m_ParsedScenes) delete pack;
  m_ParsedScenes.clear();
  m_RenderQueue.clear();
}

// ---- Loading ----

int Scene::ParseSceneFile(const std::string& fileName) {
  Storage::CMainStorage& storage = Storage::CMainStorage::GetInstance();
  Storage::IStorageFile* file = storage.OpenFile(fileName);
  // Cleared before the file is checked, so a failed open leaves no count from an earlier pack. In
  // that case a pack already parsed under the same name stays in the table.
  m_ItemCount = 0;
  if (!file) return 0;
  auto* pack = new ScenePack::Scene;
  // A failed parse is only logged. The pack is stored all the same, and the count covers whatever
  // it holds.
  if (!ScenePackReader::Parse(file, *pack)) LogPrintf(g_Log, "FAILED to parse scene file: %s\n", fileName.c_str());
  storage.CloseFile(file);
  // This is the total passed to the progress handler: 5 images, 3 materials, 10 objects, 1 camera
  // and 2 lights make 21.
  m_ItemCount = pack->textureimage_size() + pack->material_size() + pack->geomobject_size() + pack->camera_size() +
                pack->light_size();
  auto it = m_ParsedScenes.find(fileName);
  if (it != m_ParsedScenes.end()) {
    // Parsing a file again replaces its pack, so pointers obtained earlier from FindParsedPack
    // become invalid.
    delete it->second;
    it->second = pack;
  } else {
    m_ParsedScenes.emplace(fileName, pack);
  }
  return m_ItemCount;
}

// The pack stays the scene's property. The pointer holds until the same file is parsed again or
// loaded, or the scene is destroyed.
ScenePack::Scene* Scene::FindParsedPack(const std::string& fileName) const {
  auto it = m_ParsedScenes.find(fileName);
  return it == m_ParsedScenes.end() ? nullptr : it->second;
}

void Scene::Load(const std::string& fileName, CLoadingProgressHandler* handler) {
  m_FileName = fileName;
  if (m_FirstFileName.empty()) m_FirstFileName = fileName;

  // Cuts the last four characters as the extension, so "map.scn" leads to "map.textures". Shorter
  // names are used whole, which keeps the subtraction from wrapping.
  const std::string folder = (fileName.size() < 4 ? fileName : fileName.substr(0, fileName.size() - 4)) + ".textures";
  std::shared_ptr<Storage::CDiskStorage> textureStorage;
  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    textureStorage = std::make_shared<Storage::CDiskStorage>();
    textureStorage->SetDirectory(folder);
    Storage::CMainStorage::GetInstance().AddStorage(textureStorage.get(), false);
  }
  // Created right after the folder is added, so the early return below and any exception also take
  // it out again.
  TextureFolderGuard folderGuard(textureStorage);

  if (m_ParsedScenes.find(fileName) == m_ParsedScenes.end()) ParseSceneFile(fileName);
  std::unique_ptr<ScenePack::Scene> pack;
  if (auto it = m_ParsedScenes.find(fileName); it != m_ParsedScenes.end()) {
    // The load now owns the pack and frees it at the end. Loading the same name again therefore
    // parses the file anew.
    pack.reset(it->second);
    m_ParsedScenes.erase(it);
  }
  if (!pack) {
    LogPrintf(g_Log, "FAILED to load scene file: %s\n", fileName.c_str());
    return;
  }

  int progress = 0;
  auto Progress = [&]() {
    // Reports the count before raising it, so the first item is announced as 0.
    if (handler) handler->OnLoadingProgress(progress, m_ItemCount);
    ++progress;
  };

  // Objects of this load, by name (equal names in creation order); until they
  // are linked they belong to the table, so an exception deletes them.
  std::multimap<std::string, Object*> local;
  // Declared after the table, so it is destroyed first and can still walk the entries when an
  // exception unwinds the load.
  struct LocalGuard {
    std::multimap<std::string, Object*>* table;
    ~LocalGuard() {
      if (table)
        for (auto& [name, object] : *table) delete object;
    }
  } localGuard{&local};

  TextureImageTable images;
  for (const ScenePack::TextureImage& image : pack->textureimage()) {
    // The entries point into the pack and are good only while it lives. If two images share a
    // name, the later one wins. The table must be complete before LoadMaterials receives it.
    images[image.name()] = &image;
    Progress();
  }

  LoadMaterials(*pack, images, Progress);

  AmbientSettings ambient;
  if (pack->has_environment()) {
    const ScenePack::Environment& environment = pack->environment();
    ambient.excluded.assign(environment.ambientexcludedobject().begin(), environment.ambientexcludedobject().end());
    if (environment.has_ambient()) {
      ambient.hasColor = true;
      ambient.r = environment.ambient().r();
      ambient.g = environment.ambient().g();
      ambient.b = environment.ambient().b();
      ambient.a = 1.0f;
      // Packed as alpha, red, green, blue: the colour (1, 0.5, 0) gives 0xFFFF8000.
      m_AmbientColor = (ColorComponentToByte(ambient.a) << 24) | (ColorComponentToByte(ambient.r) << 16) |
                       (ColorComponentToByte(ambient.g) << 8) | ColorComponentToByte(ambient.b);
    }
  }

  // Lights are created before the geometry because each object is checked below against the lights
  // that exclude it. Only lights of this load are considered.
  std::vector<Light*> loadLights;
  for (const ScenePack::Light& record : pack->light()) {
    const std::string& name = record.object().name();
    NotifyObjectLoading(name, true);
    auto* light = new Light(record);
    local.emplace(light->GetName(), light);
    loadLights.push_back(light);
    NotifyObjectLoading(name, false);
    Progress();
  }

  for (const ScenePack::GeomObject& record : pack->geomobject()) {
    const std::string& name = record.object().name();
    NotifyObjectLoading(name, true);
    GeomObject* object = GeomObject::LoadFromPack(record, this);
    local.emplace(object->GetName(), object);
    NotifyObjectLoading(name, false);
    if (ambient.hasColor && !ambient.IsExcluded(object->GetName())) object->SetAmbient(m_AmbientColor);
    for (Light* light : loadLights)
      if (light->IsObjectExcluded(object->GetName())) object->AddExcludingLight(light);
    Progress();
  }

  for (const ScenePack::Camera& record : pack->camera()) {
    const std::string& name = record.object().name();
    NotifyObjectLoading(name, true);
    auto* camera = new Camera(record);
    local.emplace(camera->GetName(), camera);
    NotifyObjectLoading(name, false);
    Progress();
    // The first camera loaded becomes the current one, and later loads do not replace it while it
    // is set.
    if (!m_pCurrentCamera) m_pCurrentCamera = camera;
  }

  // From here on the scene owns every object of the table.
  localGuard.table = nullptr;
  // Linking waits until everything exists, so an object may name a parent that was created after
  // it. A parent from this load is preferred over one of the same name already in the scene.
  for (auto& [name, object] : local) {
    Object* parent = nullptr;
    auto candidate = local.find(object->GetParentName());
    if (candidate != local.end())
      parent = candidate->second;
    else
      parent = FindObject(object->GetParentName());
    // A parent inside the object's own subtree would close a loop.
    for (Object* p = parent; p; p = p->GetParent()) {
      // If A names B and B names A, A is linked under B first. For B the walk then goes from A up
      // to B itself, so B goes under the root. An object that names itself is caught at the first
      // step.
      if (p == object) {
        LogPrintf(g_Log, "ERROR: object \"%s\" cannot hang under \"%s\": it would be its own ancestor\n",
                  object->GetName().c_str(), object->GetParentName().c_str());
        parent = nullptr;
        break;
      }
    }
    if (!parent) parent = m_pRoot;
    if (object->GetParent()) object->GetParent()->RemoveChild(object);
    // Must come before AddObject, which hangs objects without a parent under the root.
    parent->AddChild(object);
    AddObject(object);
    // When the name is already taken, AddObject refuses the object. It stays in the tree but has
    // no entry in the tables, so it is noted here for the destructor to delete.
    if (FindObject(object->GetName()) != object) m_UnregisteredObjects.push_back(object);
  }
  pack.reset();

  // Runs once, after the last link is made, so that parents and children are updated from the
  // finished tree.
  m_pRoot->UpdateTree();
}

// On success the scene becomes the owner. A null or an object whose name is already taken is not
// registered and stays the caller's to delete. The type decides the rest: 0 is geometry, 1 a
// light, and others are only entered by name.
void Scene::AddObject(Object* object) {
  if (!object) return;
  const std::string& name = object->GetName();
  if (m_Objects.count(name)) {
    LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
    return;
  }
  m_Objects[name] = object;
  // The two prefixes exclude each other, since "bb2_" does not begin with "bb_". Only the second
  // also clears the upright setting.
  if (name.compare(0, 3, "bb_") == 0) object->SetBillboard(true);
  if (name.compare(0, 4, "bb2_") == 0) {
    object->SetBillboard(true);
    object->ClearUpright();
  }
  if (!object->GetParent()) m_pRoot->AddChild(object);
  if (object->GetType() == 0) {
    auto* geom = static_cast<GeomObject*>(object);
    uint32_t count = geom->GetPartCount();
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i) {
        m_RenderQueue.push_back(geom->GetPart(i));
        if (Mesh* mesh = geom->GetMesh(i)) mesh->SetOccluderCuller(m_pOccluderCuller);
      }
      // The word may stand anywhere in the name but must match in case. Such an object is given to
      // the culler and hidden, so it serves to cover others and is not seen itself.
      if (name.find("Occluder") != std::string::npos) {
        m_pOccluderCuller->AddOccluder(geom);
        geom->ClearOcclusionTest();
        geom->SetVisible(false, false);
      }
    }
  } else if (object->GetType() == 1) {
    auto* light = static_cast<Light*>(object);
    light->SetDevice(m_pDevice);
    light->Enable();
    m_pLightBinder->AddLight(light, true);
    // Kept beside the binder so that SetLightList can move the lights to a new binder and all of
    // them can be switched together.
    m_Lights.push_back(light);
  }
}

// Does not delete the object or unlink it from its parent; both are left to the caller.
void Scene::RemoveObject(Object* object) {
  if (!object) return;
  for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it) {
    // Compares pointers and not names, because an object that lost a name clash must not remove
    // the one registered under that name.
    if (it->second != object) continue;
    m_Objects.erase(it);
    break;
  }
  if (object->GetType() != 0) return;
  auto* geom = static_cast<GeomObject*>(object);
  for (uint32_t i = 0; i < geom->GetPartCount(); ++i) {
    RenderQueueObjectPart* part = geom->GetPart(i);
    // The queue holds bare pointers, so each part has to leave it before the object can be
    // deleted.
    auto found = std::find(m_RenderQueue.begin(), m_RenderQueue.end(), part);
    if (found != m_RenderQueue.end()) m_RenderQueue.erase(found);
  }
}

// ---- Lookups ----

Object* Scene::FindObject(const std::string& name, int kind) const {
  auto it = m_Objects.find(name);
  if (it == m_Objects.end() || !it->second) return nullptr;
  // Kind 3 accepts every type. Any other kind must equal the object's type, and this check is what
  // makes the casts in the typed lookups below valid.
  if (kind == 3 || it->second->GetType() == kind) return it->second;
  return nullptr;
}

GeomObject* Scene::FindGeomObject(const std::string& name) const {
  return static_cast<GeomObject*>(FindObject(name, 0));
}

Light* Scene::FindLight(const std::string& name) const { return static_cast<Light*>(FindObject(name, 1)); }

Camera* Scene::FindCamera(const std::string& name) const { return static_cast<Camera*>(FindObject(name, 2)); }

Material* Scene::FindMaterial(const std::string& name) const {
  auto it = m_Materials.find(name);
  return it == m_Materials.end() ? nullptr : it->second;
}

Material* Scene::GetMaterialByIndex(int index) const {
  if (index < 0 || index >= (int)m_Materials.size()) return nullptr;
  auto it = m_Materials.begin();
  // Walks the table from its start, so the cost grows with the index. An index may mean another
  // material once the table changes.
  std::advance(it, index);
  return it->second;
}

// The callback must not remove the object it is given, since that would invalidate the loop's
// position in the table.
void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback) {
  auto re = Compile(pattern);
  for (auto& [name, object] : m_Objects)
    if (MatchesWhole(re.get(), name)) callback(object);
}

void Scene::ForEachObjectWithData(const std::string& pattern, const std::function<void(Object*, void*)>& callback,
                                  void* data) {
  auto re = Compile(pattern);
  for (auto& [name, object] : m_Objects)
    if (MatchesWhole(re.get(), name)) callback(object, data);
}

void Scene::ForEachMaterial(const std::string& pattern, void (*function)(Material*)) {
  auto re = Compile(pattern);
  for (auto& [name, material] : m_Materials)
    if (MatchesWhole(re.get(), name)) function(material);
}

void Scene::ForEachMaterial(const std::string& pattern, void (*function)(Material*, void*), void* data) {
  auto re = Compile(pattern);
  for (auto& [name, material] : m_Materials)
    if (MatchesWhole(re.get(), name)) function(material, data);
}

// Setting the same pattern again replaces its hook. The hook must hold a function, because calling
// an empty one throws.
void Scene::SetLoadingHook(const std::string& pattern, std::function<void(bool)> hook) {
  m_LoadingHooks[pattern] = std::move(hook);
}

void Scene::NotifyObjectLoading(const std::string& itemName, bool before) {
  // Every matching hook is called, with true before the object is created and false after.
  // Patterns are compiled for each notice, so an invalid one is logged each time.
  for (auto& [pattern, hook] : m_LoadingHooks) {
    auto re = Compile(pattern);
    if (MatchesWhole(re.get(), itemName)) hook(before);
  }
}

bool Scene::MatchesMeshPattern(const std::string& name) const {
  for (const std::string& pattern : m_MeshPatterns) {
    auto re = Compile(pattern);
    if (MatchesWhole(re.get(), name)) return true;
  }
  return false;
}

// ---- Lights ----

void Scene::SetLightList(SceneLights* lights) {
  // The caller keeps ownership of the new list, which must not be null and must outlive its use
  // here. All known lights are added first and numbered once at the end.
  if (m_OwnsLightBinder) delete m_pLightBinder;
  m_OwnsLightBinder = false;
  m_pLightBinder = lights;
  for (Light* light : m_Lights) m_pLightBinder->AddLight(light, false);
  m_pLightBinder->Renumber();
}

void Scene::EnableAllLights() {
  for (Light* light : m_Lights) light->Enable();
  m_pLightBinder->Renumber();
}

void Scene::DisableAllLights() {
  for (Light* light : m_Lights) light->Disable();
  m_pLightBinder->Renumber();
}

// ---- Octree and occluders ----

void Scene::BuildOctree(int type, int depth) { m_pOctree->Build(type, depth); }
void Scene::CullOctree() { m_pOctree->Cull(); }
void Scene::SetOctreeEnabled(bool enabled) { m_pOctree->SetEnabled(enabled); }
int Scene::CountOctreeCulled() { return m_pOctree->CountCulled(); }
void Scene::AddExcludedStaticObject(const std::string& name) { m_pOctree->AddExcludedStaticObject(name); }
void Scene::AddExcludedStaticObjectPtr(GeomObject* object) { m_pOctree->AddExcludedStaticObjectPtr(object); }
void Scene::RemoveFromOctree(GeomObject* object) { m_pOctree->RemoveObject(object); }
void Scene::RemoveFromOctree(Object* object) { m_pOctree->RemoveObject(object); }
void Scene::DumpStaticObjects() { m_pOctree->DumpStaticObjects(); }
void Scene::DebugDrawOctree() { m_pOctree->DebugDraw(); }
void Scene::EnableOccluders() { m_pOccluderCuller->Enable(); }
void Scene::DisableOccluders() { m_pOccluderCuller->Disable(); }

// ---- Texture cache ----

IDirect3DBaseTexture9* Scene::FindCachedTexture(const std::string& name, int kind) const {
  // The key joins name and kind, so one file can be cached in several forms. The pointer is
  // returned without adding a reference.
  auto it = m_TextureCache.find(TextureKey(name, kind));
  return it == m_TextureCache.end() ? nullptr : it->second;
}

// Takes over the caller's reference. A texture replaced by another is released, while storing the
// same one again leaves its count alone.
void Scene::CacheTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture) {
  IDirect3DBaseTexture9*& slot = m_TextureCache[TextureKey(name, kind)];
  // The cache holds the only reference to each texture in it.
  if (slot && slot != texture) slot->Release();
  slot = texture;
}
