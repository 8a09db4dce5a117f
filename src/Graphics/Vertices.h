// The two 32-byte vertex layouts of screen quads and world-space sprites;
// copied as they are into vertex data, so the layout is fixed.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>

// Positions are already in screen pixels: XYZRHW makes Direct3D skip the transform, and an rhw of
// 1 means no perspective.
struct ScreenVertex {
  static constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

  ScreenVertex() = default;
  ScreenVertex(const D3DXVECTOR3& position, D3DCOLOR diffuseColor, D3DCOLOR specularColor, float u_, float v_)
      : x(position.x), y(position.y), z(position.z), rhw(1.0f), diffuse(diffuseColor), specular(specularColor),
        u(u_), v(v_) {}

  float x = 0, y = 0, z = 0;
  float rhw = 1.0f;
  D3DCOLOR diffuse = 0;
  D3DCOLOR specular = 0;
  float u = 0, v = 0;
};

// Goes through the world, view and projection transforms, unlike ScreenVertex, and carries a
// normal in place of colours.
struct SpriteVertex {
  static constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

  SpriteVertex() = default;
  SpriteVertex(const D3DXVECTOR3& position, const D3DXVECTOR3& normal, float u_, float v_)
      : x(position.x), y(position.y), z(position.z), nx(normal.x), ny(normal.y), nz(normal.z), u(u_), v(v_) {}

  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
};

// Direct3D finds each field by the order the FVF implies, so reordering or inserting members would
// break drawing; these checks stop the build instead.
static_assert(sizeof(ScreenVertex) == 32 && offsetof(ScreenVertex, diffuse) == 16 && offsetof(ScreenVertex, u) == 24);
static_assert(sizeof(SpriteVertex) == 32 && offsetof(SpriteVertex, nx) == 12 && offsetof(SpriteVertex, u) == 24);
// The sums are 4 + 64 + 128 + 256 = 452 and 2 + 16 + 256 = 274.
static_assert(ScreenVertex::FVF == 452 && SpriteVertex::FVF == 274);
