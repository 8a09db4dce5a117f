/*
 * Reads the scene pack from disk once, parses it and answers questions about its object tree by
 * name. The constructor fills lookup maps that point into the parsed pack, and the query methods
 * only read them. Parent links lead to ancestor chains, these to world matrices, and these to
 * world-space vertices. An unknown name gives an empty result, a null pointer or a zero matrix
 * instead of an error.
 */
#include "ScenePackFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Scene/ScenePackReader.h"
#include "Storage/Storage.h"

namespace content {

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  return r;
}

// Treats p as a point with w = 1, so m[12] to m[14] add the translation; the fourth column is
// ignored.
Vec Transform(const Matrix& m, const Vec& p) {
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

Vec Row(const Matrix& m, int r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }

float Distance(const Vec& a, const Vec& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// For example 0x112 is position 12, normal 12 and one texture set 8, so 32 bytes.
int VertexSize(int fvf) {
  int size = 0;
  switch (fvf & 0x00E) {
    case 0x002: size = 12; break;  // XYZ
    default: return 0;
  }
  if (fvf & 0x010) size += 12;  // normal
  if (fvf & 0x040) size += 4;   // diffuse
  if (fvf & 0x080) size += 4;   // specular
  int sets = (fvf >> 8) & 0xF;
  return size + sets * 8;       // two floats per set (no size bits in our codes)
}

const ScenePackFixture& ScenePackFixture::Get() {
  static ScenePackFixture fixture;
  return fixture;
}

ScenePackFixture::ScenePackFixture() {
  std::ifstream in(QM_SCENE_PACK, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  // A missing or empty file ends here, with loaded_ still false and every map empty.
  if (data.empty()) return;
  Storage::CMemoryFile file(reinterpret_cast<const unsigned char*>(data.data()), static_cast<DWORD>(data.size()));
  loaded_ = ScenePackReader::Parse(&file, pack_);
  for (const auto& g : pack_.geomobject()) {
    // The maps hold addresses inside pack_, so pack_ must not change after this. If a name
    // repeats, the later entry wins.
    props_[g.object().name()] = &g.object();
    kinds_[g.object().name()] = g.meshframe_size() ? Kind::Mesh : Kind::Dummy;
    geoms_[g.object().name()] = &g;
  }
  for (const auto& c : pack_.camera()) {
    props_[c.object().name()] = &c.object();
    kinds_[c.object().name()] = Kind::Camera;
  }
  for (const auto& l : pack_.light()) {
    props_[l.object().name()] = &l.object();
    kinds_[l.object().name()] = Kind::Light;
  }
  for (const auto& m : pack_.material()) materials_[m.name()] = &m;
}

Kind ScenePackFixture::KindOf(const std::string& name) const {
  auto it = kinds_.find(name);
  return it == kinds_.end() ? Kind::Missing : it->second;
}

const ScenePack::ObjectProperties* ScenePackFixture::Props(const std::string& name) const {
  auto it = props_.find(name);
  return it == props_.end() ? nullptr : it->second;
}

const ScenePack::GeomObject* ScenePackFixture::Geom(const std::string& name) const {
  auto it = geoms_.find(name);
  return it == geoms_.end() ? nullptr : it->second;
}

const ScenePack::Material* ScenePackFixture::MaterialNamed(const std::string& name) const {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second;
}

std::string ScenePackFixture::Parent(const std::string& name) const {
  const auto* p = Props(name);
  // A parent name that no object in the pack carries counts as the root.
  if (!p || !p->has_parentname() || !Props(p->parentname())) return "";
  return p->parentname();
}

// An empty name returns the top-level objects. The result is in name order, as props_ is sorted.
std::vector<std::string> ScenePackFixture::Children(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, p] : props_)
    if (Parent(n) == name) out.push_back(n);
  return out;
}

std::vector<std::string> ScenePackFixture::Ancestors(const std::string& name) const {
  std::vector<std::string> out;
  // Nearest parent first, the order World needs. The limit of 64 ends the walk if parent links
  // form a loop.
  for (std::string p = Parent(name); !p.empty() && out.size() < 64; p = Parent(p)) out.push_back(p);
  return out;
}

Matrix ScenePackFixture::Local(const std::string& name, int key) const {
  Matrix m{};
  const auto* p = Props(name);
  // The result here is all zeros, not identity, so a World product that includes it is zero too.
  if (!p || p->matrixframe_size() == 0) return m;
  // With 3 keys, key 5 gives min(5, 2) = 2, the last one.
  int k = std::min(key, p->matrixframe_size() - 1);
  const auto& v = p->matrixframe(k).matrix();
  for (int i = 0; i < 16 && i < v.values_size(); ++i) m[static_cast<size_t>(i)] = v.values(i);
  return m;
}

Matrix ScenePackFixture::World(const std::string& name, int key) const {
  Matrix w = Local(name, key);
  // Row vectors multiply from the left, so the object's own matrix comes first and each ancestor's
  // goes on the right.
  for (const std::string& a : Ancestors(name)) w = Multiply(w, Local(a, key));
  return w;
}

std::vector<Vec> ScenePackFixture::WorldVertices(const std::string& name) const {
  std::vector<Vec> out;
  const auto* g = Geom(name);
  if (!g || g->meshframe_size() == 0) return out;
  Matrix w = World(name);
  for (const auto& mesh : g->meshframe(0).mesh()) {
    int size = VertexSize(mesh.vertexformat());
    // Without a known stride the vertices can't be located, so the mesh adds nothing.
    if (size == 0) continue;
    for (int i = 0; i < mesh.numvertices(); ++i) {
      size_t at = static_cast<size_t>(i) * static_cast<size_t>(size);
      // Stops once the 12 position bytes would run past the buffer: at stride 32, vertex 2 starts
      // at 64 and needs 76 bytes.
      if (at + 12 > mesh.vertices().size()) break;
      float f[3];
      std::memcpy(f, mesh.vertices().data() + at, 12);
      out.push_back(Transform(w, {f[0], f[1], f[2]}));
    }
  }
  return out;
}

std::vector<std::string> ScenePackFixture::ObjectNames() const {
  std::vector<std::string> out;
  for (const auto& g : pack_.geomobject()) out.push_back(g.object().name());
  return out;
}

}  // namespace content
