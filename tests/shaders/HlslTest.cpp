// HLSL through D3DXCompileShader: the container the device accepts, constants
// at their register(cN) with gaps, column-major matrices, semantics linking
// vertex and pixel stages (also with assembled stages), VPOS.
#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cstring>

#include "ShaderHarness.h"

namespace {

using shtest::Vec4;

// Compiles HLSL to shader tokens, then parses or runs them and compares the result with values
// worked out by hand. Compile returns an empty vector on failure; without an errors argument it
// also fails the test, while with one it stays silent and hands the text back, which is how the
// error tests use it. The tokens go through shtest::Stage to shtest::Run, which returns a pixel,
// and ShowVarying stands in for the pixel stage when a single vertex output is wanted. Tests that
// draw skip themselves when HaveGl says no.
std::vector<uint32_t> Compile(const std::string& src, const char* profile, std::string* errors = nullptr) {
  LPD3DXBUFFER code = nullptr, err = nullptr;
  HRESULT hr = D3DXCompileShader(src.c_str(), UINT(src.size()), nullptr, nullptr, "main", profile, 0, &code, &err,
                                 nullptr);
  // The text is copied because the buffer it points into is released on the next line.
  std::string text = err ? static_cast<const char*>(err->GetBufferPointer()) : "";
  if (err) err->Release();
  if (errors) *errors = text;
  std::vector<uint32_t> out;
  if (SUCCEEDED(hr) && code) {
    out.resize(code->GetBufferSize() / 4);
    std::memcpy(out.data(), code->GetBufferPointer(), out.size() * 4);
  }
  if (code) code->Release();
  if (!errors) {
    EXPECT_TRUE(SUCCEEDED(hr)) << text;
  }
  return out;
}

// The matrix takes c0 to c3 and Scale sits apart at c9, so a compiler that packed the constants
// would read the wrong register. Compiled for vs_1_1 as well as vs_2_0.
const char* kVertex = R"(
float4x4 WorldViewProjectionMatrix : register(c0);
float4 Scale : register(c9);
struct VSOUT { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD1; };
VSOUT main(float4 pos : POSITION, float4 tc : TEXCOORD0) {
  VSOUT o;
  o.pos = mul(pos, WorldViewProjectionMatrix);
  o.col = Scale;
  o.uv = tc.xy * Scale.xy;
  return o;
}
)";

// Despite its name, Unused takes part in the result; its term vanishes only because the test loads
// c0 with zeros. The sampler is at s1, so the texture belongs on stage 1.
const char* kPixel = R"(
sampler Diffuse : register(s1);
float4 Unused : register(c0);
float4 Tint : register(c5);
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD1) : COLOR {
  return tex2D(Diffuse, uv) * Tint + col * Unused;
}
)";

shtest::Setup Translation() {
  shtest::Setup s;
  // A row-vector translation by x + 0.5, uploaded transposed as the engine does.
  s.vsConst.assign(10, Vec4{0, 0, 0, 0});
  // Each register holds one column of the matrix, so the new x is the dot product of (x, y, z, 1)
  // with (1, 0, 0, 0.5), that is x + 0.5.
  s.vsConst[0] = {1, 0, 0, 0.5f};
  s.vsConst[1] = {0, 1, 0, 0};
  s.vsConst[2] = {0, 0, 1, 0};
  s.vsConst[3] = {0, 0, 0, 1};
  s.vsConst[9] = {0.5f, 2, 0.25f, 1};
  s.attribs[qmgl::kAttrTexCoord0] = {0.5f, 0.125f, 0, 1};
  return s;
}

void ExpectNear(const Vec4& got, const Vec4& want, const char* what) {
  // Alpha is compared too, with a fixed tolerance for all the tests here.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2e-3f) << what << " component " << k;
}

TEST(Hlsl, ContainerParsesWithInputsAndSamplers) {
  std::vector<uint32_t> vs = Compile(kVertex, "vs_2_0");
  std::vector<uint32_t> ps = Compile(kPixel, "ps_2_0");
  ASSERT_FALSE(vs.empty());
  ASSERT_FALSE(ps.empty());
  // The high half of the first token tells vertex (FFFE) from pixel (FFFF) shaders, and the low
  // half holds version 2.0.
  EXPECT_EQ(vs[0], 0xFFFE0200u);
  EXPECT_EQ(ps[0], 0xFFFF0200u);
  EXPECT_EQ(vs.back(), 0x0000FFFFu);
  qmsh::ShaderInfo info;
  std::string error;
  ASSERT_TRUE(qmsh::ParseShader(vs.data(), vs.size(), &info, &error)) << error;
  EXPECT_TRUE(info.fromHlsl);
  // The two inputs of main, POSITION and TEXCOORD0.
  ASSERT_EQ(info.inputs.size(), 2u);
  // The size found by walking the code equals the whole vector, so nothing follows the end token.
  EXPECT_EQ(qmsh::ShaderCodeSize(vs.data(), vs.size()), vs.size());
  ASSERT_TRUE(qmsh::ParseShader(ps.data(), ps.size(), &info, &error)) << error;
  // A bit mask by register: Diffuse at s1 sets bit 1.
  EXPECT_EQ(info.samplersUsed, 1u << 1);
}

TEST(Hlsl, ConstantsInRegisterGapsAndColumnMajorMatrices) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  std::string vs = shtest::Stage(Compile(kVertex, "vs_2_0"));
  std::string log;
  // Translated by +0.5 in x: the two left pixel columns stay clear.
  Vec4 left = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarColor0), Translation(), 1, 3, &log);
  ASSERT_TRUE(log.empty()) << log;
  ExpectNear(left, {0, 0, 0, 0}, "uncovered pixel");
  Vec4 color = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarColor0), Translation(), 4, 3, &log);
  // Green is expected as 2, so neither the vs_2_0 colour output nor the target may clamp to 1.
  ExpectNear(color, {0.5f, 2, 0.25f, 1}, "COLOR0 from c9");
  Vec4 uv = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarTexCoord0 + 1), Translation(), 4, 3, &log);
  // tc.xy * Scale.xy is (0.5 * 0.5, 0.125 * 2) = (0.25, 0.25); the missing components read as 0
  // and 1.
  ExpectNear(uv, {0.25f, 0.25f, 0, 1}, "TEXCOORD1 padded to four components");

  // The pixel shader's Tint sits at c5 behind an unused c0..c4 gap.
  std::string ps = shtest::Stage(Compile(kPixel, "ps_2_0"));
  shtest::Setup s = Translation();
  // Six registers reach just far enough for Tint at c5.
  s.psConst.assign(6, Vec4{0, 0, 0, 0});
  s.psConst[5] = {1, 0.5f, 0.25f, 1};
  s.textures[1] = {qmgl::SamplerKind::Tex2D, 1, 1, {{1, 1, 1, 1}}};
  Vec4 px = shtest::Run(vs, ps, s, 4, 3, &log);
  ASSERT_TRUE(log.empty()) << log;
  ExpectNear(px, {1, 0.5f, 0.25f, 1}, "white texel tinted");
}

TEST(Hlsl, MatrixArrays4x3TakeThreeRegistersEach) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  const char* src = R"(
float4x3 Bones[2] : register(c4);
struct VSOUT { float4 pos : POSITION; float4 v : TEXCOORD0; };
VSOUT main(float4 pos : POSITION, float4 tc : TEXCOORD0) {
  VSOUT o;
  o.pos = pos;
  o.v = float4(mul(tc, Bones[1]), 1);
  return o;
}
)";
  shtest::Setup s;
  s.vsConst.assign(10, Vec4{9, 9, 9, 9});  // Bones[0] in c4..c6 must not be read
  s.vsConst[7] = {1, 0, 0, 0};  // Bones[1]: one column per register
  s.vsConst[8] = {0, 1, 0, 0};
  s.vsConst[9] = {0, 0, 0, 1};
  s.attribs[qmgl::kAttrTexCoord0] = {1, 2, 3, 4};
  std::string log;
  Vec4 v = shtest::Run(shtest::Stage(Compile(src, "vs_3_0")), shtest::ShowVarying(qmgl::kVarTexCoord0), s, 2, 2, &log);
  ASSERT_TRUE(log.empty()) << log;
  // Each result component is the dot product of (1, 2, 3, 4) with one register. c9 picks w, so the
  // third is 4 and not 3. With four registers for each matrix, Bones[1] would start at c8 and give
  // 2 first.
  ExpectNear(v, {1, 2, 4, 1}, "mul(v, Bones[1]) with columns c7, c8, c9");
}

TEST(Hlsl, SystemValueSemantics) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  std::string vs = shtest::Stage(Compile(
      "struct O { float4 p : SV_Position; float3 c : COLOR1; float f : FOG; };\n"
      "O main(float4 p : POSITION) { O o; o.p = p; o.c = float3(0.25, 0.5, 0.75); o.f = 0.5; return o; }",
      "vs_3_0"));
  std::string log;
  // The empty Setup suffices because the shader reads no constants or textures.
  Vec4 c = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarColor1), {}, 2, 2, &log);
  ASSERT_TRUE(log.empty()) << log;
  ExpectNear(c, {0.25f, 0.5f, 0.75f, 1}, "COLOR1 float3 padded with w 1");
  Vec4 f = shtest::Run(vs, shtest::ShowVarying(qmgl::kVarFog), {}, 2, 2, &log);
  // A scalar output fills x only; y and z read 0 and w reads 1.
  ExpectNear(f, {0.5f, 0, 0, 1}, "FOG");
  std::string ps = shtest::Stage(Compile(
      "float4 main(float4 c : COLOR1) : SV_Target { return c.bgra; }", "ps_3_0"));
  Vec4 p = shtest::Run(vs, ps, {}, 2, 2, &log);
  ASSERT_TRUE(log.empty()) << log;
  // The swizzle swaps red and blue of COLOR1, so the colour must pass through both stages to come
  // out as 0.75, 0.5, 0.25.
  ExpectNear(p, {0.75f, 0.5f, 0.25f, 1}, "SV_Target");
}

TEST(Hlsl, StagesPairWithAssembledStages) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  std::string hlslVs = shtest::Stage(Compile(kVertex, "vs_1_1"));
  // ps.1.1 reads the HLSL outputs COLOR0 and TEXCOORD1.
  std::string asmPs = shtest::Stage(shtest::Asm("ps.1.1\ntexcoord t1\nadd r0, v0, t1"));
  std::string log;
  Vec4 a = shtest::Run(hlslVs, asmPs, Translation(), 4, 3, &log);
  ASSERT_TRUE(log.empty()) << log;
  // COLOR0 (0.5, 2, 0.25, 1) plus TEXCOORD1 (0.25, 0.25, 0, 1). Green and alpha would exceed 1 and
  // are expected clamped, unlike the raw varying read in the vs_2_0 test.
  ExpectNear(a, {0.75f, 1, 0.25f, 1}, "v0 + t1");
  // vs.1.1 outputs read by an HLSL ps_3_0 by semantic.
  std::string asmVs = shtest::Stage(shtest::Asm("vs.1.1\ndcl_position v0\nmov oPos, v0\nmov oT3, c0\nmov oD1, c1"));
  std::string hlslPs = shtest::Stage(Compile(
      "float4 main(float4 t : TEXCOORD3, float4 s : COLOR1) : COLOR { return t * 0.5 + s.wzyx; }", "ps_3_0"));
  shtest::Setup s;
  s.vsConst = {{0.5f, 0.25f, 1, 0}, {0, 0, 0.5f, 0.25f}};
  Vec4 b = shtest::Run(asmVs, hlslPs, s, 2, 2, &log);
  ASSERT_TRUE(log.empty()) << log;
  // t * 0.5 is (0.25, 0.125, 0.5, 0) and c1 reversed is (0.25, 0.5, 0, 0); their sum is the
  // expected colour.
  ExpectNear(b, {0.5f, 0.625f, 0.5f, 0}, "TEXCOORD3 and COLOR1");
}

TEST(Hlsl, VposAndBlendModeShader) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  std::string vs = shtest::PassThroughVertex();
  std::string log;
  std::string vpos = shtest::Stage(
      Compile("float4 main(float2 p : VPOS) : COLOR { return float4(p / 8.0, 0, 1); }", "ps_3_0"));
  // x and y differ on purpose, so swapped axes would show. The position is expected as whole
  // numbers, 3 and 5, without the half-pixel centre.
  Vec4 v = shtest::Run(vs, vpos, {}, 3, 5, &log);
  ASSERT_TRUE(log.empty()) << log;
  ExpectNear(v, {3.0f / 8, 5.0f / 8, 0, 1}, "VPOS of pixel (3, 5), top-left origin");

  // Overlay blend of the material colour into the texture colour.
  const char* overlay = R"(
float4 MaterialDiffuse;
sampler DiffuseTexture : register(s0);
float3 Overlay(float3 a, float3 b) { return a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }
float4 main(float2 uv : TEXCOORD0) : COLOR {
  float4 c = tex2D(DiffuseTexture, uv);
  c.rgb = Overlay(c.rgb, MaterialDiffuse.rgb);
  return c;
}
)";
  std::vector<uint32_t> code = Compile(overlay, "ps_3_0");
  qmgl::StageSource stage;
  std::string error;
  // Calls the translator directly instead of through Stage, because the flags of the StageSource
  // are checked as well as its GLSL.
  ASSERT_TRUE(qmsh::TranslateShader(code.data(), code.size(), {}, &stage, &error)) << error;
  EXPECT_TRUE(stage.isPixelShader30);
  EXPECT_EQ(stage.samplersUsed, 1u);
  shtest::Setup s;
  // MaterialDiffuse names no register and is the only constant, so it lands in c0.
  s.psConst = {{0.5f, 0.5f, 0.2f, 1}};
  s.textures[0] = {qmgl::SamplerKind::Tex2D, 1, 1, {{0.25f, 0.75f, 0.5f, 1}}};
  Vec4 c = shtest::Run(vs, stage.glsl, s, 2, 2, &log);
  ASSERT_TRUE(log.empty()) << log;
  // Red takes the first branch, 2 * 0.25 * 0.5 = 0.25, and green the second, 1 - 2 * 0.25 * 0.5 =
  // 0.75. Blue lies on the 0.5 boundary, where both branches give 0.2, so rounding there cannot
  // change the result.
  ExpectNear(c, {0.25f, 0.75f, 0.2f, 1}, "overlay");
}

TEST(Hlsl, ImplicitRegistersAvoidExplicitOnesAndEffectSyntaxIsIgnored) {
  std::string why;
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  // B has no register: it takes the first free one after A's c0..c1, as D3DX assigns.
  const char* src = R"(
texture DiffuseMap;
float4 B;
float4 A[2] : register(c0);
sampler Diffuse : register(s0) = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; };
float4 main(float2 uv : TEXCOORD0) : COLOR { return A[1] + B + tex2D(Diffuse, uv) * 0; }
)";
  std::string ps = shtest::Stage(Compile(src, "ps_2_0"));
  shtest::Setup s;
  // c0 holds red 0.5 for A[0], which the shader does not read; any red in the result would mean
  // that B or A[1] came from the wrong register.
  s.psConst = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 1}};
  std::string log;
  Vec4 c = shtest::Run(shtest::PassThroughVertex(), ps, s, 1, 1, &log);
  ASSERT_TRUE(log.empty()) << log;
  ExpectNear(c, {0, 0.25f, 0.125f, 1}, "A[1] from c1, B from c2");
  std::string errors;
  // An integer constant is refused with a message of its own, not converted to float.
  Compile("int Mode : register(i0);\nfloat4 main() : COLOR { return Mode; }", "ps_2_0", &errors);
  EXPECT_NE(errors.find("only float constants are supported"), std::string::npos) << errors;
}

// An include handler that knows one header and counts its calls. The text is static, so the
// pointer outlives Open and Close has nothing to free; any other name is refused with E_FAIL.
struct Headers : ID3DXInclude {
  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    if (std::string(name) != "blend.h") return E_FAIL;
    static const char text[] = "float4 Twice(float4 v) { return v * 2; }\n";
    *data = text;
    *bytes = sizeof text - 1;
    ++opened;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    ++closed;
    return S_OK;
  }
  int opened = 0, closed = 0;
};

TEST(Hlsl, IncludesAndMacros) {
  std::string src = "#include \"blend.h\"\nfloat4 main() : COLOR { return Twice(VALUE); }\n";
  D3DXMACRO macros[] = {{"VALUE", "float4(0.25, 0.5, 0, 0.125)"}, {nullptr, nullptr}};
  Headers headers;
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  HRESULT hr = D3DXCompileShader(src.c_str(), UINT(src.size()), macros, &headers, "main", "ps_2_0", 0, &code, &errors,
                                 nullptr);
  ASSERT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  EXPECT_EQ(headers.opened, 1);
  // Each opened include has to be closed once, or a handler that allocates its text would leak it.
  EXPECT_EQ(headers.closed, 1);
  std::vector<uint32_t> tokens(code->GetBufferSize() / 4);
  std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
  code->Release();
  std::string why;
  // The include counts are checked before this point, so they are covered even without GL; the
  // rest of the test, with the call that has no handler, is skipped there.
  if (!shtest::HaveGl(&why)) GTEST_SKIP() << why;
  std::string log;
  Vec4 c = shtest::Run(shtest::PassThroughVertex(), shtest::Stage(tokens), {}, 1, 1, &log);
  ASSERT_TRUE(log.empty()) << log;
  // VALUE expands to (0.25, 0.5, 0, 0.125), and Twice from the header doubles it.
  ExpectNear(c, {0.5f, 1, 0, 0.25f}, "macro through an included function");
  // Without a handler an include fails with a positioned error.
  hr = D3DXCompileShader(src.c_str(), UINT(src.size()), macros, nullptr, "main", "ps_2_0", 0, &code, &errors, nullptr);
  EXPECT_TRUE(FAILED(hr));
  ASSERT_NE(errors, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("memory(1,"), std::string::npos);
  errors->Release();
}

TEST(Hlsl, ErrorsCarryLineAndColumn) {
  std::string errors;
  std::vector<uint32_t> code =
      Compile("float4 a : register(c0);\nfloat4 main() : COLOR {\n  return a + undefinedThing;\n}\n", "ps_2_0", &errors);
  EXPECT_TRUE(code.empty());
  // In "  return a + undefinedThing;" thirteen characters precede the name, hence column 14.
  EXPECT_NE(errors.find("memory(3,14): error X3000:"), std::string::npos) << errors;
  EXPECT_NE(errors.find("undefinedThing"), std::string::npos) << errors;
  LPD3DXBUFFER out = nullptr, err = nullptr;
  const char* src = "float4 main() : COLOR { return 0; }";
  // A missing entry point has no place in the text, so the error is put at (1,1).
  EXPECT_TRUE(FAILED(D3DXCompileShader(src, UINT(std::strlen(src)), nullptr, nullptr, "PixelMain", "ps_2_0", 0, &out,
                                       &err, nullptr)));
  EXPECT_EQ(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(static_cast<const char*>(err->GetBufferPointer()),
               "memory(1,1): error X3000: entry point 'PixelMain' not found\n");
  err->Release();
  // The profile is rejected although the source itself is valid; errors now holds only this call's
  // text.
  Compile(src, "ps_9_9", &errors);
  EXPECT_NE(errors.find("(1,1): error X3000: unsupported profile"), std::string::npos) << errors;
}

// glslang itself crashes on some malformed sources; the compile runs apart,
// so such a source is a failed compile and the program goes on.
TEST(Hlsl, SourcesThatCrashTheFrontEndFailCleanly) {
  // The same broken declaration is tried alone and after a valid main, so a usable entry point
  // must not hide the failure.
  for (const char* src : {"const float k = 1 A[", "float4 main() : COLOR { return float4(1, 0, 0, 1); }\nconst float k = 1 A["}) {
    std::string errors;
    EXPECT_TRUE(Compile(src, "ps_2_0", &errors).empty()) << src;
    EXPECT_NE(errors.find("error X3000"), std::string::npos) << errors;
  }
  // The compiler still works afterwards.
  std::string errors;
  EXPECT_FALSE(Compile("float4 main() : COLOR { return float4(1, 0, 0, 1); }", "ps_2_0", &errors).empty()) << errors;
}

}  // namespace
