// CD3DApplication: the base of the player's one application object. It owns
// Direct3D, the adapter/mode/monitor tables, the main window, the device, the
// message loop with its frame limiter and the power handling; the screensaver
// layer and the scene application plug in through the virtual operations.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <memory>
#include <string>

class CTimer;
class CRenderToTexture;
class CManagedTexture;
class GoogleAnalytics4;
class WallpaperState;

// Application error codes (their messages: DisplayErrorMessage).
#define D3DAPPERR_NODIRECT3D ((HRESULT)0x82000001L)
#define D3DAPPERR_NOCOMPATIBLEDEVICES ((HRESULT)0x82000003L)
#define D3DAPPERR_NOHARDWAREDEVICE ((HRESULT)0x82000005L)
#define D3DAPPERR_NOWALLPAPER ((HRESULT)0x8200000DL)

class CD3DApplication;
extern CD3DApplication* g_Application;
// The module instance handed to CD3DApplication::Create.
extern HINSTANCE g_hAppInstance;

// Draws one quad over (0, 0, width, height) in `colour` with alpha blending.
void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& colour, float width, float height);

// Ends the process with a line in the log saying why ("Ending with exit code
// N: reason"), for every exit other than the normal one.
[[noreturn]] void ExitWithReason(UINT exitCode, const char* reason);

class CD3DApplication {
 public:
  // ---- Records of the adapter, mode and monitor tables ----
  static constexpr int kMaxAdapters = 10;
  static constexpr int kMaxDevices = 5;
  static constexpr int kMaxModes = 150;
  static constexpr int kMaxMonitors = 9;
  static constexpr int kMaxSwapChains = 10;

  struct ModeRecord {
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    DWORD dwBehavior;  // D3DCREATE_HARDWARE_ or _SOFTWARE_VERTEXPROCESSING
    D3DFORMAT DepthStencilFormat;
  };
  struct DeviceRecord {
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    ModeRecord modes[kMaxModes];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
  };
  struct AdapterRecord {
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceRecord devices[kMaxDevices];
    DWORD dwCurrentDevice;
  };
  struct MonitorRecord {
    char strAdapterDesc[128];
    char strMonitorDesc[128];
    HMONITOR hMonitor;
    RECT rcScreen;
    int iAdapter;  // index in the adapter table, -1 when none matches
    HWND hWnd;
    DWORD dwRefreshRate;
  };

  explicit CD3DApplication(const std::string& commandLine);
  CD3DApplication(const CD3DApplication&) = delete;
  CD3DApplication& operator=(const CD3DApplication&) = delete;

  // ---- Virtual operations, in slot order ----
  // Called first by InitializeDevice; result ignored.
  virtual HRESULT BeforeCreateDevice();
  // Accepts (S_OK) or refuses a device format with the given vertex processing.
  virtual HRESULT ConfirmDevice(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format);
  // After the window exists, before the device: settings and the display mode.
  virtual HRESULT InitApplication();
  // Right after the device exists: the application's device objects (the scene).
  virtual HRESULT InitDeviceObjects();
  // Resets a device that reported D3DERR_DEVICENOTRESET.
  virtual HRESULT ResetDevice();
  // Per-frame update before Render.
  virtual HRESULT FrameMove();
  // Draws the frame.
  virtual HRESULT Render();
  virtual HRESULT InvalidateDeviceObjects();
  virtual HRESULT DeleteDeviceObjects();
  // Last step of Cleanup.
  virtual HRESULT FinalCleanup();
  // Frame limiter: true when the rendered frame is due for presentation.
  virtual bool IsFrameDue();
  // False while nothing must be presented (wallpaper under a screensaver).
  virtual bool ShouldRender();
  // Polled monitor power (wallpaper mode without notifications).
  virtual void PollMonitorPower();
  // Every idle pass of the loop.
  virtual void OnIdle();
  // Chooses the display mode of the given adapter (multi-monitor set-up).
  virtual void ChooseDisplayMode(UINT adapter);
  // Whole start-up of window and device.
  virtual HRESULT Create(HINSTANCE instance);
  // The message loop; returns the wParam of WM_QUIT.
  virtual INT Run();
  // The fixed-step screenshot run; 1 when WM_QUIT came, else 0.
  virtual INT RunTestingMode();
  // The framework's window procedure.
  virtual LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual ~CD3DApplication();
  // Text in the user's language; the base returns it unchanged.
  virtual std::string Translate(const std::string& text);
  // The monitor went off (false) or on (true).
  virtual void OnMonitorPower(bool on);
  // The machine resumed from suspend.
  virtual void OnResume();
  virtual std::string GetShortName();
  virtual std::string GetDataFileBaseName();
  virtual std::string GetVersion();
  virtual std::string GetLanguage();
  virtual std::string GetBuildHash();
  // Creates the statistics client and sends the start hits (the screensaver
  // layer provides it; the base sends nothing).
  virtual void StartUsageStatistics();

  // ---- Non-virtual operations ----
  HRESULT EnumerateAdapters();
  void EnumerateMonitors();
  // Window creation step of Create: class, style and the current monitor's window.
  HRESULT CreateMainWindow(HINSTANCE instance);
  // First mode of any device of the adapter with that size and format (the
  // refresh rate is not compared); 0 when none.
  UINT FindModeIndex(UINT adapter, UINT width, UINT height, UINT refreshRate, D3DFORMAT format);
  UINT GetTotalVideoMemory();
  // Sleep with the multimedia timer raised to its minimum period.
  void PreciseSleep(DWORD milliseconds);
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HRESULT InitializeDevice();
  bool ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT format, D3DFORMAT* depthFormat);
  HRESULT Cleanup();

  HRESULT RenderFrame();
  HRESULT PresentFrame();
  HRESULT CopyToOtherMonitors();

  HRESULT DisplayErrorMessage(HRESULT code);

  // Wallpaper presentation (the wallpaper layer fills them).
  void FindDesktopWindow(bool useProgman);
  void RefreshDesktop();
  HRESULT SetupWallpaper();
  HRESULT PresentToDesktop();
  void ReleaseWallpaperObjects();
  // The frame's render target becomes the wallpaper render texture.
  void RetargetToWallpaper();

  // Power: the set-up step of Create and the two countdown steps of Run.
  void SetupPowerManagement();
  void StepMonitorCountdown(float appTime);
  void StepSuspendCountdown(DWORD tickMs);
  void TurnMonitorOff();
  void OnUserInput(UINT msg, LPARAM lParam);
  void FollowMonitorState(bool on);

  // FPS limit for a monitor refresh rate: 25 for multiples of 25 (and 0), else 30.
  static float FpsLimitForRefreshRate(DWORD refreshRate);
  enum HeartbeatKind { HEARTBEAT_NONE, HEARTBEAT_KEEPALIVE, HEARTBEAT_PAGEVIEW };
  // What the loop sends at run time `t` after a heartbeat at `last`.
  static HeartbeatKind HeartbeatDue(bool haveClient, float t, float last);
  // Parses "/TESTINGMODE=n,a,b" of a command line into the testing members.
  void ParseTestingMode(const std::string& commandLine);

  // ---- Window and presentation ----
  bool m_bWallpaperMode = false;
  bool m_bDesktopChild = false;
  bool m_bProgmanParent = false;
  bool m_bWallpaperReady = false;
  CManagedTexture* m_pWallpaperTexture = nullptr;
  IDirect3DTexture9* m_pWallpaperLockableTexture = nullptr;
  CManagedTexture* m_pOverlayTexture = nullptr;
  IDirect3DPixelShader9* m_pOverlayPixelShader = nullptr;
  WallpaperState* m_pDesktop = nullptr;
  bool m_bWallpaperErrorLogged = false;
  bool m_bOverlayShown = false;
  HWND m_hDesktopParent = nullptr;
  HWND m_hWnd = nullptr;
  HWND m_hWndFocus = nullptr;
  DWORD m_dwWindowStyle = 0;
  RECT m_rcWindowBounds{};
  RECT m_rcWindowClient{};
  DWORD m_dwCreationWidth = 400;
  DWORD m_dwCreationHeight = 300;
  const char* m_strWindowTitle = "D3D9 Application";

  // ---- Direct3D ----
  IDirect3D9* m_pD3D = nullptr;
  IDirect3DDevice9* m_pd3dDevice = nullptr;
  D3DPRESENT_PARAMETERS m_d3dpp{};
  D3DPRESENT_PARAMETERS* m_pPresentParameters = nullptr;  // what a reset passes
  D3DPRESENT_PARAMETERS* m_pGroupPresentParameters = nullptr;  // owned, adapter-group mode
  D3DCAPS9 m_d3dCaps{};
  D3DSURFACE_DESC m_d3dsdBackBuffer{};
  DWORD m_dwCreateFlags = 0;
  WORD m_wSwapChainCount = 0;
  IDirect3DSwapChain9* m_pSwapChains[kMaxSwapChains] = {};
  char m_strDeviceStats[90] = {};
  float m_fScreenScaleX = 1.0f;
  float m_fScreenScaleY = 1.0f;
  BOOL m_bUseDepthBuffer = TRUE;
  DWORD m_dwMinDepthBits = 16;
  DWORD m_dwMinStencilBits = 0;
  int m_nAntialiasingMode = 0;
  int m_nAntialiasingLevel = 0;

  // ---- Adapters, modes, monitors ----
  AdapterRecord m_Adapters[kMaxAdapters];
  DWORD m_dwNumAdapters = 0;
  MonitorRecord m_Monitors[kMaxMonitors];
  DWORD m_dwNumMonitors = 0;
  DWORD m_dwCurrentMonitor = 0;
  BOOL m_bMultiMonitor = FALSE;
  BOOL m_bBlackScreens = TRUE;
  BOOL m_bWindowed = FALSE;

  // ---- Frame pacing and statistics ----
  CTimer* m_pFrameTimer = nullptr;
  CTimer* m_pRunTimer = nullptr;
  CTimer* m_pLimiterTimer = nullptr;  // created on first IsFrameDue unless set
  CTimer* m_pFpsTimer = nullptr;
  float m_fFpsWindowStart = 0.0f;
  DWORD m_dwFramesInWindow = 0;
  float m_fFPSLimit = 100000.0f;
  float m_fRefreshRate = 30.0f;
  BOOL m_bVSync = TRUE;
  UINT m_uTimerResolution = 0;
  UINT m_bActive = 0;
  UINT m_bReady = 0;
  DWORD m_dwFrameCount = 0;
  float m_fFPS = 0.0f;
  bool m_bPresented = true;
  bool m_bFirstFrame = true;
  std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
  float m_fLastHeartbeat = 0.0f;
  std::string m_strPageText;

  // ---- Fade and loading screen ----
  float m_FadeColor[4] = {0, 0, 0, 0};
  float m_fFadeLevel = 1.0f;
  CRenderToTexture* m_pLoadingScreen = nullptr;

  // ---- Power ----
  HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
  HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
  HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
  HANDLE m_hMonitorPowerOffEvent = nullptr;
  HPOWERNOTIFY m_hPowerNotify = nullptr;
  HANDLE m_hMonitorDevice = INVALID_HANDLE_VALUE;
  bool m_bMonitorOn = true;
  UINT m_bMonitorOff = 0;
  int m_nMonitorPowerOffTimeout = 0;
  float m_fMonitorCountdown = 0.0f;
  int m_nSuspendTimeout = 0;
  float m_fSuspendCountdown = 0.0f;
  BOOL m_bDisableMonitorSleep = FALSE;
  bool m_bSettingsRequested = false;
  float m_fIdleSeconds = 0.0f;  // measured at the start of Create
  // Process-wide in spirit: one application object per process.
  bool m_bMouseSeen = false;
  POINT m_ptLastMouse{};
  bool m_bMonitorClockStarted = false;
  float m_fMonitorPrevTime = 0.0f;
  bool m_bSuspendClockStarted = false;
  DWORD m_dwSuspendPrevTick = 0;

  // ---- Testing mode ----
  bool m_bTestingMode = false;
  int m_nTestShotCount = 0;
  int m_nTestFirstShotDelay = 0;
  int m_nTestShotInterval = 0;

  // ---- Video memory ----
  INT64 m_nTotalVideoMemory = -1;
};
