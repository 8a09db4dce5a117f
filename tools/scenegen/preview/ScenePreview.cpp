// Software preview of a scene pack: draws the pack from one of its cameras
// roughly as the player does (sky pass with its own fog, lit and fogged
// scene, the fir's cards blended back to front, bulbs, window glows and
// halos added on top) and writes a PNG. A tool for looking at the content
// while it is made; the player's own pictures come from its renderer.
//
//   scenepreview <pack> <loose texture folder> <camera> <out.png> [width height [time ms]]
#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Scene.pb.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using namespace scenegen;

namespace {

// An RGB image as floats in [0, 1]. Width 0 means no image and samples as white, which leaves a
// colour multiplied by it unchanged.
struct Tex {
  int w = 0, h = 0;
  std::vector<float> rgb;
  void Sample(float u, float v, float out[3], bool clamp) const {
    if (w == 0) {
      out[0] = out[1] = out[2] = 1;
      return;
    }
    // Texel centres lie at half positions, hence the shift: with w = 4, u = 0.125 gives x = 0,
    // exactly the first texel, with fx = 0.
    float x = u * w - 0.5f, y = v * h - 0.5f;
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - x0, fy = y - y0;
    float acc[3] = {0, 0, 0};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        int xi = x0 + i, yi = y0 + j;
        if (clamp) {
          xi = std::clamp(xi, 0, w - 1);
          yi = std::clamp(yi, 0, h - 1);
        } else {
          // The remainder of a negative number is negative in C++, so w is added and the remainder
          // taken again: with w = 4, -1 becomes 3.
          xi = ((xi % w) + w) % w;
          yi = ((yi % h) + h) % h;
        }
        float wgt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
        const float* p = &rgb[(static_cast<size_t>(yi) * w + xi) * 3];
        for (int c = 0; c < 3; ++c) acc[c] += p[c] * wgt;
      }
    for (int c = 0; c < 3; ++c) out[c] = acc[c];
  }
};

Tex Decode(const std::string& bytes) {
  Tex t;
  int n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &t.w, &t.h, &n, 3);
  // Returns a fresh Tex so that the size is surely 0 and Sample takes its white path.
  if (!px) return Tex{};
  t.rgb.resize(static_cast<size_t>(t.w) * t.h * 3);
  for (size_t i = 0; i < t.rgb.size(); ++i) t.rgb[i] = px[i] / 255.0f;
  stbi_image_free(px);
  return t;
}

// Reads the values row by row. Vectors are rows here, so a point is multiplied from the left and
// products apply their left factor first.
Mat4 ToMat(const ScenePack::Matrix& m) {
  Mat4 r;
  for (int i = 0; i < 16 && i < m.values_size(); ++i) r.m[i / 4][i % 4] = m.values(i);
  return r;
}

// Key at time t (ms), element-wise between neighbours; looping.
Mat4 KeyAt(const ScenePack::ObjectProperties& o, float t) {
  // Needs at least one key. An object with a single key, or without an animation end time, stands
  // still at its first key.
  int n = o.matrixframe_size();
  if (n == 1 || o.animtimeend() <= 0) return ToMat(o.matrixframe(0).matrix());
  // The loop length is the last key's time, not animtimeend. With keys at 0, 2000 and 4000, t =
  // 5000 wraps to 1000 and lies halfway between the first two, so s = 0.5.
  float end = static_cast<float>(o.matrixframe(n - 1).time());
  t = std::fmod(t, end);
  for (int i = 0; i + 1 < n; ++i) {
    float a = static_cast<float>(o.matrixframe(i).time()), b = static_cast<float>(o.matrixframe(i + 1).time());
    if (t <= b) {
      // Two keys at the same time would divide by zero; s = 0 takes the earlier one.
      float s = b > a ? (t - a) / (b - a) : 0;
      Mat4 ma = ToMat(o.matrixframe(i).matrix()), mb = ToMat(o.matrixframe(i + 1).matrix()), r;
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) r.m[x][y] = ma.m[x][y] * (1 - s) + mb.m[x][y] * s;
      return r;
    }
  }
  return ToMat(o.matrixframe(n - 1).matrix());
}

// Holds borrowed pointers: rec into the parsed pack, the textures into main's map. Both must
// outlive it. Adding textures later is fine because a std::map does not move its entries. A null
// texture skips that step in Raster.
struct Material {
  const ScenePack::Material* rec = nullptr;
  const Tex *diffuse = nullptr, *alpha = nullptr, *light = nullptr;
  bool env = false, clamp = false;
};

// A point light in world space. Its strength falls as 1 / (a0 + a1 * d + a2 * d * d) and stops at
// range; with a0 = 1, a1 = 0.01 and a2 = 0 it is halved at d = 100.
struct Light {
  Vec3 pos;
  float color[3];
  float range, a0, a1, a2;
};

// A small software rasterizer with a depth buffer. Vertices go through Shade (transform and
// light), then Triangle (near clip), then Raster (pixels). The fog, blend, depth and alpha members
// are state that holds until changed, so each pass in main has to set what it needs and put it
// back.
struct Renderer {
  int W, H;
  // Three floats a pixel for colour and one for depth. Depth starts at 1e30, so the first fragment
  // at a pixel passes the test.
  std::vector<float> color, depth;
  Mat4 view, proj;
  Vec3 eye;
  float fogColor[3] = {0.07f, 0.19f, 0.65f};
  float fogDensity = 0.000152f;
  bool fog = true, depthWrite = true, additive = false, blend = false;
  // Threshold on the 0-255 scale; a negative value turns the alpha test off.
  float alphaRef = -1;
  std::vector<Light> lights;
  float ambient[3] = {0.3f, 0.3f, 0.4f};
  // Inverse of the matrix passed to Shade as world. It is set before the vertex loop so that it is
  // not computed again for each vertex; a stale one would light the mesh with wrong normals.
  Mat4 invWorld;

  Renderer(int w, int h) : W(w), H(h), color(static_cast<size_t>(w) * h * 3), depth(static_cast<size_t>(w) * h, 1e30f) {}

  // Must hold nothing but floats, one after the other: Triangle walks it as a float array from x
  // on when it makes a clipped vertex, so a member of another type would be mixed as if it were a
  // float.
  struct V {
    float x, y, z, w;  // clip
    float u, v, u2, v2;
    float lit[3];
    float dist;
  };

  void Shade(const Vertex& in, const Mat4& world, const Material& m, V& out, bool secondUv) const {
    Vec3 p = world.Point(in.p);
    const Mat4& inv = invWorld;
    // Dotting with the rows of the inverse applies the inverse transpose, which keeps normals
    // perpendicular to a surface scaled unevenly: a world scale of 2 along X halves the normal's x
    // before it is normalized.
    Vec3 n = Normalize(Vec3(Dot(in.n, inv.Row(0)), Dot(in.n, inv.Row(1)), Dot(in.n, inv.Row(2))));
    Vec3 vp = view.Point(p);
    // Only the diagonal and m[3][2] of the projection are used, so it has to be a centred
    // perspective. w is the view depth, positive in front of the camera.
    out.x = vp.x * proj.m[0][0];
    out.y = vp.y * proj.m[1][1];
    out.z = vp.z * proj.m[2][2] + proj.m[3][2];
    out.w = vp.z;
    out.u = in.uv.x;
    out.v = in.uv.y;
    out.u2 = secondUv ? in.uv2.x : 0;
    out.v2 = secondUv ? in.uv2.y : 0;
    out.dist = vp.z;
    const auto& r = *m.rec;
    // Light is summed per vertex and Raster interpolates it. The base is the emissive colour plus
    // ambient light; each lamp in range then adds its share.
    float c[3] = {r.emissive().r() + ambient[0] * r.ambient().r(), r.emissive().g() + ambient[1] * r.ambient().g(),
                  r.emissive().b() + ambient[2] * r.ambient().b()};
    for (const Light& l : lights) {
      Vec3 d = l.pos - p;
      float dist = Length(d);
      if (dist > l.range) continue;
      float ndl = Dot(n, d * (1.0f / dist));
      // A two-sided surface has one normal for both faces, so a light behind it counts as much as
      // one in front.
      if (r.twosided()) ndl = std::fabs(ndl);
      if (ndl <= 0) continue;
      float att = 1.0f / (l.a0 + l.a1 * dist + l.a2 * dist * dist);
      c[0] += l.color[0] * ndl * att * r.diffuse().r();
      c[1] += l.color[1] * ndl * att * r.diffuse().g();
      c[2] += l.color[2] * ndl * att * r.diffuse().b();
    }
    for (float& x : c) x = std::clamp(x, 0.0f, 1.0f);
    std::memcpy(out.lit, c, sizeof c);
  }

  // Cuts the triangle where w = 1, so that Raster can divide by w without meeting zero or points
  // behind the eye. One corner in front leaves a triangle, two leave a quad drawn as a fan of two,
  // and none leaves an empty list that draws nothing.
  void Triangle(const V* tri, const Material& m) {
    // Clip against the near plane (w > 1).
    std::vector<V> poly(tri, tri + 3), clipped;
    for (size_t i = 0; i < poly.size(); ++i) {
      const V &a = poly[i], &b = poly[(i + 1) % poly.size()];
      bool ia = a.w > 1, ib = b.w > 1;
      if (ia) clipped.push_back(a);
      if (ia != ib) {
        // Fraction of the edge at which w reaches 1: from w = 3 to w = -1 it is (1 - 3) / (-1 - 3)
        // = 0.5. Before the division by w all members vary linearly along the edge, so the same t
        // serves each.
        float t = (1 - a.w) / (b.w - a.w);
        V c;
        float* pc = &c.x;
        const float *pa = &a.x, *pb = &b.x;
        for (size_t k = 0; k < sizeof(V) / sizeof(float); ++k) pc[k] = pa[k] + (pb[k] - pa[k]) * t;
        clipped.push_back(c);
      }
    }
    for (size_t i = 1; i + 1 < clipped.size(); ++i) Raster(clipped[0], clipped[i], clipped[i + 1], m);
  }

  void Raster(const V& a, const V& b, const V& c, const Material& m) {
    float sx[3], sy[3], iw[3];
    const V* v[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      iw[i] = 1.0f / v[i]->w;
      // Maps -1..1 to pixels. Y is flipped because rows run downwards while clip space points up.
      sx[i] = (v[i]->x * iw[i] * 0.5f + 0.5f) * W;
      sy[i] = (0.5f - v[i]->y * iw[i] * 0.5f) * H;
    }
    float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    // Device culling: counter-clockwise on screen is a back face.
    if (!m.rec->twosided() && area < 0) return;
    // An edge-on triangle would divide by almost zero in the weights below.
    if (std::fabs(area) < 1e-8f) return;
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
    int x1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
    int y1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float px = x + 0.5f, py = y + 0.5f;
        // Dividing by the signed area makes the weights of inside points positive for either
        // winding, so two-sided triangles seen from behind pass the same test.
        float w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
        float w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // Screen weights are divided by depth and normalized again, or textures would swim on
        // slanted surfaces. Halfway on screen between w = 2 and w = 6 the weights 0.25 and 0.083
        // become 0.75 and 0.25.
        float q0 = w0 * iw[0], q1 = w1 * iw[1], q2 = w2 * iw[2], qs = q0 + q1 + q2;
        q0 /= qs;
        q1 /= qs;
        q2 /= qs;
        float z = (a.z * q0 + b.z * q1 + c.z * q2) / (a.w * q0 + b.w * q1 + c.w * q2);
        size_t idx = static_cast<size_t>(y) * W + x;
        // At equal depth the fragment drawn first stays. Pixels outside the 0..1 depth range are
        // dropped, which also cuts at the far plane.
        if (z < 0 || z > 1 || z >= depth[idx]) continue;
        auto lerp = [&](float V::*f) { return a.*f * q0 + b.*f * q1 + c.*f * q2; };
        float u = lerp(&V::u), vv = lerp(&V::v);
        float tex[3] = {1, 1, 1};
        if (m.diffuse) m.diffuse->Sample(u, vv, tex, m.clamp);
        float alpha = 1;
        if (m.alpha) {
          float al[3];
          m.alpha->Sample(u, vv, al, false);
          // Opacity is the mean of the alpha texture's three channels, since Decode keeps no alpha
          // channel.
          alpha = (al[0] + al[1] + al[2]) / 3;
        }
        // Rejected pixels leave both colour and depth untouched, so things behind a cut-out show
        // through. With a threshold of 128, an alpha of 0.5 gives 127.5 and is dropped.
        if (alphaRef >= 0 && alpha * 255 < alphaRef) continue;
        float col[3];
        for (int k = 0; k < 3; ++k) col[k] = tex[k] * (a.lit[k] * q0 + b.lit[k] * q1 + c.lit[k] * q2);
        if (m.light) {
          float lm[3];
          m.light->Sample(lerp(&V::u2), lerp(&V::v2), lm, true);
          // The doubling makes a light map value of 0.5 neutral; brighter texels lift the colour,
          // up to the clamp at 1.
          for (int k = 0; k < 3; ++k) col[k] = std::min(1.0f, col[k] * lm[k] * 2);
        }
        if (m.env) {
          // No reflection is looked up; the colour is only flattened and lifted, for instance 0.4
          // to 0.46.
          for (int k = 0; k < 3; ++k) col[k] = std::min(1.0f, col[k] * 0.85f + 0.12f);
        }
        if (fog) {
          float d = lerp(&V::dist);
          // Share of the surface colour that survives the distance: with density 0.000152 it is
          // about half at 4560 units.
          float f = std::exp(-d * fogDensity);
          for (int k = 0; k < 3; ++k) col[k] = col[k] * f + fogColor[k] * (1 - f);
        }
        float* dst = &color[idx * 3];
        // Additive is tested first, so it wins when blend is set too, as it is for the lantern
        // glass.
        if (additive) {
          for (int k = 0; k < 3; ++k) dst[k] = std::min(1.0f, dst[k] + col[k] * alpha);
        } else if (blend) {
          for (int k = 0; k < 3; ++k) dst[k] = dst[k] * (1 - alpha) + col[k] * alpha;
        } else {
          for (int k = 0; k < 3; ++k) dst[k] = col[k];
        }
        // When blending, only the mostly opaque pixels write depth. The faint rims of a card
        // therefore do not hide what is drawn behind them later.
        if (depthWrite && (!blend || alpha > 0.5f)) depth[idx] = z;
      }
  }
};

}  // namespace

// Loads the pack, sets up the camera and lights, then draws in a fixed order: sky, solid objects,
// fir cards, lamps, window glows, halos. The later passes test against the depth left by the
// earlier ones or add to their colour, so the order matters. Returns 2 for wrong usage and 1 when
// the pack, the camera or the output fails.
int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: scenepreview <pack> <loose folder> <camera> <out.png> [w h [time ms]]\n");
    return 2;
  }
  // The size counts only when both numbers are given; a lone width is ignored.
  int W = argc > 6 ? std::atoi(argv[5]) : 960, H = argc > 6 ? std::atoi(argv[6]) : 540;
  float timeMs = argc > 7 ? static_cast<float>(std::atof(argv[7])) : 0;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  ScenePack::Scene pack;
  if (!pack.ParseFromString(ss.str())) {
    std::fprintf(stderr, "cannot parse %s\n", argv[1]);
    return 1;
  }
  std::map<std::string, Tex> textures;
  for (const auto& t : pack.textureimage()) textures[t.name()] = Decode(t.data());
  auto loose = [&](const std::string& name) -> const Tex& {
    // Textures in the pack take precedence over files of the same name. A file is read once, on
    // first use, and one that cannot be decoded is kept as an empty texture that samples as white.
    if (!textures.count(name)) {
      std::ifstream f(std::string(argv[2]) + "/" + name, std::ios::binary);
      std::stringstream b;
      b << f.rdbuf();
      textures[name] = Decode(b.str());
    }
    return textures[name];
  };
  std::map<std::string, Material> mats;
  for (const auto& m : pack.material()) {
    Material mm;
    mm.rec = &m;
    for (const auto& map : m.texturemap()) {
      // A map whose texture is not in the pack becomes null and is drawn as if the material had no
      // such map.
      const Tex* t = textures.count(map.texture(0)) ? &textures[map.texture(0)] : nullptr;
      if (map.typename_() == "Diffuse") mm.diffuse = t, mm.clamp = map.addressmodes() != 0;
      if (map.typename_() == "Alpha") mm.alpha = t;
      if (map.typename_() == "Light") mm.light = t;
      if (map.typename_() == "Environment") mm.env = true;
    }
    mats[m.name()] = mm;
  }
  // Object tree.
  std::map<std::string, const ScenePack::ObjectProperties*> props;
  for (const auto& g : pack.geomobject()) props[g.object().name()] = &g.object();
  for (const auto& c : pack.camera()) props[c.object().name()] = &c.object();
  // A std::function because it calls itself up the parent chain. Each object's local matrix is
  // applied first, then its parent's. A parent that is not listed ends the chain; an unknown name
  // itself makes at() throw.
  std::function<Mat4(const std::string&)> world = [&](const std::string& name) -> Mat4 {
    const auto* o = props.at(name);
    Mat4 local = KeyAt(*o, o->animtimeend() > 0 && name.rfind("Camera", 0) != 0 ? timeMs : timeMs);
    if (o->has_parentname() && props.count(o->parentname())) return local * world(o->parentname());
    return local;
  };

  // "eye=x,y,z,tx,ty,tz" looks from a free point with Camera01's lens.
  std::string cn = argv[3];
  float free[6];
  // All six numbers have to parse; otherwise the argument is taken as a camera's name.
  bool freeEye = std::sscanf(argv[3], "eye=%f,%f,%f,%f,%f,%f", &free[0], &free[1], &free[2], &free[3], &free[4], &free[5]) == 6;
  const ScenePack::Camera* cam = nullptr;
  for (const auto& c : pack.camera())
    if (c.object().name() == (freeEye ? std::string("Camera01") : cn)) cam = &c;
  if (!cam) {
    std::fprintf(stderr, "no camera %s\n", argv[3]);
    return 1;
  }
  Mat4 cw = world(cam->object().name());
  if (freeEye) {
    Vec3 eye(free[0], free[1], free[2]), target(free[3], free[4], free[5]);
    // World Z is up, so the look direction must not be vertical: its cross product with Z would be
    // zero and give no right axis.
    Vec3 look = Normalize(target - eye), right = Normalize(Cross(look, Vec3(0, 0, 1)));
    cw = Mat4::FromAxes(right, Cross(right, look), -look, eye);
  }
  // Only the direction is replaced; the camera keeps its own, possibly animated, position.
  if (cn.rfind("Camera_static", 0) == 0 || cn.rfind("Camera_switch", 0) == 0) {
    // The player turns these towards the snowman's chest.
    Vec3 eye = cw.Translation(), target = world("Dummy_target01").Translation();
    Vec3 look = Normalize(target - eye), right = Normalize(Cross(look, Vec3(0, 0, 1)));
    cw = Mat4::FromAxes(right, Cross(right, look), -look, eye);
  }
  // A camera matrix has its third axis pointing backwards. Negating that row before inverting
  // makes view z grow forwards, which Shade needs for w and Triangle for its near test.
  Mat4 flip = cw;
  for (int c = 0; c < 3; ++c) flip.m[2][c] = -flip.m[2][c];
  Renderer r(W, H);
  r.view = flip.InverseAffine();
  r.eye = cw.Translation();
  Mat4 p = ToMat(cam->projectionmatrix());
  // Keeps the vertical field of view and fits the horizontal one to the picture: at 960 x 540 a
  // vertical scale of 2.4 gives 1.35 across.
  p.m[0][0] = p.m[1][1] / (static_cast<float>(W) / H);
  r.proj = p;
  if (pack.has_environment()) {
    r.ambient[0] = pack.environment().ambient().r();
    r.ambient[1] = pack.environment().ambient().g();
    r.ambient[2] = pack.environment().ambient().b();
  }
  for (const auto& l : pack.light()) {
    Light L;
    // Lights stand at their first key, with neither parent nor animation applied.
    L.pos = ToMat(l.object().matrixframe(0).matrix()).Translation();
    L.color[0] = l.diffuse().r();
    L.color[1] = l.diffuse().g();
    L.color[2] = l.diffuse().b();
    L.range = l.range();
    L.a0 = l.attenconst();
    L.a1 = l.attenlinear();
    L.a2 = l.attenquad();
    r.lights.push_back(L);
  }
  // The background is the scene's fog colour, so a pixel nothing covers looks like endless fog.
  for (size_t i = 0; i < r.color.size(); i += 3) {
    r.color[i] = 0.07f;
    r.color[i + 1] = 0.19f;
    r.color[i + 2] = 0.65f;
  }

  auto drawObject = [&](const ScenePack::GeomObject& g, const Mat4& w, std::vector<std::pair<float, std::array<Renderer::V, 3>>>* sorted,
                        const Material** sortedMat, int onlyPart = -1) {
    // Draws the first mesh frame of an object. With sorted set, triangles are collected instead of
    // drawn, each with its mean view depth; they share one material pointer, so collected objects
    // are expected to use the same material. A non-negative onlyPart picks a single mesh by its
    // index.
    if (g.meshframe_size() == 0) return;
    int pi = 0;
    for (const auto& mesh : g.meshframe(0).mesh()) {
      if (onlyPart >= 0 && pi++ != onlyPart) continue;
      const Material& m = mats.at(mesh.materialname());
      bool two = mesh.vertexformat() == 0x212;
      // A vertex is position, normal and one texture coordinate pair, 8 floats or 32 bytes; the
      // format tested above adds a second pair, which makes 40.
      size_t stride = two ? 40 : 32;
      std::vector<Renderer::V> vs(static_cast<size_t>(mesh.numvertices()));
      r.invWorld = w.InverseAffine();
      for (int i = 0; i < mesh.numvertices(); ++i) {
        const float* f = reinterpret_cast<const float*>(mesh.vertices().data() + i * stride);
        Vertex v;
        v.p = {f[0], f[1], f[2]};
        v.n = {f[3], f[4], f[5]};
        v.uv = {f[6], f[7]};
        if (two) v.uv2 = {f[8], f[9]};
        r.Shade(v, w, m, vs[static_cast<size_t>(i)], two);
      }
      const uint16_t* idx = reinterpret_cast<const uint16_t*>(mesh.indices().data());
      for (int t = 0; t + 2 < mesh.numindices(); t += 3) {
        // Copies the vertices, because vs is gone by the time the collected triangles are drawn.
        std::array<Renderer::V, 3> tri{vs[idx[t]], vs[idx[t + 1]], vs[idx[t + 2]]};
        if (sorted) {
          sorted->push_back({(tri[0].w + tri[1].w + tri[2].w) / 3, tri});
          *sortedMat = &m;
        } else {
          r.Triangle(tri.data(), m);
        }
      }
    }
  };

  // Sky pass: view scaled by 0.001, near 2, its own fog.
  {
    Mat4 saveView = r.view, saveProj = r.proj;
    // Scaling after the view shrinks distances too: sky at 20000 units counts as 20, and with the
    // density below keeps about 82 % of its own colour.
    r.view = saveView * Mat4::Scale(0.001f, 0.001f, 0.001f);  // view first
    r.proj.m[2][2] = 1.0000134f;
    r.proj.m[3][2] = -2.0000267f;
    r.fogColor[0] = 0.15f, r.fogColor[1] = 0.25f, r.fogColor[2] = 0.99f;
    r.fogDensity = 0.0099f;
    // The sky's depth values come from another projection and cannot be compared with the scene's.
    // Not writing them lets the whole scene draw over the sky.
    r.depthWrite = false;
    for (const auto& g : pack.geomobject())
      if (g.object().name() == "Skybox01") drawObject(g, world("Skybox01"), nullptr, nullptr);
    r.view = saveView;
    r.proj = saveProj;
    r.fogColor[0] = 0.07f, r.fogColor[1] = 0.19f, r.fogColor[2] = 0.65f;
    r.fogDensity = 0.000152f;
    r.depthWrite = true;
  }
  std::regex fir("Fir.*"), lamps("Girlamp.*|Girtree_lamp.*"), halo("Window_halo.*"), test150("bb_Winter_kust.*|Winter_vetka.*|bb_Winter_tree.*"),
      test200("Serpantin.*|Girlyanda.*"), hidden("Skybox01|Toy0[123]|Hlopushka01");
  std::vector<std::pair<float, std::array<Renderer::V, 3>>> firTris;
  const Material* firMat = nullptr;
  for (const auto& g : pack.geomobject()) {
    const std::string& n = g.object().name();
    // The sky is already drawn, and lamps and window glows have passes of their own below; the
    // other hidden objects are left out of the picture.
    if (std::regex_match(n, hidden) || std::regex_match(n, lamps) || std::regex_match(n, halo)) continue;
    Mat4 w = world(n);
    if (n.rfind("bb_", 0) == 0) {  // upright billboard: local +Y towards the camera
      // The height difference is dropped, so the board turns only about the vertical and stays
      // upright under a high camera. Its own rotation and scale are replaced; only the position
      // stays.
      Vec3 t = w.Translation(), d = Normalize(Vec3(r.eye.x - t.x, r.eye.y - t.y, 0));
      w = Mat4::FromAxes(Cross(d, Vec3(0, 0, 1)), d, {0, 0, 1}, t);
    }
    if (std::regex_match(n, fir)) {
      drawObject(g, w, &firTris, &firMat);
      continue;
    }
    // Thresholds for the cut-out groups. Other objects get 128 if their first mesh's material has
    // an alpha texture, and no test if not.
    r.alphaRef = std::regex_match(n, test150) ? 150 : (std::regex_match(n, test200) ? 200 : -1);
    bool alphaMat = false;
    if (g.meshframe_size()) alphaMat = mats.at(g.meshframe(0).mesh(0).materialname()).alpha != nullptr;
    if (alphaMat && r.alphaRef < 0) r.alphaRef = 128;
    // These leave no depth, so a lamp's own surface cannot hide the halo that is later tested at
    // its centre, nor the glass what stands behind it.
    bool noDepth = n.rfind("Lanternglass", 0) == 0 || n.rfind("Lamp", 0) == 0;
    r.depthWrite = !noDepth;
    r.blend = n.rfind("Lanternglass", 0) == 0;
    if (r.blend) {
      // Glass: draw faintly.
      r.additive = true;
    }
    drawObject(g, w, nullptr, nullptr);
    r.blend = false;
    r.additive = false;
    r.depthWrite = true;
    r.alphaRef = -1;
  }
  // Fir cards back to front, blended.
  std::sort(firTris.begin(), firTris.end(), [](auto& a, auto& b) { return a.first > b.first; });
  r.blend = true;
  // firMat is set whenever a triangle is collected, so it is never null inside this loop.
  for (auto& [d, tri] : firTris) r.Triangle(tri.data(), *firMat);
  r.blend = false;
  // Drawn after the fir so that blended cards do not tint the bulbs; the depth test still hides
  // those behind its opaque parts.
  for (const auto& g : pack.geomobject())
    if (std::regex_match(g.object().name(), lamps)) drawObject(g, world(g.object().name()), nullptr, nullptr);
  // Window glows: additive, no fog, first part.
  r.additive = true;
  // Fog has to be off while adding, or the fog colour itself would be added across the whole
  // window.
  r.fog = false;
  r.depthWrite = false;
  for (const auto& g : pack.geomobject())
    if (std::regex_match(g.object().name(), halo)) drawObject(g, world(g.object().name()), nullptr, nullptr, 0);
  // Halos: camera-facing glows at the lamps, bulbs and the star.
  auto haloAt = [&](const Vec3& pos, float size, const Tex& tex, float strength) {
    Vec3 vp = r.view.Point(pos);
    // Drops lamps behind or very near the eye, where the division by depth would fail or the glow
    // fill the picture.
    if (vp.z < 100) return;
    float cx = (vp.x * r.proj.m[0][0] / vp.z * 0.5f + 0.5f) * W, cy = (0.5f - vp.y * r.proj.m[1][1] / vp.z * 0.5f) * H;
    // The size is half the glow's edge in world units. With a scale of 2, depth 7800 and 540 rows,
    // a size of 780 gives 54 pixels, a square of about 108.
    float rad = size * r.proj.m[1][1] / vp.z * 0.5f * H;
    // Hidden when the centre is behind something.
    int ix = static_cast<int>(cx), iy = static_cast<int>(cy);
    // The centre pixel decides for the whole glow, so a lamp just outside the picture sheds none
    // into it.
    if (ix < 0 || iy < 0 || ix >= W || iy >= H) return;
    float z = (vp.z * r.proj.m[2][2] + r.proj.m[3][2]) / vp.z;
    // Same depth measure as in Raster, smaller being nearer. The small margin keeps a surface at
    // the lamp's own depth from hiding it.
    if (r.depth[static_cast<size_t>(iy) * W + ix] < z - 0.0005f) return;
    for (int y = static_cast<int>(cy - rad); y <= static_cast<int>(cy + rad); ++y)
      for (int x = static_cast<int>(cx - rad); x <= static_cast<int>(cx + rad); ++x) {
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        float u = (x - cx) / (2 * rad) + 0.5f, v = (y - cy) / (2 * rad) + 0.5f;
        if (u < 0 || v < 0 || u > 1 || v > 1) continue;
        float c[3];
        tex.Sample(u, v, c, true);
        // The texel is weighted by its own mean brightness, which darkens the fringe: at strength
        // 1 a grey of 0.5 adds only 0.25.
        float a = (c[0] + c[1] + c[2]) / 3 * strength;
        float* dst = &r.color[(static_cast<size_t>(y) * W + x) * 3];
        for (int k = 0; k < 3; ++k) dst[k] = std::min(1.0f, dst[k] + c[k] * a);
      }
  };
  for (const auto& g : pack.geomobject()) {
    const std::string& n = g.object().name();
    if (std::regex_match(n, std::regex("Lamp0[1-6]"))) haloAt(world(n).Translation(), 780, loose("HaloLamp01.jpg"), 1);
    if (n == "Hedra01") haloAt(world(n).Translation(), 1200, loose("Halo_star.jpg"), 1);
    if (std::regex_match(n, lamps)) {
      std::string m = g.meshframe(0).mesh(0).materialname();
      // The bulb's colour is told from its material name; any name but these three gets the last
      // texture.
      std::string t = m == "Gir blue" ? "halo_b.jpg" : m == "Gir red" ? "halo_r.jpg" : m == "Gir yellow" ? "halo_y.jpg" : "halo_g.jpg";
      haloAt(world(n).Translation(), n.rfind("Girtree", 0) == 0 ? 480 : 700, loose(t), 0.8f);
    }
  }
  std::vector<unsigned char> out(r.color.size());
  // Rounds to the nearest step, so 0.5 becomes 128 instead of being cut to 127.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(std::lround(std::clamp(r.color[i], 0.0f, 1.0f) * 255));
  if (!stbi_write_png(argv[4], W, H, 3, out.data(), W * 3)) return 1;
  return 0;
}
