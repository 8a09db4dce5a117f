// Shader blocks of effect files, assembled or compiled for real and drawn on
// the headless device: match alternatives, the HLSL declaration prefix,
// compiler errors with their source line, named shaders and declarations.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Effects/EffectLoader.h"
#include "EffectsTestSupport.h"
#include "Graphics/DeviceStateManager.h"

namespace {

using fxtest::EffectText;

// One Float3 at offset 0, the layout of the 12-byte vertices that Draw passes in.
const char* const kPositionOnly =
    "<Declaration><Stream><Register Type='Float3' Number='0' Semantics='Position'/></Stream></Declaration>";
// Positions pass through untransformed, so vertices are given in clip space; the w that Float3
// lacks is filled with 1.
const char* const kPassThroughVS =
    "<Code><![CDATA[vs.1.1\ndcl_position v0\nmov oPos, v0\n]]></Code>";

// `rgba` is pasted into the def instruction as text: "1, 0, 0, 1" gives opaque red, read back as
// 0xFFFF0000.
std::string SolidPS(const char* rgba) {
  return std::string("<Code><![CDATA[ps.1.1\ndef c0, ") + rgba + "\nmov r0, c0\n]]></Code>";
}

// Tests call Load first, then inspect `effect`, `messages` or the loader, and Draw a technique to
// see which shader really ran.
class ShaderPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, leaving `device` null. TearDown still runs after a
    // skip, which is why it checks the pointer.
    if (!fxtest::SharedDevice()) GTEST_SKIP() << "no headless device";
    fxtest::ResetDevice();
    device = fxtest::SharedDevice()->device;
  }
  void TearDown() override {
    if (!device) return;
    // Unbinding makes the device drop its references to this test's shaders and declaration before
    // the fixture's effect is destroyed, and the next test starts without them.
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    device->SetVertexDeclaration(nullptr);
  }

  // True does not mean free of errors: a shader that fails to compile leaves a message while the
  // load still succeeds. Tests that expect a clean load therefore check `messages` as well.
  bool Load(const std::string& text) {
    messages.clear();
    bool ok = loader.LoadFromText(text.data(), text.size(), &effect);
    messages = loader.GetMessages();
    return ok;
  }
  std::string AllMessages() const {
    std::string all;
    for (const std::string& m : messages) all += m + "|";
    return all;
  }

  // The centre pixel of a full-target quad drawn with pass `pass`.
  uint32_t Draw(Technique& t, int pass = 0) {
    // Clip-space corners in strip order that cover the whole target. Depth 0.5 lies in front of
    // the cleared depth of 1.
    struct P {
      float x, y, z;
    } quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    // The pass picks among its shader alternatives from the variable values at this moment, so a
    // test can change a variable and draw again without reloading.
    t.ApplyPass(pass);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P));
    device->EndScene();
    std::vector<uint32_t> pixels = qmgpu::ReadSurface(device);
    // Row-major index of the centre: a size of 64 would give 32 * 64 + 32 = 2080. The fallback is
    // a colour no test here expects, so a failed read does not pass for black.
    return pixels.empty() ? 0xDEADBEEF : pixels[(fxtest::kSize / 2) * fxtest::kSize + fxtest::kSize / 2];
  }

  // Borrowed from the shared headless device; null when the test is skipped.
  IDirect3DDevice9* device = nullptr;
  // Keeps state from the last Load, which WriteVertexShaderDeclarations,
  // WritePixelShaderDeclarations and GetVertexElements then report.
  EffectLoader loader;
  Effect effect;
  std::vector<std::string> messages;
};

// Returns an AssertionResult so that a failed EXPECT_TRUE prints both colours in hex. The
// tolerance is inclusive and allows for rounding when a float colour becomes 8 bits.
testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 3) {
  if (qmgpu::ColorDistance(got, want) <= tolerance) return testing::AssertionSuccess();
  char text[64];
  std::snprintf(text, sizeof text, "got %08X, want %08X", got, want);
  return testing::AssertionFailure() << text;
}

TEST_F(ShaderPass, MatchVariableChoosesAmongAssemblyAlternatives) {
  // A Match applies to the Code after it, so the first PixelShader element yields two alternatives
  // and the second, without a Match, yields the fallback.
  ASSERT_TRUE(Load(EffectText(
      "Choice", std::string("<Technique><Pass><VertexShader>") + kPositionOnly + kPassThroughVS + "</VertexShader>" +
                    "<PixelShader><Match Value='Variable:Mode' Equal='1' Default='1'/>" + SolidPS("1, 0, 0, 1") +
                    "<Match Value='Variable:Mode' Equal='2'/>" + SolidPS("0, 1, 0, 1") + "</PixelShader>" +
                    "<PixelShader>" + SolidPS("0, 0, 1, 1") + "</PixelShader></Pass></Technique>")))
      << AllMessages();
  EXPECT_TRUE(messages.empty()) << AllMessages();
  ASSERT_EQ(effect.GetNumTechniques(), 1);
  Technique& t = effect.GetTechnique(0);
  // One entry per Code block, not per PixelShader element: two and one make three.
  ASSERT_EQ(t.GetPass(0).pixelShaders.size(), 3u);
  EffectVariable& mode = *t.GetVariable("Mode").variable;
  // Nothing declares Mode explicitly; the Match elements alone create it as a DWORD variable.
  EXPECT_EQ(mode.GetType(), EffectVariable::TVDWORD);
  EXPECT_EQ(mode.GetDWORD(), 1u);  // the Default
  EXPECT_TRUE(Near(Draw(t), 0xFFFF0000));
  t.SetDWORD("Mode", 2);
  EXPECT_TRUE(Near(Draw(t), 0xFF00FF00));
  t.SetDWORD("Mode", 7);  // no match: the alternative without a condition
  EXPECT_TRUE(Near(Draw(t), 0xFF0000FF));
}

TEST_F(ShaderPass, HlslWithTheLoaderPrefix) {
  // WorldViewProjection here and Tint below are declared nowhere in these sources. They compile
  // just because the loader puts declarations made from the pass's constants in front.
  const std::string vs = "float4 main(float4 p : POSITION) : POSITION { return mul(p, WorldViewProjection); }\n";
  const std::string ps = "float4 main() : COLOR { return Tint; }\n";
  ASSERT_TRUE(Load(EffectText(
      "Hlsl", std::string("<Technique><Pass>") +
                  "<VertexShaderConstant Type='Matrix' Value='Variable:WorldViewProjection'/>"
                  "<VertexShaderConstant Type='Matrix' Value='Variable:WorldMatrix'/>"
                  "<VertexShaderConstant Type='Float4' Value='Variable:EyePosition'/>"
                  "<PixelShaderConstant Type='Float4' Value='( 0, 0, 0, 1)'/>"  // literals are never declared
                  "<PixelShaderConstant Type='Float4' Value='Variable:Tint'/>"
                  "<Stage><Texture Value='Variable:Base'/></Stage><Stage><Texture Value='Variable:Detail'/></Stage>"
                  "<VertexShader>" + kPositionOnly + "<Code Type='HLSL'><![CDATA[" + vs +
                  "]]></Code></VertexShader><PixelShader><Code Type='hlsl' Profile='ps_3_0'><![CDATA[" + ps +
                  "]]></Code></PixelShader></Pass></Technique>")))
      << AllMessages();
  EXPECT_TRUE(messages.empty()) << AllMessages();
  // The texts handed to the compiler.
  EXPECT_EQ(loader.WriteVertexShaderDeclarations(vs),
            "float4x4 WorldViewProjection : register(c0);\n"
            "float4x4 WorldMatrix : register(c4);\n"
            "float4 EyePosition : register(c8);\n" + vs);
  // The literal constant is left out of the text but still occupies c0, which puts Tint at c1.
  // Samplers are numbered by the order of the stages.
  EXPECT_EQ(loader.WritePixelShaderDeclarations(ps),
            "sampler Base : register(s0);\nsampler Detail : register(s1);\n\nfloat4 Tint : register(c1);\n" + ps);

  ASSERT_EQ(effect.GetNumTechniques(), 1);
  Technique& t = effect.GetTechnique(0);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The vertex shader multiplies by this matrix, so it must be the identity for the quad to keep
  // covering the target.
  t.SetMatrix("WorldViewProjection", identity);
  t.SetVector("Tint", float4(0.25f, 0.5f, 0.75f, 1.0f));
  // 0.25, 0.5 and 0.75 times 255 are 63.75, 127.5 and 191.25, or 40, 80 and BF in hex. The half
  // may round either way, which the tolerance of 2 covers.
  EXPECT_TRUE(Near(Draw(t), 0xFF4080BF, 2));
  t.SetVector("Tint", float4(1, 0, 1, 1));
  EXPECT_TRUE(Near(Draw(t), 0xFFFF00FF));
  fxtest::Screenshot("hlsl-pass");
}

TEST_F(ShaderPass, ArrayDeclarations) {
  // The mixed spelling of Float4Array shows that type names are matched without regard to case.
  ASSERT_TRUE(Load(EffectText(
      "Arrays", "<Technique><Pass>"
                "<VertexShaderConstant Type='Float4Array' ArraySize='1' Value='Variable:One'/>"
                "<VertexShaderConstant Type='float4array' ArraySize='4' Value='Variable:Four'/>"
                "<VertexShaderConstant Type='MatrixArray4x3' ArraySize='8' Value='Variable:Bones'/>"
                "<VertexShaderConstant Type='MatrixArray' ArraySize='2' Value='Variable:Pair'/>"
                "</Pass></Technique>")));
  // Registers add up by size: 1 for One, 4 for Four, 8 * 3 for Bones, so Pair starts at 1 + 4 + 24
  // = 29. An array of size 1 is declared as a plain float4. The empty source leaves just the
  // declarations.
  EXPECT_EQ(loader.WriteVertexShaderDeclarations(""),
            "float4 One : register(c0);\n"
            "float4 Four[4] : register(c1);\n"
            "float4x3 Bones[8] : register(c5);\n"
            "float4x4 Pair[2] : register(c29);\n");
}

TEST_F(ShaderPass, CompileErrorsShowTheSourceLineAndCaret) {
  const std::string bad = "float4 main() : COLOR\n{\n  return undefinedThing;\n}\n";
  // The constant C is there to put a declaration in front of the source, which shifts the
  // compiler's line numbers against the text in the file.
  ASSERT_TRUE(Load(EffectText("Bad", "<Technique><Pass><PixelShaderConstant Type='Float4' Value='Variable:C'/>"
                                     "<PixelShader><Code Type='hlsl'><![CDATA[" + bad +
                                     "]]></Code></PixelShader></Pass></Technique>")));
  ASSERT_EQ(messages.size(), 1u);
  const std::string& m = messages[0];
  ASSERT_EQ(m.rfind("Error in pixel shader: \n", 0), 0u) << m;
  // The line numbers count the declarations in front: the offending line is printed, then the caret.
  size_t lineAt = m.find("\n  return undefinedThing;\n");
  ASSERT_NE(lineAt, std::string::npos) << m;
  size_t caretLine = lineAt + std::strlen("\n  return undefinedThing;\n");
  size_t caret = m.find("^\n", caretLine);
  ASSERT_NE(caret, std::string::npos) << m;
  // The first non-blank character after the source line has to be the caret itself. The exact
  // column is left open, as it comes from the compiler.
  EXPECT_EQ(m.find_first_not_of(' ', caretLine), caret) << "only blanks before the caret";
  // The technique stays: a shader that does not build is only left out.
  ASSERT_EQ(effect.GetNumTechniques(), 1);
  EXPECT_TRUE(effect.GetTechnique(0).GetPass(0).pixelShaders.empty());

  ASSERT_TRUE(Load(EffectText("BadAsm", "<Technique><Pass><PixelShader><Code><![CDATA[ps.1.1\nmov r0, q3\n]]></Code>"
                                        "</PixelShader></Pass></Technique>")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("(2,9): error X5000: unknown register 'q3'\nmov r0, q3\n         ^\n"), std::string::npos)
      << messages[0];
}

TEST_F(ShaderPass, NamedShadersAreLinkedAcrossTechniques) {
  // Technique B defines no shader of its own. Two of its links name shaders from A; Green does not
  // exist, and `vs` fails because names are compared with case.
  ASSERT_TRUE(Load(EffectText(
      "Linked",
      std::string("<Technique><Name>A</Name><Pass><VertexShader Name='VS'><Declaration><Stream>"
                  "<Register Type='Float3' Number='0' Semantics='Position'/>"
                  "<Register Type='Float3' Number='1' Semantics='Tangent'/></Stream></Declaration>") +
          "<Code><![CDATA[vs.1.1\ndcl_position v0\ndcl_tangent v1\nmov oPos, v0\n]]></Code></VertexShader>"
          "<PixelShader Name='Red'>" + SolidPS("1, 0, 0, 1") + "</PixelShader></Pass></Technique>"
          "<Technique><Name>B</Name><Pass><VertexShader Link='VS'/>"
          "<PixelShader Link='Red'><Match Value='Variable:Pick' Equal='4'/></PixelShader>"
          "<PixelShader Link='Green'/><VertexShader Link='vs'/></Pass></Technique>")));
  // Messages follow the order of the elements in the file. A broken link is reported and left out,
  // without failing the load.
  EXPECT_EQ(messages, (std::vector<std::string>{"Can't find link to pixel shader Green\n",
                                                "Can't find link to vertex shader vs\n"}));
  ASSERT_EQ(effect.GetNumTechniques(), 2);
  const Pass& a = effect.GetTechnique(0).GetPass(0);
  const Pass& b = effect.GetTechnique(1).GetPass(0);
  ASSERT_EQ(b.vertexShaders.size(), 1u);
  ASSERT_EQ(b.pixelShaders.size(), 1u);
  // Equal pointers prove that the link shares the compiled object instead of building a second
  // one.
  EXPECT_EQ(b.vertexShaders[0].shader.get(), a.vertexShaders[0].shader.get());
  EXPECT_EQ(b.vertexShaders[0].declaration.get(), a.vertexShaders[0].declaration.get());
  EXPECT_EQ(b.pixelShaders[0].shader.get(), a.pixelShaders[0].shader.get());
  // The condition belongs to the link, not to the shared shader: Red has no Match in A but gets
  // one in B.
  EXPECT_EQ(b.pixelShaders[0].matchValue, 4u);
  EXPECT_EQ(b.pixelShaders[0].matchVariable->name, "Pick");
  EXPECT_TRUE(b.NeedsTangents()) << "the link brings the named shader's semantics";
}

TEST_F(ShaderPass, DeclarationOffsetsAndUsageIndices) {
  // The last four registers of the first stream each have one fault: unknown type, unknown
  // semantic, a number that is no integer, and no semantic. Each gives one message and adds no
  // element.
  ASSERT_TRUE(Load(EffectText(
      "Decl", "<Technique><Pass><VertexShader><Declaration>"
              "<Stream><Register Type='Float3' Number='0' Semantics='Position'/>"
              "<Register Type='Float3' Number='1' Semantics='Normal'/>"
              "<Register Type='Float2' Number='2' Semantics='TexCoord'/>"
              "<Register Type='Float2' Number='3' Semantics='TexCoord'/>"
              "<Register Type='Float9' Number='4' Semantics='TexCoord'/>"
              "<Register Type='Float1' Number='5' Semantics='Fog'/>"
              "<Register Type='Float1' Number='x'  Semantics='Normal'/>"
              "<Register Type='Float1' Number='7'/></Stream>"
              "<Stream><Register Type='Float4' Number='0' Semantics='Tangent'/></Stream>"
              "</Declaration></VertexShader></Pass></Technique>")));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Error in Declaration->Stream->Register->Type: Find Float9; Expected one of: COLOR, FLOAT1, "
                          "FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n",
                          "Error in Declaration->Stream->Register->Semantic: Find Fog; Expected one of: BINORMAL, "
                          "BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n",
                          "Error in Declaration->Stream->Register->Number: Find x; Expected Integer\n",
                          "Error in Declaration->Stream->Register->Semantics: empty value\n"}));
  // Offsets add up the sizes of the earlier registers in the same stream, 12 + 12 = 24 and 24 + 8
  // = 32, and start again at 0 in the next. The second TexCoord gets usage index 1. The last row
  // is Direct3D's end marker, with stream 0xFF.
  struct Want {
    WORD stream, offset;
    BYTE type, usage, index;
  } want[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
              {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}, {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},
              {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},   {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0}};
  const auto& elements = loader.GetVertexElements();
  // Must stop the test on a mismatch, as the loop indexes `want` by the length of `elements`.
  ASSERT_EQ(elements.size(), std::size(want));
  for (size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(elements[i].Stream, want[i].stream) << i;
    EXPECT_EQ(elements[i].Offset, want[i].offset) << i;
    EXPECT_EQ(elements[i].Type, want[i].type) << i;
    EXPECT_EQ(elements[i].Usage, want[i].usage) << i;
    EXPECT_EQ(elements[i].UsageIndex, want[i].index) << i;
  }
}

TEST_F(ShaderPass, MatchesAndFailedDeviceObjects) {
  std::string fourChoices;
  // Four alternatives for the values 3 to 6. Just the first carries a Default, which gives Mix its
  // starting value of 3.
  for (int i = 3; i <= 6; ++i)
    fourChoices += "<PixelShader><Match Value='Variable:Mix' Equal='" + std::to_string(i) + "'" +
                   (i == 3 ? " Default='3'" : "") + "/>" + SolidPS("1, 1, 1, 1") + "</PixelShader>";
  // The fifth PixelShader has two faulty Match elements, one without the "Variable:" prefix and
  // one with a non-integer, and no Code, so it adds messages but no alternative.
  ASSERT_TRUE(Load(EffectText(
      "Match", "<Technique><Name>Kept</Name><Pass>" + fourChoices +
                   "<PixelShader><Match Value='Mix' Equal='1'/><Match Value='Variable:Mix' Equal='-x'/></PixelShader>"
                   "</Pass></Technique>"
                   // A vertex shader before any declaration cannot be made: the technique goes.
                   "<Technique><Name>Dropped</Name><Pass><VertexShader>" + std::string(kPassThroughVS) +
                   "</VertexShader></Pass></Technique>")));
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Expected variable in 'Value' attribute\n");
  EXPECT_EQ(messages[1], "Expected integer in 'Equal' attribute\n");
  // Compares just the start, because the text behind it describes the device's error. For the same
  // reason the count above is a lower bound.
  EXPECT_EQ(messages[2].rfind("Effect Match: Failed to create vertex declaration: ", 0), 0u) << messages[2];
  // Unlike a shader that fails to compile, a device object that cannot be created removes its
  // whole technique.
  ASSERT_EQ(effect.GetNumTechniques(), 1);
  Technique& t = effect.GetTechnique(0);
  EXPECT_EQ(t.GetName(), "Kept");
  const Pass& p = t.GetPass(0);
  ASSERT_EQ(p.pixelShaders.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.pixelShaders[i].matchValue, (DWORD)(i + 3));
  EXPECT_EQ(t.GetVariable("Mix").variable->GetDWORD(), 3u);
}

// A message with a position (line,column) is followed by that source line and a caret. Lines count
// from 1; messages without a position are dropped, and those whose line lies outside the source
// keep their text alone.
TEST(FormatShaderErrors, Table) {
  std::string source;
  // The last line ends in CR LF, so the first case also checks that the carriage return is not
  // printed. Each line's text holds its own number, which shows at once which line was picked.
  for (int i = 1; i <= 12; ++i) source += "line" + std::to_string(i) + (i == 12 ? "\r\n" : "\n");
  struct Case {
    std::string errors;
    std::string expected;
  } cases[] = {
      {"x.hlsl(12,5): error X3000: syntax error", "x.hlsl(12,5): error X3000: syntax error\nline12\n     ^\n"},
      {"no position here\r\n\r\nmemory(1,0): warning", "memory(1,0): warning\nline1\n^\n"},
      {"f(2,3): a (7,1): b", "f(2,3): a (7,1): b\nline7\n ^\n"},  // the last position counts
      {"f(40,2): beyond the source", "f(40,2): beyond the source\n"},
      {"f(0,2): before the source", "f(0,2): before the source\n"},
      {"f(3,999): far right", "f(3,999): far right\nline3\n     ^\n"},
      {"f(3,x): not a position", ""},
      {"", ""},
  };
  // The caret stops at the end of the source line: column 999 on the five letters of line3 gives
  // five blanks. Column 0 gives none.
  for (const Case& c : cases) EXPECT_EQ(FormatShaderErrors(source, c.errors), c.expected) << c.errors;
  // A very long line is scanned, not matched by a recursive expression.
  std::string longLine(1 << 20, 'a');
  // The message is 1 << 20, or 1048576, letters long before its position begins.
  EXPECT_EQ(FormatShaderErrors(source, longLine + "(1,1):"), longLine + "(1,1):\nline1\n ^\n");
}

}  // namespace
