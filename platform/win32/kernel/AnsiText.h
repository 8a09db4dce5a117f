// Texts at the layer's boundary: inside the system "A" texts are in the
// process's ANSI code page; GTK, GDK, X11 and SDL take and give UTF-8.
#pragma once
#include <windows.h>

#include <string>

namespace qmk {

// Always valid UTF-8: bytes the code page leaves open (or broken UTF-8 when
// the code page is 65001) become U+FFFD or their own code point.
std::string AnsiToUtf8(const std::string& text, UINT codePage = CP_ACP);
// Characters the code page lacks become '?'.
std::string Utf8ToAnsi(const std::string& text, UINT codePage = CP_ACP);

}  // namespace qmk
