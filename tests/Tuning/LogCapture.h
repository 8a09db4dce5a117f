// What the program log received during a test.
#pragma once

#include <string>

#include "Utils/Log.h"

class LogCapture {
 public:
  LogCapture() : m_Start(g_Log.GetText().size()) {}
  std::string Text() const { return g_Log.GetText().substr(m_Start); }
  size_t Count(const std::string& needle) const {
    std::string t = Text();
    size_t n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + needle.size())) ++n;
    return n;
  }

 private:
  // Length of the log when the capture began. The log must only grow while a capture is in use, or
  // substr could throw.
  size_t m_Start;
};
