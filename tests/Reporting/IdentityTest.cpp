/*
 * Checks the identity values kept in the registry: the switch that turns statistics off, the
 * session count and the client id. Helpers write, delete and read raw values under the maker key,
 * so each test can set the exact stored form before it calls the function. The tests share that
 * key and start by putting their own value into a known state.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "Reporting/AnalyticsIdentity.h"
#include "Reporting/ReportingSettings.h"
#include "Utils/Registry.h"

namespace {

// The type and size are passed through as given, so tests can store wrong types and texts without
// a terminating zero.
void SetValue(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetText(const char* name, const std::string& text) { SetValue(name, REG_SZ, text.data(), text.size()); }

void Delete(const char* name) {
  HKEY key = nullptr;
  // A missing key is fine, since the value is then gone already.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

std::string Stored(const char* name) {
  std::string value;
  EXPECT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, name, &value, true)));
  return value;
}

TEST(Identity, AnyTextValueDisablesTheStatisticsAndOtherTypesDoNot) {
  Delete("DisableAnalytics");
  EXPECT_FALSE(IsAnalyticsDisabled());
  DWORD one = 1;
  SetValue("DisableAnalytics", REG_DWORD, &one, sizeof(one));
  EXPECT_FALSE(IsAnalyticsDisabled());
  // The type decides, not the content: even "0" and the empty text switch the statistics off.
  for (const char* text : {"0", "", "yes"}) {
    SetText("DisableAnalytics", text);
    EXPECT_TRUE(IsAnalyticsDisabled()) << '"' << text << '"';
  }
  Delete("DisableAnalytics");
}

TEST(Identity, SessionCountCountsOnFromPlainDigitsOnly) {
  // Anything but plain digits restarts at 1, and so does a number that leaves no room for one more
  // in an int, such as 2147483647. "007" is stored back as "8".
  const std::pair<const char*, int> cases[] = {
      {"007", 8}, {"41", 42}, {"1a", 1}, {"", 1}, {"-3", 1}, {" 5", 1}, {"99999999999999999999", 1}, {"2147483647", 1},
  };
  for (const auto& [text, count] : cases) {
    SetText("SessionCount", text);
    EXPECT_EQ(IncrementSessionCount(), count) << '"' << text << '"';
    EXPECT_EQ(Stored("SessionCount"), std::to_string(count));
  }
  Delete("SessionCount");
  EXPECT_EQ(IncrementSessionCount(), 1);
  EXPECT_EQ(IncrementSessionCount(), 2);
}

TEST(Identity, ClientIdIsCreatedOnceAndThenReadBack) {
  Delete("ClientGuid");
  auto [id, created] = GetOrCreateClientGuid();
  EXPECT_TRUE(created);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
  // Stored without a terminating zero.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, Reporting::kMakerKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "ClientGuid", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // 32 hex digits and 4 hyphens; a terminating zero would make it 37.
  EXPECT_EQ(size, 36u);
  auto again = GetOrCreateClientGuid();
  EXPECT_EQ(again, std::make_pair(id, false));
}

TEST(Identity, AnEmptyClientIdStaysEmptyAndIsNotNew) {
  SetText("ClientGuid", "");
  // Only a missing value leads to a new id; an empty one counts as present.
  EXPECT_EQ(GetOrCreateClientGuid(), std::make_pair(std::string(), false));
  EXPECT_EQ(Stored("ClientGuid"), "");
  Delete("ClientGuid");
}

}  // namespace
