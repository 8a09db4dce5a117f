// The effect model: variables, technique copies, conditions, and the apply
// rules of a pass on the real (headless) device.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include "Effects/Effect.h"
#include "EffectsTestSupport.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/TuningControl.h"

namespace {

using fxtest::LogMark;
using fxtest::LogSince;

// ---- Variables ----------------------------------------------------------------

TEST(EffectModel, TypedSettersFixTheType) {
  // The first typed setter decides the type, and a later setter of another kind leaves both type
  // and value alone. The two halves try it in both orders, DWORD then vector and vector then
  // DWORD.
  EffectVariable v("X", "E");
  EXPECT_EQ(v.GetType(), EffectVariable::TVUndefined);
  EXPECT_EQ(*v.GetMatrix(), 1.0f);  // identity at construction
  v.SetDWORD(5);
  EXPECT_EQ(v.GetType(), EffectVariable::TVDWORD);
  EXPECT_EQ(v.GetDWORD(), 5u);
  v.SetVector(float4(1, 2, 3, 4));  // another kind: nothing changes
  EXPECT_EQ(v.GetType(), EffectVariable::TVDWORD);
  EXPECT_EQ(v.GetVector()[0], 0.0f);

  EffectVariable w("Y", "E");
  w.SetVector(float4(1, 2, 3, 4));
  w.SetDWORD(5);
  EXPECT_EQ(w.GetType(), EffectVariable::TVVector);
  EXPECT_EQ(w.GetDWORD(), 0u);
  // Array setters take over whatever type there was.
  w.SetCapacity(4);
  float4 a[2];
  w.SetVectorArray(a, 2);
  // The variable was a plain vector until here, so an array setter, unlike the single-value ones,
  // changes the type.
  EXPECT_EQ(w.GetType(), EffectVariable::TVVectorArray);
  EXPECT_EQ(w.GetVectorArrayCount(), 2u);
}

// SetCapacity has to come before the array setter, because elements beyond the capacity are
// dropped with a logged error. Of 10 vectors with a capacity of 8, the first 8 remain.
TEST(EffectModel, ArraysAreCutToTheirCapacity) {
  float4 vectors[10];
  D3DXMATRIX matrices[3];
  EffectVariable v("Bones", "Skin");
  v.SetCapacity(8);
  size_t mark = LogMark();
  v.SetVectorArray(vectors, 10);
  EXPECT_EQ(v.GetVectorArrayCount(), 8u);
  EXPECT_NE(LogSince(mark).find("Error: constant float4 vector array too big (10 > 8) [Skin: Bones]\n"),
            std::string::npos);

  EffectVariable never("M", "E");  // never declared as an array
  mark = LogMark();
  never.SetMatrixArray(matrices, 3);
  // Without a declared capacity nothing is kept, yet the type still becomes a matrix array. Code
  // reading the variable must go by the count, not by the type alone.
  EXPECT_EQ(never.GetMatrixArrayCount(), 0u);
  EXPECT_EQ(never.GetType(), EffectVariable::TVMatrixArray);
  EXPECT_NE(LogSince(mark).find("Error: constant float4x4 matrix array too big (3 > 0) [E: M]\n"), std::string::npos);
}

TEST(EffectModel, DumpByType) {
  float4 rows[2] = {float4(1, 2, 3, 4), float4(5, 6, 7, 8)};
  EffectVariable v("V", "E");
  v.SetCapacity(2);
  v.SetVectorArray(rows, 2);
  size_t mark = LogMark();
  v.Dump();
  std::string log = LogSince(mark);
  EXPECT_NE(log.find("TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"), std::string::npos);
  EXPECT_NE(log.find("TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)"), std::string::npos);
  // Only the value that belongs to the current type is written.
  EXPECT_EQ(log.find("TVMatrix"), std::string::npos);

  EffectVariable d("D", "E");
  // Stored as 4294967293 but printed as signed, hence the -3 in the log.
  d.SetDWORD((DWORD)-3);
  mark = LogMark();
  d.Dump();
  EXPECT_NE(LogSince(mark).find("TVDWORD:-3"), std::string::npos);
}

// ---- Techniques -------------------------------------------------------------

Technique TwoPassTechnique() {
  // Shared source for the copy and apply tests. The variable must be declared before a pass can
  // refer to it, and both passes then hold the same variable object. The second render state has
  // no named variable and carries its literal value 1.
  Technique t;
  t.SetEffectName("Source");
  t.DeclareVariable("Color", 0, {"", "", "", "Alpha"});
  t.DeclareVariable("Color", 1);  // an existing entry keeps its tuning names
  Pass p;
  p.AddRenderState(D3DRS_TEXTUREFACTOR, 0, t.GetVariable("Color").variable);
  p.AddRenderState(D3DRS_LIGHTING, 1, nullptr);
  t.AddPass(p);
  t.AddPass(p);
  // Set after the passes were added and still seen by both, since their entries point at the
  // variable instead of holding its value.
  t.GetVariable("Color").variable->SetDWORD(7);
  return t;
}

// A copy gets its own named variables, and its pass entries must be redirected to them. If they
// still pointed at the source's variables, setting "Color" on the copy would change what the
// source draws with.
TEST(EffectModel, CopiedTechniquesAreIndependent) {
  Technique source = TwoPassTechnique();
  EXPECT_EQ(source.variables.at("Color").tuningNames[3], "Alpha");
  EXPECT_TRUE(source.IsVariableUsedInPass(1, "Color"));
  Technique copy = source;
  EXPECT_NE(copy.GetId(), source.GetId());
  copy.SetDWORD("Color", 9);
  EXPECT_EQ(source.GetVariable("Color").variable->value, 7u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(copy.GetPass(i).renderStates[0].variable, copy.variables.at("Color").variable) << i;
    EXPECT_EQ(source.GetPass(i).renderStates[0].variable, source.variables.at("Color").variable) << i;
    // Local variables stay shared between the copies.
    EXPECT_EQ(copy.GetPass(i).renderStates[1].variable, source.GetPass(i).renderStates[1].variable);
  }
  // The 9 set by name on the copy arrives in its pass entry, while the source keeps 7.
  EXPECT_EQ(copy.GetPass(0).renderStates[0].variable->value, 9u);
  EXPECT_EQ(copy.variables.at("Color").tuningNames[3], "Alpha");

  Technique assigned;
  int before = assigned.GetId();
  // Assignment follows the same rules as copy construction and also hands out a new id, so an id
  // does not last through an assignment.
  assigned = copy;
  EXPECT_NE(assigned.GetId(), before);
  assigned.SetDWORD("Color", 11);
  EXPECT_EQ(copy.GetVariable("Color").variable->value, 9u);
  int id = assigned.GetId();
  // Any other assignment changes the id, so the unchanged id shows that this one was skipped.
  assigned = assigned;  // self-assignment changes nothing
  EXPECT_EQ(assigned.GetId(), id);

  // An effect copies its techniques the same way.
  Effect e;
  e.SetName("Fx");
  e.AddTechnique(source);
  // AddTechnique puts the effect's name into the technique's variables: "Source" has become "Fx",
  // the name that log messages about a variable show.
  EXPECT_EQ(e.GetTechnique(0).GetVariable("Color").variable->effectName, "Fx");
  Effect f = e;
  f.GetTechnique(0).SetDWORD("Color", 1);
  EXPECT_EQ(e.GetTechnique(0).GetVariable("Color").variable->value, 7u);
}

// Setting an unknown name logs an error and leaves the variable map as it was, so a misspelled
// name cannot quietly add a variable that no pass reads.
TEST(EffectModel, ByNameSettersNeverCreate) {
  Technique t = TwoPassTechnique();
  size_t mark = LogMark();
  t.SetVector("Missing", float4(1, 1, 1, 1));
  EXPECT_NE(LogSince(mark).find("Error: Can't find variable \"Missing\" in effect \"Source\"\n"), std::string::npos);
  EXPECT_EQ(t.variables.count("Missing"), 0u);
  // Clear removes passes and variables but keeps the effect name.
  t.Clear();
  EXPECT_EQ(t.GetNumPasses(), 0);
  EXPECT_TRUE(t.variables.empty());
  EXPECT_FALSE(t.IsVariableUsed("Color"));
  EXPECT_EQ(t.GetEffectName(), "Source");
}

TEST(EffectModel, TuningValuesWriteVectorComponents) {
  Technique t;
  // One tuning name per vector component, in the order x, y, z, w. Only x and z are named here, so
  // registration with the prefix "Fx." creates "Fx.r" and "Fx.b".
  t.DeclareVariable("Tint", 0, {"r", "", "b", ""});
  TuningControl tuning;
  t.RegisterTuningValues(tuning, "Fx.");
  EffectVariable& v = *t.GetVariable("Tint").variable;
  EXPECT_EQ(v.GetType(), EffectVariable::TVVector);  // registration already wrote the current values
  // GetValue returns a reference to the control's own number. The notification is what carries
  // 0.25 on to the variable, where "b" is the third name and so lands in z.
  tuning.GetValue("Fx.b") = 0.25f;
  tuning.NotifyValueChanged(0.25f, "Fx.b");
  EXPECT_EQ(v.vector.z, 0.25f);
  EXPECT_EQ(v.vector.x, 0.0f);
  EXPECT_FALSE(tuning.Exists("Fx.g"));
}

// MatchesCondition needs equal counts and then looks up each condition entry among the material's
// textures. A doubled "Diffuse" in the condition therefore fits {"Diffuse", "Bump"}, but not the
// other way round. The manager's find by textures looks in the opposite direction, so the two
// disagree on doubled kinds.
TEST(EffectModel, ConditionsAndComponents) {
  struct Case {
    std::vector<const char*> condition;
    std::vector<std::string> textures;
    bool matches;
  } cases[] = {
      {{"Bump", "Diffuse"}, {"Diffuse", "Bump"}, true},
      {{"Diffuse"}, {"Diffuse", "Bump"}, false},
      {{"Diffuse", "Diffuse"}, {"Diffuse", "Bump"}, true},
      {{"Diffuse", "Bump"}, {"Diffuse", "Diffuse"}, false},
      {{}, {}, true},
  };
  for (const Case& c : cases) {
    Effect e;
    for (const char* n : c.condition) e.AddConditionTexture(n, nullptr);
    EXPECT_EQ(e.MatchesCondition(c.textures), c.matches) << c.condition.size() << " / " << c.textures.size();
  }
  Effect e;
  e.AddConditionTexture("Diffuse", nullptr);
  e.AddConditionTexture("Bump", "Normal");
  std::vector<std::string> names = {"first"};
  // The names are appended, so what the caller already had in the list stays in front.
  e.GetConditionTextures(names);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Diffuse", "Bump"}));
  EXPECT_EQ(e.conditionTextures[0].type, "");

  Pass p;
  // Direct3D 9 has texture stages 0 to 7, and 14 and 210 are one past its last sampler state and
  // render state. Such entries are dropped when added, so Apply need not check the numbers again.
  p.AddTextureStageState(8, D3DTSS_COLOROP, 1, nullptr);
  p.AddSamplerState(0, (D3DSAMPLERSTATETYPE)14, 1, nullptr);
  p.AddRenderState((D3DRENDERSTATETYPE)210, 1, nullptr);
  p.AddTexture(9, nullptr);
  EXPECT_TRUE(p.textureStageStates.empty() && p.samplerStates.empty() && p.renderStates.empty() && p.textures.empty())
      << "a pass never holds numbers beyond the state cache";
  // Position is present without being asked for, until Clear. Asking for tangents does not bring
  // in the normal.
  p.SetVertexComponents({"Color"});
  EXPECT_TRUE(p.HasVertexComponent(VertexComponent::Position));
  EXPECT_FALSE(p.NeedsTangents());
  p.SetVertexComponents({"Tangent", "Binormal"});
  EXPECT_TRUE(p.NeedsTangents());
  EXPECT_TRUE(p.HasVertexComponent(VertexComponent::Binormal));
  EXPECT_FALSE(p.HasVertexComponent(VertexComponent::Normal));
  p.Clear();
  EXPECT_FALSE(p.HasVertexComponent(VertexComponent::Position));
}

TEST(EffectModel, ScenePackHelpers) {
  ScenePack::Matrix m;
  // Four values more than a 4x4 matrix holds. The copy must stop at 16, and the -1 filled in
  // beforehand shows any write beyond that.
  for (int i = 0; i < 20; ++i) m.add_values((float)i + 1);
  float out[20];
  std::fill(std::begin(out), std::end(out), -1.0f);
  CopyMatrixValues(out, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], (float)i + 1);
  for (int i = 16; i < 20; ++i) EXPECT_EQ(out[i], -1.0f) << "wrote past the 4x4 matrix at " << i;
  ScenePack::Matrix empty;
  // A message without values returns the destination untouched, so out[0] is still the 1 from the
  // first copy.
  EXPECT_EQ(CopyMatrixValues(out, empty), out);
  EXPECT_EQ(out[0], 1.0f);

  ScenePack::Color c;
  c.set_r(0.1f), c.set_g(0.2f), c.set_b(0.3f), c.set_a(0.4f);
  D3DCOLORVALUE v = ColorValueFromScenePack(c);
  EXPECT_EQ(v.r, 0.1f);
  EXPECT_EQ(v.a, 0.4f);
}

// ---- Applying passes --------------------------------------------------------

class PassApply : public ::testing::Test {
 protected:
  // The device is shared between tests, so it is reset before each one. Skipping here also skips
  // the test body, so no test runs with a null device.
  void SetUp() override {
    if (!fxtest::SharedDevice()) GTEST_SKIP() << "no headless device";
    fxtest::ResetDevice();
    device = fxtest::SharedDevice()->device;
  }
  // Reads the state from the device and compares it with the manager's cached value, so each use
  // also checks that the two agree. The odd start value keeps a failed read from passing for a
  // real state.
  DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD v = 0xDEAD;
    device->GetTextureStageState(stage, type, &v);
    EXPECT_EQ(v, sm.GetTextureStageState(stage, type)) << "cache out of step";
    return v;
  }
  IDirect3DBaseTexture9* Texture(DWORD stage) {
    IDirect3DBaseTexture9* t = nullptr;
    device->GetTexture(stage, &t);
    // GetTexture adds a reference, which is given back at once. The pointer is good for comparing
    // only.
    if (t) t->Release();
    return t;
  }

  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  IDirect3DDevice9* device = nullptr;
};

// Apply disables the stage just after the highest one the pass uses and clears its texture. With
// highest 2, stage 3 is switched off while 0 to 2 and 4 to 7 keep their state. With -1 it is stage
// 0, and with 7 there is no next stage, so nothing changes.
TEST_F(PassApply, TheStageAfterTheHighestIsSwitchedOff) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  struct Case {
    int highest;  // -1: no stage entries
    bool viaTexture;
  } cases[] = {{-1, false}, {0, true}, {2, false}, {6, true}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highest);
    // Every stage is filled again for each case, because the case before switched one off. The
    // states go through the manager to keep its cache in step with the device.
    for (DWORD s = 0; s < 8; ++s) {
      sm.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
      sm.SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device->SetTexture(s, tex);
    }
    Pass p;
    if (c.highest >= 0) {
      // Either kind of entry alone, a texture or a sampler state, must count as use of its stage.
      if (c.viaTexture) {
        auto v = std::make_shared<EffectVariable>("T", "");
        v->SetTexture(tex);
        p.AddTexture(c.highest, v);
      } else {
        p.AddSamplerState(c.highest, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, nullptr);
      }
    }
    p.Apply();
    for (int s = 0; s < 8; ++s) {
      bool off = s == c.highest + 1;
      EXPECT_EQ(StageState(s, D3DTSS_COLOROP), off ? (DWORD)D3DTOP_DISABLE : (DWORD)D3DTOP_MODULATE) << s;
      EXPECT_EQ(StageState(s, D3DTSS_ALPHAOP), off ? (DWORD)D3DTOP_DISABLE : (DWORD)D3DTOP_MODULATE) << s;
      EXPECT_EQ(Texture(s), off ? nullptr : tex) << s;
    }
  }
  // Unbinds the texture so that the device gives up its references before the test releases its
  // own.
  for (DWORD s = 0; s < 8; ++s) device->SetTexture(s, nullptr);
  tex->Release();
}

TEST_F(PassApply, PixelChoiceAndVertexState) {
  IDirect3DPixelShader9* red = fxtest::AssemblePixelShader("ps.1.1\ndef c0, 1, 0, 0, 1\nmov r0, c0\n");
  IDirect3DPixelShader9* green = fxtest::AssemblePixelShader("ps.1.1\ndef c0, 0, 1, 0, 1\nmov r0, c0\n");
  IDirect3DVertexShader9* vs = fxtest::AssembleVertexShader("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
  ASSERT_TRUE(red && green && vs);

  auto mix = std::make_shared<EffectVariable>("MatDiffMixType", "E");
  // Neither choice below matches 3, so the first Apply finds no pixel shader to use.
  mix->SetDWORD(3);
  EffectVariable literal;
  literal.SetVector(float4(9, 9, 9, 9));
  Pass p;
  p.AddPixelShader(red, 1, mix);
  p.AddPixelShader(green, 2, mix);
  p.AddPixelShaderConstant(5, ShaderConstantType::Float4, literal);

  const float zero[4] = {0, 0, 0, 0};
  // Register 5 starts at zero and a pixel shader is already bound, so both a constant sent and a
  // shader left in place would show.
  device->SetPixelShaderConstantF(5, zero, 1);
  device->SetPixelShader(red);
  device->SetVertexShader(vs);
  p.Apply();
  IDirect3DPixelShader9* now = nullptr;
  device->GetPixelShader(&now);
  EXPECT_EQ(now, nullptr);
  // Starts at 1, so a failed read cannot look like the expected zero.
  float got[4] = {1, 1, 1, 1};
  device->GetPixelShaderConstantF(5, got, 1);
  EXPECT_EQ(got[0], 0.0f) << "constants are not sent without a pixel shader";
  // No vertex choice: the vertex shader set before stays.
  IDirect3DVertexShader9* vsNow = nullptr;
  device->GetVertexShader(&vsNow);
  EXPECT_EQ(vsNow, vs);
  if (vsNow) vsNow->Release();

  // A choice without a match variable after them is the default; a match wins first.
  p.AddPixelShader(green, 0, nullptr);
  p.Apply();
  device->GetPixelShader(&now);
  // The variable is still 3, so the default is taken, and with a pixel shader set the constant 9
  // is sent as well.
  EXPECT_EQ(now, green);
  if (now) now->Release();
  device->GetPixelShaderConstantF(5, got, 1);
  EXPECT_EQ(got[0], 9.0f);
  // Now the first choice matches, and red wins although the default is also in the list.
  mix->SetDWORD(1);
  p.Apply();
  device->GetPixelShader(&now);
  EXPECT_EQ(now, red);
  if (now) now->Release();

  // Unbound first, so that the device no longer refers to the shaders when they are released.
  device->SetPixelShader(nullptr);
  device->SetVertexShader(nullptr);
  red->Release(), green->Release(), vs->Release();
}

TEST_F(PassApply, VertexShaderConstantsAndStageDefaults) {
  IDirect3DVertexShader9* vs = fxtest::AssembleVertexShader("vs.1.1\ndcl_position v0\nmov oPos, v0\n");
  ASSERT_TRUE(vs);
  D3DXMATRIX matrices[3];
  // Scales x by 2, 3 and 4, which gives each matrix a different first element. That element is on
  // the diagonal, so the check works whether or not the matrices are transposed on upload.
  for (int i = 0; i < 3; ++i) D3DXMatrixScaling(&matrices[i], (float)i + 2, 1, 1);
  float4 rows[9];
  for (int i = 0; i < 9; ++i) rows[i] = float4((float)i + 100, 0, 0, 0);
  auto arrayOf = [](const char* name, unsigned capacity) {
    auto v = std::make_shared<EffectVariable>(name, "E");
    v->SetCapacity(capacity);
    return v;
  };
  auto bones = arrayOf("M", 3);
  bones->SetMatrixArray(matrices, 3);
  auto rows4x3 = arrayOf("R", 9);
  rows4x3->SetVectorArray(rows, 9);
  auto none = arrayOf("Empty", 4);
  none->SetVectorArray(nullptr, 0);

  Pass p;
  // The counts are in elements of the variable: 3 matrices take registers 0 to 11, and 9 vectors,
  // three for each 4x3 matrix, take 20 to 28. The gaps between the ranges reveal a write that runs
  // too far.
  p.AddVertexShaderConstant(0, ShaderConstantType::MatrixArray, bones, 3);
  p.AddVertexShaderConstant(20, ShaderConstantType::MatrixArray4x3, rows4x3, 9);
  p.AddVertexShaderConstant(40, ShaderConstantType::Float4Array, none, 4);
  p.AddVertexShader(vs, nullptr, 0, nullptr);

  // Fills 64 registers with a value used nowhere else in the test, so an untouched register can be
  // told from one written with zero.
  std::vector<float> sentinel(64 * 4, -7.0f);
  device->SetVertexShaderConstantF(0, sentinel.data(), 64);
  for (DWORD s = 0; s < 8; ++s) {
    // 7 - s never equals s for a whole number, so every stage starts with a wrong index and Apply
    // has to correct all eight.
    sm.SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 7 - s);
    sm.SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
  p.Apply();
  std::vector<float> c(64 * 4);
  device->GetVertexShaderConstantF(0, c.data(), 64);
  // Each matrix fills 16 floats: matrix 1 starts at float 16, register 4, where 3 is expected.
  for (int m = 0; m < 3; ++m) EXPECT_EQ(c[m * 16], (float)m + 2) << "matrix " << m;  // _11 of each matrix
  EXPECT_EQ(c[12 * 4], -7.0f) << "a 3-matrix array writes 12 registers";
  for (int r = 0; r < 9; ++r) EXPECT_EQ(c[(20 + r) * 4], (float)r + 100) << r;
  EXPECT_EQ(c[29 * 4], -7.0f);
  EXPECT_EQ(c[40 * 4], -7.0f) << "an empty array sends nothing";
  for (DWORD s = 0; s < 8; ++s) {
    EXPECT_EQ(StageState(s, D3DTSS_TEXCOORDINDEX), s);
    EXPECT_EQ(StageState(s, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_DISABLE);
  }
  IDirect3DVertexShader9* now = nullptr;
  device->GetVertexShader(&now);
  EXPECT_EQ(now, vs);
  if (now) now->Release();
  device->SetVertexShader(nullptr);
  vs->Release();
}

// The technique has two passes, so 5 and -1 apply none, yet the callback runs each time. The
// texture factor of 7 comes from the one valid call.
TEST_F(PassApply, ApplyPassRunsTheCallbackForAnyIndex) {
  Technique t = TwoPassTechnique();
  int calls = 0;
  t.SetApplyCallback([&](Technique&) { ++calls; });
  t.ApplyPass(5);
  t.ApplyPass(-1);
  t.ApplyPass(1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sm.GetRenderState(D3DRS_TEXTUREFACTOR), 7u);

  Effect e;
  Technique empty;
  e.AddTechnique(empty);
  e.AddTechnique(t);
  // The first technique has no passes and the second has two, so a count of 0 shows that the first
  // was returned.
  EXPECT_EQ(e.FindValidTechnique().GetNumPasses(), 0);  // returned without validation
}

}  // namespace
