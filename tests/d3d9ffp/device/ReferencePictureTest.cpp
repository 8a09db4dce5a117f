// The generated stages against reference pictures: one small scene (a
// textured, fogged quad running into the distance, with vertex colours,
// normals and two coordinate sets) drawn under a table of fixed-function
// states and compared with the picture the same state gave when the
// reference was made. QM_FFP_WRITE_REFERENCES=1 rewrites the pictures in
// the source folder instead (look at them before committing).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "gpu/HeadlessDevice.h"

namespace {

// The size of the target, of the read-back, of the saved pictures and of the pretransformed quad,
// whose corners are given in pixels. Changing it makes the stored pictures fail the size checks
// until they are written again.
constexpr int kSize = 32;
constexpr int kTolerance = 2;  // per channel, of 255

// Render states are passed as DWORDs, so a float state needs the bits of the float. A cast would
// convert the value instead: 4.0f has to arrive as 0x40800000, not as 4.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Borrowed pointers: the fixture's statics hold the device and the textures, and nothing here
// releases them.
struct Scene {
  IDirect3DDevice9* dev;
  IDirect3DTexture9* tex[2];
};

// One row of the table. `set` runs after Defaults, so it names only what differs from them. `name`
// is also the file name of the picture and the suffix of the test name, so it must be unique and
// hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::function<void(Scene&)> set;
  bool pretransformed = false;
};
// Found by GoogleTest through the argument's type, so a failing case is printed by its name and
// not as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives null when the texture can't be created, which the test asserts on before it draws.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* dev, int seed) {
  IDirect3DTexture9* tex = nullptr;
  if (dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr) != D3D_OK) return nullptr;
  D3DLOCKED_RECT lr;
  if (tex->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // Alpha takes 0x30, 0x70, 0xB0 and 0xF0 along the diagonals, and the seed shifts them by
        // one texel, so the two textures differ in alpha. Blue is a flat 0x90 for seed 0; for seed
        // 1 it wraps, as at x=1, y=2: 0x90 + 0x30 * 3 = 0x120, kept as 0x20.
        const DWORD a = 0x30 + 0x40 * ((x + y + seed) % 4), r = 0x40 * x + 0x30, g = 0x50 * y + 0x10,
                    b = (0x90 + 0x30 * seed * (x ^ y)) & 0xFF;
        // Pitch counts bytes and may be larger than the 16 bytes of a row, so the row step comes
        // from it and not from the width.
        static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = a << 24 | r << 16 | g << 8 | b;
      }
    tex->UnlockRect(0);
  }
  return tex;
}

// The quad: near edge at eye depth 2 along the bottom, far edge at 30 along
// the top, filling the target under the perspective projection.
void DrawScene(IDirect3DDevice9* dev, bool pretransformed) {
  // XYZRHW vertices skip the transforms and lighting. Their rhw of 1/30 and 1/2 repeats the eye
  // depths of the other quad, so the textures are still interpolated in perspective.
  if (pretransformed) {
    struct V { float x, y, z, rhw; DWORD diffuse, specular; float u0, v0, u1, v1; };
    const V v[4] = {{0, 0, 0.9f, 1 / 30.0f, 0x20FF4010, 0x80102040, 0, 0, 0, 1},
                    {kSize, 0, 0.9f, 1 / 30.0f, 0x8040FF20, 0xFF204010, 2, 0, 1, 1},
                    {0, kSize, 0.1f, 0.5f, 0xC02040FF, 0x40401020, 0, 2, 0, 0},
                    {kSize, kSize, 0.1f, 0.5f, 0xFFFFFFFF, 0x00000000, 2, 2, 1, 0}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    return;
  }
  // The member order is fixed by the FVF code: position, normal, diffuse, specular, then the
  // coordinate sets. A member moved or added here needs the matching change in SetFVF.
  struct V { float x, y, z, nx, ny, nz; DWORD diffuse, specular; float u0, v0, u1, v1; };
  // The projection has 1 for both scales, so a corner lands at x/z, y/z. The far left corner (-30,
  // 30, 30) goes to (-1, 1) and the near left one (-2, -2, 2) to (-1, -1), the edges of the
  // target.
  const float n = 2, f = 30;
  const V v[4] = {{-f, f, f, -0.3f, 0.2f, -0.9f, 0x20FF4010, 0x80102040, 0, 0, 0, 1},
                  {f, f, f, 0.3f, 0.2f, -0.9f, 0x8040FF20, 0xFF204010, 2, 0, 1, 1},
                  {-n, -n, n, -0.2f, -0.4f, -0.9f, 0xC02040FF, 0x40401020, 0, 2, 0, 0},
                  {n, -n, n, 0.2f, -0.4f, -0.9f, 0xFFFFFFFF, 0x00000000, 2, 2, 1, 0}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
}

// All cases share one device, so a state that a case changes must be set back here or it leaks
// into the next picture. Alpha function and reference, the light, the material and the arguments
// of stage 1 may stay behind, because the switches that bring them into play are turned off here.
void Defaults(Scene& s) {
  IDirect3DDevice9* d = s.dev;
  D3DMATRIX id{};
  id._11 = id._22 = id._33 = id._44 = 1;
  d->SetTransform(D3DTS_WORLD, &id);
  d->SetTransform(D3DTS_VIEW, &id);
  d->SetTransform(D3DTS_TEXTURE0, &id);
  d->SetTransform(D3DTS_TEXTURE1, &id);
  D3DMATRIX p{};
  // Maps eye depth 1 to 0 and 100 to 1: q is 100/99, so depth 1 gives q - q = 0 and depth 100
  // gives (100q - q) / 100 = 1. The 1 in _34 copies the eye depth into w for the perspective
  // divide.
  const float zn = 1, zf = 100, q = zf / (zf - zn);
  p._11 = p._22 = 1;
  p._33 = q;
  p._34 = 1;
  p._43 = -zn * q;
  d->SetTransform(D3DTS_PROJECTION, &p);
  // The test clears only the colour target, so a depth test would compare with whatever the depth
  // buffer holds.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d->SetRenderState(D3DRS_AMBIENT, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // With fog enabled and both modes at NONE, the fog factor comes from the alpha of the vertex
  // specular colour. The fog_from_specular case depends on this and sets nothing but FOGENABLE.
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  d->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF6080A0);
  // The range lies inside the quad's depths of 2 to 30, so a picture shows clear, mixed and fully
  // fogged rows. Depth 15 gives (26 - 15) / 22 = 0.5.
  d->SetRenderState(D3DRS_FOGSTART, Bits(4));
  d->SetRenderState(D3DRS_FOGEND, Bits(26));
  // For the exponential modes: exp(-0.08 * 2) is about 0.85 at the near edge and exp(-0.08 * 30)
  // about 0.09 at the far one.
  d->SetRenderState(D3DRS_FOGDENSITY, Bits(0.08f));
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80C04020);
  for (int i = 0; i < 2; ++i) {
    d->SetTexture(i, s.tex[i]);
    d->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
    d->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // Both textures are bound, but the cascade ends at a disabled stage, so texture 1 has no effect
  // until SecondStage turns this one on.
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Start, end and density stay as Defaults left them; a case that needs another range sets it as
// well.
void TableFog(IDirect3DDevice9* d, DWORD mode) {
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, mode);
}

// A pixel is kept when its alpha compares true with `ref`, given as 0 to 255: GREATER with 0x40
// keeps 0x41 and up.
void AlphaTest(IDirect3DDevice9* d, DWORD func, DWORD ref) {
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAFUNC, func);
  d->SetRenderState(D3DRS_ALPHAREF, ref);
}

// Only the colour is combined. Alpha passes through from stage 0, so a difference in alpha can't
// come from `op`.
void SecondStage(IDirect3DDevice9* d, DWORD op, DWORD arg1, DWORD arg2) {
  d->SetTextureStageState(1, D3DTSS_COLOROP, op);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, arg1);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, arg2);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
}

void Light(IDirect3DDevice9* d, bool specular) {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {0.9f, 0.8f, 0.6f, 1};
  l.Specular = {1, 1, 1, 1};
  l.Ambient = {0.1f, 0.1f, 0.2f, 1};
  // Shines down and into the scene, against normals that face the viewer. The dot product is
  // positive at all four corners, from about 0.46 to 0.91, so no corner drops to ambient alone.
  l.Direction = {0.3f, -0.5f, 0.8f};
  d->SetLight(0, &l);
  d->LightEnable(0, TRUE);
  D3DMATERIAL9 m{};
  m.Diffuse = {0.8f, 0.9f, 1, 0.75f};
  m.Ambient = {1, 1, 1, 1};
  m.Specular = {0.6f, 0.6f, 0.5f, 1};
  m.Power = 12;
  d->SetMaterial(&m);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  // Takes the diffuse colour from the material, which keeps the vertex colours out of the result.
  // A case that wants them back must set COLOR1 after calling Light.
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  d->SetRenderState(D3DRS_SPECULARENABLE, specular ? TRUE : FALSE);
}

// Each entry changes the state that Defaults leaves and doesn't depend on its neighbours, so the
// order is free. A new entry fails until its picture has been written.
const Case kCases[] = {
    {"diffuse", [](Scene& s) {
       s.dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
       s.dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
       s.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
       s.dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
     }},
    {"modulate", [](Scene&) {}},
    {"modulate_alphatest_greater", [](Scene& s) { AlphaTest(s.dev, D3DCMP_GREATER, 0x40); }},
    {"modulate_alphatest_lessequal", [](Scene& s) { AlphaTest(s.dev, D3DCMP_LESSEQUAL, 0x50); }},
    {"tablefog_linear", [](Scene& s) { TableFog(s.dev, D3DFOG_LINEAR); }},
    {"tablefog_exp", [](Scene& s) { TableFog(s.dev, D3DFOG_EXP); }},
    {"tablefog_exp2", [](Scene& s) { TableFog(s.dev, D3DFOG_EXP2); }},
    {"tablefog_linear_alphatest", [](Scene& s) {
       TableFog(s.dev, D3DFOG_LINEAR);
       AlphaTest(s.dev, D3DCMP_GREATEREQUAL, 0x38);
     }},
    {"vertexfog_linear", [](Scene& s) {
       // The factor is computed at the four corners and interpolated: 1 at depth 2 and 0 at depth
       // 30 after clamping, without the clear and solid bands of table fog.
       s.dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       s.dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
     }},
    {"vertexfog_exp_range", [](Scene& s) {
       s.dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
       s.dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
       // Fogs by distance from the eye instead of depth. A far corner is 30 * sqrt(3), about 52
       // away, so it gets more fog than its depth of 30 would give.
       s.dev->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
     }},
    {"fog_from_specular", [](Scene& s) { s.dev->SetRenderState(D3DRS_FOGENABLE, TRUE); }},
    {"two_stages_modulate2x", [](Scene& s) { SecondStage(s.dev, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT); }},
    {"two_stages_blendtexturealpha_tfactor", [](Scene& s) {
       // The alpha of texture 1 weighs the two arguments: the texture factor times alpha plus
       // stage 0's colour times 1 - alpha.
       SecondStage(s.dev, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_CURRENT);
     }},
    {"lighting_specular_fog", [](Scene& s) {
       Light(s.dev, true);
       TableFog(s.dev, D3DFOG_LINEAR);
     }},
    {"lighting_vertexcolor", [](Scene& s) {
       Light(s.dev, false);
       s.dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
     }},
    {"texture_transform_count2", [](Scene& s) {
       D3DMATRIX m{};
       m._11 = 0.8f;
       m._12 = 0.3f;
       m._21 = -0.3f;
       m._22 = 0.8f;
       // Two-component coordinates enter the matrix with 1 as their third, so the offset sits in
       // row 3 and not in row 4. The corner (2, 2) becomes (1.6 - 0.6 + 0.25, 0.6 + 1.6 + 0.1) =
       // (1.25, 2.3).
       m._31 = 0.25f;
       m._32 = 0.1f;
       m._33 = m._44 = 1;
       s.dev->SetTransform(D3DTS_TEXTURE0, &m);
       s.dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
     }},
    {"camera_position_projected", [](Scene& s) {
       D3DMATRIX m{};
       m._11 = 0.5f;
       m._22 = -0.5f;
       // Adds half the depth to u and v, and _33 passes the depth on as the divisor. After the
       // divide u = 0.5 * x/z + 0.5, so the near left corner (-2, -2, 2) gets (0, 1) and the
       // texture spans the target once.
       m._31 = m._32 = 0.5f;
       m._33 = 1;
       m._44 = 1;
       s.dev->SetTransform(D3DTS_TEXTURE0, &m);
       s.dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
       s.dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
     }},
    {"specular_add_flat", [](Scene& s) {
       s.dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
       // Flat shading takes the colours of the first vertex of each triangle, here vertices 0 and
       // 1 of the strip.
       s.dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
     }},
    {"pretransformed_tablefog_alphatest", [](Scene& s) {
       TableFog(s.dev, D3DFOG_LINEAR);
       // These vertices have z from 0.1 to 0.9, so the default range of 4 to 26 would lie wholly
       // outside it.
       s.dev->SetRenderState(D3DRS_FOGSTART, Bits(0.2f));
       s.dev->SetRenderState(D3DRS_FOGEND, Bits(0.8f));
       AlphaTest(s.dev, D3DCMP_NOTEQUAL, 0x20);
     }, true},
};

class d3d9ffpReference : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    // The setup can run again when the tests are repeated in one process; the device and textures
    // are then kept. A failed device leaves the textures null, and the cases report it themselves.
    if (gpu_) return;
    gpu_ = new qmgpu::HeadlessDevice({kSize, kSize, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, D3DPRESENT_INTERVAL_DEFAULT});
    if (!gpu_->device) return;
    for (int i = 0; i < 2; ++i) tex_[i] = MakeTexture(gpu_->device, i);
  }
  static inline qmgpu::HeadlessDevice* gpu_ = nullptr;  // alive until exit, like the GL driver
  static inline IDirect3DTexture9* tex_[2] = {};
};

TEST_P(d3d9ffpReference, SamePictureAsTheReference) {
  ASSERT_TRUE(gpu_ && gpu_->device) << "no device";
  ASSERT_TRUE(tex_[0] && tex_[1]);
  const Case& c = GetParam();
  Scene s{gpu_->device, {tex_[0], tex_[1]}};
  Defaults(s);
  c.set(s);
  // Mid grey with alpha 0x55 where the alpha test drops pixels.
  s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x55808080, 1.0f, 0);
  DrawScene(s.dev, c.pretransformed);
  std::vector<uint32_t> got = gpu_->Read();
  // The comparison below indexes by kSize, so a read-back of another size must stop here.
  ASSERT_EQ(got.size(), size_t(kSize * kSize));
  std::vector<uint8_t> rgba(got.size() * 4);
  for (size_t i = 0; i < got.size(); ++i) {
    // The device gives packed ARGB and the PNG wants bytes in RGBA order: 0x55808080 becomes 80 80
    // 80 55.
    rgba[4 * i] = uint8_t(got[i] >> 16);
    rgba[4 * i + 1] = uint8_t(got[i] >> 8);
    rgba[4 * i + 2] = uint8_t(got[i]);
    rgba[4 * i + 3] = uint8_t(got[i] >> 24);
  }
  const std::string path = std::string(QM_FFP_REFERENCE_DIR) + "/" + c.name + ".png";
  // In this mode the case only checks that the file was saved and returns before any comparison,
  // so a green run says nothing about the picture.
  if (const char* w = std::getenv("QM_FFP_WRITE_REFERENCES"); w && *w == '1') {
    ASSERT_TRUE(stbi_write_png(path.c_str(), kSize, kSize, 4, rgba.data(), kSize * 4)) << path;
    return;
  }
  int w = 0, h = 0, comp = 0;
  // Asks for four channels whatever the file has, so both sides are indexed alike.
  stbi_uc* ref = stbi_load(path.c_str(), &w, &h, &comp, 4);
  ASSERT_NE(ref, nullptr) << "no reference " << path;
  ASSERT_EQ(w, kSize);
  ASSERT_EQ(h, kSize);
  int worst = 0, off = 0, firstX = -1, firstY = -1;
  for (int i = 0; i < kSize * kSize; ++i) {
    int d = 0;
    for (int ch = 0; ch < 4; ++ch) d = std::max(d, std::abs(int(rgba[4 * i + ch]) - int(ref[4 * i + ch])));
    worst = std::max(worst, d);
    // A pixel counts once, by its worst channel: differences of 2, 0, 1, 0 pass and a single 3
    // fails. The increment sits behind the && so only failing pixels are counted, and the first
    // one leaves its position.
    if (d > kTolerance && off++ == 0) {
      firstX = i % kSize;
      firstY = i / kSize;
    }
  }
  stbi_image_free(ref);
  EXPECT_EQ(off, 0) << c.name << ": " << off << " pixels differ by more than " << kTolerance << " (worst " << worst
                    << ", first at " << firstX << "," << firstY << ")";
}

INSTANTIATE_TEST_SUITE_P(Keys, d3d9ffpReference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
