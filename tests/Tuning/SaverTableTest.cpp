#include <gtest/gtest.h>

#include "Utils/Localization.h"

// The settings program names its own resource for the global table.
int LocalizationResourceId() { return 11; }

namespace {

TEST(SaverTable, GlobalTableComesFromResource11) {
  EXPECT_EQ(g_Localization.GetLanguageTag(), "en");
  ASSERT_TRUE(g_Localization.SetLanguage("fr"));
  EXPECT_EQ(Translate("Cancel"), "Annuler");
  ASSERT_TRUE(g_Localization.SetLanguage("ru"));
  EXPECT_EQ(Translate("Cancel"), "\xCE\xF2\xEC\xE5\xED\xE0");  // "Отмена" in 1251
}

}  // namespace
