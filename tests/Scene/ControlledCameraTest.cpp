// The debug camera: mouse turning through DirectInput, keys that save and
// restore states, the states file and its short form, and the start from a
// scene camera.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Scene/ControlledCamera.h"
#include "TestHome.h"
#include "win32/user/SdlWindow.h"

namespace {

// The static initialiser runs once, so the tests in this file share one window, created without
// WS_VISIBLE. The input helpers below put its SDL window ID into their events.
HWND Window() {
  static HWND window = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QmControlledCameraTest";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "QmControlledCameraTest", "camera", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return window;
}

// The loop body is empty because PeekMessageA with PM_REMOVE is the work: messages leave the queue
// and are not dispatched to the window procedure from here.
void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Pushes one half of a key press. A key stays down until a matching call with down = false, which
// lets a test hold Ctrl or an arrow over several HandleInput calls, so pair the calls.
void Key(SDL_Keycode key, SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(Window()));
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = code;
  SDL_PushEvent(&e);
  Pump();
}

void Button(Uint8 button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(Window()));
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
  Pump();
}

// Sends relative movement only; the absolute position stays zero. Motion(100, 50) is 100 counts
// right and 50 down.
void Motion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(Window()));
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  SDL_PushEvent(&e);
  Pump();
}

// The camera is a singleton, so each test has to start without one left by the test before and
// with the mouse device acquired.
class ControlledCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Window(), nullptr);
    // Each test has its own current folder, where the states file lives.
    std::filesystem::current_path(qmtest::MakeTempDir("camera"));
    MouseDevice* mouse = GetMouseDevice();
    ASSERT_NE(mouse->device, nullptr);
    // DirectInput needs the data format before Acquire; in the other order the device can't be
    // acquired.
    mouse->device->SetDataFormat(&c_dfDIMouse);
    mouse->device->Acquire();
  }
  void TearDown() override {
    // Deleting the instance writes the states file while saving is on, so saving is switched off
    // first. The null check covers a test that has left no instance.
    if (CControlledCamera* c = CControlledCamera::PeekInstance()) c->SetSaveStates(false);
    CControlledCamera::DeleteInstance();
  }
};

// Reads both matrices as 16 floats, row by row, and prints the index on a mismatch: index 12 is
// _41, the x translation.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(((const float*)a)[i], ((const float*)b)[i], 1e-5f) << i;
}

TEST_F(ControlledCameraTest, WithoutStatesOrCameraItStartsAtTheOrigin) {
  CControlledCamera* c = CControlledCamera::GetInstance(nullptr);
  EXPECT_EQ(CControlledCamera::GetInstance(nullptr), c);  // one instance
  EXPECT_EQ(c->GetName(), "ControlledCamera");
  EXPECT_FLOAT_EQ(c->GetNearPlane(), 100);
  EXPECT_FLOAT_EQ(c->GetFarPlane(), 260000);
  // 1.0471976 is pi / 3, a field of view of 60 degrees.
  EXPECT_FLOAT_EQ(c->GetFov(), 1.0471976f);
  EXPECT_FLOAT_EQ(c->GetMoveSpeed(), 40);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c->GetState(i).valid, 0);
}

TEST_F(ControlledCameraTest, FromASceneCameraItTakesPositionProjectionAndAFarFraction) {
  Camera scene("Camera01");
  scene.SetNearPlane(5);
  scene.SetFarPlane(2000);
  D3DXMatrixTranslation(&scene.m_LocalMatrix, 10, 20, 30);
  // Set by hand, since the camera is not part of a loaded scene whose update would derive the
  // world matrix from the local one.
  scene.m_WorldMatrix = scene.m_LocalMatrix;
  CControlledCamera* c = CControlledCamera::GetInstance(&scene);
  EXPECT_EQ(c->GetPosition(), D3DXVECTOR3(10, 30, 20));  // Y-up
  // D3DXMatrixIdentity writes into scene.m_View and returns its address, so this line also
  // overwrites the scene camera's view. The checks after it read the projection only.
  ExpectMatrixNear(c->GetRotation(), *D3DXMatrixIdentity(&scene.m_View));
  ExpectMatrixNear(c->m_Projection, scene.m_Projection);
  EXPECT_NEAR(c->GetNearPlane(), 5, 1e-3);
  EXPECT_NEAR(c->GetFarPlane(), 2000, 0.5);
  // With a scene camera the speed follows the far plane, 2000 / 200 = 10, and is not the default
  // of 40.
  EXPECT_NEAR(c->GetMoveSpeed(), 2000 / 200.0f, 0.01);
  // UpdateView has to run before m_WorldMatrix is read. The position (10, 30, 20) swaps y and z
  // again and comes out as (10, 20, 30).
  c->UpdateView();
  EXPECT_FLOAT_EQ(c->m_WorldMatrix._41, 10);  // world in scene axes again
  EXPECT_FLOAT_EQ(c->m_WorldMatrix._42, 20);
  EXPECT_FLOAT_EQ(c->m_WorldMatrix._43, 30);
}

TEST_F(ControlledCameraTest, MouseMotionWithTheLeftButtonTurnsByTheFactors) {
  CControlledCamera* c = CControlledCamera::GetInstance(nullptr);
  c->HandleInput();  // takes the mouse totals so far
  Button(SDL_BUTTON_LEFT, true);
  Motion(100, 50);
  c->HandleInput();
  Button(SDL_BUTTON_LEFT, false);
  D3DXMATRIX pitch, yaw, expected;
  D3DXVECTOR3 axis(1, 0, 0);  // (f.z, 0, -f.x) for f = +z
  // 50 counts down give 0.1 rad of pitch and 100 counts right give 0.2 rad of yaw.
  D3DXMatrixRotationAxis(&pitch, &axis, 50 * 0.002f);
  D3DXMatrixRotationY(&yaw, 100 * 0.002f);
  // D3DX multiplies row vectors from the left, so this product pitches first and then yaws; the
  // reverse order gives another matrix.
  expected = pitch * yaw;
  ExpectMatrixNear(c->GetRotation(), expected);
  // Without a button the mouse turns nothing.
  Motion(30, 30);
  c->HandleInput();
  ExpectMatrixNear(c->GetRotation(), expected);
}

TEST_F(ControlledCameraTest, TurningDownStopsShortOfStraightDown) {
  CControlledCamera* c = CControlledCamera::GetInstance(nullptr);
  c->HandleInput();
  Button(SDL_BUTTON_LEFT, true);
  // The view starts level, a quarter turn from straight down, so the eighth step of 0.2 rad would
  // already pass the pole. Forty steps add up to 8 rad, more than a full turn, so a missing limit
  // can't go unnoticed.
  for (int i = 0; i < 40; ++i) {
    Motion(0, 100);  // 0.2 rad a step
    c->HandleInput();
  }
  Button(SDL_BUTTON_LEFT, false);
  D3DXVECTOR3 f, z(0, 0, 1);
  D3DXVec3TransformNormal(&f, &z, &c->GetRotation());
  D3DXVec3Normalize(&f, &f);
  // The angle from +y, valid because f was normalised: 0 is straight up and pi straight down. The
  // limits tested are 0.01 and pi - 0.01, with a little room for rounding.
  float polar = std::acos(f.y);
  EXPECT_GE(polar, 0.01f - 1e-4f);
  EXPECT_LE(polar, 3.1315928f + 1e-4f);
}

TEST_F(ControlledCameraTest, CtrlDigitSavesAndTheDigitRestoresShiftDigitClears) {
  CControlledCamera* c = CControlledCamera::GetInstance(nullptr);
  const float p[3] = {1, 2, 3};
  c->SetPosition(p);
  c->HandleInput();
  Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
  Key(SDLK_3, SDL_SCANCODE_3, true);
  c->HandleInput();
  // The digit goes up before Ctrl. In the other order it would for a moment be down alone, which
  // is the key for restoring.
  Key(SDLK_3, SDL_SCANCODE_3, false);
  Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
  ASSERT_EQ(c->GetState(3).valid, 1);
  // Moves the camera off the saved place, so that only a real restore can bring back (1, 2, 3).
  const float q[3] = {9, 9, 9};
  c->SetPosition(q);
  Key(SDLK_3, SDL_SCANCODE_3, true);
  c->HandleInput();
  Key(SDLK_3, SDL_SCANCODE_3, false);
  EXPECT_EQ(c->GetPosition(), D3DXVECTOR3(1, 2, 3));
  Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
  Key(SDLK_3, SDL_SCANCODE_3, true);
  c->HandleInput();
  Key(SDLK_3, SDL_SCANCODE_3, false);
  Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false);
  EXPECT_EQ(c->GetState(3).valid, 0);
  c->SetPosition(q);
  Key(SDLK_3, SDL_SCANCODE_3, true);
  c->HandleInput();  // an empty slot changes nothing
  Key(SDLK_3, SDL_SCANCODE_3, false);
  EXPECT_EQ(c->GetPosition(), D3DXVECTOR3(9, 9, 9));
}

TEST_F(ControlledCameraTest, ArrowsMoveByTheSpeedAndTheWheelWinsOverForward) {
  CControlledCamera* c = CControlledCamera::GetInstance(nullptr);
  c->HandleInput();
  // Up stays down over the next two HandleInput calls, so the second one sees the key and the
  // wheel together.
  Key(SDLK_UP, SDL_SCANCODE_UP, true);
  c->HandleInput();
  EXPECT_EQ(c->GetPosition(), D3DXVECTOR3(0, 0, 40));
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = SDL_GetWindowID(qmuser::SdlWindowOf(Window()));
  // One notch counts as 120 wheel units. The step is 40 x 120 x 0.05 = 240, so z ends at 280;
  // adding the arrow's 40 as well would give 320.
  e.wheel.y = 1;
  SDL_PushEvent(&e);
  Pump();
  c->HandleInput();  // 40 x 120 x 0.05 along the view, not 40
  Key(SDLK_UP, SDL_SCANCODE_UP, false);
  EXPECT_NEAR(c->GetPosition().z, 40 + 40 * 120 * 0.05f, 1e-3);
  Key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, true);
  c->HandleInput();
  Key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, false);
  EXPECT_NEAR(c->GetPosition().x, 40, 1e-3);
  EXPECT_TRUE(c->IsControlKey(VK_END));
  EXPECT_TRUE(c->IsControlKey('7'));
  EXPECT_FALSE(c->IsControlKey(VK_ESCAPE));
  EXPECT_FALSE(c->IsControlKey(VK_DELETE));
}

TEST_F(ControlledCameraTest, TheStatesFileRoundTripsAndAShortFileFillsWholeRecords) {
  CControlledCamera* c = CControlledCamera::GetInstance(nullptr);
  const float p[3] = {4, 5, 6};
  c->SetPosition(p);
  c->SaveState(1);
  c->SaveState(7);
  CControlledCamera::DeleteInstance();  // writes the file
  // Ten slots of 128 bytes each: empty slots are written too, so a slot's offset is its number
  // times 128.
  ASSERT_EQ(std::filesystem::file_size(CControlledCamera::kStatesFile), 1280u);
  c = CControlledCamera::GetInstance(nullptr);  // slot 1 places it
  EXPECT_EQ(c->GetPosition(), D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(c->GetState(7).valid, 1);
  // 70000 x 0.0025 = 175, which differs from the 40 of a camera started without states.
  EXPECT_FLOAT_EQ(c->GetMoveSpeed(), 70000 * 0.0025f);
  // Saving goes off before the deletion, so the file stays as the first instance wrote it and can
  // be cut up below.
  c->SetSaveStates(false);
  CControlledCamera::DeleteInstance();

  // 2.5 records: slots 0 and 1 from the file, the half record ignored.
  std::vector<uint8_t> bytes(std::filesystem::file_size(CControlledCamera::kStatesFile));
  FILE* f = std::fopen(CControlledCamera::kStatesFile, "rb");
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  // Bytes 768 to 1088 of the old file, 320 in all. Old slot 6, which is empty, lands in slot 0 and
  // old slot 7 in slot 1; the last 64 bytes are too few for a record.
  std::vector<uint8_t> shortFile(bytes.begin() + 6 * 128, bytes.begin() + 8 * 128 + 64);  // slots 6, 7, half of 8
  f = std::fopen(CControlledCamera::kStatesFile, "wb");
  std::fwrite(shortFile.data(), 1, shortFile.size(), f);
  std::fclose(f);
  // The states are read when the instance is created, so the short file must be in place and
  // closed before this call.
  c = CControlledCamera::GetInstance(nullptr);
  EXPECT_EQ(c->GetState(0).valid, 0);
  EXPECT_EQ(c->GetState(1).valid, 1);  // what slot 7 held
  for (int i = 2; i < 10; ++i) EXPECT_EQ(c->GetState(i).valid, 0) << i;
}

TEST_F(ControlledCameraTest, TheRoundCameraKeepsItsDistanceAndLooksAlongItsForward) {
  CRoundControlledCamera* c = CRoundControlledCamera::GetInstance(false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetPosition(), D3DXVECTOR3(0, 0, 20000));
  c->SetDistance(100);
  EXPECT_NEAR(D3DXVec3Length(&c->GetPosition()), 100, 1e-3);
  EXPECT_EQ(c->GetForward(), D3DXVECTOR3(0, 1, 0));
  // Forward between the pitch limits: (pi/6 + 2pi/3) / 2 from straight at the centre.
  D3DXVECTOR3 toCentre = -c->GetPosition() / 100;
  c->SetPitchLimits(0.5235988f, 2.0943952f);
  // The limits are 30 and 120 degrees, so the forward should stand 75 degrees from the direction
  // to the centre. Dividing by 100 made toCentre a unit vector because SetDistance(100) came
  // before it.
  float angle = std::acos(D3DXVec3Dot(&toCentre, &c->GetForward()));
  EXPECT_NEAR(angle, (0.5235988f + 2.0943952f) / 2, 1e-3);
  // m_View is stale after the distance and limits change until UpdateView rebuilds it.
  c->UpdateView();
  D3DXVECTOR3 eyeInView;
  D3DXVec3TransformCoord(&eyeInView, &c->GetPosition(), &c->m_View);
  EXPECT_NEAR(D3DXVec3Length(&eyeInView), 0, 1e-2);  // the eye sits at the view's origin
  D3DXVECTOR3 ahead = c->GetPosition() + c->GetForward() * 10, inView;
  D3DXVec3TransformCoord(&inView, &ahead, &c->m_View);
  EXPECT_NEAR(inView.z, 10, 1e-2);  // forward is the view's depth
  EXPECT_TRUE(c->IsControlKey(VK_DELETE));
  EXPECT_FALSE(c->IsControlKey(VK_SHIFT));
}

}  // namespace
