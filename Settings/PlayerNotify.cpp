/*
 * Finds the running player's window and posts it the registered reload message. The search walks
 * the top-level windows and, for those that are not the player themselves, their descendants,
 * because the player may sit inside the desktop's windows. Both callbacks fill one PlayerSearch
 * passed through the LPARAM and stop as soon as the icon list, its parent view and the player are
 * all known.
 */
#include "PlayerNotify.h"

#include <cstring>

#include "SaverNames.h"

namespace {

// What the search has found so far; a later match replaces an earlier one.
struct PlayerSearch {
  HWND shellView = nullptr;
  HWND iconList = nullptr;
  HWND player = nullptr;
};

bool ClassIs(HWND hwnd, const char* name) {
  char className[1024];
  return GetClassNameA(hwnd, className, sizeof className) > 0 && std::strcmp(className, name) == 0;
}

}  // namespace

// Other programs use list views too, so one counts as the desktop's icon list only when its direct
// parent has the shell view's class. View and list are set together.
BOOL CALLBACK FindDesktopChildEnumProc(HWND child, LPARAM state) {
  auto* search = reinterpret_cast<PlayerSearch*>(state);
  if (ClassIs(child, "SysListView32")) {
    HWND parent = GetParent(child);
    if (parent && ClassIs(parent, "SHELLDLL_DefView")) {
      search->shellView = parent;
      search->iconList = child;
      if (search->player) return FALSE;
    }
    return TRUE;
  }
  if (ClassIs(child, kPlayerWindowClass)) {
    search->player = child;
    return search->iconList ? FALSE : TRUE;
  }
  return TRUE;
}

BOOL CALLBACK FindPlayerWindowEnumProc(HWND window, LPARAM state) {
  auto* search = reinterpret_cast<PlayerSearch*>(state);
  if (ClassIs(window, kPlayerWindowClass)) {
    search->player = window;
    return search->shellView && search->iconList ? FALSE : TRUE;
  }
  // A FALSE from the child callback ends only this window's inner search; the test below then
  // decides whether the outer one stops too.
  EnumChildWindows(window, FindDesktopChildEnumProc, state);
  return search->shellView && search->iconList && search->player ? FALSE : TRUE;
}

void FindPlayerWindow(HWND* progman, HWND* shellView, HWND* iconList, HWND* player) {
  *progman = FindWindowA("Progman", nullptr);
  PlayerSearch search;
  EnumWindows(FindPlayerWindowEnumProc, reinterpret_cast<LPARAM>(&search));
  *shellView = search.shellView;
  *iconList = search.iconList;
  *player = search.player;
}

void NotifyPlayerReload() {
  HWND progman = nullptr, shellView = nullptr, iconList = nullptr, player = nullptr;
  FindPlayerWindow(&progman, &shellView, &iconList, &player);
  // Registering the same text gives the same message number in every process of the session, so
  // the player can recognise it.
  UINT message = RegisterWindowMessageA(kReloadMessageName);
  PostMessageA(player ? player : HWND_BROADCAST, message, 0, 0);
}
