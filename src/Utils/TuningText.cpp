// The text form of the tuning tree: one line per parameter, parsed alone.
#include <cmath>
#include <cstring>

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>

#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include <windows.h>

namespace {

namespace sp = boost::spirit::classic;
using Loader = TuningControl::CStructLoader;

// Compares bytes directly instead of calling std::isspace, which must not be given a negative
// char.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// END: the end of the line (blanks may stand before it); anything else is
// reported and then matched as nothing, so the parameter before it still loads.
struct EndCheck {
  typedef sp::nil_t result_t;
  Loader* loader;
  const char* lineStart;
  template <typename ScannerT>
  std::ptrdiff_t operator()(ScannerT const& scan, result_t&) const {
    // at_end() skips blanks before it looks, so scan.first then stands on the first unread
    // character. Stepping back over those blanks finds where the accepted text stopped: in "a 1
    // xyz" the scan stands at offset 4, goes back to 3 and reports column 4.
    if (scan.at_end()) return 0;
    const char* p = scan.first;
    while (p > lineStart && IsBlank(p[-1])) --p;
    loader->OnEndError(static_cast<size_t>(p - lineStart) + 1);
    // A length of 0 is a match; -1 would be a failure and would keep OnCommit from running.
    return 0;
  }
};

}  // namespace

// Spirit runs actions while it is still matching, so a line that fails halfway leaves collected
// data behind; ParseLine calls this before each parse to drop it.
void TuningControl::CStructLoader::Reset() {
  m_Info = CLeafInfo();
  m_Numbers.clear();
  m_Segments.clear();
}

// Mode 1 ignores the "#" and loads an ordinary parameter. Otherwise the flag is set, and OnCommit
// drops the parameter in mode 0 but assigns it, flag included, in a mode such as 2.
void TuningControl::CStructLoader::OnUnusedMark() {
  if (m_Mode != 1) m_Info.unused = true;
}

// For a scalar the last number wins: "a 1;2;3" logs twice and leaves only 3. The "[]" mark belongs
// to the name, which the grammar reads before the values, so the vector flag is settled by now.
void TuningControl::CStructLoader::OnNumber(double number) {
  if (!m_Numbers.empty() && !m_Info.vector) {
    LogPrintf(g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
    m_Numbers.clear();
  }
  m_Numbers.push_back(static_cast<float>(number));
}

void TuningControl::CStructLoader::OnStep(double number) {
  // Zero and negative steps end here too, because their logarithm is infinite or not a number and
  // could not be cast to int.
  if (number < 1e-10) {
    m_Info.stepExponent = 0;
    return;
  }
  // Steps are saved as floats, so 0.1 comes back as 0.1000000015: a logarithm
  // that close to a whole number is that number, or saving would turn -1 into 0.
  double exponent = std::log10(number);
  double nearest = std::round(exponent);
  if (std::fabs(exponent - nearest) < 1e-6) exponent = nearest;
  m_Info.stepExponent = static_cast<int>(std::trunc(exponent));
}

void TuningControl::CStructLoader::OnMinimum(double number) {
  m_Info.minimum = static_cast<float>(number);
  m_Info.hasMinimum = true;
}

void TuningControl::CStructLoader::OnMaximum(double number) {
  m_Info.maximum = static_cast<float>(number);
  m_Info.hasMaximum = true;
}

void TuningControl::CStructLoader::OnKind(const std::string& word) {
  if (word == "bool") {
    m_Info.kind = kBooleanValue;
  } else if (word == "int") {
    m_Info.kind = kIntegerValue;
  } else if (word == "float") {
    m_Info.kind = kFloatValue;
  } else {
    LogPrintf(g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str());
    m_Info.kind = kFloatValue;
  }
}

void TuningControl::CStructLoader::OnCommit() {
  if (!(m_Mode == 0 && m_Info.unused) && !m_Segments.empty()) {
    CNodeFinder finder(m_pRoot);
    bool existed = false;
    CLeaf* leaf = finder.FindOrCreateLeaf(m_Segments, m_Info.vector, &existed);
    // A repeated name is only logged; the assignment below still runs, so the later line's data is
    // assigned last.
    if (existed) {
      std::string name;
      for (size_t i = 0; i < m_Segments.size(); ++i) name += (i ? "." : "") + m_Segments[i];
      LogPrintf(g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n", name.c_str());
    }
    leaf->Assign(m_Info, m_Numbers);
  }
  m_Info = CLeafInfo();
  m_Numbers.clear();
  m_Segments.clear();
}

// Parameters and branch marks share the name rule, so segments and the vector flag must start
// empty before it collects this name.
void TuningControl::CStructLoader::OnBranchMarkStart() {
  m_Segments.clear();
  m_Info.vector = false;
}

// With "[]" the path is looked up as a leaf, otherwise as a branch. A null result is skipped
// without a message, so marks have to follow the parameters they refer to; SaveToFile writes them
// in that order.
void TuningControl::CStructLoader::OnExpand() {
  CNode* node = m_Info.vector ? static_cast<CNode*>(m_pRoot->FindLeaf(m_Segments))
                              : static_cast<CNode*>(m_pRoot->FindBranch(m_Segments));
  if (node) node->SetExpanded(true);
}

void TuningControl::CStructLoader::OnEndError(size_t column) {
  LogPrintf(g_Log, "%s : %s [Line: %u; Column: %u]\n", "Get", "Error: Expected command or object tag", 1u,
            static_cast<unsigned>(column));
}

// The actions fill the loader while the text is being matched. False means that no rule matched;
// an empty line succeeds at once, as does the empty last piece of a split text.
bool TuningControl::CStructLoader::ParseLine(const std::string& text, int mode) {
  if (text.empty() || text[0] == '\n' || text[0] == '\r') return true;
  m_Mode = mode;
  Reset();

  using Rule = sp::rule<sp::phrase_scanner_t>;
  Loader* self = this;
  // Spirit classic passes an action what its parser yields: a double from real_p, a char from
  // ch_p, a pair of iterators from rules and strings. These helpers wrap member functions to fit.
  auto number = [self](void (Loader::*f)(double)) { return [self, f](double v) { (self->*f)(v); }; };
  auto text_of = [](void (Loader::*f)(const std::string&), Loader* l) {
    return [l, f](const char* a, const char* b) { (l->*f)(std::string(a, b)); };
  };
  auto call = [self](void (Loader::*f)()) { return [self, f](const char*, const char*) { (self->*f)(); }; };
  auto call_c = [self](void (Loader::*f)()) { return [self, f](char) { (self->*f)(); }; };

  const auto letter = sp::range_p('a', 'z') | sp::range_p('A', 'Z') | sp::ch_p('_');
  const auto digit = sp::range_p('0', '9');
  Rule word = sp::lexeme_d[+(letter | digit)][text_of(&Loader::OnSegment, self)];
  Rule identifier = sp::lexeme_d[letter >> *(letter | digit)];
  Rule path = word >> *(sp::ch_p('.') >> word);
  Rule name = path >> !sp::str_p("[]")[call(&Loader::OnVectorMark)];
  // The first value may be "inf", stored as 0; those after ";" must be numbers.
  Rule values = (sp::real_p[number(&Loader::OnNumber)] | sp::str_p("inf")[([self](const char*, const char*) {
                                                             self->OnNumber(0.0);
                                                           })]) >>
                *(sp::ch_p(';') >> sp::real_p[number(&Loader::OnNumber)]);
  Rule range = sp::ch_p('<') >> !sp::real_p[number(&Loader::OnMinimum)] >> sp::ch_p(',') >>
               !sp::real_p[number(&Loader::OnMaximum)] >> sp::ch_p('>');
  Rule kind = sp::ch_p('(') >>
              (identifier[text_of(&Loader::OnKind, self)] |
               sp::int_p[([self](int v) { self->OnPrecision(v); })]) >>
              sp::ch_p(')');
  Rule label = sp::ch_p('{') >> identifier[text_of(&Loader::OnLabelName, self)] >> sp::ch_p('=') >>
               sp::real_p[number(&Loader::OnLabelValue)] >> sp::ch_p('}');
  Rule end = sp::functor_parser<EndCheck>(EndCheck{self, text.c_str()});
  // The commit action wraps the sequence and so fires last. "speed 5 0.1 <0,10> (float)" gives
  // value 5, step exponent -1, bounds 0 and 10 and kind float; 0.1 is a step because no ";"
  // precedes it.
  Rule parameter = (!sp::ch_p('#')[call_c(&Loader::OnUnusedMark)] >> name >> values >>
                    !sp::real_p[number(&Loader::OnStep)] >> !range >> !kind >> *label >> end)[call(&Loader::OnCommit)];
  Rule branchMark = (sp::ch_p('%')[call_c(&Loader::OnBranchMarkStart)] >> name)[call(&Loader::OnExpand)];
  Rule cursor = (sp::ch_p('(') >> path >> sp::ch_p(')'))[call(&Loader::OnCursor)];
  Rule comment = (sp::ch_p('\\') | sp::ch_p('/') | sp::ch_p(';')) >> sp::lexeme_d[*sp::anychar_p];
  // No two alternatives can start with the same character, so their order does not decide which
  // one matches.
  Rule line = parameter | branchMark | cursor | comment;

  const char* first = text.c_str();
  const char* last = first + text.size();
  // The test is hit, not full, so text left over after a branch mark or a cursor is ignored.
  sp::parse_info<const char*> info = sp::parse(first, last, line, sp::space_p);
  return info.hit;
}

// ---- Loading -------------------------------------------------------------

void TuningControl::FinishLoad() {
  // Runs after failed loads too. The cursor is placed last because its path refers to nodes that
  // the lines have to create first.
  m_Root.SetExpanded(true);
  MoveCursorTo(m_Loader.GetCursorPath(), -1);
}

// Stops at the first bad line but keeps the parameters already loaded, whereas
// LoadFromFileNumbered logs each bad line and goes on.
bool TuningControl::LoadLines(const std::vector<std::string>& lines, int mode) {
  bool ok = true;
  for (const std::string& line : lines) {
    if (!m_Loader.ParseLine(line, mode)) {
      ok = false;
      break;
    }
  }
  FinishLoad();
  return ok;
}

namespace {

// The text split at every "\n"; the piece after the last one is a line too.
std::vector<std::string> SplitAtLineFeeds(const char* data, size_t size) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back(data + start, i - start);
      start = i + 1;
    }
  }
  lines.emplace_back(data + start, size - start);
  return lines;
}

bool ReadResource(WORD id, std::string& text) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "CONTROLFILE");
  if (!found) return false;
  HGLOBAL handle = LoadResource(nullptr, found);
  if (!handle) return false;
  const void* data = LockResource(handle);
  DWORD size = SizeofResource(nullptr, found);
  if (data) text.assign(static_cast<const char*>(data), size);
  FreeResource(handle);
  return data != nullptr;
}

// Lines of a file in pieces of at most 1,023 characters.
bool ReadFilePieces(const std::string& name, std::vector<std::string>& lines) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, f)) lines.emplace_back(buffer);
  std::fclose(f);
  return true;
}

}  // namespace

bool TuningControl::LoadFromResource() {
  std::string text;
  if (!ReadResource(106, text)) {
    FinishLoad();
    return false;
  }
  return LoadLines(SplitAtLineFeeds(text.data(), text.size()), 2);
}

// The resource is a fallback for a file that cannot be opened; an empty file counts as read and
// loads nothing.
bool TuningControl::Load(const TuningSource& source) {
  std::vector<std::string> lines;
  if (!ReadFilePieces(source.fileName, lines)) {
    std::string text;
    if (!ReadResource(source.resourceId, text)) {
      FinishLoad();
      return false;
    }
    // A text stream with lines of at most 1,022 characters; a longer line
    // ends the reading.
    for (std::string& line : SplitAtLineFeeds(text.data(), text.size())) {
      if (line.size() > 1022) break;
      lines.push_back(std::move(line));
    }
    if (!text.empty() && text.back() == '\n') lines.pop_back();
  }
  return LoadLines(lines, source.mode);
}

bool TuningControl::LoadFromFileNumbered(const std::string& name, int mode) {
  std::vector<std::string> lines;
  if (!ReadFilePieces(name, lines)) {
    LogPrintf(g_Log, "ERROR: File '%s' not found\n", name.c_str());
    FinishLoad();
    return false;
  }
  bool ok = true;
  int number = 0;
  for (const std::string& line : lines) {
    ++number;
    if (!m_Loader.ParseLine(line, mode)) {
      LogPrintf(g_Log, "ошибка описания параметра в строке %i '%s'\n", number, line.c_str());
      ok = false;
    }
  }
  FinishLoad();
  return ok;
}

// ---- Saving --------------------------------------------------------------

bool TuningControl::SaveToFile(const std::string& name) {
  std::string temp = name + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return false;
  m_Root.SaveValues(file, "");
  m_Root.SaveExpandedMarks(file, "");
  if (!m_CurrentPath.empty()) std::fprintf(file, "(%s) \r\n", m_CurrentPath.c_str());
  // Buffered output can fail as late as the flush or the close, so both are checked before the old
  // file is touched.
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    LogPrintf(g_Log, "Error: failed to write tuning values to \"%s\"\n", temp.c_str());
    return false;
  }
  auto backup = [&](int i) {
    char buffer[1100];
    std::snprintf(buffer, sizeof buffer, "%s.bak%i", name.c_str(), i);
    return std::string(buffer);
  };
  std::remove(backup(5).c_str());
  // Starts with the oldest so that each target name is free: .bak4 becomes .bak5, then .bak3
  // becomes .bak4. Results are ignored, since early saves have fewer backups.
  for (int i = 4; i >= 1; --i) std::rename(backup(i).c_str(), backup(i + 1).c_str());
  std::rename(name.c_str(), backup(1).c_str());
  // The new values must reach the file itself; otherwise they sit only in the
  // temporary file, which the caller has to know.
  if (std::rename(temp.c_str(), name.c_str()) != 0) {
    LogPrintf(g_Log, "Error: failed to replace \"%s\" with \"%s\"\n", name.c_str(), temp.c_str());
    return false;
  }
  return true;
}
