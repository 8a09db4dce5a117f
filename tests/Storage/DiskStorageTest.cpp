#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Storage/DiskStorage.h"
#include "TestHome.h"

namespace {

std::string MakeFolder(const char* tag, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string dir = qmtest::MakeTempDir(tag);
  for (auto& [name, data] : files) std::ofstream(dir + "/" + name, std::ios::binary) << data;
  return dir;
}

TEST(DiskStorage, ReadsFilesOfItsFolder) {
  std::string dir = MakeFolder("disk", {{"Data.bin", "0123456789"}});
  Storage::CDiskStorage s;
  s.SetDirectory(dir);
  EXPECT_EQ(s.GetDirectory(), dir + "\\");
  Storage::IStorageFile* f = s.OpenFile("Data.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 10u);
  char buf[4] = {};
  EXPECT_EQ(f->Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(f->Tell(), 3u);
  const char* a = static_cast<const char*>(f->GetData(4));
  EXPECT_EQ(std::string(a, 4), "3456");
  EXPECT_EQ(f->Tell(), 3u);
  const char* b = static_cast<const char*>(f->GetData(2));
  EXPECT_EQ(std::string(b, 2), "34");
  EXPECT_EQ(f->Tell(), 3u);
  f->Seek(8);
  EXPECT_EQ(f->Read(buf, 4), 2u);  // only what is there
  f->ReleaseData();
  s.CloseFile(f);
  s.CloseFile(nullptr);
  EXPECT_EQ(s.OpenFile("Missing.bin"), nullptr);
  EXPECT_EQ(s.OpenFile(""), nullptr);  // the folder itself is no file
  EXPECT_GT(s.GetFileTime("Data.bin"), 0);
  EXPECT_EQ(s.GetFileTime("Missing.bin"), 0);
}

TEST(DiskStorage, NamesMatchWithoutRegardToCase) {
  std::string dir = MakeFolder("case", {{"Snow.JPG", "x"}});
  Storage::CDiskStorage s;
  s.SetDirectory(dir + "\\");
  Storage::IStorageFile* f = s.OpenFile("snow.jpg");
  ASSERT_NE(f, nullptr);
  s.CloseFile(f);
}

TEST(DiskStorage, FindFilesListsEveryEntryThatMatchesWhole) {
  std::string dir = MakeFolder("find", {{"a.xml", ""}, {"B.XML", ""}, {"c.txt", ""}});
  Storage::CDiskStorage s;
  s.SetDirectory(dir);
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {".*\\.xml", {"B.XML", "a.xml"}},
      {".*\\.xm", {}},
      {".*", {".", "..", "B.XML", "a.xml", "c.txt"}},
      {"[", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list{"keep"};
    bool found = s.FindFiles(c.pattern, &list);
    EXPECT_EQ(found, !c.expected.empty()) << c.pattern;
    EXPECT_EQ(list.front(), "keep");
    list.erase(list.begin());
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, c.expected) << c.pattern;
  }
  EXPECT_TRUE(s.FindFiles(".*\\.txt", nullptr));
  Storage::CDiskStorage missing;
  missing.SetDirectory(dir + "/none");
  EXPECT_FALSE(missing.FindFiles(".*", nullptr));
}

}  // namespace
