// The tuning panel's drawing: the path line and the tree lines around the
// cursor, as texts of a CachedText with optional boxes behind them.
#include <cmath>
#include <cstdio>

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Utils/TuningControl.h"

namespace {

using Style = TuningControl::CPanelStyle;
using Color = TuningControl::CPanelColor;

// An inactive colour passes through with its own alpha. An active one is brightened by ActiveAdd,
// each channel capped at 1, and made fully opaque.
D3DXCOLOR Highlight(const Color& c, const Style& s, bool active) {
  if (!active) return D3DXCOLOR(c.r, c.g, c.b, c.a);
  return D3DXCOLOR(std::fmin(c.r + s.ActiveAdd.r, 1.0f), std::fmin(c.g + s.ActiveAdd.g, 1.0f),
                   std::fmin(c.b + s.ActiveAdd.b, 1.0f), 1.0f);
}

// Integer values lose their fraction toward zero, so 2.9 reads "2"; other kinds show ten decimals,
// so 0.5 reads "0.5000000000".
std::string KindText(const TuningControl::CLeafInfo& info, float v) {
  char buffer[64];
  if (info.kind == TuningControl::kIntegerValue)
    std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(v));
  else
    std::snprintf(buffer, sizeof buffer, "%.10f", v);
  return buffer;
}

// One line of texts; each text starts where the previous one ended.
class LineWriter {
 public:
  // Keeps references to the text and style, so a writer must not outlive them. m_X stays at the
  // line's start for the box, while m_End moves right with each text.
  LineWriter(CachedText& text, const Style& style, float x, float y) : m_Text(text), m_Style(style), m_X(x), m_Y(y) {
    m_End = x;
  }
  void Add(const std::string& s, const D3DXCOLOR& color) {
    // The value AddText returns is used as the width of the text and moves the start of the next
    // one.
    m_End += static_cast<float>(m_Text.AddText(s, D3DXVECTOR2(m_End, m_Y), color, m_Style.FontScale));
  }
  // Spans from the line's start to m_End, so it has to be called after the last Add of the line;
  // called earlier it would cover only part of the text.
  void Box(float lineHeight) const {
    if (!m_Style.EnableBackground) return;
    const Color& c = m_Style.BackgroundColor;
    Font::DrawRect(nullptr, static_cast<int32_t>(m_X - m_Style.BackgroundDisplX),
                   static_cast<int32_t>(m_Y - m_Style.BackgroundDisplY),
                   static_cast<int32_t>(m_End + m_Style.BackgroundDisplX),
                   static_cast<int32_t>(m_Y + lineHeight * m_Style.FontScale + m_Style.BackgroundDisplY), c.r, c.g, c.b,
                   c.a);
  }

 private:
  CachedText& m_Text;
  const Style& m_Style;
  float m_X, m_Y, m_End;
};

// Without a font the height is 0, which puts every row at the same y.
float LineHeightOf(const CachedText& text) {
  return text.GetFont() ? static_cast<float>(text.GetFont()->GetLineHeight()) : 0.0f;
}

void AddDetails(LineWriter& w, const TuningControl::CLeaf& leaf, const Style& s, bool details, bool active) {
  const TuningControl::CLeafInfo& info = leaf.GetInfo();
  if (info.kind != TuningControl::kFloatValue && info.kind != TuningControl::kIntegerValue) return;
  D3DXCOLOR color = Highlight(s.Details, s, active);
  // The full form appears only when details are switched on and this line is the active one; other
  // numeric lines show "(..)".
  if (!(details && active)) {
    w.Add("(", color);
    w.Add("..", color);
    w.Add(")", color);
    return;
  }
  w.Add("(", color);
  // The step is a power of ten: exponent 0 gives 1 and exponent 2 gives 100. With a minimum of 0
  // and no maximum, an integer of step 1 reads "(1 [0 - ..])".
  w.Add(KindText(info, static_cast<float>(std::pow(10.0, info.stepExponent))), color);
  if (info.hasMinimum || info.hasMaximum) {
    w.Add(" [", color);
    w.Add(info.hasMinimum ? KindText(info, info.minimum) : "..", color);
    w.Add(" - ", color);
    w.Add(info.hasMaximum ? KindText(info, info.maximum) : "..", color);
    w.Add("]", color);
  }
  w.Add(")", color);
}

}  // namespace

void TuningControl::DrawHeader(CachedText& text, const CPanelStyle& style) {
  float L = LineHeightOf(text);
  float x = static_cast<float>(static_cast<int>(style.PosX));
  // The topmost tree row lies ShowedParametersDispl rows above the cursor, and the header two rows
  // above that: with 5 it sits 7 row heights over PosY. The casts keep texts on whole pixels.
  float y = static_cast<float>(static_cast<int>((-2 - style.ShowedParametersDispl) * L * style.FontScale + style.PosY));
  LineWriter w(text, style, x, y);
  w.Add(m_CurrentPath, Highlight(style.Path, style, false));
  if (!m_Filter.text.empty()) w.Add(" (" + m_Filter.text + ")", Highlight(style.Filter, style, false));
  w.Box(L);
}

void TuningControl::DrawPanel(CachedText& text, const CPanelStyle& style) {
  DrawHeader(text, style);
  DrawNode(text, style, &m_Root, 0, 0, " --------", m_CursorLine, m_bDetails);
}

// Returns how many lines the node takes up, whether or not they were drawn. The caller adds this
// up to number the next sibling, so lines outside the window must still be counted.
int TuningControl::DrawNode(CachedText& text, const CPanelStyle& style, CNode* node, int line, int depth,
                            const std::string& name, int cursorLine, bool details) {
  // A hidden node takes no line, and neither does anything beneath it.
  if (!node || !node->IsVisible()) return 0;
  float L = LineHeightOf(text);
  float step = L * style.FontScale;
  // Includes both ends: a value of 5 shows up to 11 lines, the cursor's and five on each side.
  auto inWindow = [&](int n) { return std::abs(n - cursorLine) <= style.ShowedParametersDispl; };
  float x = static_cast<float>(static_cast<int>(style.PosX + style.TabShift * depth));
  // The cursor's line is drawn at PosY and the tree scrolls around it.
  float y = static_cast<float>(static_cast<int>((line - cursorLine) * step + style.PosY));
  bool active = node->IsActive();

  // Type 0 marks a branch and anything else is treated as a leaf; the unchecked casts depend on
  // this.
  if (node->GetNodeType() == 0) {
    auto* branch = static_cast<CBranch*>(node);
    if (inWindow(line)) {
      LineWriter w(text, style, x, y);
      D3DXCOLOR color = Highlight(style.Branches, style, active);
      w.Add(branch->IsExpanded() ? "- " : "+ ", color);
      w.Add(name, color);
      w.Box(L);
    }
    if (!branch->IsExpanded()) return 1;
    // Starts at 1 for the branch's own line. Child branches are numbered before leaves, whatever
    // their names.
    int lines = 1;
    for (auto& [childName, child] : branch->GetBranches())
      lines += DrawNode(text, style, child.get(), line + lines, depth + 1, childName, cursorLine, details);
    for (auto& [childName, child] : branch->GetLeaves())
      lines += DrawNode(text, style, child.get(), line + lines, depth + 1, childName, cursorLine, details);
    return lines;
  }

  auto* leaf = static_cast<CLeaf*>(node);
  std::vector<CValue>& values = leaf->GetValues();
  bool vector = leaf->IsVector();
  // For a vector, element -1 means the cursor is on its heading line; a single value has only
  // element 0.
  bool ownActive = active && leaf->GetCurrentElement() == (vector ? -1 : 0);
  D3DXCOLOR leaves = Highlight(style.Leaves, style, ownActive);
  if (inWindow(line)) {
    LineWriter w(text, style, x, y);
    if (!vector) {
      w.Add("", leaves);
      w.Add(name, leaves);
      w.Add(" = ", leaves);
      w.Add(values.front().GetDisplayText(), Highlight(style.Values, style, ownActive));
      w.Add(" ", Highlight(style.Leaves, style, false));
    } else {
      w.Add(leaf->IsExpanded() ? "- " : "+ ", leaves);
      w.Add(name, leaves);
      w.Add(" ", Highlight(style.Leaves, style, false));
    }
    AddDetails(w, *leaf, style, details, ownActive);
    w.Box(L);
  }
  if (!vector || !leaf->IsExpanded()) return 1;
  float elementY = y;
  for (size_t i = 0; i < values.size(); ++i) {
    // Moves down before the window test, so skipped elements still take up their row.
    elementY = static_cast<float>(static_cast<int>(elementY + step));
    int n = line + 1 + static_cast<int>(i);
    if (!inWindow(n)) continue;
    bool elementActive = active && leaf->GetCurrentElement() == static_cast<int>(i);
    D3DXCOLOR color = Highlight(style.Leaves, style, elementActive);
    LineWriter w(text, style, x + style.TabShift, elementY);
    char index[16];
    std::snprintf(index, sizeof index, "%i", static_cast<int>(i));
    w.Add("[", color);
    w.Add(index, color);
    w.Add("] = ", color);
    w.Add(values[i].GetDisplayText(), Highlight(style.Values, style, elementActive));
    w.Box(L);
  }
  return 1 + static_cast<int>(values.size());
}
