// The effect file reader without shaders: the schema, the value grammar,
// register numbering, "Disabled" and every message.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Effects/EffectLoader.h"
#include "EffectsTestSupport.h"

namespace {

using fxtest::EffectText;
using fxtest::PassEffect;

struct Loaded {
  Effect effect;
  std::vector<std::string> messages;
  bool ok = false;
};

// The effect is filled in place on the heap and is not moved afterwards. The messages are copied
// out because the loader ends with this function.
std::unique_ptr<Loaded> Load(const std::string& text) {
  auto out = std::make_unique<Loaded>();
  EffectLoader loader;
  out->ok = loader.LoadFromText(text.data(), text.size(), &out->effect);
  out->messages = loader.GetMessages();
  return out;
}

using fxtest::Bits;

// One pass, checked by `check` (null: nothing to check beyond the messages).
struct PassCase {
  const char* what;
  std::string body;
  // Compared as a whole list, so the wording, the number and the order of the messages all count.
  // An empty list means that the text must load without any.
  std::vector<std::string> messages;
  std::function<void(const Technique&, const Pass&)> check;
};

TEST(EffectLoader, PassElementTable) {
  // These lists are part of the error messages, which name the accepted words in alphabetical
  // order. A state added to the loader's table changes the text expected here.
  const std::string kStageStates =
      "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, "
      "BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
      "TEXTURETRANSFORMFLAGS";
  const std::string kTransforms =
      "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW";
  const std::string kTypes = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";

  const std::vector<PassCase> cases = {
      {"variable in any letter case",
       "<Stage><TextureStageState State='colorop' Value='vARIABLE:Op'/></Stage>",
       {},
       [](const Technique& t, const Pass& p) {
         ASSERT_EQ(p.textureStageStates.size(), 1u);
         EXPECT_EQ(p.textureStageStates[0].type, D3DTSS_COLOROP);
         EXPECT_EQ(p.textureStageStates[0].variable->name, "Op");
         // Compares pointers, not contents: the pass and the technique's table have to share one
         // variable, so a value set by name reaches the state.
         EXPECT_EQ(p.textureStageStates[0].variable, t.variables.at("Op").variable);
         EXPECT_TRUE(t.IsVariableUsedInPass(0, "Op"));
       }},
      {"a variable with an empty name",
       "<RenderState State='Lighting' Value='Variable:'/>",
       {},
       [](const Technique& t, const Pass& p) {
         ASSERT_EQ(p.renderStates.size(), 1u);
         EXPECT_EQ(p.renderStates[0].variable->name, "");
         EXPECT_TRUE(t.IsVariableUsed(""));
       }},
      {"literals: hex, octal, float bits, boolean",
       "<RenderState State='TextureFactor' Value='0x00808080'/><RenderState State='ALPHAREF' Value='010'/>"
       "<RenderState State='FogStart' Value='0.5'/><RenderState State='ZWriteEnable' Value='False'/>",
       {},
       [](const Technique&, const Pass& p) {
         ASSERT_EQ(p.renderStates.size(), 4u);
         // The notation decides how a literal is read: 010 is octal and gives 8, 0.5 is stored as
         // the bits of the float, 0x3F000000, and False is 0.
         const DWORD want[4] = {0x00808080, 8, Bits(0.5f), 0};
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(p.renderStates[i].variable->value, want[i]) << i;
           // A literal also gets a variable, and all four carry this same name, so the name cannot
           // tell them apart.
           EXPECT_EQ(p.renderStates[i].variable->name, "LocalRenderState");
           EXPECT_EQ(p.renderStates[i].variable->type, EffectVariable::TVDWORD);
         }
       }},
      {"unknown state name",
       "<Stage><TextureStageState State='Constant' Value='1'/></Stage>",
       {"Error: Find: Constant; expected: " + kStageStates + "."},
       [](const Technique&, const Pass& p) { EXPECT_TRUE(p.textureStageStates.empty()); }},
      {"bad value",
       "<RenderState State='AlphaTestEnable' Value='yes'/>",
       {"Error: Find: yes; expected: TRUE or FALSE."},
       [](const Technique&, const Pass& p) { EXPECT_TRUE(p.renderStates.empty()); }},
      {"absent State and Value read as empty texts",
       "<Stage><SamplerState Value='Wrap'/><SamplerState State='AddressU'/></Stage>",
       {"Error: Find: ; expected: ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, "
        "MINFILTER, MIPFILTER, MIPMAPLODBIAS.",
        "Error: Find: ; expected: BORDER, CLAMP, MIRROR, MIRRORONCE, WRAP."},
       [](const Technique&, const Pass& p) { EXPECT_TRUE(p.samplerStates.empty()); }},
      {"a texture that is not a variable",
       "<Stage><Texture Value='0'/><TextureStageState State='ColorOp' Value='SelectArg1'/></Stage>",
       {"Warning: Texture value is not a variable(\"0\")."},
       [](const Technique&, const Pass& p) {
         EXPECT_TRUE(p.textures.empty());
         // The warning drops just the texture; the state after it in the same stage is still read.
         EXPECT_EQ(p.textureStageStates.size(), 1u);
       }},
      {"transforms",
       "<Transform State='World' Value='Variable:W'/><Transform State='View' Value='1'/>"
       "<Transform State='texture2' Value='Variable:T2'/>",
       {"Error: Find World; Expected: " + kTransforms + "\n", "Transformation value must be variable\n"},
       [](const Technique&, const Pass& p) {
         // One of three remains: World is not among the accepted names, and View has a literal
         // where a variable is required.
         ASSERT_EQ(p.transforms.size(), 1u);
         EXPECT_EQ(p.transforms[0].state, D3DTS_TEXTURE2);
         EXPECT_EQ(p.transforms[0].variable->name, "T2");
       }},
      {"registers run on without Register",
       "<VertexShaderConstant Type='Matrix' Value='Variable:A'/><VertexShaderConstant Type='matrix' Value='Variable:B'/>"
       "<VertexShaderConstant Type='Float4' Value='Variable:C'/>"
       "<VertexShaderConstant Type='Float4' Register='20' Value='Variable:D'/>"
       "<VertexShaderConstant Type='Float4' Value='Variable:E'/>"
       "<PixelShaderConstant Type='Float4' Value='Variable:P'/>",
       {},
       [](const Technique&, const Pass& p) {
         ASSERT_EQ(p.vertexShaderConstants.size(), 5u);
         // A matrix takes four registers and a Float4 one, so A, B and C start at 0, 4 and 8.
         // Register='20' moves the counter, and E goes on from there at 21.
         const DWORD want[5] = {0, 4, 8, 20, 21};
         for (int i = 0; i < 5; ++i) EXPECT_EQ(p.vertexShaderConstants[i].startRegister, want[i]) << i;
         ASSERT_EQ(p.pixelShaderConstants.size(), 1u);
         // Pixel constants have a counter of their own, so P starts at 0 whatever the vertex
         // constants used.
         EXPECT_EQ(p.pixelShaderConstants[0].startRegister, 0u);
       }},
      {"a 4x3 matrix array takes three registers per matrix",
       "<VertexShaderConstant Type='MatrixArray4x3' ArraySize='8' Value='Variable:Bones'/>"
       "<VertexShaderConstant Type='Float4Array' ArraySize='4' Value='Variable:V'/>"
       "<VertexShaderConstant Type='MatrixArray' ArraySize='2' Value='Variable:M'/>"
       "<VertexShaderConstant Type='Float4' Value='Variable:Next'/>",
       {},
       [](const Technique&, const Pass& p) {
         ASSERT_EQ(p.vertexShaderConstants.size(), 4u);
         const auto& bones = p.vertexShaderConstants[0];
         // Counted in vectors and not in matrices: 8 matrices of three registers are 24. That is
         // also why the type is a vector array.
         EXPECT_EQ(bones.variable->capacity, 24u);
         EXPECT_EQ(bones.variable->type, EffectVariable::TVVectorArray);
         EXPECT_EQ(bones.arraySize, 24u);
         // Bones fills 0 to 23, so V starts at 24. Its four vectors lead to 28, and the two full
         // matrices of M take eight more, which puts Next at 36.
         EXPECT_EQ(p.vertexShaderConstants[1].startRegister, 24u);
         EXPECT_EQ(p.vertexShaderConstants[2].startRegister, 28u);
         EXPECT_EQ(p.vertexShaderConstants[2].variable->type, EffectVariable::TVMatrixArray);
         EXPECT_EQ(p.vertexShaderConstants[2].variable->capacity, 2u);
         EXPECT_EQ(p.vertexShaderConstants[3].startRegister, 36u);
       }},
      {"constant errors and the counter",
       "<VertexShaderConstant Type='Vector' Value='Variable:A'/>"     // counter untouched
       "<VertexShaderConstant Value='Variable:A'/>"                    // absent Type
       "<VertexShaderConstant Type='Float4' Value='Variable:B'/>"      // 0
       "<VertexShaderConstant Type='Matrix' Register='r5' Value='Variable:C'/>"  // counter -1 + 4 = 3
       "<VertexShaderConstant Type='Float4' Value='Variable:D'/>"      // 3
       "<PixelShaderConstant Type='Float4' Value='Red'/>"              // pixel counter moved to 1
       "<PixelShaderConstant Type='Float4' Value='( 1,2,  3, 4)'/>",    // 1, literal
       {"Error in VertexShaderConstant->Type: Find Vector; Expected " + kTypes + "\n",
        "Error in VertexShaderConstant->Type: Find ; Expected " + kTypes + "\n",
        "Error in VertexShaderConstant->Register: Find r5; Expected Integer\n",
        "Error in PixelShaderConstant->Value: Find Red; Expected variable or vector\n"},
       [](const Technique&, const Pass& p) {
         // B and D are the two that remain. An unknown type is dropped before the counter moves,
         // while a bad register number is dropped after it has moved, so C still affects where D
         // starts.
         ASSERT_EQ(p.vertexShaderConstants.size(), 2u);
         EXPECT_EQ(p.vertexShaderConstants[0].startRegister, 0u);
         EXPECT_EQ(p.vertexShaderConstants[1].startRegister, 3u);
         ASSERT_EQ(p.pixelShaderConstants.size(), 1u);
         const auto& literal = p.pixelShaderConstants[0];
         EXPECT_EQ(literal.startRegister, 1u);
         // A literal has no array size; readers must not take the 0 for an empty constant, as the
         // vector is held in the variable.
         EXPECT_EQ(literal.arraySize, 0u);
         EXPECT_EQ(literal.variable->name, "");  // copied from the literal value
         EXPECT_EQ(literal.variable->type, EffectVariable::TVVector);
         EXPECT_EQ(literal.variable->vector, float4(1, 2, 3, 4));
       }},
      {"tuning parameter names",
       "<PixelShaderConstant Type='Float4' Value='Variable:Tint' Params='All' ParamZ='Blue'/>",
       {},
       [](const Technique& t, const Pass&) {
         // Params names all four components and ParamZ then replaces the third, so the more
         // specific attribute wins.
         const auto& names = t.variables.at("Tint").tuningNames;
         EXPECT_EQ(names[0], "All");
         EXPECT_EQ(names[1], "All");
         EXPECT_EQ(names[2], "Blue");
         EXPECT_EQ(names[3], "All");
       }},
      {"Disabled in a stage keeps what came before; stages stay numbered",
       "<Stage><TextureStageState State='ColorOp' Value='Add'/><Disabled/>"
       "<TextureStageState State='AlphaOp' Value='Add'/></Stage>"
       "<Stage><TextureStageState State='ColorOp' Value='Modulate'/></Stage>",
       {},
       [](const Technique&, const Pass& p) {
         // Two entries and not three: reading of the first stage stops at Disabled, so its AlphaOp
         // is lost while the ColorOp before it stays.
         ASSERT_EQ(p.textureStageStates.size(), 2u);
         EXPECT_EQ(p.textureStageStates[0].stage, 0u);
         EXPECT_EQ(p.textureStageStates[0].type, D3DTSS_COLOROP);
         // The stage cut short still uses up its number, so the next one is 1.
         EXPECT_EQ(p.textureStageStates[1].stage, 1u);
       }},
      {"a ninth stage is skipped",
       [] {
         // Builds the text in a lambda called on the spot, as the table needs a finished string:
         // nine equal stages, one more than a pass can hold.
         std::string s;
         for (int i = 0; i < 9; ++i) s += "<Stage><SamplerState State='MagFilter' Value='Linear'/></Stage>";
         return s;
       }(),
       {"Error: Stage 8 skipped; a pass has stages 0 to 7."},
       [](const Technique&, const Pass& p) {
         ASSERT_EQ(p.samplerStates.size(), 8u);
         // The last entry kept belongs to stage 7, which shows that the ninth was dropped and did
         // not replace an earlier one.
         EXPECT_EQ(p.samplerStates.back().sampler, 7u);
       }},
      {"unknown elements are ignored",
       "<Description>text</Description><Comment/><RenderState State='Lighting' Value='TRUE'/>",
       {},
       [](const Technique&, const Pass& p) { EXPECT_EQ(p.renderStates.size(), 1u); }},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    // `l` owns the effect, and `t` below refers into it, so it has to live until the check is
    // done.
    auto l = Load(PassEffect(c.body));
    // Loading succeeds even in the cases with error messages: a bad element is left out and
    // reported, and the rest of the effect is kept.
    EXPECT_TRUE(l->ok);
    EXPECT_EQ(l->messages, c.messages);
    ASSERT_EQ(l->effect.GetNumTechniques(), 1);
    const Technique& t = l->effect.GetTechnique(0);
    ASSERT_EQ(t.GetNumPasses(), 1);
    // Calling an empty std::function throws, so a case without a check is passed over here.
    if (c.check) c.check(t, t.GetPass(0));
  }
}

TEST(EffectLoader, DisabledPassesAndTechniques) {
  // Disabled stands last in both places, so it has to undo what was already read: the whole
  // technique in one case, the pass in the other.
  auto l = Load(EffectText("E",
                           "<Technique><Name>Gone</Name><Pass><RenderState State='Lighting' Value='TRUE'/></Pass>"
                           "<Disabled/></Technique>"
                           "<Technique><Name>Kept</Name>"
                           "<Pass><RenderState State='Lighting' Value='Variable:First'/><Disabled/></Pass>"
                           "<Pass><RenderState State='Lighting' Value='Variable:Second'/></Pass>"
                           "</Technique>"));
  // Disabling is a normal choice in the file and leaves no message.
  EXPECT_TRUE(l->messages.empty());
  ASSERT_EQ(l->effect.GetNumTechniques(), 1);
  const Technique& t = l->effect.GetTechnique(0);
  EXPECT_EQ(t.GetName(), "Kept");
  EXPECT_EQ(t.GetEffectName(), "E");
  ASSERT_EQ(t.GetNumPasses(), 1);
  // The disabled pass's declaration stays, under the index the next pass takes.
  EXPECT_TRUE(t.IsVariableUsedInPass(0, "First"));
  EXPECT_TRUE(t.IsVariableUsedInPass(0, "Second"));
  // The pass at index 0 is the second one of the text; the disabled pass takes no place in the
  // list.
  EXPECT_EQ(t.GetPass(0).renderStates[0].variable->name, "Second");
  EXPECT_EQ(t.variables.at("Second").variable->effectName, "E");
}

TEST(EffectLoader, DocumentEffectAndCondition) {
  // Two Effect elements fill one effect; names are any case; condition keeps order and duplicates.
  auto l = Load(
      "<?xml version='1.0'?><!-- c --><effect><Name>First</Name><Description>free</Description>"
      "<Condition><Texture Type='2D'>Diffuse</Texture><Texture/><Texture>Bump</Texture><Texture>Diffuse</Texture>"
      "</Condition><TECHNIQUE><Name>A</Name><Pass/></TECHNIQUE></effect>"
      "<Effect><Name>Second</Name><Technique><Name>B</Name></Technique></Effect>");
  EXPECT_TRUE(l->ok);
  // The later Name replaces the earlier one, while the techniques of both elements are kept.
  EXPECT_EQ(l->effect.GetName(), "Second");
  // Four Texture elements give three entries: the one without text is dropped, and the second
  // Diffuse is kept.
  ASSERT_EQ(l->effect.conditionTextures.size(), 3u);
  EXPECT_EQ(l->effect.conditionTextures[0].name, "Diffuse");
  EXPECT_EQ(l->effect.conditionTextures[0].type, "2D");
  EXPECT_EQ(l->effect.conditionTextures[1].name, "Bump");
  EXPECT_EQ(l->effect.conditionTextures[1].type, "");
  ASSERT_EQ(l->effect.GetNumTechniques(), 2);
  EXPECT_EQ(l->effect.GetTechnique(0).GetName(), "A");
  // A technique takes the effect name that is current while it is read, so A keeps "First"
  // although the effect ends up as "Second".
  EXPECT_EQ(l->effect.GetTechnique(0).GetEffectName(), "First");
  // A technique without any Pass is accepted and stays in the list, so users must be ready for
  // zero passes.
  EXPECT_EQ(l->effect.GetTechnique(1).GetNumPasses(), 0);

  Effect parsed;
  EXPECT_TRUE(parsed.LoadFromXmlText(PassEffect("<RenderState State='Lighting' Value='TRUE'/>")));
  EXPECT_EQ(parsed.GetNumTechniques(), 1);
  EXPECT_FALSE(Effect().LoadFromXmlText("<Effect><Name>Open</Name>"));  // read, but not well-formed

  // No Effect element, and text that is not XML.
  EXPECT_FALSE(Load("<Other/>")->ok);
  EXPECT_FALSE(Load("not xml at all")->ok);
  EXPECT_FALSE(Load("")->ok);
}

TEST(EffectLoader, Windows1251FileWithCyrillicComment) {
  // "Эффект" in code page 1251, inside a comment and in the description.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<!-- \xDD\xF4\xF4\xE5\xEA\xF2 -->\r\n"
      "<Effect><Name>Cyr</Name><Description>\xDD\xF4\xF4\xE5\xEA\xF2</Description>"
      "<Condition><Texture>Diffuse</Texture></Condition>"
      "<Technique><Name>T</Name><Pass><RenderState State='CullMode' Value='None'/></Pass></Technique></Effect>\r\n";
  // The bytes are no valid UTF-8: DD would need a continuation byte after it, but F4 follows. The
  // text is accepted because of the encoding it declares.
  auto l = Load(text);
  EXPECT_TRUE(l->ok);
  EXPECT_TRUE(l->messages.empty());
  EXPECT_EQ(l->effect.GetName(), "Cyr");
  ASSERT_EQ(l->effect.GetNumTechniques(), 1);
  EXPECT_EQ(l->effect.GetTechnique(0).GetPass(0).renderStates[0].variable->value, (DWORD)D3DCULL_NONE);
}

// UTF-8 (declared or not) is checked before TinyXML reads it: a sequence cut
// at the end of an attribute value would take it past the end of the text.
TEST(EffectLoader, TextThatIsNotTheUtf8ItClaimsIsRefused) {
  // E2 opens a three-byte sequence, but the text stops after its second byte, in the middle of an
  // attribute value.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Effect><Name>Cut</Name><Technique><Name>T</Name><Pass>"
      "<RenderState State='CullMode' Value='\xE2\x82";
  EXPECT_FALSE(Load(text)->ok);
  // Both ways into the reader have to refuse the text, not just the loader.
  EXPECT_FALSE(Effect().LoadFromXmlText(text));
}

TEST(EffectLoader, LengthIsHonouredAndTextNeedNotEndInZero) {
  std::string text = PassEffect("<RenderState State='Lighting' Value='TRUE'/>") + "<Effect><Name>Cut</Name></Effect>";
  // The position where the second Effect begins, so the first `cut` bytes are a complete document
  // by themselves.
  size_t cut = text.size() - std::strlen("<Effect><Name>Cut</Name></Effect>");
  // The vector holds exactly those bytes. A reader that looked for a closing zero instead of using
  // the length would run past the end of the buffer.
  std::vector<char> bytes(text.begin(), text.begin() + cut);  // no terminating zero
  Effect e;
  EffectLoader loader;
  EXPECT_TRUE(loader.LoadFromText(bytes.data(), bytes.size(), &e));
  EXPECT_EQ(e.GetName(), "Test");
}

TEST(EffectLoader, VariableReferences) {
  // The word counts in any letter case, but the colon is required and the word must stand at the
  // very start: a leading space makes the text an ordinary value.
  struct Case {
    const char* text;
    bool isVariable;
    const char* name;
  } cases[] = {{"Variable:Diffuse", true, "Diffuse"}, {"variable:x", true, "x"}, {"VARIABLE:", true, ""},
               {"Variable", false, ""},                {" Variable:x", false, ""}, {"0", false, ""}};
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(ParseVariableReference(c.text, name), c.isVariable) << c.text;
    // The name is looked at only after a match; what it holds after a refusal is left open.
    if (c.isVariable) {
      EXPECT_EQ(name, c.name) << c.text;
    }
  }
  std::string name;
  // A missing attribute arrives as null, and that has to count as no reference and not be read.
  EXPECT_FALSE(ParseVariableReference(nullptr, name));
}

}  // namespace
