// Tangent frames from the texture mapping of a triangle list.
//
// Every triangle gives a tangent (dP/ds) and a binormal (dP/dt). At each
// corner they are made orthogonal to the vertex normal. The corners that
// share one position (or one vertex, when splits are respected) are grouped:
// a corner joins the first group whose averaged frame lies within the crease
// angles of its own, else it opens a new group. Each group's frame is the
// weighted sum of its corners. A vertex whose corners fall into several
// groups is split: the first group keeps the vertex, each further one gets an
// appended copy, and the triangles of that group are renumbered to it.

#include "MeshMender.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

struct Vec {
  float x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Load(const float* f) { return {f[0], f[1], f[2]}; }
void Store(float* f, Vec v) { f[0] = v.x, f[1] = v.y, f[2] = v.z; }

constexpr float kTiny = 1e-12f;

bool Normalize(Vec& v) {
  float len = Length(v);
  if (!(len > kTiny) || !std::isfinite(len)) return false;
  v = v * (1.0f / len);
  return true;
}

// The part of v orthogonal to the unit normal n, normalised.
bool Orthonormal(Vec v, Vec n, bool hasNormal, Vec& out) {
  if (hasNormal) v = v - n * Dot(n, v);
  out = v;
  return Normalize(out);
}

// Some unit vector perpendicular to n (n may be zero).
Vec AnyPerpendicular(Vec n, bool hasNormal) {
  if (!hasNormal) return {1, 0, 0};
  Vec axis = std::fabs(n.x) <= std::fabs(n.y) && std::fabs(n.x) <= std::fabs(n.z) ? Vec{1, 0, 0}
             : std::fabs(n.y) <= std::fabs(n.z)                                 ? Vec{0, 1, 0}
                                                                                : Vec{0, 0, 1};
  Vec p = Cross(n, axis);
  Normalize(p);
  return p;
}

struct PositionKey {
  uint32_t bits[3];
  bool operator==(const PositionKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
struct PositionHash {
  size_t operator()(const PositionKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return (size_t)h;
  }
};
PositionKey KeyOf(const float* p) {
  PositionKey k;
  for (int i = 0; i < 3; ++i) {
    float f = p[i] == 0.0f ? 0.0f : p[i];  // -0 and +0 are one position
    std::memcpy(&k.bits[i], &f, 4);
  }
  return k;
}

struct Corner {
  Vec tangent, binormal, normal;
  float weight = 0;
  bool hasFrame = false;
  int cluster = -1;
};

struct Cluster {
  Vec tangent, binormal, normal;  // weighted sums
};

}  // namespace

bool MeshMender::Mend(std::vector<Vertex>& vertices, std::vector<unsigned int>& indices,
                      std::vector<unsigned int>& newToOld, float minNormalsCreaseCosAngle,
                      float minTangentsCreaseCosAngle, float minBinormalsCreaseCosAngle, float weightByArea,
                      NormalCalcOption normalCalc, ExistingSplitOption splits, CylindricalFixOption cylindricalFix) {
  if (normalCalc != DONT_CALCULATE_NORMALS || cylindricalFix != DONT_FIX_CYLINDRICAL) return false;
  if (indices.size() % 3 != 0) return false;
  const size_t n = vertices.size();
  for (unsigned int i : indices)
    if (i >= n) return false;

  std::vector<Vec> normals(n);
  std::vector<char> hasNormal(n);
  for (size_t v = 0; v < n; ++v) {
    normals[v] = Load(vertices[v].normal);
    hasNormal[v] = Normalize(normals[v]);
  }

  // Corner frames.
  const size_t corners = indices.size();
  std::vector<Corner> corner(corners);
  for (size_t f = 0; f < corners / 3; ++f) {
    const Vertex& a = vertices[indices[3 * f]];
    const Vertex& b = vertices[indices[3 * f + 1]];
    const Vertex& c = vertices[indices[3 * f + 2]];
    Vec e1 = Load(b.pos) - Load(a.pos), e2 = Load(c.pos) - Load(a.pos);
    float s1 = b.s - a.s, t1 = b.t - a.t, s2 = c.s - a.s, t2 = c.t - a.t;
    float det = s1 * t2 - s2 * t1;
    float area = 0.5f * Length(Cross(e1, e2));
    float weight = weightByArea * area + (1.0f - weightByArea);
    // A triangle without (s, t) area or without surface adds nothing.
    if (!(std::fabs(det) > kTiny) || !(area > kTiny) || !(weight > 0)) continue;
    Vec faceT = (e1 * t2 - e2 * t1) * (1.0f / det);
    Vec faceB = (e2 * s1 - e1 * s2) * (1.0f / det);
    for (int k = 0; k < 3; ++k) {
      unsigned v = indices[3 * f + k];
      Corner& cr = corner[3 * f + k];
      Vec t, bn;
      if (!Orthonormal(faceT, normals[v], hasNormal[v], t) || !Orthonormal(faceB, normals[v], hasNormal[v], bn))
        continue;
      cr.tangent = t;
      cr.binormal = bn;
      cr.normal = hasNormal[v] ? normals[v] : Vec{};
      cr.weight = weight;
      cr.hasFrame = true;
    }
  }

  // Neighbourhoods: the corners at one position (or of one vertex).
  std::unordered_map<PositionKey, std::vector<size_t>, PositionHash> byPosition;
  std::vector<std::vector<size_t>> byVertex;
  std::vector<std::vector<size_t>*> groups;
  if (splits == RESPECT_SPLITS) {
    byVertex.resize(n);
    for (size_t c = 0; c < corners; ++c) byVertex[indices[c]].push_back(c);
    for (auto& g : byVertex)
      if (!g.empty()) groups.push_back(&g);
  } else {
    std::vector<PositionKey> order;
    for (size_t c = 0; c < corners; ++c) {
      PositionKey key = KeyOf(vertices[indices[c]].pos);
      auto [it, inserted] = byPosition.try_emplace(key);
      if (inserted) order.push_back(key);
      it->second.push_back(c);
    }
    for (auto& key : order) groups.push_back(&byPosition[key]);
  }

  std::vector<Cluster> clusters;
  for (auto* group : groups) {
    size_t first = clusters.size();
    for (size_t c : *group) {
      Corner& cr = corner[c];
      if (!cr.hasFrame) continue;
      for (size_t k = first; k < clusters.size() && cr.cluster < 0; ++k) {
        Vec t = clusters[k].tangent, b = clusters[k].binormal, nn = clusters[k].normal;
        Normalize(t);
        Normalize(b);
        bool normalsAgree = !Normalize(nn) || Length(cr.normal) == 0 || Dot(nn, cr.normal) > minNormalsCreaseCosAngle;
        if (Dot(t, cr.tangent) > minTangentsCreaseCosAngle && Dot(b, cr.binormal) > minBinormalsCreaseCosAngle &&
            normalsAgree)
          cr.cluster = (int)k;
      }
      if (cr.cluster < 0) {
        cr.cluster = (int)clusters.size();
        clusters.push_back({});
      }
      Cluster& cl = clusters[cr.cluster];
      cl.tangent = cl.tangent + cr.tangent * cr.weight;
      cl.binormal = cl.binormal + cr.binormal * cr.weight;
      cl.normal = cl.normal + cr.normal * cr.weight;
    }
  }

  // One output vertex per (vertex, cluster); the vertex's first cluster keeps it.
  std::vector<Vertex> out(vertices);
  std::vector<unsigned int> map(n);
  for (size_t v = 0; v < n; ++v) map[v] = (unsigned)v;
  std::vector<std::vector<std::pair<int, unsigned>>> owned(n);  // cluster -> output vertex
  std::vector<char> used(n);
  std::vector<unsigned int> newIndices(indices);
  for (size_t c = 0; c < corners; ++c) {
    unsigned v = indices[c];
    used[v] = 1;
    int cl = corner[c].cluster;
    auto& list = owned[v];
    if (cl < 0) {
      // A corner without a frame follows whatever the vertex gets first.
      continue;
    }
    unsigned target = 0;
    bool found = false;
    for (auto& [k, o] : list)
      if (k == cl) target = o, found = true;
    if (!found) {
      if (list.empty()) {
        target = v;
      } else {
        target = (unsigned)out.size();
        out.push_back(vertices[v]);
        map.push_back(v);
      }
      list.emplace_back(cl, target);
    }
    newIndices[c] = target;
  }

  auto frameFor = [&](Vertex& mv, unsigned source, int cl) {
    Vec nn = normals[source];
    bool hn = hasNormal[source];
    Vec t, b;
    bool ht = cl >= 0 && Orthonormal(clusters[cl].tangent, nn, hn, t);
    bool hb = cl >= 0 && Orthonormal(clusters[cl].binormal, nn, hn, b);
    if (!ht && hb && hn) ht = Orthonormal(Cross(b, nn), nn, hn, t);
    if (!ht) t = AnyPerpendicular(nn, hn);
    if (!hb) {
      b = hn ? Cross(nn, t) : Vec{0, 1, 0};
      if (!Normalize(b)) b = {0, 1, 0};
    }
    Store(mv.tangent, t);
    Store(mv.binormal, b);
    mv.w = 1.0f;
  };
  for (size_t v = 0; v < n; ++v) {
    if (!used[v]) continue;
    if (owned[v].empty()) frameFor(out[v], (unsigned)v, -1);
    for (auto& [k, o] : owned[v]) frameFor(out[o], (unsigned)v, k);
  }

  vertices.swap(out);
  indices.swap(newIndices);
  newToOld.swap(map);
  return true;
}
