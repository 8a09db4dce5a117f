// Internal: the std140 layout of the fixed-function uniform blocks. Every
// member is a vec4 or a mat4, so the C++ layout is the std140 one. The GLSL
// declarations in the generators mirror these structs member by member.
#pragma once

#include "d3d9ffp/FixedFunction.h"

namespace qmffp::detail {

// What changes with every draw (the world matrices) is a block of its own,
// so a draw that moves an object uploads its matrices, not the whole state.
// This is its largest form; a stage declares only the TransformLayoutOf its
// key (64 bytes for one matrix without normals), and the filled bytes follow it.
struct VertexTransformBlock {
  float worldView[kMaxWorldMatrices][16];     // world_i * view, Direct3D layout (GLSL: M * v)
  float normalMatrix[kMaxWorldMatrices][16];  // inverse transpose of the 3x3 of worldView
};

struct VertexBlock {
  float projection[16];
  float texture[kMaxStages][16];
  struct Light {
    float diffuse[4], specular[4], ambient[4];
    float position[4];   // eye space
    float direction[4];  // eye space, unit length
    float params0[4];    // range, falloff, attenuation0, attenuation1
    float params1[4];    // attenuation2, cos(theta/2), cos(phi/2), 0
  } lights[kMaxLights];
  float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
  float materialPower[4];
  float globalAmbient[4];
  float fog[4];  // start, end, density, 1 when table fog uses w
  float clipPlanes[kMaxClipPlanes][4];  // eye space
  float point[4];       // size, min, max
  float pointScale[4];  // A, B, C
};

struct PixelBlock {
  float textureFactor[4];
  float constant[kMaxStages][4];
  float bumpEnvMat[kMaxStages][4];  // 00, 01, 10, 11
  float bumpEnvL[kMaxStages][4];    // scale, offset
};

}  // namespace qmffp::detail
