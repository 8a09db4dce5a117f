/*
 * Loads small scene packs into a real Scene on the headless device and checks what comes out:
 * links between objects, registration, flags taken from names, cameras, lights, ambient colour,
 * progress calls and failures. A test fills a ScenePackBuilder, writes it into the fixture's
 * folder and loads it by name, then queries the scene or the log text written since the fixture
 * began. Several loads into one scene add up, and some tests rely on that. The fixture base is
 * constructed before the scene member and destroyed after it, so device and storage outlive the
 * scene.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <nlohmann/json.hpp>

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/OccluderCuller.h"
#include "Scene/Scene.h"
#include "SceneHarness.h"
#include "Storage/MetaStorage.h"

using qmtest::ScenePackBuilder;

namespace {

struct Progress : Scene::CLoadingProgressHandler {
  std::vector<std::pair<int, int>> calls;
  void OnLoadingProgress(int index, int total) override { calls.emplace_back(index, total); }
};

// Tells whether the main storage can currently reach a name. The file is closed at once, so the
// probe leaves no open handle behind, and the returned pointer is afterwards only compared with
// null, not used.
bool CanOpen(const std::string& name) {
  Storage::CMainStorage& storage = Storage::CMainStorage::GetInstance();
  Storage::IStorageFile* file = storage.OpenFile(name);
  if (file) storage.CloseFile(file);
  return file != nullptr;
}

class SceneLoad : public ::testing::Test, public qmscenetest::SceneFixture {
 protected:
  // Writes the pack before loading it, so a second call with the same name replaces the file of
  // the first. Tests that need the pack on disk without loading it call WritePack themselves.
  void Load(const ScenePackBuilder& builder, const std::string& name = "Test.sss",
            Scene::CLoadingProgressHandler* handler = nullptr) {
    WritePack(builder, name);
    scene->Load(name, handler);
  }
  std::unique_ptr<Scene> scene = std::make_unique<Scene>(device());
};

TEST_F(SceneLoad, ParentsComeFromThisLoadAnEarlierLoadOrTheRoot) {
  ScenePackBuilder first;
  first.AddBox("Base", {10, 0, 0}, {1, 1, 1}, "");
  Load(first, "First.sss");
  ScenePackBuilder second;
  // The child comes before its parent in the pack; linking is by name.
  second.AddBox("Child", {0, 5, 0}, {1, 1, 1}, "", "Parent");
  second.AddBox("Parent", {0, 0, 3}, {1, 1, 1}, "", "Base");
  // No load has produced an object of this name, so the link falls back to the root. The stored
  // parent name changes too: it reads "SceneRoot" afterwards, not "NoSuchObject".
  second.AddBox("Orphan", {1, 2, 3}, {1, 1, 1}, "", "NoSuchObject");
  Load(second, "Second.sss");

  Object* base = scene->FindObject("Base");
  Object* parent = scene->FindObject("Parent");
  Object* child = scene->FindObject("Child");
  Object* orphan = scene->FindObject("Orphan");
  ASSERT_TRUE(base && parent && child && orphan);
  EXPECT_EQ(base->GetParent(), scene->GetRoot());
  EXPECT_EQ(parent->GetParent(), base);
  EXPECT_EQ(child->GetParent(), parent);
  EXPECT_EQ(orphan->GetParent(), scene->GetRoot());
  EXPECT_EQ(orphan->GetParentName(), "SceneRoot");
  // The load's own update leaves world = local × parent world.
  const float* p = child->GetWorldPosition();
  // The offsets add up along the chain: Base (10, 0, 0), Parent (0, 0, 3) and Child (0, 5, 0) give
  // (10, 5, 3). A child updated before its parent would miss part of this.
  EXPECT_FLOAT_EQ(p[0], 10);
  EXPECT_FLOAT_EQ(p[1], 5);
  EXPECT_FLOAT_EQ(p[2], 3);
}

TEST_F(SceneLoad, ADuplicateStaysLinkedButIsNeitherRegisteredNorQueued) {
  ScenePackBuilder b;
  b.AddBox("Dup", {1, 0, 0}, {1, 1, 1}, "");
  b.AddBox("Dup", {2, 0, 0}, {1, 1, 1}, "");
  Load(b);
  EXPECT_NE(NewLog().find("ERROR: object \"Dup\" already exists in the scene!\n"), std::string::npos);
  Object* found = scene->FindObject("Dup");
  ASSERT_TRUE(found);
  // The two boxes differ only in x, so x = 1 shows that the first record kept the name. The root
  // counts both copies as children, while the render queue holds one.
  EXPECT_FLOAT_EQ(found->GetWorldPosition()[0], 1);
  EXPECT_EQ(scene->GetRoot()->GetChildCount(), 2);
  EXPECT_EQ(scene->GetRenderQueue().size(), 1u);
  // The scene deletes the unregistered copy with itself (the leak checker tells).
}

TEST_F(SceneLoad, NamePrefixesChooseBillboardsAndOccluders) {
  struct Case {
    const char* name;
    bool billboard, upright, screenAligned, visible, occlusionTest;
  };
  // The billboard prefixes count only at the start of the name, as "Abb_Tree" shows, and "bb3"
  // works without an underscore. The occluder mark is found further inside, as in
  // "Window_Occluder01". An occluder is neither visible nor occlusion-tested itself. Objects that
  // are no billboards still report upright as true.
  const Case cases[] = {
      {"bb_Tree", true, true, false, true, true},
      {"bb2_Halo", true, false, false, true, true},
      {"bb3Sprite", true, true, true, true, true},
      {"Window_Occluder01", false, true, false, false, false},
      {"Abb_Tree", false, true, false, true, true},
  };
  ScenePackBuilder b;
  for (const Case& c : cases) b.AddBox(c.name, {0, 0, 0}, {1, 1, 0.01f}, "");
  Load(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomObject* o = scene->FindGeomObject(c.name);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->IsBillboard(), c.billboard);
    EXPECT_EQ(o->IsUpright(), c.upright);
    EXPECT_EQ(o->IsScreenAligned(), c.screenAligned);
    EXPECT_EQ(o->IsVisible(), c.visible);
    EXPECT_EQ(o->GetOcclusionTest(), c.occlusionTest);
  }
  // One name of the five marks an occluder, and having that one is enough for the culler to be
  // enabled.
  EXPECT_EQ(scene->GetOccluderCuller()->GetOccluders().size(), 1u);
  EXPECT_TRUE(scene->GetOccluderCuller()->IsEnabled());
}

TEST_F(SceneLoad, FindObjectChecksTheKind) {
  ScenePackBuilder b;
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  b.AddLight("Lamp", ScenePack::Light::POINT, {0, 0, 0}, {1, 1, 1, 1});
  b.AddCamera("Camera01", {0, -10, 0}, 1.0f, 1.0f, 1.0f, 100.0f);
  Load(b);
  // The second argument restricts the search to one kind: the camera is found under 3 and refused
  // under 0. The typed finders do the same, so a light's name gives null from FindGeomObject.
  EXPECT_TRUE(scene->FindObject("Camera01", 3));
  EXPECT_EQ(scene->FindObject("Camera01", 0), nullptr);
  EXPECT_TRUE(scene->FindCamera("Camera01"));
  EXPECT_TRUE(scene->FindLight("Lamp"));
  EXPECT_EQ(scene->FindGeomObject("Lamp"), nullptr);
  EXPECT_TRUE(scene->FindGeomObject("Box"));
  std::vector<std::string> visited;
  scene->ForEachObject(".*", [&](Object* o) { visited.push_back(o->GetName()); });
  // The visit runs in name order, not in the order of adding, which was Box, Lamp, Camera01.
  EXPECT_EQ(visited, (std::vector<std::string>{"Box", "Camera01", "Lamp"}));
  visited.clear();
  // The pattern has to match the whole name: "Camera" does not reach "Camera01", while ".*"
  // reaches everything.
  scene->ForEachObject("Camera", [&](Object* o) { visited.push_back(o->GetName()); });
  EXPECT_TRUE(visited.empty());
}

TEST_F(SceneLoad, TheFirstCameraOfTheFirstLoadWithCamerasBecomesCurrent) {
  ScenePackBuilder none;
  none.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  Load(none, "None.sss");
  EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
  ScenePackBuilder two;
  // CamB is added before CamA on purpose. Sorted by name CamA would come first, so the result
  // shows that the order in the pack decides. The third load shows that a current camera is not
  // replaced by later packs.
  two.AddCamera("CamB", {0, -10, 0}, 1.0f, 1.0f, 1.0f, 100.0f);
  two.AddCamera("CamA", {0, -20, 0}, 1.0f, 1.0f, 1.0f, 100.0f);
  Load(two, "Two.sss");
  ASSERT_TRUE(scene->GetCurrentCamera());
  EXPECT_EQ(scene->GetCurrentCamera()->GetName(), "CamB");
  ScenePackBuilder more;
  more.AddCamera("CamC", {0, -30, 0}, 1.0f, 1.0f, 1.0f, 100.0f);
  Load(more, "More.sss");
  EXPECT_EQ(scene->GetCurrentCamera()->GetName(), "CamB");
}

TEST_F(SceneLoad, ProgressRunsOverEveryItemImagesIncluded) {
  ScenePackBuilder b;
  b.AddTextureImage("a.png", qmtest::MakeSolidPng(2, 2, 0xFFFFFFFF));
  b.AddTextureImage("b.png", qmtest::MakeSolidPng(2, 2, 0xFF000000));
  b.AddMaterial("M", {1, 0, 0, 1});
  b.AddLight("L", ScenePack::Light::DIRECTIONAL, {0, 0, 0}, {1, 1, 1, 1});
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "M");
  b.AddCamera("C", {0, -10, 0}, 1.0f, 1.0f, 1.0f, 100.0f);
  WritePack(b, "Test.sss");
  // Two images, one material, one light, one box and one camera make 6 items. The handler then
  // gets the indices 0 to 5, each with the total 6.
  ASSERT_EQ(scene->ParseSceneFile("Test.sss"), 6);
  Progress progress;
  scene->Load("Test.sss", &progress);
  ASSERT_EQ(progress.calls.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(progress.calls[i], std::make_pair(i, 6));
  // Without a handler nothing is called and the load still happens.
  ScenePackBuilder c;
  c.AddBox("Other", {0, 0, 0}, {1, 1, 1}, "");
  Load(c, "Other.sss", nullptr);
  EXPECT_TRUE(scene->FindObject("Other"));
}

TEST_F(SceneLoad, APackParsedAheadIsNotParsedAgain) {
  ScenePackBuilder b;
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  WritePack(b, "Test.sss");
  ASSERT_EQ(scene->ParseSceneFile("Test.sss"), 1);
  // With the file gone, the load can only succeed from the pack parsed before. That load also uses
  // up the cached entry, so FindParsedPack gives null and a further load has to go to the disk,
  // where it fails.
  std::filesystem::remove(folder + "/Test.sss");
  scene->Load("Test.sss", nullptr);
  EXPECT_TRUE(scene->FindObject("Box"));
  EXPECT_EQ(scene->FindParsedPack("Test.sss"), nullptr);
  // Now it is gone from disk and from the cache.
  scene->Load("Test.sss", nullptr);
  EXPECT_NE(NewLog().find("FAILED to load scene file: Test.sss\n"), std::string::npos);
}

TEST_F(SceneLoad, ABrokenPackIsReportedAndWhatWasReadIsLoaded) {
  ScenePackBuilder b;
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  std::string bytes = b.Serialize();
  // 0x0A opens field 1 as a length-delimited value and 0x7F announces 127 bytes, but a single byte
  // follows. The box stands before this point, so it has been read when the parser gives up.
  bytes += std::string("\x0A\x7F\x01", 3);  // a field that claims more bytes than there are
  std::ofstream(folder + "/Broken.sss", std::ios::binary) << bytes;
  scene->Load("Broken.sss", nullptr);
  EXPECT_NE(NewLog().find("FAILED to parse scene file: Broken.sss\n"), std::string::npos);
  EXPECT_TRUE(scene->FindObject("Box"));
}

// The texture folder of a pack is in the main storage only while it loads.
class TextureFolder : public SceneLoad, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(TextureFolder, IsNamedAfterThePackAndLeavesAfterTheLoad) {
  const auto [pack, textureFolder] = GetParam();
  const std::filesystem::path previous = std::filesystem::current_path();
  // The texture folder is created by a relative path, so the test works from inside its own
  // folder. The working directory belongs to the whole process and has to be put back; the checks
  // before that are EXPECT, as a failing ASSERT would return early and skip it.
  std::filesystem::current_path(folder);
  std::filesystem::create_directory(textureFolder);
  std::ofstream(std::string(textureFolder) + "/marker.txt") << "x";
  ScenePackBuilder b;
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  WritePack(b, pack);
  bool seenDuringLoad = false;
  // The hook runs while "Box" is being loaded, the moment at which the texture folder must be
  // reachable. The flag starts as false, so a hook that is not called fails the test as well.
  scene->SetLoadingHook("Box", [&](bool) { seenDuringLoad = CanOpen("marker.txt"); });
  scene->Load(pack, nullptr);
  EXPECT_TRUE(seenDuringLoad);
  EXPECT_FALSE(CanOpen("marker.txt"));
  std::filesystem::current_path(previous);
}

// The three names fit one rule: the last four characters are cut when there are that many,
// whatever they are, and ".textures" is added. So "main.sss" gives "main", "abcd" gives an empty
// stem, and "ab" is too short and stays whole.
INSTANTIATE_TEST_SUITE_P(Names, TextureFolder,
                         ::testing::Values(std::make_pair("ab", "ab.textures"), std::make_pair("abcd", ".textures"),
                                           std::make_pair("main.sss", "main.textures")));

TEST_F(SceneLoad, InvalidMetadataThrowsAndLeavesTheStorageAsItWas) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::filesystem::create_directory("Bad.textures");
  std::ofstream("Bad.textures/marker.txt") << "x";
  ScenePackBuilder b;
  b.AddLight("Lamp", ScenePack::Light::POINT, {0, 0, 0}, {1, 1, 1, 1});
  b.AddBox("Good", {0, 0, 0}, {1, 1, 1}, "");
  // The metadata is JSON that ends after the colon, so parsing it throws. The light and the good
  // box are in the same pack to show that a failure in one record keeps the others out of the
  // scene too.
  b.AddBox("Bad", {0, 0, 0}, {1, 1, 1}, "")->mutable_object()->set_metadata("{\"a\": ");
  WritePack(b, "Bad.sss");
  EXPECT_THROW(scene->Load("Bad.sss", nullptr), nlohmann::json::parse_error);
  std::filesystem::current_path(previous);
  EXPECT_FALSE(CanOpen("marker.txt"));
  // Nothing of the failed load was registered; what it made is gone.
  EXPECT_EQ(scene->FindObject("Good"), nullptr);
  EXPECT_EQ(scene->GetLights().size(), 0u);
  // The main storage and the scene still work.
  ScenePackBuilder ok;
  ok.AddBox("Fine", {0, 0, 0}, {1, 1, 1}, "");
  Load(ok, "Fine.sss");
  EXPECT_TRUE(scene->FindObject("Fine"));
}

TEST_F(SceneLoad, AmbientGoesToEveryObjectButTheExcluded) {
  ScenePackBuilder b;
  b.AddBox("Lit", {0, 0, 0}, {1, 1, 1}, "");
  b.AddBox("Dark", {0, 0, 0}, {1, 1, 1}, "");
  // Red is 0.2 × 255 + 0.5 = 51.5, so 51; green is 102.5, so 102; blue would be 383 and is clamped
  // to 255. The alpha of 0.1 has no effect on the result.
  b.SetAmbient({0.2f, 0.4f, 1.5f, 0.1f}, {"Dark"});
  Load(b);
  // Each channel is c × 255 + 0.5 truncated, clamped; alpha is always 255.
  const DWORD expected = 0xFF000000 | (51u << 16) | (102u << 8) | 255u;
  EXPECT_EQ(scene->GetAmbientColor(), expected);
  EXPECT_TRUE(scene->FindGeomObject("Lit")->IsAmbientSet());
  EXPECT_EQ(scene->FindGeomObject("Lit")->GetAmbient(), expected);
  EXPECT_FALSE(scene->FindGeomObject("Dark")->IsAmbientSet());
}

TEST_F(SceneLoad, LightsAreRegisteredEnabledAndNumberedAndExcludeTheirObjects) {
  ScenePackBuilder b;
  // L2 is added first but L1 sorts before it, so L1 gets slot 0 and L2 slot 1. The exclusion is
  // written in the light's record by object name and ends up as a light pointer in the object's
  // own list.
  b.AddLight("L2", ScenePack::Light::POINT, {0, 0, 0}, {1, 1, 1, 1}, 100.0f, {"Box"});
  b.AddLight("L1", ScenePack::Light::SPOT, {0, 0, 0}, {1, 1, 1, 1});
  b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "");
  Load(b);
  ASSERT_EQ(scene->GetLights().size(), 2u);
  // Registration follows the byte-wise name order of the load.
  EXPECT_EQ(scene->GetLights()[0]->GetName(), "L1");
  EXPECT_EQ(scene->GetLights()[0]->GetSlot(), 0);
  EXPECT_EQ(scene->GetLights()[1]->GetSlot(), 1);
  EXPECT_TRUE(scene->GetLights()[1]->IsEnabled());
  ASSERT_EQ(scene->FindGeomObject("Box")->GetExcludingLights().size(), 1u);
  EXPECT_EQ(scene->FindGeomObject("Box")->GetExcludingLights()[0], scene->FindLight("L2"));
}

}  // namespace

namespace {

// Packs with random bytes changed load, or fail to, without harm (the
// address and undefined-behaviour checkers watch).
TEST_F(SceneLoad, DamagedPacksLoadWithoutHarm) {
  ScenePackBuilder b;
  b.AddTextureImage("white.png", qmtest::MakeSolidPng(4, 4, 0xFFFFFFFF));
  b.AddDiffuseMaterial("Tex", "white.png");
  b.AddMaterial("Red", {1, 0, 0, 1});
  // The pack mixes textures, keyframes, parent links, exclusions and a camera, so that a changed
  // byte can hit many kinds of record and many of the references between them.
  ScenePack::GeomObject* box = b.AddBox("Box", {0, 0, 0}, {1, 1, 1}, "Tex");
  ScenePackBuilder::AddKeyframe(box->mutable_object(), 33, qmtest::Translation(1, 0, 0));
  ScenePackBuilder::AddKeyframe(box->mutable_object(), 66, qmtest::Translation(2, 0, 0));
  ScenePackBuilder::SetAnimationRange(box->mutable_object(), 0, 66);
  b.AddBox("Child", {0, 0, 1}, {0.5f, 0.5f, 0.5f}, "Red", "Box");
  b.AddLight("Lamp", ScenePack::Light::SPOT, {0, -5, 0}, {1, 1, 1, 1}, 50, {"Box"});
  b.AddCamera("Cam", {0, -10, 0}, 1.0f, 1.0f, 1.0f, 100.0f);
  const std::string original = b.Serialize();
  // The fixed seed repeats the same sequence in each run, so a failing round can be reproduced.
  std::mt19937 random(1234);
  for (int round = 0; round < 60; ++round) {
    std::string bytes = original;
    // Rounds 0 to 3 change 1 to 4 bytes, round 4 starts again at 1. Over 60 rounds each count
    // comes up 15 times.
    const int changes = 1 + round % 4;
    for (int k = 0; k < changes; ++k)
      bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)] = (char)(random() & 0xFF);
    const std::string name = "Damaged" + std::to_string(round) + ".sss";
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    // A new scene for each round keeps the remains of one damaged pack from influencing the next.
    auto damaged = std::make_unique<Scene>(device());
    try {
      // Only JSON exceptions are expected here. Anything else thrown by the load leaves the loop
      // and fails the test.
      damaged->Load(name, nullptr);
    } catch (const nlohmann::json::exception&) {
      // invalid metadata reaches the caller
    }
    // Rendering also follows a load that threw, since the scene has to stay usable with whatever
    // it holds by then.
    damaged->Render();
  }
}

}  // namespace
