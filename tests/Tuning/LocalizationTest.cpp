/*
 * Exercises the Localization table from the real Languages.xml files down to damaged ones. A
 * Localization is built from a path or a resource id, starts in English when the real table is
 * loaded, and then answers lookups for the current pair of text block and language. The tests
 * choose that pair, look up a key and compare the text, the return value or the log lines it
 * caused. Where TryTranslate has no usable translation, the key itself comes back, and several
 * checks build on that.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "../Storage/BlobStorage.h"
#include "LogCapture.h"
#include "TestHome.h"
#include "Utils/Localization.h"

namespace {

const std::string kPlayerTable = QM_RESOURCES_DIR "/player/Languages.xml";
const std::string kSaverTable = QM_RESOURCES_DIR "/saver/Languages.xml";

// The texts that the two programs pass for translation, by text block.
const char* const kDialogKeys[] = {
    "",
    "OK",
    "Cancel",
    "Use desktop settings",
    "Video mode selection",
    "Please take a look at our web site for more great 3D screensavers",
    "Products",
    "Options",
    "Exit on mouse move",
    "Visit...",
    "Gamma control: %.2f",
    "Gamma control: 1.0",
    "Show a blank screen on all monitors",
    "Monitor selection",
    "High texture quality",
    "Monitor aspect ratio:",
    "Widescreen emulation",
    "Sounds volume: %.01i%%",
    "Sounds volume: 100%",
    "Enable sounds",
    "Sound options",
    "Music volume: %.01i%%",
    "Music volume: 100%",
    "Enable music",
    "5:4 (most LCDs 17-19\")",
    "4:3 (CRT, most LCDs 15, 20-21\")",
    "16:9 (widescreen LCDs)",
    "16:10 (most widescreen LCDs)",
    "21:9 (ultra widescreen LCDs)",
    "Autodetect",
    "Error!",
    "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run this "
    "program successfully.",
    "Run at Windows startup",
    "%s %s Configuration",
    "Multi-monitor: %s master",
    "Can't find the main file! Please reinstall screensaver.",
    "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
};
const char* const kPlayerKeys[] = {
    "- Help",
    "- Widescreen emulation",
    "- Show FPS",
    "- Mute",
    "- Take a screenshot to My Pictures",
    "- Open settings",
    "- Start/stop video recording",
    "Loading... %.1i%%",
    "Settings...",
    "Start",
    "Restart",
    "Stop",
    "Exit",
    "Run at Windows startup",
    "Enable music",
    "Enable sounds",
    "Wallpaper has been stopped.",
    "This screensaver will now exit.",
    "Not enough video memory for selected mode.",
    "Not enough memory.",
    "Error!",
    "Can't find the resource file! Please reinstall screensaver.",
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Localization, TableHasTheFourLanguagesInOrder) {
  Localization l(kPlayerTable);
  EXPECT_EQ(l.GetLanguageTag(), "en");
  struct Case {
    const char* tag;
    unsigned codePage;
    const char* name;
  } cases[] = {{"ru", 1251, "Русский"}, {"en", 1252, "English"}, {"de", 1252, "Deutsch"}, {"fr", 1252, "Français"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(l.SetLanguage(c.tag));
    EXPECT_EQ(l.GetCodepage(), c.codePage);
    EXPECT_EQ(l.GetLanguageName(), c.name);
  }
  // An unknown tag is refused and changes nothing, so the last language of the loop, French, stays
  // current.
  EXPECT_FALSE(l.SetLanguage("it"));
  EXPECT_EQ(l.GetLanguageTag(), "fr");
  EXPECT_EQ(l.GetTextBlockTag(), "Screensaver Settings Dialog");
  std::string table = ReadAll(kPlayerTable);
  EXPECT_EQ(table.substr(0, 3), "\xEF\xBB\xBF");
  // Both programs use the same bytes, so the checks made on the player's table hold for the
  // saver's too, and an edit to one has to be copied to the other.
  EXPECT_EQ(table, ReadAll(kSaverTable));
}

// Every key the code asks for has a translation in every language, whose
// printf conversions match the key's.
TEST(Localization, EveryKeyTheCodeAsksForIsTranslated) {
  Localization l(kPlayerTable);
  struct Block {
    const char* tag;
    const char* const* keys;
    size_t count;
  } blocks[] = {{"Screensaver Settings Dialog", kDialogKeys, std::size(kDialogKeys)},
                {"Screensaver", kPlayerKeys, std::size(kPlayerKeys)}};
  for (const Block& b : blocks) {
    ASSERT_TRUE(l.SetTextBlock(b.tag));
    for (const char* lang : {"en", "de", "fr", "ru"}) {
      ASSERT_TRUE(l.SetLanguage(lang));
      for (size_t i = 0; i < b.count; ++i) {
        // A fresh capture for each key and language ties a logged line to the lookup that caused
        // it.
        LogCapture log;
        std::string out;
        EXPECT_TRUE(l.TryTranslate(b.keys[i], &out)) << b.tag << " / " << lang << ": " << b.keys[i];
        EXPECT_EQ(log.Text(), "") << lang << ": " << b.keys[i];
        // A few words are the same in some languages.
        static const std::set<std::string> kSame = {"", "OK", "Options"};
        if (std::string(lang) != "en" && !kSame.count(b.keys[i])) {
          // TryTranslate also hands back the key when a translation's conversions don't match, so
          // this catches a broken format as well as an untranslated text.
          EXPECT_NE(out, b.keys[i]) << "untranslated " << lang << ": " << b.keys[i];
        }
        // The wide lookup has its own fallback text where TryTranslate would return the key.
        EXPECT_NE(l.TranslateWide(b.keys[i]), u"translate me!") << b.keys[i];
      }
    }
  }
}

TEST(Localization, TranslationsComeOutInTheLanguagesCodePage) {
  Localization l(kPlayerTable);
  ASSERT_TRUE(l.SetTextBlock("Screensaver"));
  // The expected text for "- Open settings" is split after its F6 byte because a hex escape takes
  // in every hex digit that follows, and the next letters are f.
  struct Case {
    const char* lang;
    const char* key;
    const char* expected;  // bytes in the language's code page
  } cases[] = {
      {"de", "- Help", "- Hilfe"},
      {"en", "- Help", "- Help"},
      {"ru", "- Help", "- \xD1\xEF\xF0\xE0\xE2\xEA\xE0"},  // "- Справка" in 1251
      {"fr", "Settings...", "Param\xE8tres..."},           // in 1252
      {"de", "- Open settings", "- Einstellungen \xF6" "ffnen"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(l.SetLanguage(c.lang));
    std::string out;
    EXPECT_TRUE(l.TryTranslate(c.key, &out));
    EXPECT_EQ(out, c.expected) << c.lang << " " << c.key;
  }
  // One key through both other routes: UTF-16 from TranslateWide, and from TranslateToCodepage the
  // same 1251 bytes that TryTranslate gave above.
  ASSERT_TRUE(l.SetLanguage("ru"));
  EXPECT_EQ(l.TranslateWide("- Help"), u"- Справка");
  EXPECT_EQ(l.TranslateToCodepage("- Help"), "- \xD1\xEF\xF0\xE0\xE2\xEA\xE0");
  EXPECT_EQ(l.TranslateWide("no such text"), u"translate me!");
}

TEST(Localization, MissingEntriesStayAndAreLogged) {
  Localization l(kPlayerTable);
  ASSERT_TRUE(l.SetLanguage("de"));
  ASSERT_TRUE(l.SetTextBlock("Screensaver"));
  LogCapture log;
  std::string out;
  EXPECT_FALSE(l.TryTranslate("Cancel", &out));  // only in the dialog block
  EXPECT_EQ(out, "Cancel");
  EXPECT_EQ(log.Count("Can't translate string \"Cancel\"\n"), 1u);
  ASSERT_TRUE(l.SetTextBlock("Screensaver Settings Dialog"));
  EXPECT_TRUE(l.TryTranslate("", &out));
  EXPECT_EQ(out, "");
  // Still one line: the lookup in between found its entry and logged nothing.
  EXPECT_EQ(log.Count("Can't translate"), 1u);
  // An unknown block is refused like an unknown language, and the current one stays.
  EXPECT_FALSE(l.SetTextBlock("Nothing"));
  EXPECT_EQ(l.GetTextBlockTag(), "Screensaver Settings Dialog");
}

TEST(Localization, DamagedTablesFallBackToTheText) {
  std::string dir = qmtest::MakeTempDir("tables");
  struct Case {
    const char* name;
    const char* xml;
    // Whether a table is taken at all. No resource is registered in this test, so a file that
    // fails leaves the language tag empty instead of giving way to a built-in table.
    bool loads;
  } cases[] = {
      {"broken.xml", "<Root><Languages><Language Tag=\"en\"", false},
      {"nolang.xml", "<Root><TextBlock Tag=\"Screensaver\"/></Root>", false},
      {"noblock.xml", "<Root><Languages><Language Tag=\"en\" Codepage=\"x\"/></Languages></Root>", true},
      {"partial.xml",
       "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\"/><Language Tag=\"de\" Codepage=\"1252\"/></Languages>"
       "<TextBlock Tag=\"B\"><Var Tag=\"Hi\"><String Lang=\"en\" Text=\"Hi\"/></Var><Var><String Lang=\"de\" "
       "Text=\"x\"/></Var></TextBlock></Root>",
       true},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name;
    std::ofstream(path) << c.xml;
    Localization l(path);
    EXPECT_EQ(!l.GetLanguageTag().empty(), c.loads) << c.name;
    std::string out;
    LogCapture log;
    // The results are ignored because only the last table has German. There the entry for "Hi" has
    // just an English text, and the second Var has no tag, so the key comes back here too.
    l.SetLanguage("de");
    l.TryTranslate("Hi", &out);
    EXPECT_EQ(out, "Hi") << c.name;
  }
  Localization noBlock(dir + "/noblock.xml");
  // The code page "x" isn't a number and reads as 0, but the table loads all the same.
  EXPECT_EQ(noBlock.GetCodepage(), 0u);
}

// A translation used as a printf format with a changed conversion would read the arguments
// wrongly. Only conversions count: "%%" prints a percent sign and takes no argument, which is why
// "Plain" matches "Schlicht 100%%", while an added %n or %x doesn't match.
TEST(Localization, TranslationsUsedAsFormatsMustKeepTheirConversions) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Loading... %.1i%%", "Chargement... %.1i%%", true},
      {"Loading... %.1i%%", "Chargement... %s", false},
      {"Gamma control: %.2f", "Gamma: %.2f %n", false},
      {"%s %s Configuration", "Configuration de %s %s", true},
      {"Plain", "Schlicht 100%%", true},
      {"Plain", "%x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Localization::SameConversions(c.a, c.b), c.same) << c.a << " | " << c.b;

  std::string dir = qmtest::MakeTempDir("formats");
  std::string path = dir + "/t.xml";
  std::ofstream(path) << "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\"/></Languages>"
                         "<TextBlock Tag=\"B\"><Var Tag=\"Got %u\"><String Lang=\"en\" Text=\"Got %s%s\"/></Var>"
                         "</TextBlock></Root>";
  Localization l(path);
  std::string out;
  EXPECT_TRUE(l.TryTranslate("Got %u", &out));
  // The entry exists, so the lookup succeeds, but "%s%s" can't stand in for "%u" and the key is
  // returned.
  EXPECT_EQ(out, "Got %u");
}

TEST(Localization, BuiltInTableComesFromTheProgramsResource) {
  // Without a table every lookup gives the text back silently.
  {
    LogCapture log;
    EXPECT_EQ(Translate("- Help"), "- Help");
    EXPECT_EQ(log.Text(), "");
  }
  ScopedResources resources({{nullptr, 10, nullptr, 111, ReadAll(kPlayerTable)},
                             {nullptr, 10, nullptr, 11, ReadAll(kSaverTable)}});
  for (int id : {111, 11}) {
    Localization l("", id);
    EXPECT_EQ(l.GetLanguageTag(), "en") << id;
    EXPECT_EQ(l.GetTextBlockTag(), "Screensaver Settings Dialog");
    ASSERT_TRUE(l.SetTextBlock("Screensaver"));
    ASSERT_TRUE(l.SetLanguage("de"));
    std::string out;
    EXPECT_TRUE(l.TryTranslate("- Help", &out));
    EXPECT_EQ(out, "- Hilfe");
  }
  // Id 12 isn't registered, so no table loads and no language is set.
  Localization missing("", 12);
  EXPECT_EQ(missing.GetLanguageTag(), "");
}

// Each file here names only "fr", and the built-in table starts in "en", so the tag tells which
// table is in use.
TEST(Localization, HostileTablesAreRefusedBeforeParsingAndTheBuiltInOneServes) {
  ScopedResources resources({{nullptr, 10, nullptr, 111, ReadAll(kPlayerTable)}});
  std::string dir = qmtest::MakeTempDir("hostile");
  auto nested = [](int depth, const std::string& inside) {
    std::string s = "<Root><Languages><Language Tag=\"fr\" Codepage=\"1252\"/></Languages>";
    // The quoted ">" must not end the tag when levels are counted.
    for (int i = 0; i < depth; ++i) s += "<a x=\"1>2\">";
    s += inside;
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s + "</Root>";
  };
  // In big.xml, 5 << 20 is 5,242,880 bytes against a limit of 4 MiB, or 4,194,304. In cut.xml the
  // lone C3 byte is at offset 123, after 123 bytes of text, and lacks the second byte of its
  // sequence. In shallow.xml Root and 62 elements make 63 levels; counting the two tags in CDATA
  // would give 65 and exceed 64.
  struct Case {
    const char* name;
    std::string xml;
    const char* reason;  // null: the file itself loads
  } cases[] = {
      {"deep.xml", nested(50000, ""), "it is nested deeper than 64 levels"},
      {"big.xml", nested(1, std::string(5u << 20, ' ')), "it is larger than 4 MiB"},
      {"laughs.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
       "<Root><Languages><Language Tag=\"fr\">&b;</Language></Languages></Root>",
       "it names no language"},
      // TinyXML would step over the cut sequence and past the end of the text.
      {"cut.xml",
       "<Root><Languages><Language Tag=\"fr\" Codepage=\"1252\"/></Languages><TextBlock Tag=\"S\"><Var Tag=\"OK\">"
       "<String Lang=\"fr\" Text=\"D\xC3",
       "it is not valid UTF-8 at byte 123 of 124"},
      {"latin1.xml", nested(1, "caf\xE9"), "it is not valid UTF-8 at byte"},
      // Comments, CDATA and self-closed elements add no depth; 62 levels under Root still load.
      {"shallow.xml", nested(62, "<!--<b><b><b>--><![CDATA[<c><c>]]><d/>"), nullptr},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.xml;
    LogCapture log;
    Localization l(path);
    if (c.reason) {
      // The reason is matched as a prefix, without the closing bracket, so latin1.xml can leave
      // out its byte offset.
      EXPECT_EQ(log.Count(std::string("Language table \"") + path + "\" is refused (" + c.reason), 1u)
          << c.name << ": " << log.Text();
      EXPECT_EQ(l.GetLanguageTag(), "en") << c.name;  // the built-in table
    } else {
      EXPECT_EQ(l.GetLanguageTag(), "fr") << c.name << ": " << log.Text();
    }
  }
}

}  // namespace
