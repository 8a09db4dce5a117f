// Modal dialogs and message boxes on GTK 3, or answered on stderr when there
// is no display.
#include <windows.h>

#include <gtk/gtk.h>

#include "Layout.h"
#include "win32/kernel/AnsiText.h"
#include "win32/user/WindowProvider.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Dialog;

// Common base of dialogs and controls. Its address serves as the HWND, so an object must not move
// while it is registered, and isDialog decides which type a handle may be cast to.
struct Window {
  bool isDialog = false;
  // The owning dialog. A dialog points to itself, so w->dialog can be used for either kind.
  Dialog* dialog = nullptr;
  int id = 0;
};

// The state of one control, kept apart from its GTK widget so that messages work the same without
// a display. SyncWidget copies it to the widget; the signal handlers bring the user's changes
// back.
struct Control : Window {
  QmDialogControl def;
  std::string text;
  int check = BST_UNCHECKED;
  // Each entry is the text in the ANSI code page and the item data the program attached to it.
  std::vector<std::pair<std::string, LPARAM>> items;
  int curSel = CB_ERR;
  int rangeMin = 0, rangeMax = 100, pos = 0;
  // Null when running headless, so each use has to test it.
  GtkWidget* widget = nullptr;
  bool placed = false;  // moved or sized through SetWindowPos: `place` holds it
  RECT place{};         // pixels in the dialog's client area
  bool hidden = false;
  int needW = 0, needH = 0;  // the most the content asked for while open: the layout only grows
  bool laid = false;
  RECT lay{};  // where the layout put it
  DWORD Type() const { return def.style & BS_TYPEMASK; }
};

// One running dialog with its copy of the template and its controls. QmDialogBoxIndirect owns it,
// and it lives only for the length of that call.
struct Dialog : Window {
  QmDialogTemplate t;
  DLGPROC proc = nullptr;
  // Set by EndDialog. It stops the message loop and also silences further notifications from
  // Command.
  bool ended = false;
  INT_PTR result = 0;
  std::vector<std::unique_ptr<Control>> controls;
  GtkWidget* window = nullptr;
  double baseX = 6, baseY = 13;  // pixels per 4 horizontal / 8 vertical dialog units
  int x = 0, y = 0;
  // The value -1 means no size was set and the template's size applies.
  int width = -1, height = -1;  // pixels, once sized through SetWindowPos
  GtkWidget* fixed = nullptr;
  bool hidden = false;
  bool initialising = false;  // in WM_INITDIALOG: shown once laid out
  bool laidOut = false;
  int quiet = 0;  // >0 while the layer itself changes widgets: no notifications
};

// Guards the set of live windows, not the objects in it. It is not recursive, so code holding it
// must not call FromHandle.
std::mutex g_WindowsMutex;
// Allocated once and not deleted, so a handle lookup still works while static objects are being
// destroyed.
std::set<Window*>& Windows() {
  static auto* set = new std::set<Window*>();
  return *set;
}

// Asked first for an answer when there is no display; a result of 0 passes the question on to the
// environment variable.
QmDialogAnswerHook g_AnswerHook = nullptr;

// The pointer is looked up before it is dereferenced, so a stale or foreign handle gives null.
// Every function that takes an HWND goes through here.
Window* FromHandle(HWND h) {
  std::lock_guard<std::mutex> lock(g_WindowsMutex);
  auto* w = reinterpret_cast<Window*>(h);
  return Windows().count(w) ? w : nullptr;
}
Dialog* DialogFrom(HWND h) {
  Window* w = FromHandle(h);
  return w && w->isDialog ? static_cast<Dialog*>(w) : nullptr;
}
HWND ToHandle(Window* w) { return reinterpret_cast<HWND>(w); }

// GTK takes and gives UTF-8; the texts of the system are in the ANSI code page.
std::string U(const std::string& ansi) { return qmk::AnsiToUtf8(ansi); }
// A null text becomes an empty string before it is converted.
std::string A(const char* utf8) { return qmk::Utf8ToAnsi(utf8 ? utf8 : ""); }

// Returns the first match in template order. Controls sharing an id, such as -1, can be told apart
// only by their handles.
Control* FindControl(Dialog* d, int id) {
  for (auto& c : d->controls)
    if (c->id == id) return c.get();
  return nullptr;
}

// Decides once per process between GTK and headless answers. Later calls return the stored result,
// so changing the environment after the first dialog has no effect.
bool GtkReady() {
  static int state = 0;  // 0 not tried, 1 ready, -1 unavailable
  if (state == 0) {
    const char* headless = std::getenv("QUELLMOOR_HEADLESS");
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if ((headless && std::strcmp(headless, "1") == 0) || !display) {
      state = -1;
    } else {
      state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
      // GTK sets the locale from the environment; texts with "%f" need a point.
      std::setlocale(LC_NUMERIC, "C");
    }
  }
  return state == 1;
}

// Converts dialog units to pixels, rounded to nearest for positive values: 14 vertical units at a
// base of 13 are 14 * 13 / 8 = 22.75, which gives 23.
int Px(double dlu, double base, int per) { return static_cast<int>(dlu * base / per + 0.5); }

// Returns 0, meaning no answer, when the variable is unset, empty or not a number.
int EnvAnswer() {
  const char* a = std::getenv("QUELLMOOR_DIALOG_ANSWER");
  return a && *a ? std::atoi(a) : 0;
}

// Calls the dialog procedure directly. A dialog without one behaves as if it handled nothing.
INT_PTR Send(Dialog* d, UINT message, WPARAM wParam, LPARAM lParam) {
  return d->proc ? d->proc(ToHandle(d), message, wParam, lParam) : 0;
}

// Notifications are dropped once the dialog has ended, and while the layer itself changes widgets.
// Without the second test a program setting a control would be told of its own change.
void Command(Dialog* d, int id, int code, HWND control) {
  if (d->ended || d->quiet) return;
  Send(d, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// ---- GTK --------------------------------------------------------------------

void OnClicked(GtkButton*, gpointer data) {
  auto* c = static_cast<Control*>(data);
  Command(c->dialog, c->id, BN_CLICKED, ToHandle(c));
}

// The new state is stored before the notification, so a BM_GETCHECK sent from the dialog procedure
// already sees it.
void OnToggled(GtkToggleButton* b, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->check = gtk_toggle_button_get_active(b) ? BST_CHECKED : BST_UNCHECKED;
  Command(c->dialog, c->id, BN_CLICKED, ToHandle(c));
}

void OnComboChanged(GtkComboBox* box, gpointer data) {
  auto* c = static_cast<Control*>(data);
  // The layer's own changes (refilling the list) are not the user's choice.
  if (c->dialog->quiet) return;
  // The selection is stored first because the procedure usually asks for it in reply. If
  // CBN_SELENDOK ends the dialog, Command drops the CBN_SELCHANGE that follows.
  c->curSel = gtk_combo_box_get_active(box);
  Command(c->dialog, c->id, CBN_SELENDOK, ToHandle(c));
  Command(c->dialog, c->id, CBN_SELCHANGE, ToHandle(c));
}

void OnScaleChanged(GtkRange* range, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->pos = static_cast<int>(gtk_range_get_value(range) + 0.5);
  Dialog* d = c->dialog;
  if (d->ended || d->quiet) return;
  // The position travels in the high word, which holds 16 bits; TBM_GETPOS returns the full value.
  Send(d, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, c->pos), reinterpret_cast<LPARAM>(ToHandle(c)));
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  // The window's close button only sends WM_CLOSE. Returning TRUE keeps GTK from destroying the
  // window while the loop still uses it.
  if (!d->ended) Send(d, WM_CLOSE, 0, 0);
  return TRUE;  // the dialog ends only through EndDialog
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    // Escape acts as Cancel even when the template has no such control, so the control handle is
    // null. Other keys go on to GTK.
    Command(d, IDCANCEL, BN_CLICKED, nullptr);
    return TRUE;
  }
  return FALSE;
}

// Takes the base units from the window's own font, so it has to run after the window is created
// and before anything is converted to pixels.
void MeasureBaseUnits(Dialog* d) {
  PangoLayout* layout = gtk_widget_create_pango_layout(d->window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  if (w > 0 && h > 0) {
    // The average width of the 52 letters, rounded in whole numbers: 364 pixels give 364 / 26 =
    // 14, then (14 + 1) / 2 = 7. If nothing could be measured the defaults stay.
    d->baseX = (w / 26 + 1) / 2;
    d->baseY = h;
  }
}

bool IsCombo(const Control* c) { return strcasecmp(c->def.className.c_str(), "COMBOBOX") == 0; }
bool IsStatic(const Control* c) { return strcasecmp(c->def.className.c_str(), "STATIC") == 0; }
bool IsButton(const Control* c) { return strcasecmp(c->def.className.c_str(), "BUTTON") == 0; }
bool IsPushButton(const Control* c) {
  return IsButton(c) && (c->Type() == BS_PUSHBUTTON || c->Type() == BS_DEFPUSHBUTTON);
}

// The control's box in the template (or where SetWindowPos put it), pixels;
// a combo box's template height includes its list, the closed box is one line.
RECT TemplateBox(const Control* c) {
  // This box is the starting point for Layout, which may move or enlarge it. A box set through
  // SetWindowPos replaces the template's completely.
  const Dialog* d = c->dialog;
  if (c->placed) return c->place;
  int x = Px(c->def.x, d->baseX, 4), y = Px(c->def.y, d->baseY, 8);
  int h = IsCombo(c) ? Px(14, d->baseY, 8) : Px(c->def.cy, d->baseY, 8);
  return RECT{x, y, x + Px(c->def.cx, d->baseX, 4), y + h};
}

// A static wraps only where its box holds two lines or more.
bool Wraps(const Control* c) {
  // With a base of 13 the limit is 26 pixels: a static 16 units high is exactly 26 and wraps, one
  // of 15 units is 24 and stays on one line.
  RECT r = TemplateBox(c);
  return IsStatic(c) && r.bottom - r.top >= 2 * static_cast<int>(c->dialog->baseY);
}

// Template positions are the minimum: a control whose content needs more
// room grows, and what stands right of or below it moves on (Layout.h).
void Layout(Dialog* d) {
  // Without GTK there are no widgets to measure, and the template boxes stay in force.
  if (!d->fixed) return;
  // One box is pushed for each control, in order, because the results are matched to the controls
  // by index further down.
  std::vector<qmdlg::LayoutBox> boxes;
  for (auto& cp : d->controls) {
    Control* c = cp.get();
    RECT r = TemplateBox(c);
    qmdlg::LayoutBox b;
    b.x = r.left;
    b.y = r.top;
    b.w = r.right - r.left;
    b.h = r.bottom - r.top;
    b.group = IsButton(c) && c->Type() == BS_GROUPBOX;
    b.stretch = !IsPushButton(c);
    if (c->widget) {
      // Clears the size forced by an earlier pass. Otherwise the widget would report that size
      // instead of what its content needs.
      gtk_widget_set_size_request(c->widget, -1, -1);
      GtkRequisition natural{0, 0};
      // A wrapping label has no single natural size, so its width is held at the box's and only
      // the height is asked for.
      if (Wraps(c)) {
        natural.width = b.w;
        gtk_widget_get_preferred_height_for_width(c->widget, b.w, nullptr, &natural.height);
      } else {
        gtk_widget_get_preferred_size(c->widget, nullptr, &natural);
      }
      // The largest need seen so far is kept, so a shorter text set later does not make the dialog
      // shrink and jump.
      c->needW = std::max(c->needW, natural.width);
      c->needH = std::max(c->needH, natural.height);
      if (b.group) {
        if (GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(c->widget))) {
          int labelH = 0;
          gtk_widget_get_preferred_height(label, nullptr, &labelH);
          // Tells the layout how much of a group box's top is taken by its title, with two pixels
          // to spare.
          b.headerH = labelH + 2;
        }
      }
    }
    b.needW = c->needW;
    b.needH = c->needH;
    boxes.push_back(b);
  }
  // Starts from the template's client size. FitLayout receives both by address, and what they hold
  // afterwards becomes the size of the whole area.
  int width = Px(d->t.cx, d->baseX, 4), height = Px(d->t.cy, d->baseY, 8);
  qmdlg::LayoutRules rules;
  // The tolerances are given in dialog units, so they scale with the font like the positions they
  // are compared with.
  rules.edgeSnap = Px(8, d->baseX, 4);
  rules.tieX = Px(2, d->baseX, 4);
  rules.tieY = Px(2, d->baseY, 8);
  std::vector<qmdlg::Placed> at = qmdlg::FitLayout(boxes, &width, &height, rules);
  for (size_t i = 0; i < d->controls.size(); ++i) {
    Control* c = d->controls[i].get();
    const qmdlg::Placed& p = at[i];
    c->lay = RECT{p.x, p.y, p.x + p.w, p.y + p.h};
    // From here on QmDialogWindowRect reports this box instead of the template's.
    c->laid = true;
    if (!c->widget) continue;
    gtk_fixed_move(GTK_FIXED(d->fixed), c->widget, p.x, p.y);
    gtk_widget_set_size_request(c->widget, p.w, p.h);
  }
  gtk_widget_set_size_request(d->fixed, width, height);
  // Until this is set, changes made during WM_INITDIALOG do not each trigger a layout; one pass
  // afterwards covers them all.
  d->laidOut = true;
}

// Texts and lists changed after the dialog opened grow the layout again.
void SyncWidget(Control* c, bool relayout = false) {
  if (!c->widget) return;
  Dialog* d = c->dialog;
  // A counter rather than a flag, so nested updates stay silent until the outermost one is done.
  // Every path below has to reach the matching decrement.
  ++d->quiet;
  const std::string text = U(c->text);
  if (GTK_IS_LABEL(c->widget)) gtk_label_set_text(GTK_LABEL(c->widget), text.c_str());
  else if (GTK_IS_TOGGLE_BUTTON(c->widget)) {
    // A GTK toggle button is also a GTK button, so this test must come before the one for plain
    // buttons, or the check state would not be copied.
    gtk_button_set_label(GTK_BUTTON(c->widget), text.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), c->check == BST_CHECKED);
  } else if (GTK_IS_BUTTON(c->widget)) gtk_button_set_label(GTK_BUTTON(c->widget), text.c_str());
  else if (GTK_IS_FRAME(c->widget)) gtk_frame_set_label(GTK_FRAME(c->widget), text.c_str());
  else if (GTK_IS_ENTRY(c->widget)) gtk_entry_set_text(GTK_ENTRY(c->widget), text.c_str());
  else if (GTK_IS_COMBO_BOX_TEXT(c->widget)) {
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(c->widget);
    // The list is rebuilt from scratch, which loses GTK's selection, so curSel is applied
    // afterwards. CB_ERR is -1, which GTK takes as no selection.
    gtk_combo_box_text_remove_all(box);
    for (auto& item : c->items) gtk_combo_box_text_append_text(box, U(item.first).c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), c->curSel);
  } else if (GTK_IS_RANGE(c->widget)) {
    // The widget gets a range of at least one unit: 5 to 5 is passed as 5 to 6, while the control
    // keeps its own limits.
    gtk_range_set_range(GTK_RANGE(c->widget), c->rangeMin, c->rangeMax > c->rangeMin ? c->rangeMax : c->rangeMin + 1);
    gtk_range_set_value(GTK_RANGE(c->widget), c->pos);
  }
  --d->quiet;
  if (relayout && d->laidOut) Layout(d);
}

// Creates the window and one widget for each control at its template position. Nothing appears
// yet: WM_INITDIALOG may still change texts and lists, and Layout sets the final places.
void BuildGtk(Dialog* d) {
  d->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(d->window);
  gtk_window_set_title(win, U(d->t.caption).c_str());
  gtk_window_set_resizable(win, FALSE);
  gtk_window_set_modal(win, TRUE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // Must precede the controls, since Px, TemplateBox and Wraps all depend on the measured base.
  MeasureBaseUnits(d);
  GtkWidget* fixed = gtk_fixed_new();
  d->fixed = fixed;
  gtk_widget_set_size_request(fixed, Px(d->t.cx, d->baseX, 4), Px(d->t.cy, d->baseY, 8));
  gtk_container_add(GTK_CONTAINER(d->window), fixed);
  GtkWidget* defaultButton = nullptr;
  for (auto& cp : d->controls) {
    Control* c = cp.get();
    const std::string& cls = c->def.className;
    const std::string text = U(c->text);
    GtkWidget* w = nullptr;
    if (strcasecmp(cls.c_str(), "BUTTON") == 0) {
      DWORD type = c->Type();
      if (type == BS_GROUPBOX) {
        w = gtk_frame_new(text.c_str());
      } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                 type == BS_AUTORADIOBUTTON) {
        // Check boxes and radio buttons share this widget. No GTK group is made, so choosing one
        // radio button does not clear the others by itself.
        w = gtk_check_button_new_with_label(text.c_str());
        g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), c);
      } else {
        w = gtk_button_new_with_label(text.c_str());
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), c);
        // If several buttons carry this style, the last one in template order becomes the default.
        if (type == BS_DEFPUSHBUTTON) {
          gtk_widget_set_can_default(w, TRUE);
          defaultButton = w;
        }
      }
    } else if (strcasecmp(cls.c_str(), "STATIC") == 0) {
      w = gtk_label_new(text.c_str());
      gtk_label_set_line_wrap(GTK_LABEL(w), Wraps(c));
      // The low two style bits are enough to tell left, centre and right apart; any other
      // alignment falls back to left.
      DWORD align = c->def.style & 3;
      gtk_label_set_xalign(GTK_LABEL(w), align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f);
      gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
    } else if (strcasecmp(cls.c_str(), "EDIT") == 0) {
      w = gtk_entry_new();
      // Enter in an edit field presses the default button.
      gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
    } else if (strcasecmp(cls.c_str(), "COMBOBOX") == 0) {
      w = gtk_combo_box_text_new();
      g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), c);
    } else if (strcasecmp(cls.c_str(), TRACKBAR_CLASSA) == 0) {
      w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
      gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
      g_signal_connect(w, "value-changed", G_CALLBACK(OnScaleChanged), c);
    } else {
      // Unknown window classes appear as a label with the control's text, so they still take their
      // place in the layout.
      w = gtk_label_new(text.c_str());
    }
    c->widget = w;
    RECT r = TemplateBox(c);
    gtk_widget_set_size_request(w, r.right - r.left, r.bottom - r.top);
    gtk_fixed_put(GTK_FIXED(fixed), w, r.left, r.top);
    if (c->def.style & WS_DISABLED) gtk_widget_set_sensitive(w, FALSE);
    // The signals are already connected here. SyncWidget raises quiet, so filling in the first
    // values does not reach the dialog procedure.
    SyncWidget(c);
  }
  if (defaultButton) {
    gtk_window_set_default(win, defaultButton);
    gtk_widget_grab_focus(defaultButton);
  }
  g_signal_connect(d->window, "delete-event", G_CALLBACK(OnDelete), d);
  g_signal_connect(d->window, "key-press-event", G_CALLBACK(OnKey), d);
  gtk_widget_show_all(fixed);  // the window itself once WM_INITDIALOG has filled and laid it out
}

// ---- Headless -------------------------------------------------------------

int DefaultButton(Dialog* d) {
  for (auto& c : d->controls)
    if (strcasecmp(c->def.className.c_str(), "BUTTON") == 0 && c->Type() == BS_DEFPUSHBUTTON) return c->id;
  if (FindControl(d, IDOK)) return IDOK;
  return IDCANCEL;
}

void PrintDialog(Dialog* d, int defaultId) {
  std::fprintf(stderr, "Dialog \"%s\":\n", U(d->t.caption).c_str());
  for (auto& c : d->controls) {
    const char* cls = c->def.className.c_str();
    if (strcasecmp(cls, "STATIC") == 0) {
      std::string text = U(c->text);
      // Continuation lines are indented to match the first. The step of 3 skips the inserted text;
      // without it the same line break would be found again and the loop would not end.
      for (size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 3) text.replace(i, 1, "\n  ");
      if (!text.empty()) std::fprintf(stderr, "  %s\n", text.c_str());
    } else if (strcasecmp(cls, "BUTTON") == 0) {
      std::fprintf(stderr, "  [%s]%s (%d)\n", U(c->text).c_str(), c->id == defaultId ? " default" : "", c->id);
    }
  }
}

// Plays the dialog through without a window: print it, initialise it, choose an answer and send
// that as a click. The printed texts are the template's, from before WM_INITDIALOG.
void RunHeadless(Dialog* d, LPARAM param) {
  int defaultId = DefaultButton(d);
  PrintDialog(d, defaultId);
  Send(d, WM_INITDIALOG, 0, param);
  // The procedure may end the dialog while initialising, and then no answer is needed.
  if (d->ended) return;
  // The sources are tried in order: hook, environment variable, default button. The false tells
  // the hook that this is a dialog, not a message box.
  int answer = g_AnswerHook ? g_AnswerHook(d->t.caption.c_str(), false) : 0;
  if (!answer) answer = EnvAnswer();
  if (!answer) answer = defaultId;
  std::fprintf(stderr, "Dialog \"%s\" answered with %d\n", U(d->t.caption).c_str(), answer);
  Control* c = FindControl(d, answer);
  // With GTK the widget flips an automatic check box before the click is reported. Here that is
  // done by hand, so the procedure reads the new state.
  if (c && strcasecmp(c->def.className.c_str(), "BUTTON") == 0 &&
      (c->Type() == BS_AUTOCHECKBOX || c->Type() == BS_AUTORADIOBUTTON))
    c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  Command(d, answer, BN_CLICKED, c ? ToHandle(c) : nullptr);
  // An answer that did not end the dialog is followed by WM_CLOSE, and if that fails too the
  // dialog is cancelled, so a run without a display cannot hang here.
  if (!d->ended) Send(d, WM_CLOSE, 0, 0);
  if (!d->ended) {
    std::fprintf(stderr, "Dialog \"%s\" did not end itself: cancelled\n", U(d->t.caption).c_str());
    d->ended = true;
    d->result = IDCANCEL;
  }
}

}  // namespace

// The first call may initialise GTK, because it goes through GtkReady.
bool QmDialogsHeadless() { return !GtkReady(); }

void QmSetDialogAnswerHook(QmDialogAnswerHook hook) { g_AnswerHook = hook; }

bool QmIsDialogWindow(HWND window) { return FromHandle(window) != nullptr; }

// Gives screen coordinates for a dialog but client coordinates for a control; ProvRect adds the
// dialog's corner where screen ones are needed. Fails on an unknown handle or a null rect.
bool QmDialogWindowRect(HWND window, RECT* rect) {
  Window* w = FromHandle(window);
  if (!w || !rect) return false;
  Dialog* d = w->dialog;
  if (w->isDialog) {
    // These stored values answer when there is no GTK window. With one, GTK's position and size
    // replace them.
    int x = d->x, y = d->y, cx = Px(d->t.cx, d->baseX, 4), cy = Px(d->t.cy, d->baseY, 8);
    if (d->width >= 0) cx = d->width, cy = d->height;
    if (d->window) {
      gtk_window_get_position(GTK_WINDOW(d->window), &x, &y);
      gtk_window_get_size(GTK_WINDOW(d->window), &cx, &cy);
    }
    *rect = RECT{x, y, x + cx, y + cy};
  } else {
    auto* c = static_cast<Control*>(w);
    int x = Px(c->def.x, d->baseX, 4), y = Px(c->def.y, d->baseY, 8);
    // In order of preference: where the layout put the control, where SetWindowPos put it, where
    // the template has it.
    if (c->laid) *rect = c->lay;
    else *rect = c->placed ? c->place : RECT{x, y, x + Px(c->def.cx, d->baseX, 4), y + Px(c->def.cy, d->baseY, 8)};
  }
  return true;
}

bool QmDialogMoveWindow(HWND window, int x, int y) {
  Dialog* d = DialogFrom(window);
  if (!d) return false;
  // Kept even without a window, so a headless program reads back the position it set.
  d->x = x;
  d->y = y;
  if (d->window) gtk_window_move(GTK_WINDOW(d->window), x, y);
  return true;
}

// ---- One handle space with the window layer ------------------------------------
// The window functions of user32 reach dialogs and controls through this
// table (win32/user/WindowProvider.h).

namespace {

bool ProvShow(HWND h, bool show, bool* wasVisible);

bool ProvOwns(HWND h) { return FromHandle(h) != nullptr; }

// Controls give their dialog. Dialogs give null, as do unknown handles, since the owner passed at
// creation is not stored.
HWND ProvParent(HWND h) {
  Window* w = FromHandle(h);
  return w && !w->isDialog ? ToHandle(w->dialog) : nullptr;
}

bool ProvRect(HWND h, RECT* r) {
  Window* w = FromHandle(h);
  if (!w || !QmDialogWindowRect(h, r)) return false;
  if (!w->isDialog) {
    // Controls keep client coordinates; the dialog's corner makes them screen ones.
    RECT dr;
    QmDialogWindowRect(ToHandle(w->dialog), &dr);
    OffsetRect(r, dr.left, dr.top);
  }
  return true;
}

void ShowWidget(GtkWidget* widget, bool show) {
  if (!widget) return;
  if (show) gtk_widget_show(widget);
  else gtk_widget_hide(widget);
}

// Covers size, position and visibility for both kinds of window. Positions are screen coordinates
// for dialogs and client coordinates for controls.
bool ProvSetPos(HWND h, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FromHandle(h);
  if (!w) return false;
  Dialog* d = w->dialog;
  if (w->isDialog) {
    if (!(flags & SWP_NOMOVE)) QmDialogMoveWindow(h, x, y);
    if (!(flags & SWP_NOSIZE)) {
      d->width = cx > 1 ? cx : 1;
      d->height = cy > 1 ? cy : 1;
      if (d->window) gtk_window_resize(GTK_WINDOW(d->window), d->width, d->height);
    }
  } else {
    auto* c = static_cast<Control*>(w);
    RECT r;
    // Starting from the current box means SWP_NOMOVE and SWP_NOSIZE each keep their half. Moving
    // shifts both edges, so the size survives it.
    QmDialogWindowRect(h, &r);
    if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + (cx > 1 ? cx : 1);
      r.bottom = r.top + (cy > 1 ? cy : 1);
    }
    // From now on this box replaces the template's in every layout. Clearing laid makes the
    // rectangle queries report it until the next pass.
    c->placed = true;
    c->place = r;
    c->laid = false;
    if (c->widget && d->fixed) {
      gtk_fixed_move(GTK_FIXED(d->fixed), c->widget, r.left, r.top);
      gtk_widget_set_size_request(c->widget, r.right - r.left, r.bottom - r.top);
    }
    // Moving one control can push its neighbours, so the whole dialog is laid out again, but not
    // before its first layout.
    if (d->laidOut) Layout(d);
  }
  bool was = false;
  if (flags & SWP_SHOWWINDOW) ProvShow(h, true, &was);
  if (flags & SWP_HIDEWINDOW) ProvShow(h, false, &was);
  return true;
}

bool ProvVisible(HWND h) {
  Window* w = FromHandle(h);
  if (!w) return false;
  // A control counts as hidden while its dialog is, although its own flag is left unchanged.
  if (w->dialog->hidden) return false;
  return w->isDialog || !static_cast<Control*>(w)->hidden;
}

bool ProvShow(HWND h, bool show, bool* wasVisible) {
  Window* w = FromHandle(h);
  if (!w) return false;
  *wasVisible = ProvVisible(h);
  if (w->isDialog) {
    w->dialog->hidden = !show;
    // During WM_INITDIALOG only the flag is recorded. QmDialogBoxIndirect reads it after the
    // layout and shows the window then, so the user does not see it half built.
    if (!w->dialog->initialising) ShowWidget(w->dialog->window, show);
  } else {
    auto* c = static_cast<Control*>(w);
    c->hidden = !show;
    ShowWidget(c->widget, show);
  }
  return true;
}

std::string ProvText(HWND h) {
  Window* w = FromHandle(h);
  if (!w) return std::string();
  if (w->isDialog) return w->dialog->t.caption;
  auto* c = static_cast<Control*>(w);
  // No signal reports typing in an edit field, so its text is fetched from the widget when someone
  // asks for it.
  if (c->widget && GTK_IS_ENTRY(c->widget)) c->text = A(gtk_entry_get_text(GTK_ENTRY(c->widget)));
  return c->text;
}

LRESULT ControlMessage(Control* c, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT ProvSend(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FromHandle(h);
  if (!w) return 0;
  // By handle: controls without an id of their own (-1) are each themselves.
  if (!w->isDialog) return ControlMessage(static_cast<Control*>(w), msg, wParam, lParam);
  Dialog* d = w->dialog;
  // The dialog procedure comes first, and a result other than 0 is final. Only what it leaves
  // unhandled reaches the defaults below.
  INT_PTR handled = Send(d, msg, wParam, lParam);
  if (handled) return handled;
  // What the dialog's default procedure does with the window text.
  switch (msg) {
    case WM_SETTEXT:
      d->t.caption = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (d->window) gtk_window_set_title(GTK_WINDOW(d->window), U(d->t.caption).c_str());
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lParam);
      int size = static_cast<int>(wParam);
      if (!out || size <= 0) return 0;
      // Leaves room for the final zero: the caption "Settings" and a size of 5 give "Sett" and a
      // return value of 4.
      int n = static_cast<int>(d->t.caption.size()) < size - 1 ? static_cast<int>(d->t.caption.size()) : size - 1;
      std::memcpy(out, d->t.caption.data(), n);
      out[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(d->t.caption.size());
    default:
      return 0;
  }
}

std::string ProvClassName(HWND h) {
  Window* w = FromHandle(h);
  if (!w) return std::string();
  return w->isDialog ? "#32770" : static_cast<Control*>(w)->def.className;
}

void ProvChildren(HWND parent, std::vector<HWND>* out) {
  Dialog* d = DialogFrom(parent);
  if (!d) return;
  for (auto& c : d->controls) out->push_back(ToHandle(c.get()));
}

// Reads the set directly under the lock. The handles come in the set's pointer order, not in the
// order the dialogs were opened.
void ProvTopLevels(std::vector<HWND>* out) {
  std::lock_guard<std::mutex> lock(g_WindowsMutex);
  for (Window* w : Windows())
    if (w->isDialog) out->push_back(ToHandle(w));
}

// Filled by position, so the order has to follow the members of WindowProvider.
const qmuser::WindowProvider kProvider = {ProvOwns, ProvParent, ProvRect,  ProvSetPos,   ProvShow,     ProvVisible,
                                          ProvSend, ProvText,   ProvClassName, ProvChildren, ProvTopLevels};

// Delivers posted messages from inside GTK's loop. It stops as soon as a message ends the dialog,
// and stays installed until QmDialogBoxIndirect removes it.
gboolean PumpPosted(gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  MSG msg;
  while (!d->ended && PeekMessageA(&msg, ToHandle(d), 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Runs a modal dialog from start to finish and returns the value given to EndDialog. The steps
// depend on their order: register the handles, build, initialise, lay out, show, loop, destroy,
// unregister.
INT_PTR QmDialogBoxIndirect(const QmDialogTemplate& dialogTemplate, HWND, DLGPROC proc, LPARAM param) {
  auto d = std::make_unique<Dialog>();
  d->t = dialogTemplate;
  d->isDialog = true;
  d->dialog = d.get();
  d->proc = proc;
  for (const QmDialogControl& def : d->t.controls) {
    // Each control is allocated on its own, so its address, which is its handle, stays the same
    // when the vector grows.
    auto c = std::make_unique<Control>();
    c->dialog = d.get();
    c->id = def.id;
    c->def = def;
    c->text = def.text;
    d->controls.push_back(std::move(c));
  }
  {
    std::lock_guard<std::mutex> lock(g_WindowsMutex);
    // Registered before WM_INITDIALOG, because the procedure looks up its controls from there.
    Windows().insert(d.get());
    for (auto& c : d->controls) Windows().insert(c.get());
  }
  qmuser::SetWindowProvider(&kProvider);
  if (GtkReady()) {
    BuildGtk(d.get());
    d->initialising = true;
    Send(d.get(), WM_INITDIALOG, 0, param);
    d->initialising = false;
    Layout(d.get());
    if (!d->hidden) gtk_widget_show(d->window);
    // Messages posted to the dialog and its controls are delivered while it runs.
    guint pump = g_timeout_add(10, PumpPosted, d.get());
    while (!d->ended) gtk_main_iteration();
    g_source_remove(pump);
    // Destroyed before the handles are withdrawn and the dialog is freed, since the signal
    // handlers hold plain pointers to both dialog and controls.
    gtk_widget_destroy(d->window);
    d->window = nullptr;
    while (gtk_events_pending()) gtk_main_iteration();
  } else {
    RunHeadless(d.get(), param);
  }
  {
    std::lock_guard<std::mutex> lock(g_WindowsMutex);
    // After this an old handle is simply unknown to FromHandle, instead of pointing at freed
    // memory.
    Windows().erase(d.get());
    for (auto& c : d->controls) Windows().erase(c.get());
  }
  return d->result;
}

// Only marks the dialog as ended. The window goes away when control returns to the loop, so the
// calling procedure may go on using its controls.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  Dialog* d = DialogFrom(dialog);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  d->ended = true;
  d->result = result;
  return TRUE;
}

// An unknown dialog and an unknown id both give null with ERROR_INVALID_HANDLE.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  Dialog* d = DialogFrom(dialog);
  Control* c = d ? FindControl(d, id) : nullptr;
  if (!c) SetLastError(ERROR_INVALID_HANDLE);
  return c ? ToHandle(c) : nullptr;
}

// Returns 0 for dialogs and unknown handles.
int WINAPI GetDlgCtrlID(HWND control) {
  Window* w = FromHandle(control);
  return w && !w->isDialog ? w->id : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  return SendDlgItemMessageA(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// Returns the number of characters copied without the final zero. If the control is not found the
// buffer is left untouched.
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, WM_GETTEXT, size, reinterpret_cast<LPARAM>(text)));
}

// Goes straight to the control's own handling; the dialog procedure does not see the message.
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* d = DialogFrom(dialog);
  Control* c = d ? FindControl(d, id) : nullptr;
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return ControlMessage(c, message, wParam, lParam);
}

namespace {

// Acts as the window procedure of every control class. Messages are not checked against the class,
// and unknown ones return 0.
LRESULT ControlMessage(Control* c, UINT message, WPARAM wParam, LPARAM lParam) {
  auto sync = [&] { SyncWidget(c); };
  auto syncAndFit = [&] { SyncWidget(c, true); };
  // Taken before any change, so CB_ADDSTRING can return it as the index of the new last item.
  const int count = static_cast<int>(c->items.size());
  switch (message) {
    case WM_SETTEXT:
      c->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      syncAndFit();
      return TRUE;
    case WM_GETTEXT: {
      if (c->widget && GTK_IS_ENTRY(c->widget)) c->text = A(gtk_entry_get_text(GTK_ENTRY(c->widget)));
      auto* out = reinterpret_cast<char*>(lParam);
      int size = static_cast<int>(wParam);
      if (!out || size <= 0) return 0;
      int n = static_cast<int>(c->text.size()) < size - 1 ? static_cast<int>(c->text.size()) : size - 1;
      std::memcpy(out, c->text.data(), n);
      out[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(c->text.size());
    case BM_GETCHECK:
      return c->check;
    case BM_SETCHECK:
      c->check = static_cast<int>(wParam);
      sync();
      return 0;
    case CB_RESETCONTENT:
      c->items.clear();
      // The old index would refer to items that no longer exist.
      c->curSel = CB_ERR;
      sync();
      return 0;
    case CB_ADDSTRING:
      c->items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "", 0);
      syncAndFit();
      return count;
    case CB_GETCOUNT:
      return count;
    case CB_SETITEMDATA:
      // The index is checked as a signed number, so -1 fails here instead of becoming a huge
      // position.
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return CB_ERR;
      c->items[wParam].second = lParam;
      return TRUE;
    case CB_GETITEMDATA:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return CB_ERR;
      return c->items[wParam].second;
    case CB_GETCURSEL:
      return c->curSel;
    case CB_SETCURSEL:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) {
        // An index out of range clears the selection. Passing -1 does so on purpose and gets
        // CB_ERR as well.
        c->curSel = CB_ERR;
        sync();
        return CB_ERR;
      }
      c->curSel = static_cast<int>(wParam);
      sync();
      return c->curSel;
    case CB_GETLBTEXTLEN:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return CB_ERR;
      return static_cast<LRESULT>(c->items[wParam].first.size());
    case CB_GETLBTEXT:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count || !lParam) return CB_ERR;
      // The caller's buffer must hold the length from CB_GETLBTEXTLEN plus one for the final zero.
      std::strcpy(reinterpret_cast<char*>(lParam), c->items[wParam].first.c_str());
      return static_cast<LRESULT>(c->items[wParam].first.size());
    case TBM_SETRANGE:
      // Both limits are signed 16-bit halves of lParam: a low word of 0xFFF6 and a high word of 10
      // mean -10 to 10. The position is then pulled into the new range.
      c->rangeMin = static_cast<SHORT>(LOWORD(lParam));
      c->rangeMax = static_cast<SHORT>(HIWORD(lParam));
      if (c->pos < c->rangeMin) c->pos = c->rangeMin;
      if (c->pos > c->rangeMax) c->pos = c->rangeMax;
      sync();
      return 0;
    case TBM_SETPOS: {
      int p = static_cast<int>(lParam);
      c->pos = p < c->rangeMin ? c->rangeMin : p > c->rangeMax ? c->rangeMax : p;
      sync();
      return 0;
    }
    case TBM_GETPOS:
      return c->pos;
  }
  return 0;
}

}  // namespace

namespace {

struct BoxButton {
  const char* label;
  int id;
};

// The order matters: the default button is chosen by its index in this list. Unknown types get a
// single OK.
std::vector<BoxButton> BoxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"Yes", IDYES}, {"No", IDNO}};
    case MB_RETRYCANCEL: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"OK", IDOK}};
  }
}

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  const char* t = text ? text : "";
  const char* cap = caption ? caption : "Error";
  std::vector<BoxButton> buttons = BoxButtons(type);
  // The default button bits become an index: MB_DEFBUTTON2 is 0x100, which gives 1. An index
  // beyond the last button falls back to the first.
  size_t def = (type & MB_DEFMASK) >> 8;
  if (def >= buttons.size()) def = 0;
  if (!GtkReady()) {
    std::fprintf(stderr, "MessageBox \"%s\": %s\n", U(cap).c_str(), U(t).c_str());
    int answer = g_AnswerHook ? g_AnswerHook(cap, true) : 0;
    if (!answer) answer = EnvAnswer();
    bool offered = false;
    for (auto& b : buttons) offered = offered || b.id == answer;
    // Only a button of this box may be returned, so an answer meant for another box, such as IDOK
    // for a Yes/No question, turns into the default.
    if (!offered) answer = buttons[def].id;
    std::fprintf(stderr, "MessageBox \"%s\" answered with %d\n", U(cap).c_str(), answer);
    return answer;
  }
  GtkMessageType kind = GTK_MESSAGE_OTHER;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    case MB_ICONEXCLAMATION: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONASTERISK: kind = GTK_MESSAGE_INFO; break;
  }
  // The text goes in through "%s", so percent signs in it are shown as they are.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", U(t).c_str());
  gtk_window_set_title(GTK_WINDOW(box), U(cap).c_str());
  // The Windows ids double as GTK response ids. They are positive and GTK's own are negative,
  // which is how a closed window is recognised below.
  for (auto& b : buttons) gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.id);
  gtk_dialog_set_default_response(GTK_DIALOG(box), buttons[def].id);
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  if (response < 0) {
    // Closed with the window's button or Escape: Cancel when offered, else
    // the only button (as Windows allows closing only then).
    response = buttons.size() == 1 ? buttons[0].id : IDCANCEL;
    bool offered = false;
    for (auto& b : buttons) offered = offered || b.id == response;
    // Closing a Yes/No box, for example, yields IDCANCEL, which it does not offer, so the default
    // button counts instead.
    if (!offered) response = buttons[def].id;
  }
  return response;
}

// Enabling works on dialog controls; the state is the control's WS_DISABLED bit.
BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  Window* w = FromHandle(window);
  if (!w || w->isDialog) return FALSE;
  Control* c = static_cast<Control*>(w);
  // The return value tells whether the control was disabled before the call, not whether the call
  // worked.
  BOOL wasDisabled = (c->def.style & WS_DISABLED) != 0;
  if (enable) c->def.style &= ~static_cast<DWORD>(WS_DISABLED);
  else c->def.style |= WS_DISABLED;
  if (c->widget) gtk_widget_set_sensitive(c->widget, enable ? TRUE : FALSE);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
  Window* w = FromHandle(window);
  if (!w) return FALSE;
  // Dialogs always count as enabled, since EnableWindow leaves them alone. Unknown handles count
  // as disabled.
  return w->isDialog || (static_cast<Control*>(w)->def.style & WS_DISABLED) == 0;
}
