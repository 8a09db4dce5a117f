/*
 * Checks how CResourceStorage serves the program's resources as files: opening by name, reading
 * within bounds and listing by pattern. Every test registers the same four sample resources first
 * and keeps them registered while the storage is in use.
 */
#include <gtest/gtest.h>

#include "BlobStorage.h"
#include "Storage/ResourceStorage.h"

namespace {

std::vector<TestResource> Sample() {
  return {{nullptr, 10, "DIFFUSE.XML", 0, "<effect/>"},
          {nullptr, 10, "GLOW.XML", 0, "<glow/>"},
          {nullptr, 10, nullptr, 220, "ogg"},
          {"CONTROLFILE", 0, nullptr, 106, "A 1\r\n"}};
}

TEST(ResourceStorage, OpensRcDataByNameWithoutRegardToCase) {
  ScopedResources resources(Sample());
  Storage::CResourceStorage s;
  Storage::IStorageFile* f = s.OpenFile("diffuse.xml");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 9u);
  const void* p = f->GetData(9);
  EXPECT_EQ(std::string(static_cast<const char*>(p), 9), "<effect/>");
  f->ReleaseData();
  // ReleaseData leaves the file open: asking again gives the same address.
  EXPECT_EQ(f->GetData(1), p);
  char buf[16];
  f->Seek(7);
  EXPECT_EQ(f->Read(buf, 16), 2u);  // never past the end
  f->Seek(100);
  EXPECT_EQ(f->Tell(), 9u);
  s.CloseFile(f);
  EXPECT_EQ(s.OpenFile("220"), nullptr);  // a number is not a name
  EXPECT_EQ(s.OpenFile("MISSING"), nullptr);
  EXPECT_EQ(s.GetFileTime("DIFFUSE.XML"), 0);
}

TEST(ResourceStorage, FindFilesListsNamesOfEveryType) {
  ScopedResources resources(Sample());
  Storage::CResourceStorage s;
  std::vector<std::string> list;
  EXPECT_TRUE(s.FindFiles(".*\\.xml", &list));
  EXPECT_EQ(list, (std::vector<std::string>{"DIFFUSE.XML", "GLOW.XML"}));
  list.clear();
  // The pattern must cover the whole name: here the final L of DIFFUSE.XML is left over.
  EXPECT_FALSE(s.FindFiles("diffuse\\.xm", &list));
  EXPECT_TRUE(list.empty());
  // A resource without a name is listed under its number.
  EXPECT_TRUE(s.FindFiles("220", &list));
  EXPECT_TRUE(s.FindFiles("106", nullptr));
}

}  // namespace
