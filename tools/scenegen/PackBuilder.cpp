/*
 * Gathers textures, materials, objects, cameras and lights into one scene message and throws when
 * a reference does not fit. Data has to arrive bottom up: textures before the materials that list
 * them, materials before the mesh parts that use them, parents before their children. Each add
 * call notes its name in a set or map that later calls check. Objects, cameras and lights share
 * one set of names and one table of local matrices, from which world matrices are multiplied
 * together on demand.
 */
#include "PackBuilder.h"

#include <cmath>
#include <cstring>

namespace scenegen {

namespace {

void SetColor(ScenePack::Color* out, const Color& c, float a) {
  out->set_r(c.r);
  out->set_g(c.g);
  out->set_b(c.b);
  out->set_a(a);
}

// Appends 16 values row by row, so the message has to be a fresh one; a second call on it would
// leave 32.
void SetMatrix(ScenePack::Matrix* out, const Mat4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->add_values(m.m[r][c]);
}

void PutFloat(std::string& s, float f) {
  char b[4];
  std::memcpy(b, &f, 4);
  s.append(b, 4);
}

}  // namespace

// Each time is rounded from k itself, so errors do not add up: frames 1, 2, 3 give 33, 67, 100 ms,
// where adding 33 each time would drift.
int FrameTime(int k) { return static_cast<int>(std::lround(k * 1000.0 / 30.0)); }

// Writes 8 floats a vertex (32 bytes), or 10 (40 bytes) with the second texture set. The bytes are
// the host's own float layout, with no conversion.
std::string PackVertices(const std::vector<Vertex>& vs, bool secondUv) {
  std::string s;
  s.reserve(vs.size() * (secondUv ? 40 : 32));
  for (const Vertex& v : vs) {
    for (float f : {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.uv.x, v.uv.y}) PutFloat(s, f);
    if (secondUv) {
      PutFloat(s, v.uv2.x);
      PutFloat(s, v.uv2.y);
    }
  }
  return s;
}

PackBuilder::PackBuilder() { scene_.set_metadata("{\"generator\":\"scenegen\"}"); }

// The insert both tests and claims the name, so callers run it once per object and before they
// touch the scene.
void PackBuilder::CheckName(const std::string& name) {
  if (name.empty() || !names_.insert(name).second) throw SceneError("object name used twice or empty: \"" + name + "\"");
}

void PackBuilder::AddTexture(const std::string& name, const Image& image, int quality) {
  if (!textures_.insert(name).second) throw SceneError("texture made twice: " + name);
  std::string bytes = image.EncodeJpeg(quality);
  if (bytes.empty()) throw SceneError("JPEG encoding failed: " + name);
  sizes_[name] = {image.Width(), image.Height()};
  ScenePack::TextureImage* t = scene_.add_textureimage();
  t->set_name(name);
  t->set_data(bytes);
}

void PackBuilder::AddMaterial(const MaterialDesc& d) {
  if (!materials_.insert(d.name).second) throw SceneError("material made twice: " + d.name);
  ScenePack::Material* m = scene_.add_material();
  m->set_name(d.name);
  SetColor(m->mutable_diffuse(), d.diffuse, d.alpha);
  SetColor(m->mutable_ambient(), d.ambient, 1);
  SetColor(m->mutable_specular(), d.specular, 1);
  SetColor(m->mutable_emissive(), d.emissive, 1);
  m->set_power(d.power);
  m->set_twosided(d.twoSided);
  m->set_alpharef(d.alphaRef);
  for (const MapDesc& md : d.maps) {
    ScenePack::TextureMap* t = m->add_texturemap();
    t->set_typename_(md.type);
    t->set_addressmodes(md.addressModes);
    t->set_texcoordchannel(md.channel);
    // Has to come before front() is called below, which needs at least one texture.
    if (md.textures.empty()) throw SceneError("map without texture in " + d.name);
    for (const std::string& tex : md.textures) {
      if (!textures_.count(tex)) throw SceneError("material " + d.name + " names a texture not made: " + tex);
      t->add_texture(tex);
    }
    // The wanted size is the image's own.
    auto it = sizes_.find(md.textures.front());
    // With several textures in the list, the first one sets the size for the map.
    t->set_width(it != sizes_.end() ? it->second.first : 256);
    t->set_height(it != sizes_.end() ? it->second.second : 256);
  }
}

// Puts the parts into a single mesh frame at time 0. An object without parts gets no frame and no
// entry in triangles_, so it counts as zero triangles.
void PackBuilder::WriteParts(ScenePack::GeomObject& g, const std::string& objectName, std::vector<Part>& parts) {
  if (parts.empty()) return;
  ScenePack::MeshFrame* f = g.add_meshframe();
  f->set_time(0);
  size_t tris = 0;
  for (Part& p : parts) {
    if (p.mesh.Empty()) throw SceneError("empty mesh part in " + objectName);
    // Indices are written as 16 bits. With 65535 vertices the highest index is 65534.
    if (p.mesh.vertices.size() > 65535) throw SceneError("more than 65535 vertices in " + objectName);
    if (!materials_.count(p.material)) throw SceneError(objectName + " uses a material not made: " + p.material);
    ScenePack::Mesh* m = f->add_mesh();
    m->set_materialname(p.material);
    // Has to match the stride PackVertices produces for the same flag: 40 bytes with the second
    // set, 32 without.
    m->set_vertexformat(p.secondUv ? 0x212 : 0x112);
    m->set_numvertices(static_cast<int>(p.mesh.vertices.size()));
    m->set_vertices(PackVertices(p.mesh.vertices, p.secondUv));
    m->set_numindices(static_cast<int>(p.mesh.indices.size()));
    std::string idx;
    idx.reserve(p.mesh.indices.size() * 2);
    // Low byte first: index 0x1234 becomes 0x34, 0x12.
    for (uint16_t i : p.mesh.indices) {
      idx.push_back(static_cast<char>(i & 0xFF));
      idx.push_back(static_cast<char>(i >> 8));
    }
    m->set_indices(idx);
    tris += p.mesh.TriangleCount();
  }
  triangles_[objectName] = tris;
}

ScenePack::GeomObject& PackBuilder::AddObject(const std::string& name, const std::string& parent, const Mat4& local,
                                              std::vector<Part> parts) {
  // A still object is an animation with one key at time 0, so both kinds pass the same checks.
  return AddAnimated(name, parent, {local}, {0}, std::move(parts));
}

ScenePack::GeomObject& PackBuilder::AddAnimated(const std::string& name, const std::string& parent,
                                                const std::vector<Mat4>& keys, const std::vector<int>& times,
                                                std::vector<Part> parts) {
  CheckName(name);
  if (keys.empty() || keys.size() != times.size()) throw SceneError("keys and times differ for " + name);
  // The object's own name enters locals_ further down, so it cannot be its own parent and parent
  // chains cannot form a loop. World relies on that to end.
  if (!parent.empty() && !locals_.count(parent)) throw SceneError(name + " hangs under an unknown parent " + parent);
  ScenePack::GeomObject* g = scene_.add_geomobject();
  ScenePack::ObjectProperties* o = g->mutable_object();
  o->set_name(name);
  // Top-level objects name a parent no object bears, as the exporter did.
  o->set_parentname(parent.empty() ? "Scene Root" : parent);
  o->set_animtimestart(0);
  o->set_animtimeend(keys.size() > 1 ? times.back() : 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    ScenePack::MatrixFrame* f = o->add_matrixframe();
    f->set_time(times[i]);
    SetMatrix(f->mutable_matrix(), keys[i]);
  }
  locals_[name] = {parent, keys.front()};
  WriteParts(*g, name, parts);
  return *g;
}

// Callers pass at least one key and a time for each: times is read in step with keys, and the
// first key is stored for World.
void PackBuilder::AddCamera(const std::string& name, const std::vector<Mat4>& keys, const std::vector<int>& times,
                            float fovDeg) {
  CheckName(name);
  ScenePack::Camera* c = scene_.add_camera();
  ScenePack::ObjectProperties* o = c->mutable_object();
  o->set_name(name);
  o->set_parentname("Scene Root");
  o->set_animtimestart(0);
  o->set_animtimeend(keys.size() > 1 ? times.back() : 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    ScenePack::MatrixFrame* f = o->add_matrixframe();
    f->set_time(times[i]);
    SetMatrix(f->mutable_matrix(), keys[i]);
  }
  // Left-handed perspective projection, 16:9 until the player sets its aspect.
  const float zn = 50, zf = 60000, aspect = 16.0f / 9.0f;
  // Dividing by 360 halves the angle and turns degrees to radians at once: 60 degrees gives 1 /
  // tan(30 degrees) = 1.732.
  float yScale = 1.0f / std::tan(fovDeg * kPi / 360.0f);
  Mat4 p;
  p.m[0][0] = yScale / aspect;
  p.m[1][1] = yScale;
  // Together with m[3][2], depth 50 maps to 0 and depth 60000 to 1 after the divide by w, which
  // m[2][3] = 1 and m[3][3] = 0 make equal to z.
  p.m[2][2] = zf / (zf - zn);
  p.m[2][3] = 1;
  p.m[3][2] = -zn * zf / (zf - zn);
  p.m[3][3] = 0;
  SetMatrix(c->mutable_projectionmatrix(), p);
  locals_[name] = {"", keys.front()};
}

void PackBuilder::AddPointLight(const std::string& name, const Vec3& pos, const Color& color, float range,
                                float attenLinear) {
  CheckName(name);
  ScenePack::Light* l = scene_.add_light();
  ScenePack::ObjectProperties* o = l->mutable_object();
  o->set_name(name);
  o->set_parentname("Scene Root");
  SetMatrix(o->add_matrixframe()->mutable_matrix(), Mat4::Translation(pos));
  o->mutable_matrixframe(0)->set_time(0);
  l->set_type(ScenePack::Light::POINT);
  SetColor(l->mutable_diffuse(), color, 1);
  SetColor(l->mutable_specular(), color * 0.5f, 1);
  SetColor(l->mutable_ambient(), Color(0, 0, 0), 1);
  l->set_range(range);
  l->set_attenconst(1);
  l->set_attenlinear(attenLinear);
  l->set_attenquad(0);
  locals_[name] = {"", Mat4::Translation(pos)};
}

void PackBuilder::SetAmbient(const Color& c) { SetColor(scene_.mutable_environment()->mutable_ambient(), c, 1); }

// Multiplies from the object upwards, local matrix on the left: for A under B under C the result
// is A * B * C. The lookup of a parent needs no check because AddAnimated accepted only known
// ones.
Mat4 PackBuilder::World(const std::string& name) const {
  auto it = locals_.find(name);
  if (it == locals_.end()) throw SceneError("no object " + name);
  Mat4 w = it->second.second;
  std::string p = it->second.first;
  while (!p.empty()) {
    auto pit = locals_.find(p);
    w = w * pit->second.second;
    p = pit->second.first;
  }
  return w;
}

// Adds up the objects whose names begin with prefix; an empty prefix matches every name and gives
// the total.
size_t PackBuilder::TriangleCount(const std::string& prefix) const {
  size_t n = 0;
  for (const auto& [name, t] : triangles_)
    if (name.compare(0, prefix.size(), prefix) == 0) n += t;
  return n;
}

}  // namespace scenegen
