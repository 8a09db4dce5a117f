// The fir: trunk, tiers of drooping branch cards, the star, the glass toys,
// the bulbs spiralling up and the four tinsel strings.
#include <cmath>
#include <string>

#include "Layout.h"
#include "Random.h"

namespace scenegen {

namespace {

constexpr int kTiers = 11;
constexpr float kBottom = 520, kTop = 3780;
constexpr float kTipDroop = 0.30f;  // tip below the root, relative to the branch length

float TierHeight(int i) { return kBottom + (kTop - kBottom) * i / (kTiers - 1); }
float TierRadius(int i) {
  float t = static_cast<float>(i) / (kTiers - 1);
  return 1440 - (1440 - 250) * std::pow(t, 0.9f);
}

// One branch card: a strip from the trunk outwards that bends down, with a
// second strip crossed under it so the branch reads from the side too.
void BranchCard(MeshBuilder& mb, float angle, float z0, float length, float width, float droop, float bank,
                Random& rng) {
  const int seg = 5;
  Vec3 dir(std::cos(angle), std::sin(angle), 0), side(-std::sin(angle), std::cos(angle), 0);
  auto spine = [&](float t) {
    float r = 50 + t * length;
    float z = z0 + (0.10f * t - (0.10f + droop) * t * t) * length;
    return Vec3(dir.x * r, dir.y * r, z);
  };
  float jitter = rng.Range(-0.06f, 0.06f);
  for (int strip = 0; strip < 2; ++strip) {
    uint16_t prev[2] = {0, 0};
    for (int s = 0; s <= seg; ++s) {
      float t = static_cast<float>(s) / seg;
      Vec3 c = spine(t);
      float w = width * (0.45f + 0.55f * std::sin(kPi * (0.15f + 0.85f * t))) * 0.5f;
      Vec3 across = strip == 0 ? Normalize(side + Vec3(0, 0, bank + jitter)) : Normalize(Vec3(0, 0, 1) + side * 0.25f);
      float ws = strip == 0 ? w : w * 0.55f;
      Vec3 n = Normalize(dir * 0.55f + Vec3(0, 0, 0.85f));
      float v0 = strip == 0 ? 0.0f : 0.25f, v1 = strip == 0 ? 1.0f : 0.75f;
      Vec3 a = c - across * ws, b = c + across * ws;
      if (strip == 1) {  // hangs below the spine
        a = c - Vec3(0, 0, ws * 1.2f);
        b = c + Vec3(0, 0, ws * 0.3f);
      }
      uint16_t ia = mb.Add({a, n, {t, v1}, {}});
      uint16_t ib = mb.Add({b, n, {t, v0}, {}});
      if (s > 0) mb.Quad(prev[0], ia, ib, prev[1]);
      prev[0] = ia;
      prev[1] = ib;
    }
  }
}

struct Tier {
  float z, radius;
};

}  // namespace

float FirRadiusAt(float z) {
  // The tips of the tier above and below, linearly.
  if (z <= kBottom) return TierRadius(0);
  for (int i = 0; i + 1 < kTiers; ++i) {
    float a = TierHeight(i), b = TierHeight(i + 1);
    if (z <= b) {
      float t = (z - a) / (b - a);
      return TierRadius(i) * (1 - t) + TierRadius(i + 1) * t;
    }
  }
  return std::max(0.0f, TierRadius(kTiers - 1) * (1 - (z - kTop) / 400));
}

void BuildFir(PackBuilder& pack) {
  Random rng(2026);

  // Trunk; its pivot is where the bells ring.
  {
    Part p{"Bark", {}, false};
    // The trunk shows at the foot; above the lowest tiers it ends inside
    // the crown (a pole seen through the gaps between the upper tiers
    // would read as a bare stick).
    p.mesh.Cylinder(135, 70, -1500, 100, 12, true, 2, 3);
    pack.AddObject("Tree_stvol01", "", Mat4::Translation({0, 0, 1500}), {p});
  }

  // Branch cards in three batches (lower, middle, top).
  MeshBuilder batches[3];
  for (int i = 0; i < kTiers; ++i) {
    MeshBuilder& mb = batches[i < 4 ? 0 : (i < 8 ? 1 : 2)];
    float R = TierRadius(i), z = TierHeight(i);
    // Enough cards for a closed, irregular silhouette; more would only
    // stack blended needles on top of each other (each costs its area).
    int cards = 12 - i / 3;
    float offset = rng.Range(0, 2 * kPi);
    int layers = 2;
    for (int layer = 0; layer < layers; ++layer) {
      float lz = z - layer * (TierHeight(1) - TierHeight(0)) * 0.45f;
      float lr = layer == 0 ? R : (layer == 1 ? R * 0.82f : R * 0.6f);
      for (int c = 0; c < cards; ++c) {
        float a = offset + (c + 0.5f * layer) * 2 * kPi / cards + rng.Range(-0.12f, 0.12f);
        float len = lr * rng.Range(0.9f, 1.02f) - 50;
        float width = std::max(260.0f, len * 0.62f);
        BranchCard(mb, a, lz, len, width, kTipDroop + rng.Range(-0.05f, 0.05f), rng.Range(-0.15f, 0.15f), rng);
      }
    }
    // Short inner sprays fill the crown between the tiers, so no gap
    // shows the sky through the tree; the upper tiers get more of them.
    int inner = i < 3 ? 5 : 8;
    for (int c = 0; c < inner; ++c) {
      float a = offset + (c + 0.5f) * 2 * kPi / inner + rng.Range(-0.2f, 0.2f);
      float zc = z - (TierHeight(1) - TierHeight(0)) * (c % 2 ? 0.3f : 0.65f);
      BranchCard(mb, a, zc, std::max(220.0f, R * 0.55f), std::max(220.0f, R * 0.4f), 0.15f, 0, rng);
    }
  }
  // The leader: a few upright sprays at the top.
  for (int c = 0; c < 7; ++c) {
    float a = c * 2 * kPi / 7 + 0.3f;
    MeshBuilder spray;
    BranchCard(spray, 0, 0, c < 3 ? 480.0f : 360.0f, 230, -0.25f, 0, rng);
    // Stand it up: the spray's +X becomes +Z.
    Mat4 up = Mat4::FromAxes({0, 0, 1}, {std::cos(a + kPi / 2), std::sin(a + kPi / 2), 0},
                             {-std::cos(a), -std::sin(a), 0}, {0, 0, kTop - (c < 3 ? 40.0f : 200.0f)});
    batches[2].Append(spray, up);
  }
  const char* names[3] = {"Fir01", "Fir02", "Fir03"};
  for (int b = 0; b < 3; ++b) {
    Part p{"Fir needles", batches[b], false};
    pack.AddObject(names[b], "", Mat4::Identity(), {p});
  }

  // The star: two crossed faceted five-pointed stars, ~380 across.
  {
    MeshBuilder star;
    for (int plane = 0; plane < 2; ++plane) {
      MeshBuilder s;
      const float outer = 190, inner = 78, depth = 55;
      for (int face = 0; face < 2; ++face) {
        float sgn = face ? -1.0f : 1.0f;
        uint16_t c = s.Add({{0, sgn * depth, 0}, {0, sgn, 0}, {0.5f, 0.5f}, {}});
        for (int k = 0; k < 10; ++k) {
          float a0 = kPi / 2 + k * kPi / 5, a1 = kPi / 2 + (k + 1) * kPi / 5;
          float r0 = (k % 2) ? inner : outer, r1 = (k % 2) ? outer : inner;
          Vec3 p0(std::cos(a0) * r0, 0, std::sin(a0) * r0), p1(std::cos(a1) * r1, 0, std::sin(a1) * r1);
          Vec3 n = Normalize(Cross(p1 - s.vertices[c].p, p0 - s.vertices[c].p));
          if (Dot(n, Vec3(0, sgn, 0)) < 0) n = -n;
          uint16_t i0 = s.Add({p0, n, {0.5f + p0.x / 400, 0.5f + p0.z / 400}, {}});
          uint16_t i1 = s.Add({p1, n, {0.5f + p1.x / 400, 0.5f + p1.z / 400}, {}});
          uint16_t ic = s.Add({s.vertices[c].p, n, {0.5f, 0.5f}, {}});
          s.Triangle(ic, i0, i1);
        }
      }
      star.Append(s, Mat4::RotationZ(plane * kPi / 2));
    }
    Part p{"Star gold", star, false};
    pack.AddObject("Hedra01", "", Mat4::Translation({0, 0, kTop + 520}), {p});
  }

  // Glass toys hanging at the branch tips (pivot = the hanging point).
  {
    const char* glass[] = {"Glass red", "Glass blue", "Glass gold", "Glass silver"};
    int n = 0;
    for (int i = 0; i < kTiers - 1; ++i) {
      int per = i < 3 ? 3 : (i < 7 ? 2 : 1);
      for (int k = 0; k < per; ++k, ++n) {
        float a = rng.Range(0, 2 * kPi);
        float R = TierRadius(i) * 0.80f;
        float z = TierHeight(i) - (0.1f + kTipDroop) * TierRadius(i) * 0.55f;
        float rad = i < 4 ? 75.0f : (i < 8 ? 62.0f : 50.0f);
        MeshBuilder mb;
        mb.Sphere({0, 0, -rad - 22}, rad, rad, rad, 28, 16);
        MeshBuilder cap;
        cap.Cylinder(14, 14, -24, 0, 8, true, 1, 1);
        Part ball{glass[n % 4], mb, false};
        Part metal{"Brass", cap, false};
        char name[32];
        if (n % 5 == 4) {
          // A bell instead of a ball.
          MeshBuilder bell;
          bell.Cylinder(rad * 1.05f, rad * 0.35f, -rad * 1.9f, -22, 20, false, 1, 1);
          bell.Sphere({0, 0, -rad * 1.95f}, 18, 18, 18, 10, 6);
          std::snprintf(name, sizeof name, "Bell%02d", n / 5 + 1);
          Part b{"Glass gold", bell, false};
          pack.AddObject(name, "", Mat4::Translation({R * std::cos(a), R * std::sin(a), z}), {b, metal});
        } else {
          std::snprintf(name, sizeof name, "Glassphere%02d", n - n / 5 + 1);
          pack.AddObject(name, "", Mat4::Translation({R * std::cos(a), R * std::sin(a), z}), {ball, metal});
        }
      }
    }
  }

  // Bulbs spiralling up in three and a half turns.
  {
    const char* mats[] = {"Gir red", "Gir green", "Gir blue", "Gir yellow"};
    const int count = 48;
    for (int i = 0; i < count; ++i) {
      float t = (i + 0.5f) / count;
      // On the drooping tips, where they show: a bulb inside the foliage
      // would leave its (depth-tested, world-sized) halo poking out below
      // the branches onto the snow as a glare without a lamp. The spiral
      // starts above the lowest tier.
      float z = 950 + t * (kTop - 950 - 100);
      float a = t * 3.5f * 2 * kPi + 0.4f;
      float r = FirRadiusAt(z + 250) * 0.93f;
      MeshBuilder bulb, socket;
      bulb.Sphere({0, 0, 0}, 34, 34, 44, 12, 8);
      socket.Cylinder(18, 18, 30, 62, 8, true, 1, 1);
      char name[32];
      std::snprintf(name, sizeof name, "Girtree_lamp%02d", i + 1);
      pack.AddObject(name, "", Mat4::Translation({r * std::cos(a), r * std::sin(a), z}),
                     {Part{mats[i % 4], bulb, false}, Part{"Iron", socket, false}});
    }
  }

  // Four tinsel strings, each a sagging loop around one band of the tree.
  // Modelled in 50 mm units with the scale in the matrix so the sway
  // noise (0.3 local units) shows.
  {
    const float unit = 50;
    const float bands[4][2] = {{760, 1280}, {1500, 2000}, {2250, 2700}, {2950, 3350}};
    for (int g = 0; g < 4; ++g) {
      float z0 = bands[g][0], z1 = bands[g][1];
      float zc = (z0 + z1) * 0.5f;
      MeshBuilder mb;
      const int samples = 160, swags = 7;
      float a0 = g * 1.3f;
      uint16_t prev[4] = {};
      for (int s = 0; s <= samples; ++s) {
        float t = static_cast<float>(s) / samples;
        float a = a0 + t * 2 * kPi;
        float climb = z0 + (z1 - z0) * t;
        float sw = t * swags - std::floor(t * swags);
        float sag = 4 * sw * (1 - sw);  // droops between the branch tips it rests on
        float z = climb - sag * 130;
        // Resting on the branches a little inside their tips.
        float r = FirRadiusAt(z + 200) * (0.86f - 0.05f * sag);
        Vec3 c(r * std::cos(a), r * std::sin(a), z);
        Vec3 out(std::cos(a), std::sin(a), 0);
        Vec3 along(-std::sin(a), std::cos(a), 0);
        Vec3 crossA = Vec3(0, 0, 1), crossB = out;
        const float w = 28;
        Vec3 pts[4] = {c - crossA * w, c + crossA * w, c - crossB * w, c + crossB * w};
        uint16_t idx[4];
        for (int k = 0; k < 4; ++k) {
          Vec3 local = (pts[k] - Vec3(0, 0, zc)) * (1.0f / unit);
          Vec3 n = k < 2 ? out : Vec3(0, 0, 1);
          idx[k] = mb.Add({local, n, {t * 24, (k % 2) ? 1.0f : 0.0f}, {}});
        }
        if (s > 0) {
          mb.Quad(prev[0], idx[0], idx[1], prev[1]);
          mb.Quad(prev[2], idx[2], idx[3], prev[3]);
        }
        for (int k = 0; k < 4; ++k) prev[k] = idx[k];
        (void)along;
      }
      char name[32];
      std::snprintf(name, sizeof name, "Girlyanda%02d", g + 1);
      pack.AddObject(name, "", Mat4::Scale(unit, unit, unit) * Mat4::Translation({0, 0, zc}), {Part{"Tinsel", mb, false}});
    }
  }
}

}  // namespace scenegen
