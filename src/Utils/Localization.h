// Run-time translation of the texts that the code writes in English, through
// the language table built into the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

class TiXmlDocument;
class TiXmlElement;

class Localization {
 public:
  // resourceId: the RCDATA resource of the built-in table.
  explicit Localization(const std::string& fileName, int resourceId = 111);
  ~Localization();
  Localization(const Localization&) = delete;
  Localization& operator=(const Localization&) = delete;

  // Takes in a table from the named file, else from the built-in resource.
  bool Load(const std::string& fileName);
  bool SetLanguage(const std::string& tag);
  bool SetTextBlock(const std::string& tag);
  std::string GetLanguageTag() const;
  std::string GetLanguageName() const;
  // 0 (the system's ANSI code page) when missing or not a number.
  unsigned GetCodepage() const;
  std::string GetTextBlockTag() const;

  // *out is the translation in the language's code page, else the text.
  bool TryTranslate(const std::string& text, std::string* out);
  // Translates the caption of the window and of its direct children.
  void TranslateWindow(HWND window);
  std::u16string TranslateWide(const std::string& text);
  std::string TranslateToCodepage(const std::string& text);

  // Conversions between code pages through UTF-16.
  static std::string AcpToUtf8(const std::string& text);
  static std::string Utf8ToCodepage(const std::string& text, unsigned codePage);
  // True when both texts hold the same printf conversions in the same order,
  // so one may stand for the other as a format.
  static bool SameConversions(const std::string& a, const std::string& b);

 private:
  int m_ResourceId;
  std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
  std::vector<TiXmlElement*> m_Languages;
  std::vector<TiXmlElement*> m_TextBlocks;
  int m_CurrentLanguage = -1;
  int m_CurrentTextBlock = -1;
};

// The RCDATA id of the program's built-in table, read once before main: 111
// unless the program defines this function itself (the settings program: 11).
int LocalizationResourceId();

extern Localization g_Localization;

// g_Localization's translation, or the text itself.
std::string Translate(const std::string& text);

// The language tag ("de", "fr", "ru", else "en") that the settings key's
// value "Language" ("3: de", ...) names. The Windows installer writes that
// value; here, when the key has none yet, the first reader writes the one
// of the user's locale (LC_ALL, LC_MESSAGES, LANG).
std::string ReadLanguageSetting(const std::string& settingsKey);
