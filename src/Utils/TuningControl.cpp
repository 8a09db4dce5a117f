/*
 * Holds a tree of named tuning numbers, with dotted names such as "a.b", and tells bound callbacks
 * when they change. GetValue splits the name, walks the branches and creates what is missing, so
 * asking for a number is enough to make it exist. Branches answer questions about lines,
 * visibility and changes by asking their children, which lets the tree be shown as a flat list.
 * Callbacks bound to several names read the tree when they fire, so a new number has to be stored
 * before its change is announced.
 */
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Utils/Log.h"

namespace {

constexpr float kChangeEpsilon = 1.1920929e-7f;

std::string JoinPath(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "." + name;
}

std::string Join(const std::vector<std::string>& segments) {
  std::string s;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) s += '.';
    s += segments[i];
  }
  return s;
}

// Tuning files use CR LF on every system.
void WriteLine(FILE* file, const std::string& text) {
  std::fputs(text.c_str(), file);
  std::fputs("\r\n", file);
}

std::string Printf(const char* format, double v) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

}  // namespace

// ---- Descriptions and values --------------------------------------------

void TuningControl::CLeafInfo::Normalize() {
  // Step and precision are powers of ten. An integer cannot go finer than 1, so an exponent of -2
  // becomes 0, while 1 stays as it is.
  if (kind == kIntegerValue) {
    if (stepExponent < 0) stepExponent = 0;
    if (precision < 0) precision = 0;
  } else if (kind == kBooleanValue) {
    stepExponent = 0;
    precision = 0;
  }
}

const TuningControl::CLabel* TuningControl::CLeafInfo::MatchLabel(float value) const {
  // Half a unit of the last digit that counts: precision -2 gives 0.005 and precision 0 gives 0.5.
  // The first label closer than that wins.
  double tolerance = 0.5 * std::pow(10.0, precision);
  for (const CLabel& label : labels)
    if (std::fabs(value - label.value) < tolerance) return &label;
  return nullptr;
}

TuningControl::CValue::CValue(float number, const CLeafInfo* leafInfo)
    : reference(number), current(number), info(leafInfo) {
  labelMode = info && info->MatchLabel(number) != nullptr;
}

bool TuningControl::CValue::GetBool() const { return std::fabs(current) > 1e-10; }

bool TuningControl::CValue::IsChanged() const { return std::fabs(reference - current) > kChangeEpsilon; }

bool TuningControl::CValue::IsNear(float number) const {
  return std::fabs(current - number) < 0.5 * std::pow(10.0, info ? info->precision : -5);
}

std::string TuningControl::CValue::GetText() const { return Printf("%.10f", current); }

void TuningControl::CValue::SetLabelMode(bool on) {
  if (!on || (labelsAllowed && info && !info->labels.empty())) labelMode = on;
}

// Clamps first and turns a boolean into 0 or 1 last. The maximum is applied after the minimum, so
// it wins if the two conflict. A boolean without limits that is given 0.3 becomes 1.
void TuningControl::CValue::SetFromNumber(float number) {
  current = number;
  if (info && info->hasMinimum) current = std::max(info->minimum, current);
  if (info && info->hasMaximum) current = std::min(info->maximum, current);
  if (info && info->kind == kBooleanValue) current = std::fabs(current) > 1e-10 ? 1.0f : 0.0f;
}

std::string TuningControl::CValue::GetDisplayText() const {
  if (!editText.empty()) return editText;
  if (labelMode) {
    const CLabel* label = info ? info->MatchLabel(current) : nullptr;
    return label ? label->name : "--Undefined--";
  }
  switch (info ? info->kind : kFloatValue) {
    case kFloatValue:
      return Printf("%.10f", current);
    case kIntegerValue: {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(current));
      return buffer;
    }
    case kBooleanValue:
      return std::fabs(current) <= 1e-10 ? "false" : "true";
    default:
      LogPrintf(g_Log, "Error in %s, line %u\n", "src/Utils/TuningControl", 501u);
      return "";
  }
}

// ---- Leaves --------------------------------------------------------------

TuningControl::CLeaf::CLeaf() { m_Values.emplace_back(0.0f, &m_Info); }

int TuningControl::CLeaf::GetLineCount() const {
  if (!IsVisible()) return 0;
  if (m_Info.vector && m_bExpanded) return 1 + static_cast<int>(m_Values.size());
  return 1;
}

TuningControl::CLineInfo TuningControl::CLeaf::GetLineInfo(int line, const std::string& prefix) {
  return {this, m_Info.vector ? line - 1 : 0, prefix};
}

// Writes one line with the name, the numbers and then the optional step, range, kind and labels.
// Step exponent 0 and float precision -5 are defaults and are left out. A leading "#" marks a leaf
// that is unused or whose first value is not defined. A vector "a" of 1 and 2 starts as "a[]
// 1.0000000000; 2.0000000000".
void TuningControl::CLeaf::SaveValues(FILE* file, const std::string& prefix) const {
  std::string text;
  if (m_Info.unused || !m_Values.front().defined) text += "#";
  text += prefix;
  if (m_Info.vector) text += "[]";
  for (size_t i = 0; i < m_Values.size(); ++i) text += Printf(i ? "; %.10f" : " %.10f", m_Values[i].current);
  if (m_Info.stepExponent != 0)
    text += Printf(" %.10f", static_cast<float>(std::pow(10.0, m_Info.stepExponent)));
  // A missing limit leaves its side of the comma empty, so a minimum of 0 alone gives
  // "<0.0000000000, >".
  if (m_Info.hasMinimum || m_Info.hasMaximum) {
    text += " <";
    if (m_Info.hasMinimum) text += Printf("%.10f", m_Info.minimum);
    text += ", ";
    if (m_Info.hasMaximum) text += Printf("%.10f", m_Info.maximum);
    text += ">";
  }
  if (m_Info.kind == kFloatValue && m_Info.precision != -5)
    text += " (" + std::to_string(m_Info.precision) + ")";
  else if (m_Info.kind == kIntegerValue)
    text += " (int)";
  else if (m_Info.kind == kBooleanValue)
    text += " (bool)";
  for (const CLabel& label : m_Info.labels) text += " {" + label.name + " = " + Printf("%f", label.value) + "}";
  WriteLine(file, text);
}

void TuningControl::CLeaf::SaveExpandedMarks(FILE* file, const std::string& prefix) const {
  if (m_Info.vector && m_bExpanded) WriteLine(file, "%" + prefix + "[] ");
}

// Rebuilds the values, so pointers handed out earlier no longer hold. The values point to m_Info,
// which is why it is filled and normalised first. An empty list still yields one 0, because other
// methods take the first value without a check.
void TuningControl::CLeaf::Assign(const CLeafInfo& info, const std::vector<float>& numbers) {
  m_Info = info;
  m_Info.Normalize();
  m_Values.clear();
  for (float n : numbers) m_Values.emplace_back(n, &m_Info);
  if (m_Values.empty()) m_Values.emplace_back(0.0f, &m_Info);
}

// Handing out the pointer counts as use, so the leaf is no longer saved with a "#" for being
// unused.
float* TuningControl::CLeaf::GetValuePtr() {
  m_Info.unused = false;
  return m_Values.front().GetPtr();
}

void TuningControl::CLeaf::SetLabelMode(size_t i, bool on) {
  if (i < m_Values.size()) m_Values[i].SetLabelMode(on);
}

bool TuningControl::CLeaf::RemoveElement(size_t i) {
  if (m_Values.size() < 2 || i >= m_Values.size()) return false;
  m_Values.erase(m_Values.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

bool TuningControl::CLeaf::HasChangedValues() const {
  // A leaf hidden by the filter reports no change, even if its numbers differ from their
  // references.
  if (!m_bFilterVisible) return false;
  for (const CValue& v : m_Values)
    if (v.IsChanged()) return true;
  return false;
}

// ---- Branches ------------------------------------------------------------

void TuningControl::CBranch::SetExpanded(bool expanded) {
  m_bExpanded = expanded;
  // Collapsing has to clear the matches too, because IsExpanded is also true while this branch or
  // one below it has a match.
  SetFilterMatchDeep(false);
}

void TuningControl::CBranch::SetFilterMatchDeep(bool on) {
  m_bFilterMatch = on;
  for (auto& [name, b] : m_Branches) b->SetFilterMatchDeep(on);
}

bool TuningControl::CBranch::AnyFilterMatch() const {
  if (m_bFilterMatch) return true;
  for (auto& [name, b] : m_Branches)
    if (b->AnyFilterMatch()) return true;
  return false;
}

bool TuningControl::CBranch::IsExpanded() const { return m_bExpanded || AnyFilterMatch(); }

int TuningControl::CBranch::GetLineCount() const {
  if (!IsVisible()) return 0;
  if (!IsExpanded()) return 1;
  int n = 1;
  for (auto& [name, b] : m_Branches) n += b->GetLineCount();
  for (auto& [name, l] : m_Leaves) n += l->GetLineCount();
  return n;
}

TuningControl::CLineInfo TuningControl::CBranch::GetLineInfo(int line, const std::string& prefix) {
  if (line == 0) return {this, -1, prefix};
  int start = 1;
  auto visit = [&](CNode* node, const std::string& name, CLineInfo& out) {
    int count = node->GetLineCount();
    if (line >= start && line < start + count) {
      out = node->GetLineInfo(line - start, JoinPath(prefix, name));
      return true;
    }
    start += count;
    return false;
  };
  CLineInfo out;
  for (auto& [name, b] : m_Branches)
    if (visit(b.get(), name, out)) return out;
  for (auto& [name, l] : m_Leaves)
    if (visit(l.get(), name, out)) return out;
  return {nullptr, 0, ""};
}

void TuningControl::CBranch::SaveValues(FILE* file, const std::string& prefix) const {
  for (auto& [name, b] : m_Branches) b->SaveValues(file, JoinPath(prefix, name));
  for (auto& [name, l] : m_Leaves) l->SaveValues(file, JoinPath(prefix, name));
}

void TuningControl::CBranch::SaveExpandedMarks(FILE* file, const std::string& prefix) const {
  // Expanded branches inside a collapsed one are marked too, so their state is kept. The root has
  // no name and gets no mark.
  if (m_bExpanded && !prefix.empty()) WriteLine(file, "%" + prefix + " ");
  for (auto& [name, b] : m_Branches) b->SaveExpandedMarks(file, JoinPath(prefix, name));
  for (auto& [name, l] : m_Leaves) l->SaveExpandedMarks(file, JoinPath(prefix, name));
}

// An empty branch counts as unused, and IsVisible likewise calls it hidden, unless it is always
// shown.
bool TuningControl::CBranch::IsUnused() const {
  if (m_bAlwaysShown) return false;
  for (auto& [name, b] : m_Branches)
    if (!b->IsUnused()) return false;
  for (auto& [name, l] : m_Leaves)
    if (!l->IsUnused()) return false;
  return true;
}

bool TuningControl::CBranch::IsVisible() const {
  if (m_bAlwaysShown) return true;
  for (auto& [name, b] : m_Branches)
    if (b->IsVisible()) return true;
  for (auto& [name, l] : m_Leaves)
    if (l->IsVisible()) return true;
  return false;
}

void TuningControl::CBranch::MarkUnused() {
  for (auto& [name, b] : m_Branches) b->MarkUnused();
  for (auto& [name, l] : m_Leaves) l->MarkUnused();
}

void TuningControl::CBranch::SetFilterVisible(bool visible) {
  for (auto& [name, b] : m_Branches) b->SetFilterVisible(visible);
  for (auto& [name, l] : m_Leaves) l->SetFilterVisible(visible);
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name) const {
  auto it = m_BranchIndex.find(name);
  return it == m_BranchIndex.end() ? nullptr : it->second;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name) const {
  auto it = m_LeafIndex.find(name);
  return it == m_LeafIndex.end() ? nullptr : it->second;
}

// A second child of one name stays in the list, but lookups keep finding the first.
TuningControl::CBranch* TuningControl::CBranch::AddBranch(const std::string& name) {
  m_Branches.emplace_back(name, std::make_unique<CBranch>());
  // The children live behind unique_ptr, so this pointer stays valid when the list grows.
  CBranch* b = m_Branches.back().second.get();
  m_BranchIndex.emplace(name, b);
  return b;
}

TuningControl::CLeaf* TuningControl::CBranch::AddLeaf(const std::string& name) {
  m_Leaves.emplace_back(name, std::make_unique<CLeaf>());
  CLeaf* l = m_Leaves.back().second.get();
  m_LeafIndex.emplace(name, l);
  return l;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::vector<std::string>& segments) const {
  if (segments.empty()) return nullptr;
  const CBranch* b = this;
  for (size_t i = 0; i + 1 < segments.size() && b; ++i) b = b->FindBranch(segments[i]);
  return b ? b->FindLeaf(segments.back()) : nullptr;
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::vector<std::string>& segments) const {
  const CBranch* b = this;
  for (size_t i = 0; i < segments.size() && b; ++i) b = b->FindBranch(segments[i]);
  return const_cast<CBranch*>(b);
}

bool TuningControl::CBranch::HasChangedValues() const {
  for (auto& [name, b] : m_Branches)
    if (b->HasChangedValues()) return true;
  for (auto& [name, l] : m_Leaves)
    if (l->HasChangedValues()) return true;
  return false;
}

// ---- Finder --------------------------------------------------------------

std::vector<std::string> TuningControl::CNodeFinder::Split(const std::string& name) {
  std::vector<std::string> segments;
  // There is at least one segment: an empty name gives one empty segment, and "a..b" gives "a", ""
  // and "b". FindOrCreateLeaf relies on this when it takes the last segment.
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    segments.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return segments;
}

// segments must not be empty. The vector flag matters when the leaf is created; an existing leaf
// keeps its own description. existed, when given, tells which case it was.
TuningControl::CLeaf* TuningControl::CNodeFinder::FindOrCreateLeaf(const std::vector<std::string>& segments,
                                                                    bool vector, bool* existed) {
  CBranch* b = m_pRoot;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    CBranch* next = b->FindBranch(segments[i]);
    b = next ? next : b->AddBranch(segments[i]);
  }
  CLeaf* leaf = b->FindLeaf(segments.back());
  if (existed) *existed = leaf != nullptr;
  if (!leaf) {
    leaf = b->AddLeaf(segments.back());
    CLeafInfo info;
    info.vector = vector;
    leaf->Assign(info, {0.0f});
  }
  return leaf;
}

TuningControl::CLeaf* TuningControl::CNodeFinder::FindOrCreateLeaf(const std::string& name, bool vector) {
  m_Segments = Split(name);
  return FindOrCreateLeaf(m_Segments, vector);
}

TuningControl::CLeaf* TuningControl::CNodeFinder::FindLeaf(const std::string& name) {
  m_Segments = Split(name);
  return m_pRoot->FindLeaf(m_Segments);
}

// ---- The tree --------------------------------------------------------------

TuningControl::TuningControl() : m_Loader(&m_Root), m_Finder(&m_Root) { m_Root.SetAlwaysShown(true); }

TuningControl::~TuningControl() = default;

// A missing name is created with 0, and the leaf is marked as used. The reference points into the
// leaf and holds until its values are rebuilt or removed.
float& TuningControl::GetValue(const std::string& name) {
  return *m_Finder.FindOrCreateLeaf(name, false)->GetValuePtr();
}

float& TuningControl::GetValueDefault(const std::string& name, float value) {
  // The default goes to a name that is not there yet, and to current alone. The reference stays 0,
  // so a default of 5 counts as changed.
  if (!Exists(name)) m_Finder.FindOrCreateLeaf(name, false)->GetFirst().current = value;
  return GetValue(name);
}

TuningControl::CValue& TuningControl::GetValueEntry(const std::string& name) {
  CLeaf* leaf = m_Finder.FindOrCreateLeaf(name, false);
  leaf->GetValuePtr();
  return leaf->GetFirst();
}

std::vector<float*> TuningControl::GetValues(const std::string& name) {
  CLeaf* leaf = m_Finder.FindOrCreateLeaf(name, true);
  leaf->GetInfo().unused = false;
  std::vector<float*> result;
  for (CValue& v : leaf->GetValues()) result.push_back(v.GetPtr());
  return result;
}

bool TuningControl::Exists(const std::string& name) const {
  return m_Root.FindLeaf(CNodeFinder::Split(name)) != nullptr;
}

// Files a copy under each of its names, so a change to any one of them finds the binding.
template <size_t N>
void TuningControl::Store(Table<N>& table, const Binding<N>& b) {
  for (const std::string& name : b.names) table.emplace(name, b);
}

template <size_t N>
std::array<float, N> TuningControl::Fetch(const std::array<std::string, N>& names) {
  std::array<float, N> values{};
  for (size_t i = N; i-- > 0;) values[i] = GetValue(names[i]);
  return values;
}

// Calls the bindings of one name, or of the whole table when name is null. A two-name binding is
// stored twice, so the full run calls it twice. The numbers are fetched just before each call, so
// a callback sees what earlier ones wrote to the tree.
template <size_t N>
void TuningControl::FireTable(Table<N>& table, const std::string* name) {
  // Copies, so that a callback that binds again does not disturb the walk.
  std::vector<Binding<N>> entries;
  if (name) {
    auto range = table.equal_range(*name);
    for (auto it = range.first; it != range.second; ++it) entries.push_back(it->second);
  } else {
    for (auto& [key, b] : table) entries.push_back(b);
  }
  for (auto& b : entries) b.call(Fetch<N>(b.names));
}

// Stores the binding and then calls it at once, so the receiver starts with the current number and
// needs no separate first read.
void TuningControl::BindValue(const std::string& name, const Callback1& f) {
  Store<1>(m_Bindings1, {[f](std::array<float, 1> v) { f(v[0]); }, {name}});
  f(GetValue(name));
}

void TuningControl::BindValue2(const std::string& n1, const std::string& n2, const Callback2& f) {
  Binding<2> b{[f](std::array<float, 2> v) { f(v[0], v[1]); }, {n1, n2}};
  Store<2>(m_Bindings2, b);
  auto v = Fetch<2>(b.names);
  f(v[0], v[1]);
}

void TuningControl::BindValue3(const std::string& n1, const std::string& n2, const std::string& n3,
                               const Callback3& f) {
  Binding<3> b{[f](std::array<float, 3> v) { f(v[0], v[1], v[2]); }, {n1, n2, n3}};
  Store<3>(m_Bindings3, b);
  auto v = Fetch<3>(b.names);
  f(v[0], v[1], v[2]);
}

void TuningControl::BindValue4(const std::string& n1, const std::string& n2, const std::string& n3,
                               const std::string& n4, const Callback4& f) {
  Binding<4> b{[f](std::array<float, 4> v) { f(v[0], v[1], v[2], v[3]); }, {n1, n2, n3, n4}};
  Store<4>(m_Bindings4, b);
  auto v = Fetch<4>(b.names);
  f(v[0], v[1], v[2], v[3]);
}

void TuningControl::BindValue5(const std::string& n1, const std::string& n2, const std::string& n3,
                               const std::string& n4, const std::string& n5, const Callback5& f) {
  Binding<5> b{[f](std::array<float, 5> v) { f(v[0], v[1], v[2], v[3], v[4]); }, {n1, n2, n3, n4, n5}};
  Store<5>(m_Bindings5, b);
  auto v = Fetch<5>(b.names);
  f(v[0], v[1], v[2], v[3], v[4]);
}

// The handler runs first, then the bindings. Single-value bindings get the number passed in while
// the wider ones read the tree, so the tree must already hold the new number.
void TuningControl::NotifyValueChanged(float value, const std::string& name) {
  float copy = value;
  if (m_pChangeHandler) m_pChangeHandler->OnValueChanged(name, copy);
  std::vector<Binding<1>> entries;
  auto range = m_Bindings1.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) entries.push_back(it->second);
  for (auto& b : entries) b.call({copy});
  FireTable<2>(m_Bindings2, &name);
  FireTable<3>(m_Bindings3, &name);
  FireTable<4>(m_Bindings4, &name);
  FireTable<5>(m_Bindings5, &name);
}

void TuningControl::FireAllBindings() {
  FireTable<1>(m_Bindings1, nullptr);
  FireTable<2>(m_Bindings2, nullptr);
  FireTable<3>(m_Bindings3, nullptr);
  FireTable<4>(m_Bindings4, nullptr);
  FireTable<5>(m_Bindings5, nullptr);
}

// Unlike NotifyValueChanged, this reads the tree for single-value bindings too and does not call
// the change handler.
void TuningControl::FireBindings(const std::string& name) {
  FireTable<1>(m_Bindings1, &name);
  FireTable<2>(m_Bindings2, &name);
  FireTable<3>(m_Bindings3, &name);
  FireTable<4>(m_Bindings4, &name);
  FireTable<5>(m_Bindings5, &name);
}

// "&" stands for the whole match, "\1" for the first group, and a backslash before a character
// that is not a digit keeps that character. With pattern "a\.(.*)" and format "b.\1", the name
// "a.x" becomes "b.x". A group the match does not have adds nothing, and a backslash at the very
// end is copied.
std::string TuningControl::FormatMatch(const std::smatch& match, const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '&') {
      out += match.str(0);
    } else if (c == '\\' && i + 1 < format.size()) {
      char next = format[++i];
      if (next >= '0' && next <= '9') {
        size_t group = static_cast<size_t>(next - '0');
        if (group < match.size()) out += match.str(group);
      } else {
        out += next;
      }
    } else {
      out += c;
    }
  }
  return out;
}

void TuningControl::AddNameMapping(const std::string& pattern, const std::string& format) {
  m_NameMappings.emplace_back(std::regex(pattern, std::regex::ECMAScript), format);
  // Moves are collected first, because adding to the table during the walk could make it visit its
  // own new entries.
  std::vector<std::pair<std::string, std::string>> moves;
  std::set<std::string> mapped;
  std::string last;
  bool first = true;
  for (auto& [name, b] : m_Bindings1) {
    if (!first && name == last) continue;
    first = false;
    last = name;
    // Mappings are tried in the order they were added. The first match ends the search, even if it
    // yields an empty name, and then the bindings stay where they are.
    for (auto& [expression, fmt] : m_NameMappings) {
      std::smatch m;
      if (std::regex_match(name, m, expression)) {
        std::string target = FormatMatch(m, fmt);
        if (!target.empty()) {
          moves.emplace_back(name, target);
          mapped.insert(target);
        }
        break;
      }
    }
  }
  for (auto& [from, to] : moves) {
    std::vector<Binding<1>> entries;
    auto range = m_Bindings1.equal_range(from);
    for (auto it = range.first; it != range.second; ++it) entries.push_back(it->second);
    for (auto& b : entries) {
      b.names[0] = to;
      m_Bindings1.emplace(to, b);
    }
    m_Bindings1.erase(from);
    // The old name keeps a leaf, created here if need be, and is marked unused.
    m_Finder.FindOrCreateLeaf(from, false)->MarkUnused();
  }
  // Several old names can map to one target, and the set makes each target fire once, after all
  // moves are done. GetValue first makes sure the leaf exists and counts as used.
  for (const std::string& name : mapped) {
    GetValue(name);
    FireBindings(name);
  }
}

void TuningControl::RemoveBindings(const std::string& pattern) {
  std::regex expression(pattern, std::regex::ECMAScript);
  auto erase = [&](auto& table) {
    // erase returns the following entry, which keeps the walk valid. The pattern has to match the
    // whole key, so copies filed under other names that do not match stay.
    for (auto it = table.begin(); it != table.end();)
      it = std::regex_match(it->first, expression) ? table.erase(it) : std::next(it);
  };
  erase(m_Bindings1);
  erase(m_Bindings2);
  erase(m_Bindings3);
  erase(m_Bindings4);
}

// Path and element are recorded even when no node is found, and the current node is then null. The
// previous node must still exist here, because it is told that it is no longer active.
void TuningControl::MoveCursorTo(const std::vector<std::string>& path, int element) {
  if (m_pCurrentNode) m_pCurrentNode->SetActive(false);
  m_CurrentPath = Join(path);
  m_CurrentElement = element;
  // A leaf wins over a branch of the same path, and an empty path selects the root.
  CNode* node = m_Root.FindLeaf(path);
  if (!node) node = m_Root.FindBranch(path);
  m_pCurrentNode = node;
  if (node) node->SetActive(true);
}
