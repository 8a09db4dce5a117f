// Small helpers of the culling, batch and sprite tests: objects made straight
// from pack records (without loading a whole pack), camera placements along
// the y axis, a view set through the state manager, raw vertex bytes.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Scene.pb.h"
#include "SceneHarness.h"
#include "ScenePackBuilder.h"

class Camera;
class GeomObject;
class Scene;

namespace qmviews {

// FVF 0x112: position, normal, one texture set.
struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};
std::string VertexBytes(const std::vector<Vertex>& vertices);
std::string IndexBytes(const std::vector<uint16_t>& indices);

// An occluder-style rectangle: flat in its object's x-y plane (x0..x1 by
// z0..z1 there), turned upright to stand in the world x-z plane at depth y,
// facing -y.
ScenePack::GeomObject* AddUprightRect(qmtest::ScenePackBuilder& builder, const std::string& name, float x0, float x1,
                                      float z0, float z1, float y, const std::string& material);
// A geometry object from the record, registered with the scene (which owns
// it); its world matrix is its rest matrix.
GeomObject* MakeObject(const ScenePack::GeomObject& record, Scene* scene);
// A camera world matrix at `eye` looking along +y (or -y), z up.
D3DXMATRIX LookAlongY(const D3DXVECTOR3& eye, bool backwards = false);
// Places the camera and applies it to the state manager's device.
void Place(Camera& camera, const D3DXVECTOR3& eye, bool backwards = false);
// View and a 60-degree projection through the state manager.
void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up = {0, 0, 1});
// A scene without a pack loaded and a camera looking along +y with its far
// plane at 1000, applied at the origin; objects come from `pack` records.
struct ViewedScene {
  ViewedScene();
  ~ViewedScene();
  // Moves the camera and applies it.
  void Look(const D3DXVECTOR3& eye, bool backwards = false);

  qmscenetest::SceneFixture fixture;
  qmtest::ScenePackBuilder pack;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<Camera> camera;
};

// Where a test writes a picture to be looked at: $QM_TEST_SHOTS when set,
// else the test home.
std::string ShotPath(const std::string& name);
// Writes bytes into a file of the folder.
void WriteFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace qmviews
