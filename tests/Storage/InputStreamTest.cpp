/*
 * Checks the stream that hands out a storage file in chunks through Next, BackUp and Skip. Fixture
 * opens a blob of known bytes, and the stream only borrows that file: the fixture closes it, so it
 * must be created first and outlive the stream. The tests compare chunk sizes, contents and
 * ByteCount after each move.
 */
#include <gtest/gtest.h>

#include "BlobStorage.h"
#include "Storage/StorageFileInputStream.h"

namespace {

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  // As 7 is odd, 256 bytes in a row all differ, so data read from a slightly wrong position is
  // noticed.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
  return s;
}

struct Fixture {
  BlobStorage storage;
  Storage::IStorageFile* file = nullptr;
  explicit Fixture(size_t size) {
    storage.blobs["f"] = Bytes(size);
    file = storage.OpenFile("f");
  }
  ~Fixture() { storage.CloseFile(file); }
};

TEST(StorageFileInputStream, EmptyFileEndsAtOnce) {
  Fixture f(0);
  StorageFileInputStream s(f.file);
  const void* data;
  int size;
  EXPECT_FALSE(s.Next(&data, &size));
  EXPECT_EQ(s.ByteCount(), 0);
}

TEST(StorageFileInputStream, LargeFilesComeInBufferSizedChunks) {
  // One byte more than a full chunk, which forces a second chunk of size 1.
  Fixture f(10485761);
  auto s = StorageFileInputStream::Create(f.file);
  const void* data;
  int size;
  ASSERT_TRUE(s->Next(&data, &size));
  EXPECT_EQ(size, 10485760);
  // The chunk handed out must start at an address divisible by 32.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 32, 0u);
  ASSERT_TRUE(s->Next(&data, &size));
  EXPECT_EQ(size, 1);
  EXPECT_EQ(*static_cast<const char*>(data), f.storage.blobs["f"].back());
  EXPECT_FALSE(s->Next(&data, &size));
  EXPECT_EQ(s->ByteCount(), 10485761);
}

TEST(StorageFileInputStream, BackUpRereadsTheGivenBackBytes) {
  Fixture f(100);
  StorageFileInputStream s(f.file);
  const void* data;
  int size;
  ASSERT_TRUE(s.Next(&data, &size));
  ASSERT_EQ(size, 100);
  // Giving back 40 of 100 bytes also moves the file itself to 60, not just the stream's count.
  s.BackUp(40);
  EXPECT_EQ(s.ByteCount(), 60);
  EXPECT_EQ(f.file->Tell(), 60u);
  ASSERT_TRUE(s.Next(&data, &size));
  ASSERT_EQ(size, 40);
  EXPECT_EQ(std::string(static_cast<const char*>(data), 40), f.storage.blobs["f"].substr(60));
}

// Skipping follows the runtime's contract: exactly to the end is fine, past
// the end stops there and reports false.
TEST(StorageFileInputStream, SkipStaysWithinTheFile) {
  Fixture f(100);
  StorageFileInputStream s(f.file);
  const void* data;
  int size;
  // Skipping works before the first Next. 30 + 69 leaves exactly the last byte, at index 99.
  EXPECT_TRUE(s.Skip(30));
  EXPECT_EQ(s.ByteCount(), 30);
  EXPECT_TRUE(s.Skip(69));
  ASSERT_TRUE(s.Next(&data, &size));
  ASSERT_EQ(size, 1);
  EXPECT_EQ(*static_cast<const char*>(data), f.storage.blobs["f"][99]);

  Fixture g(100);
  StorageFileInputStream t(g.file);
  EXPECT_TRUE(t.Skip(100));
  EXPECT_EQ(t.ByteCount(), 100);
  EXPECT_FALSE(t.Next(&data, &size));

  Fixture h(100);
  StorageFileInputStream u(h.file);
  // One byte too many: the stream still moves to the end, but reports false. A negative count is
  // refused as well.
  EXPECT_FALSE(u.Skip(101));
  EXPECT_EQ(u.ByteCount(), 100);
  EXPECT_FALSE(u.Skip(-1));
}

TEST(StorageFileInputStream, DestroyingTheStreamLeavesTheFileOpen) {
  Fixture f(10);
  { StorageFileInputStream s(f.file); }
  // The blob storage counts open files, so 1 means the stream did not close it.
  EXPECT_EQ(f.storage.open, 1);
  EXPECT_EQ(f.file->GetSize(), 10u);
}

}  // namespace
