/*
 * Searches the text of the global log. LogCount continues behind each match, so it needs a
 * non-empty text.
 */
#include "SoundFixtures.h"
#include "Utils/Log.h"

namespace soundtest {

bool LogHas(const std::string& text) { return g_Log.GetText().find(text) != std::string::npos; }

int LogCount(const std::string& text) {
  std::string all = g_Log.GetText();
  int n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

}  // namespace soundtest
