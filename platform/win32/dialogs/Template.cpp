// The text form of dialog templates.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Maps the style names a template may use to their windows.h values. The map is a function-local
// static, built once on the first call. Cursor::Styles looks names up here for STYLE and CONTROL
// lines alike, and the match is case-sensitive.
const std::map<std::string, DWORD>& StyleNames() {
  static const std::map<std::string, DWORD> names = {
      {"WS_POPUP", WS_POPUP},         {"WS_CHILD", WS_CHILD},
      {"WS_VISIBLE", WS_VISIBLE},     {"WS_DISABLED", WS_DISABLED},
      {"WS_CAPTION", WS_CAPTION},     {"WS_BORDER", WS_BORDER},
      {"WS_SYSMENU", WS_SYSMENU},     {"WS_GROUP", WS_GROUP},
      {"WS_TABSTOP", WS_TABSTOP},     {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
      {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
      {"DS_SETFONT", DS_SETFONT},     {"DS_MODALFRAME", DS_MODALFRAME},
      {"DS_CENTER", DS_CENTER},       {"DS_SHELLFONT", DS_SHELLFONT},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX},   {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"BS_GROUPBOX", BS_GROUPBOX},   {"SS_LEFT", SS_LEFT},
      {"SS_CENTER", SS_CENTER},       {"SS_RIGHT", SS_RIGHT},
      {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
      {"TBS_HORZ", TBS_HORZ},         {"TBS_NOTICKS", TBS_NOTICKS},
      {"TBS_BOTH", TBS_BOTH},
  };
  return names;
}

// Reads one line from left to right; pos marks the next unread character. The line is held by
// reference, so the string must outlive the cursor. A reader that fails may already have moved
// pos, so the parser gives up on the line instead of trying another reader.
struct Cursor {
  const std::string& line;
  size_t pos = 0;
  void Blank() {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  }
  bool AtEnd() {
    Blank();
    return pos >= line.size();
  }
  bool Word(std::string* out) {
    Blank();
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    *out = line.substr(start, pos - start);
    return !out->empty();
  }
  // Takes a whole word, so 12px fails because strtol stops before its end. Base 16 applies only
  // after 0x; otherwise 010 reads as ten, not as octal eight. The range spans signed and unsigned
  // 16-bit values: -1 and 65535 pass, 65536 fails.
  bool Int(int* out) {
    std::string w;
    if (!Word(&w)) return false;
    char* end = nullptr;
    const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    long v = std::strtol(w.c_str(), &end, hex ? 16 : 10);
    if (*end || v < -32768 || v > 65535) return false;
    *out = static_cast<int>(v);
    return true;
  }
  bool Quoted(std::string* out) {
    Blank();
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out->clear();
    while (pos < line.size()) {
      char c = line[pos++];
      if (c == '"') return true;
      // A backslash before a character other than n or t yields that character itself, which is
      // how a quote gets into a text without ending it.
      if (c == '\\' && pos < line.size()) {
        char e = line[pos++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      *out += c;
    }
    return false;  // no closing quote
  }
  // The expression is one word, so a blank beside a | cuts it short. Parts are names or numbers;
  // base 0 takes hex too, and here a leading 0 does mean octal. WS_CHILD|0x10 gives WS_CHILD with
  // bit 4 added.
  bool Styles(DWORD* out) {
    std::string w;
    if (!Word(&w)) return false;
    DWORD style = 0;
    std::stringstream parts(w);
    std::string part;
    while (std::getline(parts, part, '|')) {
      auto it = StyleNames().find(part);
      if (it != StyleNames().end()) {
        style |= it->second;
        continue;
      }
      char* end = nullptr;
      unsigned long v = std::strtoul(part.c_str(), &end, 0);
      // The empty part in A||B needs its own test: strtoul leaves end at the terminator there,
      // which would pass as a zero.
      if (part.empty() || *end) return false;
      style |= static_cast<DWORD>(v);
    }
    *out = style;
    return true;
  }
};

}  // namespace

// Fills a local template and copies it to *out only at the end, so a failed parse leaves *out as
// it was. Statements may come in any order; a repeated DIALOG or STYLE replaces the earlier
// values, while CONTROL lines add up in text order.
bool QmParseDialogTemplate(const std::string& text, QmDialogTemplate* out, std::string* error) {
  QmDialogTemplate t;
  bool haveSize = false;
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const char* what) {
    if (error) *error = "dialog template line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Cursor c{line};
    if (c.AtEnd() || line[c.pos] == '#') continue;
    std::string keyword;
    c.Word(&keyword);
    if (keyword == "DIALOG") {
      if (!c.Int(&t.cx) || !c.Int(&t.cy) || t.cx <= 0 || t.cy <= 0) return fail("DIALOG needs a width and a height");
      haveSize = true;
    } else if (keyword == "CAPTION") {
      if (!c.Quoted(&t.caption)) return fail("CAPTION needs a quoted text");
    } else if (keyword == "FONT") {
      if (!c.Int(&t.fontPoints) || t.fontPoints <= 0 || !c.Quoted(&t.fontFace))
        return fail("FONT needs a size and a quoted face");
    } else if (keyword == "STYLE") {
      if (!c.Styles(&t.style)) return fail("unknown style");
    } else if (keyword == "CONTROL") {
      QmDialogControl ctl;
      if (!c.Int(&ctl.id) || !c.Word(&ctl.className) || !c.Quoted(&ctl.text) || !c.Int(&ctl.x) || !c.Int(&ctl.y) ||
          !c.Int(&ctl.cx) || !c.Int(&ctl.cy))
        return fail("CONTROL needs id, class, quoted text, x, y, width and height");
      if (ctl.cx < 0 || ctl.cy < 0) return fail("negative control size");
      if (!c.AtEnd() && !c.Styles(&ctl.style)) return fail("unknown style");
      t.controls.push_back(ctl);
    } else {
      return fail("unknown keyword");
    }
    if (!c.AtEnd()) return fail("unexpected text at the end");
  }
  if (!haveSize) {
    number = 0;
    return fail("no DIALOG line");
  }
  *out = t;
  return true;
}
