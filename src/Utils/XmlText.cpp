/*
 * Refuses text that is not valid UTF-8 before TinyXML can parse it. ParseXmlText asks CheckXmlText
 * first; that either passes text which declares another encoding unscanned or walks the byte
 * sequences and reports the offset of the first bad one. A refusal puts the document in error
 * without parsing, so callers see either failure through the same return value and reason.
 */
#include "Utils/XmlText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The encoding the XML declaration names, or "" without one.
std::string DeclaredEncoding(const std::string& text) {
  size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (text.compare(at, 5, "<?xml") != 0) return std::string();
  size_t end = text.find("?>", at);
  // An "encoding" beyond "?>" belongs to the document's content, so the word and its quotes count
  // only inside the declaration.
  size_t name = text.find("encoding", at);
  if (end == std::string::npos || name == std::string::npos || name > end) return std::string();
  size_t quote = text.find_first_of("\"'", name);
  if (quote == std::string::npos || quote > end) return std::string();
  size_t close = text.find(text[quote], quote + 1);
  if (close == std::string::npos || close > end) return std::string();
  return text.substr(quote + 1, close - quote - 1);
}

bool IsUtf8Name(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "utf-8" || lower == "utf8";
}

// The offset of the first byte that does not start a valid UTF-8 sequence
// (overlong forms, surrogates and values past U+10FFFF included), or npos.
size_t FirstInvalidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    // Only the second byte's range depends on the lead byte: E0 80 80 is overlong, ED A0 80 is a
    // surrogate and F4 90 80 80 exceeds U+10FFFF, and each fails on that byte.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    // The length is compared first, so a sequence cut off by the end is refused before the missing
    // byte is read.
    if (i + length > n || p[i + 1] < low || p[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    i += length;
  }
  return std::string::npos;
}

}  // namespace

bool CheckXmlText(const std::string& text, TiXmlEncoding encoding, std::string* why) {
  // A forced UTF-8 encoding or a byte order mark overrides the declaration, so the text is scanned
  // whatever it names.
  if (encoding != TIXML_ENCODING_UTF8 && text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
    const std::string declared = DeclaredEncoding(text);
    if (!declared.empty() && !IsUtf8Name(declared)) return true;  // read byte by byte
  }
  size_t bad = FirstInvalidUtf8(text);
  if (bad == std::string::npos) return true;
  if (why) {
    char at[96];
    std::snprintf(at, sizeof at, "it is not valid UTF-8 at byte %zu of %zu", bad, text.size());
    *why = at;
  }
  return false;
}

bool ParseXmlText(TiXmlDocument* document, const std::string& text, TiXmlEncoding encoding, std::string* why) {
  std::string reason;
  if (!CheckXmlText(text, encoding, &reason)) {
    document->SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
    if (why) *why = reason;
    return false;
  }
  // Zeros past the end, so that no step of the parser leaves the buffer.
  std::string padded = text;
  padded.append(8, '\0');
  document->Parse(padded.c_str(), nullptr, encoding);
  if (document->Error() && why) *why = document->ErrorDesc();
  return !document->Error();
}
