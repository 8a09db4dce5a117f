/*
 * Turns the screensaver command line into a mode and a window number. The program name is skipped
 * first, because its path may itself contain '-' or '/'. The letter after the first switch sign
 * picks the mode, and the digits after it give the number. With no switch at all the defaults
 * stand: settings without a parent.
 */
#include "SaverCommandLine.h"

#include <cctype>
#include <cstdlib>

namespace {
// An unclosed quote, or a name with no blank after it, uses up the whole text, so no switch is
// found.
size_t SkipProgramName(const std::string& text) {
  if (!text.empty() && text[0] == '"') {
    size_t close = text.find('"', 1);
    return close == std::string::npos ? text.size() : close + 1;
  }
  size_t blank = text.find(' ');
  return blank == std::string::npos ? text.size() : blank + 1;
}

uint32_t ReadNumber(const std::string& text, size_t from) {
  while (from < text.size() && !std::isdigit(static_cast<unsigned char>(text[from]))) ++from;
  if (from >= text.size()) return 0;
  return static_cast<uint32_t>(std::strtol(text.c_str() + from, nullptr, 10));
}
}  // namespace

SaverCommandLine ParseSaverCommandLine(const std::string& text) {
  SaverCommandLine result;
  std::string rest = text.substr(SkipProgramName(text));
  size_t sw = rest.find_first_of("/-");
  if (sw == std::string::npos) return result;
  char letter = sw + 1 < rest.size() ? rest[sw + 1] : '\0';
  switch (letter) {
    case 'A': case 'a':
      result.mode = SaverMode::Password;
      break;
    case 'C': case 'c':
      result.mode = SaverMode::Settings;
      break;
    case 'P': case 'p':
      result.mode = SaverMode::Preview;
      break;
    case 'T': case 't':
      result.mode = SaverMode::End;
      return result;
    default:
      // Covers 's', unknown letters and a switch sign at the very end. Like End, it leaves the
      // number at 0.
      result.mode = SaverMode::Run;
      return result;
  }
  // For " /p:1234" the switch is at 1, so reading starts at 3, skips the colon and gives 1234.
  result.number = ReadNumber(rest, sw + 2);
  return result;
}
