// Shaders of the kinds the shipped effects use, through the real device:
// assembled or compiled with D3DX, created with CreateVertexShader /
// CreatePixelShader, fed by vertex declarations, constants and textures, and
// read back from the back buffer.
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "OverlayShader.h"

namespace {

using shtest::ColorNear;
using shtest::DeviceShaders;
using shtest::kSize;

// A flat surface facing +Z with its tangent frame, over the whole target in
// clip space (identity matrices).
struct SurfaceVertex {
  float pos[3], normal[3], uv[2], tangent[3], binormal[3];
};
// The offsets repeat the layout of SurfaceVertex in bytes (3, 3, 2, 3 and 3 floats); a change to
// the struct has to be made here too.
const D3DVERTEXELEMENT9 kSurfaceDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    D3DDECL_END()};
// Strip order: top left, top right, bottom left, bottom right. The texture coordinate is 0.3 at
// all four corners, so every pixel samples the same spot, which in a 2x2 texture is texel (0,0).
const SurfaceVertex kSurface[4] = {
    {{-1, 1, 0.5f}, {0, 0, 1}, {0.3f, 0.3f}, {1, 0, 0}, {0, 1, 0}},
    {{1, 1, 0.5f}, {0, 0, 1}, {0.3f, 0.3f}, {1, 0, 0}, {0, 1, 0}},
    {{-1, -1, 0.5f}, {0, 0, 1}, {0.3f, 0.3f}, {1, 0, 0}, {0, 1, 0}},
    {{1, -1, 0.5f}, {0, 0, 1}, {0.3f, 0.3f}, {1, 0, 0}, {0, 1, 0}},
};
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The vertex shader turns the light vector into tangent space, normalises it and packs it from
// [-1, 1] to [0, 1], because ps.1.1 clamps what texcoord reads. The _bx2 modifiers unpack it and
// the normal before the dot product.
TEST_F(DeviceShaders, TangentSpaceBumpLighting) {
  UseDeclaration(kSurfaceDecl);
  UseVertexShader(Assemble(R"(vs.1.1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_tangent v3
dcl_binormal v4
def c9, 0.5, 0, 0, 0
m4x4 oPos, v0, c0
sub r0, c8, v0
dp3 r1.x, v3, r0
dp3 r1.y, v4, r0
dp3 r1.z, v1, r0
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
mad oT1.xyz, r1, c9.x, c9.x
mov oT0.xy, v2
mov oD0, c10
)"));
  UsePixelShader(Assemble("ps.1.1\ntex t0\ntexcoord t1\ndp3_sat r0, t0_bx2, t1_bx2\nmul r0, r0, v0\n"));
  Constants(false, 0, kIdentity);
  Constants(false, 10, {1, 0.5f, 0.25f, 1});
  // With the light at z 10.5 and the surface at 0.5, each corner's vector is (+-1, +-1, 10) before
  // normalising, so z becomes 10 / sqrt(102) = 0.99.
  const struct {
    std::vector<float> light;
    D3DCOLOR normal, expected;
  } cases[] = {
      {{0, 0, 10.5f, 1}, 0xFF8080FF, 0xFFFF8040},  // flat normal map, light in front
      {{0, 0, 10.5f, 1}, 0xFFFF8080, 0xFF000000},  // normal tilted to +X
      {{10, 0, 0.5f, 1}, 0xFFFF8080, 0xFFFF8040},  // light at +X
  };
  for (const auto& c : cases) {
    Constants(false, 8, c.light);
    Solid(0, c.normal);
    // Interpolating the corner vectors leaves about 0.99 at the centre: red comes out near 252
    // instead of 255, which the default tolerance of 3 would barely admit.
    EXPECT_TRUE(ColorNear(Draw(kSurface), c.expected, 6));
  }
}

// oT1 to oT3 hold the rows of the tangent-to-world matrix, each with one component of the eye
// vector in w. The pixel shader multiplies the normal by these rows, reflects the eye vector about
// the result and looks that direction up in the cube map.
TEST_F(DeviceShaders, CubeReflectionThroughTexm3x3vspec) {
  UseDeclaration(kSurfaceDecl);
  UseVertexShader(Assemble(R"(vs.1.1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_tangent v3
dcl_binormal v4
m4x4 oPos, v0, c0
mov oT0.xy, v2
sub r0, c8, v0
mov oT1.x, v3.x
mov oT1.y, v4.x
mov oT1.z, v1.x
mov oT1.w, r0.x
mov oT2.x, v3.y
mov oT2.y, v4.y
mov oT2.z, v1.y
mov oT2.w, r0.y
mov oT3.x, v3.z
mov oT3.y, v4.z
mov oT3.z, v1.z
mov oT3.w, r0.z
)"));
  UsePixelShader(Assemble(
      "ps.1.0\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmov r0, t3\n"));
  Constants(false, 0, kIdentity);
  Constants(false, 8, {0, 0, 10, 1});
  const D3DCOLOR faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
  // The cube goes on stage 3 because texm3x3vspec samples the stage of its destination, t3.
  Cube(3, faces);
  Solid(0, 0xFF8080FF);
  EXPECT_TRUE(ColorNear(Draw(kSurface), faces[D3DCUBEMAP_FACE_POSITIVE_Z]));
  // The normal unpacks to about (1, 0, 1) and the eye vector is (0, 0, 9.5). 2 * (N.E) / (N.N) * N
  // - E gives (9.5, 0, 0), the +X face.
  Solid(0, 0xFFFF80FF);
  EXPECT_TRUE(ColorNear(Draw(kSurface), faces[D3DCUBEMAP_FACE_POSITIVE_X]));
}

// The first phase scales the unpacked texel of stage 1 by 0.25 and adds it to the coordinate; the
// second uses the sum for a dependent read. In ps.1.4 the destination register picks the stage, so
// r1 reads stage 1 and r3 stage 3.
TEST_F(DeviceShaders, TwoPhasePixelShader14) {
  UseDeclaration(kSurfaceDecl);
  UseVertexShader(Assemble(
      "vs.1.1\ndcl_position v0\ndcl_texcoord0 v2\nm4x4 oPos, v0, c0\nmov oT0.xy, v2\nmov oT1.xy, v2\nmov oD0, c11\n"));
  UsePixelShader(Assemble(R"(ps.1.4
def c0, 0.25, 0.25, 0, 0
texld r1, t0
texcrd r2.rgb, t1
mad r2.rg, r1_bx2, c0, r2
phase
texld r3, r2
mul r0, r3, v0
)"));
  Constants(false, 0, kIdentity);
  Constants(false, 11, {1, 1, 1, 1});
  Checker(3);
  Solid(1, 0xFF808000);
  EXPECT_TRUE(ColorNear(Draw(kSurface), 0xFFFF0000)) << "no offset";
  // Red 1 unpacks to 1, so u becomes 0.3 + 0.25 = 0.55, past the middle of the two-texel row, and
  // texel (1,0) is read.
  Solid(1, 0xFFFF8000);
  EXPECT_TRUE(ColorNear(Draw(kSurface), 0xFF00FF00)) << "offset in u";
  Solid(1, 0xFF80FF00);
  EXPECT_TRUE(ColorNear(Draw(kSurface), 0xFF0000FF)) << "offset in v";
}

TEST_F(DeviceShaders, HlslBlendModeShader) {
  struct V {
    float pos[3], uv[2];
  };
  const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                    D3DDECL_END()};
  UseDeclaration(decl);
  // The loader's declarations come first, as it writes them.
  UseVertexShader(Compile(R"(float4x4 WorldViewProjectionMatrix : register(c0);
struct VSOUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VSOUT main(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  VSOUT o;
  o.pos = mul(pos, WorldViewProjectionMatrix);
  o.uv = uv;
  return o;
}
)",
                          "vs_3_0"));
  UsePixelShader(Compile(R"(sampler DiffuseTexture : register(s0);

float4 MaterialDiffuse : register(c2);
float3 Overlay(float3 a, float3 b) { return a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }
float4 main(float2 uv : TEXCOORD0) : COLOR {
  float4 c = tex2D(DiffuseTexture, uv);
  c.rgb = Overlay(c.rgb, MaterialDiffuse.rgb);
  return c;
}
)",
                         "ps_3_0"));
  Constants(false, 0, kIdentity);
  // c2 is the register that the shader names for MaterialDiffuse.
  Constants(true, 2, {0.5f, 0.5f, 0.2f, 1});
  Solid(0, 0xFF40C080);  // (0.25, 0.75, 0.5)
  // The coordinates run over the whole texture here, which does not matter for a texture of one
  // texel.
  const V quad[4] = {{{-1, 1, 0.5f}, {0, 0}}, {{1, 1, 0.5f}, {1, 0}}, {{-1, -1, 0.5f}, {0, 1}}, {{1, -1, 0.5f}, {1, 1}}};
  // Overlay: r 2 * 0.25 * 0.5, g 1 - 2 * 0.25 * 0.5, b 1 - 2 * 0.5 * 0.8.
  EXPECT_TRUE(ColorNear(Draw(quad), 0xFF40BF33));
}

TEST_F(DeviceShaders, VertexShaderWithFixedFunctionPixelStage) {
  UseDeclaration(kSurfaceDecl);
  UseVertexShader(Assemble("vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4\n"));
  // With no pixel shader the texture stages decide the colour. Stage 0 selects the diffuse input
  // alone, so oD0 from c4 reaches the target: 0.25 becomes 0x40 and 0.5 becomes 0x80.
  dev_->SetPixelShader(nullptr);
  dev_->SetTexture(0, nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  Constants(false, 0, kIdentity);
  Constants(false, 4, {0.25f, 1, 0.5f, 1});
  EXPECT_TRUE(ColorNear(Draw(kSurface), 0xFF40FF80));
}

TEST_F(DeviceShaders, OverlayPixelShaderOverPreTransformedQuad) {
  // Y in red, V in green, U in blue, as the wallpaper's overlay pass converts.
  UsePixelShader(Assemble(shtest::kOverlayRgbToYuvPs));
  struct V {
    float x, y, z, rhw, u, v;
  };
  // XYZRHW positions are already in pixels and bypass the vertex shader, so the quad runs from 0
  // to kSize and needs neither matrix nor declaration.
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  Solid(0, 0xFFFF8040);  // (1, 0.5, 0.25)
  const V quad[4] = {{0, 0, 0.5f, 1, 0, 0}, {kSize, 0, 0.5f, 1, 1, 0}, {0, kSize, 0.5f, 1, 0, 1},
                     {kSize, kSize, 0.5f, 1, 1, 1}};
  // Y 0.621, V 0.770, U 0.291 (of the 8-bit texel 0.502 for green).
  EXPECT_TRUE(ColorNear(Draw(quad), 0xFF9EC54A, 4));
}

}  // namespace
