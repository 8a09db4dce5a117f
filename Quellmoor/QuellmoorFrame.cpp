// CQuellmoor3D: the frame update and the reactions to tuning edits.
#include <cstdio>
#include <cstring>

#include "Effects/Material.h"
#include "Girland.h"
#include "HaloManager.h"
#include "Quellmoor.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ParticleSystem.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#if __has_include("Snowman.h")
#include "Snowman.h"
#define QM_HAVE_SNOWMAN 1
#endif

namespace {
// Copies the four bytes instead of converting the number, because SetSamplerState takes a DWORD
// even where Direct3D reads a float. 1.0f becomes 0x3F800000, while a plain cast would give 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof(d));
  return d;
}

// Exact-name lookup in the scene's object map. A missing name gives null without a log entry, so
// callers test the result.
Object* FindByName(Scene* scene, const std::string& name) {
  auto it = scene->GetObjects().find(name);
  return it == scene->GetObjects().end() ? nullptr : it->second;
}
}  // namespace

// The order matters: the camera is chosen first, then the object tree is updated, then the snowman
// and garland step, and the halos copy the lamps' brightness last, after the garland's update.
HRESULT CQuellmoor3D::FrameMove() {
  m_AppTimer.GetTime();
  Scene* scene = m_pMainScene;
  if (!scene) return 0;
  // The flag is set before the lookups, so a name the scene lacks stays null and is not searched
  // for again on each frame.
  if (!m_bFrameObjectsFound) {
    m_bFrameObjectsFound = true;
    for (int i = 0; i < 3; ++i) m_pToys[i] = FindByName(scene, "Toy0" + std::to_string(i + 1));
    m_pToyHolder = FindByName(scene, "Dummy_toy01");
  }

  Object* camera = m_CameraSwitcher.Update();
  // m_pPreviousCamera starts as null, so the first camera the switcher returns also counts as a
  // cut and hides the toys.
  if (camera != m_pPreviousCamera) {
    // At a cut the toys lie hidden, except the one the snowman carries.
    Object* carried = m_pToyHolder && m_pToyHolder->GetChildCount() > 0 ? m_pToyHolder->GetChild(0) : nullptr;
    for (Object* toy : m_pToys)
      if (toy && toy != carried && toy->GetType() == 0) static_cast<GeomObject*>(toy)->SetVisible(false, true);
  }
  m_pPreviousCamera = camera;
  // Type 2 marks a camera and makes the downcast valid. With anything else the scene keeps the
  // camera it had.
  if (camera && camera->GetType() == 2) scene->SetCurrentCamera(static_cast<Camera*>(camera));
  m_fFadeLevel = CCameraSwitcher::FadeAt(m_CameraSwitcher.GetTime(), m_CameraSwitcher.GetPeriod());

  if (scene->GetRoot()) scene->GetRoot()->UpdateTree();
  SetCurrentCamera(scene->GetCurrentCamera());
#ifdef QM_HAVE_SNOWMAN
  if (m_pSnowman) m_pSnowman->Step();
#endif
  if (m_pGirland) m_pGirland->Update();

  if (m_bFirstFrame && m_pBellsSound) m_pBellsSound->PlayBuffer(true);
  if (m_bFirstFrame) m_nSoundsVolume = GetIntSetting("SoundsVolumePercentage");
  const float fade = CCameraSwitcher::FadeAt(m_CameraSwitcher.GetTime(), m_CameraSwitcher.GetPeriod());
  // The effects fade together with the picture. A setting of 70 at fade 0.5 gives 35; the cast
  // drops the fraction, so 69.3 becomes 69.
  const int volume = static_cast<int>(fade * static_cast<float>(m_nSoundsVolume));
  if (m_pBellsSound) m_pBellsSound->SetVolume(volume);
#ifdef QM_HAVE_SNOWMAN
  if (m_pSnowman) m_pSnowman->SetVolume(volume);
#endif
  if (m_bFirstFrame) {
    if (m_pMusicPlayer) {
      // The volume is set before Play so that the music starts at the configured level. Unlike the
      // bells and the snowman, it is not scaled by the fade here.
      m_pMusicPlayer->SetVolume(GetIntSetting("MusicVolumePercentage"));
      m_pMusicPlayer->Play(true, true);
    }
    m_bFirstFrame = false;
  }
  if (m_pMusicPlayer) m_pMusicPlayer->Update();

  // The garland halos glow with their lamps.
  if (m_pGirlandsHalos)
    for (Halo* h : m_pGirlandsHalos->m_Halos) {
      if (!h->m_pLampObject || h->m_pLampObject->GetType() != 0) continue;
      Mesh* mesh = static_cast<GeomObject*>(h->m_pLampObject)->GetMesh(0);
      // The red part of the ambient colour alone serves as the lamp's brightness: 0.5 gives a
      // maximum alpha of 127, 1.0 gives 255. Without a mesh or material the halo keeps its last
      // value.
      if (Material* m = mesh ? mesh->GetMaterial() : nullptr)
        h->m_MaxAlpha = static_cast<int32_t>(m->GetD3DMaterial().Ambient.r * 255.0f);
    }
  return 0;
}

// The value argument is ignored and the number is read again through Tuning(), so the tuning table
// must already hold the edit. Exact names and prefixes are tested in one chain, and the first
// match wins.
void CQuellmoor3D::OnValueChanged(const std::string& name, float&) {
  Scene* scene = m_pMainScene;
  Camera* current = scene ? scene->GetCurrentCamera() : nullptr;
  if (name == "D3DTSS_MAXMIPLEVEL") {
    // The cast goes through int because converting a negative float straight to an unsigned type
    // is undefined.
    const DWORD v = static_cast<DWORD>(static_cast<int>(Tuning(name)));
    if (m_pd3dDevice)
      for (DWORD s = 0; s < 2; ++s) m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXMIPLEVEL, v);
  } else if (name == "D3DTSS_MIPMAPLODBIAS") {
    const DWORD v = FloatBits(Tuning(name));
    if (m_pd3dDevice)
      for (DWORD s = 0; s < 2; ++s) m_pd3dDevice->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, v);
  } else if (name == "CameraSpeed") {
    const float speed = Tuning("CameraSpeed");
    // A zero, tiny or negative speed is ignored and the camera keeps its present one.
    if (speed > 0.00001f && current) current->SetAnimationSpeed(speed);
  } else if (name == "CameraAnim") {
    // The value is the start of a stretch 20 time units long: 100 plays 100 to 120.
    const uint32_t a = static_cast<uint32_t>(static_cast<int>(Tuning("CameraAnim")));
    if (current) current->PlayAnimation(a, a + 20, Tuning("CameraSpeed"), 1, true, false, 0.0f);
  } else if (name == "CameraNo") {
    const float no = Tuning("CameraNo");
    char text[32];
    // Pads to two digits as the scene names do: 3 gives Camera03, 12 gives Camera12.
    std::snprintf(text, sizeof(text), "Camera%s%d", no < 10.0f ? "0" : "", static_cast<int>(no));
    Object* o = scene ? FindByName(scene, text) : nullptr;
    if (o && o->GetType() == 2) {
      scene->SetCurrentCamera(static_cast<Camera*>(o));
      // A camera whose animation ends at 0 has nothing to play and only becomes current.
      if (o->GetAnimTimeEnd() != 0)
        o->PlayAnimation(static_cast<uint32_t>(o->GetAnimTimeStart()), o->GetAnimTimeEnd(), Tuning("CameraSpeed"), -1,
                         true, false, 0.0f);
    }
  } else if (name.compare(0, 3, "WP1") == 0) {
    ApplySmokeParameters();
  } else if (name.compare(0, 4, "Halo") == 0) {
    ApplyLampHaloValues();
  } else if (name.compare(0, 7, "Girland") == 0) {
    if (m_pGirland) m_pGirland->SetMode(static_cast<int>(Tuning("GirlandCurMode")));
  } else if (name == "MusicPlayerStop") {
    if (m_pMusicPlayer) m_pMusicPlayer->Stop(true);
  } else if (name == "MusicPlayerPlay") {
    if (m_pMusicPlayer) m_pMusicPlayer->Play(true, true);
  } else if (name == "MusicPlayerNext") {
    if (m_pMusicPlayer) {
      for (unsigned i = 0; i < 3; ++i)
        if (MusicTrack* t = m_pMusicPlayer->GetTrack(i)) t->Stop();
      m_pMusicPlayer->Next();
    }
  } else if (name == "MusicPlayerVolumePercentage") {
    if (m_pMusicPlayer) m_pMusicPlayer->SetVolume(static_cast<int>(Tuning(name)));
  }
}
