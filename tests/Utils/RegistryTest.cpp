/*
 * Checks registry reads, writes and deletes, the line splitter and a few system queries. The
 * registry test writes one value through the helper, adds others to the same key through the
 * Windows API and then reads them back through the helpers, so its steps depend on their order.
 */
#include "Utils/Registry.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/iter_find.hpp>
#include <vector>

#include "TestHome.h"

namespace {
const std::string kSub = "Software\\Brimwick\\HelpersTest";
}

TEST(RegistryHelpers, StringsAreStoredWithoutTerminator) {
  ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSub, "Name", "abc", true), S_OK);
  HKEY key;
  // Write access is needed too, because two more values are added through this handle.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSub.c_str(), 0, KEY_READ | KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Just the three letters are stored, so a reader must go by the size and not look for a
  // terminating zero.
  EXPECT_EQ(size, 3u);
  DWORD dw = 42;
  ASSERT_EQ(RegSetValueExA(key, "Dword", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);

  std::string out = "unchanged";
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSub, "Name", &out, true), S_OK);
  EXPECT_EQ(out, "abc");
  out = "unchanged";
  // A value of another type counts as a failure and leaves the output as it was.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSub, "Dword", &out, true), E_FAIL);
  EXPECT_EQ(out, "unchanged");
  // Zero bytes of data is a success, yet the output is not touched, so S_OK alone does not mean
  // that it was written.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSub, "Empty", &out, true), S_OK);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSub, "Missing", &out, true), E_FAIL);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSub + "\\Nope", "Name", &out, true), E_FAIL);

  DWORD read = 0;
  // Takes no root key, but must look in HKEY_LOCAL_MACHINE, where the value was stored.
  EXPECT_EQ(ReadRegistryDword(kSub, "Dword", &read), S_OK);
  EXPECT_EQ(read, 42u);
  EXPECT_EQ(ReadRegistryDword(kSub, "Name", &read), E_FAIL);

  EXPECT_EQ(DeleteRegistryValue(kSub, "Name"), S_OK);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSub, "Name", &out, true), E_FAIL);
  // The value is already gone, and deleting a missing one is an error.
  EXPECT_EQ(DeleteRegistryValue(kSub, "Name"), E_FAIL);
}

TEST(RegistryHelpers, NativeBuildIsNotWow64) { EXPECT_FALSE(IsWow64()); }

TEST(LineFinder, SplitsOnRunsOfLineBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a\r\n\r\nb\n", {"a", "b", ""}},
      {"\nx\ry", {"", "x", "y"}},
      {"one", {"one"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, c.text, boost::algorithm::is_any_of("\n\r"), boost::algorithm::token_compress_on);
    std::vector<std::string> viaFinder;
    // The text is cut at each match, so the finder must return a whole run such as "\r\n\r\n" as
    // one match. Otherwise empty pieces would appear between "a" and "b".
    boost::algorithm::iter_split(viaFinder, c.text, MakeLineFinder());
    EXPECT_EQ(viaFinder, c.pieces);
  }
}

TEST(SystemHelpers, FileSizeAndLocaleAnswers) {
  std::string path = qmtest::MakeTempDir("size") + "/f.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("12345", 1, 5, f);
  // Closing flushes the five bytes, so the size on disk is final before it is queried.
  std::fclose(f);
  bool exists = false;
  EXPECT_EQ(GetFileSizeByName(path.c_str(), &exists), 5);
  EXPECT_TRUE(exists);
  // A missing file reports 0 just as an empty one would; the flag tells them apart.
  EXPECT_EQ(GetFileSizeByName((path + ".none").c_str(), &exists), 0);
  EXPECT_FALSE(exists);
  (void)Is24HourClock();
  (void)IsOtherGeoId();
  // The constructor alone has to do the measuring, as nothing else is called before the check.
  CpuClockMeter meter;
  EXPECT_GT(meter.m_Mhz, 0);
}
