// The shipped effect files as the player embeds them: the index holds every
// Name and Condition; every file builds its techniques, passes and shaders on
// the device (meta files expanded with the values materials give them) with
// no loader message but the empty effect's warning; and materials' map kinds
// select the effects the rest of the program expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "EffectsTestSupport.h"
#include "Effects/EffectManager.h"
#include <d3dx9.h>
#include "Utils/Log.h"

namespace {

// One row of expectations per shipped file. The tests compare condition and techniques as whole
// vectors, so the order of their entries matters as much as the values.
struct Shipped {
  const char* file;
  const char* name;
  std::vector<std::string> condition;
  // Techniques in order, "Name:passes" with one letter group per pass:
  // F fixed function, V a vertex shader, P a pixel shader.
  std::vector<std::string> techniques;
};

// The static vector is built on the first call and shared by the tests that walk it. The index
// test demands exactly as many rows as indexed files, so adding or dropping an effect file means
// changing a row here.
const std::vector<Shipped>& Table() {
  static const std::vector<Shipped> t = {
      {"ALPHAPROJECTION.XML", "BasicAlphaProjection", {"Alpha", "Projection"}, {"First:F"}},
      {"BUMPENVIRONMENT.XML", "EnvironmentBump", {"Bump", "Environment"}, {"First:VP"}},
      {"DIFFUSE.XML", "BasicDiffuse", {"Diffuse"}, {"Simple:F"}},
      {"DIFFUSEALPHA.XML", "BasicDiffuseAlpha", {"Diffuse", "Alpha"}, {"Simple:F"}},
      {"DIFFUSEALPHALIGHT.XML", "BasicDiffuseAlphaLight", {"Diffuse", "Light", "Alpha"},
       {"First:F", "Without lightmap:F"}},
      {"DIFFUSEBUMP.XML", "BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, {"OmniPass:VP", "Diffuse:F"}},
      {"DIFFUSEBUMPLIGHT.XML", "BasicDiffuseBumpLightmapOmni", {"Diffuse", "Bump", "Light"},
       {"OmniPass:VP", "DiffuseLightmap:F"}},
      {"DIFFUSEBUMPPROJECTION.XML", "BasicDiffuseBumpProjection", {"Diffuse", "Bump", "Projection"}, {"First:F"}},
      {"DIFFUSEBUMPSPECULAR.XML", "BasicDiffuseBumpSpecularOmni", {"Diffuse", "Bump", "EnvironmentAlpha"},
       {"OmniPass:VP", "Diffuse:F"}},
      {"DIFFUSEENVIRONMENT.XML", "BasicDiffuseEnvironment", {"Diffuse", "Environment"}, {"First:F"}},
      {"DIFFUSEENVIRONMENTALPHA.XML", "BasicDiffuseEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha"},
       {"First:F", "Second:F,F"}},
      {"DIFFUSEENVIRONMENTBUMP.XML", "BasicDiffuseEnvironmentBump", {"Bump", "Environment", "Diffuse"},
       {"ComplexTechnique:VP,F"}},
      {"DIFFUSEENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse"},
       {"First:VP,VP"}},
      {"DIFFUSEENVIRONMENTSPECULAR.XML", "BasicDiffuseEnvironmentSpecular", {"Diffuse", "Environment", "Specular"},
       {"First:F,F"}},
      {"DIFFUSEENVIRONMENTSPECULARBUMP.XML", "BasicDiffuseEnvironmentSpecularBump",
       {"Bump", "Environment", "Specular", "Diffuse"}, {"First:VP,F,VP"}},
      {"DIFFUSEENVIRONMENTSPECULARBUMPALPHA.XML", "BasicDiffuseEnvironmentSpecularBumpAlpha",
       {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, {"ComplexTechnique:F,VP,VP"}},
      {"DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML", "BasicDiffuseEnvironmentSpecularBumpAlphaMod",
       {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, {"ComplexTechnique:F,VP,VP"}},
      {"DIFFUSELIGHT.XML", "BasicDiffuseLight", {"Diffuse", "Light"}, {"First:F"}},
      {"DIFFUSELIGHTENVIRONMENT.XML", "BasicDiffuseLightEnvironment", {"Diffuse", "Light", "Environment"},
       {"First:F,F"}},
      {"DIFFUSELIGHTENVIRONMENTALPHA.XML", "BasicDiffuseLightEnvironmentAlpha",
       {"Diffuse", "Environment", "EnvironmentAlpha", "Light"}, {"First:F,F,F", "Second:F,F,F"}},
      {"DIFFUSELIGHTENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightEnvironmentBumpFrensel",
       {"Bump", "Environment", "Diffuse", "Light"}, {"First:VP,VP"}},
      {"DIFFUSELIGHTPROJECTION.XML", "BasicDiffuseLightProjection", {"Diffuse", "Light", "Projection"},
       {"First:F", "Second:F,F"}},
      {"DIFFUSELIGHTSPECULARENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightSpecularEnvironmentBumpFrensel",
       {"Bump", "Environment", "Diffuse", "Light", "Specular"},
       {"Pixel shader 1.4:VP,VP", "Pixel shader 1.1:VP,VP,VP", "Without shaders:F"}},
      {"DIFFUSEPROJECTION.XML", "BasicDiffuseProjection", {"Diffuse", "Projection"}, {"First:F"}},
      {"DIFFUSEPROJECTIONENVIRONMENTALPHA.XML", "BasicDiffuseProjectionEnvironmentAlpha",
       {"Diffuse", "Environment", "EnvironmentAlpha", "Projection"}, {"First:F,F,F", "Second:F,F,F"}},
      {"DIFFUSEREFRACTIONBUMP.XML", "BasicDiffuseRefractionBump", {"Bump", "Projection", "Diffuse", "Environment"},
       {"Bump14:F,VP,VP,VP", "Bump11:F,VP,VP,VP", "NoBump:V,V,V,V", "NoCubeTex:V,F", "Wrecking:F"}},
      {"DIFFUSESPECBUMP.XML", "BasicDiffuseSpecBump", {"Diffuse", "Bump", "Specular"},
       {"Bump14:F,VP", "Bump11:F,VP", "NoBump:F,V", "NoCubeTex:F"}},
      {"EMPTY.XML", "BasicEmpty", {}, {"Simple:F"}},
      {"ENVIRONMENT.XML", "BasicEnvironment", {"Environment"}, {"First:F"}},
      {"MATDIFFMIX_DIFFUSE.XML", "MatDiffMix_Diffuse", {"Diffuse"}, {"First:VP"}},
      {"MATDIFFMIX_DIFFUSEALPHALIGHT.XML", "MatDiffMix_DiffuseAlphaLight", {"Diffuse", "Alpha", "Light"},
       {"First:VP"}},
      {"MATDIFFMIX_DIFFUSELIGHT.XML", "MatDiffMix_DiffuseLight", {"Diffuse", "Light"}, {"First:VP"}},
      {"MATDIFFMIX_TWODIFFUSEALPHALIGHT.XML", "MatDiffMix_TwoDiffuseAlphaLight",
       {"Diffuse", "Diffuse2", "Alpha", "Light"}, {"First:VP"}},
      {"MATDIFFMIX_TWODIFFUSELIGHTNORMALZMASK.XML", "MatDiffMix_TwoDiffuseLightNormalZMask",
       {"Diffuse", "Diffuse2", "Light"}, {"ComplexTechnique:VP"}},
      {"PROJECTION.XML", "BasicProjection", {"Projection"}, {"First:F"}},
      {"WATERDEPTH.XML", "WaterDepth", {"Depth"}, {"Depth:VP"}},
  };
  return t;
}

// The values materials hand the Lua blocks: channels 0 (the light map 1),
// mode 1 and the plain cases of the rest.
const std::map<std::string, int>& TypicalValues() {
  // BuildShipped passes on the addresses of these ints, so the map has to be static; with a local
  // one the meta expansion would read dead storage.
  static const std::map<std::string, int> v = {{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 0},
                                               {"LightTexCoordIndex", 1},   {"SpecularPow", 0},
                                               {"MatDiffMixType", 1},       {"MatDiffMixIndex", 0}};
  return v;
}

// Writes a technique in the table's notation. Only the presence of a shader list counts, so a pass
// with eight pixel shader alternatives still gives a single P. A pass with both shader kinds
// followed by a fixed-function one reads "VP,F".
std::string Describe(const Technique& t) {
  std::string s = t.GetName() + ":";
  for (int i = 0; i < t.GetNumPasses(); ++i) {
    const Pass& p = t.GetPass(i);
    if (i) s += ",";
    if (p.vertexShaders.empty() && p.pixelShaders.empty()) s += "F";
    if (!p.vertexShaders.empty()) s += "V";
    if (!p.pixelShaders.empty()) s += "P";
  }
  return s;
}

class ShippedEffects : public ::testing::Test {
 protected:
  // A skip returns from SetUp at once and keeps the test body from running, which is why the
  // bodies use the shared device without a null check.
  void SetUp() override {
    if (!fxtest::SharedDevice()) GTEST_SKIP() << "no headless device";
    fxtest::ResetDevice();
  }
  static EffectManager* Manager() { return EffectManager::GetInstance(); }
};

// Checks the index in both directions: the sizes are equal and each table file is present, so an
// extra file cannot slip through either.
TEST_F(ShippedEffects, IndexHoldsEveryNameAndCondition) {
  Manager()->LoadEffectFileList();
  std::map<std::string, const EffectFileEntry*> byFile;
  // These are borrowed pointers into the manager's list; they hold only while the manager keeps
  // those entries.
  for (const auto& e : Manager()->GetEffectFiles()) byFile[e->fileName] = e.get();
  ASSERT_EQ(byFile.size(), Table().size());
  for (const Shipped& s : Table()) {
    SCOPED_TRACE(s.file);
    // This has to be fatal: operator[] on a missing file name would insert a null pointer, and the
    // next lines would dereference it.
    ASSERT_TRUE(byFile.count(s.file));
    EXPECT_EQ(byFile[s.file]->name, s.name);
    EXPECT_EQ(byFile[s.file]->conditionTextures, s.condition);
  }
}

// A copy of a shipped effect, a meta effect made with the typical values.
bool BuildShipped(const Shipped& s, Effect* effect) {
  std::map<std::string, const int*> values;
  // The binding must be a reference, so that &v points into the static map. A copy would leave
  // each pointer aimed at a loop local that is gone after its iteration.
  for (const auto& [name, v] : TypicalValues()) values[name] = &v;
  Effect* found = EffectManager::GetInstance()->FindEffectByName(s.name);
  // A false return leaves the caller's effect as it was, so a default one then shows up in the
  // test as a mismatch of techniques too.
  if (!found) return false;
  *effect = *found;
  // Expansion writes into the effect it is given, so it runs on the caller's copy and not on the
  // manager's object. The text is split first, then expanded with the values. Effects that are not
  // meta are complete after the copy.
  if (effect->IsMeta()) {
    effect->GetMetaText().Split();
    MakeMetaEffectWithoutStaticVariables(effect, &values);
    return effect->IsCompiled();
  }
  return true;
}

TEST_F(ShippedEffects, EveryFileBuildsItsTechniquesAndShaders) {
  for (const Shipped& s : Table()) {
    SCOPED_TRACE(s.file);
    // Taken before the build, so the text read back later covers this row alone and a message is
    // traced to the right file.
    const size_t mark = fxtest::LogMark();
    Effect effect;
    // Not fatal, so after a failed build the techniques and the log are still compared and help to
    // explain the failure.
    EXPECT_TRUE(BuildShipped(s, &effect));
    std::vector<std::string> got;
    for (int i = 0; i < effect.GetNumTechniques(); ++i) got.push_back(Describe(effect.GetTechnique(i)));
    EXPECT_EQ(got, s.techniques);
    const std::string log = fxtest::LogSince(mark);
    // The name is a const char*, so it is wrapped in a string to compare the characters and not
    // the pointers.
    if (std::string(s.name) == "BasicEmpty")
      EXPECT_NE(log.find("Warning: Texture value is not a variable(\"0\")."), std::string::npos) << log;
    else
      EXPECT_EQ(log, "") << log;
  }
}

// Whether vs.1.x code writes oFog (a destination of register type RASTOUT, number 1).
bool WritesFog(IDirect3DVertexShader9* vs) {
  // With a null buffer GetFunction only reports the size in bytes; the second call fills the
  // buffer. Code under 8 bytes has no room for a token after the version token, so there is
  // nothing to scan.
  UINT size = 0;
  if (!vs || vs->GetFunction(nullptr, &size) != D3D_OK || size < 8) return false;
  std::vector<DWORD> code(size / 4);
  vs->GetFunction(code.data(), &size);
  // The version token of vs_1_1 is 0xFFFE0101; the mask keeps the major version byte, here 0x0100.
  if ((code[0] & 0xFF00) != 0x0100) return false;  // not 1.x code (compiled HLSL)
  for (size_t i = 1; i < code.size(); ++i) {
    const DWORD t = code[i], op = t & 0xFFFF;
    // Bit 31 marks parameter tokens. Stepping over them one by one brings the scan to the next
    // instruction without a table of instruction lengths.
    if (t & 0x80000000u) continue;
    if (op == 0xFFFF) break;
    if (op == 0xFFFE) {  // comment
      // Bits 16 to 30 hold the comment's length in DWORDs. For 0x0003FFFE this adds 3 and the
      // loop's own increment adds 1, which lands just past the comment.
      i += (t >> 16) & 0x7FFF;
      continue;
    }
    if (op == 0x51) {  // def: register and four values
      // The four values are raw floats and must not be read as tokens: 1.0f is 0x3F800000, with
      // bit 31 clear, and would pass for an instruction.
      i += 5;
      continue;
    }
    // The destination directly follows the instruction token. The bounds check comes first, as the
    // instruction may be the last token in the buffer.
    if (i + 1 < code.size() && (code[i + 1] & 0x80000000u)) {
      const DWORD d = code[i + 1];
      // The register type is split in the token: bits 28 to 30 give its low three bits, bits 11
      // and 12 the upper two. For oFog, 0xC00F0001, this yields 4, which is RASTOUT, and the low
      // 11 bits give register number 1.
      const DWORD type = ((d >> 28) & 7) | ((d >> 8) & 0x18);
      // A dcl is followed by a usage token, not by a register, so decoding it as a destination
      // would be meaningless.
      if (op != 0x1F && type == D3DSPR_RASTOUT && (d & 0x7FF) == 1) return true;  // not dcl
    }
  }
  return false;
}

// The last binding of the state in the pass wins. A state that is not bound, or bound without a
// variable, gives the caller's absent value; that value must differ from real ones, since
// D3DFOG_NONE is 0 and would hide a missing binding.
DWORD StateOf(const Pass& p, D3DRENDERSTATETYPE state, DWORD absent) {
  DWORD v = absent;
  for (const RenderStateBinding& b : p.renderStates)
    if (b.state == state && b.variable) v = b.variable->value;
  return v;
}

// With a vertex shader, table fog takes z / w, not the eye depth the scene's
// fog is tuned for: vs.1.x passes fog themselves through oFog with table fog
// off, and fixed-function passes after them in a technique fog per vertex.
TEST_F(ShippedEffects, ShaderPassesFogThemselvesThroughOFog) {
  // Counts the 1.x shaders looked at, so that the test cannot succeed by finding none.
  int checked = 0;
  for (const Shipped& s : Table()) {
    SCOPED_TRACE(s.file);
    Effect effect;
    EXPECT_TRUE(BuildShipped(s, &effect));
    for (int ti = 0; ti < effect.GetNumTechniques(); ++ti) {
      const Technique& t = effect.GetTechnique(ti);
      // Starts afresh for each technique and stays set once a 1.x pass is met. In "Bump14:F,VP"
      // the leading fixed-function pass is therefore not checked, while the F of
      // "ComplexTechnique:VP,F" is.
      bool afterShader = false;
      for (int pi = 0; pi < t.GetNumPasses(); ++pi) {
        const Pass& p = t.GetPass(pi);
        SCOPED_TRACE(t.GetName() + " pass " + std::to_string(pi));
        // One 1.x alternative is enough to put the whole pass under the fog rule, as the render
        // states belong to the pass and not to a single shader.
        bool asm1x = false;
        for (const VertexShaderChoice& c : p.vertexShaders) {
          UINT size = 0;
          // Stays 0 when there is no shader or its code cannot be read, and the version test below
          // then skips that alternative.
          DWORD version = 0;
          if (c.shader && c.shader.get()->GetFunction(nullptr, &size) == D3D_OK && size >= 4) {
            std::vector<DWORD> code(size / 4);
            c.shader.get()->GetFunction(code.data(), &size);
            version = code[0];
          }
          if ((version & 0xFF00) != 0x0100) continue;
          asm1x = true;
          EXPECT_TRUE(WritesFog(c.shader.get())) << "the vertex shader writes no oFog";
          ++checked;
        }
        if (asm1x) {
          EXPECT_EQ(StateOf(p, D3DRS_FOGTABLEMODE, 0xFFFFFFFF), (DWORD)D3DFOG_NONE);
          // A later pass with only vertex shaders of another version enters neither branch, so its
          // fog states are left unchecked.
          afterShader = true;
        } else if (afterShader && p.vertexShaders.empty()) {
          EXPECT_EQ(StateOf(p, D3DRS_FOGTABLEMODE, 0xFFFFFFFF), (DWORD)D3DFOG_NONE);
          EXPECT_EQ(StateOf(p, D3DRS_FOGVERTEXMODE, 0xFFFFFFFF), (DWORD)D3DFOG_EXP);
        }
      }
    }
  }
  // A lower bound and not an exact count, so effects can change a little without touching this
  // line.
  EXPECT_GT(checked, 20);
}

TEST_F(ShippedEffects, SpecularPowPicksOneOfEightHighlightShaders) {
  Effect* e = Manager()->FindEffectByName("BasicDiffuseBumpSpecularOmni");
  ASSERT_NE(e, nullptr);
  // This is a copy of the technique, and p below refers into it, so t has to stay alive for the
  // rest of the test.
  Technique t = e->GetTechnique(0);
  ASSERT_EQ(t.GetNumPasses(), 1);
  const Pass& p = t.GetPass(0);
  ASSERT_EQ(p.pixelShaders.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // The alternatives must be in ascending order without gaps: index 0 matches SpecularPow 3 and
    // index 7 matches 10.
    EXPECT_EQ(p.pixelShaders[i].matchValue, 3 + i);
    ASSERT_TRUE(p.pixelShaders[i].matchVariable);
    EXPECT_EQ(p.pixelShaders[i].matchVariable->GetName(), "SpecularPow");
  }
  // The first alternative's default makes the variable 3 before anything sets it.
  EXPECT_EQ(t.GetVariable("SpecularPow").variable->GetDWORD(), 3u);
  EXPECT_TRUE(t.NeedsTangents());
}

TEST_F(ShippedEffects, MapKindsSelectTheExpectedEffect) {
  // Each row is a set of map kinds, a name pattern and the effect expected for both. The swapped
  // Diffuse and Bump rows show that the order of the maps does not matter. The set Bump and
  // Environment exists in the table, but as EnvironmentBump, which "Basic.*" does not match, so
  // the row expects none; Depth fails in the same way.
  const struct {
    std::vector<std::string> maps;
    const char* pattern;
    const char* expected;  // null: none
  } cases[] = {
      {{}, "Basic.*", "BasicEmpty"},
      {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
      {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni"},
      {{"Bump", "Diffuse"}, "Basic.*", "BasicDiffuseBumpOmni"},
      // Two files share this set: the first in name order wins.
      {{"Bump", "Environment", "Diffuse"}, "Basic.*", "BasicDiffuseEnvironmentBump"},
      {{"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"}, "Basic.*",
       "BasicDiffuseEnvironmentSpecularBumpAlpha"},
      {{"Diffuse"}, "MatDiffMix.*", "MatDiffMix_Diffuse"},
      {{"Diffuse", "Light"}, "MatDiffMix.*", "MatDiffMix_DiffuseLight"},
      {{"Bump", "Environment"}, "Basic.*", nullptr},
      {{"Depth"}, "Basic.*", nullptr},
  };
  for (const auto& c : cases) {
    Effect* e = Manager()->FindEffectByTextures(c.maps, c.pattern);
    std::ostringstream what;
    for (const auto& m : c.maps) what << m << " ";
    SCOPED_TRACE(what.str() + c.pattern);
    if (!c.expected) {
      EXPECT_EQ(e, nullptr);
    } else {
      // Fatal because the name is read next; a missing effect ends the whole test, and the trace
      // names the row that did it.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->GetName(), c.expected);
    }
  }
  // The second half checks that the selected effect is still unexpanded and that its copy can be
  // expanded.
  Effect* omni = Manager()->FindEffectByTextures({"Diffuse", "Bump"}, "Basic.*");
  ASSERT_NE(omni, nullptr);
  ASSERT_TRUE(omni->IsMeta());
  Effect copy = *omni;
  copy.GetMetaText().Split();
  // Unlike BuildShipped this supplies no values at all; the expansion must still produce a
  // technique.
  std::map<std::string, const int*> none;
  MakeMetaEffectWithoutStaticVariables(&copy, &none);
  ASSERT_GT(copy.GetNumTechniques(), 0);
  EXPECT_EQ(copy.GetTechnique(0).GetName(), "OmniPass");
}

// Draws a four-texel frame over the whole target through the overlay pixel shader, reads the
// target back and compares one pixel per column with the same conversion done in integers.
TEST_F(ShippedEffects, OverlayShaderWritesYuvAsTheDesktopRendererPacksIt) {
  IDirect3DDevice9* d = fxtest::SharedDevice()->device;
  ID3DXBuffer *code = nullptr, *errors = nullptr;
  // The null module means the running executable, so the shader has to be embedded in the test
  // program as a resource.
  ASSERT_EQ(D3DXAssembleShaderFromResourceA(nullptr, "Overlay.psh", nullptr, nullptr, 0, &code, &errors), D3D_OK);
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(d->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
  code->Release();
  if (errors) errors->Release();
  // Four columns of frame colours, read back converted.
  const uint32_t colours[4] = {0x000000, 0xFFFFFF, 0xFF0000, 0x2080C0};
  IDirect3DTexture9* frame = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &frame, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  frame->LockRect(0, &lr, nullptr, 0);
  // The texture is a single row, so the texels can be indexed directly and the pitch is not
  // needed.
  for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(lr.pBits)[i] = 0xFF000000u | colours[i];
  frame->UnlockRect(0);
  // The member order is dictated by the vertex format set below: transformed position with its w,
  // then one texture coordinate pair.
  struct Screen {
    float x, y, z, w, u, v;
  };
  const float s = (float)fxtest::kSize;
  // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel to
  // cover the target exactly. The corners run in strip order: top left, top right, bottom left,
  // bottom right.
  const Screen quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {s - 0.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, s - 0.5f, 0, 1, 0, 1},
                          {s - 0.5f, s - 0.5f, 0, 1, 1, 1}};
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  d->BeginScene();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetVertexShader(nullptr);
  d->SetTexture(0, frame);
  // Point sampling keeps the four columns from blending into each other, so a pixel inside a
  // column holds one converted colour.
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetPixelShader(shader);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Screen));
  d->EndScene();
  // The device is shared with the other tests, so shader and texture are unbound before their
  // references are released.
  d->SetPixelShader(nullptr);
  d->SetTexture(0, nullptr);
  shader->Release();
  frame->Release();
  std::vector<uint32_t> pixels = fxtest::SharedDevice()->Read();
  ASSERT_FALSE(pixels.empty());
  for (int i = 0; i < 4; ++i) {
    const int r = (colours[i] >> 16) & 0xFF, g = (colours[i] >> 8) & 0xFF, b = colours[i] & 0xFF;
    // The renderer's own integer conversion of RGB frames.
    const int y = 16 + (r >> 2) + ((65 * g) >> 7) + ((13 * b) >> 7);
    const int u = 128 + ((56 * b) >> 7) - ((19 * r) >> 7) - ((37 * g) >> 7);
    const int v = 128 + ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7);
    // Takes the middle row, two pixels in from the left edge of column i, and so keeps clear of
    // the column borders.
    const uint32_t got = pixels[(size_t)(fxtest::kSize / 2) * fxtest::kSize + i * fxtest::kSize / 4 + 2];
    SCOPED_TRACE(i);
    // The tolerance of 3 leaves room for the integer formula's truncation against the shader's own
    // arithmetic.
    EXPECT_NEAR((int)((got >> 16) & 0xFF), y, 3);  // Y in red
    EXPECT_NEAR((int)((got >> 8) & 0xFF), v, 3);   // V in green
    EXPECT_NEAR((int)(got & 0xFF), u, 3);          // U in blue
  }
}

}  // namespace
