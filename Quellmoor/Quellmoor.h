// CQuellmoor3D: the holiday scene on the screensaver framework. It loads the
// scene pack and builds what the scene drives (garlands, halos, camera cuts,
// smoke and snowfall, swinging toys, the fir's sorted batch, sounds, the
// snowman), advances it every frame and draws it in its passes with their fog.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <string>
#include <vector>

#include "CameraSwitcher.h"
#include "D3DApplication/ScreensaverAppInclude.h"

class BillBoard;
class CGirland;
class CNoiseRotation;
class CSnowman;
class CSortedBatch;
class GeomObject;
class HaloManager;
class ParticleSystem;
class Smoke;
class SoundObject;

// The fog of one drawing pass.
struct FogParams {
  D3DCOLOR Color = 0;
  int Mode = 0;
  int RangeFog = 0;
  float Density = 0.0f;
  float Start = 0.0f;
  float End = 0.0f;
};

// Set on adapters that need linear fog; never cleared.
extern bool g_ForceLinearFog;
// True for the PCI device ids that get linear fog.
bool IsLinearFogAdapter(DWORD deviceId);

// The visitor of the ".*" group: a camera takes the aspect ratio *data.
void ApplyAspectToCamera(Object* object, void* data);

class CQuellmoor3D : public CScreensaverApp {
 public:
  explicit CQuellmoor3D(const std::string& commandLine);
  ~CQuellmoor3D() override;

  HRESULT FrameMove() override;
  bool OnMuteMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  HRESULT LoadScene() override;
  HRESULT LoadSounds() override;
  void DefineSettings() override;
  void DeleteSceneObjects() override;
  HRESULT RenderScene() override;
  void SetSamplerStates() override;
  void OnValueChanged(const std::string& name, float& value) override;

  // Sets the device's fog states for the next draws.
  void ApplyFog(const FogParams& fog);
  // The fog of a pass from its tuning names ("" prefix: the main scene).
  FogParams MakeFog(const std::string& prefix, bool black);
  // Applies the WP1 tuning values to the smoke.
  void ApplySmokeParameters();
  // The lamp-halo values of the tuning file onto halos 1 to 6.
  void ApplyLampHaloValues();
  // A tuning value (0 when the file lacks it).
  float Tuning(const std::string& name) { return m_Tuning.GetValue(name); }
  // Runs a particle system `seconds` ahead in updates of 0.1 s, counted down
  // in single precision; returns the number of updates (virtual so a test
  // can watch the warm-up).
  virtual int PreSimulate(ParticleSystem* system, float seconds);
  // The loading-screen steps that the scene's sound effects (the bells and
  // the snowman's) report while they are decoded into their buffers.
  static UINT CountSoundLoadingSteps();

  // ---- Members, in order ----
  Smoke* m_pSmoke = nullptr;
  std::vector<ParticleSystem*> m_ExtraParticleSystems;
  std::vector<BillBoard*> m_ExtraBillboards;
  ParticleSystem* m_pSnow1 = nullptr;
  ParticleSystem* m_pSnow2 = nullptr;
  ParticleSystem* m_pSnow3 = nullptr;
  HaloManager* m_pLamps = nullptr;
  HaloManager* m_pGirlandsHalos = nullptr;
  std::vector<GeomObject*> m_GirlandLamps;
  CGirland* m_pGirland = nullptr;
  SoundObject* m_pBellsSound = nullptr;
  CCameraSwitcher m_CameraSwitcher;
  CSortedBatch* m_pSortedBatch = nullptr;
  std::vector<CNoiseRotation*> m_RotationModifier;
  CSnowman* m_pSnowman = nullptr;

  // ---- Per-frame state kept between frames ----
  Object* m_pPreviousCamera = nullptr;
  bool m_bFirstFrame = true;
  int m_nSoundsVolume = 0;
  bool m_bFrameObjectsFound = false;
  Object* m_pToys[3] = {nullptr, nullptr, nullptr};
  Object* m_pToyHolder = nullptr;
  bool m_bRenderObjectsFound = false;
  GeomObject* m_pSkybox = nullptr;
  GeomObject* m_pWindowHalos[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// Program entry: builds the application from the command-line text and runs it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
