/*
 * Sets up a small scene on a headless device and draws a mesh through every pass of a material, so
 * a test can check the resulting pixels. Buffers and textures are made on the device that
 * CurrentDevice gives, while matrices and saved states go through CDeviceStateManager, so
 * UseDevice switches both and belongs before textures are made. Drawing goes between BeginFrame
 * and EndFrame, and Pixel or SavePicture reads the result. Camera, lights and the texture list
 * live in statics, so they carry over until replaced or released.
 */
#include "MaterialTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../Storage/BlobStorage.h"
#include "EffectsTestSupport.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Scene.pb.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"

namespace mattest {
namespace {

// Allocated once and not deleted, so no destructor runs on the list at program exit. Each entry is
// one reference that ReleaseTextures gives back.
std::vector<IDirect3DTexture9*>& Textures() {
  static auto* t = new std::vector<IDirect3DTexture9*>;
  return *t;
}

qmgpu::HeadlessDevice* g_pCurrent = nullptr;

// Needs a current device; a test has to skip beforehand when no headless device exists.
IDirect3DDevice9* Device() { return CurrentDevice()->device; }

// An OmniPass technique of two passes (the second adds the same light
// again), and a pass that declares engine variables of every kind.
const char* const kTestOmni = R"(<Effect><Name>BasicTestOmni</Name>
<Condition><Texture>Diffuse</Texture><Texture>Diffuse3</Texture></Condition>
<Technique><Name>OmniPass</Name>
<Pass><RenderState State="AlphaBlendEnable" Value="True"/><RenderState State="SrcBlend" Value="One"/>
<RenderState State="DestBlend" Value="One"/>
<VertexShaderConstant Type="Float4" Value="Variable:LightPosition"/>
<Stage><TextureStageState State="ColorOp" Value="SelectArg1"/><TextureStageState State="ColorArg1" Value="Diffuse"/></Stage></Pass>
<Pass><RenderState State="AlphaBlendEnable" Value="True"/>
<Stage><TextureStageState State="ColorOp" Value="SelectArg1"/><TextureStageState State="ColorArg1" Value="Diffuse"/></Stage></Pass>
</Technique></Effect>)";

// Vertex constants take registers in the order written: three matrices fill c0 to c11, EyePosition
// is c12, Tunable c18, and the LightPosition array starts at c19. Adding or moving a constant
// shifts those behind it.
const char* const kTestEngine = R"(<Effect><Name>BasicTestEngine</Name>
<Condition><Texture>Diffuse3</Texture></Condition>
<Technique><Name>T</Name><Pass>
<RenderState State="TextureFactor" Value="Variable:TextureFactor"/>
<VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
<VertexShaderConstant Type="Matrix" Value="Variable:WorldMatrix"/>
<VertexShaderConstant Type="Matrix" Value="Variable:InverseTransposeWorldMatrix"/>
<VertexShaderConstant Type="Float4" Value="Variable:EyePosition"/>
<VertexShaderConstant Type="Float4" Value="Variable:FogColor"/>
<VertexShaderConstant Type="Float4" Value="Variable:FogDensity"/>
<VertexShaderConstant Type="Float4" Value="Variable:FogLinearParameters"/>
<VertexShaderConstant Type="Float4" Value="Variable:ClipPlane"/>
<VertexShaderConstant Type="Float4" Value="Variable:MaterialDiffuse"/>
<VertexShaderConstant Type="Float4" Value="Variable:Tunable" ParamX="Glow.X" ParamW="Glow.W"/>
<VertexShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:LightPosition"/>
<VertexShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:LightMaterialDiffuse"/>
<VertexShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:LightRangeValues"/>
<Stage><Texture Value="Variable:NormalizationCubeMap"/></Stage>
</Pass></Technique></Effect>)";

// A meta effect whose Lua and whose stage both read a coordinate channel.
const char* const kTestCoords = R"(<Effect><Name>BasicTestCoords</Name>
<Condition><Texture>Diffuse2</Texture><Texture>Light</Texture></Condition>
<Technique><Name>T</Name><Pass><lua>local channel = Variable.LightTexCoordIndex</lua>
<Stage><TextureStageState State="TexCoordIndex" Value="Variable:LightTexCoordIndex"/></Stage>
</Pass></Technique></Effect>)";

}  // namespace

qmgpu::HeadlessDevice* CurrentDevice() { return g_pCurrent ? g_pCurrent : fxtest::SharedDevice(); }

// The device is borrowed and must outlive its use here. Null is not accepted; to go back, pass
// fxtest::SharedDevice().
void UseDevice(qmgpu::HeadlessDevice* device) {
  g_pCurrent = device;
  CDeviceStateManager::GetInstance().SetDevice(device->device);
}

// The static initializer runs on the first call alone, so calling this from several tests does not
// add the storage twice.
void InstallTestEffects() {
  static BlobStorage* storage = [] {
    auto* s = new BlobStorage;
    s->blobs["TESTOMNI.XML"] = kTestOmni;
    s->blobs["TESTENGINE.XML"] = kTestEngine;
    s->blobs["TESTCOORDS.XML"] = kTestCoords;
    Storage::CMainStorage::GetInstance().AddStorage(s, false);
    return s;
  }();
  (void)storage;
}

// Returns null when creation fails, and then nothing is recorded. Otherwise the list keeps the
// creation reference, so the caller must not release the texture.
IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::function<uint32_t(UINT, UINT)>& pixel) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(Device()->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  D3DLOCKED_RECT lr;
  if (SUCCEEDED(t->LockRect(0, &lr, nullptr, 0))) {
    // Rows are stepped by Pitch, which counts bytes and may exceed w * 4, so the cast to pixels
    // comes after the row offset.
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch)[x] = pixel(x, y);
    t->UnlockRect(0);
  }
  Textures().push_back(t);
  return t;
}

std::string SolidBmp(UINT w, UINT h, uint32_t rgb) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  const UINT row = (w * 3 + 3) & ~3u;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. Zero filling also covers
  // the row padding and the header fields not set below.
  std::string b(54 + row * h, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (char)((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, (uint32_t)b.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1, b[28] = 24;
  put32(34, row * h);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      size_t at = 54 + y * row + x * 3;
      // BMP stores blue first: 0x112233 is written as 33 22 11. The bottom-up row order makes no
      // difference with a single colour.
      b[at] = (char)(rgb & 0xFF), b[at + 1] = (char)((rgb >> 8) & 0xFF), b[at + 2] = (char)((rgb >> 16) & 0xFF);
    }
  return b;
}

void ReleaseTextures() {
  for (IDirect3DTexture9* t : Textures()) t->Release();
  Textures().clear();
}

// The slot must already have its map object, since the texture is added to it rather than
// replacing it.
void SetMap(Material& material, int slot, IDirect3DBaseTexture9* texture) {
  MapSlot& s = material.GetEffectState().m_Slots[slot];
  s.map->AddTexture(texture);
  s.present = true;
}

// The view matrix is computed here and not taken from the Camera, which receives just the
// position. The eye must not lie on the Y axis, where the view direction is parallel to the up
// vector or has no length.
void SetCamera(float x, float y, float z) {
  static Camera* camera = new Camera("TestCamera");
  camera->SetWorldPosition(x, y, z);
  g_ActiveCamera = camera;
  D3DXMATRIX view, projection, world;
  D3DXVECTOR3 eye(x, y, z), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The aspect ratio of 1 fits a square target.
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 100.0f);
  D3DXMatrixIdentity(&world);
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  sm.SetTransform(D3DTS_WORLD, &world);
  sm.SetTransform(D3DTS_VIEW, &view);
  sm.SetTransform(D3DTS_PROJECTION, &projection);
}

// The returned binder stays owned by the static here and is valid until the next call, which
// destroys it together with its lights.
SceneLights* BindLights(const std::vector<D3DXVECTOR3>& positions, float attenuationLinear) {
  static std::vector<std::unique_ptr<Light>>* lights = new std::vector<std::unique_ptr<Light>>;
  static SceneLights** binder = new SceneLights*(nullptr);
  // The old binder goes before the lights it was given by raw pointer. On the first call it is
  // null and the delete does nothing.
  delete *binder;
  lights->clear();
  *binder = new SceneLights;
  for (size_t i = 0; i < positions.size(); ++i) {
    ScenePack::Light record;
    record.mutable_object()->set_name("TestLight" + std::to_string(i));
    auto* m = record.mutable_object()->add_matrixframe()->mutable_matrix();
    // Indices 0, 5, 10 and 15 are the diagonal, which gives an identity matrix.
    for (int k = 0; k < 16; ++k) m->add_values(k % 5 == 0 ? 1.0f : 0.0f);
    record.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* c : {record.mutable_diffuse(), record.mutable_specular(), record.mutable_ambient()}) {
      c->set_r(1), c->set_g(1), c->set_b(1), c->set_a(1);
    }
    // Takes back the white set in the loop above, so the lights add no ambient; its alpha stays 1.
    record.mutable_ambient()->set_r(0), record.mutable_ambient()->set_g(0), record.mutable_ambient()->set_b(0);
    record.set_range(1000.0f);
    record.set_attenconst(1.0f);
    // In Direct3D's attenuation formula a linear factor of 0.1 halves the light at distance 10: 1
    // / (1 + 0.1 * 10).
    record.set_attenlinear(attenuationLinear);
    record.set_attenquad(0.0f);
    auto light = std::make_unique<Light>(record);
    light->SetWorldPosition(positions[i].x, positions[i].y, positions[i].z);
    light->Enable();
    (*binder)->AddLight(light.get(), true);
    // Moving the unique_ptr leaves the Light at the same address, so the pointer already given to
    // the binder still holds.
    lights->push_back(std::move(light));
  }
  (*binder)->BindToDevice();
  return *binder;
}

// None of the three lists may be empty, as a buffer of zero bytes cannot be created. `frames` runs
// parallel to `vertices`, because one index addresses both streams.
int DrawMesh(Material& material, const std::vector<Vertex>& vertices, const std::vector<TangentFrame>& frames,
             const std::vector<uint16_t>& indices) {
  IDirect3DDevice9* d = Device();
  CDeviceStateManager& sm = CDeviceStateManager::GetInstance();
  IDirect3DVertexBuffer9 *vb = nullptr, *tb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  const UINT vbytes = (UINT)(vertices.size() * sizeof(Vertex)), tbytes = (UINT)(frames.size() * sizeof(TangentFrame));
  const UINT ibytes = (UINT)(indices.size() * sizeof(uint16_t));
  d->CreateVertexBuffer(vbytes, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
  d->CreateVertexBuffer(tbytes, 0, 0, D3DPOOL_MANAGED, &tb, nullptr);
  d->CreateIndexBuffer(ibytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0), std::memcpy(p, vertices.data(), vbytes), vb->Unlock();
  tb->Lock(0, 0, &p, 0), std::memcpy(p, frames.data(), tbytes), tb->Unlock();
  ib->Lock(0, 0, &p, 0), std::memcpy(p, indices.data(), ibytes), ib->Unlock();
  const int passes = material.GetNumPasses();
  for (int pass = 0; pass < passes; ++pass) {
    // Saved and restored around each pass, so that states set by one pass do not reach the next.
    sm.PushStates();
    if (material.NeedsTangents())
      d->SetStreamSource(1, tb, 0, sizeof(TangentFrame));
    else
      d->SetStreamSource(1, nullptr, 0, 0);
    // Format and null shader are set before ApplyPass so that a pass can put its own shader and
    // declaration in their place. Setting the format afterwards would replace the pass's
    // declaration.
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    d->SetVertexShader(nullptr);
    material.ApplyPass(d, pass);
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d->SetIndices(ib);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)vertices.size(), 0, (UINT)indices.size() / 3);
    sm.PopStates();
  }
  // The device holds references to bound buffers, so they are unbound before the releases below.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetStreamSource(1, nullptr, 0, 0);
  d->SetIndices(nullptr);
  vb->Release();
  tb->Release();
  ib->Release();
  return passes;
}

int DrawQuad(Material& material, float x0, float y0, float x1, float y1, float z) {
  // Corners run top left, top right, bottom left, bottom right. With x0 < x1 and y0 < y1, the
  // indices 0 1 2 and 2 1 3 both wind clockwise as seen from -Z, the front side under Direct3D's
  // default culling.
  const std::vector<Vertex> v = {{x0, y1, z, 0, 0, -1, 0, 0, 0, 0},
                                 {x1, y1, z, 0, 0, -1, 1, 0, 1, 0},
                                 {x0, y0, z, 0, 0, -1, 0, 1, 0, 1},
                                 {x1, y0, z, 0, 0, -1, 1, 1, 1, 1}};
  // The binormal points down because v grows from y1 to y0.
  const TangentFrame f = {{1, 0, 0, 0}, {0, -1, 0, 0}};
  return DrawMesh(material, v, {f, f, f, f}, {0, 1, 2, 2, 1, 3});
}

// Makes (rings + 1) * (segments + 1) vertices, repeating the first column at u = 1 so the texture
// does not run backwards across the seam. Indices count from 0, so the vectors should come in
// empty, and the vertex count must fit 16-bit indices.
void MakeSphere(float radius, int rings, int segments, std::vector<Vertex>* vertices,
                std::vector<TangentFrame>* frames, std::vector<uint16_t>* indices) {
  for (int r = 0; r <= rings; ++r) {
    const float theta = D3DX_PI * r / rings;  // from the top (+z)
    for (int s = 0; s <= segments; ++s) {
      const float phi = 2 * D3DX_PI * s / segments;
      const float nx = std::sin(theta) * std::cos(phi), ny = std::sin(theta) * std::sin(phi), nz = std::cos(theta);
      const float u = (float)s / segments, v = (float)r / rings;
      vertices->push_back({radius * nx, radius * ny, radius * nz, nx, ny, nz, u, v, u, v});
      // Unit directions of growing phi and growing theta. Leaving out the factor sin(theta) keeps
      // the tangent usable at the poles, where the true derivative is zero.
      frames->push_back({{-std::sin(phi), std::cos(phi), 0, 0},
                         {std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), -std::sin(theta), 0}});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // `b` lies one ring below `a`: with 4 segments, r = 1 and s = 2 give a = 7 and b = 12. At
      // the poles one triangle of each quad has no area.
      const uint16_t a = (uint16_t)(r * (segments + 1) + s), b = (uint16_t)(a + segments + 1);
      for (uint16_t i : {a, b, (uint16_t)(a + 1), (uint16_t)(a + 1), b, (uint16_t)(b + 1)}) indices->push_back(i);
    }
}

void BeginFrame(D3DCOLOR color) {
  Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
  Device()->BeginScene();
}

void EndFrame() { Device()->EndScene(); }

// Reads back the whole target on each call. A failed read gives 0, the same as transparent black,
// and x and y must lie inside the target.
uint32_t Pixel(int x, int y) {
  std::vector<uint32_t> pixels = CurrentDevice()->Read();
  return pixels.empty() ? 0 : pixels[(size_t)y * CurrentDevice()->width + x];
}

std::string SavePicture(const std::string& name) {
  // QM_TEST_SHOTS keeps the pictures for looking at after the run.
  const char* folder = std::getenv("QM_TEST_SHOTS");
  std::string path = (folder ? std::string(folder) : qmtest::HomeDir()) + "/" + name + ".png";
  CurrentDevice()->Screenshot(path);
  return path;
}

}  // namespace mattest
