// The dialog layer on a real display: a private X server for this test.
#include <windows.h>

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>

#include "PrivateXServer.h"

namespace {

// Registered during static initialisation, before the tests run, so gtest sets up the server ahead
// of the first test. gtest owns the object; this pointer only lets tests ask whether it runs.
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(50)));

QmDialogTemplate CrashTemplate() {
  std::ifstream in(QM_CRASH_DIALOG_FILE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  QmDialogTemplate t;
  EXPECT_TRUE(QmParseDialogTemplate(s.str(), &t, nullptr));
  return t;
}

// Finds a widget of the open toplevel windows by its button label.
GtkWidget* FindButton(GtkWidget* w, const char* label) {
  // A button can have no label, hence the null check before strcmp. Buttons are tested first
  // because a GtkButton is itself a container.
  if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
      std::strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
    return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  // Depth first, stopping at the first match. Only the list is freed afterwards; the widgets
  // belong to their container.
  for (GList* c = children; c && !found; c = c->next) found = FindButton(GTK_WIDGET(c->data), label);
  g_list_free(children);
  return found;
}

// Lives on the test's stack while a timer holds its address, which works because the modal call
// returns only after the action has ended the dialog.
struct Action {
  const char* button;  // click it, or null: close the window
  bool done = false;
};

// Runs from the dialog's own main loop and keeps firing until it finds a visible window to act on,
// so the test does not depend on how fast the dialog appears.
gboolean Act(gpointer data) {
  auto* a = static_cast<Action*>(data);
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t && !a->done; t = t->next) {
    GtkWidget* w = GTK_WIDGET(t->data);
    if (!gtk_widget_get_visible(w)) continue;
    if (!a->button) {
      // Asks for the close as the title bar's button would, so the dialog can still handle it.
      gtk_window_close(GTK_WINDOW(w));
      a->done = true;
    } else if (GtkWidget* b = FindButton(w, a->button)) {
      gtk_button_clicked(GTK_BUTTON(b));
      a->done = true;
    }
  }
  g_list_free(tops);
  return a->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

RECT g_Rect;
INT_PTR CALLBACK Proc(HWND d, UINT message, WPARAM wParam, LPARAM) {
  // The rectangle is taken here, while the window exists; the test reads it after the dialog has
  // ended.
  if (message == WM_INITDIALOG) QmDialogWindowRect(d, &g_Rect);
  if (message == WM_COMMAND) EndDialog(d, LOWORD(wParam));
  if (message == WM_CLOSE) EndDialog(d, 77);
  return message == WM_INITDIALOG;
}

TEST(GtkDialog, ButtonsAndTheCloseBoxReachTheProcedure) {
  if (!g_Display->Running()) GTEST_SKIP() << "no X server for this test";
  ASSERT_FALSE(QmDialogsHeadless());
  // GTK's initialisation normally adopts the user's locale, which could change the decimal point
  // for the whole process.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  Action send{"Send Error Report"};
  g_timeout_add(50, Act, &send);
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, Proc, 0), 202);
  // 211 x 86 dialog units at the font's base units.
  EXPECT_GT(g_Rect.right - g_Rect.left, 211);
  // Pixel sizes depend on the font, so only a lower bound is checked. A vertical unit is an eighth
  // of the base height: 86 units exceed 86 pixels once that height is above 8.
  EXPECT_GT(g_Rect.bottom - g_Rect.top, 86);
  Action close{nullptr};
  g_timeout_add(50, Act, &close);
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, Proc, 0), 77);
}

TEST(GtkDialog, MessageBoxAnswersWithTheClickedButton) {
  if (!g_Display->Running()) GTEST_SKIP() << "no X server for this test";
  Action no{"No"};
  g_timeout_add(50, Act, &no);
  EXPECT_EQ(MessageBoxA(nullptr, "Quit?", "Quellmoor 3D", MB_YESNO | MB_ICONQUESTION), IDNO);
  // With OK as the only button, closing the box must count as OK.
  Action close{nullptr};
  g_timeout_add(50, Act, &close);
  EXPECT_EQ(MessageBoxA(nullptr, "Failed.", "Quellmoor 3D", MB_OK | MB_ICONERROR), IDOK);
}

}  // namespace

// Dialogs and controls share the window functions' handle space.
namespace {

// Filled by HandlesProc and checked after the dialog has ended. Each flag starts at the opposite
// of its expected value, so a step that was skipped fails.
struct HandleChecks {
  bool windows = false, parent = false, foundEdit = false, foundButton = false, foundDialog = false;
  RECT dialog{}, moved{};
  std::string editText, caption;
  bool wasVisible = false, visibleAfterHide = true;
  bool posted = false;
};
HandleChecks g_Checks;

INT_PTR CALLBACK HandlesProc(HWND d, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    HandleChecks& c = g_Checks;
    HWND edit = GetDlgItem(d, 10);
    c.windows = IsWindow(d) && IsWindow(edit);
    c.parent = GetParent(edit) == d && GetParent(d) == nullptr;
    // Null for the title matches any text, so the edit control is found by class alone; the button
    // below needs class and label.
    c.foundEdit = FindWindowExA(d, nullptr, "Edit", nullptr) == edit;
    c.foundButton = FindWindowExA(d, nullptr, "Button", "OK") == GetDlgItem(d, IDOK);
    GetWindowRect(d, &c.dialog);
    SetWindowPos(edit, nullptr, 20, 30, 120, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(edit, &c.moved);
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed"));
    char text[64] = {};
    GetWindowTextA(edit, text, sizeof text);
    c.editText = text;
    SetWindowTextA(d, "Renamed");
    GetWindowTextA(d, text, sizeof text);
    c.caption = text;
    // "#32770" is the system's window class for dialogs. The search uses the new caption, so it
    // also needs the rename to have taken effect.
    c.foundDialog = FindWindowA("#32770", "Renamed") == d;
    // ShowWindow returns the earlier visibility, not success, so one call both hides the control
    // and reports its former state.
    c.wasVisible = ShowWindow(edit, SW_HIDE) != FALSE;
    c.visibleAfterHide = IsWindowVisible(edit) != FALSE;
    // Delivered by the dialog's modal loop.
    PostMessageA(d, WM_USER + 7, 0, 0);
  }
  // Result 55 can only come from here, which shows that a message posted during initialisation is
  // kept until the modal loop runs.
  if (message == WM_USER + 7) {
    g_Checks.posted = true;
    EndDialog(d, 55);
  }
  return message == WM_INITDIALOG;
}

}  // namespace

TEST(GtkDialog, ControlsAnswerTheWindowFunctions) {
  if (!g_Display->Running()) GTEST_SKIP() << "no X server for this test";
  QmDialogTemplate t;
  t.caption = "Handles";
  t.cx = 200;
  t.cy = 100;
  // The numbers are x, y, width and height in dialog units; the pixel position set later with
  // SetWindowPos replaces them.
  t.controls.push_back(QmDialogControl{10, "Edit", "", 10, 10, 80, 12, WS_TABSTOP});
  t.controls.push_back(QmDialogControl{IDOK, "Button", "OK", 10, 40, 50, 14, BS_DEFPUSHBUTTON});
  EXPECT_EQ(QmDialogBoxIndirect(t, nullptr, HandlesProc, 0), 55);
  const HandleChecks& c = g_Checks;
  EXPECT_TRUE(c.windows);
  EXPECT_TRUE(c.parent);
  EXPECT_TRUE(c.foundEdit);
  EXPECT_TRUE(c.foundButton);
  // A control's position is in its dialog's client area; the rectangle is on the screen.
  EXPECT_EQ(c.moved.left, c.dialog.left + 20);
  // Adding 30 directly to the dialog's top holds only if its rectangle starts at the client area,
  // with no title bar included.
  EXPECT_EQ(c.moved.top, c.dialog.top + 30);
  EXPECT_EQ(c.moved.right - c.moved.left, 120);
  EXPECT_EQ(c.moved.bottom - c.moved.top, 24);
  EXPECT_EQ(c.editText, "typed");
  EXPECT_EQ(c.caption, "Renamed");
  EXPECT_TRUE(c.foundDialog);
  EXPECT_TRUE(c.wasVisible);
  EXPECT_FALSE(c.visibleAfterHide);
  EXPECT_TRUE(c.posted);
}
