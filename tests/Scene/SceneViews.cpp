/*
 * Builds geometry records, objects and camera placements by hand, so that tests can set up a view
 * without loading a pack. Records come from a ScenePackBuilder and become scene objects through
 * MakeObject, while views go to the device through a Camera or the state manager. The device must
 * already be set there, which ViewedScene gets from its fixture member.
 */
#include "SceneViews.h"

#include <cstdio>
#include <cstdlib>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "ScenePackBuilder.h"
#include "TestHome.h"

namespace qmviews {

// Copies the structs as they lie in memory: eight floats, 32 bytes a vertex, in the order the
// vertex format expects.
std::string VertexBytes(const std::vector<Vertex>& vertices) {
  return std::string((const char*)vertices.data(), vertices.size() * sizeof(Vertex));
}

std::string IndexBytes(const std::vector<uint16_t>& indices) {
  return std::string((const char*)indices.data(), indices.size() * 2);
}

ScenePack::GeomObject* AddUprightRect(qmtest::ScenePackBuilder& builder, const std::string& name, float x0, float x1,
                                      float z0, float z1, float y, const std::string& material) {
  ScenePack::GeomObject* record = builder.AddBox(name, {0, 0, 0}, {1, 1, 1}, material);
  // Only the box's frame and matrix records are reused; its mesh makes way for the rectangle.
  record->mutable_meshframe(0)->clear_mesh();
  std::vector<Vertex> v = {{x0, z0, 0, 0, 0, 1, 0, 0}, {x1, z0, 0, 0, 0, 1, 1, 0}, {x1, z1, 0, 0, 0, 1, 1, 1},
                           {x0, z1, 0, 0, 0, 1, 0, 1}};
  builder.AddMesh(record, material, 0x112, 4, VertexBytes(v), 6, IndexBytes({0, 1, 2, 0, 2, 3}));
  // Rows: x stays, local y becomes world z, local z becomes world -y.
  const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, y, 0, 1};
  // The corner (x1, z1, 0) lands at (x1, y, z1), and the normal (0, 0, 1) turns to (0, -1, 0). The
  // old values are cleared first because add_values appends.
  ScenePack::Matrix* matrix = record->mutable_object()->mutable_matrixframe(0)->mutable_matrix();
  matrix->clear_values();
  for (float f : m) matrix->add_values(f);
  return record;
}

GeomObject* MakeObject(const ScenePack::GeomObject& record, Scene* scene) {
  auto* g = new GeomObject(record, scene);
  // No load runs its update here, so the world matrix is set by hand; a parent's transform is not
  // included.
  g->m_WorldMatrix = g->m_LocalMatrix;
  scene->AddObject(g);
  return g;
}

// Looking backwards flips the x and z rows together, which keeps the matrix a pure rotation
// without mirroring.
D3DXMATRIX LookAlongY(const D3DXVECTOR3& eye, bool backwards) {
  float s = backwards ? -1.0f : 1.0f;
  // Rows: local x, local y (up: world z), local z (the negated view direction).
  return D3DXMATRIX(s, 0, 0, 0, 0, 0, 1, 0, 0, -s, 0, 0, eye.x, eye.y, eye.z, 1);
}

void Place(Camera& camera, const D3DXVECTOR3& eye, bool backwards) {
  camera.m_LocalMatrix = camera.m_WorldMatrix = LookAlongY(eye, backwards);
  camera.Apply(CDeviceStateManager::GetInstance().GetDevice());
}

void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1.0f, 1.0f, 1000.0f);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetTransform(D3DTS_VIEW, &view);
  sm.SetTransform(D3DTS_PROJECTION, &projection);
}

ViewedScene::ViewedScene() {
  scene = std::make_unique<Scene>(fixture.device());
  camera = std::make_unique<Camera>("Camera01");
  camera->SetFarPlane(1000);
  Look({0, 0, 0});
}

ViewedScene::~ViewedScene() {
  // Both go before the fixture, whose destructor drops the effects, buffers and storage.
  camera.reset();
  scene.reset();
}

void ViewedScene::Look(const D3DXVECTOR3& eye, bool backwards) { Place(*camera, eye, backwards); }

std::string ShotPath(const std::string& name) {
  const char* dir = std::getenv("QM_TEST_SHOTS");
  // An empty variable counts as not set.
  return (dir && *dir ? std::string(dir) : qmtest::HomeDir()) + "/" + name;
}

void WriteFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace qmviews
