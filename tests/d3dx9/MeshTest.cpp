/*
 * Exercises the D3DX mesh helpers that need no device: vertex sizes derived from FVF codes, face
 * and vertex reordering of an index list, and the reference-counted byte buffer. The reordering
 * test feeds one result into the next call, because vertex order is worked out from indices
 * already arranged by the new face order. The remaining tests pin down error codes and reference
 * counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "d3dx9.h"

namespace {

TEST(D3dxMesh, FvfVertexSizes) {
  struct Case {
    DWORD fvf;
    // Expected bytes are the sum of the parts: XYZB4 is 12 for the position plus 4 x 4 for the
    // betas, giving 28.
    UINT size;
  } cases[] = {
      {452, 32},  // XYZRHW | DIFFUSE | SPECULAR | TEX1
      {274, 32},  // XYZ | NORMAL | TEX1
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
      {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 28 + 12 + 8},
      {D3DFVF_XYZ | D3DFVF_PSIZE, 16},
      {D3DFVF_XYZW | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 16 + 12 + 4},
      {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 12 + 16},
      {D3DFVF_XYZB5, 32},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

bool IsPermutation(const std::vector<DWORD>& v) {
  std::vector<DWORD> s = v;
  std::sort(s.begin(), s.end());
  // Once sorted, {0, 2, 2} fails at i = 1, so one pass catches duplicates, gaps and values past
  // the end; an empty list passes.
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != i) return false;
  return true;
}

TEST(D3dxMesh, FaceAndVertexOrdersArePermutations) {
  // A 3 x 3 grid of quads (16 vertices, 18 triangles) plus one unused vertex.
  std::vector<WORD> idx;
  for (WORD y = 0; y < 3; ++y)
    for (WORD x = 0; x < 3; ++x) {
      WORD a = (WORD)(y * 4 + x), b = (WORD)(a + 1), c = (WORD)(a + 4), d = (WORD)(a + 5);
      idx.insert(idx.end(), {a, b, c, b, d, c});
    }
  const UINT faces = 18, vertices = 17;
  std::vector<DWORD> faceRemap(faces), vertexRemap(vertices);
  ASSERT_EQ(D3DXOptimizeFaces(idx.data(), faces, vertices, FALSE, faceRemap.data()), D3D_OK);
  EXPECT_TRUE(IsPermutation(faceRemap));

  std::vector<WORD> ordered;
  // faceRemap[new] names an old face, whereas vertexRemap[old] below names a new vertex.
  for (DWORD f : faceRemap) ordered.insert(ordered.end(), idx.begin() + f * 3, idx.begin() + f * 3 + 3);
  ASSERT_EQ(D3DXOptimizeVertices(ordered.data(), faces, vertices, FALSE, vertexRemap.data()), D3D_OK);
  EXPECT_TRUE(IsPermutation(vertexRemap));
  // New positions follow first use; the unused vertex goes last.
  EXPECT_EQ(vertexRemap[ordered[0]], 0u);
  EXPECT_EQ(vertexRemap[16], 16u);
  std::vector<DWORD> seen;
  for (WORD v : ordered)
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(vertexRemap[seen[i]], i);
}

TEST(D3dxMesh, IndexOutOfRangeFails) {
  // Index 9 is past the 4 vertices both calls are told about.
  std::vector<WORD> idx = {0, 1, 2, 2, 1, 9};
  std::vector<DWORD> remap(4);
  EXPECT_EQ(D3DXOptimizeFaces(idx.data(), 2, 4, FALSE, remap.data()), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXOptimizeVertices(idx.data(), 2, 4, FALSE, remap.data()), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXOptimizeFaces(nullptr, 2, 4, FALSE, remap.data()), D3DERR_INVALIDCALL);
}

TEST(D3dxCore, BufferHoldsZeroedBytesAndCountsReferences) {
  LPD3DXBUFFER buf = nullptr;
  ASSERT_EQ(D3DXCreateBuffer(12, &buf), D3D_OK);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->GetBufferSize(), 12u);
  const unsigned char* p = static_cast<const unsigned char*>(buf->GetBufferPointer());
  EXPECT_TRUE(std::all_of(p, p + 12, [](unsigned char c) { return c == 0; }));
  void* same = nullptr;
  ASSERT_EQ(buf->QueryInterface(IID_ID3DXBuffer, &same), S_OK);
  EXPECT_EQ(same, buf);
  // QueryInterface added a second reference, so it takes two releases to reach zero.
  EXPECT_EQ(buf->Release(), 1u);
  EXPECT_EQ(buf->Release(), 0u);
}

}  // namespace
