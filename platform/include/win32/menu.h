// user32 menus: popup menus built on any thread and tracked as GTK menus on
// the thread that runs the message loop (platform/win32/shell).
#pragma once
#include "wintypes.h"

#define MF_STRING 0x00000000
#define MF_ENABLED 0x00000000
#define MF_UNCHECKED 0x00000000
#define MF_GRAYED 0x00000001
#define MF_DISABLED 0x00000002
#define MF_CHECKED 0x00000008
#define MF_POPUP 0x00000010
#define MF_SEPARATOR 0x00000800

#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
#define TPM_RETURNCMD 0x0100

HMENU WINAPI CreatePopupMenu();
// Items are strings or separators; MF_POPUP (submenus) is not supported.
BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL WINAPI DestroyMenu(HMENU menu);
BOOL WINAPI IsMenu(HMENU menu);
int WINAPI GetMenuItemCount(HMENU menu);
// Shows the menu at the pointer and waits until it closes. With
// TPM_RETURNCMD the chosen id (0 when dismissed) is returned; otherwise a
// choice is posted to `owner` as WM_COMMAND and the result is TRUE. Without
// a display, with QUELLMOOR_HEADLESS=1 or with QUELLMOOR_MENU_ANSWER=<id>,
// the menu is printed on stderr and answered at once (that id, else 0; a
// greyed or unknown id counts as dismissed).
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
#define AppendMenu AppendMenuA
