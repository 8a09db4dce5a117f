// Bounds, screen rectangle, picking, overlay counts and the debug display of
// geometry objects.
#include <algorithm>
#include <cmath>

#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/Frustum.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"

namespace {

// Measures geometry objects: boxes in local and world space, the rectangle covered on screen, ray
// hits, and the debug lines and labels. The box queries gather their result from the meshes on
// every call, while the debug box uses the corners stored in the object. The screen rectangle, the
// pick by screen position and the labels read the viewport of the shared device, so their results
// depend on its state at the time of the call. A box minimum starts at kMax and a maximum at
// -kMax, so the first mesh replaces both.
constexpr float kMax = 3.4028235e38f;
float g_DebugAxisLength = 30.0f;

// The eight corners of a box, in the mesh's corner order.
void BoxCorners(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, D3DXVECTOR3* c) {
  // c[0] and c[1] are opposite corners. kEdges refers to corners by these indices, so the order
  // here and that table must change together.
  c[0] = mn;
  c[1] = mx;
  c[2] = D3DXVECTOR3(mn.x, mn.y, mx.z);
  c[3] = D3DXVECTOR3(mn.x, mx.y, mx.z);
  c[4] = D3DXVECTOR3(mx.x, mn.y, mx.z);
  c[5] = D3DXVECTOR3(mx.x, mn.y, mn.z);
  c[6] = D3DXVECTOR3(mx.x, mx.y, mn.z);
  c[7] = D3DXVECTOR3(mn.x, mx.y, mn.z);
}

// The twelve edges between those corners, each listed once.
constexpr int kEdges[12][2] = {{0, 2}, {0, 5}, {0, 7}, {1, 3}, {1, 4}, {1, 6},
                               {2, 3}, {2, 4}, {3, 7}, {4, 5}, {5, 6}, {6, 7}};

// The sign tells the side of the plane. The value is a true distance only when (a, b, c) has unit
// length.
float PlaneValue(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

}  // namespace

void SetDebugAxisLength(float length) { g_DebugAxisLength = length; }

// Only a negative value rejects, so a point lying exactly on a plane counts as inside.
bool IsPointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& point) {
  for (int i = 0; i < 6; ++i)
    if (PlaneValue(planes[i], point) < 0.0f) return false;
  return true;
}

int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point) {
  float v = PlaneValue(plane, point);
  return v < 0.0f ? -1 : (v > 0.0f ? 1 : 0);
}

// The identity matrix keeps the result in the object's own space. Without meshes the start value
// kMax comes back, which callers can recognise as an empty box because the minimum then exceeds
// the maximum.
D3DXVECTOR3 GeomObject::GetLocalBoundsMin() {
  D3DXVECTOR3 out(kMax, kMax, kMax), b;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (auto& mesh : m_Meshes) {
    mesh->ComputeBoundsMin(&b, identity);
    D3DXVec3Minimize(&out, &out, &b);
  }
  return out;
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() {
  D3DXVECTOR3 out(-kMax, -kMax, -kMax), b;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (auto& mesh : m_Meshes) {
    mesh->ComputeBoundsMax(&b, identity);
    D3DXVec3Maximize(&out, &out, &b);
  }
  return out;
}

// Gathers both corners afresh, passing over the meshes twice. The result has meaning only when the
// object has at least one mesh.
D3DXVECTOR3 GeomObject::GetSize() { return GetLocalBoundsMax() - GetLocalBoundsMin(); }

D3DXVECTOR3* GeomObject::GetWorldBoundsMin(D3DXVECTOR3* out, bool recursive) {
  *out = D3DXVECTOR3(kMax, kMax, kMax);
  D3DXVECTOR3 b;
  for (auto& mesh : m_Meshes) {
    mesh->ComputeBoundsMin(&b, m_WorldMatrix);
    D3DXVec3Minimize(out, out, &b);
  }
  if (recursive) {
    for (Object* child : m_Children) {
      // Type 0 is what GeomObject reports, and the cast below relies on it. A child of another
      // type is skipped together with everything beneath it.
      if (child->GetType() != 0) continue;
      static_cast<GeomObject*>(child)->GetWorldBoundsMin(&b, true);
      D3DXVec3Minimize(out, out, &b);
    }
  }
  return out;
}

D3DXVECTOR3* GeomObject::GetWorldBoundsMax(D3DXVECTOR3* out, bool recursive) {
  *out = D3DXVECTOR3(-kMax, -kMax, -kMax);
  D3DXVECTOR3 b;
  for (auto& mesh : m_Meshes) {
    mesh->ComputeBoundsMax(&b, m_WorldMatrix);
    D3DXVec3Maximize(out, out, &b);
  }
  if (recursive) {
    for (Object* child : m_Children) {
      if (child->GetType() != 0) continue;
      static_cast<GeomObject*>(child)->GetWorldBoundsMax(&b, true);
      D3DXVec3Maximize(out, out, &b);
    }
  }
  return out;
}

// Corners inside the frustum are projected directly; if some are outside, the edges leading to
// them are cut at the frustum sides and the cuts are added. When all eight corners are outside,
// nothing is added and minX stays above maxX, so callers should test for that before using the
// rectangle.
void GeomObject::GetScreenBounds(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) {
  *minX = *minY = kMax;
  *maxX = *maxY = 1.1754944e-38f;
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &camera->m_View, &camera->m_Projection);
  D3DVIEWPORT9 viewport{};
  if (IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice()) device->GetViewport(&viewport);
  D3DXPLANE planes[6];
  ExtractFrustumPlanes(planes, vp);
  D3DXVECTOR3 mn, mx, corners[8];
  GetWorldBoundsMin(&mn, false);
  GetWorldBoundsMax(&mx, false);
  BoxCorners(mn, mx, corners);
  auto Grow = [&](const D3DXVECTOR3& p, bool clamp) {
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &p, &vp);
    float sx = (h.x / h.w * 0.5f + 0.5f) * (float)viewport.Width;
    float sy = (0.5f - h.y / h.w * 0.5f) * (float)viewport.Height;
    if (clamp) {
      sx = std::clamp(sx, (float)viewport.X, (float)(viewport.X + viewport.Width));
      sy = std::clamp(sy, (float)viewport.Y, (float)(viewport.Y + viewport.Height));
    }
    *minX = std::min(*minX, sx);
    *minY = std::min(*minY, sy);
    *maxX = std::max(*maxX, sx);
    *maxY = std::max(*maxY, sy);
  };
  bool outside[8];
  bool anyOutside = false;
  for (int i = 0; i < 8; ++i) {
    outside[i] = false;
    for (int k = 0; k < 6; ++k)
      if (PlaneValue(planes[k], corners[i]) < 0.0f) outside[i] = true;
    if (outside[i])
      anyOutside = true;
    else
      Grow(corners[i], false);
  }
  if (!anyOutside) return;
  for (const auto& edge : kEdges) {
    // An edge with two inside corners is already covered by those corners and its tests here
    // cannot enlarge the rectangle beyond them; an edge with none is not cut.
    if (!outside[edge[0]] && !outside[edge[1]]) continue;
    const D3DXVECTOR3& p = corners[edge[0]];
    const D3DXVECTOR3& q = corners[edge[1]];
    for (int k = 0; k < 4; ++k) {
      const D3DXPLANE& plane = planes[k];
      D3DXVECTOR3 pq = p - q;
      float den = pq.x * plane.a + pq.y * plane.b + pq.z * plane.c;
      // The edge runs almost parallel to the plane, so the division below would give no usable
      // crossing.
      if (std::fabs(den) <= 1.1920929e-7f) continue;
      // Fraction of the way from p to q at which the plane value reaches zero. With values 3 at p
      // and -1 at q, den is 4 and s is 0.75, and 3 - 4 * 0.75 = 0.
      float s = PlaneValue(plane, p) / den;
      if (s < 0.0f || s > 1.0f) continue;
      D3DXVECTOR3 hit = p - pq * s;
      // Each plane is tested alone and extends without limit, so a crossing may lie beyond another
      // side of the view; clamping brings it back to the viewport. Crossings not on the positive
      // side of planes[4] are dropped before the divide by w.
      if (PlaneValue(planes[4], hit) > 0.0f) Grow(hit, true);
    }
  }
}

// Tests all meshes and keeps the hit closest to origin; on a tie the earlier mesh wins. Distance
// is measured between points, so the length of direction does not affect the comparison. outPoint
// is written only when something is hit.
bool GeomObject::FindNearestHit(D3DXVECTOR3* outPoint, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  bool found = false;
  float best = kMax;
  for (auto& mesh : m_Meshes) {
    D3DXVECTOR3 hit;
    uint32_t triangle = 0;
    if (!mesh->Pick(&hit, &triangle, origin, direction, m_WorldMatrix)) continue;
    D3DXVECTOR3 d = hit - origin;
    float distance = D3DXVec3Length(&d);
    if (!found || distance < best) {
      best = distance;
      *outPoint = hit;
      found = true;
    }
  }
  return found;
}

uint32_t GeomObject::GetVertexCount() {
  uint32_t total = 0;
  for (auto& mesh : m_Meshes) total += (uint16_t)mesh->GetVertexCount();
  return total;
}

uint32_t GeomObject::GetTriangleCount() {
  uint32_t total = 0;
  for (auto& mesh : m_Meshes) total += (mesh->GetTriangleCount() * 3u) / 3u;
  return total;
}

// Returns at the first mesh hit in list order, which need not be the nearest one; FindNearestHit
// compares them all. On a miss outDistance is left untouched.
bool GeomObject::PickDistance(int x, int y, float* outDistance) {
  CDeviceStateManager& manager = CDeviceStateManager::GetInstance();
  D3DXMATRIX view = *manager.GetTransform(D3DTS_VIEW), vp, inverse, inverseView;
  D3DXMatrixMultiply(&vp, &view, manager.GetTransform(D3DTS_PROJECTION));
  D3DVIEWPORT9 viewport{};
  if (IDirect3DDevice9* device = manager.GetDevice()) device->GetViewport(&viewport);
  if (!viewport.Width || !viewport.Height) return false;
  if (!D3DXMatrixInverse(&inverse, nullptr, &vp) || !D3DXMatrixInverse(&inverseView, nullptr, &view)) return false;
  // Maps pixels to -1..1 with y pointing up: x = 400 in a viewport 800 wide gives 0. Depth 2 lies
  // past the far plane's 1; under a usual perspective projection it unprojects to a point behind
  // the eye. With near 1 and far 1000 that is a view depth of about -1.
  D3DXVECTOR3 screen(2.0f * (float)x / (float)viewport.Width - 1.0f, 1.0f - 2.0f * (float)y / (float)viewport.Height,
                     2.0f);
  D3DXVECTOR3 far, eye, zero(0, 0, 0);
  D3DXVec3TransformCoord(&far, &screen, &inverse);
  D3DXVec3TransformCoord(&eye, &zero, &inverseView);
  D3DXVECTOR3 d = far - eye;
  for (auto& mesh : m_Meshes) {
    if (mesh->IsCullingEnabled() && !mesh->IsInFrustum(false)) continue;
    D3DXVECTOR3 hit;
    uint32_t triangle = 0;
    // d points from the eye to that point behind it, so -d is the direction into the scene.
    if (!mesh->Pick(&hit, &triangle, eye, -d, m_WorldMatrix)) continue;
    if (outDistance) {
      D3DXVECTOR3 he = hit - eye;
      // A hit in front of the eye lies against d, which makes the dot product negative and the
      // reported distance positive.
      float s = D3DXVec3Dot(&he, &d) >= 0.0f ? -1.0f : 1.0f;
      *outDistance = D3DXVec3Length(&he) * s;
    }
    return true;
  }
  return false;
}

void GeomObject::DrawDebugBounds(uint32_t partIndex) {
  CDebugInfo& debug = CDebugInfo::GetInstance();
  if ((m_DebugFlags & 0x20) && partIndex < m_Meshes.size()) {
    if (IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice())
      m_Meshes[partIndex]->DrawDebugVectors(device);
  }
  const float* wp = GetWorldPosition();
  D3DXVECTOR3 p(wp[0], wp[1], wp[2]);
  if (m_DebugFlags & 0x01) {
    const D3DXCOLOR colors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    for (int k = 0; k < 3; ++k) {
      D3DXVECTOR3 axis(m_WorldMatrix.m[k][0], m_WorldMatrix.m[k][1], m_WorldMatrix.m[k][2]), unit;
      // Normalising removes the object's scale, so the three lines have the same length whatever
      // the scaling.
      D3DXVec3Normalize(&unit, &axis);
      debug.AddLine(p, p + g_DebugAxisLength * unit, colors[k]);
    }
  }
  // Limited to part 0 so that an object with several parts gets its name once.
  if ((m_DebugFlags & 0x18) && partIndex == 0) {
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice()) device->GetViewport(&viewport);
    D3DXVECTOR3 s = DXUtil::ProjectToScreen(p);
    int x = (int)s.x, y = (int)s.y;
    const int width = (int)viewport.Width, height = (int)viewport.Height;
    if (x >= 0 && x < width && y >= 0 && y < height && s.z > 0) {
      if (m_DebugFlags & 0x08) debug.AddText((uint32_t)x, (uint32_t)y, m_Name.c_str(), D3DXCOLOR(1, 1, 1, 1), false);
    } else if ((m_DebugFlags & 0x10) && s.z > 0) {
      // The position is off the viewport, so the name is moved to the nearest border. In a width
      // of 800, x = 780 with a text 50 wide would reach 830, so alignX becomes 1.
      x = x > width ? width : std::max(x, 0);
      y = y > height ? height : std::max(y, 0);
      float alignX = x + debug.GetTextWidth(m_Name.c_str()) > width ? 1.0f : 0.0f;
      float alignY = y + (int)debug.GetLineHeight() > height ? 1.0f : 0.0f;
      debug.AddTextAligned((uint32_t)x, (uint32_t)y, alignX, alignY, m_Name.c_str(), D3DXCOLOR(1, 0.7f, 0.7f, 1),
                           false);
    }
  }
  if (m_DebugFlags & 0x02) {
    D3DXVECTOR3 corners[8];
    BoxCorners(m_LocalBoundsMin, m_LocalBoundsMax, corners);
    // Transforming the corners, not rebuilding a box around them, makes the drawn box turn with
    // the object.
    for (D3DXVECTOR3& c : corners) D3DXVec3TransformCoord(&c, &c, &m_WorldMatrix);
    for (const auto& edge : kEdges) debug.AddLine(corners[edge[0]], corners[edge[1]], D3DXCOLOR(1, 1, 1, 1));
  }
}
