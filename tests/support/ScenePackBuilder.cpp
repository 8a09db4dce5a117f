/*
 * Fills one protobuf scene message and turns it into a file that a disk storage can serve.
 * Objects, cameras and lights each start with a name and a matrix at time 0; the pointers handed
 * back lead into the message, so a test can go on changing an entry after adding it. Vertices and
 * indices travel as raw bytes inside strings. Write serializes what the pack holds at that moment,
 * so later changes need another Write. ScopedDiskStorage then makes the folder reachable through
 * the main storage while it lives.
 */
#include "ScenePackBuilder.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qmtest {

namespace {

void SetColor(ScenePack::Color* c, const Rgba& v) {
  c->set_r(v.r);
  c->set_g(v.g);
  c->set_b(v.b);
  c->set_a(v.a);
}

// Clears first, so a second call replaces the matrix instead of growing the repeated field past
// its 16 values.
void SetMatrix(ScenePack::Matrix* m, const std::vector<float>& values) {
  m->clear_values();
  for (float v : values) m->add_values(v);
}

// These structs are copied byte for byte into the mesh, so the member order is the file format:
// position at byte 0, normal at 12, texture coordinates at 24.
struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};
// 0x112 combines D3DFVF_XYZ (0x002), D3DFVF_NORMAL (0x010) and D3DFVF_TEX1 (0x100): 12 + 12 + 8
// bytes. An added member would shift every vertex after the first for a reader stepping by 32.
static_assert(sizeof(Vertex) == 32, "FVF 0x112");

// Corners run counter-clockwise as seen from the side the normal points to, starting at the lower
// left. The first two get v = 1 and the last two v = 0, so the top row of the image lands on the
// upper edge.
void AppendQuad(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, const Vec3 corners[4], Vec3 normal) {
  // Taken before the new vertices go in. Indices have 16 bits, so one vertex list can hold at most
  // 65536 entries.
  const uint16_t base = (uint16_t)vertices.size();
  const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i)
    vertices.push_back({corners[i].x, corners[i].y, corners[i].z, normal.x, normal.y, normal.z, uv[i][0], uv[i][1]});
  // Two triangles share the diagonal from corner 0 to corner 2. For a second quad base is 4, which
  // gives 4, 5, 6 and 4, 6, 7.
  for (uint16_t k : {0, 1, 2, 0, 2, 3}) indices.push_back((uint16_t)(base + k));
}

// The explicit size matters: float and index data contain zero bytes, at which a plain C string
// conversion would stop.
std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// An empty parent leaves the field unset rather than set to an empty string. The matrix becomes
// the frame at time 0, so later AddKeyframe calls follow it.
void InitObject(ScenePack::ObjectProperties* object, const std::string& name, const std::string& parent,
                const std::vector<float>& matrix) {
  object->set_name(name);
  if (!parent.empty()) object->set_parentname(parent);
  ScenePackBuilder::AddKeyframe(object, 0, matrix);
}

// Appends rather than assigns, so the image is whole however many pieces the encoder delivers.
void WritePngBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

std::vector<float> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

std::vector<float> Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// The offset is not scaled: with sx = 2 and x = 5, a point at 3 lands at 3 * 2 + 5 = 11.
std::vector<float> ScaleTranslation(float sx, float sy, float sz, float x, float y, float z) {
  return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, x, y, z, 1};
}

std::vector<uint8_t> MakePng(int width, int height, uint32_t (*pixel)(int x, int y, void* data), void* data) {
  std::vector<uint8_t> rgba((size_t)width * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The colour word is split into R, G, B, A byte order as the PNG writer expects it:
      // 0x80FF4020 becomes FF 40 20 80.
      uint32_t c = pixel(x, y, data);
      uint8_t* p = &rgba[((size_t)y * width + x) * 4];
      p[0] = (uint8_t)(c >> 16);
      p[1] = (uint8_t)(c >> 8);
      p[2] = (uint8_t)c;
      p[3] = (uint8_t)(c >> 24);
    }
  std::vector<uint8_t> png;
  stbi_write_png_to_func(WritePngBytes, &png, width, height, 4, rgba.data(), width * 4);
  return png;
}

// The lambda captures nothing, as it must convert to a plain function pointer; the colour travels
// through data instead. The address of the parameter is good for this because MakePng calls back
// only before it returns.
std::vector<uint8_t> MakeSolidPng(int width, int height, uint32_t argb) {
  return MakePng(
      width, height, [](int, int, void* data) { return *static_cast<uint32_t*>(data); }, &argb);
}

// ---- Geometry ----

void ScenePackBuilder::BoxGeometry(Vec3 c, Vec3 h, std::string* vertexBytes, std::string* indexBytes) {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  // Lower and upper bounds per axis: a centre of 10 with a half extent of 2 gives 8 and 12.
  const float x0 = c.x - h.x, x1 = c.x + h.x, y0 = c.y - h.y, y1 = c.y + h.y, z0 = c.z - h.z, z1 = c.z + h.z;
  // Corners are not shared between faces, because a vertex carries just one normal and each face
  // needs its own.
  const Vec3 faces[6][4] = {
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // −Y
      {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}},  // +Y
      {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},  // −X
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // +X
      {{x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}},  // −Z
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // +Z
  };
  // Same face order as the table above; the loop pairs the two by index, so reordering one means
  // reordering the other.
  const Vec3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int f = 0; f < 6; ++f) AppendQuad(vertices, indices, faces[f], normals[f]);
  *vertexBytes = Bytes(vertices.data(), vertices.size() * sizeof(Vertex));
  *indexBytes = Bytes(indices.data(), indices.size() * 2);
}

ScenePack::Mesh* ScenePackBuilder::AddMesh(ScenePack::GeomObject* object, const std::string& material, int fvf,
                                           int numVertices, const std::string& vertices, int numIndices,
                                           const std::string& indices) {
  // Parts added to one object share its first mesh frame, so an object with several materials gets
  // several meshes in one frame. The counts are stored as given and must match the byte strings.
  ScenePack::MeshFrame* frame = object->meshframe_size() ? object->mutable_meshframe(0) : object->add_meshframe();
  frame->set_time(0);
  ScenePack::Mesh* mesh = frame->add_mesh();
  if (!material.empty()) mesh->set_materialname(material);
  mesh->set_vertexformat(fvf);
  mesh->set_numvertices(numVertices);
  mesh->set_vertices(vertices);
  mesh->set_numindices(numIndices);
  mesh->set_indices(indices);
  return mesh;
}

ScenePack::GeomObject* ScenePackBuilder::AddBox(const std::string& name, Vec3 position, Vec3 halfSize,
                                                const std::string& material, const std::string& parent) {
  ScenePack::GeomObject* object = m_Pack.add_geomobject();
  InitObject(object->mutable_object(), name, parent, Translation(position.x, position.y, position.z));
  std::string vertices, indices;
  // Built around the origin because the position is already in the matrix; adding it here too
  // would move the box twice.
  BoxGeometry({0, 0, 0}, halfSize, &vertices, &indices);
  // 24 vertices of 32 bytes make 768 bytes, and 36 indices of 2 bytes make 72.
  AddMesh(object, material, 0x112, 24, vertices, 36, indices);
  return object;
}

ScenePack::GeomObject* ScenePackBuilder::AddQuad(const std::string& name, Vec3 position, float halfWidth,
                                                 float halfHeight, const std::string& material,
                                                 const std::string& parent) {
  ScenePack::GeomObject* object = m_Pack.add_geomobject();
  InitObject(object->mutable_object(), name, parent, Translation(position.x, position.y, position.z));
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  const Vec3 corners[4] = {
      {-halfWidth, 0, -halfHeight}, {halfWidth, 0, -halfHeight}, {halfWidth, 0, halfHeight}, {-halfWidth, 0, halfHeight}};
  AppendQuad(vertices, indices, corners, {0, -1, 0});
  AddMesh(object, material, 0x112, 4, Bytes(vertices.data(), vertices.size() * sizeof(Vertex)), 6,
          Bytes(indices.data(), indices.size() * 2));
  return object;
}

// ---- Objects ----

void ScenePackBuilder::AddKeyframe(ScenePack::ObjectProperties* object, int timeMs, const std::vector<float>& matrix) {
  // Frames stay in the order of the calls; nothing here sorts them by time or replaces one with an
  // equal time.
  ScenePack::MatrixFrame* frame = object->add_matrixframe();
  frame->set_time(timeMs);
  SetMatrix(frame->mutable_matrix(), matrix);
}

void ScenePackBuilder::SetAnimationRange(ScenePack::ObjectProperties* object, int startMs, int endMs) {
  object->set_animtimestart(startMs);
  object->set_animtimeend(endMs);
}

// ---- Camera ----

std::vector<float> ScenePackBuilder::PerspectiveFovLH(float fovY, float aspect, float nearPlane, float farPlane) {
  // The angle is in radians. With near 1 and far 101, q is 1.01: z = 1 gives 1.01 - 1.01 = 0, and
  // z = 101 gives 102.01 - 1.01 = 101, which divided by w = 101 is 1. The two planes must differ,
  // and aspect must not be zero.
  const float y = 1.0f / std::tan(fovY / 2.0f), x = y / aspect, q = farPlane / (farPlane - nearPlane);
  return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, q, 1, 0, 0, -nearPlane * q, 0};
}

ScenePack::Camera* ScenePackBuilder::AddCamera(const std::string& name, Vec3 p, float fovY, float aspect,
                                               float nearPlane, float farPlane) {
  ScenePack::Camera* camera = m_Pack.add_camera();
  // Local X right, local Y up (+Z), local Z backward (−Y): it looks along +Y.
  InitObject(camera->mutable_object(), name, std::string(), {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, p.x, p.y, p.z, 1});
  SetMatrix(camera->mutable_projectionmatrix(), PerspectiveFovLH(fovY, aspect, nearPlane, farPlane));
  return camera;
}

// ---- Lights ----

ScenePack::Light* ScenePackBuilder::AddLight(const std::string& name, ScenePack::Light::Type type, Vec3 p,
                                             Rgba diffuse, float range, const std::vector<std::string>& excluded) {
  ScenePack::Light* light = m_Pack.add_light();
  InitObject(light->mutable_object(), name, std::string(), Translation(p.x, p.y, p.z));
  light->set_type(type);
  SetColor(light->mutable_diffuse(), diffuse);
  // Black specular and ambient leave the diffuse colour as the light's one contribution.
  SetColor(light->mutable_specular(), {0, 0, 0, 1});
  SetColor(light->mutable_ambient(), {0, 0, 0, 1});
  light->set_range(range);
  // In the usual formula 1 / (const + linear * d + quad * d * d) these values give 1 at every
  // distance.
  light->set_attenconst(1);
  light->set_attenlinear(0);
  light->set_attenquad(0);
  // Cone values are set for spots only; the inner angle theta has to stay within the outer angle
  // phi.
  if (type == ScenePack::Light::SPOT) {
    light->set_falloff(1);
    light->set_theta(0.5f);
    light->set_phi(1.0f);
  }
  for (const std::string& e : excluded) light->add_excludedobject(e);
  return light;
}

// ---- Materials ----

ScenePack::Material* ScenePackBuilder::AddMaterial(const std::string& name, Rgba emissive, Rgba diffuse, Rgba ambient) {
  ScenePack::Material* m = m_Pack.add_material();
  m->set_name(name);
  SetColor(m->mutable_diffuse(), diffuse);
  SetColor(m->mutable_ambient(), ambient);
  SetColor(m->mutable_specular(), {0, 0, 0, 1});
  SetColor(m->mutable_emissive(), emissive);
  m->set_power(0);
  m->set_twosided(true);
  return m;
}

ScenePack::Material* ScenePackBuilder::AddDiffuseMaterial(const std::string& name, const std::string& texture,
                                                          Rgba emissive, Rgba diffuse) {
  ScenePack::Material* m = AddMaterial(name, emissive, diffuse);
  ScenePack::TextureMap* map = m->add_texturemap();
  map->set_typename_("Diffuse");
  map->set_texcoordchannel(0);
  // Only a name is stored. AddTextureImage supplies the bytes under the same name, before or after
  // this call.
  map->add_texture(texture);
  return m;
}

void ScenePackBuilder::AddTextureImage(const std::string& name, const std::vector<uint8_t>& bytes) {
  ScenePack::TextureImage* image = m_Pack.add_textureimage();
  image->set_name(name);
  image->set_data(Bytes(bytes.data(), bytes.size()));
}

void ScenePackBuilder::SetAmbient(Rgba ambient, const std::vector<std::string>& excluded) {
  ScenePack::Environment* environment = m_Pack.mutable_environment();
  SetColor(environment->mutable_ambient(), ambient);
  // A second call replaces the earlier exclusions instead of adding to them.
  environment->clear_ambientexcludedobject();
  for (const std::string& e : excluded) environment->add_ambientexcludedobject(e);
}

// ---- Output ----

std::string ScenePackBuilder::Write(const std::string& fileName, const std::string& folder) const {
  // A given folder must already exist, since opening the stream does not create it. The stream
  // closes as the method returns, so the caller can open the file at once.
  const std::string dir = folder.empty() ? MakeTempDir("pack") : folder;
  std::ofstream out(dir + "/" + fileName, std::ios::binary | std::ios::trunc);
  const std::string bytes = Serialize();
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return dir;
}

// The folder is set before the storage is listed, so the main storage never sees it without one.
ScopedDiskStorage::ScopedDiskStorage(const std::string& folder) : m_pStorage(new Storage::CDiskStorage) {
  m_pStorage->SetDirectory(folder);
  Storage::CMainStorage::GetInstance().AddStorage(m_pStorage.get(), false);
}

// Runs before the unique_ptr member frees the storage, so the main storage is not left holding a
// dead pointer.
ScopedDiskStorage::~ScopedDiskStorage() { Storage::CMainStorage::GetInstance().RemoveStorage(m_pStorage.get()); }

}  // namespace qmtest
