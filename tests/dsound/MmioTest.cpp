// RIFF reading through MMIO, from memory and from a file with a small buffer.
#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestHome.h"

namespace {

std::vector<char> Riff() {
  std::vector<char> w;
  // RIFF numbers are little-endian, so the low byte goes first.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(char(v >> (8 * i))); };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag("RIFF");
  // The size counts everything after this field: 4 for the form type, 12 for the padded junk
  // chunk, 24 for fmt and 48 for data, 88 in all.
  u32(4 + 8 + 3 + 1 + 8 + 16 + 8 + 40);
  tag("WAVE");
  tag("junk");
  // The size leaves out the pad byte, so a reader must round 3 up to 4 to find the next chunk.
  u32(3);
  w.insert(w.end(), {'a', 'b', 'c', 0});  // odd size: one pad byte
  tag("fmt ");
  u32(16);
  for (int i = 0; i < 16; ++i) w.push_back(char(i));
  tag("data");
  u32(40);
  for (int i = 0; i < 40; ++i) w.push_back(char(100 + i));
  return w;
}

// Takes over the handle and closes it at the end, so callers must not use it again.
void ReadDataThroughTheBuffer(HMMIO h) {
  MMCKINFO riff{};
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), 0u);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), 0u);
  EXPECT_EQ(fmt.cksize, 16u);
  char f[16];
  ASSERT_EQ(mmioRead(h, f, 16), 16);
  EXPECT_EQ(f[15], 15);
  ASSERT_EQ(mmioAscend(h, &fmt, 0), 0u);
  MMCKINFO missing{};
  missing.ckid = mmioFOURCC('n', 'o', 'n', 'e');
  EXPECT_EQ(mmioDescend(h, &missing, &riff, MMIO_FINDCHUNK), UINT(MMIOERR_CHUNKNOTFOUND));
  // The failed search has moved the position. The first chunk starts 4 bytes into the RIFF data,
  // after the form type.
  ASSERT_EQ(mmioSeek(h, LONG(riff.dwDataOffset + 4), SEEK_SET), LONG(riff.dwDataOffset + 4));
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), 0u);
  ASSERT_EQ(data.cksize, 40u);
  MMIOINFO info;
  ASSERT_EQ(mmioGetInfo(h, &info, 0), 0u);
  std::string got;
  while (got.size() < 40) {
    if (info.pchNext == info.pchEndRead) {
      ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), 0u);
      // A refill that brings nothing means the data ended early; stopping here keeps the loop from
      // reading past the buffer.
      ASSERT_NE(info.pchNext, info.pchEndRead);
    }
    got += *info.pchNext++;
  }
  // Hands the advanced pchNext back, so that mmioRead continues after the bytes taken directly.
  ASSERT_EQ(mmioSetInfo(h, &info, 0), 0u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(got[i], char(100 + i));
  // At the end nothing more comes.
  char c;
  EXPECT_EQ(mmioRead(h, &c, 1), 0);
  ASSERT_EQ(mmioClose(h, 0), 0u);
}

TEST(Mmio, MemoryFile) {
  std::vector<char> riff = Riff();
  MMIOINFO in{};
  in.fccIOProc = FOURCC_MEM;
  // The vector is the file's storage and must outlive the handle.
  in.pchBuffer = riff.data();
  in.cchBuffer = LONG(riff.size());
  HMMIO h = mmioOpenA(nullptr, &in, MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  ReadDataThroughTheBuffer(h);
}

TEST(Mmio, DiskFileWithASmallBuffer) {
  std::string path = qmtest::MakeTempDir("mmio") + "/a.wav";
  std::vector<char> riff = Riff();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(riff.data(), 1, riff.size(), f);
  std::fclose(f);
  MMIOINFO in{};
  // 7 does not divide 40, so refills fall inside the data chunk as well as at its edges.
  in.cchBuffer = 7;  // forces many refills
  HMMIO h = mmioOpenA(path.data(), &in, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  ReadDataThroughTheBuffer(h);
  std::string none = path + ".missing";
  EXPECT_EQ(mmioOpenA(none.data(), nullptr, MMIO_READ), nullptr);
}

}  // namespace
