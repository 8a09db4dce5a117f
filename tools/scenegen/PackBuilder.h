// Fills a ScenePack::Scene: images, materials, objects with their keys and
// mesh parts, lights and cameras, and checks the names it is given.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Image.h"
#include "Scene.pb.h"

namespace scenegen {

// Inconsistent scene data: the tool stops with the message.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MapDesc {
  std::string type;  // "Diffuse", "Alpha", "Environment", "Light", "Bump", ...
  std::vector<std::string> textures;
  int channel = 0;
  int addressModes = 0;  // wrap in U and V when 0
};

struct MaterialDesc {
  std::string name;
  Color diffuse{1, 1, 1}, ambient{1, 1, 1}, specular{0, 0, 0}, emissive{0, 0, 0};
  float alpha = 1.0f;
  float power = 0;
  bool twoSided = false;
  int alphaRef = 0;
  std::vector<MapDesc> maps;
};

struct Part {
  std::string material;
  MeshBuilder mesh;
  bool secondUv = false;  // vertex format 0x212 with the light-map set
};

// Key times on the 30-per-second grid: round(k * 1000 / 30).
int FrameTime(int k);

class PackBuilder {
 public:
  PackBuilder();

  void AddTexture(const std::string& name, const Image& image, int quality = 90);
  bool HasTexture(const std::string& name) const { return textures_.count(name) != 0; }
  void AddMaterial(const MaterialDesc& m);
  bool HasMaterial(const std::string& name) const { return materials_.count(name) != 0; }

  // An object with one key (its local matrix) or a keyframe animation
  // (times from FrameTime unless given). Parts may be empty (a dummy).
  ScenePack::GeomObject& AddObject(const std::string& name, const std::string& parent, const Mat4& local,
                                   std::vector<Part> parts = {});
  ScenePack::GeomObject& AddAnimated(const std::string& name, const std::string& parent, const std::vector<Mat4>& keys,
                                     const std::vector<int>& times, std::vector<Part> parts = {});
  // Cameras look down their local -Z with +Y up; vertical field of view in degrees.
  void AddCamera(const std::string& name, const std::vector<Mat4>& keys, const std::vector<int>& times, float fovDeg);
  void AddPointLight(const std::string& name, const Vec3& pos, const Color& color, float range, float attenLinear);
  void SetAmbient(const Color& c);

  // World matrix of an object added before (first key, parents included).
  Mat4 World(const std::string& name) const;
  bool HasObject(const std::string& name) const { return locals_.count(name) != 0; }

  const ScenePack::Scene& Scene() const { return scene_; }
  size_t TriangleCount(const std::string& prefix) const;

 private:
  void CheckName(const std::string& name);
  void WriteParts(ScenePack::GeomObject& g, const std::string& objectName, std::vector<Part>& parts);

  ScenePack::Scene scene_;
  std::set<std::string> textures_, materials_, names_;
  std::map<std::string, std::pair<std::string, Mat4>> locals_;  // name -> (parent, first local matrix)
  std::map<std::string, size_t> triangles_;
  std::map<std::string, std::pair<int, int>> sizes_;
};

// Builds "<vertex bytes>" for the formats 0x112 / 0x212.
std::string PackVertices(const std::vector<Vertex>& v, bool secondUv);

}  // namespace scenegen
