/*
 * Checks a tree of typed settings addressed by slash-separated paths, and its text form in the
 * registry. A stored value is a kind digit, a colon, a blank and the text, with 1 for floats, 2
 * for integers and 3 for strings; branches become subkeys. Raw registry access on one side lets
 * saving and loading be checked separately. Each registry test has its own subkey, so their values
 * do not mix.
 */
#include "Utils/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* kKey = "Software\\Brimwick\\Quellmoor 3D Screensaver Test";

// Returns the bytes exactly as stored, so a terminating zero would show up in a comparison. A
// missing key or value gives a marker text that the tests can compare like any other.
std::string ReadRaw(const std::string& sub, const std::string& name, DWORD* typeOut = nullptr) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[4096];
  // The size goes in as the buffer's capacity and comes back as the number of bytes read.
  DWORD size = sizeof data, type = 0;
  LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return "<none>";
  if (typeOut) *typeOut = type;
  return std::string(data, size);
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper but does not
// stop the calling test.
void WriteRaw(const std::string& sub, const std::string& name, const std::string& data) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

TEST(Settings, PathsCreateOnDemandAndThrowThroughValues) {
  Node root;
  // Looking up a single name creates it as undefined. It is then a value and not a branch, so
  // "X/Y" cannot go through it: Get throws, while Has just answers false.
  EXPECT_EQ(root.Get("X").GetKind(), SettingValue::kUndefined);
  EXPECT_THROW(root.Get("X/Y"), Node::KeyNotFound);
  EXPECT_FALSE(root.Has("X/Y", 1));
  EXPECT_TRUE(root.Has("X", 4));
  root.Get("A/B/C") = 3;
  EXPECT_TRUE(root.Has("A/B", SettingValue::kBranch));
  EXPECT_EQ(root.Get("A/B/C").GetInt(), 3);
  root.Get("Default") = std::string("d");
  // The missing name is created undefined, and the value found under the second name is returned.
  EXPECT_EQ(root.GetOr("Missing", "Default").GetString(), "d");
  EXPECT_TRUE(root.Has("Missing", SettingValue::kUndefined));
  SettingValue v(1.5f);
  // Getters do not convert between kinds: the float 1.5 read as an integer gives 0, not 1.
  EXPECT_EQ(v.GetInt(), 0);
  EXPECT_FALSE(v.GetBool());
  EXPECT_EQ(v.GetString(), "");
}

TEST(Settings, RegistryTextFormRoundTrips) {
  const std::string sub = std::string(kKey) + "\\RoundTrip";
  {
    Node tree;
    tree.Get("A") = 0.5f;
    tree.Get("B/C") = 7;
    tree.Get("D") = std::string("x");
    tree.Get("E") = std::string();
    // Floats are saved with six decimals, so this one becomes "0.000000" and loads as 0.
    tree.Get("F") = 0.0000004f;
    tree.Get("G") = 1234567.5f;
    // Created but never assigned, so saving skips it.
    tree.Get("U");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, sub));
  }
  DWORD type = 0;
  EXPECT_EQ(ReadRaw(sub, "A", &type), "1: 0.500000");  // no terminating zero
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(ReadRaw(sub, "D"), "3: x");
  EXPECT_EQ(ReadRaw(sub, "E"), "3: ");
  EXPECT_EQ(ReadRaw(sub, "U"), "<none>");
  EXPECT_EQ(ReadRaw(sub, "F"), "1: 0.000000");
  EXPECT_EQ(ReadRaw(sub, "G"), "1: 1234567.500000");
  EXPECT_EQ(ReadRaw(sub + "\\B", "C"), "2: 7");

  Node back;
  back.Get("Keep") = 9;  // defaults the registry does not hold survive
  ASSERT_TRUE(back.LoadFromRegistry(HKEY_LOCAL_MACHINE, sub));
  EXPECT_FLOAT_EQ(back.Get("A").GetFloat(), 0.5f);
  EXPECT_EQ(back.Get("B/C").GetInt(), 7);
  EXPECT_EQ(back.Get("D").GetString(), "x");
  EXPECT_EQ(back.Get("F").GetFloat(), 0.0f);
  EXPECT_EQ(back.Get("Keep").GetInt(), 9);
  // An empty string comes back as text, distinct from an undefined value.
  EXPECT_TRUE(back.Has("E", SettingValue::kText));
  EXPECT_EQ(back.Get("E").GetString(), "");
}

TEST(Settings, LoadParsesPrefixesKindsAndNumberForms) {
  const std::string sub = std::string(kKey) + "\\Parse";
  struct Case {
    const char* name;
    std::string data;
    int kind;  // -1: ignored
    int i;
    float f;
    const char* s;
  };
  // Integers follow C prefixes, so "010" is 8 and "0x10" is 16. Text ends at a tab, and an
  // unreadable float becomes 0. An unknown kind or a missing blank after the colon skips the
  // entry. With the three-character prefix, 2044 letters make 2047 bytes and load; one more does
  // not.
  const Case cases[] = {
      {"tab", "3: a\tb", 3, 0, 0, "a"},
      {"oct", "2: 010", 2, 8, 0, nullptr},
      {"hex", "2: 0x10", 2, 16, 0, nullptr},
      {"neg", "2: -5", 2, -5, 0, nullptr},
      {"flt", "1: 2.25", 1, 0, 2.25f, nullptr},
      {"nan", "1: abc", 1, 0, 0.0f, nullptr},
      {"empty", "3: ", 3, 0, 0, ""},
      {"bad4", "4: x", -1, 0, 0, nullptr},
      {"noblank", "1:0.5", -1, 0, 0, nullptr},
      {"long2044", "3: " + std::string(2044, 'q'), 3, 0, 0, nullptr},
      {"long2045", "3: " + std::string(2045, 'q'), -1, 0, 0, nullptr},
  };
  for (const Case& c : cases) WriteRaw(sub, c.name, c.data);
  Node tree;
  tree.Get("long2045") = 1;
  ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, sub));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind < 0) {
      // Only kinds 1 and 3 are ruled out, because "long2045" still holds the integer set before
      // loading.
      EXPECT_FALSE(tree.Has(c.name, 1) || tree.Has(c.name, 3)) << "should be skipped";
      continue;
    }
    ASSERT_TRUE(tree.Has(c.name, c.kind));
    if (c.kind == 2) {
      EXPECT_EQ(tree.Get(c.name).GetInt(), c.i);
    }
    if (c.kind == 1) {
      EXPECT_FLOAT_EQ(tree.Get(c.name).GetFloat(), c.f);
    }
    // A null text means no comparison here; the long string is checked after the loop.
    if (c.kind == 3 && c.s) {
      EXPECT_EQ(tree.Get(c.name).GetString(), c.s);
    }
  }
  EXPECT_EQ(tree.Get("long2044").GetString(), std::string(2044, 'q'));
  EXPECT_EQ(tree.Get("long2045").GetInt(), 1);  // too long to load: the old value stays
}

TEST(Settings, SaveLeavesUnknownValuesAndMissingKeyFails) {
  const std::string sub = std::string(kKey) + "\\Foreign";
  // This value is not in the tree and has no kind prefix. Saving must write the tree's own entries
  // without clearing the key first.
  WriteRaw(sub, "Other", "keep me");
  Node tree;
  tree.Get("Mine") = 1;
  ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, sub));
  EXPECT_EQ(ReadRaw(sub, "Other"), "keep me");
  Node empty;
  EXPECT_FALSE(empty.LoadFromRegistry(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Nope"));
}
