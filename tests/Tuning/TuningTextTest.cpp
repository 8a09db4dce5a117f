/*
 * Tests the text format of the tuning control: how single lines become leaves, branches and marks,
 * and how whole files are loaded and saved. Line tests pass text and a mode to ParseLine and
 * inspect the resulting tree; file tests work in a temporary folder and compare bytes, values or
 * log lines. Saving depends on earlier calls, because a leaf that was never looked up can be
 * written with a leading "#". A LogCapture has to exist before the step whose log lines it counts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "LogCapture.h"
#include "TestHome.h"
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"
#include "Utils/TuningControl.h"

namespace {

using Leaf = TuningControl::CLeaf;

// Split cuts a dotted name into its path, so "A.B" finds leaf B in branch A. The result is null
// when there is no such leaf.
Leaf* Find(TuningControl& t, const std::string& name) {
  return t.GetRoot().FindLeaf(TuningControl::CNodeFinder::Split(name));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inputs that look alike differ: "inf" is accepted and stored as 0 while "-inf" and "nan" are
// refused, and "9x 1" is accepted without making a leaf called Name.
TEST(TuningText, LineAcceptance) {
  struct Case {
    const char* line;
    bool ok;
    float value;  // of leaf "Name" when ok and stored
  } cases[] = {
      {"Name 1.5", true, 1.5f},         {"   Name   1.5   \r", true, 1.5f}, {"Name[] .5", true, 0.5f},
      {"Name 5.", true, 5.0f},          {"Name -2e2", true, -200.0f},      {"Name inf", true, 0.0f},
      {"Name", false, 0},               {"   \r", false, 0},               {"Name -inf", false, 0},
      {"Name nan", false, 0},           {"9x 1", true, 0},                 {"a-b 1", false, 0},
  };
  for (const Case& c : cases) {
    TuningControl t;
    EXPECT_EQ(t.GetLoader().ParseLine(c.line, 2), c.ok) << c.line;
    if (c.ok && Find(t, "Name")) {
      EXPECT_EQ(Find(t, "Name")->GetFirst().Get(), c.value) << c.line;
    }
  }
  TuningControl t;
  for (const char* line : {"", "\r", "\n", "/// 1.900000", "; 9.000000", "\\\\\\ -110.000000"})
    EXPECT_TRUE(t.GetLoader().ParseLine(line, 2)) << line;
  EXPECT_TRUE(t.GetRoot().GetLeaves().empty());
}

TEST(TuningText, SeveralNumbersOnANonVectorLineKeepTheLast) {
  TuningControl t;
  LogCapture log;
  ASSERT_TRUE(t.GetLoader().ParseLine("Name 1; 2; 3", 2));
  ASSERT_EQ(Find(t, "Name")->GetValues().size(), 1u);
  EXPECT_EQ(Find(t, "Name")->GetFirst().Get(), 3.0f);
  // Each number after the first replaces the one before and logs a line: 2 and 3 make two lines,
  // and 3 stays.
  EXPECT_EQ(log.Count("невекторный параметр содержит более одного значения"), 2u);
  // The brackets make the leaf a vector, so the same three numbers are all kept.
  ASSERT_TRUE(t.GetLoader().ParseLine("Vec[] 1; 2; 3", 2));
  EXPECT_EQ(Find(t, "Vec")->GetValues().size(), 3u);
  EXPECT_TRUE(Find(t, "Vec")->IsVector());
}

TEST(TuningText, DescriptionParts) {
  TuningControl t;
  ASSERT_TRUE(t.GetLoader().ParseLine("Name 1 0.01 <0, 10> (-3) {Off = 0} {On = 1}", 2));
  const TuningControl::CLeafInfo& info = Find(t, "Name")->GetInfo();
  EXPECT_EQ(info.stepExponent, -2);
  EXPECT_TRUE(info.hasMinimum && info.hasMaximum);
  EXPECT_EQ(info.minimum, 0.0f);
  EXPECT_EQ(info.maximum, 10.0f);
  EXPECT_EQ(info.precision, -3);
  ASSERT_EQ(info.labels.size(), 2u);
  EXPECT_EQ(info.labels[1].name, "On");
  EXPECT_EQ(info.labels[1].value, 1.0f);

  // The exponents fit the base-10 logarithm of the step rounded to the nearest whole number: 0.05
  // has -1.30 and gives -1, 250 has 2.40 and gives 2. The smallest step here gives 0, not -11.
  // Each pass parses S again, and the newer line replaces the older one.
  for (auto [line, exponent] : {std::pair{"S 1 0.1000000015", -1}, {"S 1 0.0010000000", -3}, {"S 1 0.05", -1},
                                {"S 1 250", 2}, {"S 1 0.00000000001", 0}}) {
    ASSERT_TRUE(t.GetLoader().ParseLine(line, 2));
    EXPECT_EQ(Find(t, "S")->GetInfo().stepExponent, exponent) << line;
  }
  ASSERT_TRUE(t.GetLoader().ParseLine("I 1 0.01 (int)", 2));
  EXPECT_EQ(Find(t, "I")->GetInfo().kind, 1);
  EXPECT_EQ(Find(t, "I")->GetInfo().stepExponent, 0);  // integers step by whole units
  ASSERT_TRUE(t.GetLoader().ParseLine("R 1 <, 4>", 2));
  // A bound left out before the comma is recorded as absent, not as 0.
  EXPECT_FALSE(Find(t, "R")->GetInfo().hasMinimum);
  EXPECT_TRUE(Find(t, "R")->GetInfo().hasMaximum);

  LogCapture log;
  ASSERT_TRUE(t.GetLoader().ParseLine("F 1 (foo)", 2));
  EXPECT_EQ(Find(t, "F")->GetInfo().kind, 0);
  EXPECT_EQ(log.Count("Ошибка файла настроек: неизвестный тип параметра: foo \n"), 1u);
}

TEST(TuningText, TrailingTextIsReportedWithItsColumn) {
  TuningControl t;
  LogCapture log;
  // The name and number are complete, so the line counts as good and the rest is only logged.
  EXPECT_TRUE(t.GetLoader().ParseLine("Name 1 junk", 2));
  ASSERT_NE(Find(t, "Name"), nullptr);
  EXPECT_EQ(Find(t, "Name")->GetFirst().Get(), 1.0f);
  EXPECT_EQ(log.Count("Get : Error: Expected command or object tag [Line: 1; Column: 7]\n"), 1u);
}

TEST(TuningText, UnusedMarkByMode) {
  // Mode 0 drops a line marked with "#", mode 1 stores it and ignores the mark, and mode 2 stores
  // it as unused.
  for (int mode : {0, 1, 2}) {
    TuningControl t;
    ASSERT_TRUE(t.GetLoader().ParseLine("#Name 1", mode));
    Leaf* leaf = Find(t, "Name");
    if (mode == 0) {
      EXPECT_EQ(leaf, nullptr);
    } else {
      ASSERT_NE(leaf, nullptr);
      EXPECT_EQ(leaf->IsUnused(), mode == 2);
    }
  }
}

TEST(TuningText, DuplicateNamesKeepTheSecondAndAreLogged) {
  TuningControl t;
  LogCapture log;
  ASSERT_TRUE(t.GetLoader().ParseLine("A.B 1", 2));
  ASSERT_TRUE(t.GetLoader().ParseLine("A.B 2", 2));
  EXPECT_EQ(Find(t, "A.B")->GetFirst().Get(), 2.0f);
  EXPECT_EQ(log.Count("ошибка файла настроек: неуникальное имя параметра ...A.B\n"), 1u);
}

TEST(TuningText, MarksAndCursor) {
  TuningControl t;
  ASSERT_TRUE(t.GetLoader().ParseLine("A.B.C 1", 2));
  ASSERT_TRUE(t.GetLoader().ParseLine("A.V[] 1; 2", 2));
  // "%" expands the node named by its path. The leaf lines come first because a mark creates
  // nothing: the unknown Z.Q is accepted but leaves no branch. A stays closed although B in it is
  // expanded.
  ASSERT_TRUE(t.GetLoader().ParseLine("%A.B", 2));
  ASSERT_TRUE(t.GetLoader().ParseLine("%A.V[]", 2));
  ASSERT_TRUE(t.GetLoader().ParseLine("%Z.Q", 2));
  EXPECT_TRUE(t.GetRoot().FindBranch("A")->FindBranch("B")->IsExpanded());
  EXPECT_FALSE(t.GetRoot().FindBranch("A")->IsExpanded());
  EXPECT_TRUE(Find(t, "A.V")->IsExpanded());
  EXPECT_EQ(t.GetRoot().FindBranch("Z"), nullptr);
  ASSERT_TRUE(t.GetLoader().ParseLine("(A.B)", 2));
  EXPECT_EQ(t.GetLoader().GetCursorPath(), (std::vector<std::string>{"A", "B"}));
}

TEST(TuningText, LeafLineFormat) {
  std::string dir = qmtest::MakeTempDir("format");
  TuningControl t;
  ASSERT_TRUE(t.GetLoader().ParseLine("Group.Item[] 1; 0.5 0.01 <0, 2> (-3)", 1));
  // The lookup is what counts here: Never isn't looked up and is saved with "#" below, though it
  // was loaded in the same mode.
  t.GetValues("Group.Item");
  ASSERT_TRUE(t.GetLoader().ParseLine("Group.Kind 1 (bool) {Off = 0}", 1));
  t.GetValue("Group.Kind");
  ASSERT_TRUE(t.GetLoader().ParseLine("Never 3", 1));
  std::string name = dir + "/values.txt";
  ASSERT_TRUE(t.SaveToFile(name));
  std::string text = ReadAll(name);
  // 0.0099999998 is 0.01 as a float printed with ten decimals; label values get six.
  EXPECT_NE(text.find("Group.Item[] 1.0000000000; 0.5000000000 0.0099999998 <0.0000000000, 2.0000000000> (-3)\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Group.Kind 1.0000000000 (bool) {Off = 0.000000}\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#Never 3.0000000000\r\n"), std::string::npos) << text;
}

TEST(TuningText, SaveAndLoadRoundTrip) {
  std::string dir = qmtest::MakeTempDir("roundtrip");
  TuningControl a;
  const char* lines[] = {"P.Q 1.25 0.1 <-1, 3> (-2) {Lo = 0} {Hi = 3}", "P.I 4 (int)", "P.V[] 1; 2; 3",
                         "#P.Hidden 7", "Top 2", "%P.V[]", "(P.Q)"};
  for (const char* l : lines) ASSERT_TRUE(a.GetLoader().ParseLine(l, 2)) << l;
  a.GetValue("P.Q");
  a.GetValue("P.I");
  a.GetValues("P.V");
  a.GetValue("Top");
  // Parsing "(P.Q)" puts the path in the loader; this call hands it to the control, whose position
  // is then saved and comes back in b.
  a.MoveCursorTo(a.GetLoader().GetCursorPath(), -1);
  std::string name = dir + "/values.txt";
  ASSERT_TRUE(a.SaveToFile(name));

  TuningControl b;
  EXPECT_TRUE(b.LoadFromFileNumbered(name, 2));
  for (const char* n : {"P.Q", "P.I", "P.V", "P.Hidden", "Top"}) {
    Leaf* x = Find(a, n);
    Leaf* y = Find(b, n);
    ASSERT_NE(y, nullptr) << n;
    ASSERT_EQ(x->GetValues().size(), y->GetValues().size()) << n;
    for (size_t i = 0; i < x->GetValues().size(); ++i) EXPECT_EQ(x->GetValues()[i].Get(), y->GetValues()[i].Get());
    const auto &p = x->GetInfo(), &q = y->GetInfo();
    EXPECT_EQ(p.stepExponent, q.stepExponent) << n;
    EXPECT_EQ(p.precision, q.precision) << n;
    EXPECT_EQ(p.hasMinimum, q.hasMinimum) << n;
    EXPECT_EQ(p.minimum, q.minimum) << n;
    EXPECT_EQ(p.maximum, q.maximum) << n;
    EXPECT_EQ(p.kind, q.kind) << n;
    EXPECT_EQ(p.vector, q.vector) << n;
    EXPECT_EQ(p.unused, q.unused) << n;
    EXPECT_EQ(p.labels.size(), q.labels.size()) << n;
  }
  EXPECT_TRUE(Find(b, "P.V")->IsExpanded());
  EXPECT_EQ(b.GetCurrentPath(), "P.Q");
}

TEST(TuningText, BackupsRotateAndTheOldestGoes) {
  std::string dir = qmtest::MakeTempDir("backups");
  std::string name = dir + "/values.txt";
  TuningControl t;
  // The lookup creates V and returns a reference into the control, so assigning to v changes what
  // the next save writes.
  float& v = t.GetValue("V");
  for (int i = 1; i <= 7; ++i) {
    v = static_cast<float>(i);
    ASSERT_TRUE(t.SaveToFile(name));
  }
  // After seven saves the file holds 7 and .bak1 to .bak5 hold 6 down to 2, that is 7 - i. The
  // value 1 has dropped off the end.
  EXPECT_EQ(ReadAll(name), "V 7.0000000000\r\n");
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(ReadAll(name + ".bak" + std::to_string(i)), "V " + std::to_string(7 - i) + ".0000000000\r\n") << i;
  struct stat st;
  EXPECT_NE(::stat((name + ".bak6").c_str(), &st), 0);
  // The new text goes to .tmp first and is then moved into place, so nothing is left under that
  // name.
  EXPECT_NE(::stat((name + ".tmp").c_str(), &st), 0);
}

TEST(TuningText, SaveReportsFailureWhenTheFileCannotBeReplaced) {
  std::string dir = qmtest::MakeTempDir("blocked");
  TuningControl t;
  t.GetValue("V") = 1;
  EXPECT_FALSE(t.SaveToFile(dir + "/missing/values.txt"));  // no ".tmp" possible

  // Non-empty folders in the place of the file and of every backup: ".tmp" is
  // written, but nothing can be moved, so the new values never arrive.
  std::string name = dir + "/values.txt";
  std::vector<std::string> blocked = {name};
  for (int i = 1; i <= 5; ++i) blocked.push_back(name + ".bak" + std::to_string(i));
  for (const std::string& b : blocked) {
    ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
    // An empty folder could be deleted by remove, which would clear the way; one with content
    // can't.
    ASSERT_EQ(::mkdir((b + "/x").c_str(), 0700), 0);
  }
  LogCapture log;
  EXPECT_FALSE(t.SaveToFile(name));
  EXPECT_EQ(ReadAll(name + ".tmp"), "V 1.0000000000\r\n");
  EXPECT_NE(log.Text().find("values.txt"), std::string::npos);
}

TEST(TuningText, FileLoadersStopOrGoOnAsTheySay) {
  std::string dir = qmtest::MakeTempDir("loaders");
  std::ofstream(dir + "/t.txt", std::ios::binary) << "A 1\r\nbroken\r\nB 2\r\n";
  {
    TuningControl t;
    LogCapture log;
    // This loader goes on after the bad second line, so B is stored too, and still returns false.
    // Load and LoadFromStorage below stop at that line and keep only A.
    EXPECT_FALSE(t.LoadFromFileNumbered(dir + "/t.txt", 2));
    EXPECT_TRUE(t.Exists("A") && t.Exists("B"));
    EXPECT_EQ(log.Count("ошибка описания параметра в строке 2 'broken"), 1u);
    EXPECT_FALSE(t.LoadFromFileNumbered(dir + "/none.txt", 2));
    EXPECT_EQ(log.Count("ERROR: File '" + dir + "/none.txt' not found\n"), 1u);
  }
  {
    TuningControl t;
    EXPECT_FALSE(t.Load(TuningSource{dir + "/t.txt", 999, 2}));
    EXPECT_TRUE(t.Exists("A"));
    EXPECT_FALSE(t.Exists("B"));
    EXPECT_FALSE(t.Load(TuningSource{dir + "/none.txt", 999, 2}));  // no file, no resource
  }
  {
    Storage::CMainStorage::SetInstance(nullptr);
    Storage::CDiskStorage folder;
    folder.SetDirectory(dir);
    Storage::CMainStorage::GetInstance().AddStorage(&folder, true);
    TuningControl t;
    EXPECT_FALSE(t.LoadFromStorage("t.txt", 2));
    EXPECT_TRUE(t.Exists("A"));
    EXPECT_FALSE(t.Exists("B"));
    // The main storage was given the address of folder, a local, so it is reset before folder goes
    // out of scope.
    Storage::CMainStorage::SetInstance(nullptr);
  }
}

}  // namespace

namespace {

TEST(TuningText, ManyDistinctNamesLoadInLinearWork) {
  // 100,000 leaves in one branch and 1,000 branches of 10 leaves: a list scan per
  // lookup would compare each new name with all earlier ones.
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) lines.push_back("Flat.Value" + std::to_string(i) + " " + std::to_string(i % 7));
  for (int i = 0; i < 10000; ++i)
    lines.push_back("Deep.B" + std::to_string(i / 10) + ".L" + std::to_string(i % 10) + " 1");
  TuningControl t;
  // The counter is static and shared by all controls, so only the difference counts.
  size_t before = TuningControl::s_NameCompares;
  ASSERT_TRUE(t.LoadLines(lines, 2));
  // 110,000 lines allow 440,000 comparisons. Scanning a list for the flat names alone would need
  // about 100,000 * 99,999 / 2, or five billion.
  EXPECT_LE(TuningControl::s_NameCompares - before, 4 * lines.size());
  ASSERT_NE(Find(t, "Flat.Value99999"), nullptr);
  EXPECT_EQ(Find(t, "Flat.Value99999")->GetFirst().Get(), 99999 % 7);
  ASSERT_NE(Find(t, "Deep.B999.L9"), nullptr);
  // The panel's order is the order of first appearance.
  auto& flat = t.GetRoot().FindBranch("Flat")->GetLeaves();
  ASSERT_EQ(flat.size(), 100000u);
  EXPECT_EQ(flat[12345].first, "Value12345");
}

}  // namespace
