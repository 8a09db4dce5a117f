// Code pages (tables built through iconv), the user's locale from LANG, and
// date pictures.
#include "Internal.h"
#include "AnsiText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

using qmk::Lower;
using qmk::Upper;

namespace {

// A single-byte code page: byte -> UTF-16 and back. Bytes the code page
// leaves undefined stand for the code point of the same value, as Windows
// does for 0x81 in 1252 or 0x98 in 1251.
struct SingleByte {
  // Filled for each of the 256 byte values, so a lookup needs no check, but the index must be an
  // unsigned byte: a plain char above 0x7F could be negative.
  char16_t toWide[256];
  // Characters the code page lacks are absent here, and the callers put a replacement in their
  // place.
  std::unordered_map<char16_t, unsigned char> fromWide;
};

// Builds the table of a code page on first use and returns the same pointer from then on. A
// finished table is not changed or freed again, so callers read it without the lock. Null means
// that iconv does not know the code page.
const SingleByte* Table(UINT cp) {
  static std::mutex m;
  static auto* all = new std::map<UINT, SingleByte*>();  // kept for the whole run
  std::map<UINT, SingleByte*>& tables = *all;
  std::lock_guard<std::mutex> lock(m);
  auto it = tables.find(cp);
  if (it != tables.end()) return it->second;
  std::string name = "CP" + std::to_string(cp);
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  // The failure is stored too, so an unknown code page costs one iconv_open and not one for each
  // conversion.
  if (cd == reinterpret_cast<iconv_t>(-1)) return tables[cp] = nullptr;
  auto* t = new SingleByte();
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {0, 0, 0, 0};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    // Puts the converter back in its initial state, so that a byte that failed cannot affect the
    // next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // One UTF-16 unit takes 2 of the 4 output bytes, so ol must end at 2. An error, no output or
    // two units all fall back to the byte's own value.
    char16_t w = (r == static_cast<size_t>(-1) || ol != 2) ? static_cast<char16_t>(b)
                                                           : static_cast<char16_t>(out[0] | (out[1] << 8));
    t->toWide[b] = w;
    // When two bytes give the same character, the lower byte wins, since the loop runs upwards and
    // does not overwrite.
    if (!t->fromWide.count(w)) t->fromWide[w] = static_cast<unsigned char>(b);
  }
  iconv_close(cd);
  return tables[cp] = t;
}

// Turns the symbolic code pages into real numbers. It must run before the comparison with CP_UTF8
// and before Table, which would otherwise look for a page named "CP0". Other numbers pass through
// unchecked; Table rejects the unknown ones.
UINT Resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP) return GetACP();
  if (cp == CP_OEMCP) return 437;
  return cp;
}

// UTF-8 -> code points; invalid bytes become U+FFFD (or fail when strict).
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string* out) {
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    unsigned cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      size_t need = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : 2);
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
      // For E2 82 AC, v goes from 0x2 to 0x82 to 0x20AC.
      unsigned v = c & (0xFF >> (need + 1));
      size_t k = 1;
      for (; k < need && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) v = (v << 6) | (s[i + k] & 0x3F);
      // A complete sequence still fails when it is overlong, above U+10FFFF or an encoded
      // surrogate. Overlong forms of two bytes need no test, because the leads C0 and C1 are
      // already excluded.
      if (k == need && !(need == 3 && v < 0x800) && !(need == 4 && (v < 0x10000 || v > 0x10FFFF)) &&
          !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        len = need;
      } else {
        // Skips the lead and the continuation bytes that matched, but not the byte that broke the
        // sequence. E2 82 41 thus gives one U+FFFD followed by "A". Since k is at least 1, the
        // outer loop always advances.
        len = k;
      }
    }
    // U+FFFD may also be real input, written EF BF BD, and strict mode must accept that. A broken
    // sequence that starts with EF never has length 3 here, because every complete one is valid.
    // On failure, out keeps what was decoded so far.
    if (cp == 0xFFFD && !(c == 0xEF && len == 3) && strict) return false;
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
      // D83D and whose lower ten bits give DE00.
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return true;
}

// The reverse of DecodeUtf8. It cannot fail, since a surrogate without its partner is written as
// U+FFFD (EF BF BD).
void EncodeUtf8(const char16_t* w, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    unsigned cp = w[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      // Joins a pair into one code point, D83D DE00 into U+1F600, and the extra step of i keeps
      // the low half from being read again as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

}  // namespace

// The whole text is converted into a local string first, so the size query and the check for a
// short buffer use the exact length, and nothing reaches the caller's buffer on failure.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int wideChars) {
  if (!text || bytes == 0 || wideChars < 0 || (wideChars > 0 && !wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length means zero-terminated text, and the zero is converted and counted as well.
  // With an explicit length no zero is added, so the caller must not expect one.
  size_t n = bytes < 0 ? std::strlen(text) + 1 : static_cast<size_t>(bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::u16string out;
  UINT cp = Resolve(codePage);
  if (cp == CP_UTF8) {
    if (!DecodeUtf8(s, n, (flags & MB_ERR_INVALID_CHARS) != 0, &out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const SingleByte* t = Table(cp);
    if (!t) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Each byte has an entry in the table, so MB_ERR_INVALID_CHARS has no effect on these code
    // pages.
    for (size_t i = 0; i < n; ++i) out.push_back(t->toWide[s[i]]);
  }
  if (wideChars == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(wideChars)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

// Works like MultiByteToWideChar in the other direction: full conversion first, then size query,
// buffer check and copy. The flags are ignored.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideChars, LPSTR text, int bytes,
                               LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!wide || wideChars == 0 || bytes < 0 || (bytes > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (wideChars < 0) {
    while (wide[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(wideChars);
  }
  std::string out;
  UINT cp = Resolve(codePage);
  if (usedDefault) *usedDefault = FALSE;
  if (cp == CP_UTF8) {
    if (defaultChar || usedDefault) {
      SetLastError(ERROR_INVALID_PARAMETER);  // as documented for UTF-8
      return 0;
    }
    EncodeUtf8(wide, n, &out);
  } else {
    const SingleByte* t = Table(cp);
    if (!t) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    char fallback = defaultChar ? defaultChar[0] : '?';
    // Looks up single UTF-16 units, so a character outside the basic plane becomes two replacement
    // characters, one for each surrogate.
    for (size_t i = 0; i < n; ++i) {
      auto it = t->fromWide.find(wide[i]);
      if (it != t->fromWide.end()) {
        out.push_back(static_cast<char>(it->second));
      } else {
        out.push_back(fallback);
        if (usedDefault) *usedDefault = TRUE;
      }
    }
  }
  if (bytes == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(bytes)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(text, out.data(), out.size());
  return static_cast<int>(out.size());
}

// Must agree with the number Resolve uses for CP_OEMCP.
UINT WINAPI GetOEMCP() { return 437; }

// ---- Locale -----------------------------------------------------------------------

namespace {

// Follows the POSIX order: LC_ALL overrides the category, and LANG is the last resort. A variable
// that is set but empty counts as unset.
std::string EnvLocale(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// "de_AT.UTF-8" -> language "de", country "AT"; C and POSIX count as en_US.
void Split(const std::string& loc, std::string* lang, std::string* country) {
  // The encoding and modifier are cut off before the comparison with "C", so "C.UTF-8" also counts
  // as en_US. A name without "_" leaves the country empty, which callers must allow for.
  std::string l = loc.substr(0, loc.find_first_of(".@"));
  if (l.empty() || l == "C" || l == "POSIX") l = "en_US";
  size_t us = l.find('_');
  *lang = Lower(us == std::string::npos ? l : l.substr(0, us));
  *country = us == std::string::npos ? std::string() : Upper(l.substr(us + 1));
}

}  // namespace

// The ANSI code page of a Windows set to the user's language (the one the
// language setting and GetUserDefaultUILanguage read), so that texts in the
// code page of that language show as they should: Cyrillic languages 1251,
// all others 1252.
UINT WINAPI GetACP() {
  std::string lang, country;
  Split(EnvLocale("LC_MESSAGES"), &lang, &country);
  for (const char* cyrillic : {"ru", "uk", "be", "bg", "mk", "kk"})
    if (lang == cyrillic) return 1251;
  return 1252;
}

namespace {

// Pairs the lower-case code that Split yields with the primary language id of Windows.
struct Language {
  const char* code;
  WORD primary;
};
// Searched from the top in both directions, so order matters where an id occurs twice: "nb" and
// "no" both give 0x14, but CodeOf answers "nb" for it.
const Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"kk", 0x3F},
};

// Nations and their geographical ids.
struct Nation {
  // Upper case, to match the country from Split.
  const char* iso2;
  GEOID id;
};
const Nation kNations[] = {
    {"AT", 14},  {"AU", 12},  {"BE", 21},  {"BR", 32},  {"BY", 29},  {"CA", 39},  {"CH", 223}, {"CN", 45},
    {"CZ", 75},  {"DE", 94},  {"DK", 61},  {"ES", 217}, {"FI", 77},  {"FR", 84},  {"GB", 242}, {"IN", 113},
    {"IT", 118}, {"JP", 122}, {"KZ", 137}, {"NL", 176}, {"NO", 177}, {"PL", 191}, {"RU", 203}, {"SE", 221},
    {"UA", 241}, {"US", 244},
};

WORD PrimaryOf(const std::string& lang) {
  for (const Language& l : kLanguages)
    if (lang == l.code) return l.primary;
  return LANG_NEUTRAL;
}

const char* CodeOf(WORD primary) {
  for (const Language& l : kLanguages)
    if (l.primary == primary) return l.code;
  return nullptr;
}

GEOID GeoOf(const std::string& iso2) {
  for (const Nation& n : kNations)
    if (iso2 == n.iso2) return n.id;
  return GEOID_NOT_AVAILABLE;
}

// Sizes count the closing zero, so "AT" needs 3. A size of 0 only asks for that number and allows
// a null buffer; a short buffer is left untouched.
int Answer(const std::string& value, LPSTR data, int size) {
  int need = static_cast<int>(value.size()) + 1;
  if (size == 0) return need;
  if (!data || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, value.c_str(), value.size() + 1);
  return need;
}

// 24-hour clock unless the time format of the user's LC_TIME uses a
// 12-hour one.
bool Uses24Hours() {
  std::string loc = EnvLocale("LC_TIME");
  locale_t l = newlocale(LC_TIME_MASK, loc.c_str(), static_cast<locale_t>(nullptr));
  if (l) {
    // Copied into a string at once, because the returned pointer belongs to the locale that is
    // freed next.
    std::string fmt = nl_langinfo_l(T_FMT, l);
    freelocale(l);
    if (loc != "C" && loc != "POSIX" && !fmt.empty())
      return fmt.find("%I") == std::string::npos && fmt.find("%r") == std::string::npos &&
             fmt.find("%l") == std::string::npos;
  }
  // Reached when the system does not have the locale installed, when its format is empty, or for C
  // and POSIX. The country then decides, and C, read as en_US, gives the 12-hour clock.
  std::string lang, country;
  Split(loc, &lang, &country);
  for (const char* twelve : {"US", "CA", "AU", "NZ", "IN", "PH", "PK", "EG", "SA"})
    if (country == twelve) return false;
  return true;
}

}  // namespace

LANGID WINAPI GetUserDefaultUILanguage() {
  std::string lang, country;
  Split(EnvLocale("LC_MESSAGES"), &lang, &country);
  WORD primary = PrimaryOf(lang);
  // A language missing from the table is reported as US English, 0x0409.
  if (primary == LANG_NEUTRAL) return MAKELANGID(0x09, SUBLANG_DEFAULT);
  // The sublanguage sits above the ten bits of the primary id: de_AT gives (3 << 10) | 7 = 0x0C07.
  // Combinations not listed below keep the default.
  WORD sub = SUBLANG_DEFAULT;
  if (primary == 0x09 && country == "GB") sub = 0x02;
  if (primary == 0x07 && country == "AT") sub = 0x03;
  if (primary == 0x07 && country == "CH") sub = 0x02;
  if (primary == 0x0C && country == "CA") sub = 0x03;
  return MAKELANGID(primary, sub);
}

LCID WINAPI GetUserDefaultLCID() { return MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT); }

int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  if (size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string lang, country;
  Split(EnvLocale("LC_MESSAGES"), &lang, &country);
  WORD id = static_cast<WORD>(locale & 0xFFFF);
  if (id != LOCALE_USER_DEFAULT && id != LOCALE_SYSTEM_DEFAULT && id != LOCALE_CUSTOM_UI_DEFAULT && id != 0) {
    const char* code = CodeOf(PRIMARYLANGID(id));
    if (!code) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The user's country says nothing about another language, so it is dropped, and the queries
    // for country and geographical id then fail.
    if (lang != code) country.clear();
    lang = code;
  }
  // Only the no-override bit is removed. Any other modifier bit leads to the default case and
  // ERROR_INVALID_FLAGS.
  switch (type & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_SISO639LANGNAME: return Answer(lang, data, size);
    case LOCALE_SISO3166CTRYNAME:
      if (country.empty()) break;
      return Answer(country, data, size);
    case LOCALE_ITIME: return Answer(Uses24Hours() ? "1" : "0", data, size);
    case LOCALE_IGEOID: {
      GEOID g = GeoOf(country);
      if (g == GEOID_NOT_AVAILABLE) break;
      return Answer(std::to_string(g), data, size);
    }
    default: break;
  }
  SetLastError(ERROR_INVALID_FLAGS);
  return 0;
}

GEOID WINAPI GetUserGeoID(GEOCLASS geoClass) {
  if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
  std::string lang, country;
  Split(EnvLocale("LC_MESSAGES"), &lang, &country);
  return GeoOf(country);
}

// An unknown location fails with ERROR_INVALID_PARAMETER, a known one with an unsupported type
// with ERROR_INVALID_FLAGS.
int WINAPI GetGeoInfoA(GEOID location, GEOTYPE type, LPSTR data, int size, LANGID) {
  for (const Nation& n : kNations) {
    if (n.id != location) continue;
    if (type == GEO_ISO2) return Answer(n.iso2, data, size);
    if (type == GEO_NATION) return Answer(std::to_string(n.id), data, size);
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// Walks the picture one run of equal letters at a time, the run length choosing the form. Locale
// and flags are ignored, so names are in English.
int WINAPI GetDateFormatA(LCID, DWORD, const SYSTEMTIME* date, LPCSTR format, LPSTR text, int size) {
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  SYSTEMTIME now;
  if (!date) {
    GetLocalTime(&now);
    date = &now;
  }
  // These two fields index the name arrays below. The weekday is taken as the caller gave it, not
  // worked out from the date.
  if (date->wMonth < 1 || date->wMonth > 12 || date->wDayOfWeek > 6) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* f = format ? format : "M/d/yyyy";
  std::string out;
  char buf[16];
  while (*f) {
    if (*f == '\'') {
      ++f;
      // Copies quoted text up to a single quote: 'o''clock' gives o'clock. If the closing quote is
      // missing, the rest of the picture is literal, and the check after the loop keeps f from
      // passing the final zero.
      while (*f && !(*f == '\'' && f[1] != '\'')) {
        if (*f == '\'') ++f;  // '' is a quote
        out += *f++;
      }
      if (*f) ++f;
      continue;
    }
    char c = *f;
    size_t run = 1;
    while (f[run] == c) ++run;
    if (c == 'd') {
      if (run <= 2) {
        std::snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", date->wDay);
        out += buf;
      } else {
        std::string name = kDays[date->wDayOfWeek];
        out += run == 3 ? name.substr(0, 3) : name;
      }
    } else if (c == 'M') {
      if (run <= 2) {
        std::snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", date->wMonth);
        out += buf;
      } else {
        std::string name = kMonths[date->wMonth - 1];
        out += run == 3 ? name.substr(0, 3) : name;
      }
    } else if (c == 'y') {
      // For 2007, "y" gives 7, "yy" gives 07 and longer runs give 2007.
      if (run <= 2) {
        std::snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", date->wYear % 100);
      } else {
        std::snprintf(buf, sizeof buf, "%04u", date->wYear);
      }
      out += buf;
    } else if (c == 'g') {
      out += "A.D.";
    } else {
      // Separators and unknown letters are copied as often as they occur.
      out.append(run, c);
    }
    f += run;
  }
  return Answer(out, text, size);
}

// ---- The boundary to UTF-8 libraries ------------------------------------------------

namespace qmk {

// Has no error result, unlike MultiByteToWideChar. Length comes from the string, so embedded zeros
// survive.
std::string AnsiToUtf8(const std::string& text, UINT codePage) {
  UINT cp = Resolve(codePage);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::u16string wide;
  const SingleByte* t = cp == CP_UTF8 ? nullptr : Table(cp);
  if (t) {
    for (unsigned char b : text) wide.push_back(t->toWide[b]);
  } else {
    DecodeUtf8(s, text.size(), false, &wide);  // 65001, or a code page iconv lacks
  }
  std::string out;
  EncodeUtf8(wide.data(), wide.size(), &out);
  return out;
}

std::string Utf8ToAnsi(const std::string& text, UINT codePage) {
  UINT cp = Resolve(codePage);
  std::u16string wide;
  DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, &wide);
  std::string out;
  const SingleByte* t = cp == CP_UTF8 ? nullptr : Table(cp);
  // Without a table the text stays UTF-8, but it has passed through the decoder, so invalid bytes
  // come out as U+FFFD.
  if (!t) {
    EncodeUtf8(wide.data(), wide.size(), &out);
    return out;
  }
  for (char16_t w : wide) {
    auto it = t->fromWide.find(w);
    out.push_back(it != t->fromWide.end() ? static_cast<char>(it->second) : '?');
  }
  return out;
}

}  // namespace qmk
