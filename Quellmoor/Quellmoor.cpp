// CQuellmoor3D: construction, settings, sounds, mute, clean-up and WinMain.
#include "Quellmoor.h"

#include "Girland.h"
#include "HaloManager.h"
#include "Scene/BillBoard.h"
#include "Scene/Object.h"
#include "Scene/ObjectModifier.h"
#include "Scene/ParticleSystem.h"
#include "Scene/SortedBatch.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundRead.h"
#include "Utils/Log.h"
#if __has_include("Snowman.h")
#include "Snowman.h"
// Defined only when the snowman's header exists; it guards the code that needs the complete type.
#define QM_HAVE_SNOWMAN 1
#endif

namespace {
const char kSourceName[] = "Quellmoor.cpp";

struct MusicTrackRow {
  const char* name;
  unsigned resourceId;
};
const MusicTrackRow kMusicTracks[] = {{"qlem1.ogg", 227}, {"qlem2.ogg", 228}, {"qlem3.ogg", 229}};
// The sound effects decoded whole while the loading screen shows: the bells
// (LoadSounds) and the snowman's switch, sparks, cracker, gramophone and steps.
const MusicTrackRow kLoadedEffects[] = {{"bells01.ogg", 220},      {"push01.ogg", 221},     {"sparkles03.ogg", 222},
                                        {"hlopushka01.ogg", 223},  {"gramophone01.ogg", 224}, {"footstep1.ogg", 225},
                                        {"footstep2.ogg", 226}};
}  // namespace

UINT CQuellmoor3D::CountSoundLoadingSteps() {
  // Our sounds are not the lengths the fixed count of 31 was made for; count
  // the reads their buffers will take, so the loading bar ends at its end.
  UINT steps = 0;
  // Adds up the reads per effect, rounded up: if one read took 4096 bytes, 10000 bytes would count
  // as 3. An effect that cannot be opened adds nothing. The table has to match the sounds really
  // loaded, or the bar ends early or late.
  for (const MusicTrackRow& e : kLoadedEffects) {
    COggSoundRead reader;
    if (FAILED(reader.Open(e.resourceId, e.name))) continue;
    const uint64_t size = reader.GetSize();
    steps += static_cast<UINT>((size + SoundObject::kFillReadBytes - 1) / SoundObject::kFillReadBytes);
    reader.Close();
  }
  return steps;
}

int CQuellmoor3D::PreSimulate(ParticleSystem* system, float seconds) {
  int updates = 0;
  // Steps are a fixed 0.1 s and a remainder takes a full step: 0.25 s runs 3 updates, or 0.3 s.
  // Zero or negative time runs none.
  for (float left = seconds; left > 0.0f; left -= 0.1f, ++updates) system->Update(0.1f);
  return updates;
}

CQuellmoor3D::CQuellmoor3D(const std::string& commandLine) : CScreensaverApp(commandLine) {
  m_strShortName = "Quellmoor";
  m_strScreensaverName = m_strShortName + " 3D Screensaver";
  m_strWallpaperName = m_strShortName + " 3D Animated Wallpaper";
  m_strDataFileBaseName = "quellmoor";
  m_strVersion = "1.2";
}

CQuellmoor3D::~CQuellmoor3D() {
  // The containers are only emptied here; the rotation modifiers themselves are deleted in
  // DeleteSceneObjects. That method also nulls the sorted batch, so the delete below does nothing
  // if it ran first.
  m_ExtraParticleSystems.clear();
  m_ExtraBillboards.clear();
  m_GirlandLamps.clear();
  m_RotationModifier.clear();
  delete m_pSortedBatch;
  m_pSortedBatch = nullptr;
}

void CQuellmoor3D::DefineSettings() {
  // The base class goes first so that the values below replace its own for the same names.
  CScreensaverApp::DefineSettings();
  // Depends on the device capabilities, so m_d3dCaps must be filled in before this runs.
  m_Settings.Get("HighQualityTextures") = SettingValue(m_d3dCaps.MaxSimultaneousTextures >= 4 ? 1 : 0);
  m_Settings.Get("ModeWidth") = SettingValue(800);
  m_Settings.Get("ModeHeight") = SettingValue(600);
  m_Settings.Get("ModeFormat") = SettingValue(22);
  m_Settings.Get("UseDesktopRes") = SettingValue(1);
  m_Settings.Get("SwitchPeriodCam") = SettingValue(15);
  m_Settings.Get("MusicVolumePercentage") = SettingValue(80);
}

// Each pointer is nulled after its delete, so a second call finds nothing left to free, and code
// that checks for null, such as OnMuteMessage, skips the deleted sounds.
void CQuellmoor3D::DeleteSceneObjects() {
  delete m_pSortedBatch;
  m_pSortedBatch = nullptr;
  LogPrintf(g_Log, "Delete m_pSnowman\n");
#ifdef QM_HAVE_SNOWMAN
  delete m_pSnowman;
#endif
  m_pSnowman = nullptr;
  LogPrintf(g_Log, "Delete m_RotationModifier\n");
  for (CNoiseRotation* r : m_RotationModifier) delete r;
  m_RotationModifier.clear();
  LogPrintf(g_Log, "Delete m_pGirland\n");
  delete m_pGirland;
  m_pGirland = nullptr;
  LogPrintf(g_Log, "Delete m_pGirlandsHalos\n");
  delete m_pGirlandsHalos;
  m_pGirlandsHalos = nullptr;
  LogPrintf(g_Log, "Delete m_pLamps\n");
  delete m_pLamps;
  m_pLamps = nullptr;
  LogPrintf(g_Log, "Delete m_pSmoke\n");
  delete m_pSmoke;
  m_pSmoke = nullptr;
  delete m_pSnow1;
  delete m_pSnow2;
  delete m_pSnow3;
  m_pSnow1 = m_pSnow2 = m_pSnow3 = nullptr;
  LogPrintf(g_Log, "Delete sounds\n");
  delete m_pBellsSound;
  m_pBellsSound = nullptr;
}

HRESULT CQuellmoor3D::LoadSounds() {
  CScreensaverApp::LoadSounds();
  // Created even when sounds are off, so the pointer is set either way; only the loading depends
  // on the switch.
  m_pBellsSound = new SoundObject();
  if (m_bSoundsActive) {
    if (FAILED(m_pBellsSound->Create(220, "bells01.ogg", 1, true, false))) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(__LINE__));
    } else {
      D3DVECTOR position{0, 0, 0};
      // The bells ring from the tree's position, the translation row of its world matrix. If the
      // scene or the tree is absent they stay at the origin and the log says so.
      if (Object* tree = m_pMainScene ? m_pMainScene->FindObject("Tree_stvol01", 3) : nullptr) {
        position = D3DVECTOR{tree->m_WorldMatrix._41, tree->m_WorldMatrix._42, tree->m_WorldMatrix._43};
      } else {
        LogPrintf(g_Log, "Scene object not found: %s\n", "Tree_stvol01");
      }
      m_pBellsSound->SetObjectProperties(Tuning("BellsSoundMinDist"), position, D3DVECTOR{0, 0, 0},
                                         Tuning("BellsSoundMaxDist"));
      // The bells start silent and are heard only after a later SetVolume. A failure here or in
      // Create is logged but does not fail the method, so the program carries on without that
      // sound.
      if (FAILED(m_pBellsSound->SetVolume(0)))
        LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(__LINE__));
      if (m_pBellsSound->Is3D()) m_pBellsSound->SetConeAngles(360, 0);
    }
  }
  if (m_bMusicActive && m_pMusicPlayer) {
    for (const MusicTrackRow& t : kMusicTracks) m_pMusicPlayer->AddTrack(t.name, t.resourceId, 1, 0, 100);
    m_pMusicPlayer->SetFadeOutTime(3.0f);
    m_pMusicPlayer->SetFadeInTime(0.5f);
  }
  return S_OK;
}

bool CQuellmoor3D::OnMuteMessage(HWND, UINT, WPARAM wParam, LPARAM) {
  // A nonzero wParam mutes by passing volume 0. The settings are left unchanged, so a message with
  // zero brings back the stored percentages, each channel with its own.
  const int sounds = wParam ? 0 : GetIntSetting("SoundsVolumePercentage");
  const int music = wParam ? 0 : GetIntSetting("MusicVolumePercentage");
#ifdef QM_HAVE_SNOWMAN
  if (m_pSnowman) m_pSnowman->SetVolume(sounds);
#endif
  if (m_pBellsSound) m_pBellsSound->SetVolume(sounds);
  if (m_pMusicPlayer) m_pMusicPlayer->SetVolume(music);
  return true;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  auto* app = new CQuellmoor3D(commandLine ? std::string(commandLine) : std::string());
  int code = 0;
  // A failed Create skips Run and leaves the exit code at 0, but still passes through the clean-up
  // below, which is why each step checks its pointer or handle.
  if (SUCCEEDED(app->Create(instance))) code = app->Run();
  if (app->m_pd3dDevice && app->m_bSettingsRequested && app->m_pPresentParameters)
    app->m_pd3dDevice->Reset(app->m_pPresentParameters);
  if (app->m_hWnd) {
    ShowWindow(app->m_hWnd, SW_HIDE);
    UpdateWindow(app->m_hWnd);
  }
  if (app->m_bWallpaperMode) app->RefreshDesktop();
  // The device goes before the Direct3D object that created it, and both go before the window they
  // draw to. The members are nulled so that the destructor run by the final delete cannot see
  // released pointers. The app object goes last because its fields are read up to then.
  if (app->m_pd3dDevice) {
    LogPrintf(g_Log, "Release m_pd3dDevice\n");
    app->m_pd3dDevice->Release();
    app->m_pd3dDevice = nullptr;
  }
  if (app->m_pD3D) {
    LogPrintf(g_Log, "Release m_pD3D\n");
    app->m_pD3D->Release();
    app->m_pD3D = nullptr;
  }
  if (app->m_hWnd) DestroyWindow(app->m_hWnd);
  delete app;
  return code;
}
