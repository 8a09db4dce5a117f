// Scene generator: builds the holiday scene pack and the loose glow
// textures the player reads by file name.
//
//   scenegen <output folder>
//
// Writes <output folder>/Quellmoor.sss (one serialized ScenePack::Scene) and
// the glow JPEGs beside it. Everything comes from seeded generators, so the
// bytes are the same on every run. A file is written under a temporary name
// and renamed when complete; on any error nothing half-written is left and
// the exit status is 1.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Layout.h"
#include "PackBuilder.h"
#include "Textures.h"

namespace fs = std::filesystem;
using namespace scenegen;

namespace {

// Stops the run on the first object or material that is absent. Main calls it after the last
// builder and before serializing, so an incomplete scene throws while nothing has been written
// yet. A name changed in a builder has to be changed here too.
void CheckRequired(const PackBuilder& pack) {
  std::vector<std::string> names{"Camera01", "Camera02", "Camera03", "Camera04", "Dummy_target01", "Gramo_disc01",
                                 "Gramo_det02", "Hedra01", "Dummy_smoke01", "Skybox01", "Tree_stvol01",
                                 "Dummy_toy01", "Point_toys01", "Point_switch", "Point_gramo", "Electrobox02",
                                 "Electrobox04", "Hlopushka01", "Dummy_flash01", "Head01", "Dummy_meter01",
                                 "Dummy_meter02", "Toy01", "Toy02", "Toy03"};
  for (int i = 1; i <= 7; ++i) names.push_back("Camera_static0" + std::to_string(i));
  for (const char* c : {"Camera_switch0", "Camera_gramo0", "Camera_toy0"})
    for (int i = 1; i <= 2; ++i) names.push_back(c + std::to_string(i));
  for (int i = 1; i <= 6; ++i) {
    names.push_back("Lamp0" + std::to_string(i));
    names.push_back("Window_halo0" + std::to_string(i));
  }
  for (int i = 1; i <= 4; ++i) names.push_back("Girlyanda0" + std::to_string(i));
  for (const std::string& n : names)
    if (!pack.HasObject(n)) throw SceneError("the scene lacks " + n);
  for (const char* m : {"Gir blue", "Gir red", "Gir yellow", "Gir green"})
    if (!pack.HasMaterial(m)) throw SceneError(std::string("the scene lacks the material ") + m);
  size_t fir = pack.TriangleCount("Fir");
  if (fir >= 20000) throw SceneError("the fir has " + std::to_string(fir) + " triangles");
  // The distance may be off by up to 0.01 either way, which leaves room for float rounding in the
  // transforms.
  Vec3 m1 = pack.World("Dummy_meter01").Translation(), m2 = pack.World("Dummy_meter02").Translation();
  if (std::fabs(Length(m2 - m1) - 1000) > 0.01f) throw SceneError("the metre dummies are not 1000 apart");
}

// Writes one complete temporary file and leaves the renaming to main. The path goes into temps
// before the file is opened, so a failed open or a short write is still cleaned up by main's catch
// block.
void WriteFile(const fs::path& path, const std::string& bytes, std::vector<fs::path>& temps) {
  fs::path tmp = path;
  // Appending keeps the full name, as in Quellmoor.sss.tmp. Main builds the same name again for
  // the rename, so the two suffixes must match.
  tmp += ".tmp";
  temps.push_back(tmp);
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  if (!out) throw SceneError("cannot open " + tmp.string() + " for writing");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, and a full disk may show up only then, so the stream is
  // tested after the close and not before.
  out.close();
  if (!out) throw SceneError("cannot write " + tmp.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scenegen <output folder>\n");
    return 2;
  }
  fs::path dir = argv[1];
  std::vector<fs::path> temps;
  try {
    Layout layout;
    PackBuilder pack;
    MakeSceneTextures(pack);
    MakeGroundLight(pack, layout);
    BuildMaterials(pack);
    BuildVillage(pack, layout);
    BuildFir(pack);
    BuildSnowman(pack, layout);
    BuildCameras(pack, layout);
    BuildSky(pack);
    CheckRequired(pack);

    std::string bytes;
    if (!pack.Scene().SerializeToString(&bytes)) throw SceneError("the pack does not serialize (a required field unset)");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw SceneError("cannot create " + dir.string() + ": " + ec.message());
    // The outputs are all held in memory before the first write, so an encoding failure touches no
    // output file. The pack must stay first: the closing report takes its size from front() and
    // counts the other entries as loose textures.
    std::vector<std::pair<fs::path, std::string>> files;
    files.emplace_back(dir / "Quellmoor.sss", std::move(bytes));
    for (auto& [name, image] : MakeLooseTextures()) {
      std::string jpeg = image.EncodeJpeg(90);
      if (jpeg.empty()) throw SceneError("JPEG encoding failed: " + name);
      files.emplace_back(dir / name, std::move(jpeg));
    }
    // All temporaries are complete before the first rename, so a failed write leaves the results
    // of an earlier run as they were.
    for (auto& [path, data] : files) WriteFile(path, data, temps);
    for (auto& [path, data] : files) {
      fs::path tmp = path;
      tmp += ".tmp";
      fs::rename(tmp, path, ec);
      if (ec) throw SceneError("cannot rename " + tmp.string() + ": " + ec.message());
    }
    const ScenePack::Scene& sc = pack.Scene();
    std::printf("scenegen: %zu bytes of pack (%d objects, %d cameras, %d lights, %d materials, %d images, %zu triangles, "
                "%zu of them the fir), %zu loose textures\n",
                files.front().second.size(), sc.geomobject_size(), sc.camera_size(), sc.light_size(), sc.material_size(),
                sc.textureimage_size(), pack.TriangleCount(""), pack.TriangleCount("Fir"), files.size() - 1);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenegen: %s\n", e.what());
    // Some of these may already be renamed or may never have been created; remove with an error
    // code passes over them without throwing.
    for (const fs::path& t : temps) {
      std::error_code ec;
      fs::remove(t, ec);
    }
    return 1;
  }
}
