// CScreensaverApp: the device objects and display set-up of the screensaver
// layer (viewports, widescreen emulation, gamma, hotkeys, frame-rate limit,
// loading screen, scene and sounds) and their release at the end.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Effects/EffectManager.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace {
// Prepares what the player needs once a Direct3D device exists, and takes it down again at the
// end. Set-up first turns settings into member state (viewports, aspect, gamma, texture quality,
// hotkeys, frame limit), then creates the loading screen, loads the scene and after it the sounds.
// Release stops the music, logs the statistics, stores changed settings and then lets go of scene,
// sounds and shared managers. The viewport and frame-limit calculations are free functions that
// touch no application state.
const char kMakerKey[] = "Software\\Brimwick";
constexpr float kSuperWideAspect = 32.0f / 9.0f;
}  // namespace

D3DVIEWPORT9 ComputeEmulatedViewport(const D3DVIEWPORT9& full, float monitorAspect, float emulatedAspect) {
  D3DVIEWPORT9 out = full;
  const float w = static_cast<float>(full.Width), h = static_cast<float>(full.Height);
  // A zero or negative size or shape would divide by zero below, so the full viewport is returned
  // unchanged.
  if (w <= 0.0f || h <= 0.0f || monitorAspect <= 0.0f || emulatedAspect <= 0.0f) return out;
  // Compared by physical shape: a wanted shape wider than the monitor's
  // gets bars above and below, a narrower one bars at the sides.
  const float k = monitorAspect * h / w;
  if (emulatedAspect > monitorAspect) {
    out.Height = static_cast<DWORD>((w / emulatedAspect) * k);
    out.Y = static_cast<DWORD>((h - static_cast<float>(out.Height)) * 0.5f);
  } else {
    // With square pixels, 1920 x 1080 and a shape of 1.6 give a width of 1728 and bars of 96
    // pixels on each side.
    out.Width = static_cast<DWORD>(h * emulatedAspect / k);
    out.X = static_cast<DWORD>((w - static_cast<float>(out.Width)) * 0.5f);
  }
  return out;
}

bool ParseFpsLimit(const std::string& text, int* out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno only on failure, so an old ERANGE would otherwise make a good number look
  // out of range.
  errno = 0;
  long n = std::strtol(begin, &end, 10);
  // No digits, or a number outside the integer range: not usable.
  if (end == begin || errno == ERANGE || n > INT_MAX || n < INT_MIN) return false;
  // Text after the digits is ignored, so "60fps" gives 60, while "0" and "-5" are refused. On
  // refusal *out is left untouched.
  if (n <= 0) return false;
  *out = static_cast<int>(n);
  return true;
}

HRESULT CScreensaverApp::InitDeviceObjects() {
  CDebugInfo& debug = CDebugInfo::GetInstance();

  m_Tuning.BindValue3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                      [&debug](float x, float y, float lineHeight) {
                        debug.SetConsoleLayout(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                               static_cast<int32_t>(lineHeight));
                      });
  m_Tuning.BindValue("Debug.VectorsLength", [](float v) { SetDebugVectorsLength(v); });
  m_Tuning.GetValueDefault("MultipassDepthBias", -0.00001f);
  m_Tuning.BindValue("MultipassDepthBias", [](float v) { SetMultipassDepthBias(v); });

  // The class has two loading-progress bases; the cast selects the sound one, and both lead to the
  // same OnLoadingProgress.
  g_SoundLoadingProgress = static_cast<SoundObject::CLoadingProgressHandler*>(this);

  // Viewports and the widescreen emulation.
  m_pd3dDevice->GetViewport(&m_FullViewport);
  m_EmulatedViewport = m_FullViewport;
  const float w = static_cast<float>(m_FullViewport.Width), h = static_cast<float>(m_FullViewport.Height);
  const float ratio = h > 0.0f ? w / h : 0.0f;
  // Must precede the viewport calculation, which uses m_fEmulatedAspect. A 5760 x 1080 back buffer
  // has a ratio of 5.33, above 3.56, so its picture is limited to 32:9.
  if (ratio > kSuperWideAspect) {
    m_fEmulatedAspect = kSuperWideAspect;
    m_bSuperWide = true;
  }
  m_EmulatedViewport = ComputeEmulatedViewport(m_FullViewport, GetMonitorAspectRatio(), m_fEmulatedAspect);

  m_bWidescreenEmulation = false;
  // Emulation needs WidescreenMode on and no wallpaper run. A MonitorAspectRatio that is missing,
  // not an integer, 0 or 1 then enables it. The value 4 makes it depend on the desktop shape of
  // the chosen monitor: 1280 x 1024 (1.25) enables it, 1920 x 1200 (1.6) does not. Other values
  // leave it off.
  if (!m_bWallpaperMode && GetIntSetting("WidescreenMode") != 0) {
    const bool isInteger = m_Settings.Has("MonitorAspectRatio", SettingValue::kInteger);
    const int aspectSetting = GetIntSetting("MonitorAspectRatio");
    if (!isInteger || aspectSetting == 0 || aspectSetting == 1) m_bWidescreenEmulation = true;
    if (isInteger && aspectSetting == 4) {
      const int monitor = GetIntSetting("CurMonitor");
      if (monitor >= 0 && monitor < kMaxAdapters) {
        const D3DDISPLAYMODE& mode = m_Adapters[monitor].d3ddmDesktop;
        if (mode.Height > 0 && static_cast<float>(mode.Width) / static_cast<float>(mode.Height) < 1.59f)
          m_bWidescreenEmulation = true;
      }
    }
  }
  m_fCurrentAspect = (m_bWidescreenEmulation || m_bSuperWide) ? m_fEmulatedAspect : GetMonitorAspectRatio();
  // The small margin lets a 16:10 monitor count as widescreen despite rounding. Such a monitor
  // gets no W hotkey below.
  m_bWidescreenMonitor = static_cast<double>(GetMonitorAspectRatio()) > static_cast<double>(1.6f) - 0.000001;

  LoadInterfaceFont();
  m_pStateManager = &CDeviceStateManager::GetInstance();

  // Gamma.
  const int gamma = GetIntSetting("GammaControl");
  // Maps 0 to 100 onto 0.5 to 1.5, so 50 is neutral and sets no ramp. 25 gives 0.75 and uses
  // GammaScale; 75 gives 1.25 and uses GammaCurve. A missing setting reads as 0 and therefore
  // gives 0.5.
  m_fGammaFactor = static_cast<float>(gamma) / 100.0f + 0.5f;
  if (gamma != 50)
    DXUtil::SetGammaRamp(m_pd3dDevice, m_fGammaFactor <= 1.0f ? DXUtil::GammaScale : DXUtil::GammaCurve,
                         m_fGammaFactor);

  // GraphicsQuality wins when present, and 2 or more means full-size textures. The flag is set
  // before the modifier is installed because ModifyTextureSize reads it.
  if (m_Settings.Has("GraphicsQuality", SettingValue::kInteger))
    m_bHighQualityTextures = GetIntSetting("GraphicsQuality") >= 2;
  else
    m_bHighQualityTextures = GetIntSetting("HighQualityTextures");
  g_TextureSizeModifier = static_cast<Map::CTextureSizeModifier*>(this);

  if (!m_bWallpaperMode && !m_bWindowed) SetCursor(nullptr);

  SetSamplerStates();

  // Hotkeys.
  auto handler = [this](UINT_PTR key) { return OnHotkey(key); };
  // The key code is passed both as the trigger and as the handler's argument, so a single handler
  // can tell the keys apart.
  auto add = [&](UINT key, const char* text, const char* description) {
    AddHotkey(key, 0, WM_KEYDOWN, text, Translate(description), handler, key);
  };
  add(VK_F1, "F1", "- Help");
  if (!m_bWidescreenMonitor) add('W', "W", "- Widescreen emulation");
  if (!m_bNoFPSHotkey) add('F', "F", "- Show FPS");
  if (!m_bNoMuteHotkey) add('M', "M", "- Mute");
  add('P', "P", "- Take a screenshot to My Pictures");
  if (!m_bWallpaperMode) add('S', "S", "- Open settings");
  {
    std::string recording;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVideoRecording", &recording, true)) &&
        recording == "1")
      add(VK_F9, "F9", "- Start/stop video recording");
  }

  // Frame-rate limit: a text that is no positive number selects the refresh rate.
  if (!m_bWallpaperMode) {
    std::string limit;
    // Without the value the present limit stays. Wallpaper mode skips this and keeps the limit
    // from the constructor.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "CustomFPSLimit", &limit, true))) {
      int n = 0;
      m_fFPSLimit = ParseFpsLimit(limit, &n) ? static_cast<float>(n) : m_fRefreshRate;
    }
  }

  if (m_bWallpaperMode && m_bWallpaperReady) {
    InitWallpaperObjects();
  } else {
    // DeleteDeviceObjects closes these handles when they are not null, so they must be null if no
    // watch was set up.
    m_hWallpaperChangeEvent = nullptr;
    m_hDesktopKey = nullptr;
  }

  if (m_bLoadingScreen) {
    auto* target = new CRenderToTexture();
    m_pLoadingScreen = target;
    // A failed render target is not fatal: the pointer goes back to null and set-up continues.
    if (FAILED(target->Create(m_pd3dDevice, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height))) {
      delete target;
      m_pLoadingScreen = nullptr;
    }
  }

  LoadScene();

  if (m_bSoundPending || m_bMusicPending) {
    LogPrintf(g_Log, "Sound initialization...\n");
    LoadSounds();
    LogPrintf(g_Log, "Sound initialization completed\n");
  }

  if (m_bWallpaperMode) {
    // These calls toggle instead of setting a state, so they belong after LoadSounds and must run
    // only once per set-up.
    if (m_bSoundsActive && !IsSoundsInWallpaper()) SoundObject::ToggleMuteAll();
    if (m_bMusicActive && !IsMusicInWallpaper() && m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
  }

  m_bShowFPS = (!m_bNoFPSHotkey && GetIntSetting("ShowFPS") != 0) ? 1 : 0;

  // Checked before the final DrawLoadingScreen call, which adds 100000 to the counter. The cast
  // makes a shortfall readable: 40 of 45 logs as -5.
  if (m_uLoadingStep != m_uExpectedLoadingSteps)
    LogPrintf(g_Log, "Loading index: %u of %u (diff. %i)\n", m_uLoadingStep, m_uExpectedLoadingSteps,
              static_cast<int>(m_uLoadingStep - m_uExpectedLoadingSteps));

  DrawLoadingScreen(100000);
  return 0;
}

HRESULT CScreensaverApp::DeleteDeviceObjects() {
  if (m_pMusicPlayer) m_pMusicPlayer->Stop(false);

  const float elapsed = static_cast<float>(m_AppTimer.GetTime()) - m_fStatsStartTime;
  // Guards the division when no frame was counted or no time has passed. 3000 frames in 60 seconds
  // log as 50.0.
  if (m_nFrameCount > 0 && elapsed > 0.0f) {
    LogPrintf(g_Log, "\n");
    LogPrintf(g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", m_nFrameCount / elapsed, m_fLowestFPS,
              m_fHighestFPS);
    LogPrintf(g_Log, "\n");
  }

  // Stored only when the changed flag is set. This matters for the emulation flag below, which
  // set-up derives from several settings and which would otherwise overwrite the user's
  // WidescreenMode.
  if (m_bFPSChanged)
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "ShowFPS", Format("2: %u", m_bShowFPS != 0 ? 1u : 0u),
                        true);
  if (m_bWidescreenChanged)
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "WidescreenMode",
                        Format("2: %u", m_bWidescreenEmulation ? 1u : 0u), true);

  LogPrintf(g_Log, "Deleting resources...\n");
  // Scene objects go before the scene, and the sounds before the DirectSound they play through.
  DeleteSceneObjects();
  LogPrintf(g_Log, "Delete m_pMainScene\n");
  delete m_pMainScene;
  m_pMainScene = nullptr;
  LogPrintf(g_Log, "Delete sounds\n");
  ReleaseSounds();
  LogPrintf(g_Log, "Releasing DirectSound\n");
  ReleaseDirectSound();

  // The overlay font's texture belongs to this device: it goes with it.
  m_OverlayText.Clear();
  m_InterfaceFont.Release();
  CDebugInfo::DeleteInstance();

  LogPrintf(g_Log, "Releasing managers\n");
  // The shared buffers and effects go only after the scene has been deleted.
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
  EffectManager::DestroyInstance();
  {
    // A copy: a device object may unregister itself while it lets go.
    std::vector<CDeviceObject*> objects = CDeviceStateManager::GetInstance().GetDeviceObjects();
    for (CDeviceObject* object : objects) object->OnLostDevice();
  }
  LogPrintf(g_Log, "Deleting resources completed\n");

  if (m_pWindowTitleBuffer) {
    // Compared while the buffer still exists, so the title is moved off it before the memory is
    // freed. The null pointer then leaves the destructor nothing to delete.
    if (m_strWindowTitle == m_pWindowTitleBuffer) m_strWindowTitle = "";
    delete[] m_pWindowTitleBuffer;
    m_pWindowTitleBuffer = nullptr;
  }
  // Each handle is set to null once closed, so a repeated call does not close it twice.
  if (m_hQuitEvent) {
    CloseHandle(m_hQuitEvent);
    m_hQuitEvent = nullptr;
  }
  if (m_hPauseEvent) {
    CloseHandle(m_hPauseEvent);
    m_hPauseEvent = nullptr;
  }
  if (m_hWallpaperChangeEvent) {
    CloseHandle(m_hWallpaperChangeEvent);
    m_hWallpaperChangeEvent = nullptr;
  }
  if (m_hDesktopKey) {
    RegCloseKey(m_hDesktopKey);
    m_hDesktopKey = nullptr;
  }
  return 0;
}
