/*
 * Checks the storage that serves the files of one disk folder. Each test fills a fresh temporary
 * folder, points a CDiskStorage at it with SetDirectory and then looks files up by name or
 * pattern. An opened file goes back through CloseFile of the same storage. Between them the tests
 * fix how reading moves the position, which names are refused, and how case and patterns are
 * treated.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "Storage/DiskStorage.h"
#include "TestHome.h"

namespace {

std::string MakeFolder(const char* tag, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string dir = qmtest::MakeTempDir(tag);
  // The temporary stream is destroyed with the statement, so each file is written out and closed
  // before the folder is used.
  for (auto& [name, data] : files) std::ofstream(dir + "/" + name, std::ios::binary) << data;
  return dir;
}

TEST(DiskStorage, ReadsFilesOfItsFolder) {
  std::string dir = MakeFolder("disk", {{"Data.bin", "0123456789"}});
  Storage::CDiskStorage s;
  s.SetDirectory(dir);
  // A closing backslash is added when the folder name has none; the test on case passes one that
  // already ends in it.
  EXPECT_EQ(s.GetDirectory(), dir + "\\");
  Storage::IStorageFile* f = s.OpenFile("Data.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 10u);
  char buf[4] = {};
  EXPECT_EQ(f->Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(f->Tell(), 3u);
  // GetData looks ahead without moving: the position stays 3, so the next GetData starts at "3"
  // again and a later Read would too.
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

// A name that leads out of the folder is not found, even where the file
// exists; a sub-folder inside it is served.
TEST(DiskStorage, NamesThatLeaveTheFolderAreNotFound) {
  // The file really exists beside the served folder, so a null result shows that the name was
  // refused, not merely that nothing was there.
  std::string root = MakeFolder("escape", {{"outside.txt", "secret"}});
  std::string dir = root + "/store";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  std::ofstream(dir + "/sub/inner.txt") << "in";
  // Needed for the refused name with a NUL: if that name were cut at the NUL, it would open this
  // file.
  std::ofstream(dir + "/Data.bin") << "data";
  std::string windows = root + "/outside.txt";
  std::replace(windows.begin(), windows.end(), '/', '\\');
  Storage::CDiskStorage s;
  s.SetDirectory(dir);
  const std::string refused[] = {
      "..\\outside.txt",
      "../outside.txt",
      "sub\\..\\..\\outside.txt",
      "sub/../../outside.txt",
      root + "/outside.txt",  // absolute, Linux form
      windows,                // absolute, Windows form
      "C:" + windows,         // drive letter
      "c:..\\outside.txt",
      std::string("Data.bin\0.txt", 12),  // NUL inside
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.OpenFile(name), nullptr);
    // The time lookup has to refuse the same names, or it would reveal that a file outside exists.
    EXPECT_EQ(s.GetFileTime(name), 0);
  }
  for (const char* name : {"sub\\inner.txt", "sub/inner.txt", "Data.bin"}) {
    Storage::IStorageFile* f = s.OpenFile(name);
    EXPECT_NE(f, nullptr) << name;
    s.CloseFile(f);
  }
}

TEST(DiskStorage, NamesMatchWithoutRegardToCase) {
  std::string dir = MakeFolder("case", {{"Snow.JPG", "x"}});
  Storage::CDiskStorage s;
  s.SetDirectory(dir + "\\");
  // On a file system that minds case, opening this name directly would miss Snow.JPG, so the
  // storage has to find the real spelling itself.
  Storage::IStorageFile* f = s.OpenFile("snow.jpg");
  ASSERT_NE(f, nullptr);
  s.CloseFile(f);
}

TEST(DiskStorage, FindFilesListsEveryEntryThatMatchesWhole) {
  std::string dir = MakeFolder("find", {{"a.xml", ""}, {"B.XML", ""}, {"c.txt", ""}});
  Storage::CDiskStorage s;
  s.SetDirectory(dir);
  // A pattern must cover the whole name, so ".*\\.xm" finds nothing, and it ignores case. The
  // folder's own "." and ".." entries count as names, and a malformed pattern matches nothing
  // instead of failing.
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
    // The entry put in beforehand shows that FindFiles appends and does not clear the list.
    std::vector<std::string> list{"keep"};
    bool found = s.FindFiles(c.pattern, &list);
    EXPECT_EQ(found, !c.expected.empty()) << c.pattern;
    EXPECT_EQ(list.front(), "keep");
    list.erase(list.begin());
    // The order of folder entries is not fixed. Sorting puts capitals first, hence B.XML before
    // a.xml.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, c.expected) << c.pattern;
  }
  EXPECT_TRUE(s.FindFiles(".*\\.txt", nullptr));
  Storage::CDiskStorage missing;
  missing.SetDirectory(dir + "/none");
  EXPECT_FALSE(missing.FindFiles(".*", nullptr));
}

}  // namespace
