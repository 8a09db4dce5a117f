// CScreensaverApp: DirectSound and the music player (set-up once), the sound
// objects the application creates, their volume and release, and the 3D
// listener that follows the current camera.
#include <cmath>
#include <cstring>
#include <utility>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Scene/Camera.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Utils/Log.h"

namespace {
// Sets up DirectSound and the music player, and owns the sound objects until they are released.
// LoadSounds does its work once, guarded by two pending flags, and sets m_bSoundsActive, which
// CreateSound reads before it loads a sound, so LoadSounds has to come first. CreateSound fills
// m_SoundObjects, which SetSoundsVolume and ReleaseSounds then walk. UpdateSounds works on a
// separate list, SoundObjectList, and hands the current camera's position and axes to the
// listener.
const char kSourceName[] = "D3DApplication\\ScreensaverSounds";

// The camera's swap-Y/Z flag has no getter; a member pointer formed through a
// derived class reads it.
struct CameraFlags : Camera {
  // The expression has the type bool Camera::*, since the member belongs to Camera, so it can be
  // applied to a camera that is no CameraFlags object. It compiles only while derived classes can
  // access m_SwapYZ.
  static constexpr bool Camera::*kSwapYZ = &CameraFlags::m_SwapYZ;
};
}  // namespace

void CScreensaverApp::SetSoundsVolume(int percent, bool positionedOnly) {
  for (SoundObject* sound : m_SoundObjects) {
    if (!sound) continue;
    if (positionedOnly && !sound->Is3D()) continue;
    const int setting = GetIntSetting("SoundsVolumePercentage");
    // The stored setting is scaled by percent and the cast below cuts the fraction: 50 percent of
    // 80 gives 40, 33 percent of 50 gives 16.
    const float volume = static_cast<float>(percent) / 100.0f * static_cast<float>(setting);
    sound->SetVolume(static_cast<int>(volume));
  }
}

void CScreensaverApp::ReleaseSounds() {
  for (SoundObject*& sound : m_SoundObjects) {
    if (!sound) continue;
    if (sound->m_pDSBuffer) {
      bool stopped = true;
      // A virtually stopped sound skips Stop. If Stop fails, the flags and the play position stay
      // as they are, but the object is still deleted.
      if (!sound->m_bVirtuallyStopped) stopped = SUCCEEDED(sound->m_pDSBuffer->Stop());
      if (stopped) {
        sound->m_bPlaying = false;
        sound->m_bVirtuallyStopped = false;
        sound->m_pDSBuffer->SetCurrentPosition(0);
      }
    }
    delete sound;
    // The slot is emptied, not removed, so loops over m_SoundObjects must expect null, and
    // CreateSound does not see an empty list again.
    sound = nullptr;
  }
  delete m_pMusicPlayer;
  m_pMusicPlayer = nullptr;
}

HRESULT CScreensaverApp::LoadSounds() {
  if (m_bSoundPending) {
    m_bSoundPending = false;
    const bool disabled = GetIntSetting("DisableSound") != 0;
    if (!disabled && SUCCEEDED(InitDirectSound(m_hWnd))) m_bSoundsActive = true;
    if (m_bSoundsActive && m_pMainScene) {
      Object* a = m_pMainScene->FindObject("Dummy_meter01", 3);
      Object* b = m_pMainScene->FindObject("Dummy_meter02", 3);
      if (a && b) {
        const float* pa = a->GetWorldPosition();
        const float* pb = b->GetWorldPosition();
        const float dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Two dummies at one place give no scale at all; keep the default.
        if (distance > 0.0f && std::isfinite(1.0f / distance)) {
          // The reciprocal makes the gap between the dummies count as one: 4 units apart gives
          // 0.25.
          const float factor = 1.0f / distance;
          if (SUCCEEDED(SetDistanceFactor(factor)))
            LogPrintf(g_Log, " SetDistanceFactor: %f\n", factor);
          else
            LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(__LINE__));
        }
      }
    }
    if (!disabled && !m_bSoundsActive) {
      LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
      m_Settings.Get("DisableSound") = SettingValue(1);
    }
  }
  if (m_bMusicPending) {
    m_bMusicPending = false;
    // Created before the setting is read, so a non-null player does not mean that music can play;
    // m_bMusicActive tells that.
    m_pMusicPlayer = new CMusicPlayer();
    if (GetIntSetting("DisableMusic") != 0) return 0;
    if (m_bSoundsActive || SUCCEEDED(InitDirectSound(m_hWnd))) {
      m_bMusicActive = true;
      return 0;
    }
    LogPrintf(g_Log, "Warning: DirectSound init failed!\n");
    m_Settings.Get("DisableMusic") = SettingValue(1);
  }
  return 0;
}

void CScreensaverApp::UpdateSounds() {
  for (SoundObject* sound : SoundObjectList)
    if (sound) sound->Update();
  Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
  if (!camera) return;
  const float* p = camera->GetWorldPosition();
  const D3DVECTOR position{p[0], p[1], p[2]};
  camera->UpdateView();
  const D3DXVECTOR3 direction = camera->GetDirection();
  const D3DVECTOR front{direction.x, direction.y, direction.z};
  camera->UpdateView();
  D3DXVECTOR3 up = camera->GetUpVector();
  if (camera->*CameraFlags::kSwapYZ) std::swap(up.y, up.z);
  const D3DVECTOR top{up.x, up.y, up.z};
  SetListenerParameters(position, D3DVECTOR{0, 0, 0}, front, top, 0.0f);
}

// The object is listed and returned even when sound is off or loading fails. m_SoundObjects owns
// it and ReleaseSounds deletes it, so callers must not.
SoundObject* CScreensaverApp::CreateSound(const std::string& name, bool flagA, bool flagB) {
  auto* sound = new SoundObject();
  if (m_bSoundsActive) {
    LogPrintf(g_Log, "Loading sound %s\n", name.c_str());
    const size_t n = name.size();
    const bool wave = n > 4 && (name.compare(n - 4, 4, ".wav") == 0 || name.compare(n - 4, 4, ".WAV") == 0);
    if (FAILED(sound->Create(0, name.c_str(), wave ? 0 : 1, flagA, flagB))) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(__LINE__));
    } else if (FAILED(sound->SetVolume(GetIntSetting("SoundsVolumePercentage")))) {
      LogPrintf(g_Log, "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(__LINE__));
    }
  }
  if (m_SoundObjects.empty() && sound->m_pDSBuffer) {
    // The first sound is played silently once, so the first real play starts at once.
    LONG volume = 0;
    sound->m_pDSBuffer->GetVolume(&volume);
    sound->m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    sound->PlayBuffer(false);
    sound->m_pDSBuffer->Stop();
    sound->m_pDSBuffer->SetCurrentPosition(0);
    // Stop was called on the buffer and not through the sound object, so the flag is cleared by
    // hand.
    sound->m_bPlaying = false;
    sound->m_pDSBuffer->SetVolume(volume);
  }
  m_SoundObjects.push_back(sound);
  return sound;
}
