// Generated GLSL of the fixed-function vertex stage: transform, lighting,
// texture-coordinate generation and transforms, vertex fog, point size and
// user clip planes. Only what the key enables is emitted.
#include <string>

#include "d3d9ffp/FFBlocks.h"
#include "d3d9ffp/FFKeys.h"

namespace qmffp {

using namespace detail;

namespace {

std::string N(int i) { return std::to_string(i); }

const char* kVertexBlock = R"(struct FFLight {
  vec4 diffuse, specular, ambient;
  vec4 position;   // eye space
  vec4 direction;  // eye space, unit length
  vec4 params0;    // range, falloff, attenuation0, attenuation1
  vec4 params1;    // attenuation2, cos(theta/2), cos(phi/2)
};
layout(std140, binding = 1) uniform QmFFVertex {
  mat4 ff_Projection;
  mat4 ff_Texture[8];
  FFLight ff_Lights[8];
  vec4 ff_MatDiffuse, ff_MatAmbient, ff_MatSpecular, ff_MatEmissive;
  vec4 ff_MatPower;
  vec4 ff_GlobalAmbient;
  vec4 ff_Fog;  // start, end, density, 1 = table fog on w
  vec4 ff_ClipPlanes[6];
  vec4 ff_Point;       // size, min, max
  vec4 ff_PointScale;  // A, B, C
};
)";

// Colour source of a material term: vertex colour or the material's own.
std::string Source(uint8_t src, const char* material) {
  if (src == kMcsColor1) return "qm_aColor0";
  if (src == kMcsColor2) return "qm_aColor1";
  return material;
}

void EmitLighting(const VertexKeyData& d, std::string& g) {
  g += "  vec3 N = eyeNormal;\n";
  if (d.normalize) g += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
  g += "  vec3 V = eyePos.xyz / eyePos.w;\n";
  g += "  vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
  for (int i = 0; i < d.lightCount; ++i) {
    std::string L = "ff_Lights[" + N(i) + "]";
    g += "  {\n";
    if (d.lightType[i] == kLightDirectional) {
      g += "    vec3 L = -" + L + ".direction.xyz;\n    float att = 1.0;\n";
    } else {
      g += "    vec3 toLight = " + L + ".position.xyz - V;\n";
      g += "    float dist = length(toLight);\n";
      g += "    vec3 L = dist > 0.0 ? toLight / dist : vec3(0.0, 0.0, -1.0);\n";
      g += "    float denom = " + L + ".params0.z + " + L + ".params0.w * dist + " + L + ".params1.x * dist * dist;\n";
      g += "    float att = dist > " + L + ".params0.x ? 0.0 : (denom > 0.0 ? 1.0 / denom : 1.0);\n";
      if (d.lightType[i] == kLightSpot) {
        g += "    float rho = dot(" + L + ".direction.xyz, -L);\n";
        g += "    float cosTheta = " + L + ".params1.y, cosPhi = " + L + ".params1.z;\n";
        g += "    float spot = rho > cosTheta ? 1.0 : (rho <= cosPhi ? 0.0 :\n";
        g += "        pow(clamp((rho - cosPhi) / max(cosTheta - cosPhi, 1e-6), 0.0, 1.0), " + L + ".params0.y));\n";
        g += "    att *= spot;\n";
      }
    }
    g += "    float NdotL = max(dot(N, L), 0.0);\n";
    g += "    ambientSum += " + L + ".ambient.rgb * att;\n";
    g += "    diffuseSum += " + L + ".diffuse.rgb * NdotL * att;\n";
    if (d.specularLighting) {
      g += "    if (NdotL > 0.0) {\n";
      if (d.localViewer)
        g += "      vec3 H = normalize(normalize(-V) + L);\n";
      else
        // The viewer at infinity: eye space looks down +z, so the direction
        // to the viewer is -z (a head-on light then gives H = N).
        g += "      vec3 H = normalize(vec3(0.0, 0.0, -1.0) + L);\n";
      g += "      float NdotH = max(dot(N, H), 0.0);\n";
      g += "      specularSum += " + L + ".specular.rgb * (NdotH > 0.0 ? pow(NdotH, ff_MatPower.x) : 0.0) * att;\n";
      g += "    }\n";
    }
    g += "  }\n";
  }
  const std::string cd = Source(d.diffuseSrc, "ff_MatDiffuse");
  const std::string ca = Source(d.ambientSrc, "ff_MatAmbient");
  const std::string ce = Source(d.emissiveSrc, "ff_MatEmissive");
  const std::string cs = Source(d.specularSrc, "ff_MatSpecular");
  g += "  vec4 outDiffuse = vec4(" + ce + ".rgb + " + ca + ".rgb * (ff_GlobalAmbient.rgb + ambientSum) + " + cd +
       ".rgb * diffuseSum, " + cd + ".a);\n";
  if (d.specularLighting) {
    g += "  vec4 outSpecular = vec4(" + cs + ".rgb * specularSum, " + cs + ".a);\n";
  } else {
    // Without SPECULARENABLE no highlight is computed and the vertex's own
    // specular colour passes, as when lighting is off.
    g += "  vec4 outSpecular = " + std::string(d.specular ? "qm_aColor1" : "vec4(0.0)") + ";\n";
  }
}

// Only the sets with an attribute slot can be read (TEXCOORD6 and 7 have
// none within GL's 16): the others read as absent.
bool SetReadable(const VertexKeyData& d, int set) { return set < d.texCoordCount && set < qmgl::kAttrTexCoordSets; }

// Texture coordinates of one stage, before the transform: a 4-vector padded
// the way the transform expects it.
std::string CoordSource(const VertexKeyData& d, int stage) {
  const int mode = d.tciMode[stage];
  if (mode == kTciCameraSpaceNormal) return "vec4(eyeNormalUnit, 1.0)";
  if (mode == kTciCameraSpacePosition) return "vec4(eyePos.xyz / eyePos.w, 1.0)";
  if (mode == kTciCameraSpaceReflectionVector) return "vec4(reflection, 1.0)";
  if (mode == kTciSphereMap) return "sphereMap";
  const int set = d.tciIndex[stage];
  if (!SetReadable(d, set)) return "vec4(0.0, 0.0, 0.0, 1.0)";
  const std::string a = "qm_aTexCoord" + N(set);
  if (d.ttffCount[stage] == 0) return a;
  // Transformed coordinates are padded with 1 after the last element and 0
  // beyond, so a 2D set is (u, v, 1, 0): row 3 of the matrix translates it.
  switch (d.texCoordSize[set]) {
    case 1: return "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
    case 2: return "vec4(" + a + ".xy, 1.0, 0.0)";
    case 3: return "vec4(" + a + ".xyz, 1.0)";
    default: return a;
  }
}

void EmitDeclarations(const VertexKeyData& d, std::string& g) {
  g += "// fixed-function vertex stage\n";
  g += "layout(location = 0) in vec4 qm_aPosition;\n";
  if (d.blendMatrices > 1 && d.blendWeightAttrs > 0) g += "layout(location = 1) in vec4 qm_aBlendWeight;\n";
  if (d.normal) g += "layout(location = 3) in vec3 qm_aNormal;\n";
  if (d.pointSizeAttr) g += "layout(location = 4) in float qm_aPSize;\n";
  if (d.diffuse) g += "layout(location = 5) in vec4 qm_aColor0;\n";
  if (d.specular) g += "layout(location = 6) in vec4 qm_aColor1;\n";
  for (int i = 0; i < d.texCoordCount; ++i)
    if (SetReadable(d, i)) g += "layout(location = " + N(qmgl::kAttrTexCoord0 + i) + ") in vec4 qm_aTexCoord" + N(i) + ";\n";
  g += "layout(location = 0) out vec4 qm_Color0;\n";
  g += "layout(location = 1) out vec4 qm_Color1;\n";
  for (int i = 0; i < kMaxStages; ++i)
    g += "layout(location = " + N(qmgl::kVarTexCoord0 + i) + ") out vec4 qm_TexCoord" + N(i) + ";\n";
  g += "layout(location = 12) out vec4 qm_Fog;\n";
  g += kVertexBlock;
  // The transform block holds only what this stage reads (see TransformLayoutOf).
  const TransformLayout t = TransformLayoutOf(d);
  g += "layout(std140, binding = 9) uniform QmFFTransform {\n  mat4 ff_WorldView[" + N(t.matrices) + "];\n";
  if (t.normals) g += "  mat4 ff_NormalMatrix[" + N(t.matrices) + "];\n";
  g += "};\n";
}

// Pixels to clip space through the viewport; w = 1/rhw keeps the
// interpolation perspective-correct.
void EmitPretransformedPosition(std::string& g) {
  g += "  vec4 p = qm_aPosition;\n";
  g += "  float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n";
  g += "  vec2 ndc = vec2((p.x - qm_Viewport.x) / qm_Viewport.z * 2.0 - 1.0,\n";
  g += "                  1.0 - (p.y - qm_Viewport.y) / qm_Viewport.w * 2.0);\n";
  g += "  qm_Position = vec4(ndc * w, p.z * w, w);\n";
  g += "  vec4 eyePos = vec4(p.xyz, 1.0);\n";
  g += "  vec3 eyeNormal = vec3(0.0);\n";
}

// Non-indexed blending: n-1 weights from the vertex, the last makes the sum 1.
void EmitBlendedTransform(const VertexKeyData& d, std::string& g) {
  const int m = d.blendMatrices;
  g += "  float bw[4];\n  float bsum = 0.0;\n";
  for (int i = 0; i < m - 1; ++i) {
    if (i < d.blendWeightAttrs)
      g += "  bw[" + N(i) + "] = qm_aBlendWeight[" + N(i) + "];\n";
    else
      g += "  bw[" + N(i) + "] = 0.0;\n";
    g += "  bsum += bw[" + N(i) + "];\n";
  }
  g += "  bw[" + N(m - 1) + "] = 1.0 - bsum;\n";
  g += "  vec4 eyePos = vec4(0.0);\n  vec3 eyeNormal = vec3(0.0);\n";
  g += "  for (int i = 0; i < " + N(m) + "; ++i) {\n";
  g += "    eyePos += bw[i] * (ff_WorldView[i] * pos);\n";
  if (TransformLayoutOf(d).normals) g += "    eyeNormal += bw[i] * (mat3(ff_NormalMatrix[i]) * nrm);\n";
  g += "  }\n";
}

// The position in clip space, and eyePos and eyeNormal for the later steps.
void EmitPosition(const VertexKeyData& d, std::string& g) {
  if (d.positionT) {
    EmitPretransformedPosition(g);
    return;
  }
  g += "  vec4 pos = qm_aPosition;\n";
  g += "  vec3 nrm = " + std::string(d.normal ? "qm_aNormal" : "vec3(0.0)") + ";\n";
  if (d.blendMatrices > 1) {
    EmitBlendedTransform(d, g);
  } else {
    g += "  vec4 eyePos = ff_WorldView[0] * pos;\n";
    g += TransformLayoutOf(d).normals ? "  vec3 eyeNormal = mat3(ff_NormalMatrix[0]) * nrm;\n"
                                      : "  vec3 eyeNormal = vec3(0.0);\n";
  }
  g += "  qm_Position = ff_Projection * eyePos;\n";
}

void EmitColors(const VertexKeyData& d, std::string& g) {
  if (d.lighting) {
    EmitLighting(d, g);
  } else {
    g += "  vec4 outDiffuse = " + std::string(d.diffuse ? "qm_aColor0" : "vec4(1.0)") + ";\n";
    g += "  vec4 outSpecular = " + std::string(d.specular ? "qm_aColor1" : "vec4(0.0)") + ";\n";
  }
  g += "  qm_Color0 = clamp(outDiffuse, 0.0, 1.0);\n";
  g += "  qm_Color1 = clamp(outSpecular, 0.0, 1.0);\n";
}

// What the generated coordinates need: the unit normal, the reflection
// vector and the sphere-map coordinates, each only when a stage reads it.
void EmitCoordGeneration(const VertexKeyData& d, std::string& g) {
  bool needUnitNormal = false, needReflection = false, needSphere = false;
  for (int i = 0; i < kMaxStages; ++i) {
    if (d.tciMode[i] == kTciCameraSpaceNormal) needUnitNormal = true;
    if (d.tciMode[i] == kTciCameraSpaceReflectionVector) needReflection = true;
    if (d.tciMode[i] == kTciSphereMap) needSphere = needReflection = true;
  }
  if (needUnitNormal || needReflection) {
    g += "  vec3 eyeNormalUnit = dot(eyeNormal, eyeNormal) > 0.0 ? normalize(eyeNormal) : vec3(0.0);\n";
  }
  if (needReflection) {
    // Eye space looks down +z; the non-local viewer sees along +z everywhere.
    if (d.localViewer)
      g += "  vec3 incident = length(eyePos.xyz) > 0.0 ? normalize(eyePos.xyz) : vec3(0.0, 0.0, 1.0);\n";
    else
      g += "  vec3 incident = vec3(0.0, 0.0, 1.0);\n";
    g += "  vec3 reflection = reflect(incident, eyeNormalUnit);\n";
  }
  if (needSphere) {
    g += "  float sm = 2.0 * length(vec3(reflection.xy, reflection.z - 1.0));\n";
    g += "  vec4 sphereMap = sm > 0.0 ? vec4(reflection.x / sm + 0.5, -reflection.y / sm + 0.5, 0.0, 1.0)\n";
    g += "                            : vec4(0.5, 0.5, 0.0, 1.0);\n";
  }
}

// Components a stage's coordinates have before any transform: the set's
// size, three for the camera-space generators, two for the sphere map.
int SuppliedComponents(const VertexKeyData& d, int stage) {
  switch (d.tciMode[stage]) {
    case kTciCameraSpaceNormal: case kTciCameraSpacePosition: case kTciCameraSpaceReflectionVector: return 3;
    case kTciSphereMap: return 2;
    default: return SetReadable(d, d.tciIndex[stage]) ? d.texCoordSize[d.tciIndex[stage]] : 4;
  }
}

void EmitTexCoords(const VertexKeyData& d, std::string& g) {
  EmitCoordGeneration(d, g);
  for (int i = 0; i < kMaxStages; ++i) {
    std::string out = "qm_TexCoord" + N(i);
    std::string src = CoordSource(d, i);
    const int count = d.ttffCount[i];
    if (count == 0) {
      g += "  " + out + " = " + src + ";\n";
    } else {
      g += "  " + out + " = ff_Texture[" + N(i) + "] * " + src + ";\n";
      // COUNTn passes n elements on; the others read as 0.
      static const char* kKeep[] = {"", "x", "xy", "xyz", "xyzw"};
      if (count < 4) {
        g += "  " + out + " = vec4(" + out + "." + kKeep[count];
        for (int c = count; c < 4; ++c) g += ", 0.0";
        g += ");\n";
      }
    }
    // PROJECTED without a usable count divides by the last component there
    // is: the pixel stage divides by w, so w takes it.
    const int supplied = SuppliedComponents(d, i);
    if ((d.projectLast & (1u << i)) && supplied >= 1 && supplied < 4)
      g += "  " + out + ".w = " + out + "." + "xyz"[supplied - 1] + ";\n";
  }
}

void EmitFog(const VertexKeyData& d, std::string& g) {
  if (d.tableFog) {
    g += "  qm_Fog = vec4(ff_Fog.w != 0.0 ? qm_Position.w : qm_Position.z / qm_Position.w, 0.0, 0.0, 1.0);\n";
  } else if (d.vertexFog != kFogNone) {
    if (d.rangeFog)
      g += "  float fogDist = length(eyePos.xyz / eyePos.w);\n";
    else
      g += "  float fogDist = abs(eyePos.z / eyePos.w);\n";
    switch (d.vertexFog) {
      case kFogLinear:
        g += "  float fogRange = ff_Fog.y - ff_Fog.x;\n";
        // start = end fogs everything, as Direct3D does.
        g += "  float fogF = fogRange != 0.0 ? (ff_Fog.y - fogDist) / fogRange : 0.0;\n";
        break;
      case kFogExp:
        g += "  float fogF = exp(-ff_Fog.z * fogDist);\n";
        break;
      default:
        g += "  float fogF = exp(-(ff_Fog.z * fogDist) * (ff_Fog.z * fogDist));\n";
        break;
    }
    g += "  qm_Fog = vec4(clamp(fogF, 0.0, 1.0), 0.0, 0.0, 1.0);\n";
  } else if (d.fogOn && d.specular) {
    // Neither mode computes fog: the vertex brings its factor in the
    // specular alpha.
    g += "  qm_Fog = vec4(clamp(qm_aColor1.a, 0.0, 1.0), 0.0, 0.0, 1.0);\n";
  } else {
    g += "  qm_Fog = vec4(1.0, 0.0, 0.0, 1.0);\n";
  }
}

void EmitPointSize(const VertexKeyData& d, std::string& g) {
  if (!d.pointList) return;
  g += "  float psize = " + std::string(d.pointSizeAttr ? "qm_aPSize" : "ff_Point.x") + ";\n";
  if (d.pointScale) {
    g += "  float De = length(eyePos.xyz / eyePos.w);\n";
    g += "  float pden = ff_PointScale.x + ff_PointScale.y * De + ff_PointScale.z * De * De;\n";
    g += "  psize = pden > 0.0 ? qm_Viewport.w * psize * sqrt(1.0 / pden) : psize;\n";
  }
  g += "  gl_PointSize = clamp(psize, ff_Point.y, max(ff_Point.y, ff_Point.z));\n";
}

// User clip planes, in eye space.
void EmitClipPlanes(const VertexKeyData& d, std::string& g) {
  for (int i = 0; i < kMaxClipPlanes; ++i)
    if (d.clipMask & (1u << i)) g += "  gl_ClipDistance[" + N(i) + "] = dot(ff_ClipPlanes[" + N(i) + "], eyePos);\n";
}

}  // namespace

qmgl::StageSource GenerateVertexStage(const FFVertexKey& key) {
  const VertexKeyData d = Decode(key);
  std::string g;
  g.reserve(8192);
  EmitDeclarations(d, g);
  g += "void qm_stage() {\n";
  EmitPosition(d, g);
  EmitColors(d, g);
  EmitTexCoords(d, g);
  EmitFog(d, g);
  EmitPointSize(d, g);
  EmitClipPlanes(d, g);
  g += "}\n";

  qmgl::StageSource s;
  s.glsl = std::move(g);
  return s;
}

}  // namespace qmffp
