// Free-flying debug cameras: CControlledCamera flies through the scene with
// the arrow keys and turns with the DirectInput mouse; CRoundControlledCamera
// moves on a sphere around a centre. Both keep ten saved states in
// "ControlledCameraStates.bin" and step their input from a 20 ms timer.
#pragma once

#include <dinput.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Scene/Camera.h"

// One saved camera state: one 128-byte record of the states file.
struct CameraState {
  float position[3];
  float centre[3];
  float forward[3];
  float rotation[16];
  float zero[2];
  uint8_t valid;
  uint8_t padding[3];
  float farPlane;
  float nearPlane;
  float fov;
  float angle;
};
static_assert(sizeof(CameraState) == 128, "one record of the states file");

// The DirectInput object of the process; null interface when unavailable.
struct DirectInputHolder {
  IDirectInput8A* directInput = nullptr;
};
DirectInputHolder* GetDirectInput();

// The mouse and the totals of its motion since creation.
struct MouseDevice {
  IDirectInputDevice8A* device = nullptr;
  int32_t totals[4] = {0, 0, 0, 0};  // x, y, wheel, unused
  // Adds the motion since the last read; a failed read adds nothing.
  const int32_t* Read();
};
MouseDevice* GetMouseDevice();

class alignas(16) CControlledCamera : public Camera {
 public:
  static constexpr int kStateCount = 10;
  static constexpr const char* kStatesFile = "ControlledCameraStates.bin";

  // The singleton; created from the current camera on first use.
  static CControlledCamera* GetInstance(Camera* current);
  // The singleton, or null; no creation.
  static CControlledCamera* PeekInstance();
  // Destroys the singleton (writing the states file when asked to).
  static void DeleteInstance();

  ~CControlledCamera() override;

  const float* GetWorldPosition() override;
  void SetPosition(const float* p) override;
  void UpdateView() override;

  // ---- Slots of the controlled cameras ----
  // One 20 ms input step.
  virtual void HandleInput();
  // Keys and buttons the camera claims while it is current.
  virtual bool IsControlKey(int virtualKey);
  virtual void GetAngles(float* first, float* second);

  void LoadState(int slot);
  void SaveState(int slot);
  void ClearState(int slot);
  void ReadStates(const char* fileName);
  void WriteStates(const char* fileName);
  void SetWindow(HWND window) { m_hWnd = window; }
  void SetInputDisabled(bool disabled) {
    m_InputDisabled = disabled;
    m_CursorCaptured = false;
  }
  void SetRotation(const D3DXMATRIX& rotation);
  void SetAngles(float first, float second);
  void SetSaveStates(bool save) { m_SaveStates = save; }

  const D3DXVECTOR3& GetPosition() const { return m_Position; }
  const D3DXMATRIX& GetRotation() const { return m_Rotation; }
  float GetMoveSpeed() const { return m_MoveSpeed; }
  const CameraState& GetState(int slot) const { return m_States[slot]; }

 protected:
  explicit CControlledCamera(const std::string& name);
  void AdvanceFov();
  // The rectangle that bounds the input; false when nothing bounds it.
  bool GetInputRect(RECT* rect) const;
  static void StartTimer();

  bool m_SaveStates = true;
  D3DXVECTOR3 m_Position{0, 0, 0};
  D3DXMATRIX m_Rotation;
  float m_Angles[2] = {0, 0};
  float m_MoveSpeed = 40.0f;
  std::vector<CameraState> m_States;
  int32_t m_LastMouse[4] = {0, 0, 0, 0};
  bool m_InputDisabled = false;
  HWND m_hWnd = nullptr;

  static CControlledCamera* s_pInstance;
};

class alignas(16) CRoundControlledCamera : public CControlledCamera {
 public:
  static CRoundControlledCamera* GetInstance(bool saveStates);

  void UpdateView() override;
  void HandleInput() override;
  bool IsControlKey(int virtualKey) override;

  void SetFlags(bool dragWithButton, bool angleKeys, bool zoomKeys, bool pitchLimit);
  void SetPitchLimits(float lowest, float highest);
  void SetDistance(float distance);
  void SetEyeAndDirection(const D3DXVECTOR3& eye, const D3DXVECTOR3& forward);
  const D3DXVECTOR3& GetForward() const { return m_Forward; }
  const D3DXVECTOR3& GetCentre() const { return m_Centre; }
  float GetRollAngle() const { return m_Angle; }

 protected:
  explicit CRoundControlledCamera(bool saveStates);
  // Rotates the eye and a look point 1000 ahead about axis through the origin.
  void Orbit(const D3DXVECTOR3& axis, float angle);

  D3DXVECTOR3 m_Centre{0, 0, 0};
  D3DXVECTOR3 m_Forward{0, 1, 0};
  float m_Angle = 0;
  float m_LowestAngle = 0.5235988f, m_HighestAngle = 2.0943952f;
  bool m_DragWithButton = true, m_AngleKeys = true, m_PitchLimit = true, m_ZoomKeys = true;
};

void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
