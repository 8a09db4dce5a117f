// The debug cameras, their saved states and the DirectInput mouse.

#include "Scene/ControlledCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectInformation.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {

// Matches pi to float precision; UpdateView uses it to build its quarter turn.
constexpr float kPi = 3.14159265f;
// Fov durations at or below this count as no animation, so AdvanceFov never divides by a zero
// duration.
constexpr float kEpsilon = 1.1920929e-7f;

// GetKeyState sets the top bit of its 16-bit result while a key is held; the low bit is the toggle
// state, which HandleInput tests separately for Caps Lock.
bool KeyDown(int key) { return (GetKeyState(key) & 0xF000) != 0; }

// Clears the whole record, padding included, because WriteStates dumps the raw bytes of every
// slot, even unused ones.
CameraState EmptyState() {
  CameraState s;
  std::memset(&s, 0, sizeof s);
  return s;
}

// D3DX uses row vectors, and TransformNormal applies only the 3x3 part, so this turns a direction
// and never moves it.
D3DXVECTOR3 RotateAbout(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, angle);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}

}  // namespace

// ---- DirectInput mouse ----

DirectInputHolder* GetDirectInput() {
  // The lambda runs once per process. A failed creation is remembered as a null interface and is
  // not tried again, so callers must test directInput.
  static DirectInputHolder* holder = [] {
    auto* h = new DirectInputHolder;
    if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A, (void**)&h->directInput,
                                  nullptr))) {
      h->directInput = nullptr;
      LogPrintf(g_Log, "Failed to create DirectInput8\n");
    }
    return h;
  }();
  return holder;
}

MouseDevice* GetMouseDevice() {
  static MouseDevice* mouse = [] {
    auto* m = new MouseDevice;
    DirectInputHolder* di = GetDirectInput();
    // Without DirectInput the device stays null, and Read then returns totals that do not change.
    if (di->directInput && FAILED(di->directInput->CreateDevice(GUID_SysMouse, &m->device, nullptr)))
      m->device = nullptr;
    // The data format fixes the layout that GetDeviceState fills in, so it must match the
    // DIMOUSESTATE used by Read.
    if (m->device) m->device->SetDataFormat(&c_dfDIMouse);
    return m;
  }();
  return mouse;
}

// Mouse axes are relative by default, so each successful read is summed into running totals. A
// user of the totals keeps its own last copy and subtracts, as HandleInput does with m_LastMouse.
const int32_t* MouseDevice::Read() {
  DIMOUSESTATE state;
  if (device && SUCCEEDED(device->GetDeviceState(sizeof state, &state))) {
    totals[0] += state.lX;
    totals[1] += state.lY;
    totals[2] += state.lZ;
  }
  return totals;
}

// ---- CControlledCamera ----

CControlledCamera* CControlledCamera::s_pInstance = nullptr;

// Looks the instance up on each tick instead of holding a pointer, so a tick that arrives after
// DeleteInstance does nothing. The virtual call reaches whichever camera kind is current.
void CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CControlledCamera* camera = CControlledCamera::PeekInstance()) camera->HandleInput();
}

CControlledCamera::CControlledCamera(const std::string& name) : Camera(name) {
  // D3DXMATRIX has no initialising default constructor, so the rotation must be set before
  // UpdateView uses it.
  D3DXMatrixIdentity(&m_Rotation);
  m_Fov = 1.0471976f;
  m_Near = 2.0f;
  m_Far = 70000.0f;
  UpdateProjection();
  // All ten slots must exist before ReadStates or any access to m_States[1], because those index
  // the vector without a size check.
  m_States.assign(kStateCount, EmptyState());
}

// The states are written before the vector is cleared; the other way round would leave an empty
// file. Clearing s_pInstance keeps the timer from calling a dead camera.
CControlledCamera::~CControlledCamera() {
  if (m_SaveStates) WriteStates(kStatesFile);
  m_States.clear();
  if (s_pInstance == this) s_pInstance = nullptr;
}

CControlledCamera* CControlledCamera::PeekInstance() { return s_pInstance; }

void CControlledCamera::DeleteInstance() {
  delete s_pInstance;
  s_pInstance = nullptr;
}

// With a null window the timer posts to the calling thread, so HandleInput runs there, and only
// while that thread dispatches messages. Ticks are about 20 ms apart.
void CControlledCamera::StartTimer() { SetTimer(nullptr, 0, 20, ControlledCameraTimerProc); }

// Creates the camera once; later calls ignore current. The start view comes from saved slot 1 if
// it is valid, otherwise from current, otherwise from default planes with the default move speed.
CControlledCamera* CControlledCamera::GetInstance(Camera* current) {
  if (s_pInstance) return s_pInstance;
  auto* camera = new CControlledCamera("ControlledCamera");
  s_pInstance = camera;
  camera->ReadStates(kStatesFile);
  const CameraState& slot1 = camera->m_States[1];
  if (slot1.valid) {
    camera->m_Rotation = D3DXMATRIX(slot1.rotation);
    camera->UpdateView();
    camera->SetPosition(slot1.position);
    if (slot1.fov > 0) camera->m_Fov = slot1.fov;
    // Speed scales with the depth of the scene: a far plane of 70000 gives 175 units per input
    // step.
    camera->m_MoveSpeed = camera->m_Far * 0.0025f;
  } else if (current) {
    current->UpdateView();
    camera->m_Projection = current->m_Projection;
    const D3DXMATRIX& w = current->m_WorldMatrix;
    // This camera keeps its position Y-up while the world is Z-up, so y and z change places: world
    // (10, 20, 30) is stored as (10, 30, 20). UpdateView swaps them back.
    const float p[3] = {w._41, w._43, w._42};
    camera->SetPosition(p);
    float a = 0, b = 0, c = 0;
    Camera::DecomposeAngles(w, &a, &b, &c);
    camera->m_Angles[0] = a + kPi / 2;
    camera->m_Angles[1] = c;
    camera->UpdateView();
    const D3DXMATRIX& P = camera->m_Projection;
    // Recovers the planes from a left-handed perspective matrix, where _33 = f/(f-n) and _43 =
    // -n*f/(f-n). For n = 10 and f = 1000, _33 is 1.0101 and _43 is -10.101, which gives 10 and
    // 1000 again. The test keeps both divisions from dividing by zero.
    if (P._33 != 0 && P._33 != 1) {
      camera->m_Near = -P._43 / P._33;
      camera->m_Far = P._33 * camera->m_Near / (P._33 - 1);
    }
    camera->m_MoveSpeed = camera->m_Far * 0.005f;
  } else {
    camera->SetNearPlane(100.0f);
    camera->SetFarPlane(260000.0f);
  }
  StartTimer();
  return camera;
}

// Without the swap the pointer refers to the live position and follows the camera; with it, the
// static triple is overwritten by the next call, so copy the values to keep them.
const float* CControlledCamera::GetWorldPosition() {
  if (!m_SwapYZ) return &m_Position.x;
  static float swapped[3];
  swapped[0] = m_Position.x, swapped[1] = m_Position.z, swapped[2] = m_Position.y;
  return swapped;
}

// Takes p as it is, in the camera's Y-up order. The view and world matrix follow only at the next
// UpdateView.
void CControlledCamera::SetPosition(const float* p) { m_Position = D3DXVECTOR3(p[0], p[1], p[2]); }

// Reads the timer as time left, so k weighs the start value and the blend ends on the target. With
// start 1.0, target 0.6 and k = 0.25 the fov is 0.7. When no time is left, the target is set
// exactly and the zero duration makes later calls return at once.
void CControlledCamera::AdvanceFov() {
  if (m_FovDuration <= kEpsilon) return;
  float t = (float)m_FovTimer.GetTime();
  if (t > 0) {
    float k = CosineEase(t / m_FovDuration);
    m_Fov = (1 - k) * m_FovTarget + k * m_FovStart;
  } else {
    m_Fov = m_FovTarget;
    m_FovDuration = 0;
  }
  UpdateProjection();
}

void CControlledCamera::UpdateView() {
  AdvanceFov();
  D3DXMATRIX t, s, w;
  D3DXMatrixTranslation(&t, m_Position.x, m_Position.y, m_Position.z);
  // Rotation about X by -pi/2 with the third column negated: swaps y and z.
  D3DXMatrixRotationX(&s, -kPi / 2);
  s._13 = -s._13, s._23 = -s._23, s._33 = -s._33, s._43 = -s._43;
  // Row vectors apply the factors left to right: rotate, move, then swap y and z. A position of
  // (1, 2, 3) ends up at (1, 3, 2) in the Z-up world.
  w = m_Rotation * t * s;
  D3DXMatrixInverse(&m_View, nullptr, &w);
  // For a rigid transform the inverse holds the camera axes in its columns, so the right and up
  // vectors can be read straight from the view.
  m_UpVector = D3DXVECTOR3(m_View._12, m_View._22, m_View._32);
  m_RightVector = D3DXVECTOR3(m_View._11, m_View._21, m_View._31);
  // Only the translation goes into the world matrix; the orientation lives in m_Rotation and
  // m_View.
  D3DXMatrixTranslation(&m_WorldMatrix, m_Position.x, m_Position.z, m_Position.y);
}

bool CControlledCamera::GetInputRect(RECT* rect) const {
  HWND window = m_hWnd;
  if (!window) {
    // Nobody set a window: the device's window bounds the input, if any.
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance().GetDevice();
    D3DDEVICE_CREATION_PARAMETERS params{};
    if (device && SUCCEEDED(device->GetCreationParameters(&params))) window = params.hFocusWindow;
  }
  // GetWindowRect gives screen coordinates, the same space as GetCursorPos in HandleInput.
  return window && GetWindowRect(window, rect);
}

void CControlledCamera::HandleInput() {
  MouseDevice* mouse = GetMouseDevice();
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  RECT rect;
  if (GetInputRect(&rect) &&
      (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top || cursor.y > rect.bottom)) {
    // Motion made outside the window is swallowed: the totals are still recorded, so the camera
    // does not jump when the cursor returns.
    std::memcpy(m_LastMouse, mouse->Read(), sizeof m_LastMouse);
    return;
  }
  const bool caps = (GetKeyState(VK_CAPITAL) & 0x0F) != 0;
  // Caps Lock slows movement to a fifth, for example from 40 to 8 units per step.
  const float step = caps ? m_MoveSpeed * 0.2f : m_MoveSpeed;
  const int32_t* totals = mouse->Read();
  const float dx = (float)(totals[0] - m_LastMouse[0]), dy = (float)(totals[1] - m_LastMouse[1]),
              dz = (float)(totals[2] - m_LastMouse[2]);
  // Recorded before the disabled test, so motion made while input is off is not replayed when it
  // is enabled again.
  std::memcpy(m_LastMouse, totals, sizeof m_LastMouse);
  if (m_InputDisabled) return;

  const D3DXVECTOR3 zAxis(0, 0, 1);
  auto forward = [&] {
    D3DXVECTOR3 f;
    // The camera looks along its local +Z, so its forward vector is that axis turned by
    // m_Rotation, in Y-up space.
    D3DXVec3TransformNormal(&f, &zAxis, &m_Rotation);
    return f;
  };
  if (KeyDown(VK_LBUTTON) || KeyDown(VK_MBUTTON)) {
    float yaw = dx * 0.002f, pitch = dy * 0.002f;
    D3DXVECTOR3 f = Normalized(forward());
    // The angle from straight up. The clamp keeps a rounding error just beyond 1 from turning acos
    // into NaN.
    float polar = std::acos(std::fmax(-1.0f, std::fmin(1.0f, f.y)));
    // A pitch that would come within 0.01 radians of straight up or down is dropped whole, while
    // yaw still applies. At the poles the horizontal axis built from f.z and f.x would vanish.
    if (polar + pitch < 0.01f || polar + pitch > 3.1315928f) pitch = 0;
    D3DXVECTOR3 axis = Normalized(D3DXVECTOR3(f.z, 0, -f.x));
    D3DXMATRIX ra, ry, d;
    D3DXMatrixRotationAxis(&ra, &axis, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    d = ra * ry;
    // Multiplying on the right turns the camera about axes of the surrounding space, so yaw stays
    // about the vertical and adds no roll.
    m_Rotation = m_Rotation * d;
    if (KeyDown(VK_MBUTTON)) {
      // The middle button turns the position about c by the same rotation as the view, so the
      // camera orbits c. The pivot is the selected object, with y and z swapped into this camera's
      // order, or the origin when nothing is selected.
      D3DXVECTOR3 c(0, 0, 0);
      if (GeomObject* selected = ObjectInformationOverlay::GetInstance().GetSelected()) {
        const float* p = selected->GetWorldPosition();
        c = D3DXVECTOR3(p[0], p[2], p[1]);
      }
      D3DXVECTOR3 rel = m_Position - c, moved;
      D3DXVec3TransformCoord(&moved, &rel, &d);
      m_Position = moved + c;
    }
    // The cursor position is saved once per drag and restored on every step, which pins the
    // cursor. The motion comes from DirectInput totals, so the camera can keep turning past the
    // screen edge.
    if (!m_CursorCaptured) {
      m_CursorCaptured = true;
      m_SavedCursorX = cursor.x;
      m_SavedCursorY = cursor.y;
    }
    SetCursorPos(m_SavedCursorX, m_SavedCursorY);
  } else if (m_CursorCaptured) {
    m_CursorCaptured = false;
    SetCursorPos(m_SavedCursorX, m_SavedCursorY);
  }
  if (KeyDown(VK_RBUTTON)) {
    D3DXVECTOR3 f = forward();
    D3DXVECTOR3 r = Normalized(D3DXVECTOR3(f.z, 0, -f.x));
    // This cross product points down: forward (0, 0, 1) and right (1, 0, 0) give (0, -1, 0). A
    // downward mouse move has positive dy and so moves the camera down.
    D3DXVECTOR3 u = Normalized(Cross(r, f));
    m_Position += r * (step * dx * 0.3f) + u * (step * dy * 0.3f);
  }
  float strafe = KeyDown(VK_LEFT) ? -1.0f : KeyDown(VK_RIGHT) ? 1.0f : 0.0f;
  if (strafe != 0) {
    D3DXVECTOR3 f = forward();
    // Leaving out the y component keeps strafing level, whatever the pitch.
    D3DXVECTOR3 r = Normalized(D3DXVECTOR3(f.z, 0, -f.x));
    m_Position += r * (step * strafe);
  }
  float move = KeyDown(VK_UP) ? 1.0f : KeyDown(VK_DOWN) ? -1.0f : 0.0f;
  // Wheel motion takes precedence over the arrow keys in the same step. At step 40, a dz of 120
  // moves the camera 240 units.
  if (move != 0 || dz != 0) {
    D3DXVECTOR3 f = Normalized(forward());
    if (dz != 0)
      m_Position += f * (step * dz * 0.05f);
    else
      m_Position += f * (step * move);
  }
  if (KeyDown(VK_END)) m_Position.y += step;
  if (KeyDown(VK_INSERT)) m_Position.y -= step;
  // Digit keys have virtual-key codes equal to their characters. Ctrl is tested first, so Ctrl
  // with Shift saves. Keys are polled, so a held digit repeats its action on every step.
  for (int i = 0; i < kStateCount; ++i) {
    if (!KeyDown('0' + i)) continue;
    if (KeyDown(VK_CONTROL))
      SaveState(i);
    else if (KeyDown(VK_SHIFT))
      ClearState(i);
    else
      LoadState(i);
  }
}

// Covers all the keys that HandleInput polls; a key added there belongs here too.
bool CControlledCamera::IsControlKey(int key) {
  switch (key) {
    case VK_LBUTTON: case VK_RBUTTON: case VK_MBUTTON: case VK_SHIFT: case VK_CONTROL: case VK_CAPITAL:
    case 255: case VK_END: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_INSERT:
      return true;
    default:
      return key >= '0' && key <= '9';
  }
}

// Returns the pair stored by GetInstance or SetAngles; turning with the mouse changes m_Rotation
// and leaves these alone.
void CControlledCamera::GetAngles(float* first, float* second) {
  *first = m_Angles[0];
  *second = m_Angles[1];
}

// Expects a pure rotation, since UpdateView reads the axes from the inverse and relies on unit,
// perpendicular rows.
void CControlledCamera::SetRotation(const D3DXMATRIX& rotation) {
  m_Rotation = rotation;
  UpdateView();
}

void CControlledCamera::SetAngles(float first, float second) {
  UpdateView();
  m_Angles[0] = first;
  m_Angles[1] = second;
}

// Changes memory only; the file is written by the destructor. The centre, forward and angle fields
// keep their earlier contents. Slots out of range are ignored.
void CControlledCamera::SaveState(int slot) {
  if (slot < 0 || slot >= (int)m_States.size()) return;
  CameraState& s = m_States[slot];
  std::memcpy(s.rotation, (const float*)m_Rotation, sizeof s.rotation);
  s.nearPlane = m_Near;
  s.farPlane = m_Far;
  s.position[0] = m_Position.x, s.position[1] = m_Position.y, s.position[2] = m_Position.z;
  s.fov = m_Fov;
  s.valid = 1;
}

// An empty or out-of-range slot changes nothing. The near and far planes stay as they are, and a
// fov that is not positive is skipped.
void CControlledCamera::LoadState(int slot) {
  if (slot < 0 || slot >= (int)m_States.size() || !m_States[slot].valid) return;
  const CameraState& s = m_States[slot];
  m_Rotation = D3DXMATRIX(s.rotation);
  m_Position = D3DXVECTOR3(s.position[0], s.position[1], s.position[2]);
  if (s.fov > 0) m_Fov = s.fov;
}

// Only the flag is reset; the old values stay in the record until the slot is saved again.
void CControlledCamera::ClearState(int slot) {
  if (slot >= 0 && slot < (int)m_States.size()) m_States[slot].valid = 0;
}

// A file that cannot be opened leaves the slots untouched. Records are raw memory, so changing the
// CameraState layout makes existing files unreadable.
void CControlledCamera::ReadStates(const char* fileName) {
  FILE* f = std::fopen(fileName, "rb");
  if (!f) return;
  // Only whole records count; a short file leaves the later slots empty.
  for (int i = 0; i < kStateCount; ++i) {
    CameraState record;
    if (std::fread(&record, sizeof record, 1, f) != 1) break;
    m_States[i] = record;
  }
  std::fclose(f);
}

void CControlledCamera::WriteStates(const char* fileName) {
  FILE* f = std::fopen(fileName, "wb");
  if (!f) return;
  // Empty slots are written too, because a record's place in the file is its slot number: slot 3
  // starts at byte 384.
  std::fwrite(m_States.data(), sizeof(CameraState), m_States.size(), f);
  std::fclose(f);
}

// ---- CRoundControlledCamera ----

CRoundControlledCamera::CRoundControlledCamera(bool saveStates) : CControlledCamera("ControlledCamera") {
  // The flag also controls the destructor, so a camera made with false neither reads nor writes
  // the states file.
  m_SaveStates = saveStates;
  m_Position = D3DXVECTOR3(0, 0, 20000);
  if (saveStates) {
    ReadStates(kStatesFile);
    const CameraState& s = m_States[1];
    if (s.valid) {
      m_Near = s.nearPlane;
      m_Far = s.farPlane;
      m_Position = D3DXVECTOR3(s.position[0], s.position[1], s.position[2]);
      m_Centre = D3DXVECTOR3(s.centre[0], s.centre[1], s.centre[2]);
      m_Forward = D3DXVECTOR3(s.forward[0], s.forward[1], s.forward[2]);
      m_Angle = s.angle;
      m_Fov = s.fov;
    }
  }
  UpdateView();
}

CRoundControlledCamera* CRoundControlledCamera::GetInstance(bool saveStates) {
  // Both camera kinds share one instance pointer. If a free-flying camera already exists, the cast
  // fails and the caller gets null.
  if (s_pInstance) return dynamic_cast<CRoundControlledCamera*>(s_pInstance);
  auto* camera = new CRoundControlledCamera(saveStates);
  s_pInstance = camera;
  StartTimer();
  return camera;
}

// Takes the direction from the centre to the eye as up, rolled about m_Forward by m_Angle. With
// the eye at (0, 0, 20000), the centre at the origin, forward (0, 1, 0) and no roll, right is (1,
// 0, 0) and up is (0, 0, 1). Forward must not be parallel to the centre direction, or the cross
// product vanishes.
void CRoundControlledCamera::UpdateView() {
  AdvanceFov();
  D3DXVECTOR3 v = Normalized(m_Position - m_Centre);
  v = RotateAbout(v, m_Forward, m_Angle);
  D3DXVECTOR3 r = Normalized(Cross(m_Forward, v));
  D3DXVECTOR3 u = Normalized(Cross(r, m_Forward));
  const D3DXVECTOR3& f = m_Forward;
  const D3DXVECTOR3& e = m_Position;
  // Writes the inverse directly: axes in the columns, and negated dot products in the last row so
  // the eye maps to the origin. This holds only for unit, perpendicular axes, so m_Forward must
  // stay normalised.
  m_View = D3DXMATRIX(r.x, u.x, f.x, 0, r.y, u.y, f.y, 0, r.z, u.z, f.z, 0, -D3DXVec3Dot(&e, &r),
                      -D3DXVec3Dot(&e, &u), -D3DXVec3Dot(&e, &f), 1);
  m_UpVector = u;
  m_RightVector = r;
  // This camera works in world axes already, so y and z are not swapped as they are in the base
  // class.
  D3DXMatrixTranslation(&m_WorldMatrix, e.x, e.y, e.z);
}

void CRoundControlledCamera::Orbit(const D3DXVECTOR3& axis, float angle) {
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, angle);
  // Turning a point ahead together with the eye turns the view direction by the same angle.
  // Normalising the difference afterwards stops m_Forward from drifting in length.
  D3DXVECTOR3 look = m_Position + m_Forward * 1000.0f, eye, target;
  D3DXVec3TransformCoord(&eye, &m_Position, &m);
  D3DXVec3TransformCoord(&target, &look, &m);
  m_Position = eye;
  m_Forward = Normalized(target - eye);
}

void CRoundControlledCamera::HandleInput() {
  static bool first = true;
  static POINT last{0, 0};
  static bool cursorShown = true;
  static POINT remembered{0, 0};
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  // Seeds the last position on the first tick, so the first difference is zero.
  if (first) {
    last = cursor;
    first = false;
  }
  if (!m_DragWithButton || KeyDown(VK_LBUTTON)) {
    // ShowCursor keeps a display counter, so the flag ensures one hide per drag, matched by one
    // show on release.
    if (cursorShown) {
      remembered = cursor;
      ShowCursor(FALSE);
      cursorShown = false;
    }
    // Near the edge of the 10 to 400 range the cursor jumps to 200, and last is shifted equally so
    // the difference survives. With last 398 and cursor 405, last becomes 193 and cursor 200:
    // still 7.
    if (cursor.x < 10 || cursor.x > 400) {
      last.x += 200 - cursor.x;
      cursor.x = 200;
    }
    if (cursor.y < 10 || cursor.y > 400) {
      last.y += 200 - cursor.y;
      cursor.y = 200;
    }
    SetCursorPos(cursor.x, cursor.y);
    float dx = (float)(cursor.x - last.x), dy = (float)(cursor.y - last.y);
    if (dx != 0 || dy != 0) {
      D3DXVECTOR3 v = Normalized(m_Position - m_Centre), a = v;
      v = RotateAbout(v, m_Forward, m_Angle);
      m_Forward = RotateAbout(m_Forward, v, dx * -0.002f);
      D3DXVECTOR3 pitched = RotateAbout(m_Forward, Cross(m_Forward, v), dy * -0.0003f);
      if (m_PitchLimit) {
        pitched = Normalized(pitched);
        // The angle between the view direction and the direction to the centre: 0 looks straight
        // at it, pi/2 looks level. A pitch outside the limits is dropped, but the yaw already
        // applied remains.
        float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, -D3DXVec3Dot(&a, &pitched))));
        if (angle >= m_LowestAngle && angle <= m_HighestAngle) m_Forward = pitched;
      } else {
        m_Forward = pitched;
      }
    }
  } else if (!cursorShown) {
    SetCursorPos(remembered.x, remembered.y);
    ShowCursor(TRUE);
    cursorShown = true;
  }
  // Updated while no drag is active too, so a new drag starts without a jump.
  last = cursor;

  D3DXVECTOR3 v = Normalized(m_Position - m_Centre);
  float side = KeyDown(VK_LEFT) ? -1.0f : KeyDown(VK_RIGHT) ? 1.0f : 0.0f;
  // The axis is the level part of m_Forward, so turning about it carries the eye sideways. At
  // 20000 units from the origin, 0.01 radians is an arc of about 200 units.
  if (side != 0) Orbit(Normalized(Cross(v, Cross(m_Forward, v))), side * 0.01f);
  float ahead = KeyDown(VK_UP) ? -1.0f : KeyDown(VK_DOWN) ? 1.0f : 0.0f;
  if (ahead != 0) Orbit(Cross(m_Forward, v), ahead * 0.01f);
  if (m_ZoomKeys) {
    float zoom = KeyDown(VK_END) ? 1.0f : KeyDown(VK_INSERT) ? -1.0f : 0.0f;
    if (zoom != 0) m_Position += Normalized(m_Position - m_Centre) * (zoom * 100.0f);
  }
  if (m_AngleKeys) {
    if (KeyDown(VK_DELETE)) m_Angle -= 0.01f;
    if (KeyDown(VK_NEXT)) m_Angle += 0.01f;
  }
  for (int i = 0; i < kStateCount; ++i) {
    if (!KeyDown('0' + i)) continue;
    CameraState& s = m_States[i];
    // Ctrl takes precedence over Shift: Ctrl saves, Shift alone clears, and neither loads.
    if (!KeyDown(VK_CONTROL) && KeyDown(VK_SHIFT)) {
      s.valid = 0;
    } else if (!KeyDown(VK_CONTROL)) {
      if (!s.valid) continue;
      m_Near = s.nearPlane, m_Far = s.farPlane;
      m_Position = D3DXVECTOR3(s.position[0], s.position[1], s.position[2]);
      m_Forward = D3DXVECTOR3(s.forward[0], s.forward[1], s.forward[2]);
      m_Centre = D3DXVECTOR3(s.centre[0], s.centre[1], s.centre[2]);
      m_Angle = s.angle;
      m_Fov = s.fov;
    } else {
      s.nearPlane = m_Near, s.farPlane = m_Far;
      s.position[0] = m_Position.x, s.position[1] = m_Position.y, s.position[2] = m_Position.z;
      s.forward[0] = m_Forward.x, s.forward[1] = m_Forward.y, s.forward[2] = m_Forward.z;
      s.centre[0] = m_Centre.x, s.centre[1] = m_Centre.y, s.centre[2] = m_Centre.z;
      s.angle = m_Angle;
      s.fov = m_Fov;
      s.valid = 1;
    }
  }
}

// The numbers are virtual-key codes: 1 left button, 17 Ctrl, 20 Caps Lock, 34 Page Down, 35 End,
// 37 to 40 the arrows, 45 Insert and 46 Delete.
bool CRoundControlledCamera::IsControlKey(int key) {
  switch (key) {
    case 1: case 17: case 20: case 34: case 35: case 37: case 38: case 39: case 40: case 45: case 46: case 255:
      return true;
    default:
      return key >= '0' && key <= '9';
  }
}

void CRoundControlledCamera::SetFlags(bool dragWithButton, bool angleKeys, bool zoomKeys, bool pitchLimit) {
  m_DragWithButton = dragWithButton;
  m_AngleKeys = angleKeys;
  m_ZoomKeys = zoomKeys;
  m_PitchLimit = pitchLimit;
}

// Also resets the pitch to the middle of the new range, so the current direction does not start
// outside the limits.
void CRoundControlledCamera::SetPitchLimits(float lowest, float highest) {
  m_LowestAngle = lowest;
  m_HighestAngle = highest;
  D3DXVECTOR3 v = Normalized(m_Position - m_Centre);
  m_Forward = RotateAbout(-v, Cross(v, m_Forward), (lowest + highest) / 2);
}

// Only the heading of forward is kept; its pitch is replaced by the middle of the limits. With the
// defaults that is 75 degrees from the centre direction, so an eye straight above the centre with
// forward (0, 1, 0) ends up looking along about (0, 0.97, -0.26).
void CRoundControlledCamera::SetEyeAndDirection(const D3DXVECTOR3& eye, const D3DXVECTOR3& forward) {
  m_Position = eye;
  m_Forward = forward;
  D3DXVECTOR3 v = Normalized(m_Position - m_Centre);
  m_Forward = RotateAbout(-v, Cross(m_Forward, v), (m_LowestAngle + m_HighestAngle) / 2);
}

void CRoundControlledCamera::SetDistance(float distance) { m_Position = Normalized(m_Position - m_Centre) * distance; }
