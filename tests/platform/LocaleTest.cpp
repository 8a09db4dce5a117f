/*
 * Pins down Win32 text conversion, code page, locale and date calls by comparing their results
 * with expected bytes and strings. The locale answers come from LC_ALL, LC_MESSAGES and LANG, so
 * tests change the process environment and then call the API. LocaleEnv does this for one scope,
 * while the language setting test sets and restores LANG by hand. Wide and Narrow wrap the size
 * query and the conversion, so a round trip checks the count as well as the text. Failure paths
 * are checked through the return value and, for several of them, GetLastError.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "win32/kernel/AnsiText.h"

namespace {

// Sets the three locale variables for one scope; nullptr unsets one.
class LocaleEnv {
 public:
  // Each old value is copied into a std::string before the variable is changed, because the
  // pointer from getenv may no longer be valid after setenv or unsetenv.
  LocaleEnv(const char* all, const char* messages, const char* lang) {
    const char* values[] = {all, messages, lang};
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      // Remembers unset apart from empty, so the destructor can unset a variable that was not
      // there before.
      had_[i] = old != nullptr;
      if (old) saved_[i] = old;
      if (values[i]) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
  }
  // Puts back what the constructor found. Nested scopes must end in reverse order, which automatic
  // variables do by themselves.
  ~LocaleEnv() {
    for (int i = 0; i < 3; ++i) {
      if (had_[i]) setenv(kNames[i], saved_[i].c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  // The order must match the values array in the constructor, since both are walked with the same
  // index.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  bool had_[3] = {};
  std::string saved_[3];
};

// The length is passed explicitly, so no terminator is counted and zero bytes inside the text
// would survive. A failed size query gives n = 0 and so an empty string, which the caller's
// comparison has to catch.
std::u16string Wide(UINT cp, const std::string& s) {
  int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), w.data(), n), n);
  return w;
}

std::string Narrow(UINT cp, const std::u16string& w) {
  // The default character and the used-default flag stay null because Win32 does not accept them
  // together with CP_UTF8.
  int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr), n);
  return s;
}

// Turns a failure into "<fail>", so a test can expect it like any other answer. The result is read
// up to its terminator.
std::string Info(LCID lcid, LCTYPE type) {
  char buf[32];
  int n = GetLocaleInfoA(lcid, type, buf, sizeof buf);
  return n > 0 ? std::string(buf) : "<fail>";
}

}  // namespace

TEST(CodePages, RoundTripsOfTheThreePages) {
  // The 1252 literal is split before the e because a hex escape swallows every hex digit that
  // follows it. The last row holds a character outside the basic plane: four UTF-8 bytes become
  // two UTF-16 units.
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xEB\xEA\xE0", u"Привет, ёлка"},
      {1252, "Gr\xF6\xDF" "e \xC4\xFC \x80", u"Größe Äü €"},
      {CP_ACP, "\xE9t\xE9", u"été"},
      {CP_UTF8, "\xD0\x81\xC3\xA4\xF0\x9F\x8E\x84", u"Ёä\U0001F384"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wide(c.cp, c.bytes), c.text) << c.cp;
    EXPECT_EQ(Narrow(c.cp, c.text), c.bytes) << c.cp;
  }
  // No LocaleEnv is active here, so this and the CP_ACP row need a run whose own locale variables
  // lead to 1252.
  EXPECT_EQ(GetACP(), 1252u);
  // Undefined bytes of 1252 stand for the code point of the same value.
  EXPECT_EQ(Wide(1252, "\x81"), u"\u0081");
}

TEST(CodePages, TheAnsiCodePageIsThatOfTheUsersLanguage) {
  // The last two rows fix the precedence: LC_MESSAGES with Russian beats a German LANG and gives
  // 1251, and LC_ALL with English beats Russian in both others and gives 1252. "C" or no setting
  // at all also gives 1252.
  struct Case {
    const char *all, *messages, *lang;
    UINT acp;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", 1251}, {nullptr, nullptr, "uk_UA.UTF-8", 1251},
      {nullptr, nullptr, "de_DE.UTF-8", 1252}, {nullptr, nullptr, "fr_FR", 1252},
      {nullptr, nullptr, "C", 1252},           {nullptr, nullptr, nullptr, 1252},
      {nullptr, "ru_RU.UTF-8", "de_DE", 1251}, {"en_US.UTF-8", "ru_RU.UTF-8", "ru_RU", 1252},
  };
  for (const Case& c : cases) {
    // A new environment for each row means GetACP has to follow the variables as they are now; an
    // answer cached from the first row would fail on a later one.
    LocaleEnv env(c.all, c.messages, c.lang);
    EXPECT_EQ(GetACP(), c.acp) << (c.lang ? c.lang : "-");
  }
  LocaleEnv env(nullptr, nullptr, "ru_RU.UTF-8");
  EXPECT_EQ(Wide(CP_ACP, "\xCE\xEA"), u"Ок");
}

TEST(CodePages, TextsCrossTheBoundaryAsUtf8AndComeBack) {
  struct Case {
    UINT cp;
    std::string ansi, utf8;
  } cases[] = {
      {1251, "\xCE\xF2\xEC\xE5\xED\xE0", "Отмена"},
      {1252, "Hohe Texturqualit\xE4t \x80", "Hohe Texturqualität €"},
      {1252, "\x81", "\xC2\x81"},  // undefined: its own code point
      {CP_UTF8, "\xC3\x89" "cran", "Écran"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qmk::AnsiToUtf8(c.ansi, c.cp), c.utf8) << c.cp;
    EXPECT_EQ(qmk::Utf8ToAnsi(c.utf8, c.cp), c.ansi) << c.cp;
  }
  // Broken UTF-8 never reaches a UTF-8 library; what a code page lacks is '?'.
  EXPECT_EQ(qmk::AnsiToUtf8("a\xFF", CP_UTF8), "a\xEF\xBF\xBD");
  // The snowman is three bytes in UTF-8 but one character, so it becomes a single question mark.
  EXPECT_EQ(qmk::Utf8ToAnsi("\xE2\x98\x83x", 1252), "?x");
  EXPECT_EQ(qmk::Utf8ToAnsi("Ёлка", 1252), "????");
  // Without a code page argument both helpers use the ANSI code page, which this setting makes
  // 1251.
  LocaleEnv env(nullptr, nullptr, "ru_RU.UTF-8");
  EXPECT_EQ(qmk::AnsiToUtf8("\xCE\xEA"), "Ок");
  EXPECT_EQ(qmk::Utf8ToAnsi("Ок"), "\xCE\xEA");
}

TEST(CodePages, SizeQueriesTerminatorsAndFailures) {
  EXPECT_EQ(MultiByteToWideChar(1251, 0, "ab", -1, nullptr, 0), 3);  // with the zero
  // Three characters do not fit into two units, so the call returns 0 instead of a shortened text.
  WCHAR small[2];
  EXPECT_EQ(MultiByteToWideChar(1251, 0, "abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // 0xC3 starts a two-byte sequence that ends too early. With MB_ERR_INVALID_CHARS this is an
  // error; without the flag, as in the Wide call below, a bad byte turns into U+FFFD.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(Wide(CP_UTF8, "a\xFF" "b"), u"a\uFFFDb");
  BOOL usedDefault = FALSE;
  char out[8];
  const std::u16string snow = u"☃x";
  // Two units go in and no terminator comes out, so the check below builds its string with an
  // explicit length.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, snow.data(), 2, out, sizeof out, nullptr, &usedDefault), 2);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(std::string(out, 2), "?x");
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, nullptr, 0), 0);
}

TEST(Locale, AnswersFromTheUsersLanguageSetting) {
  const char* saved = std::getenv("LANG");
  // A copy, since the pointer from getenv may not outlive the setenv calls below.
  std::string keep = saved ? saved : "";
  // These would take precedence over LANG and hide the values set below.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LC_TIME");
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME), "de");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_IGEOID), "94");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_ITIME), "1");
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 94);
  char iso[8];
  // The count includes the terminator: two letters and the zero.
  EXPECT_EQ(GetGeoInfoA(94, GEO_ISO2, iso, sizeof iso, 0), 3);
  EXPECT_STREQ(iso, "DE");
  // An explicit language id is answered for itself, even while LANG says German.
  EXPECT_EQ(Info(0x0419, LOCALE_SISO639LANGNAME), "ru");
  setenv("LANG", "C", 1);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME), "en");
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_IGEOID), "244");
  // A region that is not known gives a failure, not the United States fallback that "C" gets.
  setenv("LANG", "xx_QQ", 1);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_IGEOID), "<fail>");
  EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), GEOID_NOT_AVAILABLE);
  if (saved) {
    setenv("LANG", keep.c_str(), 1);
  } else {
    unsetenv("LANG");
  }
}

TEST(Locale, DatePictures) {
  // The third field is the day of the week and the fourth the day of the month: Monday, the 21st.
  SYSTEMTIME st = {2026, 12, 1, 21, 16, 0, 0, 0};
  char buf[64];
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "ddMMyy", buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "211226");
  // Text in single quotes is copied as it stands, so the "at" is not read as a picture. The result
  // has 33 characters, and the terminator makes 34.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "dddd, d MMMM yyyy 'at' M/d", buf, sizeof buf), 34);
  EXPECT_STREQ(buf, "Monday, 21 December 2026 at 12/21");
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "ddMMyy", nullptr, 0), 7);
  // Seven bytes are needed, six digits and the terminator, so a buffer of three fails.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "ddMMyy", buf, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}
