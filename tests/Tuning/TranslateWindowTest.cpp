#include <gtest/gtest.h>

#include <windows.h>

#include "LogCapture.h"
#include "Utils/Localization.h"

// Windows bring up the GL driver, whose own start-up allocations are only
// recognised as the system library's with full stacks; they are suppressed
// here too, so the test does not depend on the suppression file reaching it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL\nleak:libGLX\nleak:libGL.so\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libSDL2\n";
}

namespace {

std::string Caption(HWND w) {
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

TEST(TranslateWindow, CaptionsOfTheWindowAndItsChildrenAreTranslated) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "QmTranslateTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND dialog = CreateWindowExA(0, "QmTranslateTest", "Video mode selection", 0, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  const char* captions[] = {"Cancel", "Options", "No such caption", ""};
  std::vector<HWND> children;
  for (const char* c : captions)
    children.push_back(CreateWindowExA(0, "QmTranslateTest", c, WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr));

  Localization l(QM_RESOURCES_DIR "/saver/Languages.xml");
  ASSERT_TRUE(l.SetTextBlock("Screensaver Settings Dialog"));
  ASSERT_TRUE(l.SetLanguage("de"));
  LogCapture log;
  l.TranslateWindow(dialog);
  EXPECT_EQ(Caption(dialog), "Videomodus");
  EXPECT_EQ(Caption(children[0]), "Abbrechen");
  EXPECT_EQ(Caption(children[1]), "Optionen");
  EXPECT_EQ(Caption(children[2]), "No such caption");
  EXPECT_EQ(Caption(children[3]), "");
  EXPECT_EQ(log.Count("Can't translate string \"No such caption\"\n"), 1u);
  EXPECT_EQ(log.Count("Can't translate"), 1u);
  DestroyWindow(dialog);
}

}  // namespace
