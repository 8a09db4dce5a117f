// Materials: map slots from pack records, copies, diffuse-mix properties and
// the compiled-effect cache, texture-coordinate changes, the per-light pass
// layout, reload notification, and the engine variables written before passes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "EffectsTestSupport.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "MaterialTestSupport.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "TestHome.h"
#include "Utils/TuningControl.h"

namespace {

using mattest::SetMap;

class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fxtest::SharedDevice()) GTEST_SKIP() << "no headless device";
    mattest::InstallTestEffects();
    fxtest::ResetDevice();
    mattest::BindLights({});
    mattest::SetCamera(0, 0, -10);
  }
  void TearDown() override {
    // The materials go before the textures, because their maps refer to textures that
    // ReleaseTextures gives up.
    materials.clear();
    mattest::ReleaseTextures();
  }
  IDirect3DDevice9* Device() { return fxtest::SharedDevice()->device; }
  IDirect3DTexture9* Texture(uint32_t argb = 0xFF808080) {
    return mattest::MakeTexture(4, 4, [=](UINT, UINT) { return argb; });
  }
  // The vector holds pointers, so a returned reference stays valid when more materials are added.
  // It ends with materials.clear(), at the latest in TearDown.
  Material& NewMaterial(const std::string& name) {
    materials.push_back(std::make_unique<Material>());
    materials.back()->SetName(name);
    return *materials.back();
  }
  std::vector<std::unique_ptr<Material>> materials;
};

// ---- Maps from pack records ----------------------------------------------------------

struct MapRecord {
  // Matched exactly, including case: "Diffuse" fills a slot, while "diffuse" is reported as an
  // unknown map id.
  const char* type;
  // Of interest on a Diffuse record that an Alpha record follows: with 2 the pair becomes one
  // diffuse-alpha map in slot 7, with 0 the two stay apart in slots 0 and 5.
  int addressModes;
};

// The order of the records counts too. Alpha followed by a Diffuse with address modes 2 is not
// merged, and both slots are filled separately.
TEST_F(MaterialTest, PackRecordsFillTheirSlots) {
  const struct {
    std::vector<MapRecord> maps;
    // The light-map switch during construction. When it is off, a Light record is passed over
    // quietly: its bit stays clear and no error is logged.
    bool lightMaps;
    int mask;  // bit per slot
    // Text that the log must contain. Null means that the log must not contain "ERROR" at all.
    const char* message;
  } cases[] = {
      {{}, true, 0, nullptr},
      {{{"Diffuse", 0}}, true, 1 << 0, nullptr},
      {{{"Diffuse", 2}, {"Alpha", 0}}, true, 1 << 7, nullptr},
      {{{"Diffuse", 0}, {"Alpha", 0}}, true, 1 << 0 | 1 << 5, nullptr},
      {{{"Alpha", 0}, {"Diffuse", 2}}, true, 1 << 0 | 1 << 5, nullptr},
      {{{"DiffuseAlpha", 0}}, true, 1 << 7, nullptr},
      {{{"EnvAlpha", 0}, {"Bump", 0}, {"Diffuse2", 0}}, true, 1 << 8 | 1 << 3 | 1 << 1, nullptr},
      {{{"Diffuse", 0}, {"Light", 0}}, true, 1 << 0 | 1 << 6, nullptr},
      {{{"Diffuse", 0}, {"Light", 0}}, false, 1 << 0, nullptr},
      {{{"Specular", 0}}, true, 0, "ERROR: material M, unknown map id Specular\n"},
      {{{"Projection", 0}}, true, 0, "ERROR: material M, unknown map id Projection\n"},
      {{{"diffuse", 0}}, true, 0, "ERROR: material M, unknown map id diffuse\n"},
  };
  for (const auto& c : cases) {
    Scene scene(Device());
    ScenePack::Scene pack;
    ScenePack::TextureImage* image = pack.add_textureimage();
    image->set_name("grey.bmp");
    // The image table stores a pointer into the pack, so the pack has to live as long as the table
    // is used.
    image->set_data(mattest::SolidBmp(4, 4, 0x808080));
    TextureImageTable images = {{"grey.bmp", image}};
    ScenePack::Material record;
    record.set_name("M");
    for (const MapRecord& m : c.maps) {
      ScenePack::TextureMap* map = record.add_texturemap();
      map->set_typename_(m.type);
      map->set_addressmodes(m.addressModes);
      map->set_texcoordchannel(0);
      map->add_texture("grey.bmp");
    }
    // The switch is global. It is changed just around the constructor and put back before the
    // checks, so later cases and tests see light maps enabled.
    SetLightMapsEnabled(c.lightMaps);
    const size_t mark = fxtest::LogMark();
    Material material(record, images, &scene);
    SetLightMapsEnabled(true);
    SCOPED_TRACE(testing::Message() << "case with " << c.maps.size() << " maps, mask " << c.mask);
    EXPECT_EQ(material.GetPresentMapMask(), c.mask);
    // Slots 5 and 7 count as alpha maps. The environment alpha in slot 8 does not, which the
    // EnvAlpha case covers.
    EXPECT_EQ(material.HasAlphaMap(), (c.mask & (1 << 5 | 1 << 7)) != 0);
    const std::string log = fxtest::LogSince(mark);
    if (c.message)
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  }
}

TEST_F(MaterialTest, RecordValuesAndMetadata) {
  ScenePack::Material record;
  record.set_name("Lamp");
  auto color = [](ScenePack::Color* c, float r, float g, float b, float a) {
    c->set_r(r), c->set_g(g), c->set_b(b), c->set_a(a);
  };
  color(record.mutable_diffuse(), 0.5f, 0.25f, 1, 1);
  color(record.mutable_ambient(), 0.1f, 0.2f, 0.3f, 1);
  color(record.mutable_specular(), 0, 0, 0, 0);
  color(record.mutable_emissive(), 1, 1, 0, 1);
  record.set_power(7);
  record.set_alpharef(150);
  record.set_metadata(R"({"diffuseMixMode": "SCREEN"})");
  // An empty image table and a null scene are enough here, because the record lists no texture
  // maps to load.
  Material m(record, {}, nullptr);
  EXPECT_EQ(m.GetName(), "Lamp");
  EXPECT_FLOAT_EQ(m.GetD3DMaterial().Diffuse.g, 0.25f);
  EXPECT_FLOAT_EQ(m.GetD3DMaterial().Emissive.g, 1.0f);
  EXPECT_FLOAT_EQ(m.GetD3DMaterial().Power, 7.0f);
  EXPECT_EQ(m.GetAlphaRef(), 150u);
  EXPECT_FALSE(m.IsTwoSided());  // the record's flag is not set
  ASSERT_NE(m.GetUserProperties(), nullptr);
  EXPECT_EQ((*m.GetUserProperties())["diffuseMixMode"], "SCREEN");
  // The default material differs from one built from a record: it is two-sided and has a white
  // ambient, whereas the record above leaves its two-sided flag unset and so gives a one-sided
  // material.
  Material empty;
  EXPECT_TRUE(empty.IsTwoSided());
  EXPECT_FLOAT_EQ(empty.GetD3DMaterial().Ambient.r, 1.0f);

  // Malformed metadata is not skipped or logged; the parser's exception leaves the constructor and
  // reaches the caller.
  record.set_metadata("{not json");
  EXPECT_THROW(Material(record, {}, nullptr), nlohmann::json::parse_error);
}

// ---- Copies ----------------------------------------------------------------------------

TEST_F(MaterialTest, CloneHasItsOwnSlotsAndTechnique) {
  Material& source = NewMaterial("Source");
  IDirect3DTexture9* t = Texture();
  SetMap(source, MaterialEffect::kDiffuse, t);
  source.GetD3DMaterial().Diffuse = {0.2f, 0.4f, 0.6f, 1};
  // Building the source first gives it a technique of its own, so that the checks below can tell
  // whether the clone took it over.
  ASSERT_EQ(source.GetNumPasses(), 1);
  ASSERT_NE(source.GetTechnique(), nullptr);

  // Kept outside the materials vector so that it survives the clear() below. It is still destroyed
  // at the end of the test body, before TearDown releases the texture.
  auto clone = std::make_unique<Material>(source, "Clone");
  EXPECT_EQ(clone->GetName(), "Clone");
  EXPECT_TRUE(clone->IsDirty());
  EXPECT_FLOAT_EQ(clone->GetD3DMaterial().Diffuse.b, 0.6f);
  EXPECT_EQ(clone->GetDiffuseMap()->GetCurrentTexture(), t);
  // A slot points at a map object that lies inside its own MaterialEffect. A memberwise copy would
  // leave these pointers aimed at the source, so each address is checked to fall within the bytes
  // of the clone's state.
  for (const MapSlot& slot : clone->GetEffectState().m_Slots) {
    const auto* begin = reinterpret_cast<const char*>(&clone->GetEffectState());
    const auto* at = reinterpret_cast<const char*>(slot.map);
    EXPECT_TRUE(at >= begin && at < begin + sizeof(MaterialEffect)) << slot.name << " points outside the clone";
  }
  // Nothing of the clone leads into the source's effect, even before it rebuilds.
  EXPECT_NE(clone->GetEffectState().m_pTechnique, source.GetEffectState().m_pTechnique);
  EXPECT_FALSE(clone->NeedsTangents());
  // With the source destroyed, any pointer left into it would now be used by the rebuild that
  // GetNumPasses sets off.
  materials.clear();  // the source goes first
  EXPECT_EQ(clone->GetNumPasses(), 1);
  EXPECT_EQ(clone->GetTechnique()->GetEffectName(), "BasicDiffuse");
}

// ---- Diffuse mix and the compiled-effect cache ------------------------------------------

TEST_F(MaterialTest, MixModesSelectTheMixEffectAndShareCompilations) {
  IDirect3DTexture9* t = Texture();
  // The metadata becomes part of the material's name, after "Mix". That is why the log check below
  // looks for "in material Mix" and stops there.
  auto make = [&](const char* metadata) {
    ScenePack::Material record;
    record.set_name(std::string("Mix") + metadata);
    if (*metadata) record.set_metadata(metadata);
    auto m = std::make_unique<Material>(record, TextureImageTable{}, nullptr);
    SetMap(*m, MaterialEffect::kDiffuse, t);
    return m;
  };
  const struct {
    const char* metadata;
    const char* effect;
    int type;  // -1: no mix variable
    bool logsUnknown;
  } cases[] = {
      {"", "BasicDiffuse", -1, false},
      {R"({"diffuseMixMode": "MULTIPLY"})", "MatDiffMix_Diffuse", 1, false},
      {R"({"diffuseMixMode": "OVERLAY"})", "MatDiffMix_Diffuse", 2, false},
      {R"({"diffuseMixMode": "ADD"})", "MatDiffMix_Diffuse", 3, false},
      {R"({"diffuseMixMode": "COLOR"})", "MatDiffMix_Diffuse", 4, false},
      {R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1.7})", "MatDiffMix_Diffuse", 5, false},
      {R"({"diffuseMixMode": "add"})", "MatDiffMix_Diffuse", 1, true},
  };
  EffectManager* manager = EffectManager::GetInstance();
  // The manager is a singleton and may already hold effects compiled by other tests, so the checks
  // compare against this count and not against zero.
  const size_t before = manager->GetCompiledEffectCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metadata);
    const size_t mark = fxtest::LogMark();
    auto m = make(c.metadata);
    // Asking for the technique selects and compiles the effect. The static variables are read
    // afterwards because the used flag is expected to be set by that compilation.
    Technique* technique = m->GetTechnique();
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(technique->GetEffectName(), c.effect);
    const auto& statics = m->GetStaticVariables();
    if (c.type < 0) {
      EXPECT_EQ(statics.count("MatDiffMixType"), 0u);
    } else {
      ASSERT_EQ(statics.count("MatDiffMixType"), 1u);
      EXPECT_EQ(statics.at("MatDiffMixType").value, c.type);
      EXPECT_TRUE(statics.at("MatDiffMixType").used);
    }
    // Comparing two booleans checks both directions: the lower-case "add" must log the message and
    // fall back to type 1, and the known modes must not log it.
    EXPECT_EQ(fxtest::LogSince(mark).find("Error: Unknown color mix mode: add in material Mix") != std::string::npos,
              c.logsUnknown);
  }
  auto screen = make(R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1.7})");
  screen->GetTechnique();
  // The index is cut to an integer, not rounded: 1.7 becomes 1.
  EXPECT_EQ(screen->GetStaticVariables().at("MatDiffMixIndex").value, 1);

  // One compilation per mode (the unknown one is mode 1 again, and the index
  // is no part of the key: this effect's Lua does not read it); a second
  // material of a mode shares it.
  EXPECT_EQ(manager->GetCompiledEffectCount(), before + 5);
  // The OVERLAY material of the loop has been destroyed by now, so the compilation is shared
  // through the manager and does not depend on a living material.
  auto again = make(R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 3})");
  again->GetTechnique();
  EXPECT_EQ(manager->GetCompiledEffectCount(), before + 5);
}

TEST_F(MaterialTest, ChangedCoordinateChannelRecompilesOnTheNextUse) {
  Scene scene(Device());
  ScenePack::Scene pack;
  ScenePack::TextureImage* image = pack.add_textureimage();
  image->set_name("n.bmp");
  image->set_data(mattest::SolidBmp(4, 4, 0x8080FF));
  TextureImageTable images = {{"n.bmp", image}};
  ScenePack::Material record;
  record.set_name("Bumpy");
  for (const char* type : {"Diffuse", "Bump"}) {
    ScenePack::TextureMap* map = record.add_texturemap();
    map->set_typename_(type);
    map->set_texcoordchannel(0);
    map->add_texture("n.bmp");
  }
  Material m(record, images, &scene);
  mattest::BindLights({{0, 0, -5}});
  // One ambient pass and one pass for the single bound light.
  ASSERT_EQ(m.GetNumPasses(), 2);
  EXPECT_TRUE(m.NeedsTangents());
  EXPECT_EQ(m.GetEffectState().m_CoordIndexBySlot.at(MaterialEffect::kBump), 0);
  const size_t compiled = EffectManager::GetInstance()->GetCompiledEffectCount();

  // Record 1 is the bump map. The copy differs just in its channel, so the change of coordinates
  // is the sole reason for a recompile.
  ScenePack::TextureMap moved = record.texturemap(1);
  moved.set_texcoordchannel(1);
  m.GetBumpMap()->LoadTextures(moved, images, &scene, "");
  // Reloading a map does not mark the material by itself. ApplyPass notices the changed channel,
  // finishes with the technique it has and sets the dirty flag; the next GetNumPasses then
  // rebuilds.
  EXPECT_FALSE(m.IsDirty());
  EXPECT_EQ(m.ApplyPass(Device(), 0), S_OK);  // the pass in progress keeps the old technique
  EXPECT_TRUE(m.IsDirty());
  EXPECT_EQ(m.GetNumPasses(), 2);
  // The channel is part of what tells compilations apart, so the same effect with the bump map on
  // channel 1 is compiled anew.
  EXPECT_EQ(EffectManager::GetInstance()->GetCompiledEffectCount(), compiled + 1);
  EXPECT_EQ(m.GetEffectState().m_CoordIndexBySlot.at(MaterialEffect::kBump), 1);
}

// ---- Per-light passes ------------------------------------------------------------------

TEST_F(MaterialTest, PerLightLayoutIsAmbientThenEachLightsPasses) {
  Material& m = NewMaterial("Omni");
  SetMap(m, MaterialEffect::kDiffuse, Texture());
  SetMap(m, MaterialEffect::kDiffuse3, Texture());
  mattest::BindLights({{1, 0, -5}, {2, 0, -5}, {3, 0, -5}});
  // The test effect for these two maps has two passes per light: 1 + 2 * 3 = 7.
  ASSERT_EQ(m.GetNumPasses(), 1 + 2 * 3);
  ASSERT_TRUE(m.IsOmni());
  EXPECT_EQ(m.GetAmbientTechnique()->GetEffectName(), "BasicDiffuse");
  const MaterialEffect& e = m.GetEffectState();
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // After the ambient pass, which has light -1, pass p belongs to light (p - 1) / 2 and technique
  // pass (p - 1) % 2. Pass 4 gives light 1 and technique pass 1. The bound lights have x = 1, 2
  // and 3, so lightX is the light's index plus 1.
  const struct {
    int light, techniquePass;
    float lightX;
  } expected[7] = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 1, 2}, {2, 0, 3}, {2, 1, 3}};
  float bias;
  const float wanted = GetMultipassDepthBias();
  for (int pass = 0; pass < 7; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(e.PassLight(pass), expected[pass].light);
    EXPECT_EQ(e.PassIndexInTechnique(pass), expected[pass].techniquePass);
    // The states are restored after each pass, so that the depth values read below were set by
    // this pass and are not left over from the one before.
    sm.PushStates();
    ASSERT_EQ(m.ApplyPass(Device(), pass), S_OK);
    // The ambient pass lays down depth without a bias. The light passes draw over the same
    // surface, so they leave the depth buffer alone and use the multipass bias.
    EXPECT_EQ(sm.GetRenderState(D3DRS_ZWRITEENABLE), pass == 0 ? (DWORD)TRUE : (DWORD)FALSE);
    const DWORD bits = sm.GetRenderState(D3DRS_DEPTHBIAS);
    std::memcpy(&bias, &bits, 4);
    EXPECT_FLOAT_EQ(bias, pass == 0 ? 0.0f : wanted);
    if (pass > 0) {
      EXPECT_FLOAT_EQ(m.GetTechnique()->GetVariable("LightPosition").variable->vector.x, expected[pass].lightX);
    }
    sm.PopStates();
  }
  // The pass count follows the lights bound at the time of the call: without lights the ambient
  // pass alone remains, and the material itself was not touched.
  mattest::BindLights({});
  EXPECT_EQ(m.GetNumPasses(), 1);
}

// A lone Diffuse2 map fits none of the installed effects. The failure shows as zero passes, E_FAIL
// and a null technique, plus a log line naming the material, the pattern searched for and its
// maps.
TEST_F(MaterialTest, NoEffectMeansNoPasses) {
  Material& m = NewMaterial("Lonely");
  SetMap(m, MaterialEffect::kDiffuse2, Texture());
  const size_t mark = fxtest::LogMark();
  EXPECT_EQ(m.GetNumPasses(), 0);
  EXPECT_EQ(m.ApplyPass(Device(), 0), E_FAIL);
  EXPECT_EQ(m.GetTechnique(), nullptr);
  EXPECT_NE(fxtest::LogSince(mark).find("Lonely: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse2\n"),
            std::string::npos);
}

TEST_F(MaterialTest, ReloadOfItsEffectMakesItDirty) {
  Material& m = NewMaterial("Watcher");
  SetMap(m, MaterialEffect::kDiffuse, Texture());
  ASSERT_EQ(m.GetNumPasses(), 1);
  // The notification is matched by effect name. A reloaded effect with another name leaves the
  // material as it is; one with the name it uses makes it select again on the next call.
  auto other = std::make_shared<Effect>();
  other->SetName("BasicDiffuseLight");
  m.OnEffectUpdate(other);
  EXPECT_FALSE(m.IsDirty());
  auto same = std::make_shared<Effect>();
  same->SetName("BasicDiffuse");
  m.OnEffectUpdate(same);
  EXPECT_TRUE(m.IsDirty());
  EXPECT_EQ(m.GetNumPasses(), 1);
}

// ---- Engine variables ------------------------------------------------------------------

TEST_F(MaterialTest, EngineVariablesBeforeEachPass) {
  Material& m = NewMaterial("Engine");
  SetMap(m, MaterialEffect::kDiffuse3, Texture());
  m.GetD3DMaterial().Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The camera is raised to y = 4, so a swapped or dropped component of the eye position would
  // show.
  mattest::SetCamera(0, 4, -10);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  sm.SetTransform(D3DTS_WORLD, &world);
  mattest::BindLights({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0.5f);
  auto bits = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
  };
  sm.SetRenderState(D3DRS_FOGCOLOR, 0x00FF8000);
  sm.SetRenderState(D3DRS_FOGDENSITY, bits(0.25f));
  sm.SetRenderState(D3DRS_FOGSTART, bits(10));
  sm.SetRenderState(D3DRS_FOGEND, bits(30));
  ASSERT_EQ(m.ApplyPass(Device(), 0), S_OK);
  // The reference is kept across the later ApplyPass calls, so nothing below may cause a rebuild
  // that replaces the technique.
  Technique& t = *m.GetTechnique();
  auto var = [&](const char* name) { return t.GetVariable(name).variable; };

  D3DXMATRIX wvp, expected;
  // D3DX uses row vectors, so the order is world, view, projection. The variable holds the
  // transpose of that product.
  D3DXMatrixMultiply(&wvp, &world, sm.GetTransform(D3DTS_VIEW));
  D3DXMatrixMultiply(&wvp, &wvp, sm.GetTransform(D3DTS_PROJECTION));
  D3DXMatrixTranspose(&expected, &wvp);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(var("WorldViewProjectionMatrix")->matrix[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(var("WorldMatrix")->matrix._14, 1.0f);  // transposed: the translation in the last column
  EXPECT_FLOAT_EQ(var("InverseTransposeWorldMatrix")->matrix._41, -1.0f);  // not transposed
  EXPECT_EQ(var("EyePosition")->vector, float4(0, 4, -10, 0));
  EXPECT_EQ(var("TextureFactor")->GetDWORD(), 0xFF000000u);
  EXPECT_EQ(var("FogColor")->vector, float4(1, 128 / 255.0f, 0, 0));
  // The density is repeated in all four components.
  EXPECT_EQ(var("FogDensity")->vector, float4(0.25f, 0.25f, 0.25f, 0.25f));
  // The first value is 1 / (end - start) = 1 / 20 and the second is the end, 30. At distance 20
  // the linear factor is then (30 - 20) / 20 = 0.5.
  EXPECT_EQ(var("FogLinearParameters")->vector, float4(1 / 20.0f, 30, 0, 0));
  EXPECT_EQ(var("ClipPlane")->vector, float4(0, 0, 0, 1));
  EXPECT_EQ(var("MaterialDiffuse")->vector, float4(0.5f, 0.25f, 1.0f, 1.0f));

  EffectVariable& positions = *var("LightPosition");
  // The array has a fixed size of 8 whatever the number of lights. The unused entries lie at
  // FLT_MAX with w = 0 and have a black diffuse colour, so a shader that runs through all 8 gets
  // no light from them.
  ASSERT_EQ(positions.GetType(), EffectVariable::TVVectorArray);
  ASSERT_EQ(positions.GetVectorArrayCount(), 8u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(positions.GetVectorArray()[i], float4(1.0f + i, 0, 0, 1)) << i;
  for (int i = 3; i < 8; ++i) EXPECT_EQ(positions.GetVectorArray()[i], float4(FLT_MAX, FLT_MAX, FLT_MAX, 0)) << i;
  EffectVariable& diffuse = *var("LightMaterialDiffuse");
  EXPECT_EQ(diffuse.GetVectorArray()[2], float4(0.5f, 0.25f, 1.0f, 1.0f));
  EXPECT_EQ(diffuse.GetVectorArray()[3], float4(0, 0, 0, 0));
  EffectVariable& range = *var("LightRangeValues");
  // Unlike the positions, this array has one entry per bound light, with no padding up to 8.
  ASSERT_EQ(range.GetVectorArrayCount(), 3u);
  EXPECT_EQ(range.GetVectorArray()[0], float4(1, 0.5f, 0, 0.08f));

  // Opacity: the diffuse map's, else the projection map's, else the diffuse-alpha map's.
  static_cast<DiffuseMap*>(m.GetEffectState().GetDiffuseAlphaMap())->SetOpacity(0x40);
  m.ApplyPass(Device(), 0);
  EXPECT_EQ(var("TextureFactor")->GetDWORD(), 0x40000000u);
  // Each step adds a map of higher rank and leaves the earlier opacities in place, so the values
  // 0x40, 0x60 and 0x80 show the ranking. The diffuse-alpha map was never marked present: as the
  // last choice its opacity is used regardless.
  m.GetEffectState().m_Slots[MaterialEffect::kProjection].present = true;
  static_cast<DiffuseMap*>(m.GetProjectionMap())->SetOpacity(0x60);
  m.ApplyPass(Device(), 0);
  EXPECT_EQ(var("TextureFactor")->GetDWORD(), 0x60000000u);
  m.GetEffectState().m_Slots[MaterialEffect::kDiffuse].present = true;
  static_cast<DiffuseMap*>(m.GetDiffuseMap())->SetOpacity(0x80);
  m.ApplyPass(Device(), 0);
  EXPECT_EQ(var("TextureFactor")->GetDWORD(), 0x80000000u);
}

TEST_F(MaterialTest, NormalizationCubeMapIsMadeOnceAndFilled) {
  Material& m = NewMaterial("Cube");
  SetMap(m, MaterialEffect::kDiffuse3, Texture());
  const bool fresh = GetNormalizationCubeMap() == nullptr;  // an earlier test may have made it
  // Only growth from here on is checked, since textures of other materials are counted in the same
  // total.
  const UINT before = CDeviceStateManager::GetInstance().GetCreatedTextureMemory();
  ASSERT_EQ(m.ApplyPass(Device(), 0), S_OK);
  IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(*m.GetTechnique()->GetVariable("NormalizationCubeMap").variable->GetTexture(), cube);
  const UINT grown = CDeviceStateManager::GetInstance().GetCreatedTextureMemory() - before;
  // Six faces of 256 by 256 texels at 4 bytes each make 1572864 bytes. If the cube map already
  // existed, nothing may be added.
  EXPECT_EQ(grown, fresh ? 6u * 256 * 256 * 4 : 0u);  // counted once, by its creation
  Material& second = NewMaterial("Cube2");
  SetMap(second, MaterialEffect::kDiffuse3, Texture());
  second.ApplyPass(Device(), 0);
  EXPECT_EQ(GetNormalizationCubeMap(), cube);
  EXPECT_EQ(CDeviceStateManager::GetInstance().GetCreatedTextureMemory() - before, grown);

  // Face +X, texel (0, 0): the direction (1, 1, 1) normalised, as bytes.
  IDirect3DSurface9* face = nullptr;
  // GetCubeMapSurface adds a reference to the face, so it has to be released after the unlock.
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(face->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint32_t texel = *static_cast<const uint32_t*>(lr.pBits) & 0xFFFFFF;
  face->UnlockRect();
  face->Release();
  // A component of 1 / sqrt(3) = 0.577 is scaled by 127.5 and shifted by 127.5, with 0.5 added
  // before the cast cuts the fraction: 73.6 + 127.5 + 0.5 = 201.6, which gives 201.
  const int b = (int)((1 / std::sqrt(3.0f)) * 0.5f * 255.0f + 0.5f * 255.0f + 0.5f);
  EXPECT_EQ(b, 201);
  EXPECT_EQ(texel, (uint32_t)(b << 16 | b << 8 | b));
}

TEST_F(MaterialTest, DumpSwitchWritesTheExpandedText) {
  char old[1024] = {};
  GetCurrentDirectoryA(sizeof old, old);
  // The dump is written to a path relative to the working directory, so the test moves to a
  // temporary folder and later returns to the old one.
  ASSERT_TRUE(SetCurrentDirectoryA(qmtest::MakeTempDir("dump").c_str()));
  SetDumpCompiledMetaEffects(true);
  ScenePack::Material record;
  record.set_name("Dumped");
  record.set_metadata(R"({"diffuseMixMode": "ADD"})");
  Material m(record, {}, nullptr);
  SetMap(m, MaterialEffect::kDiffuse, Texture());
  // Asking for the technique is what compiles the effect, so it has to happen while the dump
  // switch is on.
  EXPECT_NE(m.GetTechnique(), nullptr);
  SetDumpCompiledMetaEffects(false);
  FILE* f = std::fopen("CompiledMetaEffects/MatDiffMix_Diffuse.xml", "rb");
  ASSERT_NE(f, nullptr);
  // Reads up to 64 KiB and then shrinks the string to the number of bytes actually read.
  std::string text(1 << 16, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  SetCurrentDirectoryA(old);
  EXPECT_NE(text.find("color.rgb = BlendAdd(color.rgb, MaterialDiffuse.rgb);"), std::string::npos) << text;
  // The dump holds the text after the Lua blocks have run, so none of their tags may remain, and
  // the ADD mode has become a plain BlendAdd call.
  EXPECT_EQ(text.find("<lua>"), std::string::npos);
}

TEST_F(MaterialTest, TuningValuesWriteTheSelectedTechnique) {
  Material& m = NewMaterial("Tuned");
  SetMap(m, MaterialEffect::kDiffuse3, Texture());
  TuningControl tuning;
  // The suffix of the value's name picks the vector component: .X writes x and .W writes w. This
  // one is set before registration, which has to pick it up.
  tuning.GetValue("Fx.Glow.X") = 0.25f;
  m.RegisterTuningValues(&tuning, "Fx.");  // rebuilds first; binding writes the current values
  const EffectVariable& v = *m.GetTechnique()->GetVariable("Tunable").variable;
  EXPECT_EQ(v.vector, float4(0.25f, 0, 0, 0));
  tuning.GetValue("Fx.Glow.W") = 2.0f;
  // Changing the stored value does not reach the effect by itself; the notification passes it on.
  // The x written earlier must survive.
  tuning.NotifyValueChanged(2.0f, "Fx.Glow.W");
  EXPECT_EQ(m.GetTechnique()->GetVariable("Tunable").variable->vector, float4(0.25f, 0, 0, 2.0f));
}

TEST_F(MaterialTest, ChannelReadByLuaAndStageReachesTheStage) {
  Scene scene(Device());
  ScenePack::Scene pack;
  ScenePack::TextureImage* image = pack.add_textureimage();
  image->set_name("g.bmp");
  image->set_data(mattest::SolidBmp(4, 4, 0x808080));
  TextureImageTable images = {{"g.bmp", image}};
  ScenePack::Material record;
  record.set_name("Channels");
  // The two maps use different channels, so the index found at stage 0 tells which map it came
  // from: 1 is the channel of the Light map.
  const std::pair<const char*, int> maps[] = {{"Diffuse2", 0}, {"Light", 1}};
  for (const auto& [type, channel] : maps) {
    ScenePack::TextureMap* map = record.add_texturemap();
    map->set_typename_(type);
    map->set_texcoordchannel(channel);
    map->add_texture("g.bmp");
  }
  Material m(record, images, &scene);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  for (int pass = 0; pass < 2; ++pass) {  // the second pass: the static value bound into the technique
    // Restoring the states between the rounds means that the second ApplyPass must set the
    // coordinate index again and cannot merely find the first one's value.
    sm.PushStates();
    ASSERT_EQ(m.ApplyPass(Device(), 0), S_OK);
    EXPECT_EQ(m.GetTechnique()->GetEffectName(), "BasicTestCoords");
    EXPECT_EQ(sm.GetTextureStageState(0, D3DTSS_TEXCOORDINDEX), 1u) << pass;
    sm.PopStates();
  }
}

}  // namespace
