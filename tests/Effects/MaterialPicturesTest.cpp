// Pictures drawn through the real device with the shipped effects: per-light
// bump lighting, an alpha-tested leaf, an additive halo of the built-in
// diffuse effect, and the diffuse-mix shaders with their own fog against the
// device's table fog. Set QM_TEST_SHOTS to a folder to keep the PNGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "EffectsTestSupport.h"
#include "Effects/ControlEffect.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "MaterialTestSupport.h"
#include "Scene/Camera.h"
#include "Scene/Scene.pb.h"
#include "gpu/HeadlessDevice.h"

namespace {

// The view's half extent at the quad's distance (10, 45 degrees): a quad of
// this size fills the picture, one texel column per kSize / columns pixels.
const float kHalf = 10.0f * std::tan(D3DX_PI / 8);

// Channels are fractions from 0 to 1, so expected colours can be worked out with the same
// arithmetic as a blend or a fog mix. Alpha is not kept.
struct Rgb {
  float r, g, b;
};
Rgb Unpack(uint32_t c) { return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f}; }
// The sum of the three colour bytes, 0 to 765. A limit written as 3 * 150 therefore means an
// average channel value of 150.
int Brightness(uint32_t c) { return (int)((c >> 16) & 0xFF) + (int)((c >> 8) & 0xFF) + (int)(c & 0xFF); }

// Device render states take a DWORD, and the float-valued ones expect the float's bit pattern in
// it. A plain numeric cast would turn a density of 0.05 into 0.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Width and height of the picture in pixels. At() multiplies by it, so At(29 / 32.0f) is pixel
// 116, and a fraction of 1 is clamped to 127, the last pixel.
constexpr int kSide = 128;
// Pixel coordinate of a fraction of the picture.
int At(float fraction) { return std::min(kSide - 1, (int)(fraction * kSide)); }

// Pictures large enough to look at, on a device of their own.
qmgpu::HeadlessDevice* PictureDevice() {
  // Made on the first call and never deleted, so the tests of this fixture share one device. A
  // failed creation is not tried again: later calls find the same object without a device and
  // return null.
  static qmgpu::HeadlessDevice* device = new qmgpu::HeadlessDevice(qmgpu::DeviceOptions{kSide, kSide});
  return device->device ? device : nullptr;
}

class MaterialPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the test body does not run, but TearDown still does.
    // ReleaseTextures therefore has to cope with nothing having been set up.
    if (!PictureDevice()) GTEST_SKIP() << "no headless device";
    mattest::InstallTestEffects();
    // The reset comes before the lights, the camera and the render states, so that these are laid
    // over a known state and nothing from the previous test shows in the picture.
    PictureDevice()->ResetToDefaults();
    mattest::UseDevice(PictureDevice());
    mattest::BindLights({});
    mattest::SetCamera(0, 0, -10);
    CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
    // The application's start-up states that matter here.
    sm.SetRenderState(D3DRS_LIGHTING, FALSE);
    sm.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    sm.SetRenderState(D3DRS_AMBIENT, 0);
    // Point sampling without mip levels returns unmixed texels, which is what lets the leaf test
    // compare pixels for equality. The gallery switches to linear filtering for itself.
    for (DWORD s = 0; s < 4; ++s) {
      sm.SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      sm.SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      sm.SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
  }
  void TearDown() override { mattest::ReleaseTextures(); }
  IDirect3DDevice9* Device() { return PictureDevice()->device; }
  // One colour in all 16 texels, so the sampled value does not depend on texture coordinates or
  // filtering. The tests do not release the texture; TearDown does it through ReleaseTextures.
  IDirect3DTexture9* Solid(uint32_t argb) { return mattest::MakeTexture(4, 4, [=](UINT, UINT) { return argb; }); }
};

TEST_F(MaterialPictures, BumpMappedQuadIsBrighterNearItsLight) {
  Material m;
  m.SetName("Bumped");
  // Without specular the light pass adds diffuse light alone, and the far pixel can be predicted
  // from N.L.
  m.GetD3DMaterial().Specular = {0, 0, 0, 0};
  mattest::SetMap(m, MaterialEffect::kDiffuse, Solid(0xFFC0C0C0));
  mattest::SetMap(m, MaterialEffect::kBump, Solid(0xFF8080FF));  // flat normal map
  // The light pass redraws the same quad at the same depth as the ambient pass. A negative bias
  // moves it slightly towards the camera so that it passes the depth test. The setting is global
  // and outlives the test, which is why it is written again after the frame.
  SetMultipassDepthBias(-0.00001f);
  // kHalf is about 4.14, so the light hangs at x = -3.64, half a unit inside the left edge and one
  // unit in front of the quad, which lies at z = 0.
  mattest::BindLights({{-kHalf + 0.5f, 0, -1.0f}});
  mattest::BeginFrame(0xFF000000);
  EXPECT_EQ(mattest::DrawQuad(m, -kHalf, -kHalf, kHalf, kHalf), 2);  // the ambient pass and one light
  mattest::EndFrame();
  SetMultipassDepthBias(0.001f);
  mattest::SavePicture("bump_light_left");
  // The samples are at pixels 8, 64 and 116 of the middle row. Pixel 8 has its centre at x =
  // -3.59, almost straight under the light, so it should be close to the full brightness of the
  // texture.
  const uint32_t left = mattest::Pixel(At(2 / 32.0f), kSide / 2), middle = mattest::Pixel(kSide / 2, kSide / 2),
                 right = mattest::Pixel(At(29 / 32.0f), kSide / 2);
  EXPECT_GT(Brightness(left), 3 * 150) << std::hex << left;
  EXPECT_GT(Brightness(left), Brightness(middle) + 60) << std::hex << left << " " << middle;
  EXPECT_GT(Brightness(middle), Brightness(right)) << std::hex << middle << " " << right;
  // N.L at the far pixel's centre: the light 1 in front of the quad.
  const float dx = ((At(29 / 32.0f) + 0.5f) / (kSide / 2) - 1) * kHalf - (-kHalf + 0.5f);
  // The quad's normal points at the camera, so N.L is the light's height over its distance. Here
  // dx is about 3.40 + 3.64 = 7.04, which gives 1 / sqrt(1 + 49.6), about 0.14, and an expected
  // red of about 0.10.
  const float far = 1.0f / std::sqrt(1.0f + dx * dx);
  EXPECT_NEAR(Unpack(right).r, 0.753f * 0.96f * far, 0.05f) << std::hex << right;
}

TEST_F(MaterialPictures, AlphaTestCutsTheLeafBetween128And160) {
  Material m;
  m.SetName("Leaf");
  // Only the reference value comes from the material. The test switches the alpha test on and
  // picks the comparison itself, and it never writes D3DRS_ALPHAREF.
  m.SetAlphaRef(128);
  // Eight columns of alpha 0, 32, ..., 224 over a green leaf.
  mattest::SetMap(m, MaterialEffect::kDiffuse,
                  mattest::MakeTexture(8, 1, [](UINT x, UINT) { return (32u * x) << 24 | 0x00208020; }));
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // GREATER is strict: the column whose alpha equals the reference of 128 is cut, and the first
  // one to survive has alpha 160.
  sm.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  mattest::BeginFrame(0xFF400000);
  mattest::DrawQuad(m, -kHalf, -kHalf, kHalf, kHalf);
  mattest::EndFrame();
  mattest::SavePicture("alpha_tested_leaf");
  // A column is 16 pixels wide and is sampled in its middle, at pixels 8, 24 and so on up to 120.
  // Columns 0 to 4 must show the clear colour, columns 5 to 7 the leaf, both exactly.
  for (int column = 0; column < 8; ++column) {
    const uint32_t c = mattest::Pixel(At((column + 0.5f) / 8), kSide / 2) & 0xFFFFFF;
    EXPECT_EQ(c, 32u * column > 128 ? 0x208020u : 0x400000u) << "column " << column << " alpha " << 32 * column;
  }
}

// The effect is applied by hand here, without a Material, so the test itself supplies the blend
// states, the vertex format and the draw call.
TEST_F(MaterialPictures, HaloAddsHalfItsTextureAtOpacity128) {
  DiffuseAlphaMap map;
  map.AddTexture(Solid(0xFF6040C0));
  map.SetOpacity(128);
  CDiffuseEffect halo(Device(), &map);
  ASSERT_EQ(halo.GetNumPasses(), 1);
  ASSERT_EQ(CDiffuseEffect::s_Technique.GetName(), "t0");
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The result is source * source alpha + destination. The picture is thus only ever brightened,
  // and the opacity decides how much of the texture is added.
  sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  mattest::BeginFrame(0xFF203040);
  // Apply has to precede the draw, since it carries the opacity to the device: 128 arrives as 0x80
  // in the alpha byte of the texture factor.
  halo.Apply(Device(), 0);
  EXPECT_EQ(sm.GetRenderState(D3DRS_TEXTUREFACTOR), 0x80000000u);
  // The field order must match the vertex format given to SetFVF below: position, normal, then one
  // pair of texture coordinates. sizeof(Sprite) is also the stride of the draw call.
  struct Sprite {
    float x, y, z, nx, ny, nz, u, v;
  };
  // Half the view's extent, so the halo covers the middle half of the picture in both directions
  // and leaves pixel (2, 2) on the background.
  const float h = kHalf / 2;
  const Sprite quad[4] = {{-h, h, 0, 0, 0, -1, 0, 0}, {h, h, 0, 0, 0, -1, 1, 0},
                          {-h, -h, 0, 0, 0, -1, 0, 1}, {h, -h, 0, 0, 0, -1, 1, 1}};
  Device()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  // With both shaders null the device uses its fixed-function pipeline, which reads the vertices
  // through the FVF and applies the states set by the effect.
  Device()->SetVertexShader(nullptr);
  Device()->SetPixelShader(nullptr);
  Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Sprite));
  mattest::EndFrame();
  mattest::SavePicture("additive_halo");
  // An opacity of 128 is about 0.502. Red is 32 + 96 * 0.502 = 80, green 48 + 64 * 0.502 = 80 and
  // blue 64 + 192 * 0.502 = 160, so about 0xFF5050A0 is expected. The distance of 2 leaves room
  // for rounding on the device.
  const float k = 128 / 255.0f;
  const uint32_t expected = 0xFF000000u | (uint32_t)std::lround(0x20 + 0x60 * k) << 16 |
                            (uint32_t)std::lround(0x30 + 0x40 * k) << 8 | (uint32_t)std::lround(0x40 + 0xC0 * k);
  EXPECT_LE(qmgpu::ColorDistance(mattest::Pixel(kSide / 2, kSide / 2), expected), 2)
      << std::hex << mattest::Pixel(kSide / 2, kSide / 2);
  EXPECT_EQ(mattest::Pixel(2, 2) & 0xFFFFFF, 0x203040u);  // outside the halo
}

TEST_F(MaterialPictures, DiffuseMixModesAndTheirFogMatchTheTableFog) {
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  const float density = 0.05f;
  const uint32_t fogColor = 0x00204060;
  // One set of fog states serves both ways of fogging: the device applies them to the
  // fixed-function surface, and the mix shaders must arrive at the same result by themselves.
  sm.SetRenderState(D3DRS_FOGENABLE, TRUE);
  sm.SetRenderState(D3DRS_FOGCOLOR, fogColor);
  sm.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
  sm.SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
  const uint32_t texel = 0xFF806040;
  const Rgb t = Unpack(texel), fog = Unpack(fogColor), mat = {0.5f, 0.75f, 0.25f};
  // Exponential fog keeps exp(-density * distance) of the surface, here exp(-0.5), about 0.607.
  // The rest is fog colour.
  const float f = std::exp(-density * 10.0f);  // the quad lies 10 in front of the camera

  // Draws a full-picture quad and returns its centre pixel. Empty metadata must select
  // BasicDiffuse and a mix mode MatDiffMix_Diffuse. The colours of the record are the same in both
  // cases, so the plain case also shows that they do not tint the unlit surface.
  auto draw = [&](const char* metadata, const char* picture) {
    ScenePack::Material record;
    record.set_name(picture);
    for (ScenePack::Color* c : {record.mutable_diffuse(), record.mutable_ambient(), record.mutable_specular(),
                                record.mutable_emissive()})
      c->set_r(mat.r), c->set_g(mat.g), c->set_b(mat.b), c->set_a(1);
    if (*metadata) record.set_metadata(metadata);
    Material m(record, {}, nullptr);
    mattest::SetMap(m, MaterialEffect::kDiffuse, Solid(texel));
    mattest::BeginFrame(0xFF000000);
    mattest::DrawQuad(m, -kHalf, -kHalf, kHalf, kHalf);
    mattest::EndFrame();
    mattest::SavePicture(picture);
    EXPECT_EQ(m.GetTechnique()->GetEffectName(), *metadata ? "MatDiffMix_Diffuse" : "BasicDiffuse");
    return mattest::Pixel(kSide / 2, kSide / 2);
  };
  // Fogs the expected surface colour on the CPU and compares. For BasicDiffuse, red is 0.125 +
  // (0.502 - 0.125) * 0.607, about 0.354. The tolerance is two and a half steps of an 8-bit
  // channel.
  auto expect = [&](uint32_t got, Rgb surface, const char* what) {
    const Rgb want = {fog.r + (surface.r - fog.r) * f, fog.g + (surface.g - fog.g) * f,
                      fog.b + (surface.b - fog.b) * f};
    const Rgb g = Unpack(got);
    EXPECT_NEAR(g.r, want.r, 2.5f / 255) << what;
    EXPECT_NEAR(g.g, want.g, 2.5f / 255) << what;
    EXPECT_NEAR(g.b, want.b, 2.5f / 255) << what;
  };
  // The fixed-function surface unlit: the texture itself, fogged by the device.
  expect(draw("", "fog_basic_diffuse"), t, "BasicDiffuse");
  expect(draw(R"({"diffuseMixMode": "MULTIPLY"})", "mix_multiply"), {t.r * mat.r, t.g * mat.g, t.b * mat.b},
         "MULTIPLY");
  // The sum saturates before the fog is mixed in: red 0.502 + 0.5 and green 0.376 + 0.75 both
  // become 1. Clamping after the fog would give brighter values.
  expect(draw(R"({"diffuseMixMode": "ADD"})", "mix_add"),
         {std::min(t.r + mat.r, 1.0f), std::min(t.g + mat.g, 1.0f), std::min(t.b + mat.b, 1.0f)}, "ADD");
  // Screen multiplies the inverted colours and inverts the product. For red that is 1 - 0.498 *
  // 0.5, about 0.751.
  auto screen = [](float a, float b) { return 1 - (1 - a) * (1 - b); };
  expect(draw(R"({"diffuseMixMode": "SCREEN"})", "mix_screen"),
         {screen(t.r, mat.r), screen(t.g, mat.g), screen(t.b, mat.b)}, "SCREEN");
}

TEST_F(MaterialPictures, ReflectionShowsTheSkyAboveAndTheSnowBelow) {
  // The scene is z up; the camera looks along +y.
  static Camera* camera = new Camera("ReflectionCamera");
  // The camera is static because g_ActiveCamera still points to it when the test ends; a local
  // object would leave that pointer dangling. g_CurrentCamera is cleared at the end.
  camera->SetWorldPosition(0, -10, 0);
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, -10, 0), at(0, 0, 0), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 100.0f);
  camera->m_View = view;
  g_ActiveCamera = camera;
  g_CurrentCamera = camera;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  // The view goes both into the camera object and to the device, and the two have to agree. The
  // projection is handed to the device alone.
  sm.SetTransform(D3DTS_VIEW, &view);
  sm.SetTransform(D3DTS_PROJECTION, &projection);
  sm.SetRenderState(D3DRS_LIGHTING, TRUE);
  sm.SetRenderState(D3DRS_AMBIENT, 0xFF404040);

  // Cube faces in cube space (world with y and z exchanged): +Y is the sky.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(Device()->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  const uint32_t faces[6] = {0xFF101820, 0xFF101820, 0xFF2050D0, 0xFFE8ECF0, 0xFF101820, 0xFF101820};
  // The array follows the D3DCUBEMAP_FACES order +X, -X, +Y, -Y, +Z, -Z, so index 2 is the sky and
  // index 3 the snow. Rows are stepped by Pitch, in bytes, because the driver may pad them.
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    cube->LockRect((D3DCUBEMAP_FACES)f, 0, &lr, nullptr, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) reinterpret_cast<uint32_t*>((char*)lr.pBits + y * lr.Pitch)[x] = faces[f];
    cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
  }
  Material m;
  m.SetName("GlassBall");
  m.GetD3DMaterial().Diffuse = {1, 1, 1, 1};
  m.GetD3DMaterial().Ambient = {1, 1, 1, 1};
  mattest::SetMap(m, MaterialEffect::kDiffuse, Solid(0xFFA02020));
  static_cast<EnvironmentMap*>(m.GetEnvironmentMap())->SetCubeTexture(cube);
  // The cube was put straight into the map, bypassing SetMap, so the slot has to be marked as
  // present by hand. The choice of effect goes by the slots that are present.
  m.GetEffectState().m_Slots[MaterialEffect::kEnvironment].present = true;
  mattest::BindLights({{4, -8, 6}});
  std::vector<mattest::Vertex> v;
  std::vector<mattest::TangentFrame> t;
  std::vector<uint16_t> i;
  mattest::MakeSphere(3.0f, 24, 32, &v, &t, &i);
  mattest::BeginFrame(0xFF000000);
  // A single pass although a light is bound: this effect is not drawn once per light.
  EXPECT_EQ(mattest::DrawMesh(m, v, t, i), 1);
  mattest::EndFrame();
  mattest::SavePicture("reflecting_ball");
  EXPECT_EQ(m.GetTechnique()->GetEffectName(), "BasicDiffuseEnvironment");
  mattest::BindLights({});
  g_CurrentCamera = nullptr;
  // The material lives until the end of the test, so the cube is taken out of its map before the
  // test gives up its own reference.
  static_cast<EnvironmentMap*>(m.GetEnvironmentMap())->SetCubeTexture(nullptr);
  cube->Release();
  // Near the top rim the reflection looks up (sky), near the bottom rim down (snow).
  const Rgb top = Unpack(mattest::Pixel(kSide / 2, At(0.25f))), bottom = Unpack(mattest::Pixel(kSide / 2, At(0.75f)));
  // The sky face has far more blue than green (0xD0 against 0x50), while the snow face is nearly
  // grey and bright. The limits are looser than those colours because the reflection is mixed with
  // the lit red surface.
  EXPECT_GT(top.b, top.g + 0.1f) << "top " << top.r << " " << top.g << " " << top.b;
  EXPECT_GT(bottom.g, top.g + 0.2f) << "bottom " << bottom.r << " " << bottom.g << " " << bottom.b;
  EXPECT_GT(bottom.b, 0.6f);
  // The red surface stays where the reflection is dark (the sides).
  const Rgb side = Unpack(mattest::Pixel(At(0.4f), kSide / 2));
  EXPECT_GT(side.r, side.g + 0.15f) << "side " << side.r << " " << side.g << " " << side.b;
}

TEST_F(MaterialPictures, GalleryOfTheSceneEffectsOnBalls) {
  // Nine balls, z up, seen from -y: the effects the scene's materials select.
  static Camera* camera = new Camera("GalleryCamera");
  camera->SetWorldPosition(0, -14, 0);
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, -14, 0), at(0, 0, 0), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 100.0f);
  camera->m_View = view;
  g_ActiveCamera = g_CurrentCamera = camera;
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetTransform(D3DTS_VIEW, &view);
  sm.SetTransform(D3DTS_PROJECTION, &projection);
  sm.SetRenderState(D3DRS_LIGHTING, TRUE);
  sm.SetRenderState(D3DRS_AMBIENT, 0xFF383838);
  // No fog: the shader-fogged effects read the density whether or not fog
  // is enabled, as the scene always sets it with its fog.
  sm.SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.0f));
  // The balls show curved, patterned textures, so stages 0 to 3 are filtered linearly instead of
  // with the fixture's point sampling. The mip filter stays off.
  for (DWORD s = 0; s < 4; ++s) {
    sm.SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    sm.SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(Device()->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  const uint32_t faces[6] = {0xFF402818, 0xFF182840, 0xFF3060C0, 0xFFE8ECF0, 0xFF101820, 0xFF201810};
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    cube->LockRect((D3DCUBEMAP_FACES)f, 0, &lr, nullptr, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        reinterpret_cast<uint32_t*>((char*)lr.pBits + y * lr.Pitch)[x] = faces[f] ^ ((x + y) & 1 ? 0x080808 : 0);
    cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
  }
  // Squares of 4 texels, with the first colour where the sum of the square indices is odd. The
  // lambda captures both colours by value.
  auto checker = [](uint32_t a, uint32_t b) {
    return mattest::MakeTexture(16, 16, [=](UINT x, UINT y) { return ((x / 4 + y / 4) & 1) ? a : b; });
  };
  IDirect3DTexture9* orange = checker(0xFFE08030, 0xFFC06020);
  IDirect3DTexture9* lightMap = mattest::MakeTexture(16, 16, [](UINT x, UINT) { return x < 8 ? 0xFF808080 : 0xFFFFD090; });
  // The upper 8 rows have alpha 0x40 and the lower 8 are opaque. The colour bytes are zero: this
  // texture is meant for its alpha.
  IDirect3DTexture9* halfAlpha = mattest::MakeTexture(16, 16, [](UINT, UINT y) { return (y < 8 ? 0x40u : 0xFFu) << 24; });
  // A wave with a period of 8 texels tilts the normal by up to 0.4 in u and v, and z completes it
  // to unit length. Components from -1 to 1 become bytes from 0 to 255, so an untilted texel is
  // 0x8080FF.
  IDirect3DTexture9* bumps = mattest::MakeTexture(32, 32, [](UINT x, UINT y) {
    const float u = std::sin(x * D3DX_PI / 4) * 0.4f, v = std::sin(y * D3DX_PI / 4) * 0.4f;
    const float z = std::sqrt(std::max(0.0f, 1 - u * u - v * v));
    auto b = [](float c) { return (uint32_t)std::lround((c * 0.5f + 0.5f) * 255); };
    return 0xFF000000u | b(u) << 16 | b(v) << 8 | b(z);
  });
  // The effect name serves both as the material's name and as the effect that must be selected.
  // The maps are pairs of slot and texture, and empty metadata means that the record gets none.
  struct Ball {
    const char* effect;
    std::vector<std::pair<int, IDirect3DBaseTexture9*>> maps;
    bool cube;
    const char* metadata;
  };
  const Ball balls[9] = {
      {"BasicDiffuse", {{MaterialEffect::kDiffuse, orange}}, false, ""},
      {"BasicDiffuseLight", {{MaterialEffect::kDiffuse, orange}, {MaterialEffect::kLight, lightMap}}, false, ""},
      {"BasicDiffuseAlpha", {{MaterialEffect::kDiffuse, orange}, {MaterialEffect::kAlpha, halfAlpha}}, false, ""},
      {"BasicDiffuseEnvironment", {{MaterialEffect::kDiffuse, orange}}, true, ""},
      {"BasicDiffuseEnvironmentAlpha",
       {{MaterialEffect::kDiffuse, orange}, {MaterialEffect::kEnvironmentAlpha, halfAlpha}}, true, ""},
      {"BasicEnvironment", {}, true, ""},
      {"BasicEmpty", {}, false, ""},
      {"BasicDiffuseBumpOmni", {{MaterialEffect::kDiffuse, orange}, {MaterialEffect::kBump, bumps}}, false, ""},
      {"MatDiffMix_Diffuse", {{MaterialEffect::kDiffuse, orange}}, false, R"({"diffuseMixMode": "OVERLAY"})"},
  };
  mattest::BindLights({{-6, -10, 8}}, 0.0f);
  std::vector<mattest::Vertex> v;
  std::vector<mattest::TangentFrame> t;
  std::vector<uint16_t> i;
  mattest::MakeSphere(1.6f, 16, 24, &v, &t, &i);
  SetMultipassDepthBias(-0.00001f);
  mattest::BeginFrame(0xFF0B1633);
  for (int b = 0; b < 9; ++b) {
    SCOPED_TRACE(balls[b].effect);
    ScenePack::Material record;
    record.set_name(balls[b].effect);
    // Ball 6 has neither a texture nor the cube, so its colour can come only from the material. It
    // is made green to stand out; the others stay white and leave their textures untinted.
    for (ScenePack::Color* c : {record.mutable_diffuse(), record.mutable_ambient()})
      c->set_r(b == 6 ? 0.3f : 1), c->set_g(b == 6 ? 0.8f : 1), c->set_b(b == 6 ? 0.4f : 1), c->set_a(1);
    for (ScenePack::Color* c : {record.mutable_specular(), record.mutable_emissive()})
      c->set_r(0.3f), c->set_g(0.3f), c->set_b(0.3f), c->set_a(1);
    record.mutable_emissive()->set_r(0), record.mutable_emissive()->set_g(0), record.mutable_emissive()->set_b(0);
    if (*balls[b].metadata) record.set_metadata(balls[b].metadata);
    Material m(record, {}, nullptr);
    for (const auto& [slot, texture] : balls[b].maps) mattest::SetMap(m, slot, texture);
    if (balls[b].cube) {
      static_cast<EnvironmentMap*>(m.GetEnvironmentMap())->SetCubeTexture(cube);
      m.GetEffectState().m_Slots[MaterialEffect::kEnvironment].present = true;
    }
    D3DXMATRIX world;
    // A 3 by 3 grid filled row by row from the top left: ball 0 is at x = -3.8, z = 3.8 and ball 8
    // at x = 3.8, z = -3.8.
    D3DXMatrixTranslation(&world, (b % 3 - 1) * 3.8f, 0, (1 - b / 3) * 3.8f);
    sm.SetTransform(D3DTS_WORLD, &world);
    // The push and pop keep the blending of ball 2, and whatever states the passes set, from
    // reaching the next ball.
    sm.PushStates();
    if (b == 2) {  // the object's own blending for its alpha map
      sm.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      sm.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      sm.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    EXPECT_GT(mattest::DrawMesh(m, v, t, i), 0);
    sm.PopStates();
    ASSERT_NE(m.GetTechnique(), nullptr);
    EXPECT_EQ(m.GetTechnique()->GetEffectName(), balls[b].effect);
    static_cast<EnvironmentMap*>(m.GetEnvironmentMap())->SetCubeTexture(nullptr);
  }
  mattest::EndFrame();
  SetMultipassDepthBias(0.001f);
  mattest::SavePicture("gallery");
  mattest::BindLights({});
  g_CurrentCamera = nullptr;
  cube->Release();
  // Every ball covers its place: its centre is not the background.
  for (int b = 0; b < 9; ++b) {
    // The samples lie 38 pixels apart. A grid step of 3.8 at distance 14 is about 42 pixels and a
    // ball is about 18 pixels in radius, so each sample falls well inside its ball.
    const int x = kSide / 2 + (b % 3 - 1) * (kSide * 3 / 10), y = kSide / 2 + (b / 3 - 1) * (kSide * 3 / 10);
    EXPECT_GT(qmgpu::ColorDistance(mattest::Pixel(x, y), 0xFF0B1633), 24) << balls[b].effect;
  }
}

}  // namespace
