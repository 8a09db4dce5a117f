// CQuellmoor3D::LoadScene: the scene pack into the running holiday scene.
#include <cstdio>

#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Girland.h"
#include "Graphics/TexMap.h"
#include "Graphics/TextureFormats.h"
#include "HaloManager.h"
#include "Quellmoor.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectModifier.h"
#include "Scene/ParticleSystem.h"
#include "Scene/SortedBatch.h"
#include "Utils/Log.h"
#if __has_include("Snowman.h")
#include "Snowman.h"
#define QM_HAVE_SNOWMAN 1
#endif

namespace {

// Unlike an identity matrix this has no ones on the diagonal. The particle code below uses such
// matrices as vector holders, with x, y and z in _41, _42 and _43.
D3DXMATRIX ZeroMatrix() {
  D3DXMATRIX m;
  std::memset(&m, 0, sizeof(m));
  return m;
}

// The fallback transform for halos and smoke whose scene object is missing.
D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Type 0 marks a GeomObject, so the downcast happens only after that test. Null passes through as
// null, which lets callers wrap a lookup directly.
GeomObject* AsGeom(Object* o) { return o && o->GetType() == 0 ? static_cast<GeomObject*>(o) : nullptr; }

// Looks only at the object's first mesh and yields null as soon as the object, mesh or material is
// missing.
Material* FirstMaterial(GeomObject* g) {
  Mesh* mesh = g ? g->GetMesh(0) : nullptr;
  return mesh ? mesh->GetMaterial() : nullptr;
}

// The formats use %.2i, which sets a minimum of two digits: 3 gives Camera03, while 190 gives
// Girlamp190. Names longer than 63 characters would be cut by snprintf.
std::string Numbered(const char* format, int i) {
  char name[64];
  std::snprintf(name, sizeof(name), format, i);
  return name;
}

// One byte of a 0..1 colour component (truncated, low 8 bits).
DWORD ColourByte(float c) { return static_cast<DWORD>(static_cast<int>(c * 255.0f)) & 0xFF; }

}  // namespace

// The pattern visits objects of other types too, hence the type test before the cast. The data
// pointer must refer to a live float for the duration of the visit.
void ApplyAspectToCamera(Object* object, void* data) {
  if (object && object->GetType() == 2) static_cast<Camera*>(object)->SetAspectRatio(*static_cast<float*>(data));
}

// Serves both the first setup in LoadScene and later edits of WP1 values through OnValueChanged.
// It rewrites the whole set each time, and does nothing while there is no smoke.
void CQuellmoor3D::ApplySmokeParameters() {
  if (!m_pSmoke) return;
  Smoke& s = *m_pSmoke;
  // Cleared first so that only the three vector components below can be non-zero.
  s.m_Velocity = ZeroMatrix();
  s.m_Velocity._41 = Tuning("WP1StartVelX"), s.m_Velocity._42 = Tuning("WP1StartVelY"),
  s.m_Velocity._43 = Tuning("WP1StartVelZ");
  s.m_Acceleration = ZeroMatrix();
  s.m_Acceleration._41 = Tuning("WP1GravityX"), s.m_Acceleration._42 = Tuning("WP1GravityY"),
  s.m_Acceleration._43 = Tuning("WP1GravityZ");
  s.SetTimes(Tuning("WP1LiveTime"), Tuning("WP1BirthTime"), Tuning("WP1HideTime"));
  // The tuning number works as a switch here: above zero turns the fade on, zero or a missing
  // value turns it off.
  s.m_FadeAtEnd = Tuning("WP1ReduceinTime") > 0.0f;
  // Both emission rates times the lifetime give the number of particles alive at once. Rates of 20
  // and 10 with a lifetime of 3 make room for 90; a fraction is dropped.
  s.SetMaxParticles(
      static_cast<int>((Tuning("WP1ParticlesPerSecond") + Tuning("WP1NoiseParticlesPerSecond")) * Tuning("WP1LiveTime")));
  s.SetParticlesPerSecond(Tuning("WP1ParticlesPerSecond"));
  s.SetParticleSize(static_cast<int>(Tuning("WP1ParticleSize")));
  s.SetNoiseParticlesPerSecond(Tuning("WP1NoiseParticlesPerSecond"));
  s.SetNoiseParticleSize(Tuning("WP1NoiseParticleSize"));
  s.SetNoiseStartPosition(Tuning("WP1NoiseStartPosX"), Tuning("WP1NoiseStartPosY"), Tuning("WP1NoiseStartPosZ"));
  s.SetNoiseStartVelocity(Tuning("WP1NoiseStartVelX"), Tuning("WP1NoiseStartVelY"), Tuning("WP1NoiseStartVelZ"));
  s.m_Red = Tuning("WP1ColorR"), s.m_Green = Tuning("WP1ColorG"), s.m_Blue = Tuning("WP1ColorB"), s.m_Alpha = 0.0f;
}

// Called at load and again for each edit whose name starts with Halo. An edit that arrives before
// the halos exist returns at once.
void CQuellmoor3D::ApplyLampHaloValues() {
  if (!m_pLamps) return;
  // Starts at 1 because halo 0 is the star, and the count check keeps the index valid when fewer
  // halos exist.
  for (size_t i = 1; i <= 6 && i < m_pLamps->GetCount(); ++i) {
    m_pLamps->GetHalo(i)->m_RotationSpeed = Tuning("HaloLampRotationSpeed");
    m_pLamps->SetNoiseSize(i, Tuning("HaloLampNoiseSize"));
    m_pLamps->SetRadius(i, Tuning("HaloLampShowRadius"));
  }
}

// Builds the scene in dependency order: settings read by the loader, the pack, world matrices,
// then the effects that attach to named objects, and finally sounds and the snowman. Missing
// objects do not stop the load. The pointers set here are what FrameMove and RenderScene test for
// null before use.
HRESULT CQuellmoor3D::LoadScene() {
  // 1-6: clear colour and the texture switches read while loading.
  m_ClearColor = (ColourByte(Tuning("FogR")) << 16) | (ColourByte(Tuning("FogG")) << 8) | ColourByte(Tuning("FogB"));
  g_ForceSphereMap = Tuning("ForceSphereMap") != 0.0f;
  LogPrintf(g_Log, "Loading scene...\n");
  const D3DFORMAT bb = m_d3dsdBackBuffer.Format;
  // Only these three back-buffer formats count as 16-bit; any other format takes the 32-bit
  // colour-key range.
  const bool sixteen = bb == D3DFMT_R5G6B5 || bb == D3DFMT_X1R5G5B5 || bb == D3DFMT_A1R5G5B5;
  g_ColorKeyThreshold = Tuning(sixteen ? "ColorKeyRange16" : "ColorKeyRange32");
  // A light map needs a second texture beside the diffuse one, which a device limited to one
  // simultaneous texture cannot apply in the same pass.
  if (m_d3dCaps.MaxSimultaneousTextures == 1) SetLightMapsEnabled(false);
  // One tuning value drives all three mip counts. The step through int keeps a negative number
  // from being an undefined float-to-unsigned conversion.
  const UINT mips = static_cast<UINT>(static_cast<int>(Tuning("DiffuseMipMapNumber")));
  g_DiffuseMipLevels = g_DiffuseAlphaMipLevels = g_AlphaMipLevels = mips;

  // 7-11: the pack.
  m_pMainScene = new Scene(m_pd3dDevice);
  Scene* scene = m_pMainScene;
  const bool soundOn = GetIntSetting("DisableSound") == 0;
  // The total has to be known before Load starts, so the pack is parsed for its step count first.
  // If parsing gives 500 and the sounds 20, the total is 520; with sound disabled it stays 500.
  m_uExpectedLoadingSteps =
      static_cast<UINT>(scene->ParseSceneFile("Quellmoor.sss")) + (soundOn ? CountSoundLoadingSteps() : 0);
  scene->Load("Quellmoor.sss", this);
  // Runs after Load because the cameras must exist before they can take the screen's aspect ratio.
  scene->ForEachObjectWithData(".*", ApplyAspectToCamera, &m_fCurrentAspect);
  // World matrices must be current from here on: the garland lamps, star, street lamps and smoke
  // source below pass theirs to the effects built on them.
  if (scene->GetRoot()) scene->GetRoot()->UpdateTree();

  // A required name the pack lacks is logged once; what needs it is skipped.
  auto Need = [scene](const std::string& name) -> Object* {
    Object* o = scene->FindObject(name, 3);
    if (!o) LogPrintf(g_Log, "Scene object not found: %s\n", name.c_str());
    return o;
  };
  auto NeedMaterial = [scene](const char* name) -> Material* {
    Material* m = scene->FindMaterial(name);
    if (!m) LogPrintf(g_Log, "Scene material not found: %s\n", name);
    return m;
  };
  if (Camera* c = scene->FindCamera("Camera01"))
    scene->SetCurrentCamera(c);
  else
    LogPrintf(g_Log, "Scene object not found: %s\n", "Camera01");

  // 12: garland.
  Material* groups[4] = {NeedMaterial("Gir blue"), NeedMaterial("Gir red"), NeedMaterial("Gir yellow"),
                         NeedMaterial("Gir green")};
  // The order of the four materials is blue, red, yellow, green. An entry can be null when the
  // pack lacks the material, since NeedMaterial only logs that.
  m_pGirland = new CGirland(groups[0], groups[1], groups[2], groups[3]);
  m_pGirland->AddSceneModes(Tuning("GirlandMode1Speed"), Tuning("GirlandMode2Speed"), Tuning("GirlandMode3Speed"),
                            Tuning("GirlandMode4Speed"));
  // Selected only after the modes have been added, so that there is a list to choose from.
  m_pGirland->SetMode(static_cast<int>(Tuning("GirlandCurMode")));

  // 13: garland halos, drawn without occlusion queries.
  m_pGirlandsHalos = new HaloManager(m_pd3dDevice);
  m_pGirlandsHalos->m_bOcclusion = false;
  struct LampRow {
    const char* format;
    int count;
    const char* size;
    const char* radius;
  };
  // Each row names its lamps, how many numbers to try, and the tuning values for size and radius.
  // The remaining halo settings are shared by both rows.
  const LampRow lampRows[2] = {{"Girlamp%.2i", 190, "HaloGirlandSize", "HaloGirlandShowRadius"},
                               {"Girtree_lamp%.2i", 60, "HaloGirlandTreeSize", "HaloGirlandTreeShowRadius"}};
  for (const LampRow& row : lampRows) {
    for (int i = 1; i <= row.count; ++i) {
      // Calls FindObject directly rather than Need, so gaps in the numbering are skipped without a
      // log line.
      GeomObject* lamp = AsGeom(scene->FindObject(Numbered(row.format, i), 3));
      if (!lamp) continue;
      lamp->SetZWrite(FALSE);
      // Hidden from the general scene pass; RenderScene shows each lamp just for its own draw
      // after the fir, going through m_GirlandLamps.
      lamp->SetVisible(false, true);
      m_GirlandLamps.push_back(lamp);
      std::string texture;
      if (Material* m = FirstMaterial(lamp)) {
        const std::string n = m->GetName();
        if (n == "Gir blue") texture = "halo_b.jpg";
        else if (n == "Gir red") texture = "halo_r.jpg";
        else if (n == "Gir yellow") texture = "halo_y.jpg";
        else if (n == "Gir green") texture = "halo_g.jpg";
      }
      // The returned index is used from here on instead of i, because skipped lamps and the second
      // row make the two drift apart. If the first lamp is missing, lamp 2 is the first halo
      // added.
      const int h = m_pGirlandsHalos->AddHalo(texture, static_cast<int>(Tuning(row.size)), lamp->m_WorldMatrix,
                                              static_cast<int>(Tuning("HaloGirlandHideTime")),
                                              static_cast<int>(Tuning("HaloGirlandShowTime")));
      Halo* halo = m_pGirlandsHalos->GetHalo(h);
      // This link lets FrameMove find the lamp's material and copy its brightness into the halo.
      halo->m_pLampObject = lamp;
      m_pGirlandsHalos->EnableDistanceTest(h);
      halo->m_RotationSpeed = Tuning("HaloGirlandRotationSpeed");
      m_pGirlandsHalos->DisableNoise(h);
      m_pGirlandsHalos->SetNoiseSize(h, Tuning("HaloGirlandNoiseSize"));
      m_pGirlandsHalos->SetRadius(h, Tuning(row.radius));
    }
  }

  // 14: the gramophone turns for ever.
  for (const char* n : {"Gramo_disc01", "Gramo_det02"})
    if (Object* o = Need(n)) o->PlayAnimation(0, o->GetAnimTimeEnd(), 0.73f, -1, true, false, 0.0f);

  // 15: the fir's cards go into the depth-sorted batch.
  m_pSortedBatch = new CSortedBatch(m_pd3dDevice);
  scene->ForEachObject("Fir.*", [this](Object* o) {
    if (GeomObject* g = AsGeom(o)) {
      // Hidden so that the general scene pass does not draw the cards a second time; the batch
      // draws them from the parts added here.
      g->SetVisible(false, true);
      m_pSortedBatch->AddParts(g);
    }
  });

  // 16: alpha-tested groups.
  const std::pair<const char*, DWORD> alphaGroups[] = {{"Serpantin.*", 200},     {"Girlyanda.*", 200},
                                                       {"bb_Winter_kust.*", 150}, {"Winter_vetka.*", 150},
                                                       {"bb_Winter_tree.*", 150}};
  for (const auto& [pattern, ref] : alphaGroups) {
    // A plain copy is needed because a lambda cannot capture a structured binding before C++20.
    const DWORD alphaRef = ref;
    scene->ForEachObject(pattern, [alphaRef](Object* o) {
      if (GeomObject* g = AsGeom(o)) {
        g->SetAlphaTest(true, TRUE);
        // Alpha references run from 0 to 255, so 200 is about 78 per cent opacity and 150 about
        // 59.
        g->SetMaterialsAlphaRef(alphaRef);
      }
    });
  }

  // 17: the four garland strings sway (modifiers that live with the program).
  static MaxNoiseModifier* swaying[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < 4; ++i) {
    // The pointers are static, so a second LoadScene reuses the four modifiers instead of creating
    // more. Their parameters are set again on each load.
    if (!swaying[i]) swaying[i] = new MaxNoiseModifier();
    swaying[i]->SetParameters(1.0f, 1.0f, 1.0f, 0.3f, 0.3f, 0.3f);
    if (Object* o = Need(Numbered("Girlyanda%.2i", i + 1))) o->AddModifier(swaying[i]);
  }

  // 18: the tree toys swing.
  for (const char* pattern : {"Gransmallball.*", "Smallball.*", "Paper.*", "Granshishka.*", "Star.*", "Bell.*",
                              "Gransphere.*", "Shishka.*", "Glassphere.*"}) {
    scene->ForEachObject(pattern, [this](Object* o) {
      // Each matched toy gets a modifier of its own. The pointer is also kept in
      // m_RotationModifier, so the class can still reach it after handing it to the object.
      auto* r = new CNoiseRotation();
      r->SetSpeed(1.0f, 1.0f, 1.0f);
      r->SetTimeOffset(10.0f);
      // The third component is about seven times the other two, so the motion is mostly about one
      // axis.
      r->SetAmplitude(0.07f, 0.07f, 0.5f);
      m_RotationModifier.push_back(r);
      o->AddModifier(r);
    });
  }

  // 19-20.
  g_TextureSizeModifier = nullptr;
  LogPrintf(g_Log, "Loading scene completed\n");
  LogPrintf(g_Log, "Setting cameras...\n");

  // 21-23: camera lists, look-at targets, switcher.
  CameraCandidateList animated, still;
  // Camera01 to Camera04 form the animated list and the seven Camera_static ones the still list.
  // Both must be filled before the chooser's Init below.
  for (int i = 1; i <= 4; ++i) animated.Add(Need(Numbered("Camera%.2i", i)));
  for (int i = 1; i <= 7; ++i) still.Add(Need(Numbered("Camera_static%.2i", i)));
  Object* target = Need("Dummy_target01");
  // Nine cameras follow the target: the seven still ones and the two switch cameras. Without the
  // target object none of them is changed.
  std::vector<std::string> lookers;
  for (int i = 1; i <= 7; ++i) lookers.push_back(Numbered("Camera_static%.2i", i));
  lookers.push_back("Camera_switch01");
  lookers.push_back("Camera_switch02");
  if (target)
    for (const std::string& n : lookers)
      if (Camera* c = scene->FindCamera(n)) c->SetTargetObject(target);
  m_CameraSwitcher.GetChooser().Init(animated, still);
  for (int i = 1; i <= 4; ++i) m_CameraSwitcher.SetCameraSpeed(Numbered("Camera%.2i", i), 0.05f);
  // Zero for the still cameras, against 0.05 for the moving ones above and below.
  for (int i = 1; i <= 7; ++i) m_CameraSwitcher.SetCameraSpeed(Numbered("Camera_static%.2i", i), 0.0f);
  for (const char* n : {"Camera_gramo01", "Camera_gramo02", "Camera_toy01", "Camera_toy02", "Camera_switch01",
                        "Camera_switch02"})
    m_CameraSwitcher.SetCameraSpeed(n, 0.05f);
  // Only a starting value; FrameMove overwrites it from the switcher's time on each frame.
  m_fFadeLevel = 0.0f;
  LogPrintf(g_Log, "Setting cameras completed\n");
  LogPrintf(g_Log, "Setting halos...\n");

  // 25: the star and the six lamps (halo 0 and 1-6 whatever is missing).
  m_pLamps = new HaloManager(m_pd3dDevice);
  {
    GeomObject* star = AsGeom(Need("Hedra01"));
    if (star) star->SetZWrite(FALSE);
    // The halo is added even without a star, at the identity transform, so that the lamps keep
    // indices 1 to 6. The loops below and ApplyLampHaloValues depend on that numbering.
    const int h = m_pLamps->AddHalo(star ? "Halo_star.jpg" : "", static_cast<int>(Tuning("HaloStarSize")),
                                    star ? star->m_WorldMatrix : Identity(),
                                    static_cast<int>(Tuning("HaloStarHideTime")),
                                    static_cast<int>(Tuning("HaloStarShowTime")));
    m_pLamps->GetHalo(h)->m_RotationSpeed = Tuning("HaloStarRotationSpeed");
    m_pLamps->EnableDistanceTest(h);
    m_pLamps->DisableNoise(h);
    m_pLamps->SetNoiseSize(h, Tuning("HaloStarNoiseSize"));
    m_pLamps->SetRadius(h, Tuning("HaloStarShowRadius"));
  }
  for (int i = 1; i <= 6; ++i) {
    Object* lamp = Need(Numbered("Lamp%.2i", i));
    // Same rule as for the star: a missing lamp still takes its slot, otherwise later lamps would
    // move down by one.
    m_pLamps->AddHalo(lamp ? "HaloLamp01.jpg" : "", static_cast<int>(Tuning("HaloLampSize")),
                      lamp ? lamp->m_WorldMatrix : Identity(), static_cast<int>(Tuning("HaloLampHideTime")),
                      static_cast<int>(Tuning("HaloLampShowTime")));
  }
  for (const char* pattern : {"Lanternglass.*", "Lamp.*"})
    scene->ForEachObject(pattern, [](Object* o) {
      // With depth writes off, the glass and lamps do not block what is drawn behind them later,
      // such as the halos.
      if (GeomObject* g = AsGeom(o)) g->SetZWrite(FALSE);
    });
  for (size_t i = 1; i <= 6; ++i) {
    m_pLamps->DisableNoise(i);
    m_pLamps->EnableDistanceTest(i);
  }
  // Must follow the AddHalo calls, because it stops at the current halo count.
  ApplyLampHaloValues();
  // Kept hidden during the general pass; RenderScene shows them briefly for their additive pass.
  for (int i = 1; i <= 6; ++i)
    if (GeomObject* g = AsGeom(Need(Numbered("Window_halo%.2i", i)))) g->SetVisible(false, true);
  LogPrintf(g_Log, "Setting halos completed\n");
  LogPrintf(g_Log, "Setting particle systems...\n");

  // 27: chimney smoke, ten seconds ahead.
  {
    Object* source = Need("Dummy_smoke01");
    const D3DXMATRIX zero = ZeroMatrix();
    // The zero velocity, acceleration and times are placeholders that ApplySmokeParameters fills
    // from the tuning values. Only the position, taken from the source object, is final here.
    m_pSmoke = new Smoke(m_pd3dDevice, "Smoke.jpg", 0, 0.0f, source ? source->m_WorldMatrix : Identity(), zero, zero,
                         0.0f, 0.0f, 0.0f, true);
    ApplySmokeParameters();
    m_pSmoke->m_AngleRange = 3;
    m_pSmoke->Reset();
    // Ten seconds in steps of 0.1 s is about a hundred updates, so the first frame already shows a
    // risen column. Parameters and Reset come first because the warm-up runs on them.
    PreSimulate(m_pSmoke, 10.0f);
  }

  // 28: three snowfall layers, 45 seconds ahead.
  ParticleSystem** layers[3] = {&m_pSnow1, &m_pSnow2, &m_pSnow3};
  // Layer n takes its texture and its tuning values from the same number: for layer 2,
  // Snowflakes2.jpg and names such as SFP2LiveTime.
  for (int n = 1; n <= 3; ++n) {
    const std::string p = "SFP" + std::to_string(n);
    // Puts the layer's prefix before the short name, so T("GravityY") in layer 1 reads
    // SFP1GravityY.
    auto T = [this, &p](const char* name) { return Tuning(p + name); };
    const D3DXMATRIX zero = ZeroMatrix();
    auto* s = new ParticleSystem(m_pd3dDevice, ("Snowflakes" + std::to_string(n) + ".jpg").c_str(), 15, 10.0f, zero,
                                 zero, zero, 1.4f, 0.0f, 0.0f, false);
    s->m_UseCurrentRate = true;
    // Written straight into the matrices, which were passed in as zero, so only the fourth row
    // changes.
    s->m_Velocity._41 = T("StartVelX"), s->m_Velocity._42 = T("StartVelY"), s->m_Velocity._43 = T("StartVelZ");
    s->m_Acceleration._41 = T("GravityX"), s->m_Acceleration._42 = T("GravityY"), s->m_Acceleration._43 = T("GravityZ");
    s->SetTimes(T("LiveTime"), T("BirthTime"), T("HideTime"));
    s->m_FadeAtEnd = T("ReduceinTime") > 0.0f;
    // Sized like the smoke, as both rates times the lifetime: 100 and 50 over 8 seconds allow 1200
    // flakes.
    s->SetMaxParticles(static_cast<int>((T("ParticlesPerSecond") + T("NoiseParticlesPerSecond")) * T("LiveTime")));
    s->SetParticlesPerSecond(T("ParticlesPerSecond"));
    s->SetParticleSize(static_cast<int>(T("ParticleSize")));
    s->SetNoiseParticlesPerSecond(T("NoiseParticlesPerSecond"));
    s->SetNoiseParticleSize(T("NoiseParticleSize"));
    s->SetNoiseStartPosition(T("NoiseStartPosX"), T("NoiseStartPosY"), T("NoiseStartPosZ"));
    s->SetNoiseStartVelocity(T("NoiseStartVelX"), T("NoiseStartVelY"), T("NoiseStartVelZ"));
    // The constructor received a zero matrix instead of an object's transform, so the place of the
    // emitter comes from here.
    s->SetStartPosition(T("StartPosX"), T("StartPosY"), T("StartPosZ"));
    s->Reset();
    // About 450 updates fill the air before the first frame. It follows Reset, since resetting
    // afterwards would discard the warm-up.
    PreSimulate(s, 45.0f);
    *layers[n - 1] = s;
  }
  LogPrintf(g_Log, "Setting particle systems completed\n");

  // 30: the sky box is drawn in its own pass.
  if (GeomObject* sky = AsGeom(Need("Skybox01"))) {
    // Keeps the box out of scene->Render(). It also writes no depth, so the scenery drawn
    // afterwards can cover it at whatever distance it lies.
    sky->SetVisible(false, true);
    sky->SetZWrite(FALSE);
    for (uint32_t i = 0; i < sky->GetPartCount(); ++i)
      if (Mesh* mesh = sky->GetMesh(i)) mesh->SetDynamicVertices(false);
  }

  // 31-32.
  LoadSounds();
#ifdef QM_HAVE_SNOWMAN
  // Built last because it takes the garland, music player and camera switcher as they are now. The
  // two vectors are passed by address, so what it adds to them later is drawn by RenderScene;
  // being members, they keep that address as they grow.
  m_pSnowman = new CSnowman(scene, m_pMusicPlayer, m_pGirland, &m_ExtraParticleSystems, &m_ExtraBillboards,
                            &m_CameraSwitcher, &m_Tuning, soundOn);
#endif
  // Reached even when named objects were missing, so success does not mean that the scene is
  // complete.
  return S_OK;
}
