// The draw path: lazy binding of GL state from the device's Direct3D state,
// programs composed from a vertex and a pixel stage, draws and clears.
//
// Sections: Streaming buffers; Fixed-function state; Lazy binding; Render states; Draws; Clear.

#include <bit>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>

#include "d3d9/Device.h"
#include "d3dx9shader/ShaderTranslator.h"

namespace qmd3d {
static UINT VertexCount(D3DPRIMITIVETYPE type, UINT count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
  }
}

namespace {

// Direct3D's front faces are clockwise on screen; GL sees that winding as
// this one with the upper-left clip origin in a texture, and as well with
// the lower-left one in the window (whose rows count from the bottom).
constexpr GLenum kClockwiseFront = GL_CW;

float DW2F(DWORD d) {
  return std::bit_cast<float>(d);
}

void ColorToFloat(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    case D3DBLEND_SRCCOLOR2: return GL_SRC1_COLOR;
    case D3DBLEND_INVSRCCOLOR2: return GL_ONE_MINUS_SRC1_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source one.
void ResolveBoth(DWORD& src, DWORD& dst) {
  if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
  else if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
}

GLenum Address(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};

AttribFormat FormatOf(BYTE t) {
  switch (t) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};  // BGRA bytes, read as RGBA
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, 0, GL_FALSE};
  }
}

struct FixedBlock {
  float viewport[4];
  float halfPixel[4];
  float fogColor[4];
  float fogParams[4];
  int32_t fogMode[4];
  float alphaTest[4];
  float pointSize[4];   // D3DRS_POINTSIZE, _MIN, _MAX, POINTSCALEENABLE
  float pointScale[4];  // D3DRS_POINTSCALE_A, _B, _C, 0
  float target[4];      // gl_FragCoord.y to rows from the top: y * x + y
};

const char* kFixedBlockGlsl =
    "layout(std140, binding = 0) uniform QmFixed {\n"
    "  vec4 qm_Viewport;\n  vec4 qm_HalfPixel;\n  vec4 qm_FogColor;\n  vec4 qm_FogParams;\n"
    "  ivec4 qm_FogMode;\n  vec4 qm_AlphaTest;\n  vec4 qm_PointSize;\n  vec4 qm_PointScale;\n  vec4 qm_Target;\n};\n";

// Whether a source names this identifier (not only a longer one it begins).
bool Mentions(const std::string& src, const std::string& name) {
  for (size_t at = src.find(name); at != std::string::npos; at = src.find(name, at + 1)) {
    const char next = at + name.size() < src.size() ? src[at + name.size()] : ' ';
    if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_') return true;
  }
  return false;
}

// The names of the varyings a fragment source reads (its `in vec4 qm_*;`).
std::vector<std::string> FragmentInputs(const std::string& fs) {
  std::vector<std::string> names;
  static const std::string kIn = "in vec4 qm_";
  for (size_t at = fs.find(kIn); at != std::string::npos; at = fs.find(kIn, at + 1)) {
    if (at > 0 && fs[at - 1] != ' ' && fs[at - 1] != '\n') continue;
    const size_t name = at + kIn.size() - 3, end = fs.find(';', name);
    if (end != std::string::npos) names.push_back(fs.substr(name, end - name));
  }
  return names;
}

// A vertex output that the fragment stage does not read becomes a private
// global: GL keeps every output with an explicit location (and llvmpipe
// computes, stores and sets up each), while the compiler drops the work
// for a global nothing reads.
void PrivatizeUnread(std::string& vs, const std::vector<std::string>& read) {
  static const std::string kOut = ") out vec4 qm_";
  for (size_t at = vs.find(kOut); at != std::string::npos; at = vs.find(kOut, at + 1)) {
    const size_t line = vs.rfind('\n', at) + 1;  // npos + 1 = 0: the first line
    const size_t name = at + kOut.size() - 3, end = vs.find(';', name);
    if (end == std::string::npos || vs.compare(line, 8, "layout(l") != 0) continue;
    const std::string n = vs.substr(name, end - name);
    if (std::find(read.begin(), read.end(), n) != read.end()) continue;
    vs.replace(line, name - line, "vec4 ");
    at = line;
  }
}

// `points`: the program may raster points (a point list, or FILLMODE
// POINT); only then does it need a point size.
std::string VertexSource(const qmgl::StageSource& s, const std::vector<std::string>& fragmentInputs, bool points) {
  std::string g = "#version 450 core\n";
  g += kFixedBlockGlsl;
  g += "vec4 qm_Position;\n";
  g += s.glsl;
  PrivatizeUnread(g, fragmentInputs);
  g += "\nvoid main() {\n  qm_stage();\n";
  g += "  gl_Position = qm_Position + vec4(qm_HalfPixel.xy * qm_Position.w, 0.0, 0.0);\n";
  // A stage without a point size (a shader without oPts) takes POINTSIZE
  // (POINTSCALEENABLE is for fixed-function vertices only); any size is
  // clamped to POINTSIZE_MIN and _MAX.
  const bool ownSize = s.glsl.find("gl_PointSize") != std::string::npos;
  if (points)
    g += std::string("  gl_PointSize = clamp(") + (ownSize ? "gl_PointSize" : "qm_PointSize.x") +
         ", qm_PointSize.y, max(qm_PointSize.y, qm_PointSize.z));\n";
  if (s.glsl.find("out vec4 qm_Color0;") != std::string::npos) g += "  qm_Color0 = clamp(qm_Color0, 0.0, 1.0);\n";
  if (s.glsl.find("out vec4 qm_Color1;") != std::string::npos) g += "  qm_Color1 = clamp(qm_Color1, 0.0, 1.0);\n";
  g += "}\n";
  return g;
}

std::string FragmentSource(const qmgl::StageSource& s) {
  std::string g = "#version 450 core\n";
  g += kFixedBlockGlsl;
  g += "vec4 qm_Color;\n";
  // The window's rows count from the bottom, a texture's from the top.
  g += "vec4 qm_FragCoord() {\n  return vec4(gl_FragCoord.x, gl_FragCoord.y * qm_Target.x + qm_Target.y, gl_FragCoord.zw);\n}\n";
  g += "layout(location = 0) out vec4 qm_FragColor;\n";
  // The fog input only where something reads it: the generic fog below, or
  // a stage that fogs itself.
  if (!s.isPixelShader30 && (!s.fogAndAlphaTestDone || Mentions(s.glsl, "qm_Fog")))
    g += "layout(location = 12) in vec4 qm_Fog;\n";
  g += s.glsl;
  g += "\nvoid main() {\n  qm_stage();\n  vec4 c = qm_Color;\n";
  if (s.fogAndAlphaTestDone) {
    g += "  qm_FragColor = c;\n}\n";
    return g;
  }
  if (!s.isPixelShader30) {
    g +=
        "  if (qm_FogMode.w != 0) {\n"
        "    float f = qm_Fog.x;\n"
        "    if (qm_FogMode.y != 0) {\n"
        // A shader stage hands z and w apart: their ratio, interpolated
        // across the screen, is the rasterised depth.
        "      float d = qm_Fog.w != 0.0 ? qm_Fog.x / qm_Fog.w : qm_Fog.x;\n"
        // Linear table fog with start = end is a step at end.
        "      if (qm_FogMode.y == 3) {\n"
        "        float r = qm_FogParams.y - qm_FogParams.x;\n"
        "        f = r != 0.0 ? (qm_FogParams.y - d) / r : d < qm_FogParams.y ? 1.0 : 0.0;\n"
        "      }\n"
        "      else if (qm_FogMode.y == 1) f = exp(-d * qm_FogParams.z);\n"
        "      else f = exp(-(d * qm_FogParams.z) * (d * qm_FogParams.z));\n"
        "    }\n"
        "    c.rgb = mix(qm_FogColor.rgb, c.rgb, clamp(f, 0.0, 1.0));\n"
        "  }\n";
  }
  // The comparison happens on the value the 8-bit target will hold.
  g +=
      "  if (qm_AlphaTest.z != 0.0) {\n"
      "    float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
      "    float r = floor(qm_AlphaTest.x * 255.0 + 0.5);\n"
      "    int fn = int(qm_AlphaTest.y);\n"
      "    bool pass = fn == 1 ? false : fn == 2 ? a < r : fn == 3 ? a == r : fn == 4 ? a <= r :\n"
      "                fn == 5 ? a > r : fn == 6 ? a != r : fn == 7 ? a >= r : true;\n"
      "    if (!pass) discard;\n"
      "  }\n"
      "  qm_FragColor = c;\n}\n";
  return g;
}

GLuint Compile(GLenum kind, const std::string& src) {
  GLuint sh = glCreateShader(kind);
  const char* p = src.c_str();
  glShaderSource(sh, 1, &p, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    std::fprintf(stderr, "d3d9: %s stage does not compile:\n%s\n--- source ---\n%s\n",
                 kind == GL_VERTEX_SHADER ? "vertex" : "pixel", log, src.c_str());
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

GLuint LinkGlProgram(const std::string& vertexSource, const std::string& fragmentSource, const char* what) {
  GLuint v = Compile(GL_VERTEX_SHADER, vertexSource);
  GLuint f = Compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "d3d9: %s does not link: %s\n", what, log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

GLuint Device::LinkProgram(const qmgl::StageSource& vs, const qmgl::StageSource& ps, bool points) {
  ++programLinks_;
  const std::string fragment = FragmentSource(ps);
  return LinkGlProgram(VertexSource(vs, FragmentInputs(fragment), points), fragment, "the stages");
}

// ---- Streaming buffers --------------------------------------------------------------
// Uniform blocks go to a persistently mapped ring written straight from
// here (no GL call per block). The ring is in segments: leaving one fences
// it, and a segment is written again only when the draws that read it last
// time round are done. Entering a segment forgets what the bindings hold
// (its old bytes are about to be overwritten), so the caller uploads the
// blocks again; ApplyState does that before a draw's first upload.
void Device::NextUniformSegment() {
  const size_t next = (uniformSegment_ + 1) % kUniformSegments;
  GLsync& leaving = uniformFences_[uniformSegment_];
  if (leaving) glDeleteSync(leaving);
  leaving = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (GLsync& due = uniformFences_[next]) {
    while (glClientWaitSync(due, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
    }
    glDeleteSync(due);
    due = nullptr;
  }
  uniformSegment_ = next;
  ringUboPos_ = next * kUniformSegment;
  for (auto& c : uniformCache_) c.valid = false;
  dirty_ |= kDirtyFixed | kDirtyFFVertex | kDirtyFFPixel | kDirtyVSConst | kDirtyPSConst;
}

GLintptr Device::UploadUniform(const void* data, size_t size) {
  size_t pos = (ringUboPos_ + uboAlign_ - 1) / uboAlign_ * uboAlign_;
  if (pos + size > (uniformSegment_ + 1) * kUniformSegment) {  // not reached: ApplyState keeps room
    NextUniformSegment();
    pos = ringUboPos_;
  }
  std::memcpy(ringUboMap_ + pos, data, size);
  ringUboPos_ = pos + size;
  return (GLintptr)pos;
}

// Uploads a block and binds it, unless the binding holds these bytes already.
void Device::BindUniform(int binding, const void* data, size_t size) {
  UniformCache& c = uniformCache_[binding];
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (c.valid && c.bytes.size() == size && std::memcmp(c.bytes.data(), bytes, size) == 0) return;
  const GLintptr off = UploadUniform(data, size);
  glBindBufferRange(GL_UNIFORM_BUFFER, binding, ringUbo_, off, (GLsizeiptr)size);
  c.bytes.assign(bytes, bytes + size);
  c.valid = true;
}

static GLintptr StreamTo(GLuint buf, size_t& posRef, size_t cap, const void* data, size_t size, size_t align) {
  size_t pos = (posRef + align - 1) / align * align;
  if (pos + size > cap) {
    glNamedBufferData(buf, cap, nullptr, GL_STREAM_DRAW);
    pos = 0;
  }
  glNamedBufferSubData(buf, (GLintptr)pos, (GLsizeiptr)size, data);
  posRef = pos + size;
  return (GLintptr)pos;
}

// ---- Fixed-function state -----------------------------------------------------------
void Device::FillFFVertexState(qmffp::FFVertexState* v) {
  const DeviceState& s = state;
  if (s.decl) v->layout = s.decl->layout;
  for (int i = 0; i < 4; ++i) std::memcpy(static_cast<void*>(&v->world[i]), &s.world[i], 64);
  std::memcpy(static_cast<void*>(&v->view), &s.view, 64);
  std::memcpy(static_cast<void*>(&v->projection), &s.projection, 64);
  for (int i = 0; i < 8; ++i) std::memcpy(static_cast<void*>(&v->texture[i]), &s.texture[i], 64);
  int n = 0;
  for (int i = 0; i < qmffp::kMaxLights; ++i) v->lightEnabled[i] = false;
  for (const auto& [index, slot] : s.lights) {
    if (!slot.enabled || n >= qmffp::kMaxLights) continue;
    std::memcpy(static_cast<void*>(&v->lights[n]), &slot.light, sizeof(D3DLIGHT9));
    v->lightEnabled[n++] = true;
  }
  std::memcpy(static_cast<void*>(&v->material), &s.material, sizeof(D3DMATERIAL9));
  const DWORD* rs = s.rs;
  v->lighting = rs[D3DRS_LIGHTING];
  v->ambient = rs[D3DRS_AMBIENT];
  v->colorVertex = rs[D3DRS_COLORVERTEX];
  v->diffuseMaterialSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
  v->specularMaterialSource = rs[D3DRS_SPECULARMATERIALSOURCE];
  v->ambientMaterialSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
  v->emissiveMaterialSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
  v->normalizeNormals = rs[D3DRS_NORMALIZENORMALS];
  v->localViewer = rs[D3DRS_LOCALVIEWER];
  v->specularEnable = rs[D3DRS_SPECULARENABLE];
  v->fogEnable = rs[D3DRS_FOGENABLE];
  v->fogVertexMode = rs[D3DRS_FOGVERTEXMODE];
  v->fogTableMode = rs[D3DRS_FOGTABLEMODE];
  v->rangeFogEnable = rs[D3DRS_RANGEFOGENABLE];
  v->fogStart = DW2F(rs[D3DRS_FOGSTART]);
  v->fogEnd = DW2F(rs[D3DRS_FOGEND]);
  v->fogDensity = DW2F(rs[D3DRS_FOGDENSITY]);
  v->vertexBlend = rs[D3DRS_VERTEXBLEND];
  v->indexedVertexBlendEnable = rs[D3DRS_INDEXEDVERTEXBLENDENABLE];
  v->clipPlaneEnable = rs[D3DRS_CLIPPLANEENABLE] & 0x3F;
  std::memcpy(v->clipPlanes, s.clipPlanes, sizeof v->clipPlanes);
  v->pointSize = DW2F(rs[D3DRS_POINTSIZE]);
  v->pointSizeMin = DW2F(rs[D3DRS_POINTSIZE_MIN]);
  v->pointSizeMax = DW2F(rs[D3DRS_POINTSIZE_MAX]);
  v->pointScaleEnable = rs[D3DRS_POINTSCALEENABLE];
  v->pointScaleA = DW2F(rs[D3DRS_POINTSCALE_A]);
  v->pointScaleB = DW2F(rs[D3DRS_POINTSCALE_B]);
  v->pointScaleC = DW2F(rs[D3DRS_POINTSCALE_C]);
  for (int i = 0; i < 8; ++i) {
    v->texCoordIndex[i] = s.tss[i][D3DTSS_TEXCOORDINDEX];
    v->textureTransformFlags[i] = s.tss[i][D3DTSS_TEXTURETRANSFORMFLAGS];
  }
}

void Device::FillFFPixelState(qmffp::FFPixelState* p) {
  const DeviceState& s = state;
  for (int i = 0; i < 8; ++i) {
    const DWORD* t = s.tss[i];
    qmffp::FFStage& st = p->stages[i];
    st.colorOp = t[D3DTSS_COLOROP];
    st.colorArg0 = t[D3DTSS_COLORARG0];
    st.colorArg1 = t[D3DTSS_COLORARG1];
    st.colorArg2 = t[D3DTSS_COLORARG2];
    st.alphaOp = t[D3DTSS_ALPHAOP];
    st.alphaArg0 = t[D3DTSS_ALPHAARG0];
    st.alphaArg1 = t[D3DTSS_ALPHAARG1];
    st.alphaArg2 = t[D3DTSS_ALPHAARG2];
    st.resultArg = t[D3DTSS_RESULTARG];
    st.bumpEnvMat[0] = DW2F(t[D3DTSS_BUMPENVMAT00]);
    st.bumpEnvMat[1] = DW2F(t[D3DTSS_BUMPENVMAT01]);
    st.bumpEnvMat[2] = DW2F(t[D3DTSS_BUMPENVMAT10]);
    st.bumpEnvMat[3] = DW2F(t[D3DTSS_BUMPENVMAT11]);
    st.bumpEnvLScale = DW2F(t[D3DTSS_BUMPENVLSCALE]);
    st.bumpEnvLOffset = DW2F(t[D3DTSS_BUMPENVLOFFSET]);
    st.constant = t[D3DTSS_CONSTANT];
    st.textureTransformFlags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    // Behind a vertex shader a projected read divides by w, whatever the count.
    if (s.vs && (st.textureTransformFlags & D3DTTFF_PROJECTED)) st.textureTransformFlags = D3DTTFF_PROJECTED | 4;
    st.texture = s.textures[i] ? TextureOf(s.textures[i])->kind() : qmgl::SamplerKind::None;
  }
  p->textureFactor = s.rs[D3DRS_TEXTUREFACTOR];
  p->specularEnable = s.rs[D3DRS_SPECULARENABLE];
  p->shadeMode = s.rs[D3DRS_SHADEMODE];
  p->pointSpriteEnable = s.rs[D3DRS_POINTSPRITEENABLE];
  p->fogEnable = s.rs[D3DRS_FOGENABLE];
  p->fogTableMode = s.rs[D3DRS_FOGTABLEMODE];
  p->alphaTestEnable = s.rs[D3DRS_ALPHATESTENABLE];
  p->alphaFunc = s.rs[D3DRS_ALPHAFUNC];
}

// ---- Lazy binding -------------------------------------------------------------------------
void Device::ApplyFramebuffer() {
  const bool window = TargetsWindow();
  if (window != windowTarget_) {
    windowTarget_ = window;
    // Rows of the window count from the bottom: its clip origin is the
    // lower left, so that images come out the same way up.
    glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, window ? GL_UPPER_LEFT : GL_LOWER_LEFT);
    dirty_ |= kDirtyViewport | kDirtyScissor | kDirtyFixed;
  }
  dirty_ |= kDirtyDepth | kDirtyStencil;  // the window's depth buffer is there even when none is bound
  if (window) {
    WindowWritten();
    drawFbo_ = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  for (Surface* s : renderTargets_)
    if (s) s->Sync(true);
  if (depthStencil_) depthStencil_->Sync(true);
  for (int i = 0; i < 4; ++i) {
    Surface* rt = renderTargets_[i];
    GLenum att = GL_COLOR_ATTACHMENT0 + i;
    if (!rt) glNamedFramebufferTexture(fbo_, att, 0, 0);
    else if (rt->target() == GL_TEXTURE_CUBE_MAP)
      glNamedFramebufferTextureLayer(fbo_, att, rt->tex(), rt->level(), rt->face());
    else
      glNamedFramebufferTexture(fbo_, att, rt->tex(), rt->level());
  }
  GLenum bufs[4];
  for (int i = 0; i < 4; ++i) bufs[i] = renderTargets_[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
  glNamedFramebufferDrawBuffers(fbo_, 4, bufs);
  glNamedFramebufferTexture(fbo_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
  if (depthStencil_) {
    GLenum att = depthStencil_->format()->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glNamedFramebufferTexture(fbo_, att, depthStencil_->tex(), 0);
  }
  drawFbo_ = fbo_;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void Device::ApplyInput() {
  VertexDecl* decl = state.decl;
  if (decl != appliedDecl_) {
    uint32_t enabled = 0;
    for (const auto& e : decl->elements) {
      int usage = e.Usage == D3DDECLUSAGE_POSITIONT ? (int)D3DDECLUSAGE_POSITION : (int)e.Usage;
      int loc = qmgl::AttribLocationFor(usage, e.UsageIndex);
      AttribFormat f = FormatOf(e.Type);
      if (loc < 0 || loc >= 16 || !f.size) continue;  // GL guarantees 16 attributes
      glVertexArrayAttribFormat(vao_, loc, f.size, f.type, f.normalized, e.Offset);
      glVertexArrayAttribBinding(vao_, loc, e.Stream);
      enabled |= 1u << loc;
    }
    for (int loc = 0; loc < 16; ++loc) {
      bool on = enabled & (1u << loc);
      if (on && !(enabledAttribs_ & (1u << loc))) glEnableVertexArrayAttrib(vao_, loc);
      if (!on && (enabledAttribs_ & (1u << loc) || appliedDecl_ == nullptr)) {
        glDisableVertexArrayAttrib(vao_, loc);
        // What an absent input reads: white diffuse, black specular.
        if (loc == qmgl::kAttrColor0) glVertexAttrib4f(loc, 1, 1, 1, 1);
        else if (loc == qmgl::kAttrColor1) glVertexAttrib4f(loc, 0, 0, 0, 0);
        else glVertexAttrib4f(loc, 0, 0, 0, 1);
      }
    }
    enabledAttribs_ = enabled;
    appliedDecl_ = decl;
  }
  for (int i = 0; i < 16; ++i) {
    const StreamSource& s = state.streams[i];
    GLuint buf = s.vb ? s.vb->buffer() : 0;
    if (buf != appliedStreams_[i] || s.offset != appliedOffsets_[i] || s.stride != appliedStrides_[i]) {
      glVertexArrayVertexBuffer(vao_, i, buf, s.offset, (GLsizei)s.stride);
      appliedStreams_[i] = buf;
      appliedOffsets_[i] = s.offset;
      appliedStrides_[i] = s.stride;
    }
  }
  GLuint ib = state.indices ? state.indices->buffer() : 0;
  if (ib != appliedIb_) {
    glVertexArrayElementBuffer(vao_, ib);
    appliedIb_ = ib;
  }
}

GLuint Device::SamplerFor(int i) {
  const DWORD* s = state.samp[i];
  uint64_t key = (uint64_t)(s[D3DSAMP_ADDRESSU] & 7) | (uint64_t)(s[D3DSAMP_ADDRESSV] & 7) << 3 |
                 (uint64_t)(s[D3DSAMP_ADDRESSW] & 7) << 6 | (uint64_t)(s[D3DSAMP_MAGFILTER] & 7) << 9 |
                 (uint64_t)(s[D3DSAMP_MINFILTER] & 7) << 12 | (uint64_t)(s[D3DSAMP_MIPFILTER] & 7) << 15 |
                 (uint64_t)(std::min<DWORD>(s[D3DSAMP_MAXANISOTROPY], 16)) << 18 |
                 (uint64_t)(std::min<DWORD>(s[D3DSAMP_MAXMIPLEVEL], 15)) << 23 | (uint64_t)s[D3DSAMP_MIPMAPLODBIAS] << 32;
  uint64_t full = key ^ ((uint64_t)s[D3DSAMP_BORDERCOLOR] * 0x9E3779B97F4A7C15ull);
  auto it = samplerCache_.find(full);
  if (it != samplerCache_.end()) return it->second;
  GLuint smp;
  glCreateSamplers(1, &smp);
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, Address(s[D3DSAMP_ADDRESSU]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, Address(s[D3DSAMP_ADDRESSV]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, Address(s[D3DSAMP_ADDRESSW]));
  bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  GLenum minf;
  switch (s[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_POINT: minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    case D3DTEXF_LINEAR: case D3DTEXF_ANISOTROPIC:
      minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      break;
    default: minf = minLinear ? GL_LINEAR : GL_NEAREST; break;
  }
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minf);
  if (s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC)
    glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY, (float)std::clamp<DWORD>(s[D3DSAMP_MAXANISOTROPY], 1, 16));
  glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, DW2F(s[D3DSAMP_MIPMAPLODBIAS]));
  glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, (float)s[D3DSAMP_MAXMIPLEVEL]);
  float border[4];
  ColorToFloat(s[D3DSAMP_BORDERCOLOR], border);
  glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
  samplerCache_[full] = smp;
  return smp;
}

void Device::ApplyTextures() {
  for (int i = 0; i < 20; ++i) {
    if (!(dirtyTextures_ & (1u << i))) continue;
    Texture* t = TextureOf(state.textures[i]);
    GLuint tex = t ? t->tex() : 0;
    if (tex != boundTextures_[i]) {
      glBindTextureUnit(i, tex);
      boundTextures_[i] = tex;
    }
  }
  dirtyTextures_ = 0;
}

void Device::ApplySamplers() {
  for (int i = 0; i < 20; ++i) {
    if (!(dirtySamplers_ & (1u << i))) continue;
    GLuint smp = SamplerFor(i);
    if (smp != boundSamplers_[i]) {
      glBindSampler(i, smp);
      boundSamplers_[i] = smp;
    }
  }
  dirtySamplers_ = 0;
}

void Device::ApplyFixedBlock() {
  FixedBlock b{};
  const D3DVIEWPORT9& vp = state.viewport;
  b.viewport[0] = (float)vp.X;
  b.viewport[1] = (float)vp.Y;
  b.viewport[2] = (float)vp.Width;
  b.viewport[3] = (float)vp.Height;
  // Direct3D samples pixels at their integer corner, GL at their centre:
  // move everything half a pixel right and down. Down by 1/256 pixel less:
  // edges that fall on pixel centres then count for the top row, as in
  // Direct3D's top-left rule (llvmpipe snaps to 1/256 pixel and, with rows
  // counted from the top, breaks such ties the other way).
  b.halfPixel[0] = 1.0f / (float)std::max<DWORD>(1, vp.Width);
  b.halfPixel[1] = -(1.0f - 1.0f / 128.0f) / (float)std::max<DWORD>(1, vp.Height);
  ColorToFloat(state.rs[D3DRS_FOGCOLOR], b.fogColor);
  b.fogParams[0] = DW2F(state.rs[D3DRS_FOGSTART]);
  b.fogParams[1] = DW2F(state.rs[D3DRS_FOGEND]);
  b.fogParams[2] = DW2F(state.rs[D3DRS_FOGDENSITY]);
  b.fogMode[0] = (int32_t)state.rs[D3DRS_FOGVERTEXMODE];
  b.fogMode[1] = (int32_t)state.rs[D3DRS_FOGTABLEMODE];
  b.fogMode[2] = (int32_t)state.rs[D3DRS_RANGEFOGENABLE];
  b.fogMode[3] = state.rs[D3DRS_FOGENABLE] ? 1 : 0;
  b.alphaTest[0] = (float)(state.rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
  b.alphaTest[1] = (float)state.rs[D3DRS_ALPHAFUNC];
  b.alphaTest[2] = state.rs[D3DRS_ALPHATESTENABLE] ? 1.0f : 0.0f;
  b.pointSize[0] = DW2F(state.rs[D3DRS_POINTSIZE]);
  b.pointSize[1] = DW2F(state.rs[D3DRS_POINTSIZE_MIN]);
  b.pointSize[2] = DW2F(state.rs[D3DRS_POINTSIZE_MAX]);
  b.pointSize[3] = state.rs[D3DRS_POINTSCALEENABLE] ? 1.0f : 0.0f;
  b.pointScale[0] = DW2F(state.rs[D3DRS_POINTSCALE_A]);
  b.pointScale[1] = DW2F(state.rs[D3DRS_POINTSCALE_B]);
  b.pointScale[2] = DW2F(state.rs[D3DRS_POINTSCALE_C]);
  b.target[0] = windowTarget_ ? -1.0f : 1.0f;
  b.target[1] = windowTarget_ ? (float)windowHeight_ : 0.0f;
  BindUniform(qmgl::kBindFixed, &b, sizeof b);
}

// The vertex stage of this draw: a generated fixed-function stage (its
// blocks uploaded when they changed) or the bound shader's translation.
const qmgl::StageSource* Device::ApplyVertexStage(bool pointList, uint64_t* id) {
  if (state.vs) {
    std::string error;
    const qmgl::StageSource* s =
        qmsh::TranslateCached(state.vs->code.data(), state.vs->code.size(), qmsh::TranslateOptions{}, &error);
    if (!s) {
      std::fprintf(stderr, "d3d9: vertex shader not translated: %s\n", error.c_str());
      return nullptr;
    }
    *id = TranslatedStageId(s);
    currentVS_ = nullptr;
    return s;
  }
  if (dirty_ & (kDirtyFFVertex | kDirtyFFVertexKey)) {
    FillFFVertexState(&ffv_);
    ffv_.pointList = pointList;
  } else if (dirty_ & kDirtyFFWorld) {
    for (int i = 0; i < 4; ++i) std::memcpy(static_cast<void*>(&ffv_.world[i]), &state.world[i], 64);
  }
  if ((dirty_ & kDirtyFFVertexKey) || !currentVS_) {
    qmffp::FFVertexKey key = qmffp::MakeKey(ffv_);
    auto it = ffVertexStages_.find(key);
    if (it == ffVertexStages_.end())
      it = ffVertexStages_.emplace(key, StageEntry{qmffp::GenerateVertexStage(key), ++stageSerial_}).first;
    currentVS_ = &it->second;
    currentVSKey_ = &it->first;
    dirty_ |= kDirtyProgram;
  }
  if (dirty_ & (kDirtyFFVertex | kDirtyFFVertexKey | kDirtyFFWorld)) {
    qmffp::FillVertexTransformBlock(ffv_, *currentVSKey_, blockBytes_);
    ffTransformOffset_ = UploadUniform(blockBytes_.data(), blockBytes_.size());
    glBindBufferRange(GL_UNIFORM_BUFFER, qmgl::kBindFFTransform, ringUbo_, ffTransformOffset_, blockBytes_.size());
  }
  if (dirty_ & (kDirtyFFVertex | kDirtyFFVertexKey)) {
    qmffp::FillVertexBlock(ffv_, blockBytes_);
    ffVertexOffset_ = UploadUniform(blockBytes_.data(), blockBytes_.size());
    ffVertexSize_ = blockBytes_.size();
    glBindBufferRange(GL_UNIFORM_BUFFER, qmgl::kBindFFVertex, ringUbo_, ffVertexOffset_, ffVertexSize_);
  }
  *id = currentVS_->id;
  return &currentVS_->src;
}

// The pixel stage of this draw, as the vertex stage above; a shader's
// translation depends on the bound textures and bump stages.
const qmgl::StageSource* Device::ApplyPixelStage(bool pointList, uint64_t* id) {
  if (state.ps) {
    qmsh::TranslateOptions o;
    for (int i = 0; i < 8; ++i) {
      o.samplerKinds[i] = state.textures[i] ? TextureOf(state.textures[i])->kind() : qmgl::SamplerKind::None;
      const DWORD ttff = state.tss[i][D3DTSS_TEXTURETRANSFORMFLAGS];
      if (ttff & D3DTTFF_PROJECTED) {
        // Divided by the last component the count gives; w without a usable
        // count, and always w behind a vertex shader (its output is whole).
        const DWORD count = ttff & 0xFF;
        o.projectedStages |= 1u << i;
        o.projectedComponent[i] = uint8_t(!state.vs && count >= 1 && count <= 4 ? count - 1 : 3);
      }
      o.bumpEnv[i][0] = DW2F(state.tss[i][D3DTSS_BUMPENVMAT00]);
      o.bumpEnv[i][1] = DW2F(state.tss[i][D3DTSS_BUMPENVMAT01]);
      o.bumpEnv[i][2] = DW2F(state.tss[i][D3DTSS_BUMPENVMAT10]);
      o.bumpEnv[i][3] = DW2F(state.tss[i][D3DTSS_BUMPENVMAT11]);
      o.bumpEnv[i][4] = DW2F(state.tss[i][D3DTSS_BUMPENVLSCALE]);
      o.bumpEnv[i][5] = DW2F(state.tss[i][D3DTSS_BUMPENVLOFFSET]);
    }
    for (int i = 8; i < 16; ++i)
      o.samplerKinds[i] = state.textures[i] ? TextureOf(state.textures[i])->kind() : qmgl::SamplerKind::None;
    o.flatShading = state.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    o.pointSprite = pointList && state.rs[D3DRS_POINTSPRITEENABLE];
    std::string error;
    const qmgl::StageSource* s = qmsh::TranslateCached(state.ps->code.data(), state.ps->code.size(), o, &error);
    if (!s) {
      std::fprintf(stderr, "d3d9: pixel shader not translated: %s\n", error.c_str());
      return nullptr;
    }
    *id = TranslatedStageId(s);
    currentPS_ = nullptr;
    return s;
  }
  if (dirty_ & (kDirtyFFPixel | kDirtyFFPixelKey)) {
    FillFFPixelState(&ffp_);
    ffp_.pointList = pointList;
  }
  if ((dirty_ & kDirtyFFPixelKey) || !currentPS_) {
    qmffp::FFPixelKey key = qmffp::MakeKey(ffp_);
    auto it = ffPixelStages_.find(key);
    if (it == ffPixelStages_.end())
      it = ffPixelStages_.emplace(key, StageEntry{qmffp::GeneratePixelStage(key), ++stageSerial_}).first;
    currentPS_ = &it->second;
    dirty_ |= kDirtyProgram;
  }
  if (dirty_ & kDirtyFFPixel) {
    qmffp::FillPixelBlock(ffp_, blockBytes_);
    BindUniform(qmgl::kBindFFPixel, blockBytes_.data(), blockBytes_.size());
  }
  *id = currentPS_->id;
  return &currentPS_->src;
}

// The register files of the bound shaders, when they changed.
void Device::ApplyShaderConstants() {
  if (state.vs && (dirty_ & kDirtyVSConst)) {
    BindUniform(qmgl::kBindVSFloat, state.vsF, sizeof state.vsF);
    BindUniform(qmgl::kBindVSInt, state.vsI, sizeof state.vsI);
    int bools[16][4] = {};
    for (int i = 0; i < 16; ++i) bools[i][0] = state.vsB[i] ? 1 : 0;
    BindUniform(qmgl::kBindVSBool, bools, sizeof bools);
  }
  if (state.ps && (dirty_ & kDirtyPSConst)) {
    BindUniform(qmgl::kBindPSFloat, state.psF, sizeof state.psF);
    BindUniform(qmgl::kBindPSInt, state.psI, sizeof state.psI);
    int bools[16][4] = {};
    for (int i = 0; i < 16; ++i) bools[i][0] = state.psB[i] ? 1 : 0;
    BindUniform(qmgl::kBindPSBool, bools, sizeof bools);
  }
}

bool Device::ApplyProgram(bool pointList) {
  if (pointList != lastPointList_) {
    lastPointList_ = pointList;
    dirty_ |= kDirtyFFVertexKey | kDirtyFFPixelKey | kDirtyFFVertex | kDirtyFFPixel;
  }
  const bool ffVertex = state.vs == nullptr;
  uint64_t vsId = 0, psId = 0;
  const qmgl::StageSource* vsSrc = ApplyVertexStage(pointList, &vsId);
  if (!vsSrc) return false;
  const qmgl::StageSource* psSrc = ApplyPixelStage(pointList, &psId);
  if (!psSrc) return false;
  ApplyShaderConstants();

  const ProgramKey key{vsId, psId, pointList || state.rs[D3DRS_FILLMODE] == D3DFILL_POINT};
  GLuint program;
  if (key == lastProgramKey_) {
    program = lastProgram_;
  } else {
    auto it = programs_.find(key);
    if (it != programs_.end()) {
      program = it->second;
    } else {
      program = LinkProgram(*vsSrc, *psSrc, key.points);
      programs_[key] = program;
    }
    lastProgramKey_ = key;
    lastProgram_ = program;
  }
  if (!program) return false;
  if (program != currentProgram_) {
    glUseProgram(program);
    currentProgram_ = program;
  }
  // Clip planes apply to the fixed-function vertex stage, which writes the distances.
  if (dirty_ & (kDirtyClip | kDirtyProgram)) {
    // Only the planes whose switch changed are told to GL.
    DWORD planes = ffVertex ? state.rs[D3DRS_CLIPPLANEENABLE] & 0x3F : 0;
    const uint32_t changed = planes ^ enabledClipDistances_;
    for (int i = 0; i < 6; ++i) {
      if (!(changed & (1u << i))) continue;
      if (planes & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
      else glDisable(GL_CLIP_DISTANCE0 + i);
    }
    enabledClipDistances_ = planes;
  }
  return true;
}

// ---- Render states ----------------------------------------------------------------------
// Each step tells GL one group of render states; ApplyState calls a step only
// when its group changed since the last draw.
namespace {

// flipHeight: the height of a target whose rows count from the bottom (the window), else 0.
void SetGlViewport(const D3DVIEWPORT9& vp, int flipHeight) {
  const GLint y = flipHeight ? flipHeight - (GLint)(vp.Y + vp.Height) : (GLint)vp.Y;
  glViewport((GLint)vp.X, y, (GLsizei)vp.Width, (GLsizei)vp.Height);
  // A depth range that is empty or reversed becomes 0.001 deep, as Direct3D's runtime makes it.
  glDepthRangef(vp.MinZ, vp.MaxZ > vp.MinZ ? vp.MaxZ : vp.MinZ + 0.001f);
}

// A target without alpha reads as alpha 1, whatever its storage holds.
void DestinationAlphaIsOne(D3DFORMAT target, std::initializer_list<DWORD*> factors) {
  if (target != D3DFMT_X8R8G8B8 && target != D3DFMT_X1R5G5B5 && target != D3DFMT_R5G6B5) return;
  for (DWORD* b : factors) {
    if (*b == D3DBLEND_DESTALPHA) *b = D3DBLEND_ONE;
    else if (*b == D3DBLEND_INVDESTALPHA || *b == D3DBLEND_SRCALPHASAT) *b = D3DBLEND_ZERO;
  }
}

void SetGlBlend(const DWORD* rs, D3DFORMAT target) {
  if (!rs[D3DRS_ALPHABLENDENABLE]) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
  ResolveBoth(src, dst);
  DWORD srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
  if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
    srcA = rs[D3DRS_SRCBLENDALPHA];
    dstA = rs[D3DRS_DESTBLENDALPHA];
    ResolveBoth(srcA, dstA);
    opA = rs[D3DRS_BLENDOPALPHA];
  }
  DestinationAlphaIsOne(target, {&src, &dst, &srcA, &dstA});
  glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcA), BlendFactor(dstA));
  glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opA));
  float f[4];
  ColorToFloat(rs[D3DRS_BLENDFACTOR], f);
  glBlendColor(f[0], f[1], f[2], f[3]);
}

void SetGlDepth(const DWORD* rs, bool noBuffer) {
  if (rs[D3DRS_ZENABLE] && !noBuffer) glEnable(GL_DEPTH_TEST);
  else glDisable(GL_DEPTH_TEST);
  glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
}

void SetGlStencil(const DWORD* rs, bool noBuffer) {
  if (!rs[D3DRS_STENCILENABLE] || noBuffer) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
  GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
  glStencilFuncSeparate(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
  glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                      StencilOp(rs[D3DRS_STENCILPASS]));
  glStencilFuncSeparate(GL_BACK, CompareFunc(rs[two ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                        rs[D3DRS_STENCILMASK]);
  glStencilOpSeparate(GL_BACK, StencilOp(rs[two ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                      StencilOp(rs[two ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                      StencilOp(rs[two ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
  glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
}

void SetGlCullAndFill(const DWORD* rs) {
  // Direct3D's front faces are clockwise on screen.
  glFrontFace(kClockwiseFront);
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
    case D3DCULL_CCW: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
    default: glDisable(GL_CULL_FACE); break;
  }
  GLenum fill = GL_FILL;
  if (rs[D3DRS_FILLMODE] == D3DFILL_POINT) fill = GL_POINT;
  if (rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME) fill = GL_LINE;
  glPolygonMode(GL_FRONT_AND_BACK, fill);
}

// How far one unit of glPolygonOffset moves depth in a buffer of this
// format. GL leaves it to the driver (llvmpipe moves twice the format's
// step), so it is drawn and read back: two pixels at depth 0.75, the second
// offset by kUnits. Leaves the framebuffer, program, viewport, depth,
// stencil, cull, fill, offset and scissor state changed.
float MeasurePolygonOffsetUnit(const FormatInfo& f) {
  constexpr float kUnits = 1024.0f;
  const float assumed = std::ldexp(1.0f, -std::min(f.depthBits, 24));
  static const char* kVertex =
      "#version 450 core\n"
      "void main() {\n"
      "  gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0, 0.75, 1.0);\n"
      "}\n";
  static const char* kFragment = "#version 450 core\nvoid main() {}\n";
  GLuint program = LinkGlProgram(kVertex, kFragment, "the depth-bias measurement");
  if (!program) return assumed;
  GLuint tex = 0, fb = 0, vao = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, f.internalFormat, 2, 1);
  glCreateFramebuffers(1, &fb);
  glNamedFramebufferTexture(fb, GL_DEPTH_ATTACHMENT, tex, 0);
  glNamedFramebufferDrawBuffer(fb, GL_NONE);
  glCreateVertexArrays(1, &vao);  // no attributes: the device's may point anywhere
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glBindVertexArray(vao);
  glUseProgram(program);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthMask(GL_TRUE);
  glDepthRangef(0.0f, 1.0f);
  const float one = 1.0f;
  glClearNamedFramebufferfv(fb, GL_DEPTH, 0, &one);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  // The reference pixel has no offset at all, whatever the last draw left.
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_OFFSET_LINE);
  glDisable(GL_POLYGON_OFFSET_POINT);
  glPolygonOffset(0.0f, 0.0f);
  glViewport(0, 0, 1, 1);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0.0f, kUnits);
  glViewport(1, 0, 1, 1);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  float depth[2] = {0, 0};
  glGetTextureImage(tex, 0, GL_DEPTH_COMPONENT, GL_FLOAT, sizeof depth, depth);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fb);
  glDeleteTextures(1, &tex);
  glDeleteProgram(program);
  const float unit = (depth[1] - depth[0]) / kUnits;
  if (!(unit > 0.0f && unit < 1e-2f)) {
    std::fprintf(stderr, "d3d9: depth-bias measurement read %g and %g; assuming the format's step\n", depth[0],
                 depth[1]);
    return assumed;
  }
  return unit;
}

// The depth one unit of glPolygonOffset moves in this format: measured the
// first time a bias is drawn into it, the format's step until then.
// *measured tells that it drew (the device's GL state needs applying again).
float OffsetUnit(std::map<GLenum, float>& units, const FormatInfo& f, bool biased, bool* measured) {
  auto it = units.find(f.internalFormat);
  if (it != units.end()) return it->second;
  if (!biased) return std::ldexp(1.0f, -std::min(f.depthBits, 24));
  *measured = true;
  return units.emplace(f.internalFormat, MeasurePolygonOffsetUnit(f)).first->second;
}

// Direct3D's bias is in depth units; GL's counts driver units (`unit` deep).
void SetGlDepthBias(const DWORD* rs, float unit) {
  float bias = DW2F(rs[D3DRS_DEPTHBIAS]), slope = DW2F(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  if (bias != 0.0f || slope != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glEnable(GL_POLYGON_OFFSET_POINT);
    glPolygonOffset(slope, bias / unit);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
  }
}

void SetGlColorMasks(const DWORD* rs) {
  static const D3DRENDERSTATETYPE kMask[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                              D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
  for (int i = 0; i < 4; ++i) {
    DWORD m = rs[kMask[i]];
    glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }
}

void SetGlDepthClamp(bool on) {
  if (on) glEnable(GL_DEPTH_CLAMP);
  else glDisable(GL_DEPTH_CLAMP);
}

// A rectangle in rows from the top as GL's scissor box (flipHeight as for the viewport).
void GlScissorBox(const RECT& r, int flipHeight) {
  const LONG h = std::max<LONG>(0, r.bottom - r.top);
  glScissor(r.left, flipHeight ? flipHeight - r.top - h : r.top, std::max<LONG>(0, r.right - r.left), h);
}

void SetGlScissor(const DWORD* rs, const RECT& r, int flipHeight) {
  if (!rs[D3DRS_SCISSORTESTENABLE]) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  GlScissorBox(r, flipHeight);
}

}  // namespace

bool Device::ApplyState(D3DPRIMITIVETYPE type) {
  if (!state.decl) return false;
  Ctx();
  KeepFronts();
  const DWORD* rs = state.rs;
  float offsetUnit = 1.0f;
  if ((dirty_ & kDirtyRaster) && depthStencil_) {
    bool measured = false;
    offsetUnit = OffsetUnit(offsetUnits_, *depthStencil_->format(), DW2F(rs[D3DRS_DEPTHBIAS]) != 0.0f, &measured);
    if (measured) {
      MarkAllDirty();
      for (auto& c : uniformCache_) c.valid = false;
      currentProgram_ = 0;
      enabledClipDistances_ = 0;
      glBindVertexArray(vao_);
    }
  }
  // Room for every block this draw may upload, so the ring never moves to
  // its next segment halfway (that forgets the blocks bound before).
  constexpr size_t kUniformReserve = 32 << 10;
  if (ringUboPos_ + kUniformReserve > (uniformSegment_ + 1) * kUniformSegment) NextUniformSegment();
  if (dirty_ & kDirtyFramebuffer) ApplyFramebuffer();
  if (windowTarget_) WindowWritten();
  const int flipHeight = windowTarget_ ? windowHeight_ : 0;
  // The window's depth and stencil buffers are there even where the bound surface has none.
  const bool noDepthBuffer = windowTarget_ && !depthStencil_;
  const bool noStencilBuffer = windowTarget_ && (!depthStencil_ || !depthStencil_->format()->stencilBits);
  if (dirty_ & kDirtyViewport) SetGlViewport(state.viewport, flipHeight);
  if (dirty_ & kDirtyBlend) SetGlBlend(rs, renderTargets_[0] ? renderTargets_[0]->desc().Format : D3DFMT_UNKNOWN);
  if (dirty_ & kDirtyDepth) SetGlDepth(rs, noDepthBuffer);
  if (dirty_ & kDirtyStencil) SetGlStencil(rs, noStencilBuffer);
  if (dirty_ & kDirtyRaster) {
    SetGlCullAndFill(rs);
    SetGlDepthBias(rs, offsetUnit);
    SetGlColorMasks(rs);
  }
  if (dirty_ & kDirtyScissor) SetGlScissor(rs, state.scissor, flipHeight);
  // Pre-transformed vertices are not clipped by z: their depth is clamped.
  if (dirty_ & (kDirtyInput | kDirtyProgram)) SetGlDepthClamp(!state.vs && state.decl->layout.positionT);
  if (dirty_ & kDirtyFixed) ApplyFixedBlock();
  if (dirty_ & kDirtyInput) ApplyInput();
  if (dirty_ & kDirtyTextures) ApplyTextures();
  if (dirty_ & kDirtySamplers) ApplySamplers();
  bool ok = ApplyProgram(type == D3DPT_POINTLIST);
  // Constants are device state: those of a stage with no shader bound wait
  // for the next draw that has one.
  dirty_ &= (state.vs ? 0u : kDirtyVSConst) | (state.ps ? 0u : kDirtyPSConst);
  return ok;
}

// ---- Draws ----------------------------------------------------------------------------------
static GLenum Mode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT count, bool indexed, GLenum indexType, const void* indexOffset,
                     GLint baseVertex, UINT startVertex) {
  if (lost_) return D3D_OK;  // a lost device drops its drawing
  UINT n = VertexCount(type, count);
  if (n == 0) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
  const GLenum mode = Mode(type);
  if (MergeDraw(mode, (GLsizei)n, indexed, indexType, indexOffset, baseVertex, startVertex)) return D3D_OK;
  if (!ApplyState(type)) return D3DERR_INVALIDCALL;  // issues what was held back
  PendingDraws& p = pending_;
  p.mode = mode;
  p.indexed = indexed;
  p.indexType = indexType;
  p.counts.push_back((GLsizei)n);
  p.offsets.push_back(indexOffset);
  p.firsts.push_back(indexed ? baseVertex : (GLint)startVertex);
  return D3D_OK;
}

// Joins a draw to the held-back ones when nothing GL sees changed in between
// and the primitives are lists (strips and fans would join their ends).
bool Device::MergeDraw(GLenum mode, GLsizei count, bool indexed, GLenum indexType, const void* indexOffset,
                       GLint baseVertex, UINT startVertex) {
  PendingDraws& p = pending_;
  // Constants of a stage without a shader wait for one; they change nothing GL draws now.
  const uint32_t waiting = (state.vs ? 0u : kDirtyVSConst) | (state.ps ? 0u : kDirtyPSConst);
  if (p.counts.empty() || (dirty_ & ~waiting) || p.mode != mode || p.indexed != indexed || p.indexType != indexType)
    return false;
  if (mode != GL_TRIANGLES && mode != GL_LINES && mode != GL_POINTS) return false;
  const GLint first = indexed ? baseVertex : (GLint)startVertex;
  if (indexed) {
    const uintptr_t size = indexType == GL_UNSIGNED_INT ? 4 : 2;
    const uintptr_t end = reinterpret_cast<uintptr_t>(p.offsets.back()) + (uintptr_t)p.counts.back() * size;
    if (p.firsts.back() == first && end == reinterpret_cast<uintptr_t>(indexOffset)) {
      p.counts.back() += count;
      return true;
    }
  } else if (p.firsts.back() + p.counts.back() == first) {
    p.counts.back() += count;
    return true;
  }
  p.counts.push_back(count);
  p.offsets.push_back(indexOffset);
  p.firsts.push_back(first);
  return true;
}

void Device::FlushDraws() {
  PendingDraws& p = pending_;
  const GLsizei n = (GLsizei)p.counts.size();
  ++glDraws_;
  stats_.CountDraw();
  if (p.indexed) {
    if (n == 1) glDrawElementsBaseVertex(p.mode, p.counts[0], p.indexType, p.offsets[0], p.firsts[0]);
    else glMultiDrawElementsBaseVertex(p.mode, p.counts.data(), p.indexType, p.offsets.data(), n, p.firsts.data());
  } else {
    if (n == 1) glDrawArrays(p.mode, p.firsts[0], p.counts[0]);
    else glMultiDrawArrays(p.mode, p.firsts.data(), p.counts.data(), n);
  }
  p.counts.clear();
  p.offsets.clear();
  p.firsts.clear();
}

// Whether vertices [first, first + count) of every stream the declaration
// reads lie inside their buffers: GL does not promise to stop a read past the end.
bool Device::VerticesInside(INT64 first, UINT count) const {
  if (!state.decl || first < 0) return false;
  for (const auto& e : state.decl->elements) {
    const StreamSource& s = state.streams[e.Stream];
    if (!s.vb) return false;
    static const UINT kSize[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
    UINT size = e.Type <= D3DDECLTYPE_UNUSED ? kSize[e.Type] : 0;
    UINT64 end = (UINT64)s.offset + (UINT64)(first + count - 1) * s.stride + e.Offset + size;
    if (count && end > s.vb->size()) return false;
  }
  return true;
}

// A declaration that reads a stream with no buffer set draws nothing, successfully.
bool Device::StreamMissing() const {
  if (!state.decl) return false;
  for (const auto& e : state.decl->elements)
    if (!state.streams[e.Stream].vb) return true;
  return false;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  if (StreamMissing()) return D3D_OK;
  if (!VerticesInside(start, VertexCount(type, count))) return D3DERR_INVALIDCALL;
  return Draw(type, count, false, 0, nullptr, 0, start);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT count) {
  if (StreamMissing()) return D3D_OK;
  if (!state.indices || !VerticesInside((INT64)base + minIndex, numVertices)) return D3DERR_INVALIDCALL;
  bool wide = state.indices->format() == D3DFMT_INDEX32;
  size_t offset = (size_t)startIndex * (wide ? 4 : 2);
  if (offset + (size_t)VertexCount(type, count) * (wide ? 4 : 2) > state.indices->size()) return D3DERR_INVALIDCALL;
  return Draw(type, count, true, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
              base, 0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  if (!data || stride == 0) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  UINT n = VertexCount(type, count);
  if (n == 0) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
  Ctx();
  GLintptr off = StreamTo(ringVb_, ringVbPos_, 4 << 20, data, (size_t)n * stride, 16);
  // The user-pointer draw leaves stream 0 unset, as Direct3D does.
  if (VertexBuffer* vb = state.streams[0].vb) {
    state.streams[0].vb = nullptr;
    vb->Unhold();
  }
  state.streams[0] = StreamSource{};
  dirty_ |= kDirtyInput;
  if (!ApplyState(type)) return D3DERR_INVALIDCALL;
  glVertexArrayVertexBuffer(vao_, 0, ringVb_, off, (GLsizei)stride);
  appliedStreams_[0] = ~0u;  // rebind next time
  ++glDraws_;
  stats_.CountDraw();
  glDrawArrays(Mode(type), 0, (GLsizei)n);
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT format, const void* data, UINT stride) {
  if (!data || !indices || stride == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  UINT n = VertexCount(type, count);
  if (n == 0) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
  Ctx();
  size_t isize = format == D3DFMT_INDEX32 ? 4 : 2;
  GLintptr voff = StreamTo(ringVb_, ringVbPos_, 4 << 20, data, (size_t)(minIndex + numVertices) * stride, 16);
  GLintptr ioff = StreamTo(ringIb_, ringIbPos_, 1 << 20, indices, (size_t)n * isize, 4);
  // Stream 0 and the indices are unset afterwards, as Direct3D does.
  if (VertexBuffer* vb = state.streams[0].vb) {
    state.streams[0].vb = nullptr;
    vb->Unhold();
  }
  state.streams[0] = StreamSource{};
  ReleaseIndices();
  dirty_ |= kDirtyInput;
  if (!ApplyState(type)) return D3DERR_INVALIDCALL;
  glVertexArrayVertexBuffer(vao_, 0, ringVb_, voff, (GLsizei)stride);
  appliedStreams_[0] = ~0u;
  glVertexArrayElementBuffer(vao_, ringIb_);
  appliedIb_ = ~0u;
  ++glDraws_;
  stats_.CountDraw();
  glDrawElements(Mode(type), (GLsizei)n, isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(ioff));
  return D3D_OK;
}

// ---- Clear --------------------------------------------------------------------------------
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && !depthStencil_->format()->stencilBits) return D3DERR_INVALIDCALL;
  if (lost_) return D3D_OK;
  if (rects && count == 0) return D3D_OK;  // an empty list of rectangles clears nothing
  Ctx();
  KeepFronts();
  if (dirty_ & kDirtyFramebuffer) {
    ApplyFramebuffer();
    dirty_ &= ~kDirtyFramebuffer;
  }
  // Limited to the viewport (and the scissor rectangle when enabled); write masks do not apply.
  const D3DVIEWPORT9& vp = state.viewport;
  RECT area{(LONG)vp.X, (LONG)vp.Y, (LONG)(vp.X + vp.Width), (LONG)(vp.Y + vp.Height)};
  if (state.rs[D3DRS_SCISSORTESTENABLE]) IntersectRect(&area, &area, &state.scissor);
  std::vector<RECT> list;
  if (count && rects) {
    for (DWORD i = 0; i < count; ++i) {
      RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}, hit;
      if (IntersectRect(&hit, &r, &area)) list.push_back(hit);
    }
  } else if (!IsRectEmpty(&area)) {
    list.push_back(area);
  }
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  float c[4];
  ColorToFloat(color, c);
  const bool depth = flags & D3DCLEAR_ZBUFFER, sten = flags & D3DCLEAR_STENCIL;
  auto clearDepth = [&](GLuint fbo) {
    if (depth && sten) glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, z, (GLint)(stencil & 0xFF));
    else if (depth) glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &z);
    else if (sten) {
      GLint s = (GLint)(stencil & 0xFF);
      glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    }
  };
  // GL clears only where every attachment has pixels; Direct3D clears each
  // surface wherever the rectangles reach it. With surfaces of different
  // sizes bound, each is cleared on its own.
  std::vector<Surface*> cleared;
  if (flags & D3DCLEAR_TARGET)
    for (Surface* rt : renderTargets_)
      if (rt) cleared.push_back(rt);
  if (depth || sten) cleared.push_back(depthStencil_);
  bool sameSize = true;
  for (Surface* s : cleared)
    sameSize = sameSize && s->desc().Width == cleared[0]->desc().Width && s->desc().Height == cleared[0]->desc().Height;
  for (const RECT& r : list) {
    GlScissorBox(r, windowTarget_ ? windowHeight_ : 0);
    if (windowTarget_) {
      WindowWritten();
      // Mesa's glClearBuffer* leaves the window's buffers as they were; glClear does not.
      glClearColor(c[0], c[1], c[2], c[3]);
      glClearDepthf(z);
      glClearStencil((GLint)(stencil & 0xFF));
      glClear(((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0) |
              (sten ? GL_STENCIL_BUFFER_BIT : 0));
      continue;
    }
    if (sameSize) {
      if (flags & D3DCLEAR_TARGET)
        for (int i = 0; i < 4; ++i)
          if (renderTargets_[i]) glClearNamedFramebufferfv(drawFbo_, GL_COLOR, i, c);
      clearDepth(drawFbo_);
      continue;
    }
    const GLuint one = scratchFbo_[1];
    for (Surface* s : cleared) {
      const bool isDepth = s->format()->depth;
      const GLenum att = !isDepth ? GL_COLOR_ATTACHMENT0
                         : s->format()->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT
                                                    : GL_DEPTH_ATTACHMENT;
      if (s->target() == GL_TEXTURE_CUBE_MAP) glNamedFramebufferTextureLayer(one, att, s->tex(), s->level(), s->face());
      else glNamedFramebufferTexture(one, att, s->tex(), s->level());
      if (isDepth) clearDepth(one);
      else glClearNamedFramebufferfv(one, GL_COLOR, 0, c);
      glNamedFramebufferTexture(one, att, 0, 0);
    }
  }
  dirty_ |= kDirtyRaster | kDirtyDepth | kDirtyStencil | kDirtyScissor;
  return D3D_OK;
}

}  // namespace qmd3d
