// Occluder volumes.

#include "Scene/OccluderCuller.h"

#include <cstring>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

// Finds boxes that lie completely behind flat rectangles as seen from the camera. Rectangles are
// stored in object space; Cull moves those in view to world space and gives each a front plane and
// four side planes through the eye. The planes face outwards, so a point is inside when no plane
// gives a positive distance. IsHidden reads the volumes of the last Cull, which therefore has to
// run again after the camera or an occluder moves.
OccluderCuller::OccluderCuller() = default;

void OccluderCuller::AddOccluder(GeomObject* object) {
  Mesh* mesh = object ? object->GetMesh(0) : nullptr;
  if (!mesh) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXVECTOR3 lo, hi;
  mesh->ComputeBoundsMin(&lo, identity);
  mesh->ComputeBoundsMax(&hi, identity);
  Occluder record;
  // The corners run round the edge in order, which the side planes rely on. They form a flat
  // rectangle only if lo.z equals hi.z, so the mesh must be flat in z.
  record.corners[0] = D3DXVECTOR3(lo.x, lo.y, lo.z);
  record.corners[1] = D3DXVECTOR3(lo.x, hi.y, hi.z);
  record.corners[2] = D3DXVECTOR3(hi.x, hi.y, hi.z);
  record.corners[3] = D3DXVECTOR3(hi.x, lo.y, hi.z);
  record.object = object;
  std::memset(record.planes, 0, sizeof record.planes);
  m_Occluders.push_back(record);
  m_Enabled = true;
}

void OccluderCuller::Cull(Camera* camera) {
  // Leaving early keeps the old volumes, and IsHidden does not check the switch; callers ask
  // IsActive first.
  if (!m_Enabled || !camera) return;
  m_Volumes.clear();
  m_pCamera = camera;
  m_pFrustumPlanes = g_FrustumPlanes;
  const float* eye = camera->Object::GetWorldPosition();
  m_CameraPosition = D3DXVECTOR3(eye[0], eye[1], eye[2]);
  const D3DXVECTOR3& c = m_CameraPosition;
  for (const Occluder& o : m_Occluders) {
    Occluder v;
    for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&v.corners[i], &o.corners[i], &o.object->m_WorldMatrix);
    const D3DXVECTOR3 *w0 = &v.corners[0], *w1 = &v.corners[1], *w2 = &v.corners[2], *w3 = &v.corners[3];
    bool outside = false;
    for (int p = 0; p < 6 && !outside; ++p) {
      bool any = false;
      for (const D3DXVECTOR3& w : v.corners)
        if (D3DXPlaneDotCoord(&m_pFrustumPlanes[p], &w) > 0) any = true;
      outside = !any;
    }
    if (outside) continue;
    D3DXPLANE facing;
    D3DXPlaneFromPoints(&facing, w0, w3, w1);
    float s = D3DXPlaneDotCoord(&facing, &c);
    // The sign tells which side the eye is on. The winding is reversed to match, so the planes
    // face outwards from either side.
    if (s <= 0) {
      D3DXPlaneFromPoints(&v.planes[0], w0, w1, w3);
      D3DXPlaneFromPoints(&v.planes[1], &c, w2, w3);
      D3DXPlaneFromPoints(&v.planes[2], &c, w0, w1);
      D3DXPlaneFromPoints(&v.planes[3], &c, w1, w2);
      D3DXPlaneFromPoints(&v.planes[4], &c, w3, w0);
    } else {
      D3DXPlaneFromPoints(&v.planes[0], w0, w3, w1);
      D3DXPlaneFromPoints(&v.planes[1], &c, w1, w0);
      D3DXPlaneFromPoints(&v.planes[2], &c, w3, w2);
      D3DXPlaneFromPoints(&v.planes[3], &c, w2, w1);
      D3DXPlaneFromPoints(&v.planes[4], &c, w0, w3);
    }
    v.object = o.object;
    m_Volumes.push_back(v);
  }
}

bool OccluderCuller::IsHidden(const D3DXVECTOR3* corners, int count) const {
  for (const Occluder& v : m_Volumes) {
    bool inside = true;
    for (int i = 0; i < count && inside; ++i)
      for (const D3DXPLANE& plane : v.planes)
        if (D3DXPlaneDotCoord(&plane, &corners[i]) > 0) {
          inside = false;
          break;
        }
    if (inside) return true;
  }
  return false;
}
