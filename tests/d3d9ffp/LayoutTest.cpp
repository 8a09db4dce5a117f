// The generator's structs and values match the Direct3D 9 ones the device
// copies from.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstddef>
#include <vector>

#include "d3d9ffp/FFKeys.h"
#include "d3d9ffp/FixedFunction.h"

using namespace qmffp;

// Equal sizes alone would miss two fields that swapped places, so the offsets pin the members as
// well. A mismatch stops the build instead of giving wrong lighting at run time.
static_assert(sizeof(FFMatrix) == sizeof(D3DMATRIX));
static_assert(sizeof(FFLight) == sizeof(D3DLIGHT9));
static_assert(offsetof(FFLight, diffuse) == offsetof(D3DLIGHT9, Diffuse));
static_assert(offsetof(FFLight, position) == offsetof(D3DLIGHT9, Position));
static_assert(offsetof(FFLight, direction) == offsetof(D3DLIGHT9, Direction));
static_assert(offsetof(FFLight, range) == offsetof(D3DLIGHT9, Range));
static_assert(offsetof(FFLight, attenuation0) == offsetof(D3DLIGHT9, Attenuation0));
static_assert(offsetof(FFLight, phi) == offsetof(D3DLIGHT9, Phi));
static_assert(sizeof(FFMaterial) == sizeof(D3DMATERIAL9));
static_assert(offsetof(FFMaterial, emissive) == offsetof(D3DMATERIAL9, Emissive));
static_assert(offsetof(FFMaterial, power) == offsetof(D3DMATERIAL9, Power));

TEST(d3d9ffpLayout, ValuesAreTheDirect3DOnes) {
  using namespace qmffp::detail;
  EXPECT_EQ(kTopDisable, D3DTOP_DISABLE);
  EXPECT_EQ(kTopModulateInvColorAddAlpha, D3DTOP_MODULATEINVCOLOR_ADDALPHA);
  EXPECT_EQ(kTopBumpEnvMap, D3DTOP_BUMPENVMAP);
  EXPECT_EQ(kTopDotProduct3, D3DTOP_DOTPRODUCT3);
  EXPECT_EQ(kTopLerp, D3DTOP_LERP);
  EXPECT_EQ(kTaTemp, static_cast<uint32_t>(D3DTA_TEMP));
  EXPECT_EQ(kTaConstant, static_cast<uint32_t>(D3DTA_CONSTANT));
  EXPECT_EQ(kTaComplement, static_cast<uint32_t>(D3DTA_COMPLEMENT));
  EXPECT_EQ(kTaAlphaReplicate, static_cast<uint32_t>(D3DTA_ALPHAREPLICATE));
  // The kTci constants are kept without their shift: D3DTSS_TCI_SPHEREMAP is 0x40000, so
  // kTciSphereMap is 4. The low 16 bits of the state hold the index of the coordinate set.
  EXPECT_EQ(kTciSphereMap << 16, static_cast<uint32_t>(D3DTSS_TCI_SPHEREMAP));
  EXPECT_EQ(kTciCameraSpaceReflectionVector << 16, static_cast<uint32_t>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
  EXPECT_EQ(kTtffProjected, static_cast<uint32_t>(D3DTTFF_PROJECTED));
  EXPECT_EQ(kFogLinear, static_cast<uint32_t>(D3DFOG_LINEAR));
  EXPECT_EQ(kMcsColor2, static_cast<uint32_t>(D3DMCS_COLOR2));
  EXPECT_EQ(kShadeFlat, static_cast<uint32_t>(D3DSHADE_FLAT));
  EXPECT_EQ(kCmpNever, D3DCMP_NEVER);
  EXPECT_EQ(kCmpGreaterEqual, D3DCMP_GREATEREQUAL);
  EXPECT_EQ(kCmpAlways, D3DCMP_ALWAYS);
}

TEST(d3d9ffpLayout, OnlyTheTransformBlockHoldsTheWorld) {
  // The device uploads just the transform block when only a world matrix
  // changed; that is sound only while nothing else derives from the world.
  FFVertexState a;
  // A normal, a light, blending and a clip plane are turned on because these are the features most
  // likely to draw the world matrix into the vertex block.
  a.layout.normal = true;
  a.vertexBlend = 1;
  a.lightEnabled[0] = true;
  a.clipPlaneEnable = 1;
  FFVertexState b = a;
  // Both matrices of the blend change, so a dependence on either one shows up.
  b.world[0].m[3][0] = 5;
  b.world[1].m[0][0] = 2;
  std::vector<uint8_t> va, vb, ta, tb;
  FillVertexBlock(a, va);
  FillVertexBlock(b, vb);
  EXPECT_EQ(va, vb);
  EXPECT_EQ(MakeKey(a), MakeKey(b));
  FillVertexTransformBlock(a, ta);
  FillVertexTransformBlock(b, tb);
  // Proves that the change reached the transform block; without this the equal vertex blocks could
  // just mean that the world was ignored.
  EXPECT_NE(ta, tb);
}
