// Generated GLSL of the fixed-function pixel stage: the texture-stage
// cascade (colour and alpha operations on their arguments), then the
// specular add.
#include <string>

#include "d3d9ffp/FFBlocks.h"
#include "d3d9ffp/FFKeys.h"

namespace qmffp {

using namespace detail;

namespace {

std::string N(int i) { return std::to_string(i); }

const char* kPixelBlock = R"(layout(std140, binding = 2) uniform QmFFPixel {
  vec4 ff_TFactor;
  vec4 ff_Constant[8];
  vec4 ff_BumpEnvMat[8];  // 00, 01, 10, 11
  vec4 ff_BumpEnvL[8];    // scale, offset
};
)";

// An argument as a vec4 expression, with its modifiers.
std::string Arg(uint8_t arg, int stage, bool forAlpha) {
  std::string v;
  switch (arg & kTaSelectMask) {
    case kTaDiffuse: v = "diffuse"; break;
    case kTaTexture: v = "tex" + N(stage); break;
    case kTaTFactor: v = "ff_TFactor"; break;
    case kTaSpecular: v = "specular"; break;
    case kTaTemp: v = "temp"; break;
    case kTaConstant: v = "ff_Constant[" + N(stage) + "]"; break;
    default: v = "current"; break;
  }
  if ((arg & kTaAlphaReplicate) && !forAlpha) v = v + ".aaaa";
  if (arg & kTaComplement) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// The result of an operation on arguments a0/a1/a2 (vec4 names), for the
// colour (.rgb) or alpha (.a) part.
std::string Op(uint8_t op, int stage, bool alpha) {
  const std::string sw = alpha ? ".a" : ".rgb";
  const std::string a0 = "a0" + sw, a1 = "a1" + sw, a2 = "a2" + sw;
  const std::string one = alpha ? "1.0" : "vec3(1.0)";
  auto blend = [&](const std::string& f) { return a1 + " * " + f + " + " + a2 + " * (1.0 - " + f + ")"; };
  switch (op) {
    case kTopSelectArg1: return a1;
    case kTopSelectArg2: return a2;
    case kTopModulate: return a1 + " * " + a2;
    case kTopModulate2x: return a1 + " * " + a2 + " * 2.0";
    case kTopModulate4x: return a1 + " * " + a2 + " * 4.0";
    case kTopAdd: return a1 + " + " + a2;
    case kTopAddSigned: return a1 + " + " + a2 + " - 0.5";
    case kTopAddSigned2x: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case kTopSubtract: return a1 + " - " + a2;
    case kTopAddSmooth: return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    case kTopBlendDiffuseAlpha: return blend("diffuse.a");
    case kTopBlendTextureAlpha: return blend("tex" + N(stage) + ".a");
    case kTopBlendFactorAlpha: return blend("ff_TFactor.a");
    case kTopBlendCurrentAlpha: return blend("current.a");
    case kTopBlendTextureAlphaPM: return a1 + " + " + a2 + " * (1.0 - tex" + N(stage) + ".a)";
    case kTopPremodulate: return a1 + " * " + a2;
    case kTopModulateAlphaAddColor: return alpha ? a1 : "a1.rgb + a1.a * a2.rgb";
    case kTopModulateColorAddAlpha: return alpha ? a1 : "a1.rgb * a2.rgb + a1.a";
    case kTopModulateInvAlphaAddColor: return alpha ? a1 : "(1.0 - a1.a) * a2.rgb + a1.rgb";
    case kTopModulateInvColorAddAlpha: return alpha ? a1 : "(vec3(1.0) - a1.rgb) * a2.rgb + a1.a";
    case kTopDotProduct3: {
      std::string dp = "4.0 * dot(a1.rgb - vec3(0.5), a2.rgb - vec3(0.5))";
      return alpha ? dp : "vec3(" + dp + ")";
    }
    case kTopMultiplyAdd: return a0 + " + " + a1 + " * " + a2;
    case kTopLerp: return a0 + " * " + a1 + " + (" + one + " - " + a0 + ") * " + a2;
    default: return alpha ? "current.a" : "current.rgb";  // bump stages pass the colour on
  }
}

// Fog as the key has it, with no work when it is off. Table fog turns the
// interpolated depth into a factor per pixel; a shader vertex stage hands
// clip z and w apart (GlslStage.h), the fixed-function one w = 1.
void EmitFog(const PixelKeyData& d, std::string& g) {
  if (!d.fog) return;
  if (d.fog == kFogFromVertex) {
    g += "  float fogF = qm_Fog.x;\n";
  } else {
    g += "  float fogD = qm_Fog.w != 0.0 ? qm_Fog.x / qm_Fog.w : qm_Fog.x;\n";
    if (d.fog == kFogLinear) {
      // Start = end is a step at end.
      g += "  float fogR = qm_FogParams.y - qm_FogParams.x;\n";
      g += "  float fogF = fogR != 0.0 ? (qm_FogParams.y - fogD) / fogR : fogD < qm_FogParams.y ? 1.0 : 0.0;\n";
    } else if (d.fog == kFogExp) {
      g += "  float fogF = exp(-fogD * qm_FogParams.z);\n";
    } else {
      g += "  float fogF = exp(-(fogD * qm_FogParams.z) * (fogD * qm_FogParams.z));\n";
    }
  }
  g += "  qm_Color.rgb = mix(qm_FogColor.rgb, qm_Color.rgb, clamp(fogF, 0.0, 1.0));\n";
}

// The alpha test with its comparison fixed, on the value the 8-bit target
// will hold; none when it is off or passes everything.
void EmitAlphaTest(const PixelKeyData& d, std::string& g) {
  if (!d.alphaFunc) return;
  if (d.alphaFunc == kCmpNever) {
    g += "  discard;\n";
    return;
  }
  static const char* kCompare[] = {"", "", "<", "==", "<=", ">", "!=", ">="};
  g += "  float alphaA = floor(clamp(qm_Color.a, 0.0, 1.0) * 255.0 + 0.5);\n";
  g += "  float alphaR = floor(qm_AlphaTest.x * 255.0 + 0.5);\n";
  g += std::string("  if (!(alphaA ") + kCompare[d.alphaFunc] + " alphaR)) discard;\n";
}

}  // namespace

qmgl::StageSource GeneratePixelStage(const FFPixelKey& key) {
  const PixelKeyData d = Decode(key);
  qmgl::StageSource s;
  std::string g;
  g.reserve(8192);
  g += "// fixed-function pixel stage\n";
  const char* interp = d.flat ? "flat " : "";
  g += std::string("layout(location = 0) ") + interp + "in vec4 qm_Color0;\n";

  bool reads[kMaxStages] = {};
  for (int i = 0; i < d.stageCount; ++i) reads[i] = StageReadsTexture(d.stages[i]);
  // A bump-mapping stage perturbs the lookup of the stage after it, so that
  // stage samples even when its own operation does not read the texture.
  bool bumped[kMaxStages] = {};
  for (int i = 1; i < kMaxStages; ++i) {
    uint8_t prev = d.stages[i - 1].colorOp;
    if (i - 1 < d.stageCount && (prev == kTopBumpEnvMap || prev == kTopBumpEnvMapLuminance)) bumped[i] = true;
  }
  for (int i = 0; i < kMaxStages; ++i) {
    if (!reads[i] || d.stages[i].texture == 0) continue;
    const char* type = d.stages[i].texture == static_cast<uint8_t>(qmgl::SamplerKind::Cube)     ? "samplerCube"
                       : d.stages[i].texture == static_cast<uint8_t>(qmgl::SamplerKind::Volume) ? "sampler3D"
                                                                                               : "sampler2D";
    g += "layout(binding = " + N(i) + ") uniform " + type + " qm_Sampler" + N(i) + ";\n";
    if (!d.pointSprite) g += "layout(location = " + N(qmgl::kVarTexCoord0 + i) + ") in vec4 qm_TexCoord" + N(i) + ";\n";
    s.samplersUsed |= 1u << i;
  }
  g += kPixelBlock;

  // The body first: the specular input is declared only when it is read,
  // so that the vertex stage's specular is not interpolated for nothing.
  const std::string declarations = std::move(g);
  g.clear();
  g += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
  g += "  vec4 a0, a1, a2;\n";
  for (int i = 0; i < d.stageCount; ++i) {
    const PixelStageKey& k = d.stages[i];
    const std::string t = "tex" + N(i);
    g += "  // stage " + N(i) + "\n";
    if (!reads[i]) {
      g += "  vec4 " + t + " = vec4(1.0);\n";
    } else if (k.texture == 0) {
      g += "  vec4 " + t + " = vec4(1.0);  // no texture bound\n";
    } else {
      const bool is2D = k.texture == static_cast<uint8_t>(qmgl::SamplerKind::Tex2D);
      g += "  vec4 tc" + N(i) + " = " + (d.pointSprite ? std::string("vec4(gl_PointCoord, 0.0, 1.0)") : "qm_TexCoord" + N(i)) + ";\n";
      if (k.projected >= 2) {
        const char* last = k.projected == 2 ? "y" : k.projected == 3 ? "z" : "w";
        g += "  if (tc" + N(i) + "." + last + " != 0.0) tc" + N(i) + " /= tc" + N(i) + "." + last + ";\n";
      }
      if (bumped[i] && is2D) {
        const std::string b = N(i - 1);
        g += "  tc" + N(i) + ".xy += vec2(ff_BumpEnvMat[" + b + "].x * tex" + b + ".r + ff_BumpEnvMat[" + b + "].z * tex" + b +
             ".g,\n                   ff_BumpEnvMat[" + b + "].y * tex" + b + ".r + ff_BumpEnvMat[" + b + "].w * tex" + b + ".g);\n";
      }
      const char* coords = is2D ? ".xy" : ".xyz";
      g += "  vec4 " + t + " = texture(qm_Sampler" + N(i) + ", tc" + N(i) + coords + ");\n";
      if (bumped[i] && d.stages[i - 1].colorOp == kTopBumpEnvMapLuminance) {
        const std::string b = N(i - 1);
        g += "  " + t + ".rgb *= clamp(tex" + b + ".b * ff_BumpEnvL[" + b + "].x + ff_BumpEnvL[" + b + "].y, 0.0, 1.0);\n";
      }
    }
    // A bump stage only perturbs the next lookup: its alpha half does
    // nothing and it writes no register, so CURRENT and TEMP pass as they are.
    if (k.colorOp == kTopBumpEnvMap || k.colorOp == kTopBumpEnvMapLuminance) continue;
    g += "  {\n";
    for (int slot = 0; slot < 3; ++slot)
      if (UsesArg(k.colorOp, slot)) g += "    a" + N(slot) + " = " + Arg(k.colorArg[slot], i, false) + ";\n";
    g += "    vec3 c = " + Op(k.colorOp, i, false) + ";\n";
    if (k.colorOp == kTopDotProduct3) {
      // The dot product goes to every channel, alpha included.
      g += "    float al = c.r;\n";
    } else if (k.alphaOp == kTopDisable) {
      g += "    float al = current.a;\n";
    } else {
      for (int slot = 0; slot < 3; ++slot)
        if (UsesArg(k.alphaOp, slot)) g += "    a" + N(slot) + " = " + Arg(k.alphaArg[slot], i, true) + ";\n";
      g += "    float al = " + Op(k.alphaOp, i, true) + ";\n";
    }
    const char* dest = k.resultArg == kTaTemp ? "temp" : "current";
    g += std::string("    ") + dest + " = clamp(vec4(c, al), 0.0, 1.0);\n";
    g += "  }\n";
  }
  g += "  qm_Color = current;\n";
  // Neither the specular add nor fog changes alpha: testing first spares
  // them where a whole block of pixels is discarded.
  EmitAlphaTest(d, g);
  if (d.specular) g += "  qm_Color.rgb = clamp(qm_Color.rgb + specular.rgb, 0.0, 1.0);\n";
  EmitFog(d, g);
  g += "}\n";
  const bool readsSpecular = g.find("specular") != std::string::npos;
  s.glsl = declarations;
  if (readsSpecular) s.glsl += std::string("layout(location = 1) ") + interp + "in vec4 qm_Color1;\n";
  s.glsl += "void qm_stage() {\n  vec4 diffuse = qm_Color0;\n";
  if (readsSpecular) s.glsl += "  vec4 specular = qm_Color1;\n";
  s.glsl += g;
  s.fogAndAlphaTestDone = true;
  return s;
}

}  // namespace qmffp
