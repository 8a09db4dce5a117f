/*
 * Checks the frustum code on inputs small enough to work out by hand. Two tests need no device:
 * one reads the planes of an identity matrix, the other the offsets an FVF code gives. For
 * clipping, V and Mesh build vertex and index buffers through the two buffer managers,
 * FrustumClipping cuts the triangles, and its output buffers are read back. The managers are
 * singletons, so that test deletes them while its device still exists.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Graphics/BufferManager.h"
#include "Graphics/Frustum.h"
#include "Graphics/Vertices.h"
#include "GraphicsHarness.h"

TEST(Frustum, IdentityPlanes) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  D3DXPLANE p[6];
  ExtractFrustumPlanes(p, m);
  // A point is inside where a*x + b*y + c*z + d >= 0, in the order left, right, top, bottom, near,
  // far. The first row reads x >= -1. Depth runs from 0 to 1, so the near plane has d = 0.
  const float expected[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[i].a, expected[i][0]) << i;
    EXPECT_EQ(p[i].b, expected[i][1]) << i;
    EXPECT_EQ(p[i].c, expected[i][2]) << i;
    EXPECT_EQ(p[i].d, expected[i][3]) << i;
  }
}

TEST(Frustum, VertexLayouts) {
  struct Case {
    DWORD fvf;
    FVFVertexLayout expected;
  } cases[] = {
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, {1, 12, 1, 24, 1, 28}},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_SPECULAR | D3DFVF_TEX2, {1, 12, 0, 24, 2, 28}},
  };
  for (const auto& c : cases) {
    FVFVertexLayout l;
    GetFVFVertexLayout(l, c.fvf);
    EXPECT_EQ(std::memcmp(&l, &c.expected, sizeof(l)), 0) << c.fvf;
  }
  EXPECT_EQ(D3DXGetFVFVertexSize(ScreenVertex::FVF), sizeof(ScreenVertex));
  EXPECT_EQ(D3DXGetFVFVertexSize(SpriteVertex::FVF), sizeof(SpriteVertex));
  ScreenVertex v(D3DXVECTOR3(1, 2, 0.7f), 0xFF00FF00, 0, 0.5f, 0.25f);
  EXPECT_EQ(v.rhw, 1.0f);
}

namespace {

struct Clipped {
  std::shared_ptr<ManagedVertexBuffer> vb;
  std::shared_ptr<ManagedIndexBuffer> ib;
};

// Triangles given as xyz corners, with a normal and one texture pair.
Clipped Mesh(const std::vector<SpriteVertex>& vertices) {
  Clipped m;
  VertexBufferManager::GetInstance().CreateManagedBuffer(m.vb, (UINT)(vertices.size() * sizeof(SpriteVertex)),
                                                         SpriteVertex::FVF, 0, D3DPOOL_SYSTEMMEM, true, "Test");
  std::memcpy(m.vb->GetData(true), vertices.data(), vertices.size() * sizeof(SpriteVertex));
  IndexBufferManager::GetInstance().CreateManagedBuffer(m.ib, (UINT)(vertices.size() * 2), D3DFMT_INDEX16, 0,
                                                        D3DPOOL_SYSTEMMEM, true, "Test");
  auto* idx = static_cast<uint16_t*>(m.ib->GetData(true));
  // The indices just count up, so each run of three vertices is one triangle.
  for (size_t i = 0; i < vertices.size(); ++i) idx[i] = (uint16_t)i;
  return m;
}

// z = 0.5 lies between the near plane at 0 and the far plane at 1, so only x and y decide what is
// cut.
SpriteVertex V(float x, float y, float u) {
  return SpriteVertex(D3DXVECTOR3(x, y, 0.5f), D3DXVECTOR3(0, 0, -1), u, 0);
}

}  // namespace

TEST(Frustum, ClippingCutsAtThePlanesAndStaysWithinItsBuffers) {
  qmgfxtest::Harness h;
  ASSERT_TRUE(h.ok());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  {
    // Crossing the right plane x = 1: the kept part is a quad, two triangles.
    Clipped m = Mesh({V(0, 0, 0), V(2, 0, 1), V(0, 0.5f, 0), V(-0.5f, -0.5f, 0), V(0.5f, -0.5f, 0),
                      V(0, 0.5f, 0)});
    FrustumClipping clip(m.vb, m.ib);
    clip.ClipWithMatrix(identity);
    EXPECT_EQ(clip.GetTriangleCount(), 3u);  // one inside, two from the cut one
    // Six input corners plus the two where the cut triangle meets x = 1. The new ones come last,
    // hence index 6 below; its edge from x = 0 to x = 2 is cut halfway, which gives u = 0.5.
    EXPECT_EQ(clip.GetVertexCount(), 8u);
    EXPECT_FALSE(clip.WasTruncated());
    const auto* out = static_cast<const SpriteVertex*>(clip.GetVertexBuffer()->GetData(false));
    EXPECT_FLOAT_EQ(out[6].x, 1.0f);
    EXPECT_FLOAT_EQ(out[6].u, 0.5f);  // texture coordinates interpolated with the position
    EXPECT_FLOAT_EQ(out[6].nz, -1.0f);
    const auto* idx = static_cast<const uint16_t*>(clip.GetIndexBuffer()->GetData(false));
    for (UINT i = 0; i < clip.GetTriangleCount() * 3; ++i) EXPECT_LT(idx[i], clip.GetVertexCount());
  }
  {
    // A triangle larger than the frustum on every side needs more corners
    // than 1.5 times the part holds: what does not fit is left out.
    Clipped m = Mesh({V(-10, -10, 0), V(30, -10, 0), V(-10, 30, 0)});
    FrustumClipping clip(m.vb, m.ib);
    clip.ClipWithMatrix(identity);
    EXPECT_TRUE(clip.WasTruncated());
    // Three corners times 1.5 is 4.5, so 4 fit, and 4 indices hold one whole triangle.
    EXPECT_LE(clip.GetVertexCount(), 4u);
    EXPECT_LE(clip.GetTriangleCount() * 3, 4u);
  }
  VertexBufferManager::DeleteInstance();
  IndexBufferManager::DeleteInstance();
}
