// Writes the seed of fuzz_loadscene: a small pack with one or two of every
// name the scene loading looks up (cameras, garland materials and lamps, a
// lamp of another material, the star, lamps, glows, sky, smoke, the fir, a
// toy, a swaying garland, the gramophone), so mutations start from packs
// that reach every step of the loading.
#include <cstdio>
#include <fstream>
#include <string>

#include "Scene/Scene.pb.h"

namespace {

void SetColor(ScenePack::Color* c, float r, float g, float b) {
  c->set_r(r);
  c->set_g(g);
  c->set_b(b);
  c->set_a(1);
}

void AddFrame(ScenePack::ObjectProperties* o, int time, float x, float y, float z) {
  auto* f = o->add_matrixframe();
  f->set_time(time);
  const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  for (float e : v) f->mutable_matrix()->add_values(e);
}

// A flat quad (FVF XYZ | NORMAL | TEX1), animated over a second when `moves`.
void AddQuad(ScenePack::Scene& s, const std::string& name, const char* material, float x, bool moves = false) {
  auto* g = s.add_geomobject();
  auto* o = g->mutable_object();
  o->set_name(name);
  o->set_animtimestart(0);
  o->set_animtimeend(moves ? 1000 : 0);
  AddFrame(o, 0, x, 0, 0);
  if (moves) AddFrame(o, 1000, x, 0, 100);
  auto* mesh = g->add_meshframe()->add_mesh();
  g->mutable_meshframe(0)->set_time(0);
  mesh->set_materialname(material);
  mesh->set_vertexformat(0x112);
  mesh->set_numvertices(4);
  std::string vertices;
  for (int i = 0; i < 4; ++i) {
    const float v[8] = {i & 1 ? 20.f : -20.f, 0, i & 2 ? 20.f : -20.f, 0, -1, 0, float(i & 1), float(i >> 1)};
    vertices.append(reinterpret_cast<const char*>(v), sizeof v);
  }
  mesh->set_vertices(vertices);
  const unsigned short idx[6] = {0, 1, 3, 0, 3, 2};
  mesh->set_numindices(6);
  mesh->set_indices(std::string(reinterpret_cast<const char*>(idx), sizeof idx));
}

void AddCamera(ScenePack::Scene& s, const std::string& name, float x) {
  auto* c = s.add_camera();
  c->mutable_object()->set_name(name);
  c->mutable_object()->set_animtimeend(1000);
  AddFrame(c->mutable_object(), 0, x, -3000, 500);
  AddFrame(c->mutable_object(), 1000, x + 200, -3000, 500);
  const float proj[16] = {1.8f, 0, 0, 0, 0, 2.4f, 0, 0, 0, 0, 1.0008f, 1, 0, 0, -50.04f, 0};
  for (float v : proj) c->mutable_projectionmatrix()->add_values(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  ScenePack::Scene s;
  for (const char* name : {"Gir blue", "Gir red", "Gir yellow", "Gir green", "Brass"}) {
    auto* m = s.add_material();
    m->set_name(name);
    SetColor(m->mutable_diffuse(), 0.8f, 0.7f, 0.6f);
    SetColor(m->mutable_ambient(), 0.2f, 0.2f, 0.3f);
    SetColor(m->mutable_specular(), 0, 0, 0);
    SetColor(m->mutable_emissive(), 0.5f, 0.5f, 0.5f);
    m->set_power(8);
    m->set_twosided(false);
  }
  float x = 0;
  AddQuad(s, "Girlamp01", "Gir blue", x += 50);
  AddQuad(s, "Girlamp03", "Gir red", x += 50);
  AddQuad(s, "Girlamp04", "Brass", x += 50);
  AddQuad(s, "Girtree_lamp01", "Gir green", x += 50);
  for (const char* name : {"Fir01", "Girlyanda01", "Serpantin01", "Gransphere01", "Lamp01", "Lanternglass01", "Hedra01",
                           "Window_halo01", "Skybox01", "Dummy_smoke01", "Dummy_target01", "Tree_stvol01",
                           "Dummy_meter01", "Dummy_meter02", "bb_Winter_tree01"})
    AddQuad(s, name, "Brass", x += 50);
  AddQuad(s, "Gramo_disc01", "Brass", x += 50, true);
  for (const char* name : {"Camera01", "Camera02", "Camera_static01", "Camera_switch01"}) AddCamera(s, name, x += 100);
  SetColor(s.mutable_environment()->mutable_ambient(), 0.1f, 0.12f, 0.25f);
  std::ofstream(std::string(argv[1]) + "/named", std::ios::binary) << s.SerializeAsString();
  return 0;
}
