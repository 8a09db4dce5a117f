/*
 * Keeps scene objects in a parent-child tree and carries their transforms, modifiers and debug
 * drawing through it. UpdateTree applies an object's modifiers, then hands its world matrix to
 * each child's UpdateTransform before descending, so a parent must be up to date before its
 * children. The root's own transform has to be updated by the caller. m_Static freezes a world
 * matrix until it is cleared, for a whole subtree by Invalidate. Billboards are turned last,
 * towards one shared camera. Parents, children and modifiers are linked by plain pointers that the
 * destructor does not free.
 */
#include "Scene/Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectModifier.h"
#include "Scene/Scene.pb.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

// Shared by all billboards and not owned. While it is null they keep their ordinary world matrix.
Camera* g_BillboardCamera = nullptr;

void SetBillboardCamera(Camera* camera) { g_BillboardCamera = camera; }

namespace {

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// A matrix whose first three rows are r0, r1, r2 and whose fourth is (0, 0, 0, 1).
D3DXMATRIX FromRows(const D3DXVECTOR3& r0, const D3DXVECTOR3& r1, const D3DXVECTOR3& r2) {
  return D3DXMATRIX(r0.x, r0.y, r0.z, 0, r1.x, r1.y, r1.z, 0, r2.x, r2.y, r2.z, 0, 0, 0, 0, 1);
}

}  // namespace

void LerpMatrix(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float t) {
  const float* pa = &a._11;
  const float* pb = &b._11;
  float* po = &out->_11;
  // Blends each element on its own, so t = 0 gives a and t = 1 gives b. Rotations lose length in
  // between: halfway from the identity to a quarter turn the turned rows are about 0.707 long. out
  // may be a or b, as each element is read before it is written.
  for (int i = 0; i < 16; ++i) po[i] = pa[i] * (1.0f - t) + pb[i] * t;
}

void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation) {
  float s[3];
  // Scale is the length of each column, not row, which fits a rotation followed by scaling along
  // the axes. The lengths are never negative, so a mirroring stays in the rotation part.
  for (int k = 0; k < 3; ++k) s[k] = std::sqrt(m.m[0][k] * m.m[0][k] + m.m[1][k] * m.m[1][k] + m.m[2][k] * m.m[2][k]);
  if (translation) {
    D3DXMatrixIdentity(translation);
    translation->_41 = m._41;
    translation->_42 = m._42;
    translation->_43 = m._43;
  }
  if (scale) D3DXMatrixScaling(scale, s[0], s[1], s[2]);
  if (rotation) {
    D3DXMatrixIdentity(rotation);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) rotation->m[r][k] = s[k] != 0.0f ? m.m[r][k] / s[k] : 0.0f;
  }
}

void LogMatrix(CLog& log, const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r) LogPrintf(log, "%f %f %f %f\n", m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
}

// ---- Construction ----

Object::AnimationState::AnimationState() : timer(GetGlobalTimer(), 1.0f, 0.0f) { D3DXMatrixIdentity(&blendStart); }

Object::Object(const std::string& name) : m_Name(name) {
  D3DXMatrixIdentity(&m_LocalMatrix);
  D3DXMatrixIdentity(&m_WorldMatrix);
}

Object::Object(const ScenePack::ObjectProperties& record) : Object(record.name()) {
  m_FrameTime = 1.0f / 30.0f;
  m_ParentName = record.parentname();
  m_Upright = true;
  m_PrevTrackTime = 0.0f;
  // Objects whose name starts with "bb3" become billboards of the screen-aligned kind; for other
  // names this constructor leaves the billboard flag alone.
  if (m_Name.compare(0, 3, "bb3") == 0) {
    m_Billboard = true;
    m_ScreenAligned = true;
  } else {
    m_ScreenAligned = false;
  }
  m_AnimTimeStart = record.animtimestart();
  m_AnimTimeEnd = (uint32_t)record.animtimeend();
  BuildKeyframes(record);
  // Exceptions are enabled and comments are not accepted, so malformed metadata throws out of the
  // constructor.
  if (record.has_metadata()) m_Metadata = nlohmann::json::parse(record.metadata(), nullptr, true, false);
}

Object::Object(const Object& source, const std::string& name) : Object(name) {
  *this = source;
  // The assignment also copied the source's name, children and modifiers. The children still
  // belong to the source, and shared modifiers would be applied through both objects, so the copy
  // starts without them.
  m_Name = name;
  m_Children.clear();
  m_HasChildren = false;
  m_Modifiers.clear();
  m_PendingModifiers.clear();
  if (m_pParent) {
    Object* parent = m_pParent;
    // The copied parent pointer has no matching entry in the parent's list. It is cleared first so
    // that AddChild registers the copy like a new child.
    m_pParent = nullptr;
    parent->AddChild(this);
  }
}

// Copies the links as they are: the parent's list is not told, and the children still point to
// their old parent. The copying constructor repairs this afterwards. Members are listed one by
// one, so a new field must be added here to be copied.
Object& Object::operator=(const Object& other) {
  if (this == &other) return *this;
  m_LocalMatrix = other.m_LocalMatrix;
  m_WorldMatrix = other.m_WorldMatrix;
  m_Animation = other.m_Animation;
  m_Children = other.m_Children;
  m_Static = other.m_Static;
  m_Name = other.m_Name;
  m_Modifiers = other.m_Modifiers;
  m_PendingModifiers = other.m_PendingModifiers;
  m_pParent = other.m_pParent;
  m_ParentName = other.m_ParentName;
  m_AnimTimeStart = other.m_AnimTimeStart;
  m_AnimTimeEnd = other.m_AnimTimeEnd;
  m_KeyframeMatrices = other.m_KeyframeMatrices;
  m_KeyframeTimes = other.m_KeyframeTimes;
  m_SampleInterval = other.m_SampleInterval;
  m_FrameTable = other.m_FrameTable;
  m_FrameCallbacks = other.m_FrameCallbacks;
  m_HasChildren = other.m_HasChildren;
  m_Billboard = other.m_Billboard;
  m_Upright = other.m_Upright;
  m_ScreenAligned = other.m_ScreenAligned;
  m_FrameTime = other.m_FrameTime;
  m_PrevTrackTime = other.m_PrevTrackTime;
  m_AnimationEvents = other.m_AnimationEvents;
  m_Reversed = other.m_Reversed;
  m_ShowDebugInfo = other.m_ShowDebugInfo;
  m_Metadata = other.m_Metadata;
  return *this;
}

Object::~Object() = default;

// ---- Hierarchy ----

void Object::AddChild(Object* child) {
  // Leaving the old parent first keeps a child in one list only. Adding it again to the same
  // parent moves it to the end instead of listing it twice.
  if (child->m_pParent) child->m_pParent->RemoveChild(child);
  m_HasChildren = true;
  child->m_pParent = this;
  child->m_ParentName = m_Name;
  m_Children.push_back(child);
}

// A child that is not in the list changes nothing. The child's own m_pParent is left alone;
// AddChild overwrites it when moving the child.
void Object::RemoveChild(Object* child) {
  auto it = std::find(m_Children.begin(), m_Children.end(), child);
  if (it != m_Children.end()) m_Children.erase(it);
  m_HasChildren = !m_Children.empty();
}

bool Object::HasChild(Object* object) const {
  return std::find(m_Children.begin(), m_Children.end(), object) != m_Children.end();
}

Object* Object::GetChild(int index) const {
  if (index < 0 || index >= (int)m_Children.size()) return nullptr;
  return m_Children[index];
}

// Visits all direct children before any deeper level of their subtrees, and not the object itself.
// With children B and C, and D below B, the order is B, C, D.
void Object::ForEachDescendant(const std::function<void(Object*)>& function) {
  for (Object* child : m_Children) function(child);
  for (Object* child : m_Children) child->ForEachDescendant(function);
}

void Object::DumpTree(const std::string& indent) {
  LogPrintf(g_Log, "%s%s\n", indent.c_str(), m_Name.c_str());
  for (Object* child : m_Children) child->DumpTree(indent + "\t");
}

void Object::Invalidate() {
  // UpdateTransform returns early for static objects, so the flag must fall in the whole subtree
  // for a moved parent to reach its descendants.
  m_Static = false;
  for (Object* child : m_Children) child->Invalidate();
}

// ---- Modifiers ----

void Object::RemoveModifier(ObjectModifier* modifier) {
  auto it = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
  if (it != m_Modifiers.end()) m_Modifiers.erase(it);
}

ObjectModifier* Object::FindModifier(const std::string& name, int index) {
  int found = 0;
  for (ObjectModifier* modifier : m_Modifiers) {
    if (modifier->GetName() != name) continue;
    // Counts only modifiers with this name, from zero: index 1 returns the second of them. A
    // negative index matches none.
    if (found++ == index) return modifier;
  }
  return nullptr;
}

// ---- Transforms ----

void Object::SetLocalPosition(float x, float y, float z) {
  m_LocalMatrix._41 = x;
  m_LocalMatrix._42 = y;
  m_LocalMatrix._43 = z;
  m_Static = false;
}

void Object::SetMatrix(const D3DXMATRIX& m) {
  m_LocalMatrix = m;
  if (m_HasChildren) Invalidate();
}

float Object::GetDistanceTo(float x, float y, float z) const {
  float dx = m_WorldMatrix._41 - x, dy = m_WorldMatrix._42 - y, dz = m_WorldMatrix._43 - z;
  float d = dx * dx + dy * dy + dz * dz;
  return d == 0.0f ? 0.0f : FastSqrt(d);
}

float Object::GetLocalDistanceTo(float x, float y, float z) const {
  float dx = m_LocalMatrix._41 - x, dy = m_LocalMatrix._42 - y, dz = m_LocalMatrix._43 - z;
  float d = dx * dx + dy * dy + dz * dz;
  return d == 0.0f ? 0.0f : FastSqrt(d);
}

void Object::UpdateTree() {
  if (m_ShowDebugInfo) DrawDebugInfo();
  // Modifiers may add pending ones while the list is walked.
  for (size_t i = 0; i < m_Modifiers.size(); ++i) m_Modifiers[i]->Apply(this);
  if (!m_PendingModifiers.empty()) {
    // Pending modifiers join after the walk and are applied for the first time in the next update.
    m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
    m_PendingModifiers.clear();
  }
  if (!m_HasChildren) return;
  for (size_t i = 0; i < m_Children.size(); ++i) {
    Object* child = m_Children[i];
    child->AnimateMesh();
    // The child's world matrix must be finished before its own UpdateTree passes it on to the next
    // level.
    child->UpdateTransform(m_WorldMatrix);
    child->UpdateTree();
  }
}

void Object::UpdateTransform(const D3DXMATRIX& parentWorld) {
  if (m_Static) return;
  EvaluateAnimation();
  D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, &parentWorld);
  // Turning edits the finished world matrix, so it has to follow the multiplication. Children
  // receive the turned matrix as their parent's.
  if (m_Billboard && g_BillboardCamera) TurnToCamera(g_BillboardCamera);
}

void Object::TurnToCamera(Camera* camera) {
  if (m_ScreenAligned) {
    D3DXMATRIX inverse;
    // A matrix that cannot be inverted, such as one with a zero scale, leaves the object unturned.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix)) return;
    const float* cp = camera->GetWorldPosition();
    D3DXVECTOR3 p(cp[0], cp[1], cp[2]);
    float length = D3DXVec3Length(&p);
    // The second column of the view matrix is the camera's up direction in world space. Two points
    // along it are taken into the object's space, and only the direction between them is used.
    D3DXVECTOR3 up(camera->m_View._12, camera->m_View._22, camera->m_View._32);
    D3DXVECTOR3 p1, p2, q = p + length * up;
    D3DXVec3TransformCoord(&p1, &p, &inverse);
    D3DXVec3TransformCoord(&p2, &q, &inverse);
    D3DXVECTOR3 v = Normalized(p2 - p1);
    // Turns v by 90 degrees in the local XY plane, and the next line turns w once more, so v2
    // points against v. For v = (0,1,0), w is (-1,0,0) and v2 is (0,-1,0). The Z row stays fixed,
    // so the object only spins about its local Z axis.
    D3DXVECTOR3 w = Normalized(D3DXVECTOR3(-v.y, v.x, 0));
    D3DXVECTOR3 v2 = Normalized(D3DXVECTOR3(-w.y, w.x, 0));
    D3DXMATRIX f = FromRows(w, v2, D3DXVECTOR3(0, 0, 1));
    // Multiplied on the left, the turn happens in local space first, so the object's scale and
    // position are kept.
    D3DXMatrixMultiply(&m_WorldMatrix, &f, &m_WorldMatrix);
  } else if (!m_Upright) {
    const float* cp = camera->GetWorldPosition();
    D3DXVECTOR3 d = Normalized(D3DXVECTOR3(cp[0] - m_WorldMatrix._41, cp[1] - m_WorldMatrix._42,
                                           cp[2] - m_WorldMatrix._43));
    D3DXVECTOR3 u = camera->GetUpVector();
    D3DXVECTOR3 r, u2;
    D3DXVec3Cross(&r, &d, &u);
    r = Normalized(r);
    D3DXVec3Cross(&u2, &r, &d);
    u2 = Normalized(u2);
    // Local Y points at the camera, and local Z leans as close to the camera's up as a right angle
    // to Y allows. With d = (0,1,0) and up (0,0,1) this is the identity.
    D3DXMATRIX f = FromRows(r, d, u2);
    D3DXMATRIX t, s;
    DecomposeMatrix(m_WorldMatrix, &t, &s, nullptr);
    // The old rotation is dropped, and the matrix is rebuilt as facing, then scale, then
    // translation. Scaling after the turn matches how DecomposeMatrix measures it.
    D3DXMatrixMultiply(&m_WorldMatrix, &f, &s);
    D3DXMatrixMultiply(&m_WorldMatrix, &m_WorldMatrix, &t);
  } else {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix)) return;
    D3DXMATRIX c;
    // The camera's position in the object's local space. Only x and y are used, so the object
    // turns about its local Z axis and does not tilt towards a higher or lower camera.
    D3DXMatrixMultiply(&c, &camera->m_WorldMatrix, &inverse);
    float x = c._41, y = c._42;
    // For a camera at local (3, 4) b is (0.6, 0.8, 0), the new Y axis, and r is (0.8, -0.6, 0),
    // the new X axis at a right angle to it.
    D3DXVECTOR3 b = Normalized(D3DXVECTOR3(x, y, 0));
    D3DXVECTOR3 r = Normalized(D3DXVECTOR3(y, -x, 0));
    D3DXMATRIX f = FromRows(r, b, D3DXVECTOR3(0, 0, 1));
    D3DXMatrixMultiply(&m_WorldMatrix, &f, &m_WorldMatrix);
  }
}

// ---- Debug display ----

void Object::DrawDebugInfo() {
  CDebugInfo& debug = CDebugInfo::GetInstance();
  const float* wp = GetWorldPosition();
  D3DXVECTOR3 p(wp[0], wp[1], wp[2]);
  const D3DXCOLOR colors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
  for (int k = 0; k < 3; ++k) {
    D3DXVECTOR3 axis(m_WorldMatrix.m[k][0], m_WorldMatrix.m[k][1], m_WorldMatrix.m[k][2]);
    // Normalized so that each arrow is 10 units long whatever the object's scale.
    axis = Normalized(axis);
    debug.AddArrow(p, p + 10.0f * axis, colors[k]);
  }

  IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice();
  // Stays zero without a device, so the on-screen test below fails for every position.
  D3DVIEWPORT9 viewport{};
  if (device) device->GetViewport(&viewport);
  D3DXVECTOR3 s = DXUtil::ProjectToScreen(p);
  int sx = (int)s.x, sy = (int)s.y;
  if (sx >= 0 && sx < (int)viewport.Width && sy >= 0 && sy < (int)viewport.Height && s.z > 0) {
    debug.AddText(sx, sy, m_Name.c_str(), D3DXCOLOR(1, 1, 1, 1), true);
  } else if (Camera* camera = g_ActiveCamera) {
    const float* cp = camera->GetWorldPosition();
    D3DXVECTOR3 d = Normalized(p - D3DXVECTOR3(cp[0], cp[1], cp[2]));
    float h1 = 0, h2 = 0;
    DirectionToAngles(d, &h1, nullptr);
    camera->UpdateView();
    DirectionToAngles(D3DXVECTOR3(camera->m_View._13, camera->m_View._23, camera->m_View._33), &h2, nullptr);
    D3DXMATRIX rz;
    // For a label off the screen, the direction to the object is turned about Z to the camera's
    // heading and then by half the horizontal view angle, 0.5 * fov * aspect, which is 0.6 for 0.8
    // and 1.5. The slope is kept, so the projected point gives a height at the side of the view.
    D3DXMatrixRotationZ(&rz, h2 - h1);
    D3DXVec3TransformNormal(&d, &d, &rz);
    D3DXMatrixRotationZ(&rz, 0.5f * camera->GetFov() * camera->GetAspectRatio());
    D3DXVec3TransformNormal(&d, &d, &rz);
    D3DXVECTOR3 q = D3DXVECTOR3(cp[0], cp[1], cp[2]) + 1000.0f * d;
    D3DXVECTOR3 sq = DXUtil::ProjectToScreen(q);
    int y = std::clamp((int)sq.y, 0, (int)viewport.Height);
    int w = (int)debug.GetTextWidth(m_Name.c_str());
    int x = sx;
    float z = s.z;
    // With negative depth the sides are swapped: in an 800 pixel viewport, x = 100 behind the
    // camera puts the label at the right edge and x = 700 at the left. In front of the camera, the
    // label goes to the edge it overruns.
    if ((x + w > (int)viewport.Width && z > 0) || (x < (int)viewport.Width / 2 && z < 0))
      x = (int)viewport.Width - w;
    else if ((x < 0 && z > 0) || (x >= (int)viewport.Width / 2 && z < 0))
      x = 0;
    // Switches to 1 when a line starting at y would pass the bottom: with a height of 600 and
    // lines of 16, from y = 585 on.
    float alignY = (y + debug.GetLineHeight() > viewport.Height) ? 1.0f : 0.0f;
    debug.AddTextAligned((uint32_t)std::max(x, 0), (uint32_t)y, 0.0f, alignY, m_Name.c_str(), D3DXCOLOR(1, 0.7f, 0.7f, 1),
                         true);
  }

  if (GetKeyframeCount() >= 2) {
    D3DXMATRIX parentWorld = m_pParent ? m_pParent->m_WorldMatrix : Identity();
    D3DXVECTOR3 previous = p;
    for (const D3DXMATRIX& k : *m_KeyframeMatrices) {
      D3DXMATRIX m;
      // Keyframes are relative to the parent, so the path is drawn where the parent stands now.
      // Its first segment runs from the object's current position to the first key.
      D3DXMatrixMultiply(&m, &k, &parentWorld);
      D3DXVECTOR3 q(m._41, m._42, m._43);
      debug.AddLine(previous, q, D3DXCOLOR(1, 1, 1, 0.5f));
      previous = q;
    }
  }
}
