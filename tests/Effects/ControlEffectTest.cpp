// The built-in control effects: the technique text's tokens and grammar,
// value names, validation and selection (a device that samples one texture,
// excluded names, broken techniques), variables, and CDiffuseEffect's
// class-wide choice.
#include <gtest/gtest.h>

#include <sstream>

#include "../Graphics/CountingDevice.h"
#include "EffectsTestSupport.h"
#include "Effects/ControlEffect.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"

namespace {

// Forwards to the real device but reports a single texture unit.
class OneTextureDevice : public qmgfxtest::CountingDevice {
 public:
  using CountingDevice::CountingDevice;
  // The real capabilities are read first and one field is then overwritten, so the techniques meet
  // a true device in everything but the number of textures.
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override {
    HRESULT hr = CountingDevice::GetDeviceCaps(caps);
    caps->MaxSimultaneousTextures = 1;
    return hr;
  }
};

// ControlEffectTechniqueParser starts after the keyword, so "tech" is read here first. The
// technique is returned even when `error` is set, which lets the tests look at what was kept up to
// the failure.
CControlTechnique Parse(const std::string& text, std::string* error) {
  std::istringstream in(text);
  EXPECT_EQ(ReadControlToken(in), "tech");
  CControlTechnique t;
  *error = ControlEffectTechniqueParser(t, in);
  return t;
}

TEST(ControlEffectText, TokensSplitAtEveryOtherCharacterAndSkipComments) {
  std::istringstream in("tech t0{ColorOp[0]=Modulate_4x;// all of this ; is gone\n  Wrap0 = 12 }");
  std::vector<std::string> tokens;
  // An empty token marks the end of the text, so it ends the loop.
  for (std::string t = ReadControlToken(in); !t.empty(); t = ReadControlToken(in)) tokens.push_back(t);
  // Only letters and digits stay together: "Modulate_4x" becomes three tokens because of the
  // underscore. The comment ends at the line break, so Wrap0 follows directly after the semicolon.
  const std::vector<std::string> expected = {"tech", "t0",       "{", "ColorOp", "[", "0",  "]", "=",
                                             "Modulate", "_", "4x", ";", "Wrap0",   "=", "12", "}"};
  EXPECT_EQ(tokens, expected);
}

TEST(ControlEffectText, StatementsBecomeEntries) {
  // Names match in any letter case, and one name can mean different numbers: Disable is 0 for
  // TextureTransformFlags but 1 for ColorOp. An unknown value such as Whatever still makes an
  // entry, with value 0. In MODULATEALPHA_ADDCOLOR the underscore ends the value, so the parser
  // finds it where it wants the semicolon; the entry with 0 is already stored by then.
  const struct {
    const char* body;
    const char* error;
    std::vector<RenderStateEntry> renderStates;
    std::vector<TextureStageStateEntry> stageStates;
  } cases[] = {
      {"ZEnable = True; SrcBlend = InvSrcAlpha;", "", {{D3DRS_ZENABLE, 1}, {D3DRS_SRCBLEND, 6}}, {}},
      {"zenable = TRUE; COLOROP[1] = modulate4x;", "", {{D3DRS_ZENABLE, 1}}, {{1, D3DTSS_COLOROP, 6}}},
      {"ColorOp[0] = 6; AlphaOp[0] = Whatever;", "", {}, {{0, D3DTSS_COLOROP, 6}, {0, D3DTSS_ALPHAOP, 0}}},
      {"TextureTransformFlags[0] = Disable; ColorOp[0] = Disable;", "",
       {}, {{0, D3DTSS_TEXTURETRANSFORMFLAGS, 0}, {0, D3DTSS_COLOROP, 1}}},
      {"CullMode = None; TexCoordIndex[2] = CameraSpaceReflectionVector;", "",
       {{D3DRS_CULLMODE, 1}}, {{2, D3DTSS_TEXCOORDINDEX, 0x30000}}},
      {"FogEnable = False;", "", {}, {}},  // in no table: passed over
      {"ZEnable = True; ZEnable = True; ZEnable = False;", "", {{D3DRS_ZENABLE, 1}, {D3DRS_ZENABLE, 0}}, {}},
      {"// ZEnable = True;\n ZWriteEnable = False;", "", {{D3DRS_ZWRITEENABLE, 0}}, {}},
      {"ColorOp[0] = MODULATEALPHA_ADDCOLOR;", "\";\" not found", {}, {{0, D3DTSS_COLOROP, 0}}},
      {"ColorOp[0 = Modulate;", "\"]\" not found", {}, {}},
      {"ColorOp 0] = Modulate;", "\"[\" not found", {}, {}},
      {"ZEnable True;", "\"=\" not found", {}, {}},
      {"TextureFactor = <ATF;", "\">\" not found", {}, {}},
      {"ColorOp[8] = Modulate;", "stage 8 out of range 0-7", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string error;
    // The body is put inside a single pass, so even a case that fails has one pass to inspect.
    CControlTechnique t = Parse(std::string("tech t { pass p0 { ") + c.body + " } }", &error);
    EXPECT_EQ(error, c.error);
    // A technique is complete exactly when no error text came back; an empty expected text
    // therefore asks for completeness.
    EXPECT_EQ(t.IsComplete(), *c.error == 0);
    ASSERT_EQ(t.GetNumPasses(), 1);
    EXPECT_EQ(t.m_Passes[0].m_RenderStates, c.renderStates);
    EXPECT_EQ(t.m_Passes[0].m_TextureStageStates, c.stageStates);
  }
}

TEST(ControlEffectText, UnfinishedTextsAndStrayStatementsAreErrors) {
  std::string error;
  CControlTechnique t = Parse("tech t { pass p0 { ZEnable = True;", &error);
  EXPECT_FALSE(t.IsComplete());
  // Only the presence of a message is checked here, not its wording.
  EXPECT_NE(error, "");
  t = Parse("tech t { ZEnable = True; pass p0 { } }", &error);
  EXPECT_FALSE(t.IsComplete());
  EXPECT_EQ(error, "statement ZEnable before the first pass");
  t = Parse("tech t pass", &error);
  EXPECT_EQ(error, "\"{\" not found");

  CTechniqueList list;
  // The first technique breaks inside its pass. The compiler has to find the next "tech" and go
  // on, and it keeps the broken technique in the list, so the positions follow the text.
  std::istringstream in("tech broken { pass p0 { ColorOp[0 = Modulate; } } tech fine { pass p0 { } }");
  // A line break follows every technique once the text holds an error.
  EXPECT_EQ(list.Compile(in), "\"]\" not found\n\n");
  ASSERT_EQ(list.m_Techniques.size(), 2u);
  EXPECT_FALSE(list.m_Techniques[0].IsComplete());
  EXPECT_TRUE(list.m_Techniques[1].IsComplete());
}

TEST(ControlEffectText, VariablesNameTheirEntries) {
  std::string error;
  CControlTechnique t = Parse(
      "tech t { pass p0 { TextureFactor = <ATF>; Texture[1] = <Diff>; TexCoordIndex[1] = <DTCC>; "
      "AddressU[1] = <AU>; Texture[2] = NULL; } pass p1 { TextureFactor = <ATF>; TextureFactor = <ATF>; } }",
      &error);
  ASSERT_EQ(error, "");
  // Each reference makes its own variable, even for a repeated name: ATF, Diff, DTCC and AU in the
  // first pass, then ATF twice in the second, so 4 + 2 = 6. Texture[2] = NULL adds a texture entry
  // but no variable.
  ASSERT_EQ(t.m_Variables.size(), 6u);
  EXPECT_EQ(t.GetVariableIndex("ATF"), 0);
  // A name that is not found gives the number of variables, here 6, and not a negative index.
  EXPECT_EQ(t.GetVariableIndex("atf"), 6);  // names keep their case
  EXPECT_EQ(t.GetVariable("Diff", -1)->GetKind(), 0);
  EXPECT_EQ(t.m_Passes[0].GetNumTextures(), 2);
  EXPECT_EQ(t.m_Passes[1].m_RenderStates.size(), 1u);  // equal statements share one entry
  EXPECT_EQ(t.m_Variables[5]->m_Pass, 1);

  // This address is no real texture. Setting it and copying the technique may store the pointer
  // but must not call through it.
  auto* fake = reinterpret_cast<IDirect3DBaseTexture9*>(0x1234);
  EXPECT_TRUE(t.SetTextureByName("Diff", fake));
  // The two setters keep to their kind: ATF feeds a render state and takes no texture, and Diff
  // below takes no number.
  EXPECT_FALSE(t.SetTextureByName("ATF", fake));
  EXPECT_TRUE(t.SetValueByName("DTCC", 3));
  EXPECT_TRUE(t.SetValueByName("AU", D3DTADDRESS_CLAMP));
  EXPECT_FALSE(t.SetValueByName("Diff", 1));
  EXPECT_FALSE(t.SetValueByName("Missing", 1));
  // Index 0 is the ATF of the first pass. The two ATF variables of the second pass are separate
  // and are not touched by this.
  t.SetVariableValue(0, 0x80000000);
  t.SetVariableValue(99, 1);  // beyond the variables: nothing
  EXPECT_EQ(t.m_Passes[0].m_Textures[0].texture, fake);
  EXPECT_EQ(t.m_Passes[0].m_TextureStageStates[0].value, 3u);
  EXPECT_EQ(t.m_Passes[0].m_SamplerStates[0].value, (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(t.m_Passes[0].m_RenderStates[0].value, 0x80000000u);
  // A copy needs variables of its own that refer to its own passes. If it shared them, the write
  // through `copy` would also change the value in `t`.
  CControlTechnique copy = t;
  copy.SetVariableValue(0, 1);
  EXPECT_EQ(t.m_Passes[0].m_RenderStates[0].value, 0x80000000u);
  EXPECT_NE(copy.m_Variables[0], t.m_Variables[0]);
}

TEST(ControlEffectText, ValueNamesByState) {
  // The value depends on the name and the state together: DISABLE is 0 for state 24 and 1 for
  // state 1, and INVSRCALPHA is known for state 20 but not for 21. State 7 takes TRUE, LINEAR and
  // USEW alike, so the lookup does not separate the kinds of state.
  const struct {
    const char* name;
    int state;
    bool found;
    DWORD value;
  } cases[] = {
      {"DISABLE", 24, true, 0},    {"DISABLE", 1, true, 1},       {"NONE", 22, true, 1},
      {"NONE", 5, true, 0},        {"NONE", 5 + 1, true, 0},      {"TRUE", 48, false, 0},
      {"TRUE", 7, true, 1},        {"FALSE", 26, true, 0},        {"CAMERASPACENORMAL", 11, true, 65536},
      {"WRAP", 3, true, 1},        {"TEXTURECOMPLEMENT", 2, true, 18}, {"COUNT3PROJECTED", 24, true, 259},
      {"MODULATE4X", 4, true, 6},  {"DOTPRODUCT3", 1, true, 24},  {"LERP", 1, true, 26},
      {"BUMPENVMAP", 1, false, 0}, {"INVSRCALPHA", 20, true, 6},  {"INVSRCALPHA", 21, false, 0},
      {"ANISOTROPIC", 6, true, 3}, {"LINEAR", 7, true, 2},        {"USEW", 7, true, 2},
  };
  for (const auto& c : cases) {
    // The starting value matches no expected result, so a lookup that returns true without writing
    // is noticed. After a failed lookup the value is not looked at.
    DWORD v = 0xDEAD;
    EXPECT_EQ(FindStateValue(c.name, c.state, &v), c.found) << c.name << " " << c.state;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.name << " " << c.state;
    }
  }
  // The table sizes are fixed here; adding or removing a name means changing these numbers too.
  EXPECT_EQ(StateValueNames().size(), 107u);
  EXPECT_EQ(RenderStateNames().size(), 20u);
  // This is why a FogEnable statement is passed over without an entry or an error.
  EXPECT_EQ(FindRenderStateName("FOGENABLE"), -1);
  EXPECT_EQ(FindSamplerStateName("MAXANISOTROPY"), 10);
}

TEST(ControlEffectText, TokenSoupParsesWithoutCrashing) {
  // Fixed-seed soup of the grammar's words and symbols: every text ends,
  // and every technique either completes or reports an error.
  const char* const words[] = {"tech", "pass", "{", "}", "[", "]", "=", ";", "<", ">", "0", "7", "8", "-1",
                               "ColorOp", "Texture", "ZEnable", "AddressU", "Modulate", "True", "NULL", "//", "\n",
                               "_", "x", "TextureFactor", "TexCoordIndex", "CameraSpaceNormal", " "};
  // The seed is constant, so each run produces the same 300 texts and a failure can be repeated.
  // The unsigned arithmetic wraps around by definition.
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Drops the low eight bits before the remainder is taken, because the low bits of such a
      // generator repeat after short periods.
      text += words[(seed >> 8) % (sizeof words / sizeof *words)];
      text += ' ';
    }
    CTechniqueList list;
    std::istringstream in(text);
    const std::string errors = list.Compile(in);
    for (const CControlTechnique& t : list.m_Techniques) {
      for (const CControlPass& p : t.m_Passes) {
        // The words include 8 as a possible stage, one past the last valid one. No such entry may
        // be stored, because stages are used as indices from 0 to 7.
        for (const TextureStageStateEntry& e : p.m_TextureStageStates) EXPECT_LT(e.stage, 8u) << text;
        for (const TextureEntry& e : p.m_Textures) EXPECT_LT(e.stage, 8u) << text;
      }
      // One message for the whole text is enough: the errors of all its techniques are joined in a
      // single string.
      if (!t.IsComplete()) {
        EXPECT_NE(errors, "") << text;
      }
    }
  }
}

class ControlEffectDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and keeps the test body from running, so Device() can use the
    // shared device without a null check.
    if (!fxtest::SharedDevice()) GTEST_SKIP() << "no headless device";
    fxtest::ResetDevice();
  }
  IDirect3DDevice9* Device() { return fxtest::SharedDevice()->device; }
};

TEST_F(ControlEffectDevice, SelectionValidatesSkipsBrokenAndExcluded) {
  // Wraps the shared device, so calls reach the real one while they are counted.
  OneTextureDevice one(Device());
  // Remembers the log position, so messages of earlier tests do not count.
  const size_t mark = fxtest::LogMark();
  CTechniqueList list;
  std::istringstream in(
      "tech two { pass p0 { Texture[0] = NULL; Texture[1] = NULL; } }"
      "tech broken { pass p0 { ColorOp[0 = Modulate; } }"
      "tech t0 { pass p0 { ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse; } }"
      "tech t1 { pass p0 { ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; } }");
  list.Compile(in);
  // The selection walks the list in order: "two" needs two texture units, "broken" is incomplete
  // and "t0" is excluded here, which leaves "t1".
  list.ExcludeTechnique("t0");
  CControlTechnique chosen = list.SelectTechnique(&one);
  EXPECT_EQ(chosen.GetName(), "t1");
  EXPECT_TRUE(chosen.IsComplete());
  EXPECT_NE(fxtest::LogSince(mark).find("Validation technique failed\n"), std::string::npos);
  // The excluded technique was validated (its pass applied) before it was passed over.
  EXPECT_EQ(one.Count("ValidateDevice"), 2);
  list.ExcludeTechnique("t1");
  // Exclusions add up, so no candidate is left. This is reported by an incomplete technique, which
  // callers have to check for.
  EXPECT_FALSE(list.SelectTechnique(&one).IsComplete());
}

TEST_F(ControlEffectDevice, DiffuseEffectOnOneTextureUnitThenOnTheRealDevice) {
  DiffuseAlphaMap map;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  map.AddTexture(texture);
  // Opacity 128 is 0x80. It ends up in the alpha byte of the texture factor, which gives the
  // 0x80000000 expected further down.
  map.SetOpacity(128);
  {
    // Every technique binds two texture entries: none validates.
    OneTextureDevice one(Device());
    const size_t mark = fxtest::LogMark();
    // Construction survives the failed selection; the effect then has no passes.
    CDiffuseEffect effect(&one, &map);
    EXPECT_NE(fxtest::LogSince(mark).find("DiffuseEffect: no techniques were validated!\n"), std::string::npos);
    EXPECT_EQ(effect.GetNumPasses(), 0);
    // Construction already made device calls while trying the techniques. The counters are cleared
    // so that the zeros below speak for Apply alone.
    one.ResetCounts();
    effect.Apply(&one, 0);
    EXPECT_EQ(one.Count("SetTexture"), 0);
    EXPECT_EQ(one.Count("SetRenderState"), 0);
  }
  // The next construction tries again and keeps "t0" for the class.
  CDiffuseEffect effect(Device(), &map);
  EXPECT_EQ(effect.GetNumPasses(), 1);
  EXPECT_EQ(CDiffuseEffect::s_Technique.GetName(), "t0");
  // A forwarding device, so the calls are counted and the texture still gets bound on the real
  // device, where GetTexture looks for it.
  qmgfxtest::CountingDevice counting(Device());
  effect.Apply(&counting, 0);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  EXPECT_EQ(sm.GetRenderState(D3DRS_TEXTUREFACTOR), 0x80000000u);
  EXPECT_EQ(sm.GetTextureStageState(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(sm.GetTextureStageState(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(counting.Count("SetTexture"), 2);  // stage 0 the map's, stage 1 none
  IDirect3DBaseTexture9* bound = nullptr;
  Device()->GetTexture(0, &bound);
  EXPECT_EQ(bound, texture);
  // GetTexture adds a reference, which has to be given back here or the texture would not be
  // freed.
  if (bound) bound->Release();
  // Unbinds the texture before the test gives up the reference from CreateTexture, so the shared
  // device does not carry it into the next test.
  Device()->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(ControlEffectDevice, EveryCatalogueClassSelectsATechnique) {
  DiffuseMap diffuse;
  AlphaMap alpha;
  LightMap light;
  EnvironmentMap environment;
  ProjectionMap projection;
  const size_t mark = fxtest::LogMark();
  IDirect3DDevice9* d = Device();
  // Declared after the maps and so destroyed before them; the effects were given the maps'
  // addresses.
  std::vector<std::unique_ptr<CControlEffect>> effects;
  effects.emplace_back(new CDiffuseAlphaEffect(d, &diffuse, &alpha));
  effects.emplace_back(new CDiffuseLightEffect(d, &diffuse, &light));
  effects.emplace_back(new CDiffuseEnvironmentEffect(d, &diffuse, &environment));
  effects.emplace_back(new CEnvironmentEffect(d, &environment));
  effects.emplace_back(new CDiffuseEnvironmentAlphaEffect(d, &diffuse, &environment, &alpha));
  effects.emplace_back(new CDiffuseProjectionEffect(d, &diffuse, &projection));
  effects.emplace_back(new CAlphaProjectionEffect(d, &alpha, &projection));
  effects.emplace_back(new CProjectionEffect(d, &projection));
  effects.emplace_back(new CDiffuseProjectionEnvironmentAlphaEffect(d, &diffuse, &projection, &environment, &alpha));
  effects.emplace_back(new CDiffuseLightEnvironmentEffect(d, &diffuse, &light, &environment));
  effects.emplace_back(new CDiffuseLightProjectionEffect(d, &diffuse, &light, &projection));
  // Listed in the order of the effects above: entries 8 and 9,
  // CDiffuseProjectionEnvironmentAlphaEffect and CDiffuseLightEnvironmentEffect, take two passes.
  // A new class needs its number at the same position.
  const int passes[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1};
  for (size_t i = 0; i < effects.size(); ++i) {
    EXPECT_EQ(effects[i]->GetNumPasses(), passes[i]) << i;
    // Applies each pass to the real device with maps that were given no texture, which has to work
    // without a crash.
    for (int p = 0; p < effects[i]->GetNumPasses(); ++p) effects[i]->Apply(d, p);
  }
  EXPECT_EQ(fxtest::LogSince(mark).find("no techniques were validated"), std::string::npos);
  // Without a cube texture the environment classes pass over "t0".
  EXPECT_EQ(CDiffuseEnvironmentEffect::s_Technique.GetName(), "t1");
  EXPECT_EQ(CDiffuseProjectionEnvironmentAlphaEffect::s_Technique.GetName(), "t1");
  EXPECT_EQ(CDiffuseAlphaEffect::s_Technique.GetName(), "t0");
  // Clears all eight stages, since the shared device keeps its bindings for the tests that follow.
  for (DWORD s = 0; s < 8; ++s) d->SetTexture(s, nullptr);
}

}  // namespace
