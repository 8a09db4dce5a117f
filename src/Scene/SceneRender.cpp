// The scene's per-frame pass: camera pointers, hierarchy, camera, culling,
// lights, the sorted render queue; and the two screen helpers.
#include <algorithm>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/OccluderCuller.h"
#include "Scene/Octree.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"

namespace {

// Hands one camera to all four setters, so that they agree within a pass. Both passes call it
// before UpdateTree, so code that reads the camera during that walk already gets the current one.
void PublishCamera(Camera* camera) {
  SetBillboardCamera(camera);
  SetNoiseCamera(camera);
  SetProjectorCamera(camera);
  SetCurrentCamera(camera);
}

}  // namespace

// Works without a current camera: the camera and occluder steps are skipped, while the tree,
// octree, lights and queue still run. The root, octree and light binder must exist.
void Scene::Render() {
  if (m_pCurrentCamera) PublishCamera(m_pCurrentCamera);
  m_pRoot->UpdateTree();
  if (m_pCurrentCamera) m_pCurrentCamera->Apply(m_pDevice);
  m_pOctree->Cull();
  if (m_pCurrentCamera) m_pOccluderCuller->Cull(m_pCurrentCamera);
  m_pLightBinder->BindToDevice();
  // The sort reads these keys, so every part computes its key for this frame before sorting
  // starts.
  for (RenderQueueObjectPart* part : m_RenderQueue) part->ComputeSortKey();
  SortRenderQueue(m_RenderQueue, m_SortScratch);
  for (RenderQueueObjectPart* part : m_RenderQueue) part->Render();
}

// Unlike Render, this publishes the camera even when it is null, and culls the octree only when
// there is a camera.
void Scene::PrepareRender() {
  PublishCamera(m_pCurrentCamera);
  m_pRoot->UpdateTree();
  if (m_pCurrentCamera) {
    m_pCurrentCamera->Apply(m_pDevice);
    m_pOctree->Cull();
  }
  m_pLightBinder->BindToDevice();
  if (m_pCurrentCamera) m_pOccluderCuller->Cull(m_pCurrentCamera);
}

int ProjectToScreen(IDirect3DDevice9* device, const D3DXMATRIX& world, ScreenPoint* out) {
  D3DVIEWPORT9 viewport{};
  if (device) device->GetViewport(&viewport);
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, manager.GetTransform(D3DTS_VIEW), manager.GetTransform(D3DTS_PROJECTION));
  const float x = world._41, y = world._42, z = world._43;
  // Dot product of the row vector (x, y, z, 1) with column c of view times projection; column 3
  // gives w.
  auto Column = [&](int c) { return x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c]; };
  const float w = Column(3);
  const float r = 1.0f / w;
  const float halfWidth = (float)(viewport.Width / 2), halfHeight = (float)(viewport.Height / 2);
  out->x = (Column(0) * r + 1.0f) * halfWidth + (float)viewport.X;
  // Y is flipped because clip space points up and the screen points down. With an 800x600 viewport
  // at the origin, 0.5 on both axes after the divide gives x = 1.5 * 400 = 600 and y = 0.5 * 300 =
  // 150.
  out->y = (1.0f - Column(1) * r) * halfHeight + (float)viewport.Y;
  out->depth = std::min(Column(2) * r, viewport.MaxZ);
  out->rhw = r;
  return 0;
}

bool IsOnScreen(IDirect3DDevice9* device, const ScreenPoint& point) {
  D3DVIEWPORT9 viewport{};
  if (!device || FAILED(device->GetViewport(&viewport))) return false;
  // The left and top edges count as inside, the right and bottom ones do not: with X 0 and Width
  // 800, 0 passes and 800 fails.
  if (point.x < (float)viewport.X || point.x >= (float)(viewport.X + viewport.Width)) return false;
  if (point.y < (float)viewport.Y || point.y >= (float)(viewport.Y + viewport.Height)) return false;
  const float d = point.depth * point.rhw;
  if (d < viewport.MinZ || d > viewport.MaxZ) return false;
  return true;
}

void Scene::UseControlledCamera() { m_pCurrentCamera = CControlledCamera::GetInstance(m_pCurrentCamera); }
