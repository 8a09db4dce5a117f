// CScreensaverApp: the middle layer of the player's application object. It
// adds to CD3DApplication what every screensaver or animated-wallpaper player
// needs whatever scene it shows: the run modes, names and version, the
// settings and tuning trees, the overlay font and text, the loading screen,
// hotkeys, sounds and music, the widescreen emulation and the wallpaper watch.
// A scene application derives from it and supplies the scene.
#pragma once

#include <d3d9.h>
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "Graphics/BitmapFont.h"
#include "Graphics/CachedText.h"
#include "Graphics/TexMap.h"
#include "Scene/Scene.h"
#include "Sound/SoundObject.h"
#include "Utils/Settings.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

class CDeviceStateManager;
class CMusicPlayer;
class Object;

// Name of the HKCU Run value that starts the wallpaper at log-on.
extern std::string g_AutostartValueName;

// True when the parent process is the desktop shell ("explorer.exe").
bool IsStartedByExplorer();
// Ends every other process of this user whose executable name contains this
// program's file name (exit code 9).
void TerminateOtherInstances();

// A centred viewport of physical shape `emulatedAspect` on a monitor of
// physical shape `monitorAspect`, inside `full`.
D3DVIEWPORT9 ComputeEmulatedViewport(const D3DVIEWPORT9& full, float monitorAspect, float emulatedAspect);
// The text size factor for a back-buffer width (1.5 up to 640 pixels, 1.35 up
// to 800, 1.2 up to 1024, 1.1 up to 1280, else 1.0).
float TextSizeFactorForWidth(UINT width, const float factors[4]);
// CustomFPSLimit text as a number; false when it is no usable positive number.
bool ParseFpsLimit(const std::string& text, int* out);

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier {
 public:
  // One hotkey: what the help shows and which handler the key reaches.
  struct HotkeyBinding {
    UINT key = 0;
    UINT message = WM_KEYDOWN;
    std::function<bool(UINT_PTR)> handler;
    std::string keyText;
    std::string description;
    UINT_PTR argument = 0;
  };

  explicit CScreensaverApp(const std::string& commandLine);
  ~CScreensaverApp() override;

  // ---- Operations of CD3DApplication replaced here ----
  HRESULT InitApplication() override;
  HRESULT InitDeviceObjects() override;
  HRESULT ResetDevice() override;
  HRESULT FrameMove() override = 0;
  HRESULT Render() override;
  HRESULT DeleteDeviceObjects() override;
  void OnIdle() override;
  void ChooseDisplayMode(UINT adapter) override;
  HRESULT Create(HINSTANCE instance) override;
  INT Run() override;
  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  std::string Translate(const std::string& text) override;
  std::string GetShortName() override;
  std::string GetDataFileBaseName() override;
  std::string GetVersion() override;
  std::string GetLanguage() override;
  std::string GetBuildHash() override;
  void StartUsageStatistics() override;

  // ---- Operations added here, in slot order ----
  // Empty; nothing calls it.
  virtual void EmptyHook();
  // Draws one loading-screen frame after adding `steps` to the step counter.
  virtual void DrawLoadingScreen(int steps);
  // Queues the hotkey list at (x, y) in 1024 x 768 units, `step` apart.
  virtual void DrawTextLines(D3DCOLOR colour, UINT x, UINT y, UINT step);
  // Empty hook inside every loading frame, after the progress bar.
  virtual void DrawLoadingOverlay();
  // Current alpha (0-255) of the first on-screen message; 0 without one.
  virtual int GetConsoleValue();
  // Shows or hides the help (the hotkey list as timed on-screen messages).
  virtual void DrawTitle();
  // Full path of the first existing candidate for the file, or "".
  virtual std::string FindDataFolder(const std::string& fileName);
  // Folder (with a trailing backslash) of the scene pack, or "".
  virtual std::string FindScenePack();
  // Key and mouse-button input: hotkeys, the free camera, the exit rules.
  virtual bool OnInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool OnMouseMove(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // WM_USER: wParam non-zero mutes, zero restores. Always false.
  virtual bool OnMuteMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool OnCameraHotkey(HWND hWnd, UINT msg, WPARAM key, LPARAM lParam);
  virtual bool OnTuningHotkey(HWND hWnd, UINT msg, WPARAM key, LPARAM lParam);
  // Loads and sets up the scene.
  virtual HRESULT LoadScene() = 0;
  // Starts DirectSound and creates the music player, once each.
  virtual HRESULT LoadSounds();
  // Defaults first, then the registry over them. Always 0.
  virtual HRESULT ReadSettings();
  // Assigns every framework default to m_Settings.
  virtual void DefineSettings();
  virtual void SetSoundsVolume(int percent, bool positionedOnly);
  virtual void ReleaseSounds();
  // Deletes the scene application's objects.
  virtual void DeleteSceneObjects() = 0;
  // Sound objects and the 3D listener, once per frame.
  virtual void UpdateSounds();
  // Draws the scene once per frame.
  virtual HRESULT RenderScene() = 0;
  // Texture filtering and the fixed render states.
  virtual void SetSamplerStates();
  // Action of every hotkey binding (the argument is the key).
  virtual bool OnHotkey(UINT_PTR key);
  virtual void AddHotkey(UINT key, UINT modifiers, UINT message, const std::string& keyText,
                         const std::string& description, const std::function<bool(UINT_PTR)>& handler,
                         UINT_PTR argument);

  // ---- The four callback interfaces ----
  void OnValueChanged(const std::string& name, float& value) override;
  // Both loading-progress interfaces: redraw and pump messages.
  void OnLoadingProgress(int a, int b) override;
  void ModifyTextureSize(const char* name, UINT& width, UINT& height) override;

  // ---- Helpers ----
  float GetMonitorAspectRatio();
  float GetTextSizeFactor();
  void LoadInterfaceFont();
  void ResizeDevice();
  SoundObject* CreateSound(const std::string& name, bool flagA, bool flagB);
  bool IsSoundsInWallpaper();
  bool IsMusicInWallpaper();
  // An integer setting; 0 when missing or of another kind.
  int GetIntSetting(const std::string& name);
  // The same without ever inserting into the tree (for other threads' lookups).
  int PeekIntSetting(const std::string& name) const;
  // The HKLM key of the settings tree: "Software\Brimwick\" + screensaver name.
  std::string GetSettingsKey() const;
  // The settings program started after the window closed on "S".
  std::string GetSettingsProgramPath();
  // The log file start-up opens; "" when DisableLogging is exactly "1".
  std::string GetLogFilePath();
  // Monitor, multi-monitor, black-screen and antialiasing settings into the framework.
  void ApplyStartupSettings();

  // ---- Wallpaper mode: tray icon, tray menu, autostart ----
  // 0 when the message was consumed, -1 otherwise.
  LRESULT OnWallpaperMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void AddTrayIcon();
  void RefreshTrayIcon();
  void RemoveTrayIcon();
  void ShowTrayBalloon(const std::string& text, UINT seconds);
  void StopWallpaper();
  void StartWallpaper();
  // Sounds and music the wallpaper plays fall silent while it is hidden or
  // paused; only what was silenced here is turned back on.
  void MuteWallpaperSound();
  void UnmuteWallpaperSound();
  void RestartPlayer();
  void Close();
  void ToggleSoundsInWallpaper();
  void ToggleMusicInWallpaper();
  bool HasDesktopWallpaperChanged();
  void ReadAutostartState();
  void WriteAutostartEntry();
  // The wallpaper part of InitDeviceObjects (tray icon, desktop watch).
  void InitWallpaperObjects();
  // The wallpaper part of Run after the loop (autostart, tray, desktop).
  void ReleaseWallpaper();
  bool IsAutostartEnabled() const { return m_bAutostart; }
  void SetAutostartEnabled(bool on) { m_bAutostart = on; }
  void MarkAutostartChanged() { m_bAutostartChanged = true; }
  bool IsStopped() const { return m_bActive == 0; }
  HWND GetTrayMenuTarget() const { return m_hTrayMenuWindow; }
  bool IsSoundsMenuItemShown() const { return m_bShowSoundsItem; }
  bool IsMusicMenuItemShown() const { return m_bShowMusicItem; }

  // ---- Members, in declaration order ----
  std::string m_strShortName = "Simple";
  std::string m_strScreensaverName;
  std::string m_strWallpaperName;
  std::string m_strDataFileBaseName = "simple";
  std::string m_strVersion = "1";
  std::string m_strBuildHash;
  HANDLE m_hSingleInstanceMutex = nullptr;
  int m_bPausedByScreensaver = 0;
  HANDLE m_hQuitEvent = nullptr;
  HANDLE m_hPauseEvent = nullptr;
  BitmapFont m_InterfaceFont;
  CachedText m_OverlayText;
  float m_fOverlayTextScale = 1.0f;
  D3DXCOLOR m_OverlayTextColor{110.0f / 255, 110.0f / 255, 110.0f / 255, 1.0f};
  Scene* m_pMainScene = nullptr;
  bool m_bLoadingScreen = true;
  CMusicPlayer* m_pMusicPlayer = nullptr;
  std::vector<SoundObject*> m_SoundObjects;
  bool m_bMusicPending = true;
  bool m_bMusicActive = false;
  bool m_bSoundPending = true;
  bool m_bSoundsActive = false;
  bool m_bSoundsMutedHere = false;
  bool m_bMusicMutedHere = false;
  bool m_bShowSoundsItem = true;
  bool m_bShowMusicItem = true;
  Node m_Settings;
  float m_fGammaFactor = 1.0f;
  int m_bShowFPS = 0;
  bool m_bFPSChanged = false;
  bool m_bWidescreenChanged = false;
  CDeviceStateManager* m_pStateManager = nullptr;
  CLocalTimer m_AppTimer;
  bool m_bWidescreenMonitor = false;
  bool m_bNoFPSHotkey = false;
  bool m_bNoMuteHotkey = false;
  UINT m_uLoadingStep = 0;
  UINT m_uExpectedLoadingSteps = 0;
  float m_fCurrentAspect = 4.0f / 3.0f;
  bool m_bWidescreenEmulation = false;
  float m_fEmulatedAspect = 1.6f;
  bool m_bSuperWide = false;
  D3DVIEWPORT9 m_FullViewport{};
  D3DVIEWPORT9 m_EmulatedViewport{};
  float m_TextSizeFactors[4] = {1.5f, 1.35f, 1.2f, 1.1f};
  D3DCOLOR m_ClearColor = 0xFF000000;
  bool m_bExitOnInput = false;
  int m_bHighQualityTextures = 1;
  bool m_bOpenSettings = false;
  UINT m_uReloadMessage = 0;
  bool m_bTuningPanel = true;
  TuningControl m_Tuning;
  int m_nLastMouseX = -1;
  int m_nLastMouseY = -1;
  std::vector<HotkeyBinding*> m_Hotkeys;
  int m_nFrameCount = 0;
  float m_fLowestFPS = 0.0f;
  float m_fHighestFPS = 0.0f;
  float m_fStatsStartTime = 0.0f;
  NOTIFYICONDATAA m_TrayIconData{};
  HWND m_hTrayMenuWindow = nullptr;
  UINT m_uTaskbarCreatedMessage = 0;
  bool m_bAutostart = false;
  bool m_bAutostartChanged = false;
  std::string m_strDesktopWallpaper;
  HANDLE m_hWallpaperChangeEvent = nullptr;
  HKEY m_hDesktopKey = nullptr;
  // The heap copy of the window title (freed by DeleteDeviceObjects).
  char* m_pWindowTitleBuffer = nullptr;
};

// The tray menu's thread (the application object as parameter): shows the
// menu at the pointer and posts the chosen command to the menu's target.
DWORD WINAPI TrayMenuThread(LPVOID application);
