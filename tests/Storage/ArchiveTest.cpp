/*
 * Builds small archives byte by byte and checks which keys and data the archive storage makes of
 * them. MakeArchive lays out the bytes, a BlobStorage plays the storage that holds the archive
 * file, and a CSSSFileStorage is opened on top of it and queried. The damage cases patch single
 * bytes at computed positions, so they depend on the exact layout MakeArchive writes. The archive
 * file stays open as long as the storage on it, so the container is declared first and outlives
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "BlobStorage.h"
#include "Storage/SSSFileStorage.h"

namespace {

struct Entry {
  std::string name, type, data;
};

// Low byte first, as in Put32: 0x0102 becomes 02 01.
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Directory first, then one data block per entry.
std::string MakeArchive(const std::vector<Entry>& entries) {
  // Two bytes of count, then for each entry two length-prefixed strings and two 32-bit fields. For
  // the single entry A, GO, alpha this is 2 + 2 + 1 + 2 + 2 + 8 = 17.
  size_t dirSize = 2;
  for (const Entry& e : entries) dirSize += 2 + e.name.size() + 2 + e.type.size() + 8;
  std::string dir, data;
  Put16(dir, static_cast<uint16_t>(entries.size()));
  // Offsets count from the start of the file, so the 4-byte size word before the directory is
  // added: 4 + 17 = 21 in that example. An offset points at the block's length field, not at its
  // first data byte.
  uint32_t offset = static_cast<uint32_t>(4 + dirSize);
  for (const Entry& e : entries) {
    Put16(dir, static_cast<uint16_t>(e.name.size()));
    dir += e.name;
    Put16(dir, static_cast<uint16_t>(e.type.size()));
    dir += e.type;
    Put32(dir, offset + static_cast<uint32_t>(data.size()));
    Put32(dir, 77);
    Put32(data, static_cast<uint32_t>(e.data.size()));
    data += e.data;
  }
  std::string out;
  // The size word covers the directory alone, not itself.
  Put32(out, static_cast<uint32_t>(dir.size()));
  return out + dir + data;
}

// A marker text stands for a file that can't be opened, which keeps it apart from an entry with no
// data.
std::string Read(Storage::IStorage& s, const std::string& key) {
  Storage::IStorageFile* f = s.OpenFile(key);
  if (!f) return "<none>";
  std::string text(f->GetSize(), '\0');
  f->Read(text.data(), f->GetSize());
  s.CloseFile(f);
  return text;
}

TEST(Archive, KeysJoinNameAndTypeWord) {
  BlobStorage container;
  container.blobs["scene.sss"] = MakeArchive({{"Tree", "GO", "geometry"},
                                             {"Tree", "M", "material"},
                                             {"Cam", "C", "c"},
                                             {"Sun", "L", "l"},
                                             {"World", "Env", "e"},
                                             {"Odd", "go", "lower"},
                                             {"Long", "GOx", "three"},
                                             {"Tree", "GO", "second"}});
  {
    Storage::CSSSFileStorage s;
    ASSERT_TRUE(s.Open(&container, "scene.sss"));
    // Known type words add a suffix to the name; they must match exactly, so "go" and "GOx" leave
    // the bare name. Of two entries with the same key the later one wins. Keys are looked up with
    // regard to case.
    struct Case {
      const char* key;
      const char* data;
    } cases[] = {{"Tree+object", "second"}, {"Tree+material", "material"}, {"Cam+camera", "c"},
                 {"Sun+light", "l"},        {"World+environment", "e"},    {"Odd", "lower"},
                 {"Long", "three"},         {"tree+object", "<none>"},     {"Tree", "<none>"}};
    for (const Case& c : cases) EXPECT_EQ(Read(s, c.key), c.data) << c.key;
    std::vector<std::string> list;
    // Patterns, unlike keys, ignore case, but they must match the whole key, so "Tree" finds
    // nothing. The result is in key order and names the doubled entry once.
    EXPECT_TRUE(s.FindFiles("tree\\+.*", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"Tree+material", "Tree+object"}));
    EXPECT_FALSE(s.FindFiles("Tree", nullptr));
    EXPECT_EQ(s.GetFileTime("Cam+camera"), 0);
    EXPECT_EQ(container.open, 1);  // the archive stays open with the storage
  }
  EXPECT_EQ(container.open, 0);
}

TEST(Archive, EmptyAndMissingArchivesServeNothing) {
  BlobStorage container;
  container.blobs["empty.sss"] = MakeArchive({});
  Storage::CSSSFileStorage s;
  EXPECT_FALSE(s.Open(&container, "none.sss"));
  // A failed Open leaves the storage empty but usable, and the same object is opened again below.
  EXPECT_EQ(s.OpenFile("x"), nullptr);
  ASSERT_TRUE(s.Open(&container, "empty.sss"));
  EXPECT_FALSE(s.FindFiles(".*", nullptr));
}

// Damaged archives never make the reader step outside the directory or file.
TEST(Archive, DamagedArchivesAreReadOnlyAsFarAsTheyHold) {
  // The directory takes 31 bytes, the data blocks start at 35 and 44, and the file ends at 52.
  std::string good = MakeArchive({{"A", "GO", "alpha"}, {"B", "M", "beta"}});
  std::string bigDirectory = good;
  // Raises the directory size from 31 to 127, while only 48 bytes follow the size word.
  bigDirectory[0] = '\x7F';
  std::string shortCount = good.substr(0, 4) + good.substr(4, 2);  // claims 2 entries, holds none
  std::string badOffset = MakeArchive({{"A", "GO", "alpha"}});
  // Steps over the size word, count, name length, name, type length and type to the low byte of
  // the offset, which goes from 21 to 112 in a file of 30 bytes.
  badOffset[4 + 2 + 2 + 1 + 2 + 2] = '\x70';  // data offset far past the end
  std::string badLength = MakeArchive({{"A", "GO", "alpha"}});
  // Counts back over the 5 data bytes and the 4-byte length to the length's highest byte, making
  // it 0x40000005.
  badLength[badLength.size() - 5 - 4 + 3] = '\x40';  // length far past the end
  std::string nameOverrun = good;
  nameOverrun[4 + 2] = '\x7F';  // first name longer than the directory

  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"truncated to 3 bytes", good.substr(0, 3), {}},
      {"directory past the end", bigDirectory, {}},
      {"count without entries", shortCount, {}},
      {"offset past the end", badOffset, {"A+object"}},
      {"length past the end", badLength, {"A+object"}},
      {"name past the directory", nameOverrun, {}},
      {"cut inside the data", good.substr(0, good.size() - 2), {"A+object", "B+material"}},
  };
  for (const Case& c : cases) {
    BlobStorage container;
    container.blobs["a.sss"] = c.bytes;
    Storage::CSSSFileStorage s;
    // Opening succeeds even on damaged bytes; the damage shows only in which keys are listed and
    // which files open. An entry with a bad offset or length is still listed, because the listing
    // rests on the directory alone.
    ASSERT_TRUE(s.Open(&container, "a.sss")) << c.label;
    std::vector<std::string> list;
    s.FindFiles(".*", &list);
    EXPECT_EQ(list, c.keys) << c.label;
    for (const std::string& k : list) {
      Storage::IStorageFile* f = s.OpenFile(k);
      if (f) {
        std::string text(f->GetSize(), '\0');
        f->Read(text.data(), f->GetSize());
      }
      s.CloseFile(f);
    }
  }
  // The last entry of a cut archive is refused, the first still served.
  BlobStorage container;
  // The cut leaves 2 of the 4 bytes of "beta". Such an entry is refused whole, not served short.
  container.blobs["a.sss"] = good.substr(0, good.size() - 2);
  Storage::CSSSFileStorage s;
  ASSERT_TRUE(s.Open(&container, "a.sss"));
  EXPECT_EQ(Read(s, "A+object"), "alpha");
  EXPECT_EQ(Read(s, "B+material"), "<none>");
}

}  // namespace
