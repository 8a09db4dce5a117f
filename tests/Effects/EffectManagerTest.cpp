// The effect manager: the index and its finds, the compiled-effect cache,
// single-file loads, and reloading changed disk files with the observers.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../Storage/BlobStorage.h"
#include "Effects/EffectManager.h"
#include "EffectsTestSupport.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"

namespace {

using fxtest::LogMark;
using fxtest::LogSince;

// Builds the smallest effect text the tests need: a name, one Texture element per entry and a
// technique with a single empty pass. The strings are joined without escaping, so a name must not
// hold characters that are special in XML.
std::string Header(const std::string& name, const std::vector<std::string>& textures) {
  std::string condition;
  for (const std::string& t : textures) condition += "<Texture>" + t + "</Texture>";
  return "<Effect><Name>" + name + "</Name><Condition>" + condition +
         "</Condition><Technique><Name>T</Name><Pass/></Technique></Effect>";
}

// The manager is a singleton that is given a pointer to this fixture's storage. TearDown runs
// before the fixture's members are destroyed, so the manager goes first and the next test starts
// with a new one.
class Manager : public ::testing::Test {
 protected:
  void TearDown() override { EffectManager::DestroyInstance(); }
  // Only the call that creates the manager takes the storage; while that manager lives, another
  // call returns the same object.
  EffectManager* Make() { return EffectManager::GetInstance(&storage); }

  BlobStorage storage;
};

TEST_F(Manager, FindsByTexturesAndPattern) {
  // The checks below count on the listing following the letter prefixes: c_twin1.xml is expected
  // at index 2, ahead of its twin.
  storage.blobs = {
      {"a_bump.xml", Header("BasicDiffuseBumpOmni", {"Bump", "Diffuse"})},
      {"b_diffuse.XML", Header("BasicDiffuse", {"Diffuse"})},
      {"c_twin1.xml", Header("Twin", {"Alpha"})},
      {"d_twin2.xml", Header("Twin", {"Alpha"})},
      {"e_none.xml", Header("NoMaps", {})},
      {"f_set.xml", Header("S.BasicDiffuse", {"Diffuse"})},
      {"g_dot.xml", Header(".Named", {})},
      {"h_named.xml", Header("Named", {})},
      {"readme.txt", Header("NotAnEffect", {})},
  };
  EffectManager* m = Make();
  // Turns a null result into text, so that misses and hits share one table and a failed find
  // prints a name instead of dereferencing null.
  auto nameOf = [](Effect* e) { return e ? e->GetName() : std::string("(none)"); };
  struct Case {
    std::vector<std::string> textures;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni"},
      {{"Bump", "Diffuse"}, "Basic.*", "BasicDiffuseBumpOmni"},
      {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
      {{"Diffuse"}, "Basic", "(none)"},  // the whole name must match
      {{"Diffuse"}, "basic.*", "(none)"},  // case-sensitive
      {{}, "No.*", "NoMaps"},
      {{"Alpha"}, "Twin", "Twin"},
      {{"Diffuse", "Diffuse"}, ".*", "BasicDiffuseBumpOmni"},  // each of the material's kinds is in the condition
      {{"Gloss"}, ".*", "(none)"},
  };
  // Both the number of textures and their kinds must agree: {"Diffuse"} passes over a_bump.xml,
  // whose condition has two entries, and takes b_diffuse.XML. The doubled {"Diffuse", "Diffuse"}
  // takes a_bump.xml because the counts are equal and the kind asked for is in the condition,
  // although Bump was never asked for.
  for (const Case& c : cases) EXPECT_EQ(nameOf(m->FindEffectByTextures(c.textures, c.pattern)), c.expected) << c.pattern;
  // Of the nine blobs only readme.txt is left out, although its content is a well-formed effect.
  EXPECT_EQ(m->GetEffectFiles().size(), 8u) << "only .xml files, in any letter case";
  // The first listed of two that qualify wins; the pointer stays with its entry.
  EXPECT_EQ(m->FindEffectByTextures({"Alpha"}, "Twin"), m->GetEffectFiles()[2]->effect.get());
  EXPECT_EQ(m->FindEffectByTextures({"Alpha"}, "Twin")->GetFileName(), "c_twin1.xml");

  // The mark is taken just before the call, so LogSince returns only what that call wrote and
  // older messages cannot satisfy the check.
  size_t mark = LogMark();
  EXPECT_EQ(m->FindEffectByTextures({"Diffuse"}, "Basic("), nullptr);
  EXPECT_NE(LogSince(mark).find("is not a regular expression"), std::string::npos);
  mark = LogMark();
  // A run of 100000 letters is a valid expression, so it is the length alone that gets this
  // pattern refused.
  EXPECT_EQ(m->FindEffectByTextures({"Diffuse"}, std::string(100000, 'B').c_str()), nullptr);
  EXPECT_NE(LogSince(mark).find("Error: effect name pattern of 100000 characters is too long\n"), std::string::npos);

  // By name: "." + name is tried first, even without a set name.
  EXPECT_EQ(nameOf(m->FindEffectByName("Named")), ".Named");
  // No effect is called ".BasicDiffuse", so the search falls back to the plain name. The next line
  // shows that the beginning of a name is not enough.
  EXPECT_EQ(nameOf(m->FindEffectByName("BasicDiffuse")), "BasicDiffuse");
  EXPECT_EQ(m->FindEffectByName("Basic"), nullptr);

  // With the set name "S" the pattern is tried on what follows "S.", so "Basic.*" now finds
  // "S.BasicDiffuse", which it could not match before. No effect of the set has two textures, so
  // the next find falls back to the unprefixed one.
  m->SetMaterialSetName("S");
  EXPECT_EQ(nameOf(m->FindEffectByTextures({"Diffuse"}, "Basic.*")), "S.BasicDiffuse");
  EXPECT_EQ(nameOf(m->FindEffectByTextures({"Diffuse", "Bump"}, "Basic.*")), "BasicDiffuseBumpOmni");
  EXPECT_EQ(nameOf(m->FindEffectByName("BasicDiffuse")), "S.BasicDiffuse");
  mark = LogMark();
  // The second call logs its message and still takes effect: the getter returns "T" afterwards.
  m->SetMaterialSetName("T");
  EXPECT_NE(LogSince(mark).find("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                                "materials won't be changed.\n"),
            std::string::npos);
  EXPECT_EQ(m->GetMaterialSetName(), "T");
}

// Indexing needs the name and the condition only. The first text ends before its elements are
// closed and the last has an unknown render state, yet both get entries; the render state is
// reported only when the effect itself is loaded.
TEST_F(Manager, TheIndexReadsOnlyHeaders) {
  storage.blobs = {
      {"broken.xml", "<Effect><Name>Half</Name><Condition><Texture>Diffuse</Texture>"},
      {"cdata.xml", "<Effect><Name><![CDATA[Quoted]]></Name><Condition><Texture/><Texture><![CDATA[Bump]]></Texture>"
                    "</Condition></Effect>"},
      {"empty.xml", ""},
      {"plain.xml", "<Effect><Name>Plain</Name><Technique><Pass><RenderState State='Nope' Value='1'/></Pass>"
                    "</Technique></Effect>"},
  };
  EffectManager* m = Make();
  m->LoadEffectFileList();
  const auto& files = m->GetEffectFiles();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0]->name, "Half");
  EXPECT_EQ(files[0]->conditionTextures, std::vector<std::string>{"Diffuse"});
  EXPECT_EQ(files[1]->name, "Quoted");
  // An empty Texture element still counts as an entry. Dropping it would make this a one-texture
  // condition and change which materials it fits.
  EXPECT_EQ(files[1]->conditionTextures, (std::vector<std::string>{"", "Bump"}));
  EXPECT_EQ(files[2]->name, "");
  for (const auto& f : files) EXPECT_EQ(f->effect, nullptr) << "nothing loaded before it is asked for";

  size_t mark = LogMark();
  std::shared_ptr<Effect> plain = files[3]->GetEffect().lock();
  ASSERT_TRUE(plain);
  // The unknown state is logged but does not fail the load, so the technique is still there.
  EXPECT_EQ(plain->GetNumTechniques(), 1);
  std::string log = LogSince(mark);
  EXPECT_NE(log.find("Messages on load effect file plain.xml:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: Find: Nope; expected: "), std::string::npos);
  EXPECT_EQ(files[3]->GetEffect().lock(), plain) << "loaded once";
}

// A storage that lists a file it cannot open.
class ListingStorage : public BlobStorage {
 public:
  // Adds a name with no blob behind it, after the real matches. The pattern is compared as text,
  // so the manager must ask with exactly this string; otherwise the entry is missing and the size
  // check below fails. With a list given the result is true even if no blob matched.
  bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override {
    bool found = BlobStorage::FindFiles(pattern, list);
    if (list && pattern == ".*\\.xml") list->push_back("Gone.xml");
    return found || list;
  }
};

// This test has its own storage on the stack instead of the fixture, so it must destroy the
// manager itself before the storage goes out of scope.
TEST(ManagerEntries, AFileTheStorageCannotOpenIsAnEmptyEffect) {
  ListingStorage storage;
  storage.blobs["Real.xml"] = Header("Real", {});
  EffectManager* m = EffectManager::GetInstance(&storage);
  // The find is here to build the index. Neither entry has a condition texture, so one requested
  // texture matches nothing.
  EXPECT_EQ(m->FindEffectByTextures({"Diffuse"}, ".*"), nullptr);
  ASSERT_EQ(m->GetEffectFiles().size(), 2u);
  const auto& gone = m->GetEffectFiles()[1];
  // The entry stays in the index with a null file and an empty name, so code that walks the
  // entries must allow for both.
  EXPECT_EQ(gone->file, nullptr);
  EXPECT_EQ(gone->name, "");
  std::shared_ptr<Effect> e = gone->GetEffect().lock();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetNumTechniques(), 0);
  EXPECT_EQ(e->GetFileName(), "Gone.xml");
  EffectManager::DestroyInstance();
  // Checked after the manager is gone, so that files still held by the index entries are counted
  // too.
  EXPECT_EQ(storage.open, 0) << "every file opened was closed";
}

// A compiled effect is found by its file name together with the complete set of values. A subset,
// another file or one different value is a miss, and a miss adds nothing: the count stays at 1.
TEST_F(Manager, CompiledEffectCache) {
  EffectManager* m = Make();
  Effect e;
  e.SetName("Compiled");
  e.AddTechnique(Technique());
  std::map<std::string, int> values = {{"Lights", 2}, {"Mix", 1}};
  EXPECT_EQ(m->FindCompiledEffect("Meta.xml", values), nullptr);
  m->RegisterCompiledEffect("Meta.xml", values, e);
  Effect* cached = m->FindCompiledEffect("Meta.xml", values);
  ASSERT_NE(cached, nullptr);
  EXPECT_NE(cached, &e) << "the cache keeps a copy";
  EXPECT_EQ(cached->GetName(), "Compiled");
  EXPECT_EQ(m->FindCompiledEffect("Meta.xml", {{"Lights", 2}}), nullptr);
  EXPECT_EQ(m->FindCompiledEffect("Other.xml", values), nullptr);
  EXPECT_EQ(m->FindCompiledEffect("Meta.xml", {{"Lights", 2}, {"Mix", 2}}), nullptr);
  EXPECT_EQ(m->GetCompiledEffectCount(), 1u);

  // Keys order by file name, then by the (name, value) pairs; a prefix first.
  CompiledEffectKey a{"A", {{"x", 1}}}, b{"A", {{"x", 1}, {"y", 0}}}, c{"A", {{"x", 2}}}, d{"B", {}};
  // The first pairs of a and b are equal and a then ends, so a comes first. Next, b precedes c
  // because 1 < 2 decides at the first pair, although b is longer. Last, c precedes d by file
  // name, although d has no values.
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_TRUE(c < d);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a < a);
}

// Three outcomes must be told apart: a good file gives its effect, a file with the wrong root
// element gives null, and a file that does not exist gives an effect without name or techniques. A
// null check alone does not detect a missing file.
TEST_F(Manager, LoadEffectFileOnItsOwn) {
  storage.blobs = {
      {"good.xml", Header("Good", {"Diffuse"})},
      {"bad.xml", "<NotAnEffect/>"},
      {"meta.xml", "<Effect><Name>Meta</Name><lua>require('mod') print(Extra())</lua></Effect>"},
      {"MOD.LUA", "function Extra() return '<Technique><Pass/></Technique>' end"},
  };
  EffectManager* m = Make();
  std::shared_ptr<Effect> good = m->LoadEffectFile("good.xml");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->GetName(), "Good");
  EXPECT_EQ(good->GetFileName(), "good.xml");
  EXPECT_EQ(good->GetNumTechniques(), 1);
  EXPECT_EQ(m->LoadEffectFile("bad.xml"), nullptr);
  std::shared_ptr<Effect> missing = m->LoadEffectFile("missing.xml");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->GetNumTechniques(), 0);
  EXPECT_EQ(missing->GetName(), "");

  // A meta file runs in the manager's Lua environment, with "require" over its storage.
  std::shared_ptr<Effect> meta = m->LoadEffectFile("meta.xml");
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->IsMeta());
  EXPECT_EQ(meta->GetName(), "Meta");
  // The script runs here: it prints the technique text returned by Extra(), and that text becomes
  // the one technique. The script asks for 'mod' while the blob is MOD.LUA, so the lookup must
  // ignore letter case.
  MakeMetaEffectWithoutStaticVariables(meta.get(), nullptr);
  EXPECT_EQ(meta->GetNumTechniques(), 1);
  // The manager is still alive, so these loads must have closed their files by themselves.
  EXPECT_EQ(storage.open, 0);
}

// Constructing an observer puts it on the manager's list and destroying it takes it off; no test
// registers one by hand. The shared pointer keeps the reported effect alive for the checks that
// follow.
class CountingObserver : public EffectUpdateObserver {
 public:
  void OnEffectUpdate(std::weak_ptr<Effect> effect) override {
    ++calls;
    last = effect.lock();
  }
  int calls = 0;
  std::shared_ptr<Effect> last;
};

TEST_F(Manager, ObserversJoinAndLeave) {
  EffectManager* m = Make();
  auto first = std::make_unique<CountingObserver>();
  CountingObserver second;
  // A copy has its own address and must register itself; otherwise it would never be notified, and
  // its destructor would have nothing to remove.
  CountingObserver copy(second);
  EXPECT_EQ(m->GetObservers().size(), 3u);
  // The first of three leaves, which shows that removal keeps the order of the others.
  first.reset();
  EXPECT_EQ(m->GetObservers(), (std::vector<EffectUpdateObserver*>{&second, &copy}));
  m->NotifyObservers(std::weak_ptr<Effect>());
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(copy.calls, 1);
}

// Effect files in a disk folder that is the current folder, and one that
// only the resources (a blob storage here) hold.
class Reload : public Manager {
 protected:
  // The current folder belongs to the whole process, so it is saved before the change and put back
  // in TearDown. The meta storage gets the disk folder first and the blobs second, and each effect
  // file exists in only one of them.
  void SetUp() override {
    folder = qmtest::MakeTempDir("effects-reload");
    char here[4096];
    GetCurrentDirectoryA(sizeof here, here);
    previous = here;
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    Write("Disk.xml", Header("DiskEffect", {"Diffuse"}));
    storage.blobs["Resource.xml"] = Header("ResourceEffect", {"Bump"});
    disk.SetDirectory(folder);
    meta.AddStorage(&disk, false);
    meta.AddStorage(&storage, false);
  }
  // Replaces the base TearDown, so it has to destroy the manager itself, while the storages still
  // exist.
  void TearDown() override {
    EffectManager::DestroyInstance();
    SetCurrentDirectoryA(previous.c_str());
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // reload looks at it.
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
  }
  // Moves the modification time on, so that even a coarse clock sees a change.
  void Touch(const std::string& name, int seconds) {
    // The new time counts from the file's present one, so this must follow Write, which sets the
    // time itself.
    std::filesystem::path p = folder + "/" + name;
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(seconds));
  }

  std::string folder, previous;
  Storage::CDiskStorage disk;
  // Declared after the disk storage and therefore destroyed before it, since it holds pointers to
  // the storages added to it.
  Storage::CMetaStorage meta;
};

TEST_F(Reload, AChangedDiskFileIsReadAgainAndReported) {
  EffectManager* m = EffectManager::GetInstance(&meta);
  CountingObserver a, b;
  Effect* before = m->FindEffectByTextures({"Diffuse"}, "Disk.*");
  ASSERT_NE(before, nullptr);
  // Loads the resource effect as well, so that its absence from the later log is not merely
  // because it was never loaded.
  ASSERT_NE(m->FindEffectByTextures({"Bump"}, ".*"), nullptr);
  // Puts one entry in the cache so that the count of 0 after the reload shows the cache was
  // emptied.
  m->RegisterCompiledEffect("Meta.xml", {}, Effect());

  size_t mark = LogMark();
  m->ReloadChangedFiles();  // nothing changed
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(LogSince(mark).find("Update effect file"), std::string::npos);

  Write("Disk.xml", Header("DiskEffect", {"Diffuse", "Bump"}) + "<!-- longer -->");
  Touch("Disk.xml", 5);
  mark = LogMark();
  m->ReloadChangedFiles();
  std::string log = LogSince(mark);
  EXPECT_NE(log.find("Update effect file: DiskEffect\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ResourceEffect"), std::string::npos) << "a resource-only file is never reported";
  EXPECT_EQ(m->GetCompiledEffectCount(), 0u);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  ASSERT_TRUE(a.last);
  EXPECT_EQ(a.last->conditionTextures.size(), 2u) << "observers get the new effect";
  // The index entry is renewed too: a find with both textures returns the very object the
  // observers received.
  EXPECT_EQ(m->FindEffectByTextures({"Bump", "Diffuse"}, "Disk.*"), a.last.get());

  // A deleted file counts as unchanged; observers that left are not called.
  {
    // Joins the list and leaves it at the closing brace, so the last check must find a and b
    // alone.
    CountingObserver gone;
  }
  std::filesystem::remove(folder + "/Disk.xml");
  m->ReloadChangedFiles();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(m->GetObservers().size(), 2u);
}

TEST(ManagerLife, TheFirstObserverMakesTheManager) {
  // Removes a manager an earlier test may have left, since GetInstance would otherwise return it
  // and ignore this storage.
  EffectManager::DestroyInstance();
  BlobStorage storage;
  EffectManager* m = EffectManager::GetInstance(&storage);
  EXPECT_EQ(EffectManager::GetInstance(nullptr), m) << "later calls ignore the storage";
  EXPECT_EQ(g_LuaStorage, &storage);
  EXPECT_EQ(std::count(g_LuaRequirePatterns.begin(), g_LuaRequirePatterns.end(), "?.lua"), 1);
  EffectManager::DestroyInstance();
  // PeekInstance only looks; GetInstance would create a new manager and hide the result.
  EXPECT_EQ(EffectManager::PeekInstance(), nullptr);
  EXPECT_EQ(g_LuaStorage, nullptr);
  m = EffectManager::GetInstance(&storage);
  // The pattern list is global and outlives the manager, so a second manager must not add "?.lua"
  // again.
  EXPECT_EQ(std::count(g_LuaRequirePatterns.begin(), g_LuaRequirePatterns.end(), "?.lua"), 1);
  EffectManager::DestroyInstance();
}

}  // namespace
