// Popup menus: built on any thread as plain records, tracked as a GtkMenu on
// GTK's thread while the caller waits for the choice. The menu is placed at
// the pointer with gtk_menu_popup, which needs no triggering event (the
// tray thread has none); GTK marks it deprecated, so its warnings are off.
#include <windows.h>

#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "GtkThread.h"
#include "win32/kernel/AnsiText.h"

namespace qmshell {
namespace {

// The text stays in the caller's ANSI encoding and is converted when shown or printed.
struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::string text;
};

struct Menu {
  std::vector<MenuItem> items;
};

// Guards the set of live menus and the items inside them.
std::mutex g_lock;
std::set<Menu*> g_menus;

// The handle is compared with the live menus and never dereferenced, so null or a destroyed menu
// gives null. Callers hold g_lock, and must keep it while they use the result.
Menu* Find(HMENU handle) {
  auto* m = reinterpret_cast<Menu*>(handle);
  return g_menus.count(m) ? m : nullptr;
}

// Decides both which items GTK lets the user pick and which ones a preset answer may name.
bool Chooseable(const MenuItem& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// Windows marks the mnemonic with '&' ("&&" a plain one); GTK with '_'.
// The label is UTF-8 for GTK.
std::string Mnemonic(const std::string& ansi) {
  // Scanning bytes after the conversion works because '&' and '_' never occur inside a longer
  // UTF-8 sequence. "A && B&c_d" becomes "A & B_c__d".
  const std::string text = qmk::AnsiToUtf8(ansi);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (text[i] == '&') {
      out += '_';
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return out;
}

void Print(const std::vector<MenuItem>& items) {
  std::fprintf(stderr, "user32: popup menu\n");
  for (const MenuItem& item : items) {
    if (item.flags & MF_SEPARATOR) {
      std::fprintf(stderr, "  ----\n");
      continue;
    }
    const char* greyed = item.flags & (MF_GRAYED | MF_DISABLED) ? " (greyed)" : "";
    const char* checked = item.flags & MF_CHECKED ? " (checked)" : "";
    std::fprintf(stderr, "  %u %s%s%s\n", (unsigned)item.id, qmk::AnsiToUtf8(item.text).c_str(), greyed, checked);
  }
}

// One tracking: filled on GTK's thread, waited for by the caller.
struct Tracking {
  // Guards done, which a caller on another thread waits for.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  // Written on GTK's thread before done is set under the lock, so a waiter that sees done also
  // sees the choice. It stays 0 when the menu is dismissed.
  UINT chosen = 0;
  GtkWidget* menu = nullptr;
};

// Runs on GTK's thread. The menu is destroyed before the caller is woken, and with it go the
// signal handlers and the references they own.
void Finish(const std::shared_ptr<Tracking>& t) {
  if (t->menu) gtk_widget_destroy(t->menu);
  t->menu = nullptr;
  {
    std::lock_guard<std::mutex> lock(t->lock);
    t->done = true;
  }
  t->ended.notify_all();
}

// Handler data for one item; the signal connection owns it.
struct ItemChoice {
  std::shared_ptr<Tracking> tracking;
  UINT id;
};

void OnActivate(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<ItemChoice*>(data);
  // Only notes the choice; the caller is woken later by Finish.
  choice->tracking->chosen = choice->id;
}

gboolean FinishIdle(gpointer data) {
  // This heap copy belongs to the idle callback and keeps the Tracking alive while Finish destroys
  // the menu and the handlers' own copies.
  auto* t = static_cast<std::shared_ptr<Tracking>*>(data);
  Finish(*t);
  delete t;
  return G_SOURCE_REMOVE;
}

// The item's "activate" comes after the menu's "deactivate", in the same
// dispatch: the choice is read once GTK is idle again.
void OnDeactivate(GtkMenuShell*, gpointer data) {
  auto* t = static_cast<std::shared_ptr<Tracking>*>(data);
  // A fresh copy is passed on, since the one in data is deleted together with the menu.
  g_idle_add(FinishIdle, new std::shared_ptr<Tracking>(*t));
}

void Show(const std::shared_ptr<Tracking>& t, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  t->menu = menu;
  for (const MenuItem& item : items) {
    GtkWidget* widget;
    if (item.flags & MF_SEPARATOR) {
      widget = gtk_separator_menu_item_new();
    } else if (item.flags & MF_CHECKED) {
      widget = gtk_check_menu_item_new_with_mnemonic(Mnemonic(item.text).c_str());
      // Must come before the handler is connected: setting the check emits "activate" itself and
      // would be recorded as a choice.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
      widget = gtk_menu_item_new_with_mnemonic(Mnemonic(item.text).c_str());
    }
    if (!(item.flags & MF_SEPARATOR)) {
      gtk_widget_set_sensitive(widget, Chooseable(item));
      // The lambda frees the ItemChoice when the handler goes, whether or not the item was ever
      // picked.
      g_signal_connect_data(widget, "activate", G_CALLBACK(OnActivate), new ItemChoice{t, (UINT)item.id},
                            [](gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); },
                            GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  g_signal_connect_data(menu, "deactivate", G_CALLBACK(OnDeactivate), new std::shared_ptr<Tracking>(t),
                        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Tracking>*>(data); },
                        GConnectFlags(0));
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  // No "deactivate" would follow a menu that never appeared, and the caller would wait without
  // end.
  if (!gtk_widget_get_visible(menu)) Finish(t);  // no grab (another menu is up): dismissed
}

// Takes the decimal id from the answer, or 0 if there is none. An id that matches no choosable
// item also becomes 0, so "7" for a greyed item 7 counts as nothing chosen.
UINT Answer(const std::vector<MenuItem>& items, const char* answer) {
  Print(items);
  UINT id = answer ? (UINT)std::strtoul(answer, nullptr, 10) : 0;
  bool found = false;
  for (const MenuItem& item : items) found = found || (item.id == id && Chooseable(item));
  if (!found) id = 0;
  std::fprintf(stderr, "user32: popup menu answered %u\n", id);
  return id;
}

}  // namespace
}  // namespace qmshell

using namespace qmshell;

HMENU WINAPI CreatePopupMenu() {
  auto* m = new Menu;
  std::lock_guard<std::mutex> lock(g_lock);
  g_menus.insert(m);
  return reinterpret_cast<HMENU>(m);
}

BOOL WINAPI AppendMenuA(HMENU handle, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::mutex> lock(g_lock);
  Menu* m = Find(handle);
  // Submenus are refused, so a menu is a flat list.
  if (!m || (flags & MF_POPUP)) return FALSE;
  MenuItem item;
  item.flags = flags;
  item.id = id;
  // A separator ignores its text; null text on another item becomes empty.
  if (!(flags & MF_SEPARATOR)) item.text = text ? text : "";
  m->items.push_back(item);
  return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  Menu* m = Find(handle);
  if (!m) return FALSE;
  // Once out of the set, the handle fails in every later lookup.
  g_menus.erase(m);
  delete m;
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  return Find(handle) ? TRUE : FALSE;
}

int WINAPI GetMenuItemCount(HMENU handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  Menu* m = Find(handle);
  return m ? (int)m->items.size() : -1;
}

BOOL WINAPI TrackPopupMenu(HMENU handle, UINT flags, int, int, int, HWND owner, const RECT*) {
  std::vector<MenuItem> items;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Menu* m = Find(handle);
    if (!m) return FALSE;
    // The copy lets the menu be changed or destroyed while it is on screen, and the lock is not
    // held while the user decides.
    items = m->items;
  }
  UINT chosen = 0;
  const char* answer = std::getenv("QUELLMOOR_MENU_ANSWER");
  // A preset answer wins even where GTK could show the menu. With neither, the result is 0.
  if ((answer && *answer) || !GtkAvailable()) {
    chosen = Answer(items, answer);
  } else {
    auto t = std::make_shared<Tracking>();
    const bool here = OnGtkThread();
    // No wait is asked for, because the code below waits for the choice itself, which comes later
    // than the end of Show.
    RunOnGtkThread([t, items] { Show(t, items); }, false);
    // GTK's own thread must keep its loop turning here, as nobody else would; another thread can
    // simply sleep.
    if (here) {
      while (!t->done) gtk_main_iteration();
    } else {
      std::unique_lock<std::mutex> lock(t->lock);
      // The condition is tested first, so a choice made before this point is not missed.
      t->ended.wait(lock, [&] { return t->done; });
    }
    chosen = t->chosen;
  }
  // The id itself is the return value here, 0 for a dismissed menu. Otherwise it is posted to the
  // owner, item 40 as WM_COMMAND with wParam 40, and TRUE is returned even when nothing was
  // chosen.
  if (flags & TPM_RETURNCMD) return (BOOL)chosen;
  if (chosen && owner) PostMessageA(owner, WM_COMMAND, chosen, 0);
  return TRUE;
}
