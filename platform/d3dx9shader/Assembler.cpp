/*
 * Translates version 1.x vertex and pixel shader assembly text into Direct3D shader tokens in two
 * passes. The preprocessor removes comments, obeys # directives and expands macros, giving a list
 * of numbered lines. The assembler then requires a version line, which fixes the rules for the
 * lines after it, and turns each further line into tokens through a small cursor class. Both
 * passes append their messages to one shared error string and mostly carry on after a bad line, so
 * one run can report several mistakes. The token vector is filled only on full success and is left
 * empty otherwise.
 */
#include "Assembler.h"

#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "ShaderTokens.h"

namespace qmsh {
namespace {

// The cast matters because std::tolower is undefined for negative values, which a plain char can
// hold. Instruction, register and modifier names pass through here and so ignore case, while macro
// names do not and stay case-sensitive.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One source line after preprocessing; columns refer to the original line as
// long as no macro was expanded before the position.
struct Line {
  // The number has to travel with the text, since directives and inactive lines are dropped from
  // the list and an index into it would not match the source.
  int number = 0;
  std::string text;
};

// Keeps the macro table and the stack of open conditionals while it walks the source once from top
// to bottom. A #define therefore affects only the lines below it.
class Preprocessor {
 public:
  Preprocessor(const std::vector<AsmMacro>& macros, std::string name, std::string* errors)
      : name_(std::move(name)), errors_(errors) {
    // Macros from the caller go into the same table as #define, so the source can test, redefine
    // or #undef them. If a name occurs twice in the list, the later value wins.
    for (const AsmMacro& m : macros) defines_[m.name] = m.value;
  }

  bool Run(const char* src, size_t len, std::vector<Line>* out) {
    // Block comments are removed first, keeping line breaks so lines still count.
    std::string text(src, len);
    std::string clean;
    clean.reserve(text.size());
    bool inBlock = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (inBlock) {
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') {
          inBlock = false;
          // Two spaces replace the two delimiter characters, and comment text is blanked one for
          // one, so columns after a comment on the same line stay correct.
          clean += "  ";
          ++i;
        } else {
          clean += text[i] == '\n' ? '\n' : ' ';
        }
        continue;
      }
      if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
        inBlock = true;
        clean += "  ";
        ++i;
        continue;
      }
      clean += text[i];
    }
    bool ok = true;
    int number = 0;
    size_t pos = 0;
    while (pos <= clean.size()) {
      size_t end = clean.find('\n', pos);
      if (end == std::string::npos) end = clean.size();
      std::string line = clean.substr(pos, end - pos);
      ++number;
      pos = end + 1;
      // The scanning code later skips only ' ', so other blanks in the source must become spaces
      // here. NUL is replaced too, because LineParser::Peek returns '\0' to mean the end of the
      // line.
      for (char& c : line)
        if (c == '\r' || c == '\t' || c == '\0') c = ' ';
      // Runs before the directive test, so "#define N 4 ; count" stores just "4".
      line = StripComment(line);
      size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos && line[first] == '#') {
        // Directive stands on the left of && so that it still runs after an earlier failure;
        // swapping the operands would stop the conditional stack from being updated.
        ok = Directive(line.substr(first + 1), number, int(first) + 1) && ok;
        continue;
      }
      if (!Active()) continue;
      out->push_back({number, Expand(line)});
    }
    // Anything left on the stack is an #ifdef or #ifndef without its #endif. It is reported at the
    // last line number reached.
    if (!conditions_.empty()) {
      Error(number, 1, "unexpected end of file in conditional block");
      ok = false;
    }
    return ok;
  }

 private:
  static std::string StripComment(const std::string& line) {
    size_t semi = line.find(';');
    size_t slashes = line.find("//");
    // npos is the largest size_t, so std::min picks the marker that is present, or the earlier of
    // two, and yields npos only when both are missing.
    size_t cut = std::min(semi, slashes);
    return cut == std::string::npos ? line : line.substr(0, cut);
  }

  // A line counts only if every enclosing conditional is true, so a true #ifdef nested in a false
  // one stays inactive.
  bool Active() const {
    for (bool b : conditions_)
      if (!b) return false;
    return true;
  }

  void Error(int line, int col, const std::string& text) {
    *errors_ += name_ + "(" + std::to_string(line) + "," + std::to_string(col) + "): error X5000: " + text + "\n";
  }

  // Handles the text after '#', and returns false only after reporting an error. A lone '#' is
  // accepted and ignored. The conditional directives come before the Active() test because nesting
  // must be tracked inside skipped regions too; otherwise an inner #endif there would close the
  // outer block.
  bool Directive(const std::string& rest, int line, int col) {
    size_t i = rest.find_first_not_of(' ');
    if (i == std::string::npos) return true;
    size_t j = i;
    while (j < rest.size() && IsIdentChar(rest[j])) ++j;
    std::string word = rest.substr(i, j - i);
    std::string args = rest.substr(j);
    // Reads the first identifier of the arguments and, if asked, hands back the text behind it. It
    // fails when the arguments are blank or start with something like a digit, and then leaves
    // both outputs alone.
    auto firstIdent = [&](std::string* ident, std::string* tail) {
      size_t a = args.find_first_not_of(' ');
      if (a == std::string::npos || !IsIdentStart(args[a])) return false;
      size_t b = a;
      while (b < args.size() && IsIdentChar(args[b])) ++b;
      *ident = args.substr(a, b - a);
      if (tail) *tail = args.substr(b);
      return true;
    };
    std::string ident, tail;
    if (word == "ifdef" || word == "ifndef") {
      if (!firstIdent(&ident, nullptr)) {
        Error(line, col, "#" + word + " needs a name");
        return false;
      }
      bool defined = defines_.count(ident) != 0;
      conditions_.push_back(word == "ifdef" ? defined : !defined);
      return true;
    }
    if (word == "else") {
      if (conditions_.empty()) {
        Error(line, col, "#else without #if");
        return false;
      }
      // Flips only the innermost condition. If an outer block is false, Active() still returns
      // false whatever this entry becomes.
      conditions_.back() = !conditions_.back();
      return true;
    }
    if (word == "endif") {
      if (conditions_.empty()) {
        Error(line, col, "#endif without #if");
        return false;
      }
      conditions_.pop_back();
      return true;
    }
    // From here on directives in skipped regions have no effect, and unknown ones there raise no
    // error.
    if (!Active()) return true;
    if (word == "define") {
      if (!firstIdent(&ident, &tail)) {
        Error(line, col, "#define needs a name");
        return false;
      }
      size_t a = tail.find_first_not_of(' ');
      size_t b = tail.find_last_not_of(' ');
      // The value is trimmed at both ends. A name without a value is stored as an empty string, so
      // it satisfies #ifdef and disappears where it is used.
      defines_[ident] = a == std::string::npos ? "" : tail.substr(a, b - a + 1);
      return true;
    }
    if (word == "undef") {
      if (firstIdent(&ident, nullptr)) defines_.erase(ident);
      return true;
    }
    Error(line, col, "unsupported preprocessor directive #" + word);
    return false;
  }

  // Object-like macros, expanded repeatedly (bounded, so a self-reference ends).
  std::string Expand(const std::string& line) {
    if (defines_.empty()) return line;
    std::string cur = line;
    // Each round rescans the whole result, which lets macros refer to other macros. With A defined
    // as B and B as c0, round one gives B, round two gives c0, and round three changes nothing and
    // leaves the loop.
    for (int round = 0; round < 16; ++round) {
      std::string next;
      bool changed = false;
      for (size_t i = 0; i < cur.size();) {
        // Replacement works on whole identifiers only. In "1abc" the 'a' follows an identifier
        // character, so abc is not looked up, and "r0_bx2" is one identifier that a macro named r0
        // does not touch.
        if (IsIdentStart(cur[i]) && (i == 0 || !IsIdentChar(cur[i - 1]))) {
          size_t j = i;
          while (j < cur.size() && IsIdentChar(cur[j])) ++j;
          std::string id = cur.substr(i, j - i);
          auto it = defines_.find(id);
          if (it != defines_.end()) {
            next += it->second;
            changed = true;
          } else {
            next += id;
          }
          i = j;
        } else {
          next += cur[i++];
        }
      }
      cur = std::move(next);
      if (!changed) break;
    }
    return cur;
  }

  std::string name_;
  std::string* errors_;
  std::map<std::string, std::string> defines_;
  std::vector<bool> conditions_;
};

// The operand counts drive the parsing: Instruction reads one destination if dsts is nonzero, then
// exactly srcs sources, each after a comma.
struct OpInfo {
  uint32_t opcode;
  int dsts;
  int srcs;
};

// An entry matches only if its version mask contains the bit for the current shader version. A
// name that exists only in other versions is thus reported as unknown, and the same name can have
// separate entries for different versions. The first match wins.
std::optional<OpInfo> FindOp(const std::string& name, bool pixel, int minor) {
  const uint8_t bit = VersionBit(pixel, minor);
  for (const OpEntry& e : kOpTable)
    if ((e.versions & bit) && name == e.name) return OpInfo{e.opcode, e.dsts, e.srcs};
  return std::nullopt;
}

struct Reg {
  uint32_t type = 0;
  uint32_t num = 0;
  bool relative = false;
};

// A cursor over one preprocessed line. Most reading methods skip spaces first, so blanks between
// tokens carry no meaning. It keeps references to the text and the name, so both must outlive it.
class LineParser {
 public:
  LineParser(const std::string& text, int line, const std::string& name, std::string* errors)
      : s_(text), line_(line), name_(name), errors_(errors) {}

  void SkipSpace() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  bool AtEnd() {
    SkipSpace();
    return p_ >= s_.size();
  }
  // Columns are 1-based and point at the next token rather than at the blanks before it. Callers
  // save the value before reading a token, so that a later error can point at its start.
  int Col() {
    SkipSpace();
    return int(p_) + 1;
  }
  // Pos and Seek let a caller back out of a trial read, as Src does for "1 -" and ParseReg for a
  // register suffix.
  size_t Pos() const { return p_; }
  void Seek(size_t p) { p_ = p; }
  char Peek() {
    SkipSpace();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  bool Accept(char c) {
    if (Peek() == c) {
      ++p_;
      return true;
    }
    return false;
  }
  // Accepts dots, unlike Ident, so that "vs.1.1" is read as one word. Ident has to stop at a dot
  // to separate a register from its swizzle or write mask.
  std::string Word() {
    SkipSpace();
    size_t b = p_;
    while (p_ < s_.size() && (IsIdentChar(s_[p_]) || s_[p_] == '.')) ++p_;
    return s_.substr(b, p_ - b);
  }
  std::string Ident() {
    SkipSpace();
    size_t b = p_;
    while (p_ < s_.size() && IsIdentChar(s_[p_])) ++p_;
    return s_.substr(b, p_ - b);
  }
  // strtof does the parsing, including a sign, and cannot run past the line because c_str() ends
  // in NUL. If no number is found, the position moves past blanks only and *out is left unchanged.
  bool Number(float* out) {
    SkipSpace();
    const char* start = s_.c_str() + p_;
    char* end = nullptr;
    float v = std::strtof(start, &end);
    if (end == start) return false;
    p_ += size_t(end - start);
    // Accept the C suffix "f".
    if (p_ < s_.size() && (s_[p_] == 'f' || s_[p_] == 'F')) ++p_;
    *out = v;
    return true;
  }
  // Returns false so that callers can report and fail in one statement. A col of 0 is free to mean
  // "the current position" because real columns start at 1.
  bool Error(const std::string& text, int col = 0) {
    *errors_ += name_ + "(" + std::to_string(line_) + "," + std::to_string(col ? col : Col()) +
                "): error X5000: " + text + "\n";
    return false;
  }

 private:
  const std::string& s_;
  size_t p_ = 0;
  int line_;
  const std::string& name_;
  std::string* errors_;
};

// Holds the version set by the first non-blank line, and nearly every later check reads pixel_ and
// minor_. None of this state is reset, so one object serves for one shader.
class Assembler {
 public:
  Assembler(std::string name, std::string* errors) : name_(std::move(name)), errors_(errors) {}

  bool Run(const std::vector<Line>& lines, std::vector<uint32_t>* tokens) {
    bool ok = true;
    out_ = tokens;
    for (const Line& l : lines) {
      LineParser lp(l.text, l.number, name_, errors_);
      if (lp.AtEnd()) continue;
      if (!haveVersion_) {
        ok = Version(lp) && ok;
        // Without a version, neither the instruction table nor the register limits can be applied,
        // so the run stops here. Errors in later lines do not stop it.
        if (!haveVersion_) return false;
        continue;
      }
      ok = Instruction(lp) && ok;
    }
    if (!haveVersion_) {
      *errors_ += name_ + "(1,1): error X5000: shader version expected (vs.1.1, ps.1.4, ...)\n";
      return false;
    }
    out_->push_back(kEndToken);
    return ok;
  }

 private:
  // Takes exactly six characters with the same separator twice, so "ps.1.4" and "ps_1_4" pass but
  // "ps.1_4" does not. Vertex shaders may be 1.0 or 1.1, pixel shaders 1.0 to 1.4. haveVersion_ is
  // set only after all checks, and Run depends on that.
  bool Version(LineParser& lp) {
    int col = lp.Col();
    std::string w = Lower(lp.Word());
    if (w.size() == 6 && (w[2] == '.' || w[2] == '_') && w[4] == w[2] && (w.rfind("vs", 0) == 0 || w.rfind("ps", 0) == 0) &&
        std::isdigit(static_cast<unsigned char>(w[3])) && std::isdigit(static_cast<unsigned char>(w[5]))) {
      pixel_ = w[0] == 'p';
      major_ = w[3] - '0';
      minor_ = w[5] - '0';
      bool supported = major_ == 1 && (pixel_ ? minor_ <= 4 : minor_ <= 1);
      if (!supported) return lp.Error("unsupported shader version " + w, col);
      if (!lp.AtEnd()) return lp.Error("unexpected text after the version", lp.Col());
      haveVersion_ = true;
      out_->push_back(VersionToken(pixel_, major_, minor_));
      return true;
    }
    return lp.Error("shader version expected (vs.1.1, ps.1.4, ...), found '" + w + "'", col);
  }

  // Parses one line completely before it appends anything, so a line that fails adds no tokens.
  // dcl_ and def branch off early because their operands do not follow the table-driven pattern.
  bool Instruction(LineParser& lp) {
    int col = lp.Col();
    bool coissue = lp.Accept('+');
    int opCol = lp.Col();
    std::string word = Lower(lp.Ident());
    if (word.empty()) return lp.Error("instruction expected", col);
    // Must come before the split at '_', which would otherwise treat the usage in "dcl_position"
    // as an instruction modifier.
    if (word.rfind("dcl_", 0) == 0) return Dcl(lp, word.substr(4), opCol);
    if (word == "dcl") return lp.Error("dcl needs a usage (dcl_position, dcl_texcoord0, ...)", opCol);
    // Split the instruction modifiers off the name.
    std::vector<std::string> parts;
    // The loop runs one step past the end so that the last part is stored as well. "mul_x2_sat"
    // gives mul, x2 and sat.
    size_t b = 0;
    for (size_t i = 0; i <= word.size(); ++i) {
      if (i == word.size() || word[i] == '_') {
        parts.push_back(word.substr(b, i - b));
        b = i + 1;
      }
    }
    std::string opName = parts[0];
    if (opName == "def") return Def(lp, opCol);
    auto op = FindOp(opName, pixel_, minor_);
    if (!op) return lp.Error("unknown instruction '" + opName + "' for this shader version", opCol);
    if (op->opcode == OP_PHASE) {
      if (phaseSeen_) return lp.Error("phase used twice", opCol);
      phaseSeen_ = true;
    }
    uint32_t dstMods = 0;
    // The shift is a power of two in a four-bit two's complement field: x2, x4 and x8 are 1, 2 and
    // 3, while d2, d4 and d8 are -1, -2 and -3, written as 15, 14 and 13. If several are given,
    // the last one wins.
    uint32_t shift = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& m = parts[i];
      if (m == "sat") dstMods |= kDstModSaturate;
      else if (m == "pp") dstMods |= kDstModPartialPrecision;
      else if (pixel_ && m == "x2") shift = 1;
      else if (pixel_ && m == "x4") shift = 2;
      else if (pixel_ && minor_ == 4 && m == "x8") shift = 3;
      else if (pixel_ && m == "d2") shift = 15;
      else if (pixel_ && minor_ == 4 && m == "d4") shift = 14;
      else if (pixel_ && minor_ == 4 && m == "d8") shift = 13;
      else return lp.Error("unknown instruction modifier '_" + m + "'", opCol);
    }
    if (!pixel_ && dstMods & kDstModSaturate) return lp.Error("_sat is not available in vertex shaders", opCol);
    if (coissue && !pixel_) return lp.Error("co-issue '+' is only available in pixel shaders", col);
    // Co-issue is a flag in the instruction token itself, whereas _sat, _pp and the shift go into
    // the destination token.
    uint32_t instr = op->opcode | (coissue ? kCoissueBit : 0u);
    std::vector<uint32_t> params;
    if (op->dsts) {
      uint32_t d;
      if (!Dst(lp, op->opcode, &d)) return false;
      d |= dstMods | (shift << kShiftShift);
      params.push_back(d);
    }
    for (int i = 0; i < op->srcs; ++i) {
      if (!lp.Accept(',')) return lp.Error("',' expected: " + opName + " takes " + std::to_string(op->srcs) + " source operand(s)");
      uint32_t s = 0;
      if (!Src(lp, &s)) return false;
      params.push_back(s);
    }
    if (!lp.AtEnd()) return lp.Error("unexpected text after the operands");
    out_->push_back(instr);
    out_->insert(out_->end(), params.begin(), params.end());
    return true;
  }

  // Emits three tokens: the opcode, the usage with its index, and the register.
  bool Dcl(LineParser& lp, const std::string& usageText, int col) {
    if (pixel_) return lp.Error("dcl is not available in pixel shader 1.x", col);
    static const std::pair<const char*, uint32_t> names[] = {
        {"position", USAGE_POSITION}, {"blendweight", USAGE_BLENDWEIGHT}, {"blendindices", USAGE_BLENDINDICES},
        {"normal", USAGE_NORMAL},     {"psize", USAGE_PSIZE},             {"texcoord", USAGE_TEXCOORD},
        {"tangent", USAGE_TANGENT},   {"binormal", USAGE_BINORMAL},       {"tessfactor", USAGE_TESSFACTOR},
        {"positiont", USAGE_POSITIONT}, {"color", USAGE_COLOR},           {"fog", USAGE_FOG},
        {"depth", USAGE_DEPTH},       {"sample", USAGE_SAMPLE},
    };
    // Walks back over trailing digits to split name and index. "texcoord3" becomes "texcoord" and
    // 3, and "position" has no digits and gets index 0.
    size_t digits = usageText.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(usageText[digits - 1]))) --digits;
    std::string base = usageText.substr(0, digits);
    uint32_t index = digits < usageText.size() ? uint32_t(std::atoi(usageText.c_str() + digits)) : 0;
    bool found = false;
    uint32_t usage = 0;
    for (const auto& n : names) {
      if (base == n.first) {
        usage = n.second;
        found = true;
      }
    }
    if (!found) return lp.Error("unknown dcl usage '" + usageText + "'", col);
    if (index > 15) return lp.Error("usage index out of range", col);
    uint32_t d;
    int regCol = lp.Col();
    if (!Dst(lp, OP_DCL, &d)) return false;
    if (RegTypeOf(d) != REG_INPUT) return lp.Error("dcl declares input registers v#", regCol);
    if (!lp.AtEnd()) return lp.Error("unexpected text after the operands");
    out_->push_back(OP_DCL);
    out_->push_back(DclToken(usage, index));
    out_->push_back(d);
    return true;
  }

  // Emits the opcode, the register and four raw values, six tokens in all.
  bool Def(LineParser& lp, int) {
    uint32_t d;
    int regCol = lp.Col();
    if (!Dst(lp, OP_DEF, &d)) return false;
    if (RegTypeOf(d) != REG_CONST) return lp.Error("def defines constant registers c#", regCol);
    // Dst sets all four mask bits when no mask is written, so this rejects partial masks, while a
    // full ".xyzw" still passes.
    if ((d & kWriteMaskAll) != kWriteMaskAll) return lp.Error("def takes no write mask", regCol);
    float v[4];
    for (float& f : v) {
      if (!lp.Accept(',')) return lp.Error("',' expected: def takes four values");
      if (!lp.Number(&f)) return lp.Error("number expected");
    }
    if (!lp.AtEnd()) return lp.Error("unexpected text after the operands");
    out_->push_back(OP_DEF);
    out_->push_back(d);
    for (float f : v) {
      // The bit pattern of the float is stored, not a converted integer: 1.0 becomes 0x3F800000.
      const uint32_t bits = std::bit_cast<uint32_t>(f);
      out_->push_back(bits);
    }
    return true;
  }

  // Register name: r0, v1, c[a0.x + 3], oPos, oT2, t0, a0 ...
  bool ParseReg(LineParser& lp, Reg* reg, bool source) {
    int col = lp.Col();
    lp.SkipSpace();
    size_t start = lp.Pos();
    std::string id = Lower(lp.Ident());
    if (id.empty()) return lp.Error("register expected", col);
    // "r0_bx2": the source modifier is read after the register.
    size_t us = id.find('_');
    if (us != std::string::npos && us > 0) {
      id = id.substr(0, us);
      lp.Seek(start + us);
    }
    // Requires nothing but digits from the prefix to the end, so a bare "r" and "r1x" both fail
    // and end up as unknown registers.
    auto numberAfter = [&](size_t prefix, uint32_t* n) {
      if (id.size() <= prefix) return false;
      for (size_t i = prefix; i < id.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[i]))) return false;
      *n = uint32_t(std::atoi(id.c_str() + prefix));
      return true;
    };
    uint32_t n = 0;
    // One past the highest register number allowed. It is 2 for r# in ps.1.1, so r2 is refused
    // there, but 6 in ps.1.4, where r2 is fine.
    uint32_t limit = 0;
    if (id == "c" && source && lp.Peek() == '[') {
      if (pixel_) return lp.Error("relative addressing is not available in pixel shaders", col);
      return Relative(lp, reg);
    }
    if (id == "opos") { *reg = {REG_RASTOUT, RAST_POSITION}; return true; }
    if (id == "ofog") { *reg = {REG_RASTOUT, RAST_FOG}; return true; }
    if (id == "opts") { *reg = {REG_RASTOUT, RAST_POINTSIZE}; return true; }
    char k = id[0];
    if (id.rfind("od", 0) == 0 && numberAfter(2, &n)) { reg->type = REG_ATTROUT; limit = 2; }
    else if (id.rfind("ot", 0) == 0 && numberAfter(2, &n)) { reg->type = REG_TEXCRDOUT; limit = 8; }
    else if (k == 'r' && numberAfter(1, &n)) { reg->type = REG_TEMP; limit = pixel_ ? (minor_ == 4 ? 6 : 2) : 12; }
    else if (k == 'v' && numberAfter(1, &n)) { reg->type = REG_INPUT; limit = pixel_ ? 2 : 16; }
    else if (k == 'c' && numberAfter(1, &n)) { reg->type = REG_CONST; limit = pixel_ ? 8 : 256; }
    else if (k == 't' && pixel_ && numberAfter(1, &n)) { reg->type = REG_TEXTURE; limit = minor_ == 4 ? 6 : 4; }
    else if (k == 'a' && !pixel_ && numberAfter(1, &n)) { reg->type = REG_ADDR; limit = 1; }
    else return lp.Error("unknown register '" + id + "'", col);
    bool outReg = reg->type == REG_ATTROUT || reg->type == REG_TEXCRDOUT;
    if (pixel_ && outReg) return lp.Error("unknown register '" + id + "'", col);
    if (n >= limit) return lp.Error("register '" + id + "' out of range for this shader version", col);
    reg->num = n;
    return true;
  }

  // Adds up the terms between the brackets. In c[a0.x + 5 - 3] the offset becomes 5 and then 2,
  // with relative set; c[5] gives a plain c5.
  bool Relative(LineParser& lp, Reg* reg) {
    lp.Accept('[');
    int offset = 0;
    bool haveAddr = false;
    bool negNext = false;
    while (true) {
      int col = lp.Col();
      char c = lp.Peek();
      if (std::isdigit(static_cast<unsigned char>(c))) {
        // Checked before the cast: a huge number would not fit an int.
        float f = 0;
        if (!lp.Number(&f) || !(f <= 255)) return lp.Error("constant offset out of range", col);
        offset += negNext ? -int(f) : int(f);
      } else if (c == 'a' || c == 'A') {
        std::string id = Lower(lp.Ident());
        // The address register can only be added: a minus sign before it is an error, as there is
        // no way to encode its negation here.
        if (id != "a0" || negNext) return lp.Error("a0.x expected in relative address", col);
        if (!lp.Accept('.') || Lower(lp.Ident()) != "x") return lp.Error("relative addressing uses a0.x", col);
        haveAddr = true;
      } else {
        return lp.Error("bad relative address", col);
      }
      negNext = false;
      if (lp.Accept(']')) break;
      if (lp.Accept('+')) continue;
      if (lp.Accept('-')) {
        negNext = true;
        continue;
      }
      return lp.Error("']' expected");
    }
    // Only the final sum is checked, so c[3 - 5 + 4] is valid although the running sum drops below
    // zero.
    if (offset < 0 || offset > 255) return lp.Error("constant offset out of range");
    reg->type = REG_CONST;
    reg->num = uint32_t(offset);
    reg->relative = haveAddr;
    return true;
  }

  // The xyzw and rgba names are equivalent, and -1 marks any other character.
  static int ComponentOf(char c) {
    switch (c) {
      case 'x': case 'r': return 0;
      case 'y': case 'g': return 1;
      case 'z': case 'b': return 2;
      case 'w': case 'a': return 3;
      default: return -1;
    }
  }

  // Parses a register and an optional write mask into one token. The opcode is passed in because
  // it decides which registers may be written: constants only by def, inputs only by dcl, and
  // further limits for pixel shaders.
  bool Dst(LineParser& lp, uint32_t opcode, uint32_t* token) {
    Reg reg;
    int col = lp.Col();
    if (!ParseReg(lp, &reg, false)) return false;
    if (reg.type == REG_CONST && opcode != OP_DEF) return lp.Error("constant registers cannot be written", col);
    if (reg.type == REG_INPUT && opcode != OP_DCL) return lp.Error("input registers cannot be written", col);
    if (pixel_) {
      // The range test relies on the opcodes from OP_TEXCOORD to OP_TEXM3x3VSPEC being numbered
      // consecutively; the others are listed one by one.
      bool texOp = (opcode >= OP_TEXCOORD && opcode <= OP_TEXM3x3VSPEC) || opcode == OP_TEXREG2RGB ||
                   opcode == OP_TEXDP3TEX || opcode == OP_TEXM3x2DEPTH || opcode == OP_TEXDP3 || opcode == OP_TEXM3x3;
      if (minor_ < 4 && texOp && reg.type != REG_TEXTURE)
        return lp.Error("texture instructions write texture registers t#", col);
      if (minor_ == 4 && reg.type == REG_TEXTURE && opcode != OP_TEXKILL)
        return lp.Error("texture registers are read-only in pixel shader 1.4", col);
      if (minor_ == 4 && opcode == OP_TEXDEPTH && !(reg.type == REG_TEMP && reg.num == 5))
        return lp.Error("texdepth writes r5", col);
    }
    uint32_t mask = 0xF;
    if (lp.Peek() == '.') {
      lp.Accept('.');
      int mcol = lp.Col();
      std::string m = Lower(lp.Ident());
      mask = 0;
      // Starting at -1 and demanding a rising order rejects both repeated and swapped components.
      // ".xz" gives bits 0 and 2, so mask 5, while ".zx" and ".xx" are errors.
      int last = -1;
      for (char c : m) {
        int comp = ComponentOf(c);
        if (comp < 0 || comp <= last) return lp.Error("bad write mask '." + m + "'", mcol);
        last = comp;
        mask |= 1u << comp;
      }
      if (!mask) return lp.Error("write mask expected", mcol);
      if (pixel_ && minor_ < 4 && mask != 0xF && mask != 0x7 && mask != 0x8)
        return lp.Error("pixel shader 1.0-1.3 write masks are .rgb, .a or .rgba", mcol);
    }
    *token = kParamBit | RegTypeBits(reg.type) | reg.num | (mask << kWriteMaskShift);
    return true;
  }

  // Reads the prefixes '-' and "1 -", then the register, and leaves the suffixes to FinishSrc.
  bool Src(LineParser& lp, uint32_t* token) {
    int col = lp.Col();
    bool neg = false;
    bool comp = false;
    if (lp.Accept('-')) neg = true;
    // "1 - reg" (complement).
    size_t save = lp.Pos();
    if (lp.Peek() == '1') {
      float one;
      if (lp.Number(&one) && one == 1.0f && lp.Accept('-')) {
        comp = true;
      } else {
        // A 1 that does not begin "1 -" is given back, so ParseReg sees it and reports the error.
        lp.Seek(save);
      }
    }
    Reg reg;
    if (!ParseReg(lp, &reg, true)) return false;
    if (reg.type == REG_RASTOUT || reg.type == REG_ATTROUT || reg.type == REG_TEXCRDOUT)
      return lp.Error("output registers cannot be read", col);
    // Direct3D 9 uses the same type number for address and texture registers, so without the
    // !pixel_ test t# sources would be refused as well.
    if (reg.type == REG_ADDR && !pixel_) return lp.Error("a0 can only be used for relative addressing", col);
    // Register-name suffixes such as _bx2 are read with the identifier; split them.
    uint32_t mod = SRCMOD_NONE;
    std::string suffix;
    // Two bits per component, lowest first. x, y, z, w are 0, 1, 2, 3, so the unswizzled order is
    // 0 + 4 + 32 + 192 = 0xE4.
    uint32_t swizzle = 0xE4;
    // Picks the modifier code, using the negated variant of bias, bx2 and x2 when a minus sign
    // came first. It needs neg to be final, so it must run after the prefix is read.
    auto readModifier = [&](const std::string& m, int mcol) {
      if (m == "bias") mod = neg ? SRCMOD_BIASNEG : SRCMOD_BIAS;
      else if (m == "bx2") mod = neg ? SRCMOD_SIGNNEG : SRCMOD_SIGN;
      else if (m == "x2" && pixel_ && minor_ == 4) mod = neg ? SRCMOD_X2NEG : SRCMOD_X2;
      else if ((m == "dz" || m == "db") && pixel_ && minor_ == 4) mod = SRCMOD_DZ;
      else if ((m == "dw" || m == "da") && pixel_ && minor_ == 4) mod = SRCMOD_DW;
      else return lp.Error("unknown source modifier '_" + m + "'", mcol);
      return true;
    };
    (void)suffix;
    return FinishSrc(lp, reg, neg, comp, &mod, &swizzle, readModifier, col, token);
  }

  template <typename ModFn>
  bool FinishSrc(LineParser& lp, const Reg& reg, bool neg, bool comp, uint32_t* mod, uint32_t* swizzle,
                 ModFn readModifier, int col, uint32_t* token) {
    (void)col;
    // The register identifier may have swallowed "_bx2" etc. Those appear
    // directly after the number; ParseReg rejected them, so they come as "_"
    // only when written after the swizzle. Handle both orders here.
    bool haveMod = false;
    bool haveSwizzle = false;
    // Two rounds allow one modifier and one swizzle in either order, as in "r0_bx2.a" and
    // "r0.a_bx2". Anything beyond that stays unread and fails the caller's check for a comma or
    // the end of the line.
    for (int round = 0; round < 2; ++round) {
      char c = lp.Peek();
      if (c == '_' && !haveMod) {
        int mcol = lp.Col();
        std::string m = Lower(lp.Ident()).substr(1);
        if (!readModifier(m, mcol)) return false;
        haveMod = true;
      } else if (c == '.' && !haveSwizzle) {
        lp.Accept('.');
        int scol = lp.Col();
        std::string s = Lower(lp.Ident());
        // A modifier written after the swizzle without a separator, e.g. ".a_bias".
        size_t us = s.find('_');
        std::string tail;
        if (us != std::string::npos) {
          tail = s.substr(us + 1);
          s = s.substr(0, us);
        }
        if (s.empty() || s.size() > 4) return lp.Error("bad swizzle '." + s + "'", scol);
        int comps[4];
        // A short swizzle repeats its last letter. ".a" gives 3, 3, 3, 3, which is 0xFF, and ".xy"
        // gives 0, 1, 1, 1, which is 0x54.
        for (size_t i = 0; i < 4; ++i) {
          int cidx = ComponentOf(s[std::min(i, s.size() - 1)]);
          if (cidx < 0) return lp.Error("bad swizzle '." + s + "'", scol);
          comps[i] = cidx;
        }
        *swizzle = uint32_t(comps[0] | (comps[1] << 2) | (comps[2] << 4) | (comps[3] << 6));
        haveSwizzle = true;
        if (!tail.empty()) {
          // A false result from readModifier has already been reported, so only the case of two
          // modifiers adds a message here.
          if (haveMod || !readModifier(tail, scol)) return haveMod ? lp.Error("two source modifiers", scol) : false;
          haveMod = true;
        }
      }
    }
    // The token has a single modifier field, so a complement cannot be joined with a minus sign or
    // a suffix. A minus sign on its own becomes SRCMOD_NEG; together with a suffix it was already
    // handled in readModifier.
    if (comp) {
      if (neg || haveMod) return lp.Error("'1 -' cannot be combined with other source modifiers", col);
      *mod = SRCMOD_COMP;
    } else if (neg && !haveMod) {
      *mod = SRCMOD_NEG;
    }
    *token = kParamBit | RegTypeBits(reg.type) | reg.num | (reg.relative ? kRelativeBit : 0u) |
             (*swizzle << kSwizzleShift) | (*mod << kSrcModShift);
    return true;
  }

  std::string name_;
  std::string* errors_;
  std::vector<uint32_t>* out_ = nullptr;
  bool haveVersion_ = false;
  bool pixel_ = false;
  int major_ = 0;
  int minor_ = 0;
  bool phaseSeen_ = false;
};

}  // namespace

// Returns true only if both passes succeed. New messages are appended to errors, which is not
// cleared first, while tokens is emptied at the start.
bool Assemble(const char* source, size_t length, const std::vector<AsmMacro>& macros,
              const std::string& name, std::vector<uint32_t>* tokens, std::string* errors) {
  tokens->clear();
  std::vector<Line> lines;
  Preprocessor pre(macros, name, errors);
  if (!source) source = "";
  bool ok = pre.Run(source, length, &lines);
  Assembler as(name, errors);
  // The assembler runs even after preprocessing errors, so that its messages are collected too;
  // the final && keeps the earlier failure.
  ok = as.Run(lines, tokens) && ok;
  // Lines that parsed correctly have already added tokens by now, so the incomplete stream must be
  // dropped.
  if (!ok) tokens->clear();
  return ok;
}

}  // namespace qmsh
