/*
 * Checks the tuning tree: dotted names resolved into branches and leaves, callbacks bound to those
 * names, name remapping, value setting, display text and the line layout of the tree. Each test
 * builds its own tree or values, so no state passes between tests. Storing through the reference
 * from GetValue runs no callback; the tests call NotifyValueChanged or FireAllBindings to drive
 * the bindings and record the calls in captured locals.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "LogCapture.h"
#include "Utils/TuningControl.h"

namespace {

using Tree = TuningControl;

// Keeps the order in which GetLeaves yields the leaves, so a comparison checks order as well as
// names.
std::vector<std::string> LeafNames(TuningControl::CBranch& b) {
  std::vector<std::string> names;
  for (auto& [n, l] : b.GetLeaves()) names.push_back(n);
  return names;
}

TEST(TuningTree, GetValueCreatesOnDemandAndKeepsTheReference) {
  Tree t;
  float& a = t.GetValue("a.b");
  EXPECT_EQ(a, 0.0f);
  ASSERT_NE(t.GetRoot().FindBranch("a"), nullptr);
  TuningControl::CLeaf* leaf = t.GetRoot().FindBranch("a")->FindLeaf("b");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->GetValues().size(), 1u);
  EXPECT_TRUE(leaf->GetFirst().IsDefined());
  // Written through the reference taken earlier. The next lookup must give the same address, so
  // callers may hold on to it.
  a = 3;
  EXPECT_EQ(&t.GetValue("a.b"), &a);
  EXPECT_EQ(t.GetValue("a.b"), 3.0f);
  // Case matters, and empty segments are names too.
  t.GetValue("Fog");
  t.GetValue("fog");
  EXPECT_EQ(LeafNames(t.GetRoot()), (std::vector<std::string>{"Fog", "fog"}));
  // The name splits into "x", "" and "y", so the middle segment becomes a branch with an empty
  // name.
  t.GetValue("x..y");
  ASSERT_NE(t.GetRoot().FindBranch("x"), nullptr);
  EXPECT_NE(t.GetRoot().FindBranch("x")->FindBranch(""), nullptr);
}

TEST(TuningTree, ExistsCreatesNothingAndDefaultsApplyOnlyToNewNames) {
  Tree t;
  EXPECT_FALSE(t.Exists("p.q"));
  EXPECT_TRUE(t.GetRoot().GetBranches().empty());
  // The default becomes the current value while the reference value stays 0, so the new leaf
  // counts as changed straight away.
  EXPECT_EQ(t.GetValueDefault("x", 5), 5.0f);
  TuningControl::CValue& v = t.GetRoot().FindLeaf("x")->GetFirst();
  EXPECT_EQ(v.GetReference(), 0.0f);
  EXPECT_TRUE(v.IsChanged());
  EXPECT_TRUE(t.HasChangedValues());
  // Now "y" exists with the value 2, so the default 7 below has no effect.
  t.GetValue("y") = 2;
  EXPECT_EQ(t.GetValueDefault("y", 7), 2.0f);
}

TEST(TuningTree, BindValue3CreatesLastNameFirstAndFansOut) {
  Tree t;
  std::vector<std::vector<float>> calls;
  // Binding creates the three leaves and calls back at once, hence one recorded call of zeros
  // before any notification.
  t.BindValue3("a", "b", "c", [&](float a, float b, float c) { calls.push_back({a, b, c}); });
  EXPECT_EQ(LeafNames(t.GetRoot()), (std::vector<std::string>{"c", "b", "a"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<float>{0, 0, 0}));
  t.GetValue("a") = 1;
  t.GetValue("c") = 3;
  // The 2 is only announced, never stored, so b still reads as 0 in the recorded call.
  t.NotifyValueChanged(2, "b");
  ASSERT_EQ(calls.size(), 2u);
  // Several-value bindings read the stored values, not the edit.
  EXPECT_EQ(calls[1], (std::vector<float>{1, 0, 3}));
  calls.clear();
  // The one callback is bound under three names and fires once for each of them.
  t.FireAllBindings();
  EXPECT_EQ(calls.size(), 3u);
}

TEST(TuningTree, ChangeHandlerAltersOnlyWhatOneValueBindingsSee) {
  struct Doubler : TuningControl::CChangeHandler {
    std::vector<std::string> names;
    void OnValueChanged(const std::string& name, float& value) override {
      names.push_back(name);
      // The value comes by reference, so doubling it changes what the one-value binding receives:
      // 5 is announced and 10 arrives. The stored value stays 5.
      value *= 2;
    }
  } handler;
  Tree t;
  t.SetChangeHandler(&handler);
  float one = -1, two = -1;
  t.BindValue("v", [&](float x) { one = x; });
  t.BindValue2("v", "w", [&](float x, float) { two = x; });
  // Stored before the notification because the two-value binding reads the tree, not the announced
  // number.
  t.GetValue("v") = 5;
  t.NotifyValueChanged(5, "v");
  // A single entry shows that binding does not consult the handler, and that two bindings on "v"
  // cause one handler call.
  EXPECT_EQ(handler.names, std::vector<std::string>{"v"});
  EXPECT_EQ(one, 10.0f);
  EXPECT_EQ(two, 5.0f);
  EXPECT_EQ(t.GetValue("v"), 5.0f);
}

TEST(TuningTree, EmptyCallableRaisesBadFunctionCall) {
  Tree t;
  // Binding calls the callback at once, so an empty one throws here and not at the first change.
  EXPECT_THROW(t.BindValue("e", TuningControl::Callback1()), std::bad_function_call);
}

TEST(TuningTree, NameMappingMovesBumpMaterialBindings) {
  Tree t;
  std::vector<float> bump, glass;
  t.BindValue("Scene.Materials.bump_Stone_2.Scale", [&](float v) { bump.push_back(v); });
  t.BindValue("Scene.Materials.Glass.Scale", [&](float v) { glass.push_back(v); });
  // In the Stone name the lazy first group stops at the next underscore and captures "Stone"; the
  // second captures "Scale", giving "BumpMaterials.Stone.Scale". The Glass name lacks "bump_" and
  // keeps its binding.
  t.AddNameMapping(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
  EXPECT_EQ(bump.size(), 2u);  // once when bound, once after the move
  EXPECT_EQ(glass.size(), 1u);
  ASSERT_TRUE(t.Exists("BumpMaterials.Stone.Scale"));
  // The old leaf stays in the tree after the move and is only marked unused.
  TuningControl::CLeaf* old = t.GetRoot().FindLeaf(TuningControl::CNodeFinder::Split("Scene.Materials.bump_Stone_2.Scale"));
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(old->IsUnused());
  t.GetValue("BumpMaterials.Stone.Scale") = 4;
  t.NotifyValueChanged(4, "BumpMaterials.Stone.Scale");
  EXPECT_EQ(bump.back(), 4.0f);
  // Nothing listens under the old name any more, so the count stays at 3: bound, moved, notified
  // under the new name.
  t.NotifyValueChanged(9, "Scene.Materials.bump_Stone_2.Scale");
  EXPECT_EQ(bump.size(), 3u);
}

TEST(TuningTree, SedStyleFormat) {
  std::smatch m;
  // The match holds iterators into this string, so it must be a named variable that outlives the
  // formatting.
  std::string s = "ab-cd";
  ASSERT_TRUE(std::regex_match(s, m, std::regex("(..)-(..)")));
  // The groups are "ab" and "cd". An & stands for the whole match, a backslash makes & or another
  // backslash literal, and a group that does not exist, as in \7, yields nothing.
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {{"\\2\\1", "cdab"}, {"[&]", "[ab-cd]"}, {"\\&\\\\x", "&\\x"}, {"\\7.", "."}};
  for (const Case& c : cases) EXPECT_EQ(TuningControl::FormatMatch(m, c.format), c.expected) << c.format;
}

TEST(TuningTree, ValueSettingClampsAndLabelsShow) {
  TuningControl::CLeafInfo info;
  info.kind = TuningControl::kBooleanValue;
  TuningControl::CValue b(0, &info);
  // A boolean turns 0.3 into 1, while 1e-11 is close enough to zero to become 0.
  b.SetFromNumber(0.3f);
  EXPECT_EQ(b.Get(), 1.0f);
  b.SetFromNumber(1e-11f);
  EXPECT_EQ(b.Get(), 0.0f);
  EXPECT_EQ(b.GetDisplayText(), "false");

  TuningControl::CLeafInfo ranged;
  ranged.hasMinimum = ranged.hasMaximum = true;
  ranged.minimum = -1;
  ranged.maximum = 2;
  TuningControl::CValue r(0, &ranged);
  r.SetFromNumber(9);
  EXPECT_EQ(r.Get(), 2.0f);
  r.SetFromNumber(-9);
  EXPECT_EQ(r.Get(), -1.0f);

  TuningControl::CLeafInfo labelled;
  labelled.labels = {{"off", 0}, {"on", 1}};
  // Labels match with a tolerance: 0.000004 still shows "off", but 0.5 is near neither label.
  TuningControl::CValue l(0.000004f, &labelled);
  EXPECT_TRUE(l.GetLabelMode());
  EXPECT_EQ(l.GetDisplayText(), "off");
  l.current = 0.5f;
  EXPECT_EQ(l.GetDisplayText(), "--Undefined--");

  TuningControl::CLeafInfo odd;
  odd.kind = static_cast<TuningControl::ValueKind>(7);  // no such kind
  // Must exist before the call below so that it sees the error reported for the unknown kind.
  LogCapture log;
  EXPECT_EQ(TuningControl::CValue(1, &odd).GetDisplayText(), "");
  EXPECT_EQ(log.Count("Error in src/Utils/TuningControl, line 501\n"), 1u);
}

TEST(TuningTree, UnusedAndVisibleFlags) {
  Tree t;
  // A branch without children is unused and hidden, yet the root of an equally empty tree is
  // visible.
  TuningControl::CBranch empty;
  EXPECT_TRUE(empty.IsUnused());
  EXPECT_FALSE(empty.IsVisible());
  EXPECT_TRUE(t.GetRoot().IsVisible());
  t.GetValue("g.h");
  t.GetRoot().MarkUnused();
  EXPECT_FALSE(t.GetRoot().FindBranch("g")->IsVisible());
  // Looking the name up again clears the unused mark that the root had passed down, which brings
  // the branch back.
  t.GetValue("g.h");
  EXPECT_TRUE(t.GetRoot().FindBranch("g")->IsVisible());
}

TEST(TuningTree, LinesOfTheVisibleTree) {
  Tree t;
  t.GetValue("A.x");
  // Makes an array leaf with two elements. Expanded, it takes one line for itself and one for each
  // element.
  ASSERT_TRUE(t.GetLoader().ParseLine("A.v[] 1; 2", 1));
  t.GetValue("b");
  TuningControl::CBranch& root = t.GetRoot();
  TuningControl::CBranch* a = root.FindBranch("A");
  EXPECT_EQ(root.GetLineCount(), 1);  // collapsed
  root.SetExpanded(true);
  EXPECT_EQ(root.GetLineCount(), 3);  // root, A, b
  a->SetExpanded(true);
  a->FindLeaf("v")->SetExpanded(true);
  EXPECT_EQ(root.GetLineCount(), 7);  // root, A, x, v, v[0], v[1], b
  struct Case {
    int line;
    const char* path;
    int element;
  } cases[] = {{0, "", -1}, {1, "A", -1}, {2, "A.x", 0}, {3, "A.v", -1}, {5, "A.v", 1}, {6, "b", 0}, {7, "", 0}};
  for (const Case& c : cases) {
    TuningControl::CLineInfo info = root.GetLineInfo(c.line, "");
    EXPECT_EQ(info.path, c.path) << c.line;
    EXPECT_EQ(info.element, c.element) << c.line;
    EXPECT_EQ(info.node == nullptr, c.line == 7) << c.line;
  }
  // Leaves hidden by the filter neither count nor report changes.
  t.GetValue("b") = 5;
  EXPECT_TRUE(t.HasChangedValues());
  // Set on the root, the flag reaches the leaves below: seven lines shrink to the root's own, and
  // the edit of b is no longer reported.
  root.SetFilterVisible(false);
  EXPECT_FALSE(t.HasChangedValues());
  EXPECT_EQ(root.GetLineCount(), 1);
}

}  // namespace
