// Tells a running player to re-read its settings after the dialog saved them.
#pragma once

#include <windows.h>

// Posts the reload message to the player's window, else broadcasts it.
void NotifyPlayerReload();
// Fills what it finds; handles it does not find stay null.
void FindPlayerWindow(HWND* progman, HWND* shellView, HWND* iconList, HWND* player);
// The search's callbacks; TRUE goes on, FALSE stops.
BOOL CALLBACK FindPlayerWindowEnumProc(HWND window, LPARAM state);
BOOL CALLBACK FindDesktopChildEnumProc(HWND child, LPARAM state);
