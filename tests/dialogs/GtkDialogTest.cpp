// The dialog layer on a real display: a private X server for this test.
#include <windows.h>

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

// GTK's libraries keep caches for the process's life; full stacks let the
// leak checker see that they are theirs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libgobject\nleak:libgtk\nleak:libgdk\n"
         "leak:libcairo\nleak:libpango\nleak:libharfbuzz\nleak:libX11\nleak:libatk\nleak:libgio\n";
}

namespace {

pid_t g_Server = -1;

class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    std::string display = ":" + std::to_string(50 + getpid() % 400);
    char* argv[] = {const_cast<char*>("/usr/bin/Xvfb"), display.data(), const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"), const_cast<char*>("-screen"), const_cast<char*>("0"),
                    const_cast<char*>("1024x768x24"), nullptr};
    if (posix_spawn(&g_Server, argv[0], nullptr, nullptr, argv, environ) != 0) {
      g_Server = -1;
      return;
    }
    // Ready once its socket accepts a connection (bounded wait).
    std::string socketPath = "/tmp/.X11-unix/X" + display.substr(1);
    bool ready = false;
    for (int i = 0; i < 500 && !ready; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
      ready = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
      close(fd);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) {
      kill(g_Server, SIGKILL);
      waitpid(g_Server, nullptr, 0);
      g_Server = -1;
      return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QUELLMOOR_HEADLESS");
  }
  void TearDown() override {
    if (g_Server > 0) {
      kill(g_Server, SIGTERM);
      waitpid(g_Server, nullptr, 0);
    }
  }
};
::testing::Environment* const g_Display = ::testing::AddGlobalTestEnvironment(new Display);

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
  if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
      std::strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
    return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = FindButton(GTK_WIDGET(c->data), label);
  g_list_free(children);
  return found;
}

struct Action {
  const char* button;  // click it, or null: close the window
  bool done = false;
};

gboolean Act(gpointer data) {
  auto* a = static_cast<Action*>(data);
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t && !a->done; t = t->next) {
    GtkWidget* w = GTK_WIDGET(t->data);
    if (!gtk_widget_get_visible(w)) continue;
    if (!a->button) {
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
  if (message == WM_INITDIALOG) QmDialogWindowRect(d, &g_Rect);
  if (message == WM_COMMAND) EndDialog(d, LOWORD(wParam));
  if (message == WM_CLOSE) EndDialog(d, 77);
  return message == WM_INITDIALOG;
}

TEST(GtkDialog, ButtonsAndTheCloseBoxReachTheProcedure) {
  if (g_Server <= 0) GTEST_SKIP() << "no X server for this test";
  ASSERT_FALSE(QmDialogsHeadless());
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  Action send{"Send Error Report"};
  g_timeout_add(50, Act, &send);
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, Proc, 0), 202);
  // 211 x 86 dialog units at the font's base units.
  EXPECT_GT(g_Rect.right - g_Rect.left, 211);
  EXPECT_GT(g_Rect.bottom - g_Rect.top, 86);
  Action close{nullptr};
  g_timeout_add(50, Act, &close);
  EXPECT_EQ(QmDialogBoxIndirect(CrashTemplate(), nullptr, Proc, 0), 77);
}

TEST(GtkDialog, MessageBoxAnswersWithTheClickedButton) {
  if (g_Server <= 0) GTEST_SKIP() << "no X server for this test";
  Action no{"No"};
  g_timeout_add(50, Act, &no);
  EXPECT_EQ(MessageBoxA(nullptr, "Quit?", "Quellmoor 3D", MB_YESNO | MB_ICONQUESTION), IDNO);
  Action close{nullptr};
  g_timeout_add(50, Act, &close);
  EXPECT_EQ(MessageBoxA(nullptr, "Failed.", "Quellmoor 3D", MB_OK | MB_ICONERROR), IDOK);
}

}  // namespace
