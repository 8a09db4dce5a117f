// The materials. Each one's map kinds pick a shipped effect:
// {Diffuse} BasicDiffuse, {Diffuse, Alpha} BasicDiffuseAlpha,
// {Diffuse, Environment} BasicDiffuseEnvironment, {Diffuse, Light}
// BasicDiffuseLight.
#include "Layout.h"

namespace scenegen {

namespace {

// Address modes: wrap is 1, clamp 3; the field holds the mode minus one.
constexpr int kClampUV = (2 << 2) | (2 << 4);

const std::vector<std::string> kEnvFaces{"env_px.jpg", "env_nx.jpg", "env_py.jpg",
                                         "env_ny.jpg", "env_pz.jpg", "env_nz.jpg"};

MaterialDesc Diffuse(const std::string& name, const std::string& tex, const Color& emissive = {0, 0, 0}) {
  MaterialDesc m;
  m.name = name;
  m.emissive = emissive;
  m.maps.push_back({"Diffuse", {tex}, 0, 0});
  return m;
}

MaterialDesc WithAlpha(const std::string& name, const std::string& tex, const std::string& alpha, int alphaRef) {
  MaterialDesc m = Diffuse(name, tex);
  m.twoSided = true;
  m.alphaRef = alphaRef;
  m.maps.push_back({"Alpha", {alpha}, 0, 0});
  return m;
}

MaterialDesc Shiny(const std::string& name, const std::string& tex, const Color& emissive = {0, 0, 0}) {
  MaterialDesc m = Diffuse(name, tex, emissive);
  m.specular = {0.8f, 0.8f, 0.8f};
  m.power = 30;
  m.maps.push_back({"Environment", kEnvFaces, 0, 0});
  return m;
}

}  // namespace

void BuildMaterials(PackBuilder& pack) {
  std::vector<MaterialDesc> all;

  MaterialDesc ground = Diffuse("Snow ground", "snow.jpg");
  ground.maps.push_back({"Light", {"ground_light.jpg"}, 1, kClampUV});
  all.push_back(ground);
  all.push_back(Diffuse("Snow", "snow.jpg"));
  all.push_back(Diffuse("Roof snow", "roofsnow.jpg"));
  MaterialDesc bark = Diffuse("Bark", "bark.jpg");
  bark.maps.push_back({"Bump", {"bark_n.jpg"}, 0, 0});
  all.push_back(bark);
  all.push_back(WithAlpha("Fir needles", "firneedles.jpg", "firneedles_a.jpg", 40));
  // House walls: warm light from the windows and darker corners baked into
  // a light map on the second texture set.
  for (auto [name, tex] : {std::pair{"Log wall", "logwall.jpg"}, {"Plaster wall", "plaster.jpg"}}) {
    MaterialDesc m = Diffuse(name, tex);
    m.maps.push_back({"Light", {"wall_light.jpg"}, 1, kClampUV});
    all.push_back(m);
  }
  all.push_back(Diffuse("Plaster wall plain", "plaster.jpg"));
  all.push_back(Diffuse("Shingles", "shingles.jpg"));
  all.push_back(Diffuse("Wood", "wood.jpg"));
  all.push_back(Diffuse("Stone", "stone.jpg"));
  all.push_back(Diffuse("Door", "door.jpg"));
  all.push_back(Diffuse("Window lit", "window.jpg", {1.0f, 0.72f, 0.38f}));
  all.push_back(Diffuse("Iron", "iron.jpg"));
  all.push_back(Shiny("Brass", "brass.jpg"));
  all.push_back(Diffuse("Switch box", "switchbox.jpg"));
  all.push_back(Diffuse("Toy box", "toybox.jpg"));
  all.push_back(Diffuse("Record", "record.jpg"));
  all.push_back(Diffuse("Cracker", "cracker.jpg", {0.2f, 0.2f, 0.2f}));
  MaterialDesc glass = Shiny("Lantern glass", "lanternglass.jpg", {0.6f, 0.45f, 0.25f});
  glass.twoSided = true;
  all.push_back(glass);
  all.push_back(Diffuse("Lamp bulb", "bulb_warm.jpg", {1, 1, 1}));
  all.push_back(Shiny("Ice", "ice.jpg", {0.25f, 0.3f, 0.38f}));
  MaterialDesc glow = WithAlpha("Window glow", "windowglow.jpg", "windowglow.jpg", 0);
  glow.emissive = {1, 1, 1};
  all.push_back(glow);

  // Garland bulbs: the hue is in the texture; the garland drives ambient
  // and emissive, whose red part is the halo's strength.
  const char* gir[][2] = {{"Gir blue", "bulb_blue.jpg"}, {"Gir red", "bulb_red.jpg"}, {"Gir yellow", "bulb_yellow.jpg"},
                          {"Gir green", "bulb_green.jpg"}};
  for (auto& g : gir) {
    // Unlit (ambient and emissive driven to 0) a bulb is glass that
    // reflects the night and shows its colour in the scene's lights.
    MaterialDesc m = Shiny(g[0], g[1], {0.8f, 0.8f, 0.8f});
    m.ambient = {1, 1, 1};
    all.push_back(m);
  }
  MaterialDesc tinsel = WithAlpha("Tinsel", "tinsel.jpg", "tinsel_a.jpg", 200);
  tinsel.emissive = {0.25f, 0.22f, 0.15f};
  all.push_back(tinsel);
  all.push_back(Shiny("Glass red", "ball_red.jpg", {0.12f, 0.02f, 0.02f}));
  all.push_back(Shiny("Glass blue", "ball_blue.jpg", {0.02f, 0.03f, 0.12f}));
  all.push_back(Shiny("Glass gold", "ball_gold.jpg", {0.12f, 0.09f, 0.02f}));
  all.push_back(Shiny("Glass silver", "ball_silver.jpg", {0.08f, 0.08f, 0.1f}));
  all.push_back(Diffuse("Star gold", "star.jpg", {1.0f, 0.85f, 0.5f}));
  // The toys the snowman carries fade in through their diffuse map.
  all.push_back(Diffuse("Toy red", "ball_red.jpg", {0.1f, 0.02f, 0.02f}));
  all.push_back(Diffuse("Toy blue", "ball_blue.jpg", {0.02f, 0.03f, 0.1f}));
  all.push_back(Diffuse("Toy gold", "ball_gold.jpg", {0.1f, 0.08f, 0.02f}));
  all.push_back(WithAlpha("Bush", "bush.jpg", "bush_a.jpg", 150));
  all.push_back(WithAlpha("Branch", "branch.jpg", "branch_a.jpg", 150));
  all.push_back(WithAlpha("Spruce", "spruce.jpg", "spruce_a.jpg", 150));

  // Snowman.
  all.push_back(Diffuse("Snowman snow", "snowman.jpg", {0.26f, 0.26f, 0.29f}));
  all.push_back(Diffuse("Coal", "coal.jpg"));
  all.push_back(Diffuse("Carrot", "carrot.jpg", {0.15f, 0.06f, 0.0f}));
  all.push_back(Diffuse("Hat", "hat.jpg"));
  all.push_back(Diffuse("Hat band", "hatband.jpg"));
  all.push_back(Diffuse("Boot", "boot.jpg"));
  all.push_back(Diffuse("Scarf", "scarf.jpg", {0.05f, 0.02f, 0.02f}));
  all.push_back(Diffuse("Mitten", "mitten.jpg"));
  all.push_back(Diffuse("Stick", "stick.jpg"));

  // Sky: unlit, the texture is the colour.
  for (auto [name, tex] : {std::pair{"Sky side", "sky_side.jpg"}, {"Sky top", "sky_top.jpg"}}) {
    MaterialDesc m = Diffuse(name, tex, {1, 1, 1});
    m.diffuse = {0, 0, 0};
    m.ambient = {0, 0, 0};
    m.maps[0].addressModes = kClampUV;
    all.push_back(m);
  }

  for (MaterialDesc& m : all) pack.AddMaterial(m);
}

}  // namespace scenegen
