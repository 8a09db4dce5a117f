// Builds small scene packs for tests with the protobuf API: boxes and quads
// (FVF 0x112: position, normal, one texture set) with position, parent and
// keyframes, a left-handed perspective camera looking along +Y with Z up,
// lights of the three types, materials with colours only or a Diffuse map
// over a PNG made in memory. The pack is written into the test's home and
// opened through a disk storage put into the main storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Scene.pb.h"

namespace Storage {
class CDiskStorage;
}

namespace qmtest {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

// 16 values row by row (D3DX row-vector convention).
std::vector<float> Translation(float x, float y, float z);
std::vector<float> Identity();
// Scale, then translation.
std::vector<float> ScaleTranslation(float sx, float sy, float sz, float x, float y, float z);

// A PNG of width × height pixels, each 0xAARRGGBB from the callback.
std::vector<uint8_t> MakePng(int width, int height, uint32_t (*pixel)(int x, int y, void* data), void* data);
// A PNG of one colour.
std::vector<uint8_t> MakeSolidPng(int width, int height, uint32_t argb);

class ScenePackBuilder {
 public:
  ScenePackBuilder() = default;

  ScenePack::Scene& Pack() { return m_Pack; }

  // ---- Geometry ----
  // An axis-aligned box of the given half extents around the object's origin,
  // 24 vertices (normals per face) and 12 triangles, one part with material.
  ScenePack::GeomObject* AddBox(const std::string& name, Vec3 position, Vec3 halfSize, const std::string& material,
                                const std::string& parent = std::string());
  // A quad in the object's X-Z plane facing −Y (toward a camera on −Y), two
  // triangles.
  ScenePack::GeomObject* AddQuad(const std::string& name, Vec3 position, float halfWidth, float halfHeight,
                                 const std::string& material, const std::string& parent = std::string());
  // A plain part from raw data.
  ScenePack::Mesh* AddMesh(ScenePack::GeomObject* object, const std::string& material, int fvf, int numVertices,
                           const std::string& vertices, int numIndices, const std::string& indices);
  // Geometry of a box in FVF 0x112 (24 vertices, 36 indices).
  static void BoxGeometry(Vec3 centre, Vec3 halfSize, std::string* vertices, std::string* indices);

  // ---- Objects ----
  // Appends a matrix frame (the first one is the object's rest matrix).
  static void AddKeyframe(ScenePack::ObjectProperties* object, int timeMs, const std::vector<float>& matrix);
  static void SetAnimationRange(ScenePack::ObjectProperties* object, int startMs, int endMs);

  // ---- Camera ----
  // Right-handed, Z up, looking down its local −Z, which points along +Y; the
  // projection is D3DXMatrixPerspectiveFovLH of the values.
  ScenePack::Camera* AddCamera(const std::string& name, Vec3 position, float fovY, float aspect, float nearPlane,
                               float farPlane);
  static std::vector<float> PerspectiveFovLH(float fovY, float aspect, float nearPlane, float farPlane);

  // ---- Lights ----
  ScenePack::Light* AddLight(const std::string& name, ScenePack::Light::Type type, Vec3 position, Rgba diffuse,
                             float range = 1000.0f, const std::vector<std::string>& excluded = {});

  // ---- Materials ----
  // Colours only; emissive-only materials give computable pixels.
  ScenePack::Material* AddMaterial(const std::string& name, Rgba emissive, Rgba diffuse = {0, 0, 0, 1},
                                   Rgba ambient = {0, 0, 0, 1});
  // A material with a Diffuse map over the named texture.
  ScenePack::Material* AddDiffuseMaterial(const std::string& name, const std::string& texture, Rgba emissive = {0, 0, 0, 1},
                                          Rgba diffuse = {1, 1, 1, 1});
  // Embeds image bytes under a name.
  void AddTextureImage(const std::string& name, const std::vector<uint8_t>& bytes);
  void SetAmbient(Rgba ambient, const std::vector<std::string>& excluded = {});

  // ---- Output ----
  std::string Serialize() const { return m_Pack.SerializeAsString(); }
  // Writes the pack into `folder` (default: a new folder below the test home)
  // and returns the folder; the file name is `fileName`.
  std::string Write(const std::string& fileName, const std::string& folder = std::string()) const;

 private:
  ScenePack::Scene m_Pack;
};

// A disk storage over `folder`, put at the end of the main storage's list for
// its lifetime and taken out again when it goes.
class ScopedDiskStorage {
 public:
  explicit ScopedDiskStorage(const std::string& folder);
  ~ScopedDiskStorage();
  ScopedDiskStorage(const ScopedDiskStorage&) = delete;
  ScopedDiskStorage& operator=(const ScopedDiskStorage&) = delete;
  Storage::CDiskStorage* Get() const { return m_pStorage.get(); }

 private:
  std::unique_ptr<Storage::CDiskStorage> m_pStorage;
};

}  // namespace qmtest
