/*
 * Looks up English texts in an XML table and returns their translation for the current language.
 * Load takes the table from a file that passes the size, depth and parse checks, else from the
 * program's own resource, and appends its Language and TextBlock elements to two vectors. Those
 * hold raw pointers into the parsed documents, which therefore stay in m_Documents. A lookup needs
 * both current indices set: it walks the Var entries of the current block for a matching Tag, then
 * their String entries for the current language. Conversions between UTF-8 and code pages go
 * through UTF-16.
 */
#include "Utils/Localization.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "Utils/Log.h"
#include "Utils/Registry.h"
#include "Utils/XmlText.h"

// The player's table; a program with another one defines its own.
__attribute__((weak)) int LocalizationResourceId() { return 111; }

Localization g_Localization("", LocalizationResourceId());

namespace {

// With limit 0 the buffer is sized from the input, as a text gives no more UTF-16 units than it
// has bytes. A positive limit is a hard bound with one unit kept back: for 256, a result of 255
// units passes, while one of 256 makes the call fail and gives an empty string, not a shortened
// one.
std::u16string ToWide(const std::string& text, unsigned codePage, int limit) {
  if (text.empty()) return {};
  std::u16string wide(static_cast<size_t>(limit > 0 ? limit : text.size() + 1), u'\0');
  // The source length is passed explicitly, so no terminator is converted and n is exactly the
  // number of units to keep.
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<LPWSTR>(wide.data()),
                              limit > 0 ? limit - 1 : static_cast<int>(wide.size()));
  if (n <= 0) return {};
  wide.resize(static_cast<size_t>(n));
  return wide;
}

// Mirror of ToWide with the same meaning of limit. Without one, four bytes a unit are enough for
// UTF-8, where a single unit takes at most three. An empty result can mean empty input or a failed
// conversion, so a caller that must tell them apart has to look at its source text.
std::string FromWide(const std::u16string& wide, unsigned codePage, int limit) {
  if (wide.empty()) return {};
  std::string text(static_cast<size_t>(limit > 0 ? limit : wide.size() * 4 + 1), '\0');
  int n = WideCharToMultiByte(codePage, 0, reinterpret_cast<LPCWSTR>(wide.data()), static_cast<int>(wide.size()),
                              text.data(), limit > 0 ? limit - 1 : static_cast<int>(text.size()), nullptr, nullptr);
  if (n <= 0) return {};
  text.resize(static_cast<size_t>(n));
  return text;
}

const char* Attribute(const TiXmlElement* e, const char* name) { return e ? e->Attribute(name) : nullptr; }

// The conversions of a printf format, "%%" left out.
std::vector<std::string> Conversions(const std::string& s) {
  std::vector<std::string> out;
  // "%d of %-5s, 100%%" gives "%d" and "%-5s". A space counts as a flag, so "100% done" gives "%
  // d".
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    size_t j = i + 1;
    if (j < s.size() && s[j] == '%') {
      // Moves onto the second percent sign, which the loop's increment then passes; otherwise
      // "%%d" would be taken for "%d".
      i = j;
      continue;
    }
    while (j < s.size() && std::strchr("-+ #0123456789.*hlLqjzt", s[j])) ++j;
    // A text that ends inside a conversion still adds the piece it has: "50%" gives "%".
    out.push_back(s.substr(i, j < s.size() ? j - i + 1 : j - i));
    i = j;
  }
  return out;
}

// Bounds of a language table from outside: the real one is four levels deep
// and a few hundred KiB; TinyXML recurses per level.
constexpr size_t kMaxTableBytes = 4u << 20;
constexpr int kMaxTableDepth = 64;

// The deepest element nesting of an XML text, counted without parsing it;
// stops counting once past the bound.
int NestingDepth(const std::string& t) {
  // Goes from one '<' to the next and skips comments, CDATA, instructions and declarations whole,
  // as a '<' in them opens no element. In <a><b/><c></c></a>, a raises the depth to 1, b leaves it
  // there, c raises it to 2, and the result is 2.
  int depth = 0, deepest = 0;
  // Gives the position just past the end mark, or the text's size when the mark is missing, which
  // makes the next search fail and ends the walk.
  auto skipTo = [&](size_t from, const char* end) {
    size_t e = t.find(end, from);
    return e == std::string::npos ? t.size() : e + std::strlen(end);
  };
  size_t i = 0;
  while ((i = t.find('<', i)) != std::string::npos) {
    if (t.compare(i, 4, "<!--") == 0) {
      i = skipTo(i + 4, "-->");
    } else if (t.compare(i, 9, "<![CDATA[") == 0) {
      i = skipTo(i + 9, "]]>");
    } else if (t.compare(i, 2, "<?") == 0) {
      i = skipTo(i + 2, "?>");
    } else if (t.compare(i, 2, "<!") == 0) {
      // A declaration with a '[' before its first '>' has an internal subset that may hold further
      // '>' characters, so it is skipped up to "]>". A missing '[' is npos, the largest value, and
      // takes the plain branch.
      size_t close = t.find('>', i), open = t.find('[', i);
      i = open < close ? skipTo(open, "]>") : skipTo(i, ">");
    } else if (t.compare(i, 2, "</") == 0) {
      --depth;
      i = skipTo(i, ">");
    } else {
      char quote = 0;
      size_t j = i + 1;
      for (; j < t.size(); ++j) {
        // Inside a quoted value a '>' does not close the tag, as in <a b="x>y">, and the other
        // kind of quote is plain text.
        if (quote) {
          if (t[j] == quote) quote = 0;
        } else if (t[j] == '"' || t[j] == '\'') {
          quote = t[j];
        } else if (t[j] == '>') {
          break;
        }
      }
      // A tag that is never closed ends the walk with the depth reached so far.
      if (j >= t.size()) break;
      // The slash test comes first, so a self-closing tag never reaches the increment; it has no
      // end tag that would take the level back.
      if (t[j - 1] != '/' && ++depth > deepest) {
        deepest = depth;
        if (deepest > kMaxTableDepth) break;
      }
      i = j + 1;
    }
  }
  return deepest;
}

// The language table file as text, or false with the reason it is refused.
bool ReadTableFile(const std::string& fileName, std::string* text, std::string* why) {
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) {
    *why = "it cannot be opened";
    return false;
  }
  char buf[65536];
  size_t n;
  // Reading stops with the first chunk that passes the bound, so a huge file costs at most 64 KiB
  // of text beyond the 4 MiB. A file of exactly 4 MiB is still accepted.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text->append(buf, n);
    if (text->size() > kMaxTableBytes) break;
  }
  std::fclose(f);
  if (text->size() > kMaxTableBytes) {
    *why = "it is larger than 4 MiB";
    return false;
  }
  // Has to run on the raw text, before the recursive parser sees it.
  if (NestingDepth(*text) > kMaxTableDepth) {
    *why = "it is nested deeper than 64 levels";
    return false;
  }
  return true;
}

// A missing Root, Languages or Language element all give null, which Load takes as a table it
// cannot use.
TiXmlElement* FirstLanguage(TiXmlDocument& doc) {
  TiXmlElement* root = doc.FirstChildElement("Root");
  TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
  return languages ? languages->FirstChildElement("Language") : nullptr;
}

}  // namespace

// If the load fails, SetLanguage finds nothing and the lookups use their fallbacks. If the table
// has no "en", the first language that Load selected stays current.
Localization::Localization(const std::string& fileName, int resourceId) : m_ResourceId(resourceId) {
  Load(fileName);
  SetLanguage("en");
}

// Defined here because destroying the unique_ptr members needs the complete TiXmlDocument, which
// the header only declares.
Localization::~Localization() = default;

// Tables add up: a further load appends its entries and makes its own first language and block
// current. SetLanguage and SetTextBlock still search from the front, over all loaded tables.
bool Localization::Load(const std::string& fileName) {
  auto doc = std::make_unique<TiXmlDocument>();
  // Cleared before anything can fail, so after a failed load the getters return empty strings even
  // though entries of earlier tables remain.
  m_CurrentLanguage = -1;
  m_CurrentTextBlock = -1;
  bool loaded = false;
  if (!fileName.empty() && GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::string text, why;
    if (ReadTableFile(fileName, &text, &why)) {
      loaded = ParseXmlText(doc.get(), text, TIXML_ENCODING_UTF8, &why) && FirstLanguage(*doc);
      if (!loaded && !doc->Error()) why = "it names no language";
    }
    if (!loaded)
      LogPrintf(g_Log, "Language table \"%s\" is refused (%s); the built-in table is used\n", fileName.c_str(),
                why.c_str());
  }
  if (!loaded) {
    // Starts from a fresh document, since a refused file may have left part of its tree in the
    // first one.
    doc = std::make_unique<TiXmlDocument>();
    // The null module means the program's executable, so the table has to be linked into that.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(m_ResourceId), RT_RCDATA);
    HGLOBAL handle = found ? LoadResource(nullptr, found) : nullptr;
    const char* data = handle ? static_cast<const char*>(LockResource(handle)) : nullptr;
    DWORD size = found ? SizeofResource(nullptr, found) : 0;
    if (!data || size == 0) {
      if (handle) FreeResource(handle);
      return false;
    }
    // The resource has no terminating zero of its own.
    std::string text(data, size);
    // The text is a copy, so the parser no longer needs the resource.
    FreeResource(handle);
    if (!ParseXmlText(doc.get(), text, TIXML_ENCODING_UTF8)) return false;
  }
  TiXmlElement* root = doc->FirstChildElement("Root");
  TiXmlElement* first = FirstLanguage(*doc);
  // Leaves before the vectors are touched; doc is destroyed on return, and no stored pointer may
  // refer into it.
  if (!first) return false;
  // The new entries start at the old size: with three languages already loaded, the next table's
  // first one has index 3.
  size_t firstLanguage = m_Languages.size();
  for (TiXmlElement* e = first; e; e = e->NextSiblingElement("Language")) m_Languages.push_back(e);
  m_CurrentLanguage = static_cast<int>(firstLanguage);
  size_t firstBlock = m_TextBlocks.size();
  for (TiXmlElement* e = root->FirstChildElement("TextBlock"); e; e = e->NextSiblingElement("TextBlock"))
    m_TextBlocks.push_back(e);
  // A table without blocks still loads, but no block is current then and TryTranslate returns
  // false until SetTextBlock succeeds.
  if (m_TextBlocks.size() > firstBlock) m_CurrentTextBlock = static_cast<int>(firstBlock);
  // Moves only the owning pointer; the document stays where it is, so the element pointers
  // collected above remain valid.
  m_Documents.push_back(std::move(doc));
  return true;
}

// Takes the first exact, case-sensitive match. An unknown tag returns false and keeps the current
// language.
bool Localization::SetLanguage(const std::string& tag) {
  for (size_t i = 0; i < m_Languages.size(); ++i) {
    const char* t = Attribute(m_Languages[i], "Tag");
    if (t && tag == t) {
      m_CurrentLanguage = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// An unknown tag keeps the current block, so a caller that ignores the result goes on translating
// from the previous one.
bool Localization::SetTextBlock(const std::string& tag) {
  for (size_t i = 0; i < m_TextBlocks.size(); ++i) {
    const char* t = Attribute(m_TextBlocks[i], "Tag");
    if (t && tag == t) {
      m_CurrentTextBlock = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

std::string Localization::GetLanguageTag() const {
  const char* t = m_CurrentLanguage < 0 ? nullptr : Attribute(m_Languages[m_CurrentLanguage], "Tag");
  return t ? t : "";
}

std::string Localization::GetLanguageName() const {
  const char* t = m_CurrentLanguage < 0 ? nullptr : Attribute(m_Languages[m_CurrentLanguage], "Name");
  return t ? t : "";
}

std::string Localization::GetTextBlockTag() const {
  const char* t = m_CurrentTextBlock < 0 ? nullptr : Attribute(m_TextBlocks[m_CurrentTextBlock], "Tag");
  return t ? t : "";
}

unsigned Localization::GetCodepage() const {
  const char* t = m_CurrentLanguage < 0 ? nullptr : Attribute(m_Languages[m_CurrentLanguage], "Codepage");
  if (!t || !*t) return 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(t, &end, 10);
  // The number must fill the whole attribute: "1251" gives 1251, "1251x" gives 0. strtoul accepts
  // a minus sign and wraps the value, hence the separate test for it; the range test matters where
  // unsigned long is wider than 32 bits.
  if (*end != '\0' || v > 0xFFFFFFFFul || *t == '-') return 0;
  return static_cast<unsigned>(v);
}

std::string Localization::AcpToUtf8(const std::string& text) {
  return FromWide(ToWide(text, CP_ACP, 0), CP_UTF8, 0);
}

// Both steps are bounded, so a text of more than 4095 UTF-16 units or 4095 result bytes comes back
// empty.
std::string Localization::Utf8ToCodepage(const std::string& text, unsigned codePage) {
  return FromWide(ToWide(text, CP_UTF8, 4096), codePage, 4096);
}

// Compares the conversions literally, flags and widths included, so "%5d" and "%d" count as
// different.
bool Localization::SameConversions(const std::string& a, const std::string& b) {
  return Conversions(a) == Conversions(b);
}

// The result says whether the block has an entry for the text, not whether *out was translated: an
// entry that is unusable also returns true. *out is set first, so it holds a printable text on
// every return.
bool Localization::TryTranslate(const std::string& text, std::string* out) {
  *out = text;
  if (m_CurrentLanguage < 0 || m_CurrentTextBlock < 0) return false;
  try {
    // The table's tags are UTF-8 while the text comes in the system's ANSI code page, so it is
    // converted before the comparison.
    std::string key = AcpToUtf8(text);
    std::string language = GetLanguageTag();
    TiXmlElement* block = m_TextBlocks[m_CurrentTextBlock];
    for (TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var")) {
      const char* tag = var->Attribute("Tag");
      if (!tag || key != tag) continue;
      const char* found = nullptr;
      for (TiXmlElement* s = var->FirstChildElement("String"); s; s = s->NextSiblingElement("String")) {
        const char* lang = s->Attribute("Lang");
        // The loop goes on after a match, so of several entries for the language the last one
        // counts.
        if (lang && language == lang) found = s->Attribute("Text");
      }
      if (!found) return true;  // the entry lacks this language: the text stays
      std::string translated = Utf8ToCodepage(found, GetCodepage());
      // Tells a failed conversion from a translation that is itself empty: only the first has a
      // non-empty source.
      if (translated.empty() && *found) {
        LogPrintf(g_Log, "Translation of \"%s\" does not fit its code page; the text stays\n", text.c_str());
        return true;
      }
      // Callers may use a translation as a printf format: one whose
      // conversions differ from the English text's is not taken.
      if (!SameConversions(text, translated)) {
        LogPrintf(g_Log, "Translation of \"%s\" has other conversions; the text stays\n", text.c_str());
        return true;
      }
      *out = translated;
      return true;
    }
  } catch (...) {
    return false;
  }
  LogPrintf(g_Log, "Can't translate string \"%s\"\n", text.c_str());
  return false;
}

// Compares the text with the tags as it stands, so non-ASCII texts must be passed in UTF-8, unlike
// in TryTranslate. A missing entry or language gives the visible placeholder, a translation of
// more than 255 units an empty string.
std::u16string Localization::TranslateWide(const std::string& text) {
  if (m_CurrentLanguage >= 0 && m_CurrentTextBlock >= 0) {
    std::string language = GetLanguageTag();
    TiXmlElement* block = m_TextBlocks[m_CurrentTextBlock];
    for (TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var")) {
      const char* tag = var->Attribute("Tag");
      if (!tag || text != tag) continue;
      for (TiXmlElement* s = var->FirstChildElement("String"); s; s = s->NextSiblingElement("String")) {
        const char* lang = s->Attribute("Lang");
        if (lang && language == lang) {
          const char* t = s->Attribute("Text");
          return ToWide(t ? t : "", CP_UTF8, 256);
        }
      }
      break;
    }
  }
  return u"translate me!";
}

std::string Localization::TranslateToCodepage(const std::string& text) {
  std::u16string wide = TranslateWide(text);
  if (wide.empty()) return "";
  // Leaves room for a terminator in a 1023-byte buffer: up to 1022 bytes come through, a longer
  // text comes back empty.
  return FromWide(wide, GetCodepage(), 1023);
}

void Localization::TranslateWindow(HWND window) {
#ifdef GW_HWNDNEXT
  // Captions are cut to 1022 characters before the lookup, so a longer one is looked up by its
  // beginning. A caption without an entry is not set again.
  auto translate = [this](HWND w) {
    char caption[1023];
    caption[0] = '\0';
    GetWindowTextA(w, caption, sizeof caption);
    std::string out;
    if (TryTranslate(caption, &out)) SetWindowTextA(w, out.c_str());
  };
  translate(window);
  for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT)) translate(child);
#else
  (void)window;
  LogPrintf(g_Log, "Error: window captions cannot be translated in this build\n");
#endif
}

std::string Translate(const std::string& text) {
  std::string out;
  g_Localization.TryTranslate(text, &out);
  return out;
}

std::string ReadLanguageSetting(const std::string& settingsKey) {
  HKEY key = nullptr;
  bool missing = true;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, settingsKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // Only a value that does not exist counts as missing. Other query errors leave the flag false,
    // so a setting that is there but unreadable is not overwritten.
    missing = RegQueryValueExA(key, "Language", nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
    RegCloseKey(key);
  }
  if (missing) {
    char code[16] = "";
    std::string tag = "en";
    // If the locale query fails or names another language, the tag stays "en".
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, code, sizeof code) > 0)
      for (const char* known : {"de", "fr", "ru"})
        if (std::strcmp(code, known) == 0) tag = known;
    if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, settingsKey, "Language", "3: " + tag, true)))
      LogPrintf(g_Log, "Can't write the language setting \"%s\"\n", tag.c_str());
    // The tag is returned even when it could not be stored; the next call then derives it again.
    return tag;
  }
  std::string value;
  if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, settingsKey, "Language", &value, true))) value.clear();
  // The whole value must match, so a failed read or an unfamiliar value ends as "en".
  if (value == "3: de") return "de";
  if (value == "3: fr") return "fr";
  if (value == "3: ru") return "ru";
  return "en";
}
