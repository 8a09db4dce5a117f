// Shell_NotifyIconA as GtkStatusIcon, the icon type that speaks the X11
// system-tray protocol (trayer, panels); GTK marks it deprecated, so its
// warnings are off in this file.
#include <shellapi.h>
#include <windows.h>

#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "GtkThread.h"
#include "win32/kernel/AnsiText.h"

namespace qmshell {
namespace {

// One tray icon. The map and running calls share ownership, while GTK's handlers and the timer
// hold a bare pointer. The gtk member is null before MakeGtk and after DropGtk.
struct Icon {
  HWND window = nullptr;
  UINT id = 0;
  UINT callback = 0;
  bool hasCallback = false;
  std::string tip;
  GtkStatusIcon* gtk = nullptr;
  bool embedded = false;
  bool everEmbedded = false;
  guint balloonTimer = 0;
};

using Key = std::pair<HWND, UINT>;
// Guards the map, so that finding, adding and erasing a key form one step.
std::mutex g_lock;
// Window and id together name an icon, so two windows may use the same id.
std::map<Key, std::shared_ptr<Icon>> g_icons;

// The fixed arrays may be filled to the last byte without a terminator, so the length is bounded
// by the array size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

gboolean OnButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  // Button 3 counts as right and 1 as left; others give 0 and are not reported.
  UINT mouse = event->button == 3 ? WM_RBUTTONUP : event->button == 1 ? WM_LBUTTONUP : 0;
  // The window gets its own callback message with the icon id in wParam and the mouse message in
  // lParam.
  if (mouse && icon->hasCallback) PostMessageA(icon->window, icon->callback, icon->id, mouse);
  return FALSE;
}

// The first embedding posts nothing, since the program has only just added its icon. The sequence
// embedded, gone, embedded again posts once, on the last step.
void OnEmbedded(GObject*, GParamSpec*, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  bool now = gtk_status_icon_is_embedded(icon->gtk);
  // A tray that appears again (a restarted panel) is the shell's restart.
  if (now && !icon->embedded && icon->everEmbedded)
    PostMessageA(icon->window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
  // Updated after the test above, which needs the previous state.
  icon->embedded = now;
  icon->everEmbedded = icon->everEmbedded || now;
}

gboolean EndBalloon(gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  // The source ends with this call, so its id is cleared to keep ShowBalloon and DropGtk from
  // removing it again.
  icon->balloonTimer = 0;
  gtk_status_icon_set_tooltip_text(icon->gtk, qmk::AnsiToUtf8(icon->tip).c_str());
  return G_SOURCE_REMOVE;
}

void MakeGtk(Icon* icon) {
  icon->gtk = gtk_status_icon_new_from_icon_name("preferences-desktop-wallpaper");
  gtk_status_icon_set_tooltip_text(icon->gtk, qmk::AnsiToUtf8(icon->tip).c_str());
  // Both handlers receive the bare pointer, which stays valid because DropGtk disconnects them
  // before the icon is let go.
  g_signal_connect(icon->gtk, "button-release-event", G_CALLBACK(OnButtonRelease), icon);
  g_signal_connect(icon->gtk, "notify::embedded", G_CALLBACK(OnEmbedded), icon);
  gtk_status_icon_set_visible(icon->gtk, TRUE);
}

// The timer and handlers go first, since the Icon may be freed soon after this returns. A second
// call finds gtk null and does nothing.
void DropGtk(Icon* icon) {
  if (!icon->gtk) return;
  if (icon->balloonTimer) g_source_remove(icon->balloonTimer);
  g_signal_handlers_disconnect_by_data(icon->gtk, icon);
  gtk_status_icon_set_visible(icon->gtk, FALSE);
  g_object_unref(icon->gtk);
  icon->gtk = nullptr;
}

// A balloon is shown as a temporary tooltip, title above text, until EndBalloon puts the normal
// tip back.
void ShowBalloon(Icon* icon, const std::string& title, const std::string& text, UINT ms) {
  if (!icon->gtk) return;
  std::string shown = title.empty() ? text : title + "\n" + text;
  gtk_status_icon_set_tooltip_text(icon->gtk, qmk::AnsiToUtf8(shown).c_str());
  // Otherwise the timer of an earlier balloon would end this one too soon.
  if (icon->balloonTimer) g_source_remove(icon->balloonTimer);
  // A timeout of 0 becomes 1 ms.
  icon->balloonTimer = g_timeout_add(ms ? ms : 1, EndBalloon, icon);
}

}  // namespace
}  // namespace qmshell

using namespace qmshell;

BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
  if (!data) return FALSE;
  const Key key{data->hWnd, data->uID};
  const bool gtk = GtkAvailable();
  std::shared_ptr<Icon> icon;
  {
    // Lookup and change share one lock, so of two threads adding the same key one gets FALSE. An
    // erased icon lives on through the local pointer until DropGtk has run.
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_icons.find(key);
    if (it != g_icons.end()) icon = it->second;
    if (message == NIM_ADD) {
      if (icon) return FALSE;
      icon = std::make_shared<Icon>();
      icon->window = data->hWnd;
      icon->id = data->uID;
      g_icons[key] = icon;
    } else if (!icon) {
      return FALSE;
    }
    if (message == NIM_DELETE) g_icons.erase(key);
  }
  if (message == NIM_ADD || message == NIM_MODIFY) {
    // Only flagged fields are taken over: a change carrying just NIF_TIP keeps the earlier
    // callback message.
    if (data->uFlags & NIF_MESSAGE) {
      icon->callback = data->uCallbackMessage;
      icon->hasCallback = true;
    }
    if (data->uFlags & NIF_TIP) icon->tip = Field(data->szTip, sizeof data->szTip);
  }
  std::string title = Field(data->szInfoTitle, sizeof data->szInfoTitle);
  std::string info = Field(data->szInfo, sizeof data->szInfo);
  const bool balloon = (message == NIM_ADD || message == NIM_MODIFY) && (data->uFlags & NIF_INFO);
  if (!gtk) {
    // Headless, as the dialogs are: what a user would have seen goes to stderr.
    if (message == NIM_ADD)
      std::fprintf(stderr, "shell32: tray icon %u added: %s\n", data->uID, qmk::AnsiToUtf8(icon->tip).c_str());
    if (message == NIM_DELETE) std::fprintf(stderr, "shell32: tray icon %u removed\n", data->uID);
    if (balloon)
      std::fprintf(stderr, "shell32: balloon: %s: %s\n", qmk::AnsiToUtf8(title).c_str(), qmk::AnsiToUtf8(info).c_str());
    // Without GTK the known messages still succeed, so a program runs on as if it had a tray.
    return message == NIM_ADD || message == NIM_MODIFY || message == NIM_DELETE || message == NIM_SETVERSION;
  }
  const UINT timeout = data->uTimeout;
  switch (message) {
    case NIM_ADD:
      // The captured shared pointer keeps the Icon alive for the task, and waiting ensures the GTK
      // icon was created before a balloon is asked for below.
      RunOnGtkThread([icon] { MakeGtk(icon.get()); }, true);
      break;
    case NIM_MODIFY:
      RunOnGtkThread([icon] {
        // While a balloon is up its text stays; EndBalloon reads the new tip from the icon when
        // the time is over.
        if (icon->gtk && !icon->balloonTimer) gtk_status_icon_set_tooltip_text(icon->gtk, qmk::AnsiToUtf8(icon->tip).c_str());
      }, true);
      break;
    case NIM_DELETE:
      RunOnGtkThread([icon] { DropGtk(icon.get()); }, true);
      return TRUE;
    case NIM_SETVERSION:
      return TRUE;
    default:
      return FALSE;
  }
  // Reached only after an add or a change; the other messages have returned.
  if (balloon) RunOnGtkThread([icon, title, info, timeout] { ShowBalloon(icon.get(), title, info, timeout); }, true);
  return TRUE;
}
