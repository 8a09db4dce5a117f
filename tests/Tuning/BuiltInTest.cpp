/*
 * Checks the data built into the program itself, with no test resources registered: the global
 * language table and the tuning text.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Utils/Localization.h"
#include "Utils/TuningControl.h"

namespace {

// The global table is built before main from the program's resource 111.
TEST(BuiltIn, GlobalLanguageTableIsReadyBeforeMain) {
  EXPECT_EQ(g_Localization.GetLanguageTag(), "en");
  EXPECT_EQ(g_Localization.GetTextBlockTag(), "Screensaver Settings Dialog");
  EXPECT_EQ(Translate("Cancel"), "Cancel");
  ASSERT_TRUE(g_Localization.SetTextBlock("Screensaver"));
  ASSERT_TRUE(g_Localization.SetLanguage("de"));
  EXPECT_EQ(Translate("- Help"), "- Hilfe");
  // The table is global, so English is put back for whatever runs later in this process.
  ASSERT_TRUE(g_Localization.SetLanguage("en"));
  EXPECT_EQ(Translate("- Help"), "- Help");
}

TEST(BuiltIn, TuningTextLoadsCompletely) {
  TuningControl t;
  LogCapture log;
  EXPECT_TRUE(t.LoadFromResource());
  // An empty log means that no line was reported as a duplicate or malformed.
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(t.GetRoot().GetLeaves().size(), 318u);
  EXPECT_FLOAT_EQ(t.GetValue("CameraPosX"), -4584.919434f);
  EXPECT_FLOAT_EQ(t.GetValue("HaloLampSize"), 390.0f);
}

}  // namespace
