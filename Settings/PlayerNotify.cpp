#include "PlayerNotify.h"

#include "SaverNames.h"

void FindPlayerWindow(HWND* progman, HWND* shellView, HWND* iconList, HWND* player) {
  *progman = FindWindowA("Progman", nullptr);
  *shellView = nullptr;
  *iconList = nullptr;
  // The layer's window table lists the user's windows of every process, the
  // wallpaper player's published child included, so one lookup by class finds
  // the player whether it runs full screen or behind the desktop.
  *player = FindWindowA(kPlayerWindowClass, nullptr);
  if (*progman && !*shellView) {
    *shellView = FindWindowExA(*progman, nullptr, "SHELLDLL_DefView", nullptr);
    if (*shellView) *iconList = FindWindowExA(*shellView, nullptr, "SysListView32", nullptr);
  }
}

void NotifyPlayerReload() {
  HWND progman = nullptr, shellView = nullptr, iconList = nullptr, player = nullptr;
  FindPlayerWindow(&progman, &shellView, &iconList, &player);
  UINT message = RegisterWindowMessageA(kReloadMessageName);
  PostMessageA(player ? player : HWND_BROADCAST, message, 0, 0);
}
