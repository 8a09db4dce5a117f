/*
 * Checks that resources linked into the running program can be found, read and listed, and that
 * its version block holds the right numbers. A lookup helper turns a name and a type into the
 * resource's bytes or a marker text, so each case is one comparison. For the listing, two
 * callbacks nest, types outside and names inside, and both append to one vector whose address
 * travels in the callback parameter.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Text(LPCSTR name, LPCSTR type) {
  HRSRC r = FindResourceA(nullptr, name, type);
  if (!r) return "<none>";
  HGLOBAL h = LoadResource(nullptr, r);
  const char* p = static_cast<const char*>(LockResource(h));
  // The length comes from the resource and not from a terminator, so zero bytes inside the data
  // survive.
  std::string s(p, SizeofResource(nullptr, r));
  FreeResource(h);
  return s;
}

BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  auto* out = reinterpret_cast<std::vector<std::string>*>(param);
  // An id sits in the pointer value itself and must not be read as a string, so the macro has to
  // decide first.
  out->push_back(IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name));
  return TRUE;
}

BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR param) {
  auto* out = reinterpret_cast<std::vector<std::string>*>(param);
  out->push_back(IS_INTRESOURCE(type) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(type)) : std::string(type));
  // The names land right behind their type, and a FALSE from the inner listing ends the outer one
  // too.
  return EnumResourceNamesA(module, type, AddName, param);
}

}  // namespace

TEST(Resources, FoundByIdAndByNameInAnyCase) {
  // The explicit 10 counts 2 + 1 + 1 + 6 characters; without it the expected string would end at
  // the zero byte.
  EXPECT_EQ(Text(MAKEINTRESOURCE(220), RT_RCDATA), std::string("QM\0\1binary", 10));
  EXPECT_EQ(Text("#220", RT_RCDATA), std::string("QM\0\1binary", 10));
  EXPECT_EQ(Text("diffuse.xml", RT_RCDATA), "<effect name=\"diffuse\"/>\n");
  EXPECT_EQ(Text("DIFFUSE.XML", MAKEINTRESOURCE(10)), "<effect name=\"diffuse\"/>\n");
  EXPECT_EQ(Text("with blank.TXT", RT_RCDATA), "FogDensity 0.000152\r\n");
  EXPECT_EQ(Text(MAKEINTRESOURCE(106), "ControlFile"), "FogDensity 0.000152\r\n");
  // A number given as a name is a name, not an id.
  EXPECT_EQ(Text("220", RT_RCDATA), "<none>");
  // Text makes no further system call after a failed lookup, so the error is still the one
  // FindResourceA left.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(Text(MAKEINTRESOURCE(106), RT_RCDATA), "<none>");
  EXPECT_EQ(Text(MAKEINTRESOURCE(1), "JPEGFILE"), "<none>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(Resources, EnumeratesEveryTypeNamesFirstThenIds) {
  std::vector<std::string> seen;
  EXPECT_TRUE(EnumResourceTypesA(nullptr, AddType, reinterpret_cast<LONG_PTR>(&seen)));
  EXPECT_EQ(seen, (std::vector<std::string>{"CONTROLFILE", "106", "#10", "DIFFUSE.XML", "WITH BLANK.TXT", "220"}));
}

TEST(Resources, VersionOfTheProgram) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size + 1);
  ASSERT_TRUE(GetFileVersionInfoA(path, handle, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  // Each DWORD packs two parts, high half first: 1 and 9 here, 3 and 4 below, which reads 1.9.3.4.
  EXPECT_EQ(info->dwFileVersionMS, (1u << 16) | 9u);
  EXPECT_EQ(info->dwFileVersionLS, (3u << 16) | 4u);
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\Windows\\notepad.exe", &handle), 0u);
}
