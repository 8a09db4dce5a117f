/*
 * Checks how pack bytes become a parsed ScenePack::Scene: item counts, log output, unknown fields,
 * damaged input and size limits. Most tests serialize a message or assemble its wire bytes by
 * hand, store them in an in-memory storage and call ParseSceneFile on a scene made without a
 * device. The parsed pack is then taken from the scene's table and compared with the source. The
 * byte limit is tested on ScenePackReader directly.
 */
#include <gtest/gtest.h>

#include <memory>

#include <google/protobuf/util/message_differencer.h>

#include "../Storage/BlobStorage.h"
#include "Effects/EffectManager.h"
#include "Scene/Scene.h"
#include "Scene/ScenePackReader.h"
#include "Storage/MetaStorage.h"
#include "Utils/Log.h"

namespace {

using google::protobuf::util::MessageDifferencer;

// The one line a failed parse writes (after the log's time stamp).
bool ReportsFailure(const std::string& log) {
  // The text must end with this line, and its first newline must be its last character, so a
  // second log line makes the check fail. An empty log is too short and gives false.
  const std::string line = "FAILED to parse scene file: Test.sss\n";
  return log.size() >= line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0 &&
         log.find('\n') == log.size() - 1;
}

void SetColor(ScenePack::Color* c, float r, float g, float b, float a) {
  c->set_r(r);
  c->set_g(g);
  c->set_b(b);
  c->set_a(a);
}

// Fills in base to base + 15, so each element differs and a lost or swapped value shows up in a
// comparison.
void SetMatrix(ScenePack::Matrix* m, float base) {
  for (int i = 0; i < 16; ++i) m->add_values(base + static_cast<float>(i));
}

// A small pack with one record of every kind.
ScenePack::Scene SmallPack() {
  // ParseSceneFile counts this pack as 5 items: image, material, geometry object, light and
  // camera. The environment is not counted.
  ScenePack::Scene s;
  ScenePack::TextureImage* img = s.add_textureimage();
  img->set_name("snow.jpg");
  // The length is given because the data contains a zero byte, at which a plain C string would
  // end.
  img->set_data(std::string("\xFF\xD8\x00\x01", 4));
  ScenePack::Material* mat = s.add_material();
  mat->set_name("Snow");
  SetColor(mat->mutable_diffuse(), 1, 1, 1, 1);
  SetColor(mat->mutable_ambient(), 0.5f, 0.5f, 0.5f, 1);
  SetColor(mat->mutable_specular(), 0, 0, 0, 1);
  SetColor(mat->mutable_emissive(), 0, 0, 0, 1);
  mat->set_power(0);
  mat->set_twosided(true);
  mat->set_alpharef(0);
  ScenePack::TextureMap* map = mat->add_texturemap();
  map->set_typename_("Diffuse");
  map->set_addressmodes(40);
  map->set_texcoordchannel(0);
  map->set_width(256);
  map->set_height(96);
  map->add_texture("snow.jpg");
  ScenePack::GeomObject* geo = s.add_geomobject();
  ScenePack::ObjectProperties* obj = geo->mutable_object();
  obj->set_name("Tree");
  obj->set_parentname("nothing");
  obj->set_animtimestart(0);
  obj->set_animtimeend(44);
  for (int t : {0, 22, 44}) {
    ScenePack::MatrixFrame* f = obj->add_matrixframe();
    f->set_time(t);
    SetMatrix(f->mutable_matrix(), static_cast<float>(t));
  }
  ScenePack::MeshFrame* frame = geo->add_meshframe();
  frame->set_time(0);
  ScenePack::Mesh* mesh = frame->add_mesh();
  mesh->set_materialname("Snow");
  mesh->set_vertexformat(0x112);
  mesh->set_numvertices(3);
  // Position, normal and one texture set take 3 + 3 + 2 floats, which is 32 bytes for each of the
  // three vertices.
  mesh->set_vertices(std::string(3 * 32, '\x01'));
  mesh->set_numindices(3);
  // Three 16-bit little-endian indices, 0, 1 and 2. Here too the explicit length keeps the zero
  // bytes.
  mesh->set_indices(std::string("\x00\x00\x01\x00\x02\x00", 6));
  ScenePack::Light* light = s.add_light();
  light->mutable_object()->set_name("Lamp");
  light->set_type(ScenePack::Light::SPOT);
  SetColor(light->mutable_diffuse(), 1, 0.9f, 0.8f, 1);
  SetColor(light->mutable_specular(), 1, 1, 1, 1);
  SetColor(light->mutable_ambient(), 0, 0, 0, 1);
  light->set_range(5000);
  light->set_theta(0.5f);
  light->set_phi(0.75f);
  light->add_excludedobject("Tree");
  ScenePack::Camera* cam = s.add_camera();
  cam->mutable_object()->set_name("Camera01");
  SetMatrix(cam->mutable_projectionmatrix(), 0.25f);
  ScenePack::Environment* env = s.mutable_environment();
  SetColor(env->mutable_ambient(), 0.2f, 0.3f, 0.4f, 1);
  return s;
}

class ScenePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Storage::CMainStorage::SetInstance(nullptr);
    // The main storage gets the address of a fixture member, so it has to be dropped in TearDown,
    // before that member is destroyed.
    Storage::CMainStorage::GetInstance().AddStorage(&m_Files, true);
    m_pScene = std::make_unique<Scene>(nullptr);
  }
  void TearDown() override {
    m_pScene.reset();
    EffectManager::DestroyInstance();  // it reads through this test's storage
    Storage::CMainStorage::SetInstance(nullptr);
  }

  // Parses bytes stored as a pack file; returns the item count.
  int Parse(const std::string& bytes, std::string* log = nullptr) {
    // All packs go under one name, so each call replaces the bytes of the call before. The mark
    // taken before parsing limits the returned log to this one parse.
    m_Files.blobs["Test.sss"] = bytes;
    size_t mark = g_Log.GetText().size();
    int n = m_pScene->ParseSceneFile("Test.sss");
    if (log) *log = g_Log.GetText().substr(mark);
    // Each file opened for parsing must be closed again, after a failed parse as well.
    EXPECT_EQ(m_Files.open, 0);
    return n;
  }
  // Valid only after a Parse call, because FindParsedPack gives null for a pack that was not read.
  // Fetch it again after another Parse, which replaces the entry.
  const ScenePack::Scene& Parsed() { return *m_pScene->FindParsedPack("Test.sss"); }

  BlobStorage m_Files;
  std::unique_ptr<Scene> m_pScene;
};

TEST_F(ScenePackTest, SmallPackParsesBackFieldForField) {
  ScenePack::Scene pack = SmallPack();
  std::string log;
  EXPECT_EQ(Parse(pack.SerializeAsString(), &log), 5);
  EXPECT_EQ(log, "");
  const ScenePack::Scene& p = Parsed();
  EXPECT_TRUE(MessageDifferencer::Equals(p, pack));
  ASSERT_EQ(p.material_size(), 1);
  EXPECT_EQ(p.material(0).texturemap(0).addressmodes(), 40);
  // The third frame has time 44, which is also the base of its matrix, so the last element is 44 +
  // 15 = 59.
  EXPECT_EQ(p.geomobject(0).object().matrixframe(2).matrix().values(15), 59.0f);
  EXPECT_EQ(p.light(0).type(), ScenePack::Light::SPOT);
  EXPECT_EQ(p.camera(0).object().name(), "Camera01");
  EXPECT_FLOAT_EQ(p.environment().ambient().b(), 0.4f);
  EXPECT_EQ(p.textureimage(0).data().size(), 4u);
}

// A missing file and an empty one both return 0. The difference is in the table: the missing file
// leaves no entry, the empty one an entry without content.
TEST_F(ScenePackTest, MissingFileGivesNothingSilently) {
  size_t mark = g_Log.GetText().size();
  EXPECT_EQ(m_pScene->ParseSceneFile("None.sss"), 0);
  EXPECT_EQ(m_pScene->FindParsedPack("None.sss"), nullptr);
  EXPECT_EQ(g_Log.GetText().size(), mark);
}

TEST_F(ScenePackTest, EmptyFileIsAnEmptyScene) {
  std::string log;
  EXPECT_EQ(Parse("", &log), 0);
  EXPECT_EQ(log, "");
  EXPECT_FALSE(Parsed().has_environment());
  EXPECT_EQ(Parsed().ByteSizeLong(), 0u);
}

TEST_F(ScenePackTest, ParsingAgainReplacesTheTableEntry) {
  Parse(SmallPack().SerializeAsString());
  // The second pack has an image and no material, so a material count of 0 shows that the entry
  // was replaced and not merged.
  ScenePack::Scene one;
  one.add_textureimage()->set_name("a");
  one.mutable_textureimage(0)->set_data("b");
  EXPECT_EQ(Parse(one.SerializeAsString()), 1);
  EXPECT_EQ(Parsed().material_size(), 0);
}

TEST_F(ScenePackTest, UnknownFieldsAreKept) {
  ScenePack::Scene pack = SmallPack();
  std::string bytes = pack.SerializeAsString();
  // GeomObject (field 3) with an extra varint field 2 = 7 appended.
  ScenePack::GeomObject extra;
  extra.mutable_object()->set_name("Extra");
  // The tag 0x10 is field 2 shifted left by 3 with wire type 0, a varint; the value 7 follows.
  std::string geo = extra.SerializeAsString() + std::string("\x10\x07", 2);
  // 0x1A is field 3 with wire type 2, length-delimited. Appending a record to a serialized message
  // adds it to the repeated field, so the count rises from 5 to 6.
  bytes += '\x1A';
  // One byte holds the length only below 128; a longer record would need a varint of several
  // bytes.
  bytes += static_cast<char>(geo.size());
  bytes += geo;
  std::string log;
  EXPECT_EQ(Parse(bytes, &log), 6);
  EXPECT_EQ(log, "");
  const google::protobuf::UnknownFieldSet& unknown =
      Parsed().geomobject(1).GetReflection()->GetUnknownFields(Parsed().geomobject(1));
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 2);
  EXPECT_EQ(unknown.field(0).varint(), 7u);
}

TEST_F(ScenePackTest, PackedAndUnpackedMatricesAgree) {
  // Camera with a projection matrix of 16 floats as one packed block.
  std::string values;
  for (int i = 0; i < 16; ++i) {
    float f = static_cast<float>(i) * 0.5f;
    values.append(reinterpret_cast<const char*>(&f), 4);
  }
  // The block is 16 × 4 = 64 bytes behind tag 0x0A, so tag, length and values make 66 bytes. That
  // goes into the camera as field 2 (0x12), and the camera into the scene as field 5 (0x2A). Each
  // of these lengths must stay below 128 to fit its single byte.
  std::string matrix = std::string("\x0A", 1) + static_cast<char>(values.size()) + values;
  ScenePack::ObjectProperties props;
  props.set_name("Cam");
  std::string objectBytes = props.SerializeAsString();
  std::string camera = std::string("\x0A", 1) + static_cast<char>(objectBytes.size()) + objectBytes + "\x12" +
                       static_cast<char>(matrix.size()) + matrix;
  std::string bytes = std::string("\x2A", 1) + static_cast<char>(camera.size()) + camera;
  ASSERT_EQ(Parse(bytes), 1);
  ScenePack::Matrix unpacked;
  for (int i = 0; i < 16; ++i) unpacked.add_values(static_cast<float>(i) * 0.5f);
  // Packed or not is a matter of the wire format only, so the comparison sees the same 16 values.
  EXPECT_TRUE(MessageDifferencer::Equals(Parsed().camera(0).projectionmatrix(), unpacked));
}

TEST_F(ScenePackTest, BrokenPacksAreReportedAndKeepWhatWasRead) {
  ScenePack::Scene pack = SmallPack();
  // A light type outside the enumeration lands in the unknown fields.
  ScenePack::Scene badType = pack;
  std::string bytes = badType.SerializeAsString();
  ScenePack::Light light = pack.light(0);
  light.clear_type();
  // The partial form serializes without checking for required fields, which matters here because
  // the type has been cleared. Then 0x10 0x03 adds field 2 with the value 3.
  std::string lightBytes = light.SerializePartialAsString() + std::string("\x10\x03", 2);
  bytes += '\x22';
  bytes += static_cast<char>(lightBytes.size());
  bytes += lightBytes;
  std::string log;
  EXPECT_EQ(Parse(bytes, &log), 6);
  EXPECT_TRUE(ReportsFailure(log)) << log;
  // The record is kept and counted although the parse is reported as failed. Its type counts as
  // not set, and reading it gives the default, POINT.
  EXPECT_FALSE(Parsed().light(1).has_type());
  EXPECT_EQ(Parsed().light(1).type(), ScenePack::Light::POINT);

  ScenePack::Scene noTwoSided = pack;
  noTwoSided.mutable_material(0)->clear_twosided();
  EXPECT_EQ(Parse(noTwoSided.SerializePartialAsString(), &log), 5);
  EXPECT_TRUE(ReportsFailure(log)) << log;
  // SmallPack sets this flag to true, so false here is the default of the missing field.
  EXPECT_FALSE(Parsed().material(0).twosided());

  // Cut anywhere, never a crash; the records before the cut stay.
  std::string whole = pack.SerializeAsString();
  // The step of 7 bytes puts the cuts at many places within the records. A cut between two records
  // can leave a valid shorter pack, so an empty log is accepted too.
  for (size_t cut = 1; cut < whole.size(); cut += 7) {
    Parse(whole.substr(0, cut), &log);
    EXPECT_TRUE(log.empty() || ReportsFailure(log)) << cut;
  }
  // Three bytes off the end fall inside the last record, so here the failure has to be reported.
  Parse(whole.substr(0, whole.size() - 3), &log);
  EXPECT_TRUE(ReportsFailure(log)) << log;
  EXPECT_EQ(Parsed().textureimage_size(), 1);
}

TEST_F(ScenePackTest, TotalBytesLimit) {
  // 640 × 1024 × 1024 bytes.
  EXPECT_EQ(ScenePackReader::kTotalBytesLimit, 671088640);
  std::string bytes = SmallPack().SerializeAsString();
  m_Files.blobs["x"] = bytes;
  int size = static_cast<int>(bytes.size());
  // The limit is inclusive: a pack of exactly that many bytes parses, and one byte less is
  // refused.
  for (auto [limit, ok] : {std::pair{size, true}, std::pair{size - 1, false}}) {
    Storage::IStorageFile* f = m_Files.OpenFile("x");
    ScenePack::Scene out;
    EXPECT_EQ(ScenePackReader::Parse(f, out, limit), ok) << limit;
    m_Files.CloseFile(f);
  }
}

TEST_F(ScenePackTest, PacksLargerThanOneChunkParse) {
  // More than the stream's 10 MiB buffer: the parser refills across chunks.
  ScenePack::Scene pack = SmallPack();
  std::string big(11 * 1024 * 1024, '\0');
  // Each 4096-byte block starts with the low byte of its number, so the data is not uniform: block
  // 1 starts with 1, and block 257 with 1 again.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
  pack.mutable_textureimage(0)->set_data(big);
  // A small image after the large one shows that the parser finds the next record once the big
  // value is read.
  pack.add_textureimage()->set_name("after.bmp");
  pack.mutable_textureimage(1)->set_data("BM");
  std::string log;
  EXPECT_EQ(Parse(pack.SerializeAsString(), &log), 6);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(MessageDifferencer::Equals(Parsed(), pack));
}

}  // namespace
