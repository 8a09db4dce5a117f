/*
 * Checks the dialog layer without a display: the parser for dialog template texts, the headless
 * run of a dialog and the message box. Template tests compare parsed fields and error messages.
 * Dialog tests hand a template and a dialog procedure to QmDialogBoxIndirect; the procedure
 * records what it receives through a global pointer that must be set before the call, and the test
 * inspects the record afterwards. Answers come from the default button, a hook or an environment
 * variable. The last two are process-wide, so they are reset between tests.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile here; after
// a failed parse the caller still gets a template.
QmDialogTemplate CrashTemplate() {
  QmDialogTemplate t;
  std::string error;
  EXPECT_TRUE(QmParseDialogTemplate(ReadText(QM_CRASH_DIALOG_FILE), &t, &error)) << error;
  return t;
}

TEST(DialogTemplate, TheCrashDialogParses) {
  QmDialogTemplate t = CrashTemplate();
  EXPECT_EQ(t.caption, "Error");
  EXPECT_EQ(t.cx, 211);
  EXPECT_EQ(t.cy, 86);
  EXPECT_EQ(t.fontFace, "MS Shell Dlg");
  EXPECT_EQ(t.fontPoints, 8);
  // The mask limits the comparison to the named bits, so further styles in the file do not fail
  // the test.
  EXPECT_EQ(t.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
            static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
  ASSERT_EQ(t.controls.size(), 4u);
  const QmDialogControl& send = t.controls[0];
  EXPECT_EQ(send.id, 202);
  EXPECT_EQ(send.className, "BUTTON");
  EXPECT_EQ(send.text, "Send Error Report");
  // Button types are numbers in the low bits, not separate flags, so they are compared through
  // BS_TYPEMASK.
  EXPECT_EQ(send.style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ((std::vector<int>{send.x, send.y, send.cx, send.cy}), (std::vector<int>{137, 65, 67, 14}));
  EXPECT_EQ(t.controls[1].text, "Don't send");
  EXPECT_EQ(t.controls[2].text,
            "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.");
  EXPECT_EQ((std::vector<int>{t.controls[3].x, t.controls[3].y, t.controls[3].cx, t.controls[3].cy}),
            (std::vector<int>{7, 30, 197, 27}));
}

TEST(DialogTemplate, NumbersAreDecimalUnlessMarkedHexadecimal) {
  QmDialogTemplate t;
  // The leading zeros must not mean octal: 09 gives 9 and 08 gives 8, while 0x10 gives 16. The
  // text also covers escaped quotes and backslashes, and the null error pointer must be accepted.
  ASSERT_TRUE(QmParseDialogTemplate("DIALOG 0x10 09\nCONTROL -1 STATIC \"a\\\"b\\\\c\" 07 08 1 1 0x2\n", &t, nullptr));
  EXPECT_EQ(t.cx, 16);
  EXPECT_EQ(t.cy, 9);
  ASSERT_EQ(t.controls.size(), 1u);
  EXPECT_EQ(t.controls[0].id, IDC_STATIC);
  EXPECT_EQ(t.controls[0].text, "a\"b\\c");
  EXPECT_EQ(t.controls[0].x, 7);
  EXPECT_EQ(t.controls[0].y, 8);
  EXPECT_EQ(t.controls[0].style, static_cast<DWORD>(SS_RIGHT));
}

// Each case pairs a text with a part of the expected message. Lines count from 1, and a number too
// large for an int is refused like a missing one.
TEST(DialogTemplate, BadTextsAreRefusedWithTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"CAPTION \"x\"\n", "no DIALOG line"},
      {"DIALOG 10 10\nWINDOW 1\n", "line 2: unknown keyword"},
      {"DIALOG 10\n", "line 1: DIALOG needs"},
      {"DIALOG 10 10\nCAPTION \"open\n", "line 2: CAPTION"},
      {"DIALOG 10 10\nSTYLE WS_NONSENSE\n", "line 2: unknown style"},
      {"DIALOG 10 10\nCONTROL 1 BUTTON \"a\" 1 2 -3 4\n", "line 2: negative"},
      {"DIALOG 10 10\nCONTROL 1 BUTTON \"a\" 1 2 3\n", "line 2: CONTROL needs"},
      {"DIALOG 10 10 junk\n", "line 1: unexpected"},
      {"DIALOG 99999999999 1\n", "line 1: DIALOG needs"},
      {"\x01\xff\x7f garbage", "line 1: unknown keyword"},
  };
  for (const auto& [text, message] : cases) {
    QmDialogTemplate t;
    std::string error;
    EXPECT_FALSE(QmParseDialogTemplate(text, &t, &error)) << text;
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

// What TraceProc saw, and whether it ends the dialog on a command or a close; clearing both flags
// gives a procedure that never ends it.
struct Trace {
  std::vector<std::pair<UINT, WPARAM>> messages;
  LPARAM initParam = 0;
  bool endOnCommand = true;
  bool endOnClose = true;
};
Trace* g_Trace = nullptr;

// Records only the three messages the tests care about, in order of arrival. A command ends the
// dialog with the control's id from the low word.
INT_PTR CALLBACK TraceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) g_Trace->initParam = lParam;
  if (message == WM_INITDIALOG || message == WM_COMMAND || message == WM_CLOSE)
    g_Trace->messages.emplace_back(message, wParam);
  if (message == WM_COMMAND && g_Trace->endOnCommand) EndDialog(dialog, LOWORD(wParam));
  // 77 differs from every command result used in these tests, so it shows that the dialog ended
  // through WM_CLOSE.
  if (message == WM_CLOSE && g_Trace->endOnClose) EndDialog(dialog, 77);
  return message == WM_INITDIALOG;
}

int g_HookAnswer = 0;
// Ignores its arguments and returns the preset answer; 0 means no choice and leaves the default
// button to answer.
int Hook(const char*, bool) { return g_HookAnswer; }

class HeadlessDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Trace = &m_Trace;
    // A value inherited from the shell would otherwise choose the answers.
    unsetenv("QUELLMOOR_DIALOG_ANSWER");
    // Without this check the tests could open real windows and wait for a click.
    ASSERT_TRUE(QmDialogsHeadless());
  }
  void TearDown() override {
    QmSetDialogAnswerHook(nullptr);
    unsetenv("QUELLMOOR_DIALOG_ANSWER");
    g_Trace = nullptr;
  }
  Trace m_Trace;
};

// Exactly two messages are expected: once the command ends the dialog, no WM_CLOSE may follow.
TEST_F(HeadlessDialog, TheDefaultButtonAnswersAndTheDialogIsPrinted) {
  testing::internal::CaptureStderr();
  INT_PTR result = QmDialogBoxIndirect(CrashTemplate(), nullptr, TraceProc, 1234);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 202);
  EXPECT_EQ(m_Trace.initParam, 1234);
  ASSERT_EQ(m_Trace.messages.size(), 2u);
  EXPECT_EQ(m_Trace.messages[0].first, static_cast<UINT>(WM_INITDIALOG));
  // The low word carries the button's id, the high word the notification code, as for a real
  // click.
  EXPECT_EQ(m_Trace.messages[1], std::make_pair(static_cast<UINT>(WM_COMMAND), MAKEWPARAM(202, BN_CLICKED)));
  EXPECT_NE(err.find("Dialog \"Error\""), std::string::npos) << err;
  EXPECT_NE(err.find("and needs to close"), std::string::npos) << err;
  EXPECT_NE(err.find("[Send Error Report] default"), std::string::npos) << err;
}

TEST_F(HeadlessDialog, ATestChoosesTheAnswer) {
  g_HookAnswer = 200;
  QmSetDialogAnswerHook(Hook);
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, TraceProc, 0), 200);
  // The hook is removed first so that the variable alone decides the second answer; its text "2"
  // is the value of IDCANCEL.
  QmSetDialogAnswerHook(nullptr);
  setenv("QUELLMOOR_DIALOG_ANSWER", "2", 1);
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, TraceProc, 0), IDCANCEL);
}

// Covers the steps taken when a procedure does not end the dialog: the button's command first,
// then WM_CLOSE, and at last a forced end with IDCANCEL and a message on stderr.
TEST_F(HeadlessDialog, ADialogThatDoesNotEndIsClosedThenCancelled) {
  m_Trace.endOnCommand = false;
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, TraceProc, 0), 77);
  EXPECT_EQ(m_Trace.messages.back().first, static_cast<UINT>(WM_CLOSE));
  m_Trace.endOnClose = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, TraceProc, 0), IDCANCEL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("did not end itself"), std::string::npos);
}

// Control messages as a settings dialog uses them, from inside WM_INITDIALOG.
struct Seen {
  std::string text;
  // The starting values differ from the expected results, so a step that never ran fails its
  // check. That is why badSel starts at 0, as CB_ERR is -1, and missing starts non-null.
  LRESULT check = -1, count = -1, sel = -1, data = -1, pos = -1, pos2 = -1, badSel = 0;
  HWND item = nullptr, missing = reinterpret_cast<HWND>(1);
  int itemId = 0;
};
Seen* g_Seen = nullptr;

// Does all its work while the dialog is being initialised, so the controls must already exist and
// answer at that point.
INT_PTR CALLBACK ControlsProc(HWND d, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  Seen& s = *g_Seen;
  SetDlgItemTextA(d, 10, "Volume");
  char buf[8];
  // "Volume" and its terminator need 7 of the 8 bytes.
  GetDlgItemTextA(d, 10, buf, sizeof(buf));
  s.text = buf;
  SendDlgItemMessageA(d, 11, BM_SETCHECK, BST_CHECKED, 0);
  s.check = SendDlgItemMessageA(d, 11, BM_GETCHECK, 0, 0);
  SendDlgItemMessageA(d, 12, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("640x480"));
  // CB_ADDSTRING returns the new item's index, 1 for this second entry; item data and selection
  // are then set by it.
  LRESULT i = SendDlgItemMessageA(d, 12, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("800x600"));
  SendDlgItemMessageA(d, 12, CB_SETITEMDATA, i, 42);
  SendDlgItemMessageA(d, 12, CB_SETCURSEL, i, 0);
  s.count = SendDlgItemMessageA(d, 12, CB_GETCOUNT, 0, 0);
  s.sel = SendDlgItemMessageA(d, 12, CB_GETCURSEL, 0, 0);
  s.data = SendDlgItemMessageA(d, 12, CB_GETITEMDATA, s.sel, 0);
  // Index 9 is beyond the two items and must give CB_ERR. The selection is read before this, since
  // a failed CB_SETCURSEL may clear it.
  s.badSel = SendDlgItemMessageA(d, 12, CB_SETCURSEL, 9, 0);
  SendDlgItemMessageA(d, 13, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
  // The range is set first, so position 140 is limited to 100.
  SendDlgItemMessageA(d, 13, TBM_SETPOS, TRUE, 140);
  s.pos = SendDlgItemMessageA(d, 13, TBM_GETPOS, 0, 0);
  SendDlgItemMessageA(d, 13, TBM_SETPOS, TRUE, 35);
  s.pos2 = SendDlgItemMessageA(d, 13, TBM_GETPOS, 0, 0);
  s.item = GetDlgItem(d, 12);
  s.itemId = GetDlgCtrlID(s.item);
  s.missing = GetDlgItem(d, 99);
  EndDialog(d, IDOK);
  return TRUE;
}

TEST_F(HeadlessDialog, ControlsKeepWhatTheProcedureSets) {
  QmDialogTemplate t;
  std::string error;
  ASSERT_TRUE(QmParseDialogTemplate("DIALOG 100 50\nCAPTION \"Settings\"\n"
                                    "CONTROL 10 STATIC \"\" 1 1 50 8\n"
                                    "CONTROL 11 BUTTON \"Sound\" 1 10 50 10 BS_AUTOCHECKBOX\n"
                                    "CONTROL 12 COMBOBOX \"\" 1 20 50 60 CBS_DROPDOWNLIST\n"
                                    "CONTROL 13 msctls_trackbar32 \"\" 1 30 50 12 TBS_HORZ|TBS_NOTICKS\n",
                                    &t, &error))
      << error;
  Seen seen;
  g_Seen = &seen;
  // The procedure ignores commands and WM_CLOSE, so IDOK can only come from its EndDialog call
  // during initialisation.
  EXPECT_EQ(QmDialogBoxIndirect(t, nullptr, ControlsProc, 0), IDOK);
  EXPECT_EQ(seen.text, "Volume");
  EXPECT_EQ(seen.check, BST_CHECKED);
  EXPECT_EQ(seen.count, 2);
  EXPECT_EQ(seen.sel, 1);
  EXPECT_EQ(seen.data, 42);
  EXPECT_EQ(seen.badSel, CB_ERR);
  EXPECT_EQ(seen.pos, 100);
  EXPECT_EQ(seen.pos2, 35);
  EXPECT_EQ(seen.itemId, 12);
  EXPECT_EQ(seen.missing, nullptr);
  // The dialog's windows are gone once it ended.
  EXPECT_FALSE(QmIsDialogWindow(seen.item));
  // A message sent through the dead handle must return 0 rather than reach freed data.
  EXPECT_EQ(SendDlgItemMessageA(seen.item, 12, CB_GETCOUNT, 0, 0), 0);
}

TEST(HeadlessMessageBox, AnswersWithTheDefaultOrTheChosenButton) {
  struct Case {
    UINT type;
    int hook;
    int expected;
  };
  // A default button number beyond the offered buttons falls back to the first one: MB_RETRYCANCEL
  // has two, so MB_DEFBUTTON3 gives IDRETRY.
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, 0, IDOK},
      {MB_YESNO, 0, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, 0, IDCANCEL},
      {MB_OKCANCEL, IDCANCEL, IDCANCEL},
      {MB_OK, IDYES, IDOK},  // not offered: the default
      {MB_RETRYCANCEL | MB_DEFBUTTON3, 0, IDRETRY},
  };
  QmSetDialogAnswerHook(Hook);
  for (const Case& c : cases) {
    g_HookAnswer = c.hook;
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Direct3D cannot be created.", "Quellmoor 3D", c.type), c.expected) << c.type;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MessageBox \"Quellmoor 3D\": Direct3D cannot be created."), std::string::npos) << err;
  }
  QmSetDialogAnswerHook(nullptr);
}

}  // namespace
