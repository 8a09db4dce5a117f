// Writes small but complete scene packs as fuzzing seeds: materials with maps,
// an embedded image, boxes with keyframes and a child, lights of each type and
// a camera, so mutations start from every kind of record the loader reads.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Scene/Scene.pb.h"

namespace {

// Alpha defaults to 1 and no call here passes a fifth argument, so every colour in the seeds is
// opaque.
void SetColor(ScenePack::Color* c, float r, float g, float b, float a = 1) {
  c->set_r(r);
  c->set_g(g);
  c->set_b(b);
  c->set_a(a);
}

// Appends sixteen values with the translation in the last row (values 12 to 14). It adds rather
// than overwrites, so it must get an empty matrix; a second call would leave 32 values.
void SetMatrix(ScenePack::Matrix* m, float x, float y, float z) {
  const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  for (float f : v) m->add_values(f);
}

// The number of keys decides whether the box moves: with one key the animation ends at 0, with
// more it runs from 0 to 1000 and each key shifts the box another 10 units along x.
void AddBox(ScenePack::Scene& s, const char* name, const char* parent, const char* material, int keys) {
  auto* g = s.add_geomobject();
  auto* o = g->mutable_object();
  o->set_name(name);
  if (parent) o->set_parentname(parent);
  o->set_animtimestart(0);
  o->set_animtimeend(keys > 1 ? 1000 : 0);
  for (int k = 0; k < keys; ++k) {
    auto* f = o->add_matrixframe();
    // Spreads the keys evenly with integer division: four keys land at 0, 333, 666 and 1000. A
    // single key divides by 1, not by zero.
    f->set_time(k * 1000 / (keys > 1 ? keys - 1 : 1));
    SetMatrix(f->mutable_matrix(), 10.0f * k, 0, 0);
  }
  // Eight corners, FVF XYZ | NORMAL | TEX1 (32 bytes a vertex), twelve triangles.
  auto* frame = g->add_meshframe();
  frame->set_time(0);
  auto* mesh = frame->add_mesh();
  mesh->set_materialname(material);
  mesh->set_vertexformat(0x112);
  mesh->set_numvertices(8);
  std::string vertices;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is (50, -50,
    // 50) with texture coordinates (1, 0); all corners share the normal (0, 0, 1).
    float v[8] = {i & 1 ? 50.f : -50.f, i & 2 ? 50.f : -50.f, i & 4 ? 50.f : -50.f, 0, 0, 1, float(i & 1),
                  float((i >> 1) & 1)};
    vertices.append(reinterpret_cast<const char*>(v), sizeof v);
  }
  mesh->set_vertices(vertices);
  const unsigned short idx[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  mesh->set_numindices(36);
  // The length is passed because the indices contain zero bytes, at which a plain C string would
  // end.
  mesh->set_indices(std::string(reinterpret_cast<const char*>(idx), sizeof idx));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  ScenePack::Scene s;
  // A 1x1 BMP as the embedded image.
  const unsigned char bmp[] = {'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                               0, 0, 1, 0, 0x18, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0};
  auto* image = s.add_textureimage();
  image->set_name("snow.bmp");
  image->set_data(std::string(reinterpret_cast<const char*>(bmp), sizeof bmp));
  // The first pass makes a bare material, the second a two-sided one with an alpha reference and a
  // texture map that names the embedded image.
  for (int i = 0; i < 2; ++i) {
    auto* m = s.add_material();
    m->set_name(i ? "Bark" : "Plain");
    SetColor(m->mutable_diffuse(), 0.8f, 0.7f, 0.6f);
    SetColor(m->mutable_ambient(), 0.2f, 0.2f, 0.3f);
    SetColor(m->mutable_specular(), 0, 0, 0);
    SetColor(m->mutable_emissive(), 0.1f, 0.1f, 0.1f);
    m->set_power(8);
    m->set_twosided(i == 1);
    if (i) {
      m->set_alpharef(128);
      auto* map = m->add_texturemap();
      map->set_typename_("Diffuse");
      map->set_texcoordchannel(0);
      map->set_addressmodes(1);
      map->add_texture("snow.bmp");
      map->set_metadata("{\"scale\": 2}");
    }
  }
  // The parent is added before the child that names it, and the materials named here are the two
  // made above.
  AddBox(s, "Fir01", nullptr, "Bark", 4);
  AddBox(s, "Toy01", "Fir01", "Plain", 1);
  AddBox(s, "bb_Glow01", nullptr, "Plain", 1);
  // The loop counter doubles as the light type, so the lights Light01 to Light03 carry the type
  // values 0 to 2.
  for (int t = 0; t < 3; ++t) {
    auto* l = s.add_light();
    l->mutable_object()->set_name("Light0" + std::to_string(t + 1));
    SetMatrix(l->mutable_object()->add_matrixframe()->mutable_matrix(), 0, 0, 1000);
    // The call above created frame 0 and filled only its matrix, so the frame is fetched again to
    // set its time.
    l->mutable_object()->mutable_matrixframe(0)->set_time(0);
    l->set_type(static_cast<ScenePack::Light::Type>(t));
    SetColor(l->mutable_diffuse(), 1, 0.8f, 0.5f);
    SetColor(l->mutable_specular(), 1, 1, 1);
    SetColor(l->mutable_ambient(), 0, 0, 0);
    l->set_range(5000);
    l->set_attenconst(1);
    l->add_excludedobject("Toy01");
  }
  auto* cam = s.add_camera();
  cam->mutable_object()->set_name("Camera01");
  auto* f = cam->mutable_object()->add_matrixframe();
  f->set_time(0);
  SetMatrix(f->mutable_matrix(), 0, -3000, 1000);
  const float proj[16] = {1.8f, 0, 0, 0, 0, 2.4f, 0, 0, 0, 0, 1.0008f, 1, 0, 0, -50.04f, 0};
  for (float v : proj) cam->mutable_projectionmatrix()->add_values(v);
  SetColor(s.mutable_environment()->mutable_ambient(), 0.1f, 0.12f, 0.25f);
  s.set_metadata("{}");

  // The output folder must already exist, since a file stream creates the file but not its folder.
  std::ofstream(dir + "/full", std::ios::binary) << s.SerializeAsString();
  // The same pack cut after its images, and one with geometry only.
  ScenePack::Scene geometry;
  *geometry.add_geomobject() = s.geomobject(0);
  // Only the first box, Fir01, is in this pack. Its mesh still names the material Bark, which this
  // pack does not contain.
  std::ofstream(dir + "/geometry", std::ios::binary) << geometry.SerializeAsString();
  return 0;
}
