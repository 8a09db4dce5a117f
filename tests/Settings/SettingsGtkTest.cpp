// The settings dialog through the real GTK widgets on a private X server:
// the test clicks, slides and picks as a user would.
#include <windows.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "FakeDirect3D.h"
#include "PrivateXServer.h"
#include "SaverNames.h"
#include "SettingsDlg.h"
#include "SettingsFixtures.h"
#include "TestHome.h"
#include "Utils/Registry.h"

namespace {
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(450)));

// The dialog's widgets in template order.
void Collect(GtkWidget* w, std::vector<GtkWidget*>* out) {
  out->push_back(w);
  if (!GTK_IS_CONTAINER(w) || GTK_IS_COMBO_BOX(w)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* c = children; c; c = c->next) Collect(GTK_WIDGET(c->data), out);
  g_list_free(children);
}

struct Widgets {
  std::vector<GtkWidget*> all;
  GtkWidget* Button(const char* label) {
    for (GtkWidget* w : all)
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
          std::strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
        return w;
    return nullptr;
  }
  template <class Test>
  GtkWidget* Nth(Test test, int n) {
    for (GtkWidget* w : all)
      if (test(w) && n-- == 0) return w;
    return nullptr;
  }
  GtkWidget* Range(int n) { return Nth([](GtkWidget* w) { return GTK_IS_RANGE(w); }, n); }
  GtkWidget* Combo(int n) { return Nth([](GtkWidget* w) { return GTK_IS_COMBO_BOX(w); }, n); }
};

std::function<bool(Widgets&)> g_Act;  // true once done
FakeDirect3D* g_Fake = nullptr;
IDirect3D9* CreateFake() {
  g_Fake->AddRef();
  return g_Fake;
}

gboolean Act(gpointer) {
  GList* tops = gtk_window_list_toplevels();
  bool done = false;
  for (GList* t = tops; t && !done; t = t->next) {
    GtkWidget* w = GTK_WIDGET(t->data);
    if (!gtk_widget_get_visible(w) || !GTK_IS_WINDOW(w)) continue;
    Widgets widgets;
    Collect(w, &widgets.all);
    if (widgets.Button("OK")) done = g_Act(widgets);
  }
  g_list_free(tops);
  return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void OnShown(CSettingsDlg*) { g_timeout_add(20, Act, nullptr); }

class SettingsGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_Display->Running()) GTEST_SKIP() << "no X server for this test";
    FakeAdapter a;
    a.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    fake.adapters = {a};
    fake.caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    g_Fake = &fake;
    CSettingsDlg::s_pShownHook = OnShown;
    qmsettings::DisableStatistics();
    Node n;
    n.m_bUse64BitView = true;
    n.Get("SnowDensity") = 77;
    n.Get("MusicVolumePercentage") = 80;
    ASSERT_TRUE(n.SaveToRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey));
  }
  void TearDown() override { CSettingsDlg::s_pShownHook = nullptr; }
  void Run() {
    CSettingsDlg dlg;
    dlg.m_pCreateDirect3D = CreateFake;
    dlg.DoModal(nullptr, 0);
  }
  FakeDirect3D fake;
};
}  // namespace

TEST_F(SettingsGtk, ClicksSlidesAndPicksThenOk) {
  g_Act = [&](Widgets& w) {
    gtk_button_clicked(GTK_BUTTON(w.Button("Enable sounds")));       // ticked -> not
    gtk_button_clicked(GTK_BUTTON(w.Button("Exit on mouse move")));  // not -> ticked
    gtk_range_set_value(GTK_RANGE(w.Range(2)), 42);  // music volume
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.Combo(2)), 2);  // 16:9
    gtk_button_clicked(GTK_BUTTON(w.Button("OK")));
    return true;
  };
  Run();
  EXPECT_EQ(qmsettings::StoredSetting("DisableSound"), 1);
  EXPECT_EQ(qmsettings::StoredSetting("DisableOnMouseActivate"), 0);
  EXPECT_EQ(qmsettings::StoredSetting("MusicVolumePercentage"), 42);
  EXPECT_EQ(qmsettings::StoredSetting("MonitorAspectRatio"), 2);
  EXPECT_EQ(qmsettings::StoredSetting("SnowDensity"), 77);
  EXPECT_EQ(qmsettings::StoredSetting("GammaControl"), 50);
}

TEST_F(SettingsGtk, CancelEscapeAndTheCloseBoxLeaveTheHive) {
  std::string before = qmsettings::ReadHive();
  for (int way = 0; way < 3; ++way) {
    g_Act = [way](Widgets& w) {
      gtk_range_set_value(GTK_RANGE(w.Range(1)), 5);
      GtkWidget* top = gtk_widget_get_toplevel(w.all[0]);
      if (way == 0) {
        gtk_button_clicked(GTK_BUTTON(w.Button("Cancel")));
      } else if (way == 1) {
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
        e->key.keyval = GDK_KEY_Escape;
        gtk_main_do_event(e);
        gdk_event_free(e);
      } else {
        gtk_window_close(GTK_WINDOW(top));
      }
      return true;
    };
    Run();
    EXPECT_EQ(qmsettings::ReadHive(), before) << way;
  }
}
