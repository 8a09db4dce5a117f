/*
 * Checks a storage made up of other storages, and the line loader that reads through the main one.
 * AddStorage puts a storage before the existing ones when its flag is true and behind them when it
 * is false; a name is served by the first storage that has it. The main storage is one shared
 * instance, so the fixture drops it around each test. Files opened through the combined storage
 * are tracked by it, which is what lets RemoveStorage close them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BlobStorage.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "TestHome.h"
#include "Utils/Log.h"

namespace {

std::string Contents(Storage::IStorage& s, const std::string& name) {
  Storage::IStorageFile* f = s.OpenFile(name);
  if (!f) return "<none>";
  std::string text(f->GetSize(), '\0');
  f->Read(text.data(), f->GetSize());
  s.CloseFile(f);
  return text;
}

class MainStorageTest : public ::testing::Test {
 protected:
  // The next GetInstance then makes a new main storage, without what an earlier test added.
  void SetUp() override { Storage::CMainStorage::SetInstance(nullptr); }
  void TearDown() override { Storage::CMainStorage::SetInstance(nullptr); }
};

TEST_F(MainStorageTest, FrontFoldersComeBeforeResourcesAndBackFoldersAfter) {
  // The names are in capitals while the lookups use small letters, so resources too are found
  // without regard to case.
  ScopedResources resources({{nullptr, 10, "SHARED.TXT", 0, "resource"}, {nullptr, 10, "A.XML", 0, "r"}});
  std::string tangents = qmtest::MakeTempDir("Tangents");
  std::string textures = qmtest::MakeTempDir("Quellmoor.textures");
  std::ofstream(tangents + "/shared.txt") << "front";
  std::ofstream(tangents + "/b.xml") << "f";
  std::ofstream(textures + "/shared.txt") << "back";
  std::ofstream(textures + "/only.txt") << "back only";
  std::ofstream(textures + "/c.xml") << "b";

  Storage::CMainStorage& main = Storage::CMainStorage::GetInstance();
  EXPECT_EQ(&main, &Storage::CMainStorage::GetInstance());
  EXPECT_EQ(Contents(main, "shared.txt"), "resource");
  Storage::CDiskStorage front, back;
  front.SetDirectory(tangents);
  back.SetDirectory(textures);
  main.AddStorage(&back, false);
  EXPECT_EQ(Contents(main, "shared.txt"), "resource");
  EXPECT_EQ(Contents(main, "only.txt"), "back only");
  main.AddStorage(&front, true);
  EXPECT_EQ(Contents(main, "shared.txt"), "front");
  EXPECT_GT(main.GetFileTime("only.txt"), 0);  // resources know no time

  std::vector<std::string> list;
  EXPECT_TRUE(main.FindFiles(".*\\.xml", &list));
  // Listed in search order, front folder, resources, back folder, and not sorted.
  EXPECT_EQ(list, (std::vector<std::string>{"b.xml", "A.XML", "c.xml"}));
  list.clear();
  EXPECT_TRUE(main.FindFiles("shared\\.txt", &list));
  EXPECT_EQ(list.size(), 3u);  // listed once per storage that holds it

  // Both folders are local to this test while the main storage lives until TearDown, so they are
  // taken out before they go.
  main.RemoveStorage(&front);
  main.RemoveStorage(&back);
  EXPECT_EQ(Contents(main, "only.txt"), "<none>");
}

TEST_F(MainStorageTest, RemoveStorageClosesWhatItOpened) {
  BlobStorage a, b;
  a.blobs["x"] = "1";
  b.blobs["y"] = "2";
  Storage::CMetaStorage meta;
  meta.AddStorage(&a, false);
  meta.AddStorage(&b, false);
  Storage::IStorageFile* x = meta.OpenFile("x");
  Storage::IStorageFile* y1 = meta.OpenFile("y");
  // Opening a name twice gives two separate files, and RemoveStorage must close both.
  Storage::IStorageFile* y2 = meta.OpenFile("y");
  ASSERT_TRUE(x && y1 && y2);
  EXPECT_EQ(b.open, 2);
  meta.RemoveStorage(&b);
  EXPECT_EQ(b.open, 0);
  EXPECT_EQ(meta.OpenFile("y"), nullptr);
  BlobStorage stranger;
  // y1 was deleted by RemoveStorage, so CloseFile may only compare the pointer with those it
  // knows, never follow it.
  meta.CloseFile(y1);  // already closed: ignored
  meta.CloseFile(nullptr);
  EXPECT_EQ(a.open, 1);
  meta.CloseFile(x);
  EXPECT_EQ(a.open, 0);
}

TEST_F(MainStorageTest, LoadTextFileLines) {
  BlobStorage blobs;
  blobs.blobs["two.txt"] = "one\r\n\r\ntwo\n";
  blobs.blobs["lead.txt"] = "\nx";
  blobs.blobs["empty.txt"] = "";
  Storage::CMainStorage::GetInstance().AddStorage(&blobs, true);
  // A run of line-end characters counts as one break, so the blank line in two.txt vanishes, but a
  // break at the start or end still yields an empty line. An empty file is treated like a missing
  // one: the old lines stay and an error is logged.
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  } cases[] = {
      {"two.txt", {"one", "two", ""}},
      {"lead.txt", {"", "x"}},
      {"empty.txt", {"old"}},
      {"missing.txt", {"old"}},
  };
  for (const Case& c : cases) {
    // Only log text added after this mark belongs to the current case.
    size_t mark = g_Log.GetText().size();
    std::vector<std::string> lines{"old"};
    Storage::LoadTextFileLines(c.name, lines);
    EXPECT_EQ(lines, c.expected) << c.name;
    bool logged = g_Log.GetText().substr(mark).find("Error: Failed to open strings file name \"" + std::string(c.name) +
                                                    "\".\n") != std::string::npos;
    EXPECT_EQ(logged, c.expected == std::vector<std::string>{"old"}) << c.name;
  }
  // The loader has closed each file it opened.
  EXPECT_EQ(blobs.open, 0);
}

}  // namespace
