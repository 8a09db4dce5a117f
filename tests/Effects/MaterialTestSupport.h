// Helpers of the material tests: test-only effect files beside the shipped
// ones, textures made from a function, a camera and lights as the scene sets
// them, and a quad drawn pass by pass as the mesh drawing does (fixed vertex
// format and no vertex shader before each pass, tangents in stream 1, one
// save level per pass).
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class Light;
class Material;
class SceneLights;

namespace qmgpu {
class HeadlessDevice;
}

namespace mattest {

// The device the helpers draw on: the effect tests' shared one unless a
// test hands another (it is then set on the device state manager).
qmgpu::HeadlessDevice* CurrentDevice();
void UseDevice(qmgpu::HeadlessDevice* device);

// Vertex format of the drawn meshes (D3DFVF_XYZ | NORMAL | TEX2) and the
// tangent frame of stream 1.
struct Vertex {
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
struct TangentFrame {
  float t[4], b[4];
};
// Draws an indexed triangle list pass by pass; returns the passes drawn.
int DrawMesh(Material& material, const std::vector<Vertex>& vertices, const std::vector<TangentFrame>& frames,
             const std::vector<uint16_t>& indices);
// A sphere about the origin (z up), `rings` x `segments` quads, with tangents.
void MakeSphere(float radius, int rings, int segments, std::vector<Vertex>* vertices,
                std::vector<TangentFrame>* frames, std::vector<uint16_t>* indices);

// Adds the test effects ("BasicTest...", with conditions no shipped effect has)
// at the back of the main storage; call before the effect manager's first find.
void InstallTestEffects();

// A managed A8R8G8B8 texture; pixel(x, y) gives 0xAARRGGBB. Released by
// ReleaseTextures.
IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::function<uint32_t(UINT, UINT)>& pixel);
void ReleaseTextures();
// A 24-bit BMP file of one colour (0x00RRGGBB), for pack image records.
std::string SolidBmp(UINT w, UINT h, uint32_t rgb);

// Puts `texture` into the material's slot and marks the slot present.
void SetMap(Material& material, int slot, IDirect3DBaseTexture9* texture);

// Camera at `eye` looking at the origin (up +Y), 45 degree field of view,
// planes 1 and 100; becomes the active camera.
void SetCamera(float x, float y, float z);
// Point lights at the given positions (white, attenuation 1, 0, 0, range
// 1000) bound to the device slots; null/empty unbinds all.
SceneLights* BindLights(const std::vector<D3DXVECTOR3>& positions, float attenuationLinear = 0.0f);

// A quad in the z = 0 plane from (x0, y0) to (x1, y1), facing -Z (the
// camera), texture coordinates 0-1 on both sets, a tangent frame in stream 1.
// Draws every pass of the material; returns the passes drawn.
int DrawQuad(Material& material, float x0, float y0, float x1, float y1, float z = 0.0f);

// Clears the target to `color` and depth to 1, and begins a scene; EndFrame ends it.
void BeginFrame(D3DCOLOR color);
void EndFrame();

// Pixel (x, y) of the back buffer as 0xAARRGGBB.
uint32_t Pixel(int x, int y);
// Writes the back buffer to "<name>.png" in the test's home folder; returns the path.
std::string SavePicture(const std::string& name);

}  // namespace mattest
