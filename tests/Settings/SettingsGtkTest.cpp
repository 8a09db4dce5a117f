// The settings dialog through the real GTK widgets on a private X server:
// the test clicks, slides and picks as a user would.
#include <windows.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "FakeDirect3D.h"
#include "PrivateXServer.h"
#include "SaverNames.h"
#include "SettingsDlg.h"
#include "SettingsFixtures.h"
#include "TestHome.h"
#include "Utils/Registry.h"

namespace {
// Registered before main, so the X server is started before the first test. Google Test owns the
// object and deletes it.
qmtest::PrivateXServer* const g_Display =
    static_cast<qmtest::PrivateXServer*>(::testing::AddGlobalTestEnvironment(new qmtest::PrivateXServer(450)));

// The dialog's widgets in template order.
void Collect(GtkWidget* w, std::vector<GtkWidget*>* out) {
  // A parent comes before its children. Combo boxes are listed but not entered, because the button
  // inside one would otherwise turn up among the dialog's buttons.
  out->push_back(w);
  if (!GTK_IS_CONTAINER(w) || GTK_IS_COMBO_BOX(w)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* c = children; c; c = c->next) Collect(GTK_WIDGET(c->data), out);
  // Frees the list only; the widgets belong to their container.
  g_list_free(children);
}

// A snapshot of the widgets of one window, taken anew at each tick. The pointers hold no
// references, so they must not be used once the dialog has closed.
struct Widgets {
  std::vector<GtkWidget*> all;
  // Finds the first button with exactly this label, in the language the dialog is shown in, or
  // null. Buttons without a label are passed over before strcmp could get a null.
  GtkWidget* Button(const char* label) {
    for (GtkWidget* w : all)
      if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
          std::strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
        return w;
    return nullptr;
  }
  template <class Test>
  GtkWidget* Nth(Test test, int n) {
    // `n` goes down only when the test holds, so n = 2 passes over two matches and returns the
    // third.
    for (GtkWidget* w : all)
      if (test(w) && n-- == 0) return w;
    return nullptr;
  }
  GtkWidget* Range(int n) { return Nth([](GtkWidget* w) { return GTK_IS_RANGE(w); }, n); }
  GtkWidget* Combo(int n) { return Nth([](GtkWidget* w) { return GTK_IS_COMBO_BOX(w); }, n); }
};

// Must have clicked or closed the dialog away before it returns true: the timer stops then, and
// nothing else would end DoModal.
std::function<bool(Widgets&)> g_Act;  // true once done
int g_Ticks = 0;                      // timer ticks since the dialog opened
FakeDirect3D* g_Fake = nullptr;
IDirect3D9* CreateFake() {
  g_Fake->AddRef();
  return g_Fake;
}

// Runs every 20 ms inside the dialog's own loop and looks through the visible windows for the
// dialog. g_Act may say "not yet" with false and is called again at the next tick.
gboolean Act(gpointer) {
  GList* tops = gtk_window_list_toplevels();
  bool done = false;
  // Stops at once when done, because the list holds no references and closing the dialog may have
  // destroyed windows further on.
  for (GList* t = tops; t && !done; t = t->next) {
    GtkWidget* w = GTK_WIDGET(t->data);
    if (!gtk_widget_get_visible(w) || !GTK_IS_WINDOW(w)) continue;
    // Counts visible windows looked at, which equals the timer ticks while the dialog is the only
    // one.
    ++g_Ticks;
    Widgets widgets;
    Collect(w, &widgets.all);
    // The dialog: the layer's window of placed controls.
    if (widgets.Nth([](GtkWidget* x) { return GTK_IS_FIXED(x); }, 0)) done = g_Act(widgets);
  }
  g_list_free(tops);
  return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void OnShown(CSettingsDlg*) {
  g_Ticks = 0;
  // The hook itself only starts the timer. The actions come later, from the running loop, as a
  // user's would.
  g_timeout_add(20, Act, nullptr);
}

class SettingsGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test's body as well; TearDown still runs.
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
    // SnowDensity has no control in the dialog and shows whether OK keeps it; 80 for the music is
    // what EveryLanguageReadsAndFits expects in the label.
    n.Get("SnowDensity") = 77;
    n.Get("MusicVolumePercentage") = 80;
    n.Get("Language") = "en";  // as installed: the dialog writes none of its own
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
  // The labels are found by their English text because SetUp stores "en". OK has to come last,
  // since it ends the dialog.
  g_Act = [&](Widgets& w) {
    gtk_button_clicked(GTK_BUTTON(w.Button("Enable sounds")));       // ticked -> not
    gtk_button_clicked(GTK_BUTTON(w.Button("Exit on mouse move")));  // not -> ticked
    // Counted from 0 in template order, so this is the third slider.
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
  // Not stored by SetUp and not touched here: the dialog's default is written along with the rest.
  EXPECT_EQ(qmsettings::StoredSetting("GammaControl"), 50);
}

TEST_F(SettingsGtk, CancelEscapeAndTheCloseBoxLeaveTheHive) {
  std::string before = qmsettings::ReadHive();
  for (int way = 0; way < 3; ++way) {
    g_Act = [way](Widgets& w) {
      // A changed slider gives each way of closing something that must be thrown away.
      gtk_range_set_value(GTK_RANGE(w.Range(1)), 5);
      GtkWidget* top = gtk_widget_get_toplevel(w.all[0]);
      if (way == 0) {
        gtk_button_clicked(GTK_BUTTON(w.Button("Cancel")));
      } else if (way == 1) {
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        // The event takes its own reference to the window because gdk_event_free releases one.
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
        e->key.keyval = GDK_KEY_Escape;
        // Hands the key press to GTK as if it had come from the X server, so it goes through the
        // window's normal key handling.
        gtk_main_do_event(e);
        gdk_event_free(e);
      } else {
        // Asks for the close through the same delete event as the close box.
        gtk_window_close(GTK_WINDOW(top));
      }
      return true;
    };
    Run();
    EXPECT_EQ(qmsettings::ReadHive(), before) << way;
  }
}

namespace {

// Copies the bytes out; a missing resource gives an empty string.
std::string Resource(int id, LPCSTR type) {
  HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (!info) return std::string();
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, info)));
  return data ? std::string(data, SizeofResource(nullptr, info)) : std::string();
}

// The language table's own texts (UTF-8) of the dialog's block.
class Table {
 public:
  Table() {
    std::string xml = Resource(11, RT_RCDATA);
    // The byte order mark is taken off so that the parser starts at the markup.
    if (xml.compare(0, 3, "\xEF\xBB\xBF") == 0) xml.erase(0, 3);
    doc_.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  }
  // Walks Root, TextBlock, Var and String. The key is the English text itself: "Cancel" in "de" is
  // the String with Lang "de" under the Var with Tag "Cancel". When nothing matches, *out keeps
  // its value.
  bool Find(const std::string& key, const std::string& lang, std::string* out) {
    TiXmlElement* root = doc_.FirstChildElement("Root");
    for (TiXmlElement* b = root ? root->FirstChildElement("TextBlock") : nullptr; b; b = b->NextSiblingElement("TextBlock")) {
      if (!b->Attribute("Tag") || std::strcmp(b->Attribute("Tag"), "Screensaver Settings Dialog") != 0) continue;
      for (TiXmlElement* v = b->FirstChildElement("Var"); v; v = v->NextSiblingElement("Var")) {
        if (!v->Attribute("Tag") || key != v->Attribute("Tag")) continue;
        for (TiXmlElement* t = v->FirstChildElement("String"); t; t = t->NextSiblingElement("String"))
          if (t->Attribute("Lang") && lang == t->Attribute("Lang") && t->Attribute("Text")) {
            *out = t->Attribute("Text");
            return true;
          }
      }
    }
    return false;
  }
  // A missing text fails the test but returns the key, so the remaining checks still run.
  std::string Text(const std::string& key, const std::string& lang) {
    std::string out = key;
    EXPECT_TRUE(Find(key, lang, &out)) << key;
    return out;
  }

 private:
  TiXmlDocument doc_;
};

template <class... Args>
std::string Printf(const std::string& format, Args... args) {
  // The format comes from the table, so a translation has to keep the same placeholders. "%.01i%%"
  // with 80 ends in "80%". Longer results are cut at 511 characters.
  char buf[512];
  std::snprintf(buf, sizeof buf, format.c_str(), args...);
  return buf;
}

std::string ShownText(GtkWidget* w) {
  const char* t = nullptr;
  // Kinds without a text of their own, such as sliders and combo boxes, give an empty string.
  if (GTK_IS_FRAME(w)) t = gtk_frame_get_label(GTK_FRAME(w));
  else if (GTK_IS_BUTTON(w)) t = gtk_button_get_label(GTK_BUTTON(w));
  else if (GTK_IS_LABEL(w)) t = gtk_label_get_text(GTK_LABEL(w));
  return t ? t : "";
}

// What the control's content asks for, measured on a fresh widget of its
// kind (the dialog's widgets carry the layout's size requests).
GtkRequisition Natural(GtkWidget* w) {
  GtkWidget* probe = nullptr;
  const std::string text = ShownText(w);
  if (GTK_IS_FRAME(w)) {
    probe = gtk_frame_new(text.c_str());
  } else if (GTK_IS_CHECK_BUTTON(w)) {
    probe = gtk_check_button_new_with_label(text.c_str());
  } else if (GTK_IS_BUTTON(w)) {
    probe = gtk_button_new_with_label(text.c_str());
  } else if (GTK_IS_LABEL(w)) {
    probe = gtk_label_new(text.c_str());
  } else if (GTK_IS_COMBO_BOX_TEXT(w)) {
    // A combo box's width depends on its items, so they are all copied before it is measured.
    probe = gtk_combo_box_text_new();
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
      gchar* item = nullptr;
      gtk_tree_model_get(model, &it, 0, &item, -1);
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(probe), item ? item : "");
      g_free(item);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(probe), gtk_combo_box_get_active(GTK_COMBO_BOX(w)));
  }
  GtkRequisition natural{0, 0};
  // Other kinds ask for 0 by 0, so the size checks hold for them whatever their size.
  if (!probe) return natural;
  // A new widget has only a floating reference. Sinking it gives this function one of its own,
  // which the unref after the destroy releases.
  g_object_ref_sink(probe);
  gtk_widget_get_preferred_size(probe, nullptr, &natural);
  gtk_widget_destroy(probe);
  g_object_unref(probe);
  return natural;
}

// Shared edges count as inside.
bool Inside(const GtkAllocation& in, const GtkAllocation& out) {
  return in.x >= out.x && in.y >= out.y && in.x + in.width <= out.x + out.width &&
         in.y + in.height <= out.y + out.height;
}
// Edges that only touch are no overlap: 0 to 10 and 10 to 20 lie side by side.
bool Overlap(const GtkAllocation& a, const GtkAllocation& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The locale variables for one scope (the layer's ANSI code page follows them).
class Lang {
 public:
  explicit Lang(const char* lang) {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(v);
      // "\x01" marks a variable that wasn't set, since an empty value is possible too and has to
      // be put back as such.
      saved_.emplace_back(v, old ? std::string(old) : std::string("\x01"));
      unsetenv(v);
    }
    // All three are cleared first because LC_ALL and LC_MESSAGES take precedence over LANG.
    setenv("LANG", lang, 1);
  }
  // Puts the environment back at the end of each round, also when a check leaves the test early.
  ~Lang() {
    for (auto& [name, value] : saved_) {
      if (value == "\x01") unsetenv(name);
      else setenv(name, value.c_str(), 1);
    }
  }

 private:
  std::vector<std::pair<const char*, std::string>> saved_;
};

}  // namespace

TEST_F(SettingsGtk, EveryLanguageReadsAndFits) {
  QmDialogTemplate t;
  // Controls and widgets are matched by position from here on, which holds as long as the layer
  // creates one widget for each template control, in the same order.
  ASSERT_TRUE(QmParseDialogTemplate(Resource(2003, RT_DIALOG), &t, nullptr));
  Table table;
  const std::pair<const char*, const char*> languages[] = {
      {"de", "de_DE.UTF-8"}, {"fr", "fr_FR.UTF-8"}, {"ru", "ru_RU.UTF-8"}, {"en", "en_US.UTF-8"}};
  for (const auto& [tag, locale] : languages) {
    SCOPED_TRACE(tag);
    Lang env(locale);
    Node n;
    n.m_bUse64BitView = true;
    n.Get("Language") = tag;
    n.Get("MonitorAspectRatio") = 4;  // "Autodetect"
    ASSERT_TRUE(n.SaveToRegistry(HKEY_LOCAL_MACHINE, kScreensaverKey));
    // Set only when the checks have really run; a dialog that closed before that would otherwise
    // pass unnoticed.
    bool checked = false;
    g_Act = [&](Widgets& w) {
      GtkWidget* top = gtk_widget_get_toplevel(w.all[0]);
      // Positions count only after the layout, so nothing is measured before 10 ticks, about 200
      // ms.
      if (!gtk_widget_get_mapped(top) || g_Ticks < 10) return false;  // laid out and drawn
      checked = true;
      EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(top)),
                Printf(table.Text("%s %s Configuration", tag), kScreensaverName, kSaverVersion));
      GtkWidget* fixed = w.Nth([](GtkWidget* x) { return GTK_IS_FIXED(x); }, 0);
      GList* list = gtk_container_get_children(GTK_CONTAINER(fixed));
      std::vector<GtkWidget*> controls;
      for (GList* c = list; c; c = c->next) controls.push_back(GTK_WIDGET(c->data));
      g_list_free(list);
      // EXPECT and not ASSERT throughout this function: it returns a bool, and it has to reach the
      // end to close the dialog.
      EXPECT_EQ(controls.size(), t.controls.size());
      GtkAllocation area;
      gtk_widget_get_allocation(fixed, &area);
      std::vector<GtkAllocation> at(controls.size());
      for (size_t i = 0; i < controls.size() && i < t.controls.size(); ++i) {
        const QmDialogControl& def = t.controls[i];
        GtkWidget* c = controls[i];
        gtk_widget_get_allocation(c, &at[i]);
        // Every text is the table's, in UTF-8 (the dynamic ones below).
        std::string expected;
        const bool written = def.id == 1042 || def.id == 1045 || def.id == 1046;  // by the dialog, below
        // Texts the table doesn't have in this language are not compared.
        if (!written && !def.text.empty() && table.Find(def.text, tag, &expected)) {
          EXPECT_EQ(ShownText(c), expected) << def.id;
        }
        GtkRequisition need = Natural(c);
        // A translation longer than its control would be cut off, so each one must get at least
        // the room its content asks for.
        EXPECT_GE(at[i].width, need.width) << def.id << " " << ShownText(c);
        EXPECT_GE(at[i].height, need.height) << def.id << " " << ShownText(c);
        EXPECT_TRUE(Inside(at[i], area)) << def.id << " " << ShownText(c);
      }
      for (size_t i = 0; i < at.size(); ++i) {
        for (size_t j = i + 1; j < at.size(); ++j) {
          const bool gi = GTK_IS_FRAME(controls[i]), gj = GTK_IS_FRAME(controls[j]);
          // Two frames, or two controls that aren't frames, must never cover each other.
          if (gi == gj) {
            EXPECT_FALSE(Overlap(at[i], at[j])) << ShownText(controls[i]) << " / " << ShownText(controls[j]);
            continue;
          }
          // What a frame held in the template stays inside it, below its label.
          size_t g = gi ? i : j, c = gi ? j : i;
          const QmDialogControl &fg = t.controls[g], &fc = t.controls[c];
          // Only the upper edge is compared with the frame's bottom. A drop-down combo box's
          // height in a template takes in its open list, so its lower edge may lie below the
          // frame.
          bool held = fc.x >= fg.x && fc.y >= fg.y && fc.x + fc.cx <= fg.x + fg.cx && fc.y <= fg.y + fg.cy;
          if (!held) {
            EXPECT_FALSE(Overlap(at[g], at[c])) << ShownText(controls[g]) << " / " << ShownText(controls[c]);
            continue;
          }
          EXPECT_TRUE(Inside(at[c], at[g])) << ShownText(controls[g]) << " / " << ShownText(controls[c]);
          GtkAllocation label;
          gtk_widget_get_allocation(gtk_frame_get_label_widget(GTK_FRAME(controls[g])), &label);
          // A longer translation or a larger font must not push the frame's label over the
          // controls in it.
          EXPECT_GE(at[c].y, label.y + label.height) << ShownText(controls[g]) << " / " << ShownText(controls[c]);
        }
      }
      // The texts the dialog writes itself.
      auto label = [&](int id) {
        for (size_t i = 0; i < t.controls.size(); ++i)
          if (t.controls[i].id == id) return ShownText(controls[i]);
        return std::string();
      };
      // The default of 50 shows as 50 / 100 + 0.5 = 1.00.
      EXPECT_EQ(label(1042), Printf(table.Text("Gamma control: %.2f", tag), 1.0));
      EXPECT_EQ(label(1046), Printf(table.Text("Sounds volume: %.01i%%", tag), 100));
      // 80 is the value SetUp stored; the node saved for this language doesn't carry it.
      EXPECT_EQ(label(1045), Printf(table.Text("Music volume: %.01i%%", tag), 80));
      // Each list shows its selection: the mode, the one monitor, "Autodetect".
      for (int k = 0; k < 3; ++k) {
        GtkComboBox* box = GTK_COMBO_BOX(w.Combo(k));
        EXPECT_GE(gtk_combo_box_get_active(box), 0) << k;
        // A copy that has to be freed, or null when nothing is selected.
        gchar* shown = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
        if (k != 1) {  // the fake monitor has no name
          EXPECT_TRUE(shown && *shown) << k;
        }
        if (k == 2 && shown) {
          EXPECT_EQ(std::string(shown), table.Text("Autodetect", tag));
        }
        g_free(shown);
      }
      GtkWidget* cancel = w.Button(table.Text("Cancel", tag).c_str());
      EXPECT_NE(cancel, nullptr);
      // Without a button to click, the window is closed instead, or Run would never return.
      if (cancel) gtk_button_clicked(GTK_BUTTON(cancel));
      else gtk_window_close(GTK_WINDOW(top));
      return true;
    };
    Run();
    EXPECT_TRUE(checked);
  }
}
