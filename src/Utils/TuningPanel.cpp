// The tuning panel's keys: cursor, expansion, filter and value edits.
#include <windows.h>

#include <boost/spirit/include/classic_core.hpp>
#include <cctype>
#include <climits>
#include <cmath>

#include "Utils/TuningControl.h"

namespace sp = boost::spirit::classic;

namespace {

// The cast to unsigned char is needed because std::isalnum has undefined behaviour for negative
// values, which a plain char can hold; Upper casts for the same reason.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Clears the flag on the whole subtree, so MoveCursor can mark one node afterwards without knowing
// which one was marked before.
void ClearActive(TuningControl::CBranch& branch) {
  branch.SetActive(false);
  for (auto& [name, b] : branch.GetBranches()) ClearActive(*b);
  for (auto& [name, l] : branch.GetLeaves()) l->SetActive(false);
}

// The branch passed in keeps its own flag; only the nodes below it change.
void ExpandAll(TuningControl::CBranch& branch, bool flag) {
  for (auto& [name, b] : branch.GetBranches()) {
    b->CNode::SetExpanded(flag);  // the filter-match flags stay as they are
    ExpandAll(*b, flag);
  }
  for (auto& [name, l] : branch.GetLeaves()) l->SetExpanded(flag);
}

// Matches words against the tree from the top down, each as a substring of a name. Only the names
// are folded here, so words must already be in upper case to match. With the words CAM and FOV, a
// branch "MainCamera" uses up CAM, and a leaf "fovScale" below it then matches FOV.
void ApplyWords(TuningControl::CBranch& branch, const std::vector<std::string>& words) {
  // With no words left, an enclosing branch has matched the last one, or the filter is empty, so
  // this whole branch is handed to SetFilterVisible.
  if (words.empty()) {
    branch.SetFilterVisible(true);
    return;
  }
  for (auto& [name, b] : branch.GetBranches()) {
    if (Upper(name).find(words[0]) != std::string::npos) {
      std::vector<std::string> rest(words.begin() + 1, words.end());
      ApplyWords(*b, rest);
      if (rest.empty()) branch.SetFilterMatch(true);
    } else {
      // A branch that does not match uses up no word, so the match may start at any depth.
      ApplyWords(*b, words);
    }
  }
  for (auto& [name, l] : branch.GetLeaves()) {
    // A leaf can only satisfy the last remaining word; while two or more are left, the leaves at
    // this level are hidden.
    bool visible = words.size() == 1 && Upper(name).find(words[0]) != std::string::npos;
    l->SetFilterVisible(visible);
    if (visible) branch.SetFilterMatch(true);
  }
}

// ApplyWords only ever sets match flags, so they have to be cleared across the tree before each
// run.
void ClearFilterMatch(TuningControl::CBranch& branch) {
  branch.SetFilterMatch(false);
  for (auto& [name, b] : branch.GetBranches()) ClearFilterMatch(*b);
}

constexpr int kNoLine = INT_MIN;

// Line of the named node counted from a branch (its own line is 0).
int LineOf(TuningControl::CBranch& branch, const std::vector<std::string>& segments, size_t first, int element) {
  // All segments are used up, so the path names this branch itself.
  if (first >= segments.size()) return 0;
  int s = 0;
  for (auto& [name, b] : branch.GetBranches()) {
    if (name == segments[first]) {
      if (!b->IsVisible()) return kNoLine;
      int rest = LineOf(*b, segments, first + 1, element);
      // The 1 is the child's own line and s the lines of the siblings before it: after one sibling
      // of 3 lines, the child itself is at 1 + 3 + 0 = 4.
      return rest == kNoLine ? kNoLine : 1 + s + rest;
    }
    s += b->GetLineCount();
  }
  if (segments.size() - first > 1) return kNoLine;
  for (auto& [name, l] : branch.GetLeaves()) {
    if (name == segments[first]) {
      if (!l->IsVisible()) return kNoLine;
      // A vector leaf has a header line at s + 1 with its elements after it, so element -1 gives
      // the header and element 0 gives s + 2.
      return l->IsVector() ? s + 2 + element : s + 1;
    }
    s += l->GetLineCount();
  }
  // An unknown last segment falls back to the line of the branch that was searched, while an
  // unknown segment before it gives kNoLine above.
  return 0;
}

}  // namespace

// ---- Value edits -----------------------------------------------------------

void TuningControl::CValue::ParseText() {
  if (editText.empty()) return;
  double number = 0;
  // The hit flag asks only that a number was read at the start, not that the text was used up, so
  // "12abc" gives 12. A lone "-" gives no hit and leaves the value alone, but the text is still
  // emptied.
  bool matched = sp::parse(editText.c_str(), sp::real_p[sp::assign_a(number)], sp::space_p).hit;
  if (matched) SetFromNumber(static_cast<float>(number));
  editText.clear();
  labelMode = false;
}

void TuningControl::CLeaf::StepValue(int element, int direction) {
  if (element < 0 || element >= static_cast<int>(m_Values.size())) return;
  CValue& value = m_Values[element];
  if (value.labelMode && !m_Info.labels.empty()) {
    int n = static_cast<int>(m_Info.labels.size());
    const CLabel* match = m_Info.MatchLabel(value.current);
    int i = match ? static_cast<int>(match - m_Info.labels.data()) : -1;
    // Wraps in both directions; the extra + n is needed because % keeps the sign in C++. With 3
    // labels, stepping down from 0 gives (-1 % 3 + 3) % 3 = 2. When no label matches, i is -1 and
    // a step up lands on the first label.
    int next = ((i + direction) % n + n) % n;
    value.SetFromNumber(m_Info.labels[next].value);
  } else {
    // The step is a power of ten: exponent -1 with direction -1 subtracts 0.1.
    value.SetFromNumber(value.current + static_cast<float>(direction * std::pow(10.0, m_Info.stepExponent)));
  }
}

void TuningControl::CLeaf::ChangeStepExponent(int delta) {
  m_Info.stepExponent += delta;
  m_Info.Normalize();
}

void TuningControl::CLeaf::InsertElement(int after) {
  // An index of -1, the header line, inserts at the front; an index past the end appends.
  size_t at = static_cast<size_t>(std::max(0, after + 1));
  if (at > m_Values.size()) at = m_Values.size();
  // The new value points at this leaf's own description. Inserting can move the vector's storage,
  // so pointers to values taken earlier must not be used afterwards.
  m_Values.insert(m_Values.begin() + static_cast<std::ptrdiff_t>(at), CValue(0.0f, &m_Info));
}

// ---- Filter ----------------------------------------------------------------

bool TuningControl::CVisibleFilter::Append(char c) {
  text.push_back(c);
  return Apply();
}

bool TuningControl::CVisibleFilter::RemoveLast() {
  if (!text.empty()) text.pop_back();
  return Apply();
}

bool TuningControl::CVisibleFilter::Clear() {
  text.clear();
  return Apply();
}

bool TuningControl::CVisibleFilter::SetText(const std::string& value) {
  text = value;
  return Apply();
}

// Splits the text into words, applies them to the tree, then rewrites the text in plain form.
// Empty words are dropped, so "A..B" becomes "A.B", and whatever follows the first character that
// does not fit is lost.
bool TuningControl::CVisibleFilter::Apply() {
  // FILTER = any number of ( optional WORD, "." ); a word counts as soon as it
  // is read, also the last one that no "." follows.
  words.clear();
  size_t pos = 0, consumed = 0;
  auto skip = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  for (;;) {
    skip();
    size_t start = pos;
    while (pos < text.size() && IsWordChar(text[pos])) ++pos;
    if (pos > start) words.push_back(text.substr(start, pos - start));
    skip();
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      consumed = pos;
      continue;
    }
    break;
  }
  // Only text up to the last "." counts as consumed, so "A." returns true and "A.B" returns false,
  // although B is already filtering.
  pos = consumed;
  skip();
  bool whole = pos == text.size();
  if (root) {
    ClearFilterMatch(*root);
    ApplyWords(*root, words);
  }
  if (!text.empty()) {
    // The final dot is kept because it separates the next word appended: without it, "A." followed
    // by B would become the single word "AB".
    char last = text.back();
    std::string rebuilt;
    for (size_t i = 0; i < words.size(); ++i) rebuilt += (i ? "." : "") + words[i];
    if (last == '.') rebuilt += '.';
    text = rebuilt;
  }
  return whole;
}

// ---- Cursor ----------------------------------------------------------------

void TuningControl::MoveCursor(int delta) {
  ClearActive(m_Root);
  m_CursorLine += delta;
  int count = m_Root.GetLineCount();
  if (m_CursorLine >= count - 1) m_CursorLine = count - 1;
  if (m_CursorLine < 1) m_CursorLine = 0;
  CLineInfo info = m_Root.GetLineInfo(m_CursorLine, "");
  m_pCurrentNode = info.node;
  m_CurrentElement = info.element;
  m_CurrentPath = info.path;
  if (!info.node) return;
  info.node->SetActive(true);
  if (info.node->GetNodeType() == 1) static_cast<CLeaf*>(info.node)->SetCurrentElement(info.element);
}

void TuningControl::SetCursorToPath(const std::vector<std::string>& segments, int element) {
  if (segments.empty()) {
    MoveCursor(0);
    return;
  }
  CBranch* branch = &m_Root;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    CBranch* child = branch->FindBranch(segments[i]);
    if (!child) break;
    child->SetExpanded(true);
    branch = child;
  }
  m_CursorLine = LineOf(m_Root, segments, 0, element);
  MoveCursor(0);
}

void TuningControl::SetAllExpanded(bool flag) {
  ExpandAll(m_Root, flag);
  m_CursorLine = 0;
  MoveCursor(0);
}

// ---- Keys ------------------------------------------------------------------

void TuningControl::HandleKey(int key) {
  CVisibleFilter& filter = GetFilter();
  CLeaf* enable = m_Finder.FindOrCreateLeaf("Tuning.EnableDraw", false);
  float* enableDraw = enable->GetValuePtr();
  // While drawing is off, X is the one key that gets through, since it turns drawing back on.
  if (*enableDraw == 0.0f && key != 'X') return;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool control = GetKeyState(VK_CONTROL) < 0;

  CLeaf* leaf = m_pCurrentNode && m_pCurrentNode->GetNodeType() == 1 ? static_cast<CLeaf*>(m_pCurrentNode) : nullptr;
  int element = m_CurrentElement;
  // Non-null only on a line that holds a number, and then leaf is non-null too; the cases below
  // that test value rely on this before calling report.
  CValue* value = leaf && element >= 0 && element < static_cast<int>(leaf->GetValues().size())
                      ? &leaf->GetValues()[element]
                      : nullptr;
  // Reports the first value of the leaf, whichever element was edited. It reads through leaf and
  // not value, so it still works after elements were inserted or removed.
  auto report = [&] {
    leaf->GetInfo().unused = false;
    NotifyValueChanged(leaf->GetValues().front().Get(), m_CurrentPath);
  };
  // Typed characters only gather in the edit text; the value changes when Return parses them.
  auto type = [&](char c) {
    if (!value) return;
    value->editText.push_back(c);
    leaf->GetInfo().unused = false;
  };
  // The filter changes line numbers, so the cursor is found again by its path and not by its line.
  auto backToPath = [&] { SetCursorToPath(CNodeFinder::Split(m_CurrentPath), m_CurrentElement); };

  if (control) {
    char c = 0;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'))
      c = static_cast<char>(key);
    else if (key == 0xBE)
      c = '.';
    else if (key == 0xBD)
      c = '_';
    if (!c) return;
    filter.Append(c);
    MoveCursor(0);
    return;
  }
  if (shift) {
    if (key != VK_DELETE) return;
    // On a vector element this removes the element, down to a last one that stays. On a header
    // line, a single value or a branch it marks the node unused instead.
    if (leaf && leaf->IsVector() && element >= 0) {
      if (leaf->GetValues().size() >= 2) leaf->RemoveElement(static_cast<size_t>(element));
      report();
    } else if (m_pCurrentNode) {
      m_pCurrentNode->MarkUnused();
    }
    MoveCursor(0);
    return;
  }

  switch (key) {
    // Backspace shortens the filter, not the number being typed.
    case VK_BACK:
      if (!filter.text.empty()) filter.RemoveLast();
      backToPath();
      break;
    case VK_TAB:
      if (m_pCurrentNode && (m_pCurrentNode->GetNodeType() == 0 || (leaf && leaf->IsVector() && element == -1)))
        m_pCurrentNode->SetExpanded(!m_pCurrentNode->IsExpanded());
      MoveCursor(0);
      break;
    case VK_RETURN:
      if (!value) break;
      value->ParseText();
      report();
      break;
    case VK_DELETE:
      filter.Clear();
      backToPath();
      break;
    case 'A':
      MoveCursor(+1);
      break;
    case 'D':
      // The exponent belongs to the leaf, so all its elements share the new step; no value changes
      // and nothing is reported.
      if (leaf) leaf->ChangeStepExponent(-1);
      break;
    case 'E':
      if (leaf) leaf->ChangeStepExponent(+1);
      break;
    case 'I':
      m_bDetails = !m_bDetails;
      break;
    case 'N':
      if (!value) break;
      value->SetLabelMode(!value->GetLabelMode());
      report();
      break;
    case 'Q':
      MoveCursor(-1);
      break;
    case 'S':
    case 'W':
      if (!value) break;
      leaf->StepValue(element, key == 'W' ? +1 : -1);
      report();
      break;
    case 'X': {
      float now = *enableDraw == 0.0f ? 1.0f : 0.0f;
      *enableDraw = now;
      NotifyValueChanged(now, "Tuning.EnableDraw");
      break;
    }
    case 'Z': {
      float& background = GetValue("Tuning.EnableBackground");
      background = background == 0.0f ? 1.0f : 0.0f;
      break;
    }
    case VK_ADD:
      if (leaf && leaf->IsVector() && leaf->IsExpanded()) {
        leaf->InsertElement(element);
        // Must come before MoveCursor, which replaces m_CurrentPath. The move then puts the cursor
        // on the new element, one line below.
        report();
        MoveCursor(+1);
      }
      break;
    case VK_SUBTRACT:
    case 0xBD:
      type('-');
      break;
    case 0xBE:
      type('.');
      break;
    case VK_F5:
      SetAllExpanded(true);
      break;
    case VK_F6:
      SetAllExpanded(false);
      break;
    default:
      if (key >= '0' && key <= '9') type(static_cast<char>(key));
      break;
  }
}

// ---- Style -----------------------------------------------------------------

TuningControl::CPanelStyle TuningControl::CPanelStyle::FromTuning(TuningControl& tuning, const std::string& prefix) {
  CPanelStyle s;
  auto color = [&](const char* name, CPanelColor& c) {
    std::string base = prefix + ".Colors." + name;
    c.b = tuning.GetValue(base + ".b");
    c.g = tuning.GetValue(base + ".g");
    c.r = tuning.GetValue(base + ".r");
    c.a = 1.0f;
  };
  color("ActiveAdd", s.ActiveAdd);
  color("Branches", s.Branches);
  color("Leaves", s.Leaves);
  color("Values", s.Values);
  color("Details", s.Details);
  color("BackgroundColor", s.BackgroundColor);
  color("Path", s.Path);
  color("Filter", s.Filter);
  s.EnableBackground = tuning.GetValue(prefix + ".EnableBackground") != 0.0f;
  s.BackgroundDisplY = tuning.GetValue(prefix + ".BackgroundDispl.y");
  s.BackgroundDisplX = tuning.GetValue(prefix + ".BackgroundDispl.x");
  s.FontScale = tuning.GetValueDefault(prefix + ".FontScale", 1.0f);
  // The cast cuts toward zero, so 2.9 becomes 2.
  s.TabShift = static_cast<int>(tuning.GetValue(prefix + ".TabShift"));
  s.PosY = tuning.GetValue(prefix + ".Pos.y");
  s.PosX = tuning.GetValue(prefix + ".Pos.x");
  s.ShowedParametersDispl = static_cast<int>(tuning.GetValue(prefix + ".ShowedParametersDispl"));
  return s;
}
