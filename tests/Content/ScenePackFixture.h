// The generated scene pack read through the player's reader, with the
// object tree and world matrices the content tests measure against.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Scene/Scene.pb.h"

namespace content {

using Matrix = std::array<float, 16>;  // row-major, vectors multiply from the left

struct Vec {
  float x = 0, y = 0, z = 0;
};

Matrix Multiply(const Matrix& a, const Matrix& b);  // a first, then b
Vec Transform(const Matrix& m, const Vec& p);
Vec Row(const Matrix& m, int r);
float Distance(const Vec& a, const Vec& b);

enum class Kind { Dummy, Mesh, Camera, Light, Missing };

class ScenePackFixture {
 public:
  // The pack the build made (parsed once per process); empty on failure.
  static const ScenePackFixture& Get();

  bool Loaded() const { return loaded_; }
  const ScenePack::Scene& Pack() const { return pack_; }

  Kind KindOf(const std::string& name) const;
  const ScenePack::ObjectProperties* Props(const std::string& name) const;
  const ScenePack::GeomObject* Geom(const std::string& name) const;
  const ScenePack::Material* MaterialNamed(const std::string& name) const;
  // Parent name as the scene resolves it ("" for the scene root).
  std::string Parent(const std::string& name) const;
  std::vector<std::string> Children(const std::string& name) const;
  std::vector<std::string> Ancestors(const std::string& name) const;
  // Local matrix of key k (clamped to the last key).
  Matrix Local(const std::string& name, int key = 0) const;
  // World matrix with every object of the chain at key k (clamped per object).
  Matrix World(const std::string& name, int key = 0) const;
  // Every vertex position of an object's first mesh frame, in world space at key 0.
  std::vector<Vec> WorldVertices(const std::string& name) const;
  std::vector<std::string> ObjectNames() const;  // geometry objects, pack order

 private:
  ScenePackFixture();
  bool loaded_ = false;
  ScenePack::Scene pack_;
  std::map<std::string, const ScenePack::ObjectProperties*> props_;
  std::map<std::string, Kind> kinds_;
  std::map<std::string, const ScenePack::GeomObject*> geoms_;
  std::map<std::string, const ScenePack::Material*> materials_;
};

// Size in bytes of one vertex of a flexible vertex format (position,
// normal, diffuse, specular, texture sets), 0 for codes the pack never uses.
int VertexSize(int fvf);

}  // namespace content
