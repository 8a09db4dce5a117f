// ---- Index ----
// Helpers; Ground and light map; Sky; Houses; Lanterns; Props (switch,
// toy box and toys, gramophone); Plants and fence; Lights and dummies.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "Layout.h"
#include "Random.h"

namespace scenegen {

namespace {

// ---- Helpers ----

std::string Name(const char* base, int i) {
  char b[64];
  std::snprintf(b, sizeof b, "%s%02d", base, i);
  return b;
}

// Frame of something standing at pos whose local +Y faces dir (z up).
Mat4 Facing(const Vec3& pos, const Vec3& dir) {
  Vec3 y = Normalize(Vec3(dir.x, dir.y, 0));
  Vec3 z(0, 0, 1);
  Vec3 x = Cross(y, z);
  return Mat4::FromAxes(x, y, z, pos);
}

// A box whose faces all point outwards.
MeshBuilder BoxMesh(const Vec3& lo, const Vec3& hi, float texScale = 0.001f) {
  MeshBuilder m;
  m.Box(lo, hi, texScale);
  return m;
}

// A horizontal snow cushion on top of a box footprint, rounded at the edges,
// with about one cell per 100 mm (3 to 8 a side): llvmpipe shades whole 4 x 4
// blocks, so the small caps of posts and rails must not be made of
// triangles smaller than a block.
MeshBuilder SnowCap(float x0, float y0, float x1, float y1, float z, float thick) {
  MeshBuilder m;
  auto cells = [](float extent) { return std::clamp(static_cast<int>(std::lround(std::fabs(extent) / 100)), 3, 8); };
  const int nx = cells(x1 - x0), ny = cells(y1 - y0);
  std::vector<std::vector<uint16_t>> grid(nx + 1, std::vector<uint16_t>(ny + 1));
  for (int i = 0; i <= nx; ++i)
    for (int j = 0; j <= ny; ++j) {
      float u = static_cast<float>(i) / nx, v = static_cast<float>(j) / ny;
      float ex = std::sin(kPi * u), ey = std::sin(kPi * v);
      float h = thick * std::sqrt(std::max(0.0f, std::min(ex, ey)));
      Vec3 p(x0 + (x1 - x0) * u, y0 + (y1 - y0) * v, z + h);
      Vec3 n = Normalize(Vec3((0.5f - u) * -1.2f, (0.5f - v) * -1.2f, 1));
      grid[i][j] = m.Add({p, n, {p.x * 0.001f, p.y * 0.001f}, {}});
    }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) m.Quad(grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]);
  return m;
}

// An upright card in the y = 0 plane, w wide and h high from z = 0, cut to
// the convex outline (u, v; v = 0 at the top) of its texture's opaque part:
// the alpha-tested empty corners would cost as much as drawn pixels.
MeshBuilder TrimmedCard(float w, float h, std::initializer_list<std::pair<float, float>> outline) {
  MeshBuilder m;
  std::vector<uint16_t> ids;
  for (auto [u, v] : outline) ids.push_back(m.Add({{(u - 0.5f) * w, 0, (1 - v) * h}, {0, -1, 0}, {u, v}, {}}));
  for (size_t i = 1; i + 1 < ids.size(); ++i) m.Triangle(ids[0], ids[i], ids[i + 1]);
  return m;
}

// ---- Ground and light map ----

// The ground's far edge (radius), where the sky takes over.
constexpr float kGroundEdge = 42000;

float GroundHeight(float x, float y) {
  float r = std::sqrt(x * x + y * y);
  if (r < 14000) return 0;
  float n = TileFbm(x * 0.00012f + 50, y * 0.00012f + 50, 64, 64, 3, 5);
  return SmoothStep(14000, 26000, r) * (300 + 1400 * n);
}

void BuildGround(PackBuilder& pack) {
  // Rings two metres apart over the flat square and growing over the
  // hills: llvmpipe shades whole 4 x 4 blocks, so every small triangle costs
  // its edge blocks again, and the flat part needs no more vertices than its
  // lighting does.
  std::vector<float> radii;
  for (float r = 2000; r < 14000; r += 2000) radii.push_back(r);
  for (int k = 0; k <= 10; ++k) {
    float t = k / 10.0f;
    radii.push_back(14000 + (kGroundEdge - 14000) * t * (0.4f + 0.6f * t));
  }
  const int seg = 32;
  const float mapHalf = 16000;
  MeshBuilder m;
  uint16_t centre = m.Add({{0, 0, 0}, {0, 0, 1}, {0, 0}, {0.5f, 0.5f}});
  std::vector<std::vector<uint16_t>> ring(radii.size());
  for (size_t k = 0; k < radii.size(); ++k) {
    float r = radii[k];
    for (int i = 0; i < seg; ++i) {
      float a = 2 * kPi * i / seg;
      float x = r * std::cos(a), y = r * std::sin(a);
      float z = GroundHeight(x, y);
      float e = 50;
      Vec3 n = Normalize(Vec3(GroundHeight(x - e, y) - GroundHeight(x + e, y), GroundHeight(x, y - e) - GroundHeight(x, y + e), 2 * e));
      ring[k].push_back(m.Add({{x, y, z}, n, {x / 2000, y / 2000}, {x / (2 * mapHalf) + 0.5f, 0.5f - y / (2 * mapHalf)}}));
    }
  }
  for (int i = 0; i < seg; ++i) m.Triangle(centre, ring[0][i], ring[0][(i + 1) % seg]);
  for (size_t k = 0; k + 1 < radii.size(); ++k)
    for (int i = 0; i < seg; ++i) {
      int j = (i + 1) % seg;
      m.Quad(ring[k][i], ring[k + 1][i], ring[k + 1][j], ring[k][j]);
    }
  pack.AddObject("Ground01", "", Mat4::Identity(), {Part{"Snow ground", m, true}});
}

// ---- Sky ----

// The lowest the sky's side faces may end above the point (x, y) of the
// box's wall, for the eyes given: a margin below the ground's far edge as
// each eye sees it there, so the sky pass does not paint what the ground
// paints again.
float SkyBottom(float x, float y, const std::vector<Vec3>& eyes, float edgeLow) {
  const float margin = 0.75f * kPi / 180;
  float lowest = 1e9f;
  for (const Vec3& e : eyes) {
    float dx = x - e.x, dy = y - e.y, d = std::hypot(dx, dy);
    float ux = dx / d, uy = dy / d;
    float b = e.x * ux + e.y * uy, c = e.x * e.x + e.y * e.y - kGroundEdge * kGroundEdge;
    float t = -b + std::sqrt(b * b - c);  // along the ray to the ground's edge
    float horizon = std::atan((edgeLow - e.z) / t);
    lowest = std::min(lowest, e.z + d * std::tan(horizon - margin));
  }
  return lowest;
}

}  // namespace

void BuildSky(PackBuilder& pack) {
  // Small enough that the sky pass's fog (density 0.0099 per metre) leaves
  // most of the painted night (about 85 % at the face centres), large enough
  // to hold every camera. There is no floor, and the side faces end, column
  // by column, a little below where any camera sees the ground's far edge:
  // the ground covers everything lower.
  std::vector<Vec3> eyes;
  for (const auto& c : pack.Scene().camera())
    for (const auto& f : c.object().matrixframe())
      eyes.push_back({f.matrix().values(12), f.matrix().values(13), f.matrix().values(14)});
  float edgeLow = 1e9f;
  for (int i = 0; i < 360; ++i)
    edgeLow = std::min(edgeLow, GroundHeight(kGroundEdge * std::cos(i * kPi / 180), kGroundEdge * std::sin(i * kPi / 180)));
  const float H = kSkyHalf, low = -1000;
  const int columns = 12;
  MeshBuilder sides, top;
  Vec3 c[4] = {{-H, -H, 0}, {H, -H, 0}, {H, H, 0}, {-H, H, 0}};
  // Seen from inside: u runs left to right, v from the top (0.5 at the horizon).
  for (int f = 0; f < 4; ++f) {
    Vec3 p0 = c[f], p1 = c[(f + 1) % 4];
    Vec3 n = Normalize(-(p0 + p1) * 0.5f);
    uint16_t prev[2] = {};
    for (int k = 0; k <= columns; ++k) {
      float u = static_cast<float>(k) / columns;
      Vec3 w = Lerp(p0, p1, u);
      float z = std::clamp(SkyBottom(w.x, w.y, eyes, edgeLow), low, 0.4f * H);
      uint16_t b = sides.Add({{w.x, w.y, z}, n, {u, 0.5f - 0.5f * z / H}, {}});
      uint16_t t = sides.Add({{w.x, w.y, H}, n, {u, 0}, {}});
      if (k > 0) sides.Quad(prev[0], b, t, prev[1]);
      prev[0] = b;
      prev[1] = t;
    }
  }
  {
    Vec3 n(0, 0, -1);
    uint16_t a = top.Add({{-H, -H, H}, n, {0, 0}, {}}), b = top.Add({{H, -H, H}, n, {1, 0}, {}});
    uint16_t cc = top.Add({{H, H, H}, n, {1, 1}, {}}), d = top.Add({{-H, H, H}, n, {0, 1}, {}});
    top.Quad(a, b, cc, d);
  }
  pack.AddObject("Skybox01", "", Mat4::Identity(), {Part{"Sky side", sides, false}, Part{"Sky top", top, false}});
}

namespace {

// ---- Houses ----

struct HouseParts {
  MeshBuilder walls, trim, roof, snow, stone, door, window;
};

// One pitched roof slab from the eave line (y = yEave, z = zEave) up to
// the ridge (y = 0, z = zRidge), x from x0 to x1, with its snow cushion.
void RoofSlab(HouseParts& h, float x0, float x1, float yEave, float zEave, float zRidge) {
  const float thick = 140;
  Vec3 e0(x0, yEave, zEave), e1(x1, yEave, zEave), r0(x0, 0, zRidge), r1(x1, 0, zRidge);
  Vec3 up = Normalize(Cross(e1 - e0, r0 - e0));
  if (up.z < 0) up = -up;
  Vec3 down = -up * thick;
  float len = Length(r0 - e0);
  // Underside and edges in shingles (seen from below), the top in snow.
  h.roof.Panel(e1 + down, e0 + down, r0 + down, r1 + down, 0, 0, (x1 - x0) * 0.0008f, len * 0.0008f);
  h.roof.Panel(e0 + down, e1 + down, e1, e0, 0, 0, (x1 - x0) * 0.0008f, 0.1f);
  // The top shows only at the verges, where the snow curls down over them
  // (its first and last column); the rest lies under the snow.
  {
    const float edge = 1.0f / 10, u = (x1 - x0) * 0.0008f;
    for (float a : {0.0f, 1.0f - edge})
      h.roof.Panel(Lerp(e0, e1, a), Lerp(e0, e1, a + edge), Lerp(r0, r1, a + edge), Lerp(r0, r1, a), u * a, 0,
                   u * (a + edge), len * 0.0008f);
  }
  // The verges (the slab's ends) as a wooden barge board.
  for (int end = 0; end < 2; ++end) {
    Vec3 a = end ? e1 : e0, b = end ? r1 : r0;
    MeshBuilder board;
    Vec3 p0 = a + down * 1.4f, p1 = b + down * 1.4f, p2 = b + up * 60, p3 = a + up * 60;
    board.Panel(p0, p1, p2, p3, 0, 0, len * 0.001f, 0.2f);
    board.Panel(p1, p0, p3, p2, 0, 0, len * 0.001f, 0.2f);
    h.trim.Append(board, Mat4::Identity());
  }
  // Snow: a thick cushion that rounds over the eave (nu columns: the top's
  // strips above are one column wide).
  const int nu = 10, nv = 8;
  const float snowThick = 200;
  uint16_t g[nu + 1][nv + 2];
  for (int i = 0; i <= nu; ++i) {
    float u = static_cast<float>(i) / nu;
    float x = x0 + (x1 - x0) * u;
    float edge = std::sqrt(std::sin(kPi * u));
    for (int j = 0; j <= nv; ++j) {
      float v = static_cast<float>(j) / nv;  // 0 at the eave, 1 at the ridge
      Vec3 p = Lerp(Vec3(x, yEave, zEave), Vec3(x, 0, zRidge), v);
      float t = snowThick * (0.55f + 0.45f * edge) * (0.7f + 0.3f * std::sin(kPi * std::min(1.0f, v * 1.6f)));
      // The end columns curl down over the verge.
      if (i == 0 || i == nu) t = -thick * 0.6f;
      p = p + up * t;
      uint16_t id = h.snow.Add({p, up, {u * (x1 - x0) * 0.0005f, v * len * 0.0005f}, {}});
      g[i][j + 1] = id;
    }
    // The overhang rolling down over the eave.
    Vec3 lip = Vec3(x, yEave, zEave) + up * (snowThick * 0.3f) + Normalize(Vec3(0, yEave, 0)) * 120 - Vec3(0, 0, 160);
    g[i][0] = h.snow.Add({lip, Normalize(Vec3(0, yEave, 0)), {u * (x1 - x0) * 0.0005f, -0.1f}, {}});
  }
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j <= nv; ++j) h.snow.Quad(g[i][j], g[i + 1][j], g[i + 1][j + 1], g[i][j + 1]);
}

void BuildHouse(PackBuilder& pack, const Layout& L, int index, int& windowHalo, int& girlamp) {
  const Layout::House& hs = L.houses[static_cast<size_t>(index)];
  Vec3 centre = L.Polar(hs.angle, hs.dist);
  // Local +Y faces the fir.
  Mat4 frame = Facing(centre, -centre);
  const float w = hs.width, d = hs.depth, H = hs.wallHeight, R = hs.roofHeight;
  HouseParts h;
  const float hw = w / 2, hd = d / 2;
  // Walls (texture in metres).
  auto wall = [&](Vec3 a, Vec3 b, float z0, float z1) {
    float len = Length(b - a);
    h.walls.Panel(Vec3(a.x, a.y, z0), Vec3(b.x, b.y, z0), Vec3(b.x, b.y, z1), Vec3(a.x, a.y, z1), 0, (z1 - z0) * 0.0004f,
                  len * 0.0004f, 0);
  };
  wall({hw, hd, 0}, {-hw, hd, 0}, 0, H);    // front (+Y) seen from outside: counter-clockwise
  wall({-hw, -hd, 0}, {hw, -hd, 0}, 0, H);  // back
  wall({hw, -hd, 0}, {hw, hd, 0}, 0, H);
  wall({-hw, hd, 0}, {-hw, -hd, 0}, 0, H);
  // Gables on the sides.
  for (int s = -1; s <= 1; s += 2) {
    float x = s * hw;
    Vec3 n(static_cast<float>(s), 0, 0);
    uint16_t a = h.walls.Add({{x, -hd, H}, n, {0, 0}, {}});
    uint16_t b = h.walls.Add({{x, hd, H}, n, {d * 0.0004f, 0}, {}});
    uint16_t c = h.walls.Add({{x, 0, H + R}, n, {hd * 0.0004f, -R * 0.0004f}, {}});
    h.walls.Triangle(a, b, c);
  }
  // Corner posts and a sill beam in wood.
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sy = -1; sy <= 1; sy += 2)
      h.trim.Append(BoxMesh({-90, -90, 0}, {90, 90, H}), Mat4::Translation({sx * (hw - 60), sy * (hd - 60), 0}));
  h.trim.Append(BoxMesh({-hw - 30, hd - 40, 0}, {hw + 30, hd + 40, 260}), Mat4::Identity());
  // Roof: overhang 450 front and back, 350 at the sides.
  const float ox = 350, oy = 450, slope = R / hd;
  RoofSlab(h, -hw - ox, hw + ox, hd + oy, H - oy * slope, H + R);
  RoofSlab(h, hw + ox, -hw - ox, -hd - oy, H - oy * slope, H + R);
  // Door in the middle of the front.
  if (hs.windows > 0 || true) {
    float dw = hs.windows > 0 ? 1100.0f : 2200.0f, dh = hs.windows > 0 ? 2150.0f : 2300.0f;
    h.door.Panel({dw / 2, hd + 25, 0}, {-dw / 2, hd + 25, 0}, {-dw / 2, hd + 25, dh}, {dw / 2, hd + 25, dh}, 0, 1, 1, 0);
    h.trim.Append(BoxMesh({-dw / 2 - 90, hd, 0}, {-dw / 2, hd + 70, dh + 90}), Mat4::Identity());
    h.trim.Append(BoxMesh({dw / 2, hd, 0}, {dw / 2 + 90, hd + 70, dh + 90}), Mat4::Identity());
    h.trim.Append(BoxMesh({-dw / 2 - 90, hd, dh}, {dw / 2 + 90, hd + 70, dh + 90}), Mat4::Identity());
    h.snow.Append(SnowCap(-dw / 2 - 110, hd, dw / 2 + 110, hd + 90, dh + 90, 60), Mat4::Identity());
  }
  // Lit windows, each with a glow in front.
  auto window = [&](float x, float z0, float ww, float wh, Vec3 normal, float depthAt) {
    (void)normal;
    h.window.Panel({x + ww / 2, depthAt + 20, z0}, {x - ww / 2, depthAt + 20, z0}, {x - ww / 2, depthAt + 20, z0 + wh},
                   {x + ww / 2, depthAt + 20, z0 + wh}, 0, 1, 1, 0);
    h.trim.Append(BoxMesh({x - ww / 2 - 80, depthAt, z0 - 110}, {x + ww / 2 + 80, depthAt + 140, z0}), Mat4::Identity());
    h.trim.Append(BoxMesh({x - ww / 2 - 80, depthAt, z0 + wh}, {x + ww / 2 + 80, depthAt + 80, z0 + wh + 80}), Mat4::Identity());
    h.snow.Append(SnowCap(x - ww / 2 - 90, depthAt + 10, x + ww / 2 + 90, depthAt + 150, z0, 70), Mat4::Identity());
  };
  for (int wi = 0; wi < hs.windows; ++wi) {
    float x = (wi == 0 ? -1 : 1) * w * 0.3f;
    window(x, 1050, 1000, 1000, {0, 1, 0}, hd);
    // The glow quad a little in front of the window.
    MeshBuilder g;
    const float gw = 1500, gh = 1500;
    g.Panel({gw / 2, 0, -gh / 2}, {-gw / 2, 0, -gh / 2}, {-gw / 2, 0, gh / 2}, {gw / 2, 0, gh / 2}, 0, 1, 1, 0);
    Mat4 local = Mat4::Translation({x, hd + 90, 1550}) * frame;
    if (windowHalo <= 6) pack.AddObject(Name("Window_halo", windowHalo++), "", local, {Part{"Window glow", g, false}});
  }
  // Chimney with the smoke dummy on top.
  if (index == L.chimneyHouse) {
    float cx = hw * 0.45f, cy = -hd * 0.35f;
    float zTop = H + R + 750;
    h.stone.Append(BoxMesh({cx - 320, cy - 320, H + R - 900}, {cx + 320, cy + 320, zTop}, 0.0008f), Mat4::Identity());
    h.snow.Append(SnowCap(cx - 360, cy - 360, cx + 360, cy + 360, zTop, 90), Mat4::Identity());
    // Just inside the mouth: the puffs are born small and grow, so they
    // must start where the chimney ends, not above it.
    pack.AddObject("Dummy_smoke01", "", Mat4::Translation({cx, cy, zTop - 60}) * frame);
  }
  // Light-map coordinates: the front on the left half, the rest on the right.
  bool lit = hs.windows > 0;
  for (Vertex& v : h.walls.vertices) {
    bool isFront = v.n.y > 0.5f;
    float u = std::fabs(v.n.x) > 0.5f ? (v.p.y + hd) / d : (v.p.x + hw) / w;
    if (v.n.y < -0.5f) u = 1 - u;
    if (isFront) u = 1 - u;  // the front is seen from +Y: left is +X
    v.uv2 = {(isFront ? 0.0f : 0.5f) + 0.5f * std::clamp(u, 0.0f, 1.0f), 1 - std::clamp(v.p.z / (H + R), 0.0f, 1.0f)};
  }
  std::string base = Name("House", index + 1);
  std::vector<Part> parts;
  parts.push_back({lit ? (hs.logs ? "Log wall" : "Plaster wall") : "Plaster wall plain", h.walls, lit});
  parts.push_back({"Wood", h.trim, false});
  parts.push_back({"Shingles", h.roof, false});
  parts.push_back({"Roof snow", h.snow, false});
  parts.push_back({"Door", h.door, false});
  if (!h.window.Empty()) parts.push_back({"Window lit", h.window, false});
  if (!h.stone.Empty()) parts.push_back({"Stone", h.stone, false});
  pack.AddObject(base, "", frame, parts);

  // Icicles under the front eave, between the bulbs.
  {
    Random irng(900 + static_cast<uint32_t>(index));
    MeshBuilder ice;
    float eave = H - oy * slope - 150;
    for (float x = -hw - ox + 120; x < hw + ox - 120; x += irng.Range(110, 260)) {
      float len = irng.Range(120, 420);
      MeshBuilder one;
      one.Cylinder(irng.Range(18, 30), 2, 0, len, 6, true, 1, 1);
      one.Transform(Mat4::RotationX(kPi));  // pointing down
      ice.Append(one, Mat4::Translation({x, hd + oy - 70, eave}));
    }
    pack.AddObject(Name("Icicles", index + 1), "", frame, {Part{"Ice", ice, false}});
  }
  // Bulbs along the front eave, hanging in shallow swags.
  const char* mats[] = {"Gir red", "Gir yellow", "Gir green", "Gir blue"};
  float eaveZ = H - oy * slope - 230;
  int n = static_cast<int>((w + 2 * ox - 300) / 380);
  for (int i = 0; i <= n; ++i) {
    float x = -hw - ox + 150 + i * (w + 2 * ox - 300) / n;
    float sw = (i % 4) / 4.0f;
    float z = eaveZ - 4 * sw * (1 - sw) * 120;
    MeshBuilder bulb;
    bulb.Sphere({0, 0, 0}, 40, 40, 52, 10, 8);
    pack.AddObject(Name("Girlamp", girlamp), "", Mat4::Translation({x, hd + oy - 40, z}) * frame,
                   {Part{mats[girlamp % 4], bulb, false}});
    ++girlamp;
  }
}

// ---- Lanterns ----

void BuildLantern(PackBuilder& pack, const Layout& L, int i) {
  Vec3 top = L.LampPos(i);
  Vec3 base(top.x, top.y, 0);
  Mat4 frame = Facing(base, -base);
  MeshBuilder post, head, glass;
  post.Cylinder(150, 120, 0, 260, 8, true, 1, 1);
  post.Cylinder(55, 45, 260, top.z - 260, 10, false, 1, 4);
  post.Cylinder(90, 90, top.z - 300, top.z - 230, 10, true, 1, 1);
  const float hz0 = top.z - 230, hz1 = top.z + 230, s = 150;
  for (int cx = -1; cx <= 1; cx += 2)
    for (int cy = -1; cy <= 1; cy += 2)
      head.Append(BoxMesh({-14, -14, hz0}, {14, 14, hz1}), Mat4::Translation({cx * s, cy * s, 0}));
  head.Append(BoxMesh({-s - 20, -s - 20, hz0 - 30}, {s + 20, s + 20, hz0}), Mat4::Identity());
  // Pyramid cap.
  {
    MeshBuilder cap;
    cap.Cylinder(s * 1.55f, 20, hz1, hz1 + 200, 4, true, 1, 1);
    head.Append(cap, Mat4::RotationZ(kPi / 4));
  }
  for (int f = 0; f < 4; ++f) {
    MeshBuilder pane;
    pane.Panel({-s + 14, s, hz0}, {s - 14, s, hz0}, {s - 14, s, hz1}, {-s + 14, s, hz1}, 0, 0, 1, 1);
    glass.Append(pane, Mat4::RotationZ(f * kPi / 2));
  }
  MeshBuilder snow = SnowCap(-s * 0.9f, -s * 0.9f, s * 0.9f, s * 0.9f, hz1 + 90, 80);
  pack.AddObject(Name("Lantern_post", i + 1), "", frame,
                 {Part{"Iron", post, false}, Part{"Iron", head, false}, Part{"Snow", snow, false}});
  pack.AddObject(Name("Lanternglass", i + 1), "", frame, {Part{"Lantern glass", glass, false}});
  MeshBuilder bulb;
  bulb.Sphere({0, 0, 0}, 55, 55, 75, 12, 8);
  pack.AddObject(Name("Lamp", i + 1), "", Mat4::Translation(top), {Part{"Lamp bulb", bulb, false}});
}

// ---- Props ----

Mat4 PointFrame(const Layout& L, float angle) {
  Vec3 p = L.Polar(angle, L.pointRadius);
  return Facing(p, p);
}

void BuildSwitch(PackBuilder& pack, const Layout& L) {
  Mat4 pf = PointFrame(L, L.switchAngle);
  pack.AddObject("Point_switch", "", pf);
  // The box on a post; its front (local -X of the box frame) faces world -X.
  Vec3 p = pf.Translation() + pf.Row(1) * L.propAhead;
  Vec3 front(p.x, p.y, 1100);
  MeshBuilder postMesh = BoxMesh({250, -70, 0}, {390, 70, 1500});
  MeshBuilder cap = SnowCap(245, -75, 395, 75, 1500, 60);
  pack.AddObject("Switch_post01", "", Mat4::Translation({p.x, p.y, 0}),
                 {Part{"Wood", postMesh, false}, Part{"Snow", cap, false}});
  MeshBuilder box = BoxMesh({0, -170, -220}, {250, 170, 220}, 0.004f);
  MeshBuilder boxSnow = SnowCap(-10, -180, 260, 180, 220, 50);
  pack.AddObject("Electrobox02", "", Mat4::Translation(front), {Part{"Switch box", box, false}, Part{"Snow", boxSnow, false}});
  // The lever: pivot on the front, handle out to -X; down and back up in 600 ms.
  MeshBuilder lever = BoxMesh({-150, -20, -15}, {0, 20, 15});
  lever.Append(BoxMesh({-175, -45, -25}, {-135, 45, 25}), Mat4::Identity());
  std::vector<Mat4> keys;
  std::vector<int> times;
  const int n = 18;
  for (int k = 0; k <= n; ++k) {
    float t = static_cast<float>(k) / n;
    float a = -0.6f + 1.2f * (0.5f - 0.5f * std::cos(2 * kPi * t));  // up, down, up
    keys.push_back(Mat4::RotationY(a) * Mat4::Translation({-5, 0, 60}));
    times.push_back(FrameTime(k));
  }
  pack.AddAnimated("Electrobox04", "Electrobox02", keys, times, {Part{"Iron", lever, false}});
}

MeshBuilder HangingToy(float radius) {
  MeshBuilder m;
  m.Sphere({0, 0, -radius - 30}, radius, radius, radius, 28, 16);
  return m;
}

void BuildToys(PackBuilder& pack, const Layout& L) {
  Mat4 pf = PointFrame(L, L.toysAngle);
  pack.AddObject("Point_toys01", "", pf);
  Vec3 c = pf.Translation() + pf.Row(1) * L.propAhead;
  Mat4 frame = Facing(c, pf.Row(1));
  MeshBuilder box;
  const float bw = 380, bd = 250, bh = 430, t = 30;
  box.Append(BoxMesh({-bw, -bd, 0}, {bw, -bd + t, bh}, 0.002f), Mat4::Identity());
  box.Append(BoxMesh({-bw, bd - t, 0}, {bw, bd, bh}, 0.002f), Mat4::Identity());
  box.Append(BoxMesh({-bw, -bd, 0}, {-bw + t, bd, bh}, 0.002f), Mat4::Identity());
  box.Append(BoxMesh({bw - t, -bd, 0}, {bw, bd, bh}, 0.002f), Mat4::Identity());
  box.Append(BoxMesh({-bw, -bd, 0}, {bw, bd, 40}, 0.002f), Mat4::Identity());
  // The lid is thrown open backwards, past upright, on its back hinge.
  MeshBuilder lid = BoxMesh({-bw, 0, 0}, {bw, t, 2 * bd}, 0.002f);
  box.Append(lid, Mat4::RotationX(-1.8f) * Mat4::Translation({0, bd, bh}));
  const char* mats[] = {"Glass red", "Glass gold", "Glass blue", "Glass silver"};
  std::vector<Part> parts{{"Toy box", box, false}};
  // Toys heaped up to above the rim: glass balls, a drum, a candy stick.
  Random trng(515);
  for (int i = 0; i < 7; ++i) {
    MeshBuilder ball;
    float r = trng.Range(55, 75);
    ball.Sphere({-250.0f + i * 80, trng.Range(-120, 120), 380.0f + (i % 3) * 45}, r, r, r, 20, 12);
    parts.push_back({mats[i % 4], ball, false});
  }
  MeshBuilder drum;
  drum.Cylinder(120, 120, 330, 500, 16, true, 1, 1);
  drum.Transform(Mat4::RotationY(0.35f) * Mat4::Translation({170, -40, 40}));
  parts.push_back({"Cracker", drum, false});
  MeshBuilder stick;
  stick.Cylinder(22, 22, 0, 520, 8, true, 1, 2);
  stick.Transform(Mat4::RotationX(0.5f) * Mat4::RotationZ(0.6f) * Mat4::Translation({-120, 60, 260}));
  parts.push_back({"Cracker", stick, false});
  pack.AddObject("Toybox01", "", frame, parts);
  // The three toys the snowman carries (hidden until taken).
  const char* toyMats[] = {"Toy red", "Toy blue", "Toy gold"};
  for (int i = 0; i < 3; ++i) {
    MeshBuilder loop;
    loop.Torus(14, 4, 10, 6);
    loop.Transform(Mat4::RotationX(kPi / 2) * Mat4::Translation({0, 0, -12}));
    MeshBuilder cap;
    cap.Cylinder(16, 16, -34, -22, 8, true, 1, 1);
    loop.Append(cap, Mat4::Identity());
    pack.AddObject(Name("Toy", i + 1), "", Mat4::Translation({-150.0f + i * 150, 0, 520}) * frame,
                   {Part{toyMats[i], HangingToy(62), false}, Part{toyMats[(i + 2) % 3], loop, false}});
  }
}

void BuildGramophone(PackBuilder& pack, const Layout& L) {
  Mat4 pf = PointFrame(L, L.gramoAngle);
  pack.AddObject("Point_gramo", "", pf);
  Vec3 c = pf.Translation() + pf.Row(1) * (L.propAhead + 50);
  Mat4 frame = Facing(c, -pf.Row(1));  // the gramophone faces the snowman
  MeshBuilder table;
  table.Cylinder(340, 340, 600, 650, 24, true, 2, 0.2f);
  table.Cylinder(40, 40, 0, 600, 10, false, 1, 2);
  table.Cylinder(220, 60, 0, 60, 12, true, 1, 1);
  pack.AddObject("Gramo_table01", "", frame, {Part{"Wood", table, false}});
  MeshBuilder body = BoxMesh({-200, -200, 0}, {200, 200, 170}, 0.002f);
  MeshBuilder horn;
  horn.Cylinder(25, 25, 0, 300, 10, false, 1, 1);
  // The bell flares like a trumpet: radius grows with the cube of the length.
  MeshBuilder bell;
  for (int k = 0; k < 8; ++k) {
    float t0 = k / 8.0f, t1 = (k + 1) / 8.0f;
    auto rad = [](float t) { return 28 + 300 * t * t * t; };
    bell.Cylinder(rad(t0), rad(t1), t0 * 560, t1 * 560, 24, false, 1, 0.125f);
  }
  MeshBuilder bellIn = bell;
  bellIn.FlipFaces();
  // The bell flares up and out to the side, away from the snowman.
  horn.Append(bell, Mat4::RotationY(0.85f) * Mat4::Translation({0, 0, 300}));
  horn.Append(bellIn, Mat4::RotationY(0.85f) * Mat4::Translation({0, 0, 300}));
  MeshBuilder arm = BoxMesh({-10, -10, 0}, {10, 200, 20});
  horn.Transform(Mat4::Translation({-120, -60, 170}));
  pack.AddObject("Gramophone01", "", Mat4::Translation({0, 0, 650}) * frame,
                 {Part{"Wood", body, false}, Part{"Brass", horn, false}});
  pack.AddObject("Gramo_arm01", "Gramophone01", Mat4::Translation({150, -150, 190}), {Part{"Brass", arm, false}});
  // The record: one turn per 600 ms, keys 25 ms (15 degrees) apart.
  {
    MeshBuilder disc;
    disc.Cylinder(165, 165, 0, 8, 36, true, 1, 1);
    std::vector<Mat4> keys;
    std::vector<int> times;
    for (int k = 0; k <= 24; ++k) {
      keys.push_back(Mat4::RotationZ(-2 * kPi * k / 24) * Mat4::Translation({0, 0, 172}));
      times.push_back(k * 25);
    }
    pack.AddAnimated("Gramo_disc01", "Gramophone01", keys, times, {Part{"Record", disc, false}});
  }
  // The crank on the side: one turn per 1200 ms.
  {
    MeshBuilder crank = BoxMesh({-12, -12, 0}, {12, 12, 130});
    crank.Append(BoxMesh({-15, -15, 110}, {15, 15, 130}), Mat4::Translation({0, 0, 0}));
    crank.Append(BoxMesh({-12, 0, 110}, {12, 24, 200}), Mat4::Translation({0, 0, 0}));
    crank.Transform(Mat4::RotationY(kPi / 2));
    std::vector<Mat4> keys;
    std::vector<int> times;
    for (int k = 0; k <= 48; ++k) {
      keys.push_back(Mat4::RotationX(2 * kPi * k / 48) * Mat4::Translation({200, 0, 90}));
      times.push_back(k * 25);
    }
    pack.AddAnimated("Gramo_det02", "Gramophone01", keys, times, {Part{"Brass", crank, false}});
  }
}

// ---- Plants and fence ----

void BuildPlants(PackBuilder& pack, const Layout& L) {
  Random rng(77);
  auto clearOfPaths = [&](float a, float margin) {
    for (float p : {L.toysAngle, L.gramoAngle, L.switchAngle})
      if (std::fabs(std::remainder(a - p, 2 * kPi)) < margin) return false;
    for (const auto& h : L.houses)
      if (std::fabs(std::remainder(a - h.angle, 2 * kPi)) < margin) return false;
    return true;
  };
  // Snowy bushes (camera-facing cards) along the square's edge.
  int bush = 1;
  for (int i = 0; i < 40 && bush <= 24; ++i) {
    float a = rng.Range(0, 2 * kPi);
    if (!clearOfPaths(a, 0.22f)) continue;
    float r = L.fenceRadius + rng.Range(-350, 250);
    float s = rng.Range(900, 1500);
    // The bush is a dome on the lower four fifths of its texture.
    MeshBuilder card = TrimmedCard(s, s * 0.8f, {{0, 1}, {1, 1}, {1, 0.6f}, {0.78f, 0.17f}, {0.22f, 0.17f}, {0, 0.6f}});
    pack.AddObject(Name("bb_Winter_kust", bush++), "", Mat4::Translation(L.Polar(a, r, -30)), {Part{"Bush", card, false}});
  }
  // Bare branches sticking out of the snow beside the houses (crossed cards).
  for (int i = 0; i < 8; ++i) {
    const auto& h = L.houses[static_cast<size_t>(i % L.houses.size())];
    float a = h.angle + ((i / 4) ? 0.32f : -0.32f);
    float r = h.dist - h.depth * 0.3f;
    float s = rng.Range(900, 1400);
    MeshBuilder card;
    for (int k = 0; k < 2; ++k) {
      MeshBuilder q;
      q.Panel({-s / 2, 0, 0}, {s / 2, 0, 0}, {s / 2, 0, s}, {-s / 2, 0, s}, 0, 1, 1, 0);
      card.Append(q, Mat4::RotationZ(k * kPi / 2 + 0.4f));
    }
    pack.AddObject(Name("Winter_vetka", i + 1), "", Mat4::Translation(L.Polar(a, r, -20)), {Part{"Branch", card, false}});
  }
  // Snowy spruces (camera-facing cards): a few saplings inside the fence and
  // a wood behind the houses that the fog fades into the night.
  int spruce = 1;
  auto addSpruce = [&](const Vec3& at, float height) {
    float w = height * 0.55f;
    // The spruce's outline: a narrow top widening to the lowest tier.
    MeshBuilder card = TrimmedCard(w, height, {{0, 1}, {1, 1}, {1, 0.95f}, {0.6f, 0.01f}, {0.4f, 0.01f}, {0, 0.95f}});
    pack.AddObject(Name("bb_Winter_tree", spruce++), "", Mat4::Translation(at), {Part{"Spruce", card, false}});
  };
  for (int i = 0; i < 6; ++i) {
    float a = L.lampAngles[static_cast<size_t>(i)] + 0.16f;
    addSpruce(L.Polar(a, L.fenceRadius - 450, -40), rng.Range(1300, 1900));
  }
  // Spaced so that neighbours overlap little: the woods' cards are
  // alpha-tested, so their empty and hidden parts still cost.
  for (int i = 0; i < 28; ++i) {
    float a = 2 * kPi * (i + rng.Range(-0.3f, 0.3f)) / 28;
    bool behindHouse = false;
    for (const auto& h : L.houses)
      if (std::fabs(std::remainder(a - h.angle, 2 * kPi)) < 0.38f) behindHouse = true;
    float r = behindHouse ? rng.Range(12500, 14500) : rng.Range(9500, 12500);
    addSpruce(L.Polar(a, r, -60), rng.Range(3800, 6500));
  }

  // A low fence on the square's edge, with gaps for the paths to the doors.
  MeshBuilder fence, fenceSnow;
  const float fr = L.fenceRadius;
  const int posts = 120;
  for (int i = 0; i < posts; ++i) {
    float a0 = 2 * kPi * i / posts, a1 = 2 * kPi * (i + 1) / posts;
    bool gap = false;
    for (const auto& h : L.houses)
      if (std::fabs(std::remainder((a0 + a1) / 2 - h.angle, 2 * kPi)) < 0.09f) gap = true;
    if (gap) continue;
    Vec3 p0 = L.Polar(a0, fr), p1 = L.Polar(a1, fr);
    fence.Append(BoxMesh({-40, -40, 0}, {40, 40, 900}), Facing(p0, p0));
    fenceSnow.Append(SnowCap(-45, -45, 45, 45, 900, 50), Facing(p0, p0));
    for (float z : {380.0f, 760.0f}) {
      Vec3 d = p1 - p0;
      float len = Length(d);
      Mat4 rail = Mat4::FromAxes(Normalize(d), Normalize(Cross(Vec3(0, 0, 1), d)), {0, 0, 1}, p0);
      fence.Append(BoxMesh({0, -25, z - 40}, {len, 25, z + 40}, 0.0015f), rail);
      if (z > 500) fenceSnow.Append(SnowCap(0, -30, len, 30, z + 40, 40), rail);
    }
  }
  pack.AddObject("Fence01", "", Mat4::Identity(), {Part{"Wood", fence, false}, Part{"Snow", fenceSnow, false}});
}

// ---- Lights and dummies ----

void BuildLights(PackBuilder& pack, const Layout& L) {
  pack.SetAmbient(Color(0.36f, 0.42f, 0.60f));
  pack.AddPointLight("Omni_tree01", {1800, -1400, 3600}, Color(1.0f, 0.80f, 0.55f), 16000, 0.00018f);
  pack.AddPointLight("Omni_lamps01", L.LampPos(1) + Vec3(0, 0, 400), Color(1.0f, 0.72f, 0.42f), 14000, 0.00030f);
  pack.AddPointLight("Omni_lamps02", L.LampPos(4) + Vec3(0, 0, 400), Color(1.0f, 0.72f, 0.42f), 14000, 0.00030f);
  pack.AddObject("Dummy_meter01", "", Mat4::Translation({-500, -9500, 0}));
  pack.AddObject("Dummy_meter02", "", Mat4::Translation({500, -9500, 0}));
}

}  // namespace

void MakeGroundLight(PackBuilder& pack, const Layout& L) {
  std::vector<LightPool> pools;
  for (int i = 0; i < 6; ++i) {
    Vec3 p = L.LampPos(i);
    pools.push_back({p.x, p.y, 3000, 0.75f, Color(1.0f, 0.66f, 0.34f)});
  }
  for (const auto& h : L.houses) {
    if (h.windows == 0) continue;
    Vec3 f = L.Polar(h.angle, h.dist - h.depth / 2 - 900);
    pools.push_back({f.x, f.y, 2600, 0.45f, Color(1.0f, 0.62f, 0.30f)});
  }
  pools.push_back({0, 0, 2600, 0.35f, Color(1.0f, 0.75f, 0.5f)});
  Image im = PaintGroundLightMap(1024, 16000, pools);
  // Trodden ring of the snowman's walk and paths out to the three points.
  for (int y = 0; y < im.Height(); ++y)
    for (int x = 0; x < im.Width(); ++x) {
      float wx = ((x + 0.5f) / im.Width() * 2 - 1) * 16000, wy = (1 - (y + 0.5f) / im.Height() * 2) * 16000;
      float r = std::sqrt(wx * wx + wy * wy);
      float ring = SmoothStep(1850, 2050, r) * SmoothStep(2850, 2650, r);
      float path = 0;
      for (float a : {L.toysAngle, L.gramoAngle, L.switchAngle}) {
        Vec3 d(std::cos(a), std::sin(a), 0);
        float along = wx * d.x + wy * d.y, across = std::fabs(-wx * d.y + wy * d.x);
        if (along > 2400 && along < L.pointRadius + 300) path = std::max(path, SmoothStep(420, 220, across));
      }
      float n = TileNoise(wx * 0.004f, wy * 0.004f, 256, 256, 9);
      float k = std::max(ring, path) * (0.10f + 0.08f * n);
      im.At(x, y) = im.At(x, y) * (1 - k);
    }
  pack.AddTexture("ground_light.jpg", im);
}

void BuildVillage(PackBuilder& pack, const Layout& L) {
  BuildGround(pack);
  int windowHalo = 1, girlamp = 1;
  for (size_t i = 0; i < L.houses.size(); ++i) BuildHouse(pack, L, static_cast<int>(i), windowHalo, girlamp);
  if (windowHalo != 7) throw SceneError("the houses need six lit windows, got " + std::to_string(windowHalo - 1));
  for (int i = 0; i < 6; ++i) BuildLantern(pack, L, i);
  BuildSwitch(pack, L);
  BuildToys(pack, L);
  BuildGramophone(pack, L);
  BuildPlants(pack, L);
  BuildLights(pack, L);
}

}  // namespace scenegen
